#include "save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sys/stat.h>

// Pixel number i (0..63) of a side's outermost row or column.
static void edge_pixel(int side, int i, int &x, int &y)
{
    x = side == EAST ? CELL_SIZE - 1 : (side == WEST ? 0 : i);
    y = side == SOUTH ? CELL_SIZE - 1 : (side == NORTH ? 0 : i);
}

// A picture is only usable when each edge is opaque exactly across the band
// of its connection and see-through everywhere else.
static bool edges_follow_openings(BITMAP *bmp, int openings, int half, const char *name)
{
    bool ok = true;
    for (int side : {NORTH, EAST, SOUTH, WEST})
        for (int i = 0; i < CELL_SIZE; i++) {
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

static bool save_picture(const std::string &folder, const char *name, BITMAP *bmp)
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

static bool opaque_floor(const std::string &folder, const char *name, BITMAP *bmp)
{
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            if (is_clear(bmp, x, y)) {
                fprintf(stderr, "draw_themes: %s/%s: see-through pixel (%d, %d) in a floor\n", folder.c_str(), name, x, y);
                return false;
            }
    return true;
}

bool save_floor(const std::string &folder, const char *name, BITMAP *bmp)
{
    bool opaque = opaque_floor(folder, name, bmp);
    return save_picture(folder, name, bmp) && opaque;
}

// Backgrounds.
// A background is the largest thing a theme ships (1024 x 704 pixels, 2.2 MB
// at 24 bits), and the game only ever sees it at 16 bits. It is stored in the
// fewest bits that still give the game exactly the 16-bit picture it made of
// the drawing: with a palette when the drawing has at most 256 colours, else
// as the screen's own 5-6-5 pixels. Either way the library reads it straight
// into those pixels (save_background checks that it does).

const int PALETTE_COLOURS = 256;
const int INFO_HEADER_BYTES = 40;
const int FILE_HEADER_BYTES = 14;
const uint32_t BI_RGB = 0;
const uint32_t BI_BITFIELDS = 3;
const uint32_t MASK_565[] = {0xF800, 0x07E0, 0x001F};

static void put_le(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += char(value >> (8 * i) & 255);
}

// The file and info headers of a w x h picture whose pixels start after
// `extra` bytes (a palette or the bit masks) and take `pixel_bytes`.
static std::string bmp_headers(BITMAP *bmp, int bits, uint32_t compression, uint32_t colours_used, uint32_t extra,
                               uint32_t pixel_bytes)
{
    std::string out = "BM";
    uint32_t offset = FILE_HEADER_BYTES + INFO_HEADER_BYTES + extra;
    put_le(out, offset + pixel_bytes, 4);
    put_le(out, 0, 4);
    put_le(out, offset, 4);
    put_le(out, INFO_HEADER_BYTES, 4);
    put_le(out, uint32_t(bmp->w), 4);
    put_le(out, uint32_t(bmp->h), 4);  // positive: rows bottom-up
    put_le(out, 1, 2);
    put_le(out, uint32_t(bits), 2);
    put_le(out, compression, 4);
    put_le(out, pixel_bytes, 4);
    put_le(out, 2835, 4);  // 72 dots per inch, as the library writes
    put_le(out, 2835, 4);
    put_le(out, colours_used, 4);
    put_le(out, 0, 4);
    return out;
}

// The drawing's colours, each with its palette index in sorted order, or an
// empty map when there are more than a palette holds.
static std::map<int, int> palette_of(BITMAP *bmp)
{
    std::map<int, int> colours;
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++) {
            colours.emplace(getpixel(bmp, x, y), 0);
            if ((int)colours.size() > PALETTE_COLOURS)
                return {};
        }
    int index = 0;
    for (auto &colour : colours)
        colour.second = index++;
    return colours;
}

static std::string palette_bmp(BITMAP *bmp, const std::map<int, int> &palette)
{
    const int row = (bmp->w + 3) & ~3;
    std::string out = bmp_headers(bmp, 8, BI_RGB, uint32_t(palette.size()), uint32_t(palette.size() * 4),
                                  uint32_t(row * bmp->h));
    for (const auto &colour : palette) {
        out += char(getb_depth(bitmap_color_depth(bmp), colour.first));
        out += char(getg_depth(bitmap_color_depth(bmp), colour.first));
        out += char(getr_depth(bitmap_color_depth(bmp), colour.first));
        out += '\0';
    }
    for (int y = bmp->h - 1; y >= 0; y--) {
        for (int x = 0; x < bmp->w; x++)
            out += char(palette.at(getpixel(bmp, x, y)));
        out.append(row - bmp->w, '\0');
    }
    return out;
}

// The drawing as the game's 16-bit screen holds it, by the library's own
// conversion, the one it made when it read a 24-bit file.
static BITMAP *at_screen_depth(BITMAP *bmp)
{
    BITMAP *screen_pixels = create_bitmap_ex(16, bmp->w, bmp->h);
    if (screen_pixels)
        blit(bmp, screen_pixels, 0, 0, 0, 0, bmp->w, bmp->h);
    return screen_pixels;
}

static std::string bitfields_bmp(BITMAP *screen_pixels)
{
    const int row = (screen_pixels->w * 2 + 3) & ~3;
    std::string out = bmp_headers(screen_pixels, 16, BI_BITFIELDS, 0, sizeof MASK_565, uint32_t(row * screen_pixels->h));
    for (uint32_t mask : MASK_565)
        put_le(out, mask, 4);
    for (int y = screen_pixels->h - 1; y >= 0; y--) {
        for (int x = 0; x < screen_pixels->w; x++) {
            int c = getpixel(screen_pixels, x, y);
            int r = c >> _rgb_r_shift_16 & 0x1f, g = c >> _rgb_g_shift_16 & 0x3f, b = c >> _rgb_b_shift_16 & 0x1f;
            put_le(out, uint32_t(r << 11 | g << 5 | b), 2);
        }
        out.append(row - screen_pixels->w * 2, '\0');
    }
    return out;
}

bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        ok = fclose(file) == 0 && ok;
    if (!ok)
        fprintf(stderr, "draw_themes: cannot write %s\n", path.c_str());
    return ok;
}

