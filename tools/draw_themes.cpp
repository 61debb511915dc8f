// Draws every picture of Velkor's three board themes ("cpu", "dino", "earth")
// into memory bitmaps and saves them as BMP files, and the game's icon as PNG:
//
//     draw_themes <assets folder> [<icon folder>]
//
// writes <folder>/cpu, <folder>/dino and <folder>/earth, and with an icon
// folder <icon folder>/velkor-48.png and velkor-256.png. Everything is drawn
// from code with a seeded generator, so two runs give identical files.
//
// Rules every piece picture keeps, because the game depends on them:
// - Pure magenta (255, 0, 255) is see-through; no other pixel may land on it
//   after the game's 16-bit conversion, and edges against it are hard.
// - The game turns straight, corner and three-way by quarter turns, so a
//   connection crosses every cell edge centred on it, with the same width and
//   the same look across the band. A chain of pieces then reads as one path.
// - The outermost rows and columns are see-through wherever no connection
//   crosses them, so pieces that do not connect never appear to touch.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

const int CELL = 64;
const int BOARD_W = 1024;
const int BOARD_H = 704;
const float PI = 3.14159265f;

// Openings of a picture, one bit per cell edge.
const int NORTH = 1;
const int EAST = 2;
const int SOUTH = 4;
const int WEST = 8;
const int ALL_SIDES = NORTH | EAST | SOUTH | WEST;

const int STRAIGHT_OPENINGS = WEST | EAST;
const int CORNER_OPENINGS = SOUTH | WEST;
const int THREE_WAY_OPENINGS = NORTH | SOUTH | WEST;

// Half the connection width per theme: the band covers columns/rows
// 32 - half .. 31 + half on every open edge.
const int TRACE_HALF = 8;  // cpu: columns 24..39
const int LAVA_HALF = 10;  // dino: columns 22..41
const int ROAD_HALF = 10;  // earth: columns 22..41

int magenta;  // the see-through colour at the drawing depth

// ---------------------------------------------------------------------------
// Colours

struct colour {
    int r, g, b;
};

int clamp_channel(int v)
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

// Every opaque pixel goes through here. A colour that the game's RGB565
// conversion would round onto magenta would turn into a hole in the picture,
// so it is pushed off by raising green.
int pixel_of(colour c)
{
    int r = clamp_channel(c.r), g = clamp_channel(c.g), b = clamp_channel(c.b);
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

// Ramp through evenly spaced colour stops, t in 0..1.
colour ramp(const colour *stops, int count, float t)
{
    t = std::clamp(t, 0.0f, 1.0f) * (count - 1);
    int i = std::min(int(t), count - 2);
    return mix(stops[i], stops[i + 1], t - i);
}

// ---------------------------------------------------------------------------
// Deterministic randomness: a xorshift stream for scattering things, and a
// hashed value noise for textures.

struct random_stream {
    uint32_t state;
};

uint32_t next_random(random_stream &s)
{
    uint32_t x = s.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s.state = x;
}

float random_unit(random_stream &s)
{
    return (next_random(s) >> 8) * (1.0f / 16777216.0f);
}

float random_range(random_stream &s, float lo, float hi)
{
    return lo + (hi - lo) * random_unit(s);
}

int random_int(random_stream &s, int lo, int hi)
{
    return lo + int(next_random(s) % uint32_t(hi - lo + 1));
}

uint32_t hash_point(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float lattice_value(int x, int y, uint32_t seed)
{
    return (hash_point(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

int wrap_index(int v, int period)
{
    return period > 0 ? ((v % period) + period) % period : v;
}

// Smooth value noise in 0..1 on a lattice of unit spacing; with period > 0 it
// repeats every `period` lattice steps, which makes floor tiles seamless.
float smooth_noise(float x, float y, int period, uint32_t seed)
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
float layered_noise(float x, float y, float spacing, int period, int octaves, uint32_t seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; i++) {
        int lattice_period = period > 0 ? int(std::lround(period / spacing)) : 0;
        sum += amplitude * smooth_noise(x / spacing, y / spacing, lattice_period, seed + i * 101);
        weight += amplitude;
        amplitude *= 0.5f;
        spacing *= 0.5f;
    }
    return sum / weight;
}

// ---------------------------------------------------------------------------
// Bitmaps

BITMAP *new_picture(int w, int h)
{
    BITMAP *bmp = create_bitmap(w, h);
    clear_to_color(bmp, magenta);
    return bmp;
}

BITMAP *copy_of(BITMAP *bmp)
{
    BITMAP *copy = create_bitmap(bmp->w, bmp->h);
    blit(bmp, copy, 0, 0, 0, 0, bmp->w, bmp->h);
    return copy;
}

// Draws a one-pixel border in the clear pixels around a layer's shapes: the
// dark rim that keeps an object readable on any floor.
void outline_layer(BITMAP *layer, colour c)
{
    BITMAP *before = copy_of(layer);
    for (int y = 0; y < layer->h; y++)
        for (int x = 0; x < layer->w; x++) {
            if (!is_clear(before, x, y))
                continue;
            bool touches = (x > 0 && !is_clear(before, x - 1, y)) || (x < layer->w - 1 && !is_clear(before, x + 1, y)) ||
                           (y > 0 && !is_clear(before, x, y - 1)) || (y < layer->h - 1 && !is_clear(before, x, y + 1));
            if (touches)
                put(layer, x, y, c);
        }
    destroy_bitmap(before);
}

// Copies a layer's opaque pixels onto a picture.
void stamp_layer(BITMAP *layer, BITMAP *target)
{
    masked_blit(layer, target, 0, 0, 0, 0, layer->w, layer->h);
}

// Light from the upper left, so every round object of a theme is lit alike.
float sphere_light(float nx, float ny)
{
    float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
    const float lx = -0.48f, ly = -0.58f, lz = 0.66f;
    return std::max(0.0f, nx * lx + ny * ly + nz * lz);
}

// A shaded ellipse: dark where it turns from the light, a glint near the top left.
void shaded_ellipse(BITMAP *bmp, float cx, float cy, float rx, float ry, colour dark, colour base, colour glint)
{
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
        for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
            float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
            if (nx * nx + ny * ny >= 1)
                continue;
            float light = sphere_light(nx, ny);
            colour c = mix(dark, base, std::min(1.0f, light * 1.35f));
            float spot = std::pow(light, 14.0f);
            put(bmp, x, y, mix(c, glint, spot * 1.2f));
        }
}

// Calls draw(dx, dy) at the nine offsets that make a mark drawn near one side
// of a tile reappear on the opposite side, so the tile repeats without seams.
template <class F>
void draw_wrapped(F draw)
{
    for (int dy = -CELL; dy <= CELL; dy += CELL)
        for (int dx = -CELL; dx <= CELL; dx += CELL)
            draw(dx, dy);
}

// ---------------------------------------------------------------------------
// Connection geometry. Every path is a centre line that starts on a cell edge;
// a pixel is shaded from its distance to the nearest centre line and from how
// far along that line it lies, measured from the nearest cell edge. Both are
// the same on every edge of every piece, which is what makes neighbouring
// pieces join without a seam whatever their turn.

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

// Points of the centre line from edge to edge or to the centre, with a short
// run past each cell edge so the band keeps its full width right up to it.
path_line make_path(const std::vector<float> &xs, const std::vector<float> &ys, bool through)
{
    const float RUN_OUT = 12;
    path_line p;
    float ex = xs[0] - xs[1], ey = ys[0] - ys[1];
    float el = std::hypot(ex, ey);
    p.xs.push_back(xs[0] + ex / el * RUN_OUT);
    p.ys.push_back(ys[0] + ey / el * RUN_OUT);
    p.ts.push_back(-RUN_OUT);
    float t = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        if (i > 0)
            t += std::hypot(xs[i] - xs[i - 1], ys[i] - ys[i - 1]);
        p.xs.push_back(xs[i]);
        p.ys.push_back(ys[i]);
        p.ts.push_back(t);
    }
    p.length = t;
    p.through = through;
    if (through) {
        size_t n = xs.size();
        float fx = xs[n - 1] - xs[n - 2], fy = ys[n - 1] - ys[n - 2];
        float fl = std::hypot(fx, fy);
        p.xs.push_back(xs[n - 1] + fx / fl * RUN_OUT);
        p.ys.push_back(ys[n - 1] + fy / fl * RUN_OUT);
        p.ts.push_back(t + RUN_OUT);
    }
    return p;
}

// The midpoint of a cell edge.
void edge_point(int side, float &x, float &y)
{
    x = side == EAST ? CELL : (side == WEST ? 0 : CELL / 2);
    y = side == SOUTH ? CELL : (side == NORTH ? 0 : CELL / 2);
}

enum corner_kind { ROUND_CORNER, CHAMFERED_CORNER };

// The south-west corner: a quarter circle about the cell's bottom-left corner
// for the natural themes, a 45-degree chamfer for circuit traces.
path_line corner_path(corner_kind kind)
{
    std::vector<float> xs, ys;
    if (kind == CHAMFERED_CORNER) {
        xs = {32, 32, 14, 0};
        ys = {64, 50, 32, 32};
    } else {
        const int STEPS = 48;
        for (int i = 0; i <= STEPS; i++) {
            float a = (PI / 2) * i / STEPS;
            xs.push_back(32 * std::cos(a));
            ys.push_back(64 - 32 * std::sin(a));
        }
    }
    return make_path(xs, ys, true);
}

// Centre lines of a picture: the corner as one curve, anything else as arms
// from each open edge to `reach` pixels inward (32 meets at the centre).
std::vector<path_line> connection_paths(int openings, corner_kind kind, float reach = 32)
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
            float x = ex + (CELL / 2 - ex) * reach / 32, y = ey + (CELL / 2 - ey) * reach / 32;
            paths.push_back(make_path({ex, x}, {ey, y}, false));
        }
    return paths;
}

