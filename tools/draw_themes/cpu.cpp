#include "themes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "paths.h"

// cpu: a printed circuit board with gold traces, a big processor as the
// generator and red LEDs as the nodes.

// Half the connection width at the edges: the band covers columns/rows
// 32 - half .. 31 + half on every open edge.
const int TRACE_HALF = 8;  // columns 24..39

const colour PCB_GREEN = {20, 96, 50};
const colour PCB_GRID = {30, 112, 60};
const colour PCB_COVERED_COPPER = {34, 124, 62};
const colour SILKSCREEN = {222, 226, 208};
const colour VIA_HOLE = {24, 26, 22};

// Solder-masked fibreglass: a faint weave and a faint grid every 16 pixels,
// so the board reads as a board without competing with the traces.
colour pcb_floor(int x, int y, int period)
{
    float n = layered_noise(x, y, 8, period, 3, 11);
    colour c = lighten(PCB_GREEN, int((n - 0.5f) * 14));
    if (((x + y) & 3) == 0)
        c = lighten(c, -3);
    if (x % 16 == 0 || y % 16 == 0)
        c = mix(c, PCB_GRID, 0.55f);
    return c;
}

// A plated hole: tinned ring, dark drill hole. The many small vias of the
// board's floor are drawn dimmer so that the game's traces stay the brightest
// copper on screen.
static void draw_via(BITMAP *bmp, int cx, int cy, int ring, float dim = 0)
{
    for (int y = cy - ring - 1; y <= cy + ring + 1; y++)
        for (int x = cx - ring - 1; x <= cx + ring + 1; x++) {
            float r = exact_hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (r >= ring)
                continue;
            if (r < ring * 0.45f)
                put(bmp, x, y, VIA_HOLE);
            else
                put(bmp, x, y, mix(mix(COPPER_LIGHT, COPPER_SHADE, (x - cx + y - cy + ring * 2) / (ring * 4.0f)), PCB_GREEN, dim));
        }
}

colour copper_edge(float depth, float width, colour inside)
{
    if (depth <= width)
        return COPPER_RIM;
    if (depth <= 2 * width)
        return COPPER_SHADE;
    return inside;
}

static bool paint_copper_trace(const path_sample &s, int x, int y, int, colour &out)
{
    if (s.d >= TRACE_HALF)
        return false;
    float u = s.d / (TRACE_HALF - 2);
    float grain = layered_noise(x, y, 4, 64, 2, 23) - 0.5f;
    out = copper_edge(TRACE_HALF - s.d, 1, lighten(mix(COPPER_LIGHT, COPPER_MID, u * u), int(grain * 16)));
    return true;
}

// Where traces branch, a round pad with a plated hole, as on a real board.
static void draw_trace_pad(BITMAP *bmp)
{
    const float R = 11.5f;
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = exact_hypot(dx, dy);
            if (r >= R)
                continue;
            colour c = mix(COPPER_LIGHT, COPPER_MID, (dx + dy + 14) / 28);
            if (r < 3.5f)
                c = VIA_HOLE;
            else if (r < 4.5f)
                c = COPPER_RIM;
            put(bmp, x, y, copper_edge(R - r, 1, c));
        }
}

static BITMAP *draw_cpu_piece(int openings)
{
    BITMAP *bmp = draw_connection(openings, CHAMFERED_CORNER, paint_copper_trace);
    if (side_count(openings) >= 3)
        draw_trace_pad(bmp);
    return bmp;
}

// Silver gull-wing pins of the processor: four rows of ten, placed
// symmetrically about the middle of each side, lit nearer the body.
static void draw_chip_pins(BITMAP *bmp, int body_lo, int body_hi, int pin_len)
{
    const int PINS = 10;
    for (int k = 0; k < PINS; k++) {
        int c = 32 - (PINS / 2) * 4 + 2 + k * 4;  // pin centres 14, 18 .. 50: pixels c-1 and c
        for (int along = 0; along < pin_len; along++) {
            colour metal = mix({236, 238, 242}, {128, 132, 142}, along / float(pin_len - 1));
            if (along == pin_len - 1)
                metal = {96, 98, 108};
            for (int w = c - 1; w <= c; w++) {
                colour shade = w == c - 1 ? metal : scaled(metal, 0.8f);
                put(bmp, w, body_lo - 1 - along, shade);   // north row
                put(bmp, w, body_hi + 1 + along, shade);   // south row
                put(bmp, body_lo - 1 - along, w, shade);   // west row
                put(bmp, body_hi + 1 + along, w, shade);   // east row
            }
        }
    }
}

