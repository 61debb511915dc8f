// The three themes, each a table of the painters that draw its pictures.
#pragma once

#include "art.h"

// What draws one theme: its floors, its pieces for any openings, its generator
// and node, and the half width of its connections at the edges.
struct theme_painter {
    const char *folder;
    BITMAP *(*grass)();
    BITMAP *(*background)();  // null for a theme laid on grass
    BITMAP *(*piece)(int openings);
    BITMAP *(*generator)();
    BITMAP *(*node)();
    int half;
};

extern const theme_painter CPU_THEME;    // a circuit board: copper traces, a processor, LEDs
extern const theme_painter DINO_THEME;   // a jungle: lava channels, a volcano, eggs in nests
extern const theme_painter EARTH_THEME;  // farmland from above: roads, a power station, houses

// The cpu theme's copper and board, which the icon shares.
const colour COPPER_RIM = {92, 56, 16};
const colour COPPER_SHADE = {170, 108, 34};
const colour COPPER_MID = {214, 152, 54};
const colour COPPER_LIGHT = {255, 216, 124};

// The edge of a copper shape `depth` pixels in from its border: a dark rim
// and then a shade, each `width` wide, so the copper stands proud of the
// board; deeper in, the copper's own colour `inside`.
colour copper_edge(float depth, float width, colour inside);

colour pcb_floor(int x, int y, int period);
