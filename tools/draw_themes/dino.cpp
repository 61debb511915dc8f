#include "themes.h"

#include <algorithm>
#include <cmath>

#include "paths.h"

// dino: a jungle floor crossed by lava channels in stone banks, an erupting
// volcano as the generator and dinosaur eggs in nests as the nodes.

// Half the connection width at the edges: the band covers columns/rows
// 32 - half .. 31 + half on every open edge.
const int LAVA_HALF = 10;  // columns 22..41

const colour JUNGLE_DARK = {30, 78, 26};
const colour JUNGLE_MID = {56, 116, 34};
const colour JUNGLE_LIGHT = {104, 162, 52};
const colour BANK_RIM = {22, 16, 14};
const float LAVA_BANK = 6.5f;  // distance from the centre line where the stones start

static colour lava_colour(float heat)
{
    static const colour STOPS[] = {{112, 18, 8}, {196, 46, 10}, {242, 104, 18}, {255, 164, 36}, {255, 222, 88}, {255, 248, 186}};
    return ramp(STOPS, 6, heat);
}

// Lava and its banks are textured in picture coordinates with noise that
// repeats every cell, so straight runs join seamlessly and the texture never
// shows the mirror symmetry of the channel's cross-section.
static bool paint_lava_channel(const path_sample &s, int x, int y, int, colour &out)
{
    if (s.d >= LAVA_HALF)
        return false;
    if (s.d >= LAVA_HALF - 1) {
        out = BANK_RIM;
        return true;
    }
    if (s.d >= LAVA_BANK) {
        // Rough basalt boulders, lit by the lava along the inner edge.
        float rock = layered_noise(x, y, 4, CELL_SIZE, 3, 81);
        colour c = mix({34, 28, 28}, {128, 114, 104}, rock * 1.8f - 0.45f);
        if (s.d < LAVA_BANK + 1)
            c = mix(c, {214, 80, 26}, 0.6f);
        out = c;
        return true;
    }
    float u = s.d / LAVA_BANK;
    float flow = layered_noise(x, y, 8, CELL_SIZE, 3, 91);
    float heat = 0.8f - u * u * 0.6f + (flow - 0.5f) * 1.1f;
    out = lava_colour(heat);
    // Small islands of cooling crust drifting on the flow.
    float crust = layered_noise(x, y, 8, CELL_SIZE, 3, 93);
    if (crust > 0.67f)
        out = lighten({50, 26, 22}, int((crust - 0.67f) * 160));
    else if (crust > 0.645f)
        out = {160, 34, 10};
    return true;
}

static BITMAP *draw_dino_piece(int openings)
{
    return draw_connection(openings, ROUND_CORNER, paint_lava_channel);
}

// A small fern: a curved stem with leaflets on both sides.
static void draw_fern(BITMAP *bmp, float x, float y, float angle, float size)
{
    for (int i = 0; i < int(size); i++) {
        float f = i / size;
        float a = angle + f * 0.9f;
        float px = x + exact_cos(a) * i, py = y + exact_sin(a) * i;
        put(bmp, int(px), int(py), {36, 96, 30});
        float leaf = (1 - f) * size * 0.35f + 1;
        for (int side : {-1, 1}) {
            float la = a + side * 1.1f;
            for (int k = 1; k <= int(leaf); k++)
                put(bmp, int(px + exact_cos(la) * k), int(py + exact_sin(la) * k),
                    mix({40, 104, 34}, {78, 142, 48}, k / leaf));
        }
    }
}

// Lush jungle ground that repeats every cell: mossy patches, bare soil,
// ferns and grass tufts, all drawn wrapped around the tile. Nothing in it
// stands out alone, or the repeat would show as a grid across the board.
static BITMAP *draw_dino_grass()
{
    BITMAP *bmp = create_bitmap(CELL_SIZE, CELL_SIZE);
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float n = layered_noise(x, y, 32, CELL_SIZE, 4, 301);
            float soil = layered_noise(x, y, 16, CELL_SIZE, 3, 303);
            colour c = mix(JUNGLE_DARK, JUNGLE_MID, n * 1.6f - 0.3f);
            if (soil > 0.66f)
                c = mix(c, {84, 64, 36}, std::min(1.0f, (soil - 0.66f) * 9));
            put(bmp, x, y, c);
        }
    random_stream rng = {0xD1A0u};
    for (int i = 0; i < 3; i++) {
        float x = random_range(rng, 0, CELL_SIZE), y = random_range(rng, 0, CELL_SIZE), a = random_range(rng, 0, 2 * PI);
        draw_wrapped([&](int dx, int dy) { draw_fern(bmp, x + dx, y + dy, a, 13); });
    }
    for (int i = 0; i < 150; i++) {
        float x = random_range(rng, 0, CELL_SIZE), y = random_range(rng, 0, CELL_SIZE);
        float lean = random_range(rng, -2.5f, 2.5f), h = random_range(rng, 2, 5);
        colour tip = mix(JUNGLE_LIGHT, {150, 200, 80}, random_unit(rng));
        draw_wrapped([&](int dx, int dy) { draw_blade(bmp, x + dx, y + dy, lean, h, {24, 62, 20}, tip); });
    }
    return bmp;
}

