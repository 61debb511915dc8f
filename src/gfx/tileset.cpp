#include "gfx/tileset.h"

#include <allegro.h>
#include <cstdio>

#include "board/board.h"
#include "gfx/present.h"

const int BACKGROUND_W = BOARD_W;
const int BACKGROUND_H = BOARD_H;

// The picture files of a theme, in the order they are read, and the tile code
// each one gives its picture to.
struct picture_file {
    const char *name;
    int code;
};
static const picture_file PICTURE_FILES[] = {
    {"grass.bmp", TILE_EMPTY},
    {"generator.bmp", TILE_GENERATOR},
    {"node.bmp", TILE_NODE},
    {"straight.bmp", TILE_STRAIGHT_EW},
    {"four-way.bmp", TILE_CROSS},
    {"corner.bmp", TILE_CORNER_SW},
    {"three-way.bmp", TILE_TEE_NSW},
};
static const char BACKGROUND_FILE[] = "background.bmp";

// The other orientations are the straight, corner and three-way pictures turned
// about their centre; angles in the library's units (256 a full turn, clockwise).
struct turned_variant {
    int code;
    int source;
    int angle;
};
static const turned_variant TURNED_VARIANTS[] = {
    {TILE_STRAIGHT_NS, TILE_STRAIGHT_EW, 64},
    {TILE_CORNER_NW, TILE_CORNER_SW, 64},
    {TILE_CORNER_NE, TILE_CORNER_SW, 128},
    {TILE_CORNER_SE, TILE_CORNER_SW, -64},
    {TILE_TEE_NEW, TILE_TEE_NSW, 64},
    {TILE_TEE_NES, TILE_TEE_NSW, 128},
    {TILE_TEE_ESW, TILE_TEE_NSW, -64},
};

static char failure_text[512];

// The library's itofix shifts left, which is undefined for the negative angle
// of an anticlockwise turn; a multiplication gives the same 16.16 value.
static fixed angle_to_fixed(int angle)
{
    return angle * (1 << 16);
}

const char *theme_folder(int theme_number)
{
    switch (theme_number) {
    case 0: return "cpu";
    case 1: return "dino";
    default: return "earth";
    }
}

void release_tile_set()
{
    if (background_image) {
        destroy_bitmap(background_image);
        background_image = nullptr;
    }
    for (int code = 0; code < TILE_CODES; code++) {
        if (tile_images[code]) {
            destroy_bitmap(tile_images[code]);
            tile_images[code] = nullptr;
        }
    }
}

static const char *fail(const char *format, const char *path, int w = 0, int h = 0)
{
    snprintf(failure_text, sizeof failure_text, format, path, w, h);
    release_tile_set();
    return failure_text;
}

static bool has_size(BITMAP *picture, int w, int h)
{
    return picture->w == w && picture->h == h;
}

static const char *load_background(const char *folder)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", folder, BACKGROUND_FILE);
    background_image = load_bitmap(path, nullptr);
    if (background_image && !has_size(background_image, BACKGROUND_W, BACKGROUND_H))
        return fail("Velkor cannot use the picture %s: it is %d x %d pixels, not 1024 x 704.",
                    path, background_image->w, background_image->h);
    return nullptr;
}

// Grass is needed only when there is no background to show under the pieces.
static bool picture_required(int code)
{
    return code != TILE_EMPTY || background_image == nullptr;
}

static const char *load_pictures(const char *folder)
{
    for (const picture_file &file : PICTURE_FILES) {
        char path[256];
        snprintf(path, sizeof path, "%s/%s", folder, file.name);
        BITMAP *picture = load_bitmap(path, nullptr);
        tile_images[file.code] = picture;
        if (!picture && picture_required(file.code))
            return fail("Velkor cannot load the picture %s: it is missing or not a BMP file.", path);
        if (picture && !has_size(picture, CELL_SIZE, CELL_SIZE))
            return fail("Velkor cannot use the picture %s: it is %d x %d pixels, not 64 x 64.",
                        path, picture->w, picture->h);
    }
    return nullptr;
}

static const char *make_turned_variants()
{
    for (const turned_variant &turn : TURNED_VARIANTS) {
        BITMAP *variant = create_bitmap(CELL_SIZE, CELL_SIZE);
        if (!variant)
            return fail("Velkor ran out of memory while turning the pieces of %s.", theme_folder(theme));
        tile_images[turn.code] = variant;
        rectfill(variant, 0, 0, CELL_SIZE, CELL_SIZE, makecol(255, 0, 255));
        rotate_sprite(variant, tile_images[turn.source], 0, 0, angle_to_fixed(turn.angle));
    }
    return nullptr;
}

const char *read_tile_set()
{
    release_tile_set();
    const char *folder = theme_folder(theme);
    // The background comes first so that the grass picture knows whether it is needed.
    const char *failure = load_background(folder);
    if (!failure)
        failure = load_pictures(folder);
    if (!failure)
        failure = make_turned_variants();
    return failure;
}

void load_tile_set()
{
    const char *failure = read_tile_set();
    if (failure)
        stop_game(failure);
}