// The generator: a large black processor package, with the traces running
// under its pins to all four edges.
static BITMAP *draw_cpu_generator()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(ALL_SIDES, CHAMFERED_CORNER, 26), ALL_SIDES, paint_copper_trace);

    const int LO = 10, HI = 53, PIN = 5;
    draw_chip_pins(bmp, LO, HI, PIN);
    for (int y = LO; y <= HI; y++)
        for (int x = LO; x <= HI; x++) {
            // The package body, bevelled: light top-left rim, dark bottom-right.
            int from_edge = std::min({x - LO, y - LO, HI - x, HI - y});
            // Cut corners like a real package.
            if (std::min(x - LO, HI - x) + std::min(y - LO, HI - y) < 3)
                continue;
            colour c = {30, 30, 36};
            if (from_edge == 0)
                c = {14, 14, 18};
            else if (from_edge <= 2)
                c = (x - LO) + (y - LO) < (HI - x) + (HI - y) ? colour{78, 78, 90} : colour{20, 20, 24};
            else {
                float n = layered_noise(x, y, 4, 0, 2, 41);
                c = lighten(c, int((n - 0.5f) * 10));
            }
            put(bmp, x, y, c);
        }
    // A metal lid in the middle of the package.
    const int LID_LO = 18, LID_HI = 45;
    for (int y = LID_LO; y <= LID_HI; y++)
        for (int x = LID_LO; x <= LID_HI; x++) {
            float t = ((x - LID_LO) + (y - LID_LO)) / float(2 * (LID_HI - LID_LO));
            colour c = mix({226, 230, 238}, {128, 132, 146}, t);
            if (x == LID_LO || y == LID_LO)
                c = {248, 250, 252};
            if (x == LID_HI || y == LID_HI)
                c = {72, 74, 84};
            put(bmp, x, y, c);
        }
    // The name printed twice, one pixel apart, for a bold label.
    textout_ex(bmp, font, "CPU", 20, 28, pixel_of({24, 26, 36}), -1);
    textout_ex(bmp, font, "CPU", 21, 28, pixel_of({24, 26, 36}), -1);
    // Pin-one mark and a lit power dot: the bright accents of the generator.
    rectfill(bmp, 14, 14, 15, 15, pixel_of({8, 8, 10}));
    shaded_ellipse(bmp, 48.5f, 48.5f, 2.5f, 2.5f, {120, 10, 10}, {255, 60, 40}, {255, 230, 200});
    return bmp;
}

// A node: a round red LED on its footprint, with trace stubs from all edges.
static BITMAP *draw_cpu_node()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(ALL_SIDES, CHAMFERED_CORNER, 20), ALL_SIDES, paint_copper_trace);

    // Silkscreen ring of the footprint, with the flat that marks the cathode.
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = exact_hypot(dx, dy);
            if (r >= 17.5f && r < 19 && dx < 16)
                put(bmp, x, y, SILKSCREEN);
            if (dx >= 15.5f && dx < 17 && std::fabs(dy) < 9.5f)
                put(bmp, x, y, SILKSCREEN);
        }
    // The LED's flange, then the lit dome.
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = exact_hypot(dx, dy);
            if (r < 15 && dx < 12.5f)
                put(bmp, x, y, r >= 14 || dx >= 11.5f ? colour{70, 6, 10} : colour{150, 16, 22});
        }
    shaded_ellipse(bmp, 32, 32, 11.5f, 11.5f, {120, 8, 14}, {255, 40, 36}, {255, 236, 226});
    // The die and its bond wire glowing inside the lens.
    rectfill(bmp, 30, 31, 33, 34, pixel_of({255, 226, 120}));
    line(bmp, 33, 31, 36, 27, pixel_of({255, 180, 140}));
    return bmp;
}

// One cell of the board's floor, repeating: the game only shows it if the
// theme's whole-board background is missing.
static BITMAP *draw_cpu_tile_floor()
{
    BITMAP *bmp = create_bitmap(CELL_SIZE, CELL_SIZE);
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++)
            put(bmp, x, y, pcb_floor(x, y, CELL_SIZE));
    draw_via(bmp, 8, 8, 3, 0.35f);
    draw_via(bmp, 56, 40, 3, 0.35f);
    return bmp;
}

// Thin traces under the solder mask, seen as lighter green lines that run
// straight and turn by 45 degrees, ending in vias.
static void draw_covered_traces(BITMAP *bmp, random_stream &rng)
{
    for (int i = 0; i < 70; i++) {
        int x = random_int(rng, 0, BOARD_W / 8) * 8, y = random_int(rng, 0, BOARD_H / 8) * 8;
        int sx = x, sy = y;
        for (int leg = 0; leg < 3; leg++) {
            int dir = random_int(rng, 0, 7);
            int dx = (dir == 0 || dir == 1 || dir == 7) ? 1 : ((dir >= 3 && dir <= 5) ? -1 : 0);
            int dy = (dir >= 1 && dir <= 3) ? 1 : ((dir >= 5) ? -1 : 0);
            if (dx == 0 && dy == 0)
                dy = -1;
            int len = random_int(rng, 3, 14) * 8;
            for (int k = 0; k < len; k++) {
                for (int w = -1; w <= 1; w++)
                    for (int v = -1; v <= 1; v++)
                        if (std::abs(w) + std::abs(v) <= 1)
                            put(bmp, x + w, y + v, PCB_COVERED_COPPER);
                x += dx;
                y += dy;
            }
        }
        draw_via(bmp, sx, sy, 3, 0.35f);
        draw_via(bmp, x, y, 3, 0.35f);
    }
}

