#include "gfx/tileset.h"

#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "board/board.h"
#include "gfx/bmp_check.h"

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
    bool known = theme_number >= 0 && theme_number < THEME_COUNT;
    return THEME_FOLDERS[known ? theme_number : THEME_COUNT - 1];
}

int draw_next_theme()
{
    return rand() % THEME_COUNT;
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

enum picture_result { PICTURE_LOADED, PICTURE_ABSENT, PICTURE_UNREADABLE, PICTURE_WRONG_SIZE };

// The library's BMP reader trusts the file (a huge size in the header crashes
// it), so the header is read first and only a file of the size the game draws,
// which the reader can get through safely, reaches it.
static picture_result load_picture(const char *path, int want_w, int want_h, BITMAP *&picture, long &w, long &h)
{
    picture = nullptr;
    if (access(path, F_OK) != 0)
        return PICTURE_ABSENT;
    if (!read_bmp_size(path, w, h))
        return PICTURE_UNREADABLE;
    if (w != want_w || h != want_h)
        return PICTURE_WRONG_SIZE;
    if (!bmp_reads_safely(path))
        return PICTURE_UNREADABLE;
    picture = load_bitmap(path, nullptr);
    return picture ? PICTURE_LOADED : PICTURE_UNREADABLE;
}

// Why a picture that should be w x h (want_w x want_h) cannot be used.
static const char *refuse_picture(picture_result result, const char *path, long w, long h, int want_w, int want_h)
{
    if (result == PICTURE_WRONG_SIZE) {
        snprintf(failure_text, sizeof failure_text, "Velkor cannot use the picture %s: it is %ld x %ld pixels, not %d x %d.",
                 path, w, h, want_w, want_h);
    } else if (result == PICTURE_ABSENT) {
        snprintf(failure_text, sizeof failure_text, "Velkor cannot load the picture %s: the file is missing.", path);
    } else {
        snprintf(failure_text, sizeof failure_text, "Velkor cannot load the picture %s: it cannot be read as a BMP picture.",
                 path);
    }
    release_tile_set();
    return failure_text;
}

// The background is optional: a theme without a usable one lays grass under
// every cell. One of the wrong size is a mistake in the theme and is refused.
static const char *load_background(const char *folder)
{
    char path[256];
    snprintf(path, sizeof path, "%s/%s", folder, BACKGROUND_FILE);
    long w = 0, h = 0;
    picture_result result = load_picture(path, BACKGROUND_W, BACKGROUND_H, background_image, w, h);
    if (result == PICTURE_WRONG_SIZE)
        return refuse_picture(result, path, w, h, BACKGROUND_W, BACKGROUND_H);
    return nullptr;
}

// Grass is needed only when there is no background to show under the pieces;
// with one it is never drawn, so a grass picture that cannot be used there is
// passed over like a missing one.
static bool picture_required(int code)
{
    return code != TILE_EMPTY || background_image == nullptr;
}

static const char *load_pictures(const char *folder)
{
    for (const picture_file &file : PICTURE_FILES) {
        char path[256];
        snprintf(path, sizeof path, "%s/%s", folder, file.name);
        long w = 0, h = 0;
        picture_result result = load_picture(path, CELL_SIZE, CELL_SIZE, tile_images[file.code], w, h);
        if (result != PICTURE_LOADED && picture_required(file.code))
            return refuse_picture(result, path, w, h, CELL_SIZE, CELL_SIZE);
    }
    return nullptr;
}

static const char *make_turned_variants()
{
    for (const turned_variant &turn : TURNED_VARIANTS) {
        BITMAP *variant = create_bitmap(CELL_SIZE, CELL_SIZE);
        if (!variant) {
            snprintf(failure_text, sizeof failure_text, "Velkor ran out of memory while turning the pieces of %s.",
                     theme_folder(theme));
            release_tile_set();
            return failure_text;
        }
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