path_sample sample_paths(const std::vector<path_line> &paths, float px, float py)
{
    path_sample best = {1e9f, 0, 32};
    for (const path_line &p : paths)
        for (size_t i = 0; i + 1 < p.xs.size(); i++) {
            float ax = p.xs[i], ay = p.ys[i], bx = p.xs[i + 1], by = p.ys[i + 1];
            float vx = bx - ax, vy = by - ay;
            float len2 = vx * vx + vy * vy;
            float u = std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0f, 1.0f);
            float d = std::hypot(px - ax - u * vx, py - ay - u * vy);
            if (d >= best.d)
                continue;
            float t = p.ts[i] + u * (p.ts[i + 1] - p.ts[i]);
            best.d = d;
            best.t = std::max(0.0f, p.through ? std::min(t, p.length - t) : t);
            best.half = p.through ? p.length / 2 : p.length;
        }
    return best;
}

// Spacing of a repeated mark along a path, stretched so a whole number of
// marks fits between the edge and the middle: marks then line up at the edge
// and meet symmetrically in the middle.
float fitted_period(float half, float wanted)
{
    return half / std::max(1.0f, std::round(half / wanted));
}

// Returns false for pixels the path leaves see-through.
typedef bool (*path_painter)(const path_sample &s, int x, int y, int openings, colour &out);

void draw_paths(BITMAP *bmp, const std::vector<path_line> &paths, int openings, path_painter paint)
{
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            path_sample s = sample_paths(paths, x + 0.5f, y + 0.5f);
            colour c;
            if (paint(s, x, y, openings, c))
                put(bmp, x, y, c);
        }
}

BITMAP *draw_connection(int openings, corner_kind kind, path_painter paint)
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(openings, kind), openings, paint);
    return bmp;
}

int side_count(int openings)
{
    return ((openings & NORTH) != 0) + ((openings & EAST) != 0) + ((openings & SOUTH) != 0) + ((openings & WEST) != 0);
}

// Whether the pixel lies in the square where the arms of a three-way or
// four-way meet.
bool in_crossing(int x, int y, int openings, float half)
{
    return side_count(openings) >= 3 && std::fabs(x + 0.5f - 32) < half && std::fabs(y + 0.5f - 32) < half;
}

// ---------------------------------------------------------------------------
// Checking and saving

// Pixel number i (0..63) of a side's outermost row or column.
void edge_pixel(int side, int i, int &x, int &y)
{
    x = side == EAST ? CELL - 1 : (side == WEST ? 0 : i);
    y = side == SOUTH ? CELL - 1 : (side == NORTH ? 0 : i);
}

// A picture is only usable when each edge is opaque exactly across the band
// of its connection and see-through everywhere else.
bool edges_follow_openings(BITMAP *bmp, int openings, int half, const char *name)
{
    bool ok = true;
    for (int side : {NORTH, EAST, SOUTH, WEST})
        for (int i = 0; i < CELL; i++) {
            int x, y;
            edge_pixel(side, i, x, y);
            bool want_opaque = (openings & side) && i >= 32 - half && i < 32 + half;
            if (want_opaque == is_clear(bmp, x, y)) {
                fprintf(stderr, "draw_themes: %s: edge pixel (%d, %d) should be %s\n", name, x, y,
                        want_opaque ? "opaque" : "see-through");
                ok = false;
            }
        }
    return ok;
}

bool save_picture(const std::string &folder, const char *name, BITMAP *bmp)
{
    std::string path = folder + "/" + name;
    bool ok = save_bitmap(path.c_str(), bmp, nullptr) == 0;
    if (!ok)
        fprintf(stderr, "draw_themes: cannot write %s\n", path.c_str());
    destroy_bitmap(bmp);
    return ok;
}