// The volcano stands in side view, the one view everybody recognises; the
// lava channels meet it at the crater and on its flanks. Half the width of
// its cone at row y, narrow at the crater and widening to the foot.
const float CONE_TOP = 23, CONE_FOOT = 59;

static float cone_half_width(float y)
{
    float f = (y - CONE_TOP) / (CONE_FOOT - CONE_TOP);
    return 10 + 20 * exact_pow(std::clamp(f, 0.0f, 1.0f), 1.1f);
}

// Whether a pixel lies on one of the three lava runs from the crater down
// the cone: left and right to the side channels, straight down to the foot.
static bool on_cone_lava(float x, float y)
{
    float down_x = 32 + 2.2f * exact_sin(y * 0.45f);
    float width = 1.6f + (y - CONE_TOP) * 0.06f;
    if (y > CONE_TOP + 1 && std::fabs(x - down_x) < width)
        return true;
    for (int side : {-1, 1}) {
        // From the crater rim down to the flank where the side channel meets it.
        float fx = 32 + side * (x - 32);
        float flank = 32 + cone_half_width(32) - 1;
        float along = (fx - 36) / (flank - 36);
        if (along < 0 || along > 1.05f)
            continue;
        float ly = CONE_TOP + 2 + along * (32 - CONE_TOP - 2) + 1.2f * exact_sin(along * 7);
        if (std::fabs(y - ly) < 1.3f + along * 1.2f)
            return true;
    }
    return false;
}

// The cone: dark rock lit from the left, ash ridges, glowing lava runs and
// a crater mouth full of lava.
static void draw_volcano_cone(BITMAP *bmp)
{
    for (int y = int(CONE_TOP); y < int(CONE_FOOT); y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float px = x + 0.5f, py = y + 0.5f, w = cone_half_width(py);
            float u = (px - 32) / w;
            if (std::fabs(u) >= 1)
                continue;
            if (std::fabs(u) > 0.93f || py > CONE_FOOT - 1) {
                put(bmp, x, y, {30, 22, 18});
                continue;
            }
            if (on_cone_lava(px, py)) {
                float glow = smooth_noise(px / 2, py / 2, 0, 501);
                put(bmp, x, y, lava_colour(0.55f + glow * 0.45f));
                continue;
            }
            // Lit from the left, with ash ridges running down the slope.
            float ridge = smooth_noise(u * 8 + 40, py / 7, 0, 503);
            float light = 0.58f - 0.62f * u + (ridge - 0.5f) * 0.6f;
            static const colour ROCK[] = {{14, 10, 12}, {34, 26, 28}, {66, 52, 48}, {112, 90, 74}};
            colour c = ramp(ROCK, 4, light);
            // Rock next to a lava run glows with it.
            bool near_lava = on_cone_lava(px - 1.2f, py) || on_cone_lava(px + 1.2f, py) || on_cone_lava(px, py - 1.2f);
            if (near_lava)
                c = mix(c, {200, 70, 24}, 0.55f);
            put(bmp, x, y, c);
        }
    // The glowing crater mouth.
    ellipsefill(bmp, 32, int(CONE_TOP), 11, 3, pixel_of({40, 20, 16}));
    ellipsefill(bmp, 32, int(CONE_TOP), 9, 2, pixel_of({255, 186, 50}));
    hline(bmp, 28, int(CONE_TOP), 35, pixel_of({255, 246, 180}));
}

// The eruption: a dark ash cloud behind, lit from below, and in front of it
// arcs of lava thrown out of the crater, the brightest thing on the board.
static void draw_ash_cloud(BITMAP *bmp)
{
    BITMAP *cloud = new_picture(CELL_SIZE, CELL_SIZE);
    static const float PUFFS[][3] = {{32, 7, 5}, {24, 8, 4.5f}, {40, 8, 4.5f}, {17, 10, 3.5f}, {47, 10, 3.5f}, {28, 4, 2.5f}, {36, 4, 2.5f}};
    for (const auto &p : PUFFS)
        for (int y = int(p[1] - p[2]) - 1; y <= int(p[1] + p[2]) + 1; y++)
            for (int x = int(p[0] - p[2]) - 1; x <= int(p[0] + p[2]) + 1; x++) {
                float nx = (x + 0.5f - p[0]) / p[2], ny = (y + 0.5f - p[1]) / p[2];
                if (nx * nx + ny * ny >= 1)
                    continue;
                colour c = mix({30, 26, 30}, {104, 96, 100}, sphere_light(nx, ny));
                c = mix(c, {200, 70, 28}, std::clamp(ny * 0.4f + (y - 9) / 12.0f, 0.0f, 0.4f));
                put(cloud, x, y, c);
            }
    stamp_outlined_layer(cloud, {18, 12, 14}, bmp);
}