// Component outlines and reference labels printed on the board.
static void draw_silkscreen(BITMAP *bmp, random_stream &rng)
{
    const char *prefixes[] = {"R", "C", "U", "D", "L", "Q"};
    int col = pixel_of(mix(SILKSCREEN, PCB_GREEN, 0.25f));
    std::vector<int> taken;  // x, y of every mark so far: marks never print over each other
    for (int i = 0; i < 46; i++) {
        int x = 0, y = 0;
        for (int attempt = 0; attempt < 40; attempt++) {
            x = random_int(rng, 12, BOARD_W - 80);
            y = random_int(rng, 12, BOARD_H - 40);
            bool clear = true;
            for (size_t k = 0; k < taken.size(); k += 2)
                if (std::abs(taken[k] - x) < 84 && std::abs(taken[k + 1] - y) < 36)
                    clear = false;
            if (clear)
                break;
        }
        taken.push_back(x);
        taken.push_back(y);
        int kind = random_int(rng, 0, 5);
        char label[8];
        snprintf(label, sizeof label, "%s%d", prefixes[kind], random_int(rng, 1, 64));
        if (kind == 2) {  // an empty chip footprint with pads
            rect(bmp, x, y, x + 30, y + 18, col);
            circlefill(bmp, x + 4, y + 4, 1, col);
            for (int p = 0; p < 4; p++) {
                rectfill(bmp, x + 4 + p * 7, y - 5, x + 6 + p * 7, y - 2, pixel_of(COPPER_MID));
                rectfill(bmp, x + 4 + p * 7, y + 20, x + 6 + p * 7, y + 23, pixel_of(COPPER_MID));
            }
            textout_ex(bmp, font, label, x + 34, y + 6, col, -1);
        } else if (kind <= 1) {  // a two-pad part
            rect(bmp, x, y, x + 16, y + 8, col);
            rectfill(bmp, x + 2, y + 2, x + 5, y + 6, pixel_of(COPPER_MID));
            rectfill(bmp, x + 11, y + 2, x + 14, y + 6, pixel_of(COPPER_MID));
            textout_ex(bmp, font, label, x, y + 11, col, -1);
        } else if (kind == 3) {  // a diode mark
            int tri[6] = {x, y, x, y + 10, x + 8, y + 5};
            polygon(bmp, 3, tri, col);
            vline(bmp, x + 9, y, y + 10, col);
            textout_ex(bmp, font, label, x + 13, y + 2, col, -1);
        } else {  // a test point
            circle(bmp, x + 5, y + 5, 5, col);
            draw_via(bmp, x + 5, y + 5, 3);
            textout_ex(bmp, font, kind == 4 ? "+" : label, x + 13, y + 1, col, -1);
        }
    }
    textout_ex(bmp, font, "VELKOR MAINBOARD REV 4", 16, BOARD_H - 14, col, -1);
}

static BITMAP *draw_cpu_background()
{
    BITMAP *bmp = create_bitmap(BOARD_W, BOARD_H);
    for (int y = 0; y < BOARD_H; y++)
        for (int x = 0; x < BOARD_W; x++)
            put(bmp, x, y, pcb_floor(x, y, 0));
    random_stream rng = {0xC0FFEE11u};
    draw_covered_traces(bmp, rng);
    // Each draw a statement of its own: the order in which a call's
    // arguments are worked out is the compiler's own choice.
    for (int i = 0; i < 70; i++) {
        int y = random_int(rng, 1, BOARD_H / 8 - 1) * 8;
        int x = random_int(rng, 1, BOARD_W / 8 - 1) * 8;
        draw_via(bmp, x, y, 3, 0.35f);
    }
    draw_silkscreen(bmp, rng);
    // Mounting holes in the four corners.
    for (int cy : {14, BOARD_H - 30})
        for (int cx : {14, BOARD_W - 14})
            draw_via(bmp, cx, cy, 9);
    return bmp;
}

const theme_painter CPU_THEME = {
    "cpu", draw_cpu_tile_floor, draw_cpu_background, draw_cpu_piece, draw_cpu_generator, draw_cpu_node, TRACE_HALF,
};
