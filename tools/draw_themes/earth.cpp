#include "themes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "paths.h"

// earth: farmland seen from above, crossed by asphalt roads, with a power
// station as the generator and red-roofed houses as the nodes.

// Half the connection width at the edges: the band covers columns/rows
// 32 - half .. 31 + half on every open edge.
const int ROAD_HALF = 10;  // columns 22..41

const colour ASPHALT = {84, 86, 92};
const colour KERB = {170, 166, 156};
const colour KERB_SHADOW = {44, 44, 42};
const colour LANE_WHITE = {238, 238, 230};
const colour LANE_YELLOW = {252, 206, 52};

static bool paint_road(const path_sample &s, int x, int y, int openings, colour &out)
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
    float grain = layered_noise(x, y, 4, CELL_SIZE, 2, 201);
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

static BITMAP *draw_earth_piece(int openings)
{
    return draw_connection(openings, ROUND_CORNER, paint_road);
}

// Meadow that repeats every cell: a few shades of green, tufts and clover.
static colour meadow_colour(int x, int y, int period)
{
    float n = layered_noise(x, y, 16, period, 4, 401);
    float fine = layered_noise(x, y, 2, period, 1, 403);
    colour c = mix({70, 126, 46}, {118, 170, 70}, n * 1.5f - 0.25f);
    return lighten(c, int((fine - 0.5f) * 14));
}