// A fountain of lava over the crater, and drops arcing away to either side.
static void draw_lava_arcs(BITMAP *bmp)
{
    BITMAP *spray = new_picture(CELL_SIZE, CELL_SIZE);
    // A column out of the crater...
    for (int y = 12; y <= int(CONE_TOP); y++) {
        float half = 2 + (CONE_TOP - y) * 0.1f;
        for (int x = int(32 - half); x < int(std::ceil(32 + half)); x++)
            put(spray, x, y, lava_colour(1.05f - std::fabs(x + 0.5f - 32) / half * 0.4f));
    }
    circlefill(spray, 32, 11, 4, pixel_of(lava_colour(0.95f)));
    circlefill(spray, 31, 10, 2, pixel_of(lava_colour(1.1f)));
    stamp_outlined_layer(spray, {84, 22, 8}, bmp);
    // ...breaking into drops that fall away on parabolas to either side.
    for (int k : {-2, -1, 1, 2}) {
        float reach = 11.0f * k, peak = 9.0f - 1.5f * std::abs(k);
        for (float f = 0.3f; f < 1.5f; f += 0.16f) {
            float x = 32 + reach * f, y = 14 - 4 * peak * f * (1 - f);
            if (x < 4 || x > 59 || y > 34 || y < 3)
                continue;
            colour c = lava_colour(1.05f - f * 0.45f);
            rectfill(bmp, int(x), int(y), int(x) + 1, int(y) + 1, pixel_of(c));
            putpixel(bmp, int(x) + (k < 0 ? 1 : 0), int(y) + 2, pixel_of({150, 34, 10}));
        }
    }
}

// The generator: an erupting volcano, lava channels leaving it on all sides.
static BITMAP *draw_dino_generator()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER), ALL_SIDES, paint_lava_channel);
    draw_ash_cloud(bmp);
    draw_lava_arcs(bmp);
    draw_volcano_cone(bmp);
    return bmp;
}

// A nest of twigs: a ring of crossing sticks around a straw hollow.
static void draw_nest(BITMAP *bmp, float cx, float cy)
{
    const float OUTER = 21, INNER = 13;
    auto in_ring = [&](float x, float y) {
        float r = exact_hypot(x - cx, (y - cy) * 1.15f);
        return r < OUTER && r >= INNER - 3;
    };
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float r = exact_hypot(x + 0.5f - cx, (y + 0.5f - cy) * 1.15f);
            if (r < INNER - 3)
                put(bmp, x, y, mix({70, 46, 22}, {120, 90, 44}, smooth_noise(x / 1.5f, y / 1.5f, 0, 601)));
            else if (r < OUTER)
                put(bmp, x, y, mix({84, 56, 28}, {112, 76, 38}, (r - INNER) / (OUTER - INNER)));
        }
    random_stream rng = {0x7E57u};
    for (int i = 0; i < 70; i++) {
        float a = random_range(rng, 0, 2 * PI), r = random_range(rng, INNER - 1, OUTER - 1.5f);
        float x = cx + exact_cos(a) * r, y = cy + exact_sin(a) * r / 1.15f;
        float ta = a + PI / 2 + random_range(rng, -0.5f, 0.5f), len = random_range(rng, 3, 7);
        colour c = i % 3 == 0 ? colour{60, 38, 18} : mix({150, 108, 58}, {196, 156, 96}, random_unit(rng));
        for (int k = 0; k <= int(len); k++) {
            float px = x + exact_cos(ta) * (k - len / 2), py = y + exact_sin(ta) * (k - len / 2);
            if (in_ring(px, py))
                put(bmp, int(px), int(py), c);
        }
    }
}

// A speckled dinosaur egg standing in the nest.
static void draw_egg(BITMAP *bmp, float cx, float cy, float rx, float ry)
{
    BITMAP *egg = new_picture(CELL_SIZE, CELL_SIZE);
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
            // Narrower at the top than at the bottom, so it reads as an egg.
            if (ny < 0)
                nx /= 1 + 0.12f * ny;
            if (nx * nx + ny * ny >= 1)
                continue;
            float light = sphere_light(nx, ny);
            colour c = mix({150, 134, 104}, {248, 240, 214}, std::min(1.0f, light * 1.3f));
            float speck = smooth_noise(x / 2.2f, y / 2.2f, 0, 611);
            if (speck > 0.7f)
                c = scaled(mix(c, {120, 98, 56}, 0.8f), 0.5f + light * 0.6f);
            c = mix(c, {255, 255, 250}, exact_pow(light, 16.0f) * 1.2f);
            put(egg, x, y, c);
        }
    stamp_outlined_layer(egg, {58, 38, 22}, bmp);
}

// A node: an egg in its nest, lava channels reaching it from every side.
static BITMAP *draw_dino_node()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER, 20), ALL_SIDES, paint_lava_channel);
    draw_nest(bmp, 32, 36);
    draw_egg(bmp, 32, 29, 11.5f, 15);
    return bmp;
}

// No background: the grass lies under every cell.
const theme_painter DINO_THEME = {
    "dino", draw_dino_grass, nullptr, draw_dino_piece, draw_dino_generator, draw_dino_node, LAVA_HALF,
};