bool save_piece(const std::string &folder, const char *name, BITMAP *bmp, int openings, int half)
{
    bool edges_ok = edges_follow_openings(bmp, openings, half, (folder + "/" + name).c_str());
    return save_picture(folder, name, bmp) && edges_ok;
}

// A floor is drawn under everything, so it has no see-through pixel at all.
bool save_floor(const std::string &folder, const char *name, BITMAP *bmp)
{
    bool opaque = true;
    for (int y = 0; y < bmp->h && opaque; y++)
        for (int x = 0; x < bmp->w && opaque; x++)
            if (is_clear(bmp, x, y)) {
                fprintf(stderr, "draw_themes: %s/%s: see-through pixel (%d, %d) in a floor\n", folder.c_str(), name, x, y);
                opaque = false;
            }
    return save_picture(folder, name, bmp) && opaque;
}


bool make_folder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    fprintf(stderr, "draw_themes: cannot create %s\n", path.c_str());
    return false;
}

// ===========================================================================
// cpu: a printed circuit board with gold traces, a big processor as the
// generator and red LEDs as the nodes.

const colour PCB_GREEN = {20, 96, 50};
const colour PCB_GRID = {30, 112, 60};
const colour PCB_COVERED_COPPER = {34, 124, 62};
const colour SILKSCREEN = {222, 226, 208};
const colour COPPER_RIM = {92, 56, 16};
const colour COPPER_SHADE = {170, 108, 34};
const colour COPPER_MID = {214, 152, 54};
const colour COPPER_LIGHT = {255, 216, 124};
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
void draw_via(BITMAP *bmp, int cx, int cy, int ring, float dim = 0)
{
    for (int y = cy - ring - 1; y <= cy + ring + 1; y++)
        for (int x = cx - ring - 1; x <= cx + ring + 1; x++) {
            float r = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (r >= ring)
                continue;
            if (r < ring * 0.45f)
                put(bmp, x, y, VIA_HOLE);
            else
                put(bmp, x, y, mix(mix(COPPER_LIGHT, COPPER_SHADE, (x - cx + y - cy + ring * 2) / (ring * 4.0f)), PCB_GREEN, dim));
        }
}

bool paint_copper_trace(const path_sample &s, int x, int y, int, colour &out)
{
    if (s.d >= TRACE_HALF)
        return false;
    if (s.d >= TRACE_HALF - 1)
        out = COPPER_RIM;
    else if (s.d >= TRACE_HALF - 2)
        out = COPPER_SHADE;
    else {
        float u = s.d / (TRACE_HALF - 2);
        out = mix(COPPER_LIGHT, COPPER_MID, u * u);
        float grain = layered_noise(x, y, 4, 64, 2, 23) - 0.5f;
        out = lighten(out, int(grain * 16));
    }
    return true;
}

// Where traces branch, a round pad with a plated hole, as on a real board.
void draw_trace_pad(BITMAP *bmp)
{
    const float R = 11.5f;
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = std::hypot(dx, dy);
            if (r >= R)
                continue;
            colour c;
            if (r >= R - 1)
                c = COPPER_RIM;
            else if (r >= R - 2)
                c = COPPER_SHADE;
            else if (r < 3.5f)
                c = VIA_HOLE;
            else if (r < 4.5f)
                c = COPPER_RIM;
            else
                c = mix(COPPER_LIGHT, COPPER_MID, (dx + dy + 14) / 28);
            put(bmp, x, y, c);
        }
}

BITMAP *draw_cpu_piece(int openings)
{
    BITMAP *bmp = draw_connection(openings, CHAMFERED_CORNER, paint_copper_trace);
    if (side_count(openings) >= 3)
        draw_trace_pad(bmp);
    return bmp;
}

// Silver gull-wing pins of the processor: four rows of ten, placed
// symmetrically about the middle of each side, lit nearer the body.
void draw_chip_pins(BITMAP *bmp, int body_lo, int body_hi, int pin_len)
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
BITMAP *draw_cpu_generator()
{
    BITMAP *bmp = new_picture(CELL, CELL);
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
BITMAP *draw_cpu_node()
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(ALL_SIDES, CHAMFERED_CORNER, 20), ALL_SIDES, paint_copper_trace);

    // Silkscreen ring of the footprint, with the flat that marks the cathode.
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = std::hypot(dx, dy);
            if (r >= 17.5f && r < 19 && dx < 16)
                put(bmp, x, y, SILKSCREEN);
            if (dx >= 15.5f && dx < 17 && std::fabs(dy) < 9.5f)
                put(bmp, x, y, SILKSCREEN);
        }
    // The LED's flange, then the lit dome.
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            float dx = x + 0.5f - 32, dy = y + 0.5f - 32, r = std::hypot(dx, dy);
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
BITMAP *draw_cpu_tile_floor()
{
    BITMAP *bmp = create_bitmap(CELL, CELL);
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++)
            put(bmp, x, y, pcb_floor(x, y, CELL));
    draw_via(bmp, 8, 8, 3, 0.35f);
    draw_via(bmp, 56, 40, 3, 0.35f);
    return bmp;
}

// Thin traces under the solder mask, seen as lighter green lines that run
// straight and turn by 45 degrees, ending in vias.
void draw_covered_traces(BITMAP *bmp, random_stream &rng)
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
void draw_silkscreen(BITMAP *bmp, random_stream &rng)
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

BITMAP *draw_cpu_background()
{
    BITMAP *bmp = create_bitmap(BOARD_W, BOARD_H);
    for (int y = 0; y < BOARD_H; y++)
        for (int x = 0; x < BOARD_W; x++)
            put(bmp, x, y, pcb_floor(x, y, 0));
    random_stream rng = {0xC0FFEE11u};
    draw_covered_traces(bmp, rng);
    for (int i = 0; i < 70; i++)
        draw_via(bmp, random_int(rng, 1, BOARD_W / 8 - 1) * 8, random_int(rng, 1, BOARD_H / 8 - 1) * 8, 3, 0.35f);
    draw_silkscreen(bmp, rng);
    // Mounting holes in the four corners.
    for (int cy : {14, BOARD_H - 30})
        for (int cx : {14, BOARD_W - 14})
            draw_via(bmp, cx, cy, 9);
    return bmp;
}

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

// Every picture of a theme, always in the same order, so the output stays the
// same from run to run.
bool draw_theme(const std::string &root, const theme_painter &theme)
{
    std::string folder = root + "/" + theme.folder;
    if (!make_folder(folder))
        return false;
    bool ok = save_floor(folder, "grass.bmp", theme.grass());
    if (theme.background)
        ok = save_floor(folder, "background.bmp", theme.background()) && ok;
    struct { const char *name; int openings; } pieces[] = {
        {"straight.bmp", STRAIGHT_OPENINGS}, {"corner.bmp", CORNER_OPENINGS},
        {"three-way.bmp", THREE_WAY_OPENINGS}, {"four-way.bmp", ALL_SIDES},
    };
    for (auto piece : pieces)
        ok = save_piece(folder, piece.name, theme.piece(piece.openings), piece.openings, theme.half) && ok;
    ok = save_piece(folder, "generator.bmp", theme.generator(), ALL_SIDES, theme.half) && ok;
    ok = save_piece(folder, "node.bmp", theme.node(), ALL_SIDES, theme.half) && ok;
    return ok;
}