static BITMAP *draw_earth_grass()
{
    BITMAP *bmp = create_bitmap(CELL_SIZE, CELL_SIZE);
    for (int y = 0; y < CELL_SIZE; y++)
        for (int x = 0; x < CELL_SIZE; x++)
            put(bmp, x, y, meadow_colour(x, y, CELL_SIZE));
    random_stream rng = {0xEA27u};
    for (int i = 0; i < 90; i++) {
        float x = random_range(rng, 0, CELL_SIZE), y = random_range(rng, 0, CELL_SIZE);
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
    float cos_angle, sin_angle;
    int tone;         // small shift so neighbouring fields of one kind differ
};

// One field seed to a square of FIELD_STEP pixels, FIELD_MARGIN or more
// inside it, on a grid of squares from -1 to FIELD_COLUMNS - 2 across and
// -1 to FIELD_ROWS - 2 down, so that fields reach past the board's edges.
const int FIELD_STEP = 128;
const int FIELD_MARGIN = 10;
const int FIELD_COLUMNS = BOARD_W / FIELD_STEP + 3;
const int FIELD_ROWS = BOARD_H / FIELD_STEP + 3;

static std::vector<field> lay_out_fields(random_stream &rng)
{
    std::vector<field> fields;
    for (int gy = -1; gy < FIELD_ROWS - 1; gy++)
        for (int gx = -1; gx < FIELD_COLUMNS - 1; gx++) {
            field f;
            f.x = gx * FIELD_STEP + random_range(rng, FIELD_MARGIN, FIELD_STEP - FIELD_MARGIN);
            f.y = gy * FIELD_STEP + random_range(rng, FIELD_MARGIN, FIELD_STEP - FIELD_MARGIN);
            static const field_kind KINDS[] = {PASTURE, PASTURE, PASTURE, WHEAT, WHEAT, PLOUGHED, PLOUGHED, CROP_ROWS, CROP_ROWS, WOOD};
            f.kind = KINDS[random_int(rng, 0, 9)];
            int quarter = random_int(rng, 0, 3);  // drawn first, whatever the compiler's order of operands
            f.angle = quarter * PI / 4 + random_range(rng, -0.15f, 0.15f);
            f.cos_angle = exact_cos(f.angle);
            f.sin_angle = exact_sin(f.angle);
            f.tone = random_int(rng, -10, 10);
            fields.push_back(f);
        }
    return fields;
}

// The field a pixel lies in, and its distances to the nearest and the
// second-nearest seed, as if measured to every seed in the fields' order
// (the first of equally near seeds owns the pixel).
struct nearest_seeds {
    const field *owner;
    float best, second;
};

static void weigh_seed(nearest_seeds &n, const field &f, int x, int y)
{
    float d = exact_hypot(x - f.x, y - f.y);
    if (d < n.best) {
        n.second = n.best;
        n.best = d;
        n.owner = &f;
    } else if (d < n.second)
        n.second = d;
}

static nearest_seeds nearest_of(const std::vector<field> &fields, int x, int y, int first_gx, int last_gx,
                                int first_gy, int last_gy)
{
    nearest_seeds n = {&fields[0], 1e9f, 1e9f};
    for (int gy = first_gy; gy <= last_gy; gy++)
        for (int gx = first_gx; gx <= last_gx; gx++)
            weigh_seed(n, fields[(gy + 1) * FIELD_COLUMNS + gx + 1], x, y);
    return n;
}

// A seed three or more squares from the pixel's own square lies at least
// SEED_FAR away, so the 5 x 5 squares around it decide whenever their
// second-nearest seed is nearer than that; all the seeds decide otherwise.
// Either way the answer is the one all the seeds give, at a tenth of the work.
static nearest_seeds nearest_field_seeds(const std::vector<field> &fields, int x, int y)
{
    const float SEED_FAR = 3 * FIELD_STEP - (FIELD_STEP - FIELD_MARGIN) - 1;
    int cx = x / FIELD_STEP, cy = y / FIELD_STEP;
    nearest_seeds n = nearest_of(fields, x, y, std::max(-1, cx - 2), std::min(FIELD_COLUMNS - 2, cx + 2),
                                 std::max(-1, cy - 2), std::min(FIELD_ROWS - 2, cy + 2));
    if (n.second < SEED_FAR)
        return n;
    return nearest_of(fields, x, y, -1, FIELD_COLUMNS - 2, -1, FIELD_ROWS - 2);
}

// Woodland seen from above: overlapping round crowns of different sizes,
// the highest crown at each pixel showing, each lit from the upper left.
static colour woodland_colour(int x, int y)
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

static colour field_colour(const field &f, int x, int y)
{
    float across = x * f.cos_angle + y * f.sin_angle;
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
static float river_centre(float x)
{
    return 548 + 56 * exact_sin(x / 160 + 0.6f) + 20 * exact_sin(x / 57 + 2);
}

static float river_half_width(float x)
{
    return 15 + 4 * exact_sin(x / 90);
}

// Distance-like measure of the lake: below 1 is water. The wobble of its
// shore only ever adds to the plain distance.
const float LAKE_WOBBLE = 0.6f;

static float lake_distance(float x, float y)
{
    float dx = (x - 820) / 120, dy = (y - 150) / 78;
    return std::sqrt(dx * dx + dy * dy);
}

// `distance` is lake_distance(x, y).
static float lake_measure(float x, float y, float distance)
{
    float wobble = layered_noise(x, y, 64, 0, 2, 801) * LAKE_WOBBLE;
    return distance + wobble - 0.3f;
}

static colour water_colour(int x, int y, float depth)
{
    float ripple = layered_noise(x * 0.6f, y * 1.8f, 8, 0, 2, 811);
    colour c = mix({70, 130, 170}, {36, 84, 136}, depth);
    if (ripple > 0.62f)
        c = lighten(c, 30);
    else if (ripple < 0.3f)
        c = lighten(c, -10);
    return c;
}

// Water below 1, the shore below SHORE. Far from the lake its measure is
// SHORE or more however its shore wobbles, and only the river decides.
const float SHORE = 1.18f;

static float water_measure(int x, int y, float river_middle, float river_half)
{
    float river = std::fabs(y - river_middle) / river_half;
    float distance = lake_distance(x, y);
    if (distance - 0.3f >= SHORE)
        return river;
    return std::min(lake_measure(x, y, distance), river);
}

// A pixel of the landscape: a field's own ground, the hedges between
// fields, the water and its shore over them. What water or a hedge covers
// is not worked out: the noise is the drawing's costliest part, and a
// colour that is covered changes nothing.
static colour landscape_colour(const std::vector<field> &fields, int x, int y, float river_middle, float river_half)
{
    float water = water_measure(x, y, river_middle, river_half);
    if (water < 1)
        return water_colour(x, y, 1 - water);
    // The strip where the two nearest seeds are almost equally near is the
    // hedge between two fields; its edge wobbles out by up to 2.2 pixels.
    nearest_seeds seeds = nearest_field_seeds(fields, x, y);
    float hedge = (seeds.second - seeds.best) / 2;
    float bump = hedge < 4.5f ? layered_noise(x, y, 4, 0, 2, 821) * 2.2f : 0;
    colour c;
    if (hedge < 1.2f + bump) {
        c = mix({34, 70, 30}, {70, 112, 48}, layered_noise(x, y, 2, 0, 1, 823));
    } else {
        c = field_colour(*seeds.owner, x, y);
        if (hedge < 2.2f + bump)
            c = lighten(c, -20);  // the hedge's shadow
    }
    if (water < SHORE)
        c = mix({176, 164, 118}, {150, 138, 96}, layered_noise(x, y, 2, 0, 1, 825));
    return c;
}

static BITMAP *draw_earth_background()
{
    BITMAP *bmp = create_bitmap(BOARD_W, BOARD_H);
    random_stream rng = {0xE4A27Bu};
    std::vector<field> fields = lay_out_fields(rng);
    // The river's course by column, worked out once for all rows.
    std::vector<float> river_middle(BOARD_W), river_half(BOARD_W);
    for (int x = 0; x < BOARD_W; x++) {
        river_middle[x] = river_centre(x);
        river_half[x] = river_half_width(x);
    }
    for (int y = 0; y < BOARD_H; y++)
        for (int x = 0; x < BOARD_W; x++)
            put(bmp, x, y, landscape_colour(fields, x, y, river_middle[x], river_half[x]));
    return bmp;
}

// ---- The power station --------------------------------------------------

// The concrete yard the station stands on, with expansion joints and a
// yellow and black hazard border that marks the generator at a glance.
static void draw_station_yard(BITMAP *bmp)
{
    const int LO = 7;
    fill_cut_square(bmp, LO, 56, 3, [](int x, int y, int from_edge) {
        colour c = lighten({170, 168, 160}, int((layered_noise(x, y, 4, 0, 2, 901) - 0.5f) * 14));
        if ((x - LO) % 12 == 0 || (y - LO) % 12 == 0)
            c = lighten(c, -18);
        if (from_edge == 0)
            c = {40, 38, 34};
        else if (from_edge <= 3)
            c = ((x + y) / 3) % 2 ? colour{250, 204, 32} : colour{40, 38, 34};
        else if (from_edge == 4)
            c = {120, 118, 112};
        return c;
    });
}

// Half width of the cooling tower's hyperbolic shell at row y.
// Wide at the foot, narrowest about a third of the way down, flaring a
// little again at the rim: the shape everyone knows.
const float TOWER_TOP = 16, TOWER_FOOT = 53, TOWER_X = 39;

static float tower_half_width(float y)
{
    float f = (y - TOWER_TOP) / (TOWER_FOOT - TOWER_TOP);
    float waist = f - 0.3f;
    return 8.5f + 17 * waist * waist;
}

static void draw_cooling_tower(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL_SIZE, CELL_SIZE);
    for (int y = int(TOWER_TOP); y < int(TOWER_FOOT); y++)
        for (int x = 0; x < CELL_SIZE; x++) {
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
    stamp_outlined_layer(layer, {36, 38, 44}, bmp);
}

// White steam billowing out of the tower.
static void draw_steam(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL_SIZE, CELL_SIZE);
    static const float PUFFS[][3] = {{39, 10, 6.5f}, {32, 8, 5}, {46, 7, 5}, {39, 4.5f, 3.5f}, {52, 11, 3.5f}, {26, 11, 3}};
    for (const auto &p : PUFFS)
        for (int y = int(p[1] - p[2]) - 1; y <= int(p[1] + p[2]) + 1; y++)
            for (int x = int(p[0] - p[2]) - 1; x <= int(p[0] + p[2]) + 1; x++) {
                float nx = (x + 0.5f - p[0]) / p[2], ny = (y + 0.5f - p[1]) / p[2];
                if (nx * nx + ny * ny < 1)
                    put(layer, x, y, mix({176, 184, 196}, {255, 255, 255}, sphere_light(nx, ny) * 1.4f));
            }
    stamp_outlined_layer(layer, {110, 118, 132}, bmp);
}

// The turbine hall: a flat-roofed block with a row of windows and the high
// voltage sign, the station's bright accent.
static void draw_turbine_hall(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL_SIZE, CELL_SIZE);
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
    stamp_outlined_layer(layer, {34, 30, 30}, bmp);
}