// The file read back as the game reads it, at 16 bits, must hold exactly the
// pixels the drawing makes at 16 bits.
static bool reads_as(const std::string &path, BITMAP *screen_pixels)
{
    int drawing_depth = get_color_depth();
    set_color_depth(16);
    BITMAP *read = load_bitmap(path.c_str(), nullptr);
    set_color_depth(drawing_depth);
    bool same = read && read->w == screen_pixels->w && read->h == screen_pixels->h &&
                bitmap_color_depth(read) == 16;
    for (int y = 0; same && y < read->h; y++)
        for (int x = 0; same && x < read->w; x++)
            if (getpixel(read, x, y) != getpixel(screen_pixels, x, y)) {
                fprintf(stderr, "draw_themes: %s: pixel (%d, %d) reads otherwise than the drawing at 16 bits\n",
                        path.c_str(), x, y);
                same = false;
            }
    if (!read)
        fprintf(stderr, "draw_themes: %s cannot be read back\n", path.c_str());
    if (read)
        destroy_bitmap(read);
    return same;
}

bool save_background(const std::string &folder, const char *name, BITMAP *bmp)
{
    std::string path = folder + "/" + name;
    bool ok = opaque_floor(folder, name, bmp);
    BITMAP *screen_pixels = at_screen_depth(bmp);
    if (!screen_pixels) {
        fprintf(stderr, "draw_themes: out of memory for %s\n", path.c_str());
        destroy_bitmap(bmp);
        return false;
    }
    std::map<int, int> palette = palette_of(bmp);
    ok = write_bytes(path, palette.empty() ? bitfields_bmp(screen_pixels) : palette_bmp(bmp, palette)) && ok;
    ok = ok && reads_as(path, screen_pixels);
    destroy_bitmap(screen_pixels);
    destroy_bitmap(bmp);
    return ok;
}

bool make_folder(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    fprintf(stderr, "draw_themes: cannot create %s\n", path.c_str());
    return false;
}