const theme_painter CPU_THEME = {
    "cpu", draw_cpu_tile_floor, draw_cpu_background, draw_cpu_piece, draw_cpu_generator, draw_cpu_node, TRACE_HALF,
};

// ===========================================================================
// dino: a jungle floor crossed by lava channels in stone banks, an erupting
// volcano as the generator and dinosaur eggs in nests as the nodes.

const colour JUNGLE_DARK = {30, 78, 26};
const colour JUNGLE_MID = {56, 116, 34};
const colour JUNGLE_LIGHT = {104, 162, 52};
const colour BANK_RIM = {22, 16, 14};
const float LAVA_BANK = 6.5f;  // distance from the centre line where the stones start

colour lava_colour(float heat)
{
    static const colour STOPS[] = {{112, 18, 8}, {196, 46, 10}, {242, 104, 18}, {255, 164, 36}, {255, 222, 88}, {255, 248, 186}};
    return ramp(STOPS, 6, heat);
}

// Lava and its banks are textured in picture coordinates with noise that
// repeats every cell, so straight runs join seamlessly and the texture never
// shows the mirror symmetry of the channel's cross-section.
bool paint_lava_channel(const path_sample &s, int x, int y, int, colour &out)
{
    if (s.d >= LAVA_HALF)
        return false;
    if (s.d >= LAVA_HALF - 1) {
        out = BANK_RIM;
        return true;
    }
    if (s.d >= LAVA_BANK) {
        // Rough basalt boulders, lit by the lava along the inner edge.
        float rock = layered_noise(x, y, 4, CELL, 3, 81);
        colour c = mix({34, 28, 28}, {128, 114, 104}, rock * 1.8f - 0.45f);
        if (s.d < LAVA_BANK + 1)
            c = mix(c, {214, 80, 26}, 0.6f);
        out = c;
        return true;
    }
    float u = s.d / LAVA_BANK;
    float flow = layered_noise(x, y, 8, CELL, 3, 91);
    float heat = 0.8f - u * u * 0.6f + (flow - 0.5f) * 1.1f;
    out = lava_colour(heat);
    // Small islands of cooling crust drifting on the flow.
    float crust = layered_noise(x, y, 8, CELL, 3, 93);
    if (crust > 0.67f)
        out = lighten({50, 26, 22}, int((crust - 0.67f) * 160));
    else if (crust > 0.645f)
        out = {160, 34, 10};
    return true;
}

BITMAP *draw_dino_piece(int openings)
{
    return draw_connection(openings, ROUND_CORNER, paint_lava_channel);
}

// A blade of grass, dark at the root and light at the tip.
void draw_blade(BITMAP *bmp, float x, float y, float lean, float height, colour root, colour tip)
{
    int steps = int(height) + 1;
    for (int i = 0; i <= steps; i++) {
        float f = i / float(steps);
        put(bmp, int(x + lean * f * f), int(y - height * f), mix(root, tip, f));
    }
}

// A small fern: a curved stem with leaflets on both sides.
void draw_fern(BITMAP *bmp, float x, float y, float angle, float size)
{
    for (int i = 0; i < int(size); i++) {
        float f = i / size;
        float a = angle + f * 0.9f;
        float px = x + std::cos(a) * i, py = y + std::sin(a) * i;
        put(bmp, int(px), int(py), {36, 96, 30});
        float leaf = (1 - f) * size * 0.35f + 1;
        for (int side : {-1, 1}) {
            float la = a + side * 1.1f;
            for (int k = 1; k <= int(leaf); k++)
                put(bmp, int(px + std::cos(la) * k), int(py + std::sin(la) * k),
                    mix({40, 104, 34}, {78, 142, 48}, k / leaf));
        }
    }
}

// Lush jungle ground that repeats every cell: mossy patches, bare soil,
// ferns and grass tufts, all drawn wrapped around the tile. Nothing in it
// stands out alone, or the repeat would show as a grid across the board.
BITMAP *draw_dino_grass()
{
    BITMAP *bmp = create_bitmap(CELL, CELL);
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            float n = layered_noise(x, y, 32, CELL, 4, 301);
            float soil = layered_noise(x, y, 16, CELL, 3, 303);
            colour c = mix(JUNGLE_DARK, JUNGLE_MID, n * 1.6f - 0.3f);
            if (soil > 0.66f)
                c = mix(c, {84, 64, 36}, std::min(1.0f, (soil - 0.66f) * 9));
            put(bmp, x, y, c);
        }
    random_stream rng = {0xD1A0u};
    for (int i = 0; i < 3; i++) {
        float x = random_range(rng, 0, CELL), y = random_range(rng, 0, CELL), a = random_range(rng, 0, 2 * PI);
        draw_wrapped([&](int dx, int dy) { draw_fern(bmp, x + dx, y + dy, a, 13); });
    }
    for (int i = 0; i < 150; i++) {
        float x = random_range(rng, 0, CELL), y = random_range(rng, 0, CELL);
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

float cone_half_width(float y)
{
    float f = (y - CONE_TOP) / (CONE_FOOT - CONE_TOP);
    return 10 + 20 * std::pow(std::clamp(f, 0.0f, 1.0f), 1.1f);
}

// Whether a pixel lies on one of the three lava runs from the crater down
// the cone: left and right to the side channels, straight down to the foot.
bool on_cone_lava(float x, float y)
{
    float down_x = 32 + 2.2f * std::sin(y * 0.45f);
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
        float ly = CONE_TOP + 2 + along * (32 - CONE_TOP - 2) + 1.2f * std::sin(along * 7);
        if (std::fabs(y - ly) < 1.3f + along * 1.2f)
            return true;
    }
    return false;
}

