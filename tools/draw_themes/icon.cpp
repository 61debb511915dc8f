#include "icon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "png.h"
#include "save.h"
#include "themes.h"

// The game's icon: the cpu theme's processor on a small board of its own,
// joined by glowing copper traces to four lit LEDs, the whole network
// powered. It is laid out on a grid of 64 units, drawn at four times the size
// wanted and averaged down, so that the round plate and the diagonal traces
// have smooth edges even at 48 x 48. Magenta is see-through while drawing and
// becomes the PNG's transparency.

const int ICON_SUPERSAMPLE = 4;
const float ICON_PLATE_LO = 3, ICON_PLATE_HI = 61, ICON_PLATE_ROUND = 10;
const float ICON_CHIP_LO = 21, ICON_CHIP_HI = 43;
const float ICON_LEDS[4][2] = {{14, 14}, {50, 14}, {14, 50}, {50, 50}};
const float ICON_LED_RADIUS = 6.5f;
const float ICON_TRACE_HALF = 3;
const colour ICON_GLOW = {255, 230, 120};

// Distance from a point to the edge of a rounded square, negative inside.
static float rounded_square_distance(float x, float y, float lo, float hi, float round)
{
    float centre = (lo + hi) / 2, reach = (hi - lo) / 2 - round;
    float qx = std::fabs(x - centre) - reach, qy = std::fabs(y - centre) - reach;
    float outside = exact_hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - round;
}

static float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    float vx = bx - ax, vy = by - ay;
    float u = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return exact_hypot(px - ax - u * vx, py - ay - u * vy);
}

// Distance to the nearest trace's centre line: one from the processor's
// middle out to each LED.
static float icon_trace_distance(float x, float y)
{
    float best = 1e9f;
    for (const auto &led : ICON_LEDS)
        best = std::min(best, segment_distance(x, y, 32, 32, led[0], led[1]));
    return best;
}

static float icon_led_distance(float x, float y)
{
    float best = 1e9f;
    for (const auto &led : ICON_LEDS)
        best = std::min(best, exact_hypot(x - led[0], y - led[1]));
    return best;
}

// The plate: solder-masked board with a bevelled rim, and the glow that the
// powered network casts on it.
static void draw_icon_plate(BITMAP *bmp, float scale)
{
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            float ux = (x + 0.5f) / scale, uy = (y + 0.5f) / scale;
            float edge = rounded_square_distance(ux, uy, ICON_PLATE_LO, ICON_PLATE_HI, ICON_PLATE_ROUND);
            if (edge >= 0)
                continue;
            // The floor's texture at the size of the game's own cells.
            colour c = pcb_floor(int(ux * 4), int(uy * 4), 0);
            if (edge > -1.2f)
                c = {8, 44, 22};
            else if (edge > -2.6f)
                c = ux + uy < 64 ? colour{64, 156, 96} : colour{12, 62, 32};
            float gap = std::min(icon_trace_distance(ux, uy) - ICON_TRACE_HALF, icon_led_distance(ux, uy) - ICON_LED_RADIUS);
            if (gap > 0 && edge <= -2.6f)
                c = mix(c, ICON_GLOW, 0.8f * exact_exp(-gap / 3.0f));
            put(bmp, x, y, c);
        }
}

// Copper traces as in the cpu theme, lit brighter along the middle: power
// runs through them.
static void draw_icon_traces(BITMAP *bmp, float scale)
{
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            float ux = (x + 0.5f) / scale, uy = (y + 0.5f) / scale;
            float d = icon_trace_distance(ux, uy);
            if (d >= ICON_TRACE_HALF)
                continue;
            colour lit = mix(mix(COPPER_LIGHT, COPPER_MID, d / (ICON_TRACE_HALF - 1)), ICON_GLOW, 0.35f);
            put(bmp, x, y, copper_edge(ICON_TRACE_HALF - d, 0.5f, lit));
        }
}

// The four nodes: red LEDs, lit, each on a dark flange.
static void draw_icon_leds(BITMAP *bmp, float scale)
{
    for (const auto &led : ICON_LEDS) {
        float cx = led[0] * scale, cy = led[1] * scale;
        circlefill(bmp, int(cx), int(cy), int(ICON_LED_RADIUS * scale), pixel_of({70, 6, 10}));
        float lens = (ICON_LED_RADIUS - 1.2f) * scale;
        shaded_ellipse(bmp, cx, cy, lens, lens, {150, 12, 18}, {255, 44, 36}, {255, 240, 230});
    }
}

