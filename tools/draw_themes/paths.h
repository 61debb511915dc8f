// Connection geometry: the centre lines of a piece's connections and the
// shading of each pixel from them.
#pragma once

#include <vector>

#include "art.h"

struct path_line {
    std::vector<float> xs, ys, ts;  // points and their distance along from the edge point
    float length;                   // from the edge point to the far end
    bool through;                   // ends on another edge, so its look mirrors about the middle
};

struct path_sample {
    float d;     // distance to the centre line
    float t;     // distance along the line from the nearest cell edge
    float half;  // distance from that edge to the middle of the line (or the cell centre)
};

enum corner_kind { ROUND_CORNER, CHAMFERED_CORNER };

// Returns false for pixels the path leaves see-through.
typedef bool (*path_painter)(const path_sample &s, int x, int y, int openings, colour &out);

// Centre lines of a picture: the corner as one curve, anything else as arms
// from each open edge to `reach` pixels inward (32 meets at the centre).
std::vector<path_line> connection_paths(int openings, corner_kind kind, float reach = 32);

// Spacing of a repeated mark along a path, stretched so a whole number of
// marks fits between the edge and the middle: marks then line up at the edge
// and meet symmetrically in the middle.
float fitted_period(float half, float wanted);

void draw_paths(BITMAP *bmp, const std::vector<path_line> &paths, int openings, path_painter paint);

BITMAP *draw_connection(int openings, corner_kind kind, path_painter paint);

int side_count(int openings);

// Whether the pixel lies in the square where the arms of a three-way or
// four-way meet.
bool in_crossing(int x, int y, int openings, float half);