// The cone: dark rock lit from the left, ash ridges, glowing lava runs and
// a crater mouth full of lava.
void draw_volcano_cone(BITMAP *bmp)
{
    for (int y = int(CONE_TOP); y < int(CONE_FOOT); y++)
        for (int x = 0; x < CELL; x++) {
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
void draw_ash_cloud(BITMAP *bmp)
{
    BITMAP *cloud = new_picture(CELL, CELL);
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
    outline_layer(cloud, {18, 12, 14});
    stamp_layer(cloud, bmp);
    destroy_bitmap(cloud);
}

// A fountain of lava over the crater, and drops arcing away to either side.
void draw_lava_arcs(BITMAP *bmp)
{
    BITMAP *spray = new_picture(CELL, CELL);
    // A column out of the crater...
    for (int y = 12; y <= int(CONE_TOP); y++) {
        float half = 2 + (CONE_TOP - y) * 0.1f;
        for (int x = int(32 - half); x < int(std::ceil(32 + half)); x++)
            put(spray, x, y, lava_colour(1.05f - std::fabs(x + 0.5f - 32) / half * 0.4f));
    }
    circlefill(spray, 32, 11, 4, pixel_of(lava_colour(0.95f)));
    circlefill(spray, 31, 10, 2, pixel_of(lava_colour(1.1f)));
    outline_layer(spray, {84, 22, 8});
    stamp_layer(spray, bmp);
    destroy_bitmap(spray);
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
BITMAP *draw_dino_generator()
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER), ALL_SIDES, paint_lava_channel);
    draw_ash_cloud(bmp);
    draw_lava_arcs(bmp);
    draw_volcano_cone(bmp);
    return bmp;
}

// A nest of twigs: a ring of crossing sticks around a straw hollow.
void draw_nest(BITMAP *bmp, float cx, float cy)
{
    const float OUTER = 21, INNER = 13;
    auto in_ring = [&](float x, float y) {
        float r = std::hypot(x - cx, (y - cy) * 1.15f);
        return r < OUTER && r >= INNER - 3;
    };
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
            float r = std::hypot(x + 0.5f - cx, (y + 0.5f - cy) * 1.15f);
            if (r < INNER - 3)
                put(bmp, x, y, mix({70, 46, 22}, {120, 90, 44}, smooth_noise(x / 1.5f, y / 1.5f, 0, 601)));
            else if (r < OUTER)
                put(bmp, x, y, mix({84, 56, 28}, {112, 76, 38}, (r - INNER) / (OUTER - INNER)));
        }
    random_stream rng = {0x7E57u};
    for (int i = 0; i < 70; i++) {
        float a = random_range(rng, 0, 2 * PI), r = random_range(rng, INNER - 1, OUTER - 1.5f);
        float x = cx + std::cos(a) * r, y = cy + std::sin(a) * r / 1.15f;
        float ta = a + PI / 2 + random_range(rng, -0.5f, 0.5f), len = random_range(rng, 3, 7);
        colour c = i % 3 == 0 ? colour{60, 38, 18} : mix({150, 108, 58}, {196, 156, 96}, random_unit(rng));
        for (int k = 0; k <= int(len); k++) {
            float px = x + std::cos(ta) * (k - len / 2), py = y + std::sin(ta) * (k - len / 2);
            if (in_ring(px, py))
                put(bmp, int(px), int(py), c);
        }
    }
}

// A speckled dinosaur egg standing in the nest.
void draw_egg(BITMAP *bmp, float cx, float cy, float rx, float ry)
{
    BITMAP *egg = new_picture(CELL, CELL);
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++) {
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
            c = mix(c, {255, 255, 250}, std::pow(light, 16.0f) * 1.2f);
            put(egg, x, y, c);
        }
    outline_layer(egg, {58, 38, 22});
    stamp_layer(egg, bmp);
    destroy_bitmap(egg);
}

// A node: an egg in its nest, lava channels reaching it from every side.
BITMAP *draw_dino_node()
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER, 20), ALL_SIDES, paint_lava_channel);
    draw_nest(bmp, 32, 36);
    draw_egg(bmp, 32, 29, 11.5f, 15);
    return bmp;
}

// No background: the grass lies under every cell.
const theme_painter DINO_THEME = {
    "dino", draw_dino_grass, nullptr, draw_dino_piece, draw_dino_generator, draw_dino_node, LAVA_HALF,
};

// ===========================================================================
// earth: farmland seen from above, crossed by asphalt roads, with a power
// station as the generator and red-roofed houses as the nodes.

const colour ASPHALT = {84, 86, 92};
const colour KERB = {170, 166, 156};
const colour KERB_SHADOW = {44, 44, 42};
const colour LANE_WHITE = {238, 238, 230};
const colour LANE_YELLOW = {252, 206, 52};
const colour MEADOW = {92, 148, 58};

bool paint_road(const path_sample &s, int x, int y, int openings, colour &out)
{
    if (s.d >= ROAD_HALF)
        return false;
    if (s.d >= ROAD_HALF - 1) {
        out = KERB_SHADOW;
        return true;
    }
    if (s.d >= ROAD_HALF - 2) {
        out = KERB;
        return true;
    }
    float grain = layered_noise(x, y, 4, CELL, 2, 201);
    out = lighten(ASPHALT, int((grain - 0.5f) * 22));
    if (s.d >= 6 && s.d < 7)
        out = LANE_WHITE;
    // Centre dashes, spaced so that every cell edge falls in a gap: the dashes
    // of neighbouring pieces then line up whatever their turn.
    float period = fitted_period(s.half, 12);
    float phase = std::fmod(s.t, period) / period;
    if (s.d < 1 && phase > 0.25f && phase < 0.75f && !in_crossing(x, y, openings, ROAD_HALF))
        out = LANE_YELLOW;
    return true;
}

BITMAP *draw_earth_piece(int openings)
{
    return draw_connection(openings, ROUND_CORNER, paint_road);
}

// Meadow that repeats every cell: a few shades of green, tufts and clover.
colour meadow_colour(int x, int y, int period)
{
    float n = layered_noise(x, y, 16, period, 4, 401);
    float fine = layered_noise(x, y, 2, period, 1, 403);
    colour c = mix({70, 126, 46}, {118, 170, 70}, n * 1.5f - 0.25f);
    return lighten(c, int((fine - 0.5f) * 14));
}

BITMAP *draw_earth_grass()
{
    BITMAP *bmp = create_bitmap(CELL, CELL);
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++)
            put(bmp, x, y, meadow_colour(x, y, CELL));
    random_stream rng = {0xEA27u};
    for (int i = 0; i < 90; i++) {
        float x = random_range(rng, 0, CELL), y = random_range(rng, 0, CELL);
        float lean = random_range(rng, -2, 2), h = random_range(rng, 2, 4);
        draw_wrapped([&](int dx, int dy) { draw_blade(bmp, x + dx, y + dy, lean, h, {70, 120, 46}, {140, 186, 84}); });
    }
    return bmp;
}

// ---- The landscape under the earth board --------------------------------

enum field_kind { PASTURE, WHEAT, PLOUGHED, CROP_ROWS, WOOD, FIELD_KINDS };

struct field {
    float x, y;       // seed of the field's cell
    field_kind kind;
    float angle;      // direction of furrows and rows
    int tone;         // small shift so neighbouring fields of one kind differ
};

