#include "paths.h"

#include <algorithm>
#include <cmath>

// Connection geometry. Every path is a centre line that starts on a cell edge;
// a pixel is shaded from its distance to the nearest centre line and from how
// far along that line it lies, measured from the nearest cell edge. Both are
// the same on every edge of every piece, which is what makes neighbouring
// pieces join without a seam whatever their turn.

// Points of the centre line from edge to edge or to the centre, with a short
// run past each cell edge so the band keeps its full width right up to it.
static path_line make_path(const std::vector<float> &xs, const std::vector<float> &ys, bool through)
{
    const float RUN_OUT = 12;
    path_line p;
    float ex = xs[0] - xs[1], ey = ys[0] - ys[1];
    float el = exact_hypot(ex, ey);
    p.xs.push_back(xs[0] + ex / el * RUN_OUT);
    p.ys.push_back(ys[0] + ey / el * RUN_OUT);
    p.ts.push_back(-RUN_OUT);
    float t = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        if (i > 0)
            t += exact_hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
        p.xs.push_back(xs[i]);
        p.ys.push_back(ys[i]);
        p.ts.push_back(t);
    }
    p.length = t;
    p.through = through;
    if (through) {
        size_t n = xs.size();
        float fx = xs[n - 1] - xs[n - 2], fy = ys[n - 1] - ys[n - 2];
        float fl = exact_hypot(fx, fy);
        p.xs.push_back(xs[n - 1] + fx / fl * RUN_OUT);
        p.ys.push_back(ys[n - 1] + fy / fl * RUN_OUT);
        p.ts.push_back(t + RUN_OUT);
    }
    return p;
}

// The midpoint of a cell edge.
static void edge_point(int side, float &x, float &y)
{
    x = side == EAST ? CELL_SIZE : (side == WEST ? 0 : CELL_SIZE / 2);
    y = side == SOUTH ? CELL_SIZE : (side == NORTH ? 0 : CELL_SIZE / 2);
}

// The south-west corner: a quarter circle about the cell's bottom-left corner
// for the natural themes, a 45-degree chamfer for circuit traces.
static path_line corner_path(corner_kind kind)
{
    std::vector<float> xs, ys;
    if (kind == CHAMFERED_CORNER) {
        xs = {32, 32, 14, 0};
        ys = {64, 50, 32, 32};
    } else {
        const int STEPS = 48;
        for (int i = 0; i <= STEPS; i++) {
            float a = (PI / 2) * i / STEPS;
            xs.push_back(32 * exact_cos(a));
            ys.push_back(64 - 32 * exact_sin(a));
        }
    }
    return make_path(xs, ys, true);
}

std::vector<path_line> connection_paths(int openings, corner_kind kind, float reach)
{
    std::vector<path_line> paths;
    if (openings == CORNER_OPENINGS) {
        paths.push_back(corner_path(kind));
        return paths;
    }
    for (int side : {NORTH, EAST, SOUTH, WEST})
        if (openings & side) {
            float ex, ey;
            edge_point(side, ex, ey);
            float x = ex + (CELL_SIZE / 2 - ex) * reach / 32, y = ey + (CELL_SIZE / 2 - ey) * reach / 32;
            paths.push_back(make_path({ex, x}, {ey, y}, false));
        }
    return paths;
}

static path_sample sample_paths(const std::vector<path_line> &paths, float px, float py)
{
    path_sample best = {1e9f, 0, 32};
    for (const path_line &p : paths)
        for (size_t i = 0; i + 1 < p.xs.size(); i++) {
            float ax = p.xs[i], ay = p.ys[i], bx = p.xs[i + 1], by = p.ys[i + 1];
            float vx = bx - ax, vy = by - ay;
            float len2 = vx * vx + vy * vy;
            float u = std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0f, 1.0f);
            float d = exact_hypot(px - ax - u * vx, py - ay - u * vy);
            if (d >= best.d)
                continue;
            float t = p.ts[i] + u * (p.ts[i + 1] - p.ts[i]);
            best.d = d;
            best.t = std::max(0.0f, p.through ? std::min(t, p.length - t) : t);
            best.half = p.through ? p.length / 2 : p.length;
        }
    return best;
}

float fitted_period(float half, float wanted)
{
    return half / std::max(1.0f, std::round(half / wanted));
}

void draw_paths(BITMAP *bmp, const std::vector<path_line> &paths, int openings, path_painter paint)
{
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            path_sample s = sample_paths(paths, x + 0.5f, y + 0.5f);
            colour c;
            if (paint(s, x, y, openings, c))
                put(bmp, x, y, c);
        }
}

BITMAP *draw_connection(int openings, corner_kind kind, path_painter paint)
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(openings, kind), openings, paint);
    return bmp;
}

int side_count(int openings)
{
    return ((openings & NORTH) != 0) + ((openings & EAST) != 0) + ((openings & SOUTH) != 0) + ((openings & WEST) != 0);
}

bool in_crossing(int x, int y, int openings, float half)
{
    return side_count(openings) >= 3 && std::fabs(x + 0.5f - 32) < half && std::fabs(y + 0.5f - 32) < half;
}