// The generator: the processor with its gull-wing pins and a lightning bolt
// where the game's chip prints its name, the one mark that reads at 48 x 48.
static void draw_icon_processor(BITMAP *bmp, float scale)
{
    const int PINS = 5;
    const float PITCH = 3.6f, PIN_HALF = 0.9f, PIN_LENGTH = 2.6f;
    for (int k = 0; k < PINS; k++) {
        float along = 32 + (k - (PINS - 1) / 2.0f) * PITCH;
        float a0 = (along - PIN_HALF) * scale, a1 = (along + PIN_HALF) * scale - 1;
        float out_lo = (ICON_CHIP_LO - PIN_LENGTH) * scale, in_lo = ICON_CHIP_LO * scale;
        float in_hi = ICON_CHIP_HI * scale, out_hi = (ICON_CHIP_HI + PIN_LENGTH) * scale;
        int metal = pixel_of({214, 218, 226}), shade = pixel_of({120, 124, 136});
        rectfill(bmp, int(a0), int(out_lo), int(a1), int(in_lo), metal);  // north row
        rectfill(bmp, int(a0), int(in_hi), int(a1), int(out_hi), shade);  // south row
        rectfill(bmp, int(out_lo), int(a0), int(in_lo), int(a1), metal);  // west row
        rectfill(bmp, int(in_hi), int(a0), int(out_hi), int(a1), shade);  // east row
    }
    for (int y = int(ICON_CHIP_LO * scale); y < int(ICON_CHIP_HI * scale); y++)
        for (int x = int(ICON_CHIP_LO * scale); x < int(ICON_CHIP_HI * scale); x++) {
            float ux = (x + 0.5f) / scale, uy = (y + 0.5f) / scale;
            float edge = rounded_square_distance(ux, uy, ICON_CHIP_LO, ICON_CHIP_HI, 1.5f);
            if (edge >= 0)
                continue;
            colour c = lighten({30, 30, 36}, int((layered_noise(ux * 4, uy * 4, 4, 0, 2, 41) - 0.5f) * 10));
            if (edge > -0.7f)
                c = {12, 12, 16};
            else if (edge > -1.8f)
                c = ux + uy < 64 ? colour{84, 84, 98} : colour{18, 18, 22};
            put(bmp, x, y, c);
        }
    // The bolt, dark-rimmed so it stands off the package.
    static const float BOLT[][2] = {{34.5f, 24.5f}, {26.5f, 34}, {31.2f, 34}, {29, 40.5f}, {37.8f, 30.2f}, {33, 30.2f}, {36.6f, 24.5f}};
    int points[14];
    for (int i = 0; i < 7; i++) {
        points[2 * i] = int(std::lround(BOLT[i][0] * scale));
        points[2 * i + 1] = int(std::lround(BOLT[i][1] * scale));
    }
    BITMAP *layer = new_picture(bmp->w, bmp->h);
    polygon(layer, 7, points, pixel_of({255, 214, 40}));
    int rings = std::max(2, int(scale / 2));
    for (int i = 0; i < rings; i++)
        outline_layer(layer, i < rings / 3 ? colour{255, 150, 20} : colour{70, 40, 8});
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

static BITMAP *draw_icon(int size)
{
    BITMAP *bmp = new_picture(size, size);
    float scale = size / 64.0f;
    draw_icon_plate(bmp, scale);
    draw_icon_traces(bmp, scale);
    draw_icon_leds(bmp, scale);
    draw_icon_processor(bmp, scale);
    return bmp;
}

// Averages each square of samples of a picture drawn `factor` times too
// large into one pixel of an RGBA image: the colour of the opaque samples,
// and the share of them as the alpha.
static std::vector<uint8_t> averaged_rgba(BITMAP *bmp, int factor)
{
    int w = bmp->w / factor, h = bmp->h / factor;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int r = 0, g = 0, b = 0, opaque = 0;
            for (int sy = 0; sy < factor; sy++)
                for (int sx = 0; sx < factor; sx++) {
                    int p = getpixel(bmp, x * factor + sx, y * factor + sy);
                    if (p == magenta)
                        continue;
                    r += getr(p);
                    g += getg(p);
                    b += getb(p);
                    opaque++;
                }
            int samples = factor * factor;
            rgba.push_back(uint8_t(opaque ? (r + opaque / 2) / opaque : 0));
            rgba.push_back(uint8_t(opaque ? (g + opaque / 2) / opaque : 0));
            rgba.push_back(uint8_t(opaque ? (b + opaque / 2) / opaque : 0));
            rgba.push_back(uint8_t((opaque * 255 + samples / 2) / samples));
        }
    return rgba;
}

bool draw_icons(const std::string &folder)
{
    if (!make_folder(folder))
        return false;
    bool ok = true;
    for (int size : {48, 256}) {
        BITMAP *big = draw_icon(size * ICON_SUPERSAMPLE);
        std::vector<uint8_t> rgba = averaged_rgba(big, ICON_SUPERSAMPLE);
        destroy_bitmap(big);
        ok = save_png(folder + "/velkor-" + std::to_string(size) + ".png", rgba, size, size) && ok;
    }
    return ok;
}