std::vector<field> lay_out_fields(random_stream &rng)
{
    const int STEP = 128;
    std::vector<field> fields;
    for (int gy = -1; gy <= BOARD_H / STEP + 1; gy++)
        for (int gx = -1; gx <= BOARD_W / STEP + 1; gx++) {
            field f;
            f.x = gx * STEP + random_range(rng, 10, STEP - 10);
            f.y = gy * STEP + random_range(rng, 10, STEP - 10);
            static const field_kind KINDS[] = {PASTURE, PASTURE, PASTURE, WHEAT, WHEAT, PLOUGHED, PLOUGHED, CROP_ROWS, CROP_ROWS, WOOD};
            f.kind = KINDS[random_int(rng, 0, 9)];
            f.angle = random_int(rng, 0, 3) * PI / 4 + random_range(rng, -0.15f, 0.15f);
            f.tone = random_int(rng, -10, 10);
            fields.push_back(f);
        }
    return fields;
}

// Woodland seen from above: overlapping round crowns of different sizes,
// the highest crown at each pixel showing, each lit from the upper left.
colour woodland_colour(int x, int y)
{
    const int STEP = 7;
    int gx = int(std::floor(x / float(STEP))), gy = int(std::floor(y / float(STEP)));
    float top = 0, light = 0.04f;
    for (int j = gy - 1; j <= gy + 1; j++)
        for (int i = gx - 1; i <= gx + 1; i++) {
            float cx = (i + lattice_value(i, j, 707)) * STEP, cy = (j + lattice_value(i, j, 709)) * STEP;
            float radius = 3.5f + 3 * lattice_value(i, j, 711);
            float dx = (x + 0.5f - cx) / radius, dy = (y + 0.5f - cy) / radius;
            float r2 = dx * dx + dy * dy;
            if (r2 >= 1)
                continue;
            float height = std::sqrt(1 - r2) * radius;
            if (height > top) {
                top = height;
                light = sphere_light(dx, dy);
            }
        }
    return mix({24, 56, 28}, {88, 140, 60}, light * 1.15f);
}

colour field_colour(const field &f, int x, int y)
{
    float across = x * std::cos(f.angle) + y * std::sin(f.angle);
    float n = layered_noise(x, y, 32, 0, 3, 701 + f.kind);
    float grain = layered_noise(x, y, 2, 0, 1, 703) - 0.5f;
    colour c;
    switch (f.kind) {
    case PASTURE:
        c = mix({84, 138, 56}, {120, 166, 74}, n);
        break;
    case WHEAT:
        c = mix({186, 164, 88}, {214, 192, 112}, n);
        if (std::fmod(std::fabs(across), 4) < 1.3f)
            c = lighten(c, -18);
        break;
    case PLOUGHED:
        c = mix({112, 80, 52}, {140, 104, 70}, n);
        if (std::fmod(std::fabs(across), 3) < 1.2f)
            c = lighten(c, -22);
        break;
    case CROP_ROWS:
        c = std::fmod(std::fabs(across), 6) < 3 ? mix({60, 118, 46}, {82, 140, 56}, n) : colour{126, 100, 66};
        break;
    default:
        c = woodland_colour(x, y);
        break;
    }
    c = lighten(c, f.tone + int(grain * 12));
    return c;
}

// The river's centre line and half width at column x.
float river_centre(float x)
{
    return 548 + 56 * std::sin(x / 160 + 0.6f) + 20 * std::sin(x / 57 + 2);
}

float river_half_width(float x)
{
    return 15 + 4 * std::sin(x / 90);
}

// Distance-like measure of the lake: below 1 is water.
float lake_measure(float x, float y)
{
    float dx = (x - 820) / 120, dy = (y - 150) / 78;
    float wobble = layered_noise(x, y, 64, 0, 2, 801) * 0.6f;
    return std::sqrt(dx * dx + dy * dy) + wobble - 0.3f;
}

colour water_colour(int x, int y, float depth)
{
    float ripple = layered_noise(x * 0.6f, y * 1.8f, 8, 0, 2, 811);
    colour c = mix({70, 130, 170}, {36, 84, 136}, depth);
    if (ripple > 0.62f)
        c = lighten(c, 30);
    else if (ripple < 0.3f)
        c = lighten(c, -10);
    return c;
}

BITMAP *draw_earth_background()
{
    BITMAP *bmp = create_bitmap(BOARD_W, BOARD_H);
    random_stream rng = {0xE4A27Bu};
    std::vector<field> fields = lay_out_fields(rng);
    for (int y = 0; y < BOARD_H; y++)
        for (int x = 0; x < BOARD_W; x++) {
            // Nearest and second-nearest field seeds: the strip where the two
            // are almost equally near is the hedge between two fields.
            float best = 1e9f, second = 1e9f;
            const field *owner = &fields[0];
            for (const field &f : fields) {
                float d = std::hypot(x - f.x, y - f.y);
                if (d < best) {
                    second = best;
                    best = d;
                    owner = &f;
                } else if (d < second)
                    second = d;
            }
            colour c = field_colour(*owner, x, y);
            float hedge = (second - best) / 2;
            float bump = layered_noise(x, y, 4, 0, 2, 821) * 2.2f;
            if (hedge < 1.2f + bump)
                c = mix({34, 70, 30}, {70, 112, 48}, layered_noise(x, y, 2, 0, 1, 823));
            else if (hedge < 2.2f + bump)
                c = lighten(c, -20);  // the hedge's shadow

            float lake = lake_measure(x, y);
            float river = std::fabs(y - river_centre(x)) / river_half_width(x);
            float water = std::min(lake, river);
            if (water < 1)
                c = water_colour(x, y, 1 - water);
            else if (water < 1.18f)
                c = mix({176, 164, 118}, {150, 138, 96}, layered_noise(x, y, 2, 0, 1, 825));
            put(bmp, x, y, c);
        }
    return bmp;
}

// ---- The power station --------------------------------------------------

// The concrete yard the station stands on, with expansion joints and a
// yellow and black hazard border that marks the generator at a glance.
void draw_station_yard(BITMAP *bmp)
{
    const int LO = 7, HI = 56;
    for (int y = LO; y <= HI; y++)
        for (int x = LO; x <= HI; x++) {
            if (std::min(x - LO, HI - x) + std::min(y - LO, HI - y) < 3)
                continue;
            int from_edge = std::min({x - LO, y - LO, HI - x, HI - y});
            colour c = lighten({170, 168, 160}, int((layered_noise(x, y, 4, 0, 2, 901) - 0.5f) * 14));
            if ((x - LO) % 12 == 0 || (y - LO) % 12 == 0)
                c = lighten(c, -18);
            if (from_edge == 0)
                c = {40, 38, 34};
            else if (from_edge <= 3)
                c = ((x + y) / 3) % 2 ? colour{250, 204, 32} : colour{40, 38, 34};
            else if (from_edge == 4)
                c = {120, 118, 112};
            put(bmp, x, y, c);
        }
}

