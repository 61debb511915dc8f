/*
 * Colours stay plain integers that may run outside 0..255 while they are mixed and lightened;
 * pixel_of clamps them when they become pixels. Objects are drawn on a magenta-filled picture,
 * rimmed, copied over the target with magenta skipped, and freed. The random helpers all advance
 * the caller's stream, so adding or reordering a draw changes every later one.
 */
#include "art.h"

#include <algorithm>
#include <cmath>

// Must be set for the current colour depth before new_picture fills with it or is_clear compares
// against it.
int magenta;

// Colours

static int clamp_channel(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

colour mix(colour a, colour b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

colour lighten(colour c, int amount)
{
    return {c.r + amount, c.g + amount, c.b + amount};
}

colour scaled(colour c, float f)
{
    return {int(std::lround(c.r * f)), int(std::lround(c.g * f)), int(std::lround(c.b * f))};
}

int pixel_of(colour c)
{
    int r = clamp_channel(c.r), g = clamp_channel(c.g), b = clamp_channel(c.b);
    // RGB565 keeps five bits of red and blue and six of green, so (250, 3, 255) would become 31,
    // 0, 31, which is magenta. Green 8 survives as 2.
    if (r >= 248 && g < 4 && b >= 248)
        g = 8;
    return makecol(r, g, b);
}

bool is_clear(BITMAP *bmp, int x, int y)
{
    return getpixel(bmp, x, y) == magenta;
}

void put(BITMAP *bmp, int x, int y, colour c)
{
    putpixel(bmp, x, y, pixel_of(c));
}

colour ramp(const colour *stops, int count, float t)
{
    t = std::clamp(t, 0.0f, 1.0f) * (count - 1);
    // Needs at least two stops. With six stops, t = 1 scales to 5; capping i at 4 keeps i + 1
    // inside the array and yields the last stop.
    int i = std::min(int(t), count - 2);
    return mix(stops[i], stops[i + 1], t - i);
}

// Deterministic randomness: a xorshift stream for scattering things, and a
// hashed value noise for textures.

uint32_t next_random(random_stream &s)
{
    uint32_t x = s.state;
    // A zero state stays zero forever, so seeds must be nonzero.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s.state = x;
}

float random_unit(random_stream &s)
{
    // 24 bits fit a float exactly, so the result never rounds up to 1.
    return (next_random(s) >> 8) * (1.0f / 16777216.0f);
}

float random_range(random_stream &s, float lo, float hi)
{
    return lo + (hi - lo) * random_unit(s);
}

int random_int(random_stream &s, int lo, int hi)
{
    // Both ends are included: 0 and 7 give a remainder by 8.
    return lo + int(next_random(s) % uint32_t(hi - lo + 1));
}

float layered_noise(float x, float y, float spacing, int period, int octaves, uint32_t seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; i++) {
        // Recomputed per octave because spacing halves: period 64 at spacing 8 wraps after 8
        // steps, then 16, then 32.
        int lattice_period = period > 0 ? int(std::lround(period / spacing)) : 0;
        sum += amplitude * smooth_noise(x / spacing, y / spacing, lattice_period, seed + i * 101);
        weight += amplitude;
        amplitude *= 0.5f;
        spacing *= 0.5f;
    }
    return sum / weight;
}

// Bitmaps

BITMAP *new_picture(int w, int h)
{
    BITMAP *bmp = create_bitmap(w, h);
    clear_to_color(bmp, magenta);
    return bmp;
}

static BITMAP *copy_of(BITMAP *bmp)
{
    BITMAP *copy = create_bitmap(bmp->w, bmp->h);
    blit(bmp, copy, 0, 0, 0, 0, bmp->w, bmp->h);
    return copy;
}

void outline_layer(BITMAP *layer, colour c)
{
    // Testing the untouched copy keeps the rim one pixel wide; otherwise fresh rim pixels would
    // count as shape and spread.
    BITMAP *before = copy_of(layer);
    for (int y = 0; y < layer->h; y++)
        for (int x = 0; x < layer->w; x++) {
            if (!is_clear(before, x, y))
                continue;
            // The bounds tests matter because getpixel returns -1 outside the bitmap, which would
            // pass for an opaque neighbour.
            bool touches = (x > 0 && !is_clear(before, x - 1, y)) || (x < layer->w - 1 && !is_clear(before, x + 1, y)) ||
                           (y > 0 && !is_clear(before, x, y - 1)) || (y < layer->h - 1 && !is_clear(before, x, y + 1));
            if (touches)
                put(layer, x, y, c);
        }
    destroy_bitmap(before);
}

void stamp_layer(BITMAP *layer, BITMAP *target)
{
    masked_blit(layer, target, 0, 0, 0, 0, layer->w, layer->h);
}

void stamp_outlined_layer(BITMAP *layer, colour rim, BITMAP *target)
{
    outline_layer(layer, rim);
    stamp_layer(layer, target);
    // The layer pointer is dead after this call.
    destroy_bitmap(layer);
}

float sphere_light(float nx, float ny)
{
    float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
    const float lx = -0.48f, ly = -0.58f, lz = 0.66f;
    return std::max(0.0f, nx * lx + ny * ly + nz * lz);
}

void shaded_ellipse(BITMAP *bmp, float cx, float cy, float rx, float ry, colour dark, colour base, colour glint)
{
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
        for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
            float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
            if (nx * nx + ny * ny >= 1)
                continue;
            float light = sphere_light(nx, ny);
            colour c = mix(dark, base, std::min(1.0f, light * 1.35f));
            // The high power confines the glint: light 0.8 gives only about 0.04.
            float spot = exact_pow(light, 14.0f);
            put(bmp, x, y, mix(c, glint, spot * 1.2f));
        }
}

void draw_blade(BITMAP *bmp, float x, float y, float lean, float height, colour root, colour tip)
{
    // One step more than the whole height keeps each rise under a pixel, leaving no gaps, and
    // avoids dividing by zero.
    int steps = int(height) + 1;
    for (int i = 0; i <= steps; i++) {
        float f = i / float(steps);
        put(bmp, int(x + lean * f * f), int(y - height * f), mix(root, tip, f));
    }
}
