// Shared helpers of the art program: colours, deterministic randomness and
// noise, and bitmaps in which magenta is see-through.
#pragma once

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "board/board.h"
#include "exact_math.h"

const float PI = 3.14159265f;

// Openings of a picture, one bit per cell edge, as the board's.
const int NORTH = SIDE_NORTH;
const int EAST = SIDE_EAST;
const int SOUTH = SIDE_SOUTH;
const int WEST = SIDE_WEST;
const int ALL_SIDES = NORTH | EAST | SOUTH | WEST;

const int STRAIGHT_OPENINGS = WEST | EAST;
const int CORNER_OPENINGS = SOUTH | WEST;
const int THREE_WAY_OPENINGS = NORTH | SOUTH | WEST;

extern int magenta;  // the see-through colour at the drawing depth

struct colour {
    int r, g, b;
};

struct random_stream {
    uint32_t state;
};

// Calls draw(dx, dy) at the nine offsets that make a mark drawn near one side
// of a tile reappear on the opposite side, so the tile repeats without seams.
template <class F>
void draw_wrapped(F draw)
{
    for (int dy = -CELL_SIZE; dy <= CELL_SIZE; dy += CELL_SIZE)
        for (int dx = -CELL_SIZE; dx <= CELL_SIZE; dx += CELL_SIZE)
            draw(dx, dy);
}

colour mix(colour a, colour b, float t);

colour lighten(colour c, int amount);

colour scaled(colour c, float f);

// Every opaque pixel goes through here. A colour that the game's RGB565
// conversion would round onto magenta would turn into a hole in the picture,
// so it is pushed off by raising green.
int pixel_of(colour c);

bool is_clear(BITMAP *bmp, int x, int y);

void put(BITMAP *bmp, int x, int y, colour c);

// Calls paint(x, y, from_edge) for every pixel of the square lo..hi on both
// axes but its corners, cut off along diagonals `cut` pixels long, and puts
// the colour it returns; from_edge is the pixel's distance to the nearest
// side. The yards and plots that objects stand on are laid out this way.
template <class F>
void fill_cut_square(BITMAP *bmp, int lo, int hi, int cut, F paint)
{
    for (int y = lo; y <= hi; y++)
        for (int x = lo; x <= hi; x++) {
            if (std::min(x - lo, hi - x) + std::min(y - lo, hi - y) < cut)
                continue;
            put(bmp, x, y, paint(x, y, std::min({x - lo, y - lo, hi - x, hi - y})));
        }
}

// Ramp through evenly spaced colour stops, t in 0..1.
colour ramp(const colour *stops, int count, float t);

uint32_t next_random(random_stream &s);

float random_unit(random_stream &s);

float random_range(random_stream &s, float lo, float hi);

int random_int(random_stream &s, int lo, int hi);

// The noise is the drawing's innermost work, millions of calls a theme: it is
// written here, where every caller can have it inlined.
inline uint32_t hash_point(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

inline float lattice_value(int x, int y, uint32_t seed)
{
    return (hash_point(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

inline int wrap_index(int v, int period)
{
    return period > 0 ? ((v % period) + period) % period : v;
}

// Smooth value noise in 0..1 on a lattice of unit spacing; with period > 0 it
// repeats every `period` lattice steps, which makes floor tiles seamless.
inline float smooth_noise(float x, float y, int period, uint32_t seed)
{
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    int xa = wrap_index(x0, period), xb = wrap_index(x0 + 1, period);
    int ya = wrap_index(y0, period), yb = wrap_index(y0 + 1, period);
    float top = lattice_value(xa, ya, seed) * (1 - fx) + lattice_value(xb, ya, seed) * fx;
    float bottom = lattice_value(xa, yb, seed) * (1 - fx) + lattice_value(xb, yb, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}


// Octaves of value noise in pixel units: `spacing` is the coarsest lattice
// step in pixels, `period` the repeat in pixels (0 for none; spacing must
// divide it, and so must every halved spacing).
float layered_noise(float x, float y, float spacing, int period, int octaves, uint32_t seed);

// A w x h picture, all see-through.
BITMAP *new_picture(int w, int h);

// Draws a one-pixel border in the clear pixels around a layer's shapes: the
// dark rim that keeps an object readable on any floor.
void outline_layer(BITMAP *layer, colour c);

// Copies a layer's opaque pixels onto a picture.
void stamp_layer(BITMAP *layer, BITMAP *target);

// Rims a finished layer in `rim`, copies it onto the picture and frees it:
// how every outlined object of a theme ends.
void stamp_outlined_layer(BITMAP *layer, colour rim, BITMAP *target);

// Light from the upper left, so every round object of a theme is lit alike.
float sphere_light(float nx, float ny);

// A shaded ellipse: dark where it turns from the light, a glint near the top left.
void shaded_ellipse(BITMAP *bmp, float cx, float cy, float rx, float ry, colour dark, colour base, colour glint);

// A blade of grass, dark at the root and light at the tip.
void draw_blade(BITMAP *bmp, float x, float y, float lean, float height, colour root, colour tip);