// Half width of the cooling tower's hyperbolic shell at row y.
// Wide at the foot, narrowest about a third of the way down, flaring a
// little again at the rim: the shape everyone knows.
const float TOWER_TOP = 16, TOWER_FOOT = 53, TOWER_X = 39;

float tower_half_width(float y)
{
    float f = (y - TOWER_TOP) / (TOWER_FOOT - TOWER_TOP);
    float waist = f - 0.3f;
    return 8.5f + 17 * waist * waist;
}

void draw_cooling_tower(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL, CELL);
    for (int y = int(TOWER_TOP); y < int(TOWER_FOOT); y++)
        for (int x = 0; x < CELL; x++) {
            float w = tower_half_width(y + 0.5f), u = (x + 0.5f - TOWER_X) / w;
            if (std::fabs(u) >= 1)
                continue;
            // A concrete cylinder lit from the left.
            float light = std::sqrt(std::max(0.0f, 1 - u * u)) * 0.6f + (0.4f - u * 0.4f);
            colour c = mix({96, 98, 104}, {236, 236, 232}, light);
            if (y == int(TOWER_FOOT) - 3)
                c = lighten(c, -40);  // the ring of legs at the foot
            put(layer, x, y, c);
        }
    // The open top, dark inside.
    float top_w = tower_half_width(TOWER_TOP + 0.5f);
    ellipsefill(layer, int(TOWER_X), int(TOWER_TOP), int(top_w) - 1, 3, pixel_of({210, 210, 206}));
    ellipsefill(layer, int(TOWER_X), int(TOWER_TOP), int(top_w) - 3, 2, pixel_of({50, 52, 58}));
    outline_layer(layer, {36, 38, 44});
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

// White steam billowing out of the tower.
void draw_steam(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL, CELL);
    static const float PUFFS[][3] = {{39, 10, 6.5f}, {32, 8, 5}, {46, 7, 5}, {39, 4.5f, 3.5f}, {52, 11, 3.5f}, {26, 11, 3}};
    for (const auto &p : PUFFS)
        for (int y = int(p[1] - p[2]) - 1; y <= int(p[1] + p[2]) + 1; y++)
            for (int x = int(p[0] - p[2]) - 1; x <= int(p[0] + p[2]) + 1; x++) {
                float nx = (x + 0.5f - p[0]) / p[2], ny = (y + 0.5f - p[1]) / p[2];
                if (nx * nx + ny * ny < 1)
                    put(layer, x, y, mix({176, 184, 196}, {255, 255, 255}, sphere_light(nx, ny) * 1.4f));
            }
    outline_layer(layer, {110, 118, 132});
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

// The turbine hall: a flat-roofed block with a row of windows and the high
// voltage sign, the station's bright accent.
void draw_turbine_hall(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL, CELL);
    rectfill(layer, 11, 31, 29, 37, pixel_of({150, 160, 172}));  // roof
    hline(layer, 11, 31, 29, pixel_of({196, 204, 214}));
    rectfill(layer, 11, 38, 29, 51, pixel_of({196, 92, 54}));    // brick front
    hline(layer, 11, 38, 29, pixel_of({120, 50, 30}));
    for (int wx = 13; wx <= 26; wx += 5)
        rectfill(layer, wx, 40, wx + 2, 42, pixel_of({255, 232, 130}));
    // The high voltage sign: a yellow triangle with a black bolt.
    int tri[6] = {20, 43, 14, 52, 26, 52};
    polygon(layer, 3, tri, pixel_of({40, 34, 20}));
    int inner[6] = {20, 45, 16, 51, 24, 51};
    polygon(layer, 3, inner, pixel_of({255, 214, 30}));
    line(layer, 21, 46, 19, 49, pixel_of({20, 18, 16}));
    line(layer, 19, 49, 21, 49, pixel_of({20, 18, 16}));
    line(layer, 21, 49, 19, 51, pixel_of({20, 18, 16}));
    outline_layer(layer, {34, 30, 30});
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

// A red and white striped chimney with a wisp of smoke.
void draw_chimney(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL, CELL);
    for (int y = 8; y < 31; y++)
        for (int x = 15; x <= 19; x++) {
            colour c = ((y - 8) / 4) % 2 ? colour{240, 240, 236} : colour{214, 40, 36};
            put(layer, x, y, x == 15 ? lighten(c, 14) : (x >= 18 ? scaled(c, 0.75f) : c));
        }
    outline_layer(layer, {40, 30, 30});
    circlefill(layer, 18, 4, 2, pixel_of({190, 192, 198}));
    circlefill(layer, 22, 3, 1, pixel_of({214, 216, 220}));
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

// The generator: a power station on its yard, roads leaving on all sides.
BITMAP *draw_earth_generator()
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER, 26), ALL_SIDES, paint_road);
    draw_station_yard(bmp);
    draw_chimney(bmp);
    draw_cooling_tower(bmp);
    draw_steam(bmp);
    draw_turbine_hall(bmp);
    return bmp;
}

// ---- The house ----------------------------------------------------------

// A garden plot with a hedge round it.
void draw_garden(BITMAP *bmp)
{
    const int LO = 11, HI = 52;
    for (int y = LO; y <= HI; y++)
        for (int x = LO; x <= HI; x++) {
            if (std::min(x - LO, HI - x) + std::min(y - LO, HI - y) < 4)
                continue;
            int from_edge = std::min({x - LO, y - LO, HI - x, HI - y});
            colour c = meadow_colour(x, y, CELL);
            if (from_edge <= 2)
                c = mix({34, 82, 32}, {72, 124, 50}, layered_noise(x, y, 2, 0, 1, 911));
            if (from_edge == 0)
                c = {24, 52, 22};
            put(bmp, x, y, c);
        }
    // The garden path from the door to the road below.
    rectfill(bmp, 29, 47, 34, HI, pixel_of({196, 184, 156}));
}

