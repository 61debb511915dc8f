#include "save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// PNG.
// Icons must be PNG for the desktop's icon theme, and keep their
// transparency. The image data goes in stored (uncompressed) deflate blocks,
// which every reader takes and which need no compression library.

static uint32_t png_crc(const uint8_t *bytes, size_t count)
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

static void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

static void put_png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put_be32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, png_crc(&out[start], out.size() - start));
}

// A zlib stream of stored blocks, each at most 65535 bytes.
static std::vector<uint8_t> zlib_stored(const std::vector<uint8_t> &raw)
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