// A red and white striped chimney with a wisp of smoke.
static void draw_chimney(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL_SIZE, CELL_SIZE);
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
static BITMAP *draw_earth_generator()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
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
static void draw_garden(BITMAP *bmp)
{
    const int HI = 52;
    fill_cut_square(bmp, 11, HI, 4, [](int x, int y, int from_edge) {
        colour c = meadow_colour(x, y, CELL_SIZE);
        if (from_edge <= 2)
            c = mix({34, 82, 32}, {72, 124, 50}, layered_noise(x, y, 2, 0, 1, 911));
        if (from_edge == 0)
            c = {24, 52, 22};
        return c;
    });
    // The garden path from the door to the road below.
    rectfill(bmp, 29, 47, 34, HI, pixel_of({196, 184, 156}));
}

// A house in the game's three-quarter view: red tiled roof, cream walls, a
// lit window each side of the door.
static void draw_house(BITMAP *bmp)
{
    BITMAP *layer = new_picture(CELL_SIZE, CELL_SIZE);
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
    stamp_outlined_layer(layer, {40, 22, 18}, bmp);
}

// A node: a house in its garden, roads reaching it from every side.
static BITMAP *draw_earth_node()
{
    BITMAP *bmp = new_picture(CELL_SIZE, CELL_SIZE);
    draw_paths(bmp, connection_paths(ALL_SIDES, ROUND_CORNER, 24), ALL_SIDES, paint_road);
    draw_garden(bmp);
    draw_house(bmp);
    return bmp;
}

const theme_painter EARTH_THEME = {
    "earth", draw_earth_grass, draw_earth_background, draw_earth_piece, draw_earth_generator, draw_earth_node,
    ROAD_HALF,
};