// A house in the game's three-quarter view: red tiled roof, cream walls, a
// lit window each side of the door.
void draw_house(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL, CELL);
    const int L = 17, R = 46;   // walls
    const int EAVES = 34, FOOT = 46;
    // Front wall.
    for (int y = EAVES; y <= FOOT; y++)
        for (int x = L; x <= R; x++)
            put(layer, x, y, x < L + 2 ? colour{248, 236, 204} : colour{232, 214, 174});
    for (int wx : {L + 3, R - 8}) {
        rectfill(layer, wx - 1, 37, wx + 6, 43, pixel_of({98, 70, 46}));
        rectfill(layer, wx, 38, wx + 5, 42, pixel_of({255, 224, 96}));
        vline(layer, wx + 2, 38, 42, pixel_of({98, 70, 46}));
        hline(layer, wx, 40, wx + 5, pixel_of({98, 70, 46}));
    }
    rectfill(layer, 29, 38, 34, FOOT, pixel_of({110, 58, 30}));
    putpixel(layer, 33, 42, pixel_of({240, 200, 90}));
    // Roof: the far slope in shade, the near slope lit, tile courses on both.
    for (int y = 12; y < EAVES; y++)
        for (int x = L - 3; x <= R + 3; x++) {
            bool near_slope = y >= 19;
            colour c = near_slope ? colour{206, 64, 44} : colour{150, 40, 30};
            if ((near_slope && (y - 19) % 3 == 2) || (!near_slope && (y - 12) % 3 == 2))
                c = scaled(c, 0.72f);
            else if ((x + ((y / 3) % 2) * 2) % 4 == 0)
                c = scaled(c, 0.86f);
            if (y == 19)
                c = {96, 26, 20};  // ridge
            if (y == EAVES - 1)
                c = {110, 30, 22};
            put(layer, x, y, c);
        }
    // Chimney on the far slope.
    rectfill(layer, 38, 7, 42, 15, pixel_of({150, 80, 60}));
    hline(layer, 37, 7, 43, pixel_of({90, 50, 40}));
    outline_layer(layer, {40, 22, 18});
    stamp_layer(layer, bmp);
    destroy_bitmap(layer);
}

// A node: a house in its garden, roads reaching it from every side.
BITMAP *draw_earth_node()
{
    BITMAP *bmp = new_picture(CELL, CELL);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER, 24), ALL_SIDES, paint_road);
    draw_garden(bmp);
    draw_house(bmp);
    return bmp;
}

const theme_painter EARTH_THEME = {
    "earth", draw_earth_grass, draw_earth_background, draw_earth_piece, draw_earth_generator, draw_earth_node,
    ROAD_HALF,
};

// ===========================================================================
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
float rounded_square_distance(float x, float y, float lo, float hi, float round)
{
    float centre = (lo + hi) / 2, reach = (hi - lo) / 2 - round;
    float qx = std::fabs(x - centre) - reach, qy = std::fabs(y - centre) - reach;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - round;
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    float vx = bx - ax, vy = by - ay;
    float u = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    return std::hypot(px - ax - u * vx, py - ay - u * vy);
}

// Distance to the nearest trace's centre line: one from the processor's
// middle out to each LED.
float icon_trace_distance(float x, float y)
{
    float best = 1e9f;
    for (const auto &led : ICON_LEDS)
        best = std::min(best, segment_distance(x, y, 32, 32, led[0], led[1]));
    return best;
}

float icon_led_distance(float x, float y)
{
    float best = 1e9f;
    for (const auto &led : ICON_LEDS)
        best = std::min(best, std::hypot(x - led[0], y - led[1]));
    return best;
}

// The plate: solder-masked board with a bevelled rim, and the glow that the
// powered network casts on it.
void draw_icon_plate(BITMAP *bmp, float scale)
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
                c = mix(c, ICON_GLOW, 0.8f * std::exp(-gap / 3.0f));
            put(bmp, x, y, c);
        }
}

// Copper traces as in the cpu theme, lit brighter along the middle: power
// runs through them.
void draw_icon_traces(BITMAP *bmp, float scale)
{
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            float ux = (x + 0.5f) / scale, uy = (y + 0.5f) / scale;
            float d = icon_trace_distance(ux, uy);
            if (d >= ICON_TRACE_HALF)
                continue;
            colour c;
            if (d >= ICON_TRACE_HALF - 0.5f)
                c = COPPER_RIM;
            else if (d >= ICON_TRACE_HALF - 1)
                c = COPPER_SHADE;
            else
                c = mix(mix(COPPER_LIGHT, COPPER_MID, d / (ICON_TRACE_HALF - 1)), ICON_GLOW, 0.35f);
            put(bmp, x, y, c);
        }
}

// The four nodes: red LEDs, lit, each on a dark flange.
void draw_icon_leds(BITMAP *bmp, float scale)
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
void draw_icon_processor(BITMAP *bmp, float scale)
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

BITMAP *draw_icon(int size)
{
    BITMAP *bmp = new_picture(size, size);
    float scale = size / 64.0f;
    draw_icon_plate(bmp, scale);
    draw_icon_traces(bmp, scale);
    draw_icon_leds(bmp, scale);
    draw_icon_processor(bmp, scale);
    return bmp;
}

// ---- PNG ------------------------------------------------------------------
// Icons must be PNG for the desktop's icon theme, and keep their
// transparency. The image data goes in stored (uncompressed) deflate blocks,
// which every reader takes and which need no compression library.

uint32_t png_crc(const uint8_t *bytes, size_t count)
{
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++)
        c = table[(c ^ bytes[i]) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void put_png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put_be32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc(&out[start], out.size() - start));
}

// A zlib stream of stored blocks, each at most 65535 bytes.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t> &raw)
{
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t count = std::min<size_t>(65535, raw.size() - at);
        out.push_back(at + count == raw.size() ? 1 : 0);
        out.push_back(uint8_t(count & 255));
        out.push_back(uint8_t(count >> 8));
        out.push_back(uint8_t(~count & 255));
        out.push_back(uint8_t((~count >> 8) & 255));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + count);
        at += count;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, b << 16 | a);
    return out;
}

// Averages each square of samples of a picture drawn `factor` times too
// large into one pixel of an RGBA image: the colour of the opaque samples,
// and the share of them as the alpha.
std::vector<uint8_t> averaged_rgba(BITMAP *bmp, int factor)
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

bool save_png(const std::string &path, const std::vector<uint8_t> &rgba, int w, int h)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(w));
    put_be32(header, uint32_t(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, no interlace
    put_png_chunk(out, "IHDR", header);
    std::vector<uint8_t> rows;
    for (int y = 0; y < h; y++) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), rgba.begin() + size_t(y) * w * 4, rgba.begin() + size_t(y + 1) * w * 4);
    }
    put_png_chunk(out, "IDAT", zlib_stored(rows));
    put_png_chunk(out, "IEND", {});
    FILE *file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(out.data(), 1, out.size(), file) == out.size();
    if (file)
        ok = fclose(file) == 0 && ok;
    if (!ok)
        fprintf(stderr, "draw_themes: cannot write %s\n", path.c_str());
    return ok;
}

// velkor-48.png and velkor-256.png: the sizes the desktop's icon theme asks
// for most, the small one for menus and the large one for launchers.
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

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: draw_themes <assets folder> [<icon folder>]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "draw_themes: cannot start Allegro\n");
        return 1;
    }
    set_color_depth(24);
    magenta = makecol(255, 0, 255);
    std::string root = argv[1];
    bool ok = draw_theme(root, CPU_THEME);
    ok = draw_theme(root, DINO_THEME) && ok;
    ok = draw_theme(root, EARTH_THEME) && ok;
    if (argc == 3)
        ok = draw_icons(argv[2]) && ok;
    return ok ? 0 : 1;
}
END_OF_MAIN()
