#include "png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "save.h"

// Icons must be PNG for the desktop's icon theme, and keep their
// transparency. Each row takes the filter that leaves it the smallest
// differences (the usual choice of PNG writers), and the rows are deflated
// at zlib's strongest level: the large icon, which a browser fetches to
// install the game, is a quarter of its size stored.

static uint32_t png_crc(const uint8_t *bytes, size_t count)
{
    return uint32_t(crc32(0, bytes, uInt(count)));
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

static int paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Byte i of a row filtered with PNG's filter `type`, from the row and the
// one above it (4 bytes a pixel).
static uint8_t filtered(int type, const uint8_t *row, const uint8_t *above, size_t i)
{
    int left = i >= 4 ? row[i - 4] : 0, up = above ? above[i] : 0, corner = above && i >= 4 ? above[i - 4] : 0;
    int predicted[] = {0, left, up, (left + up) / 2, paeth(left, up, corner)};
    return uint8_t(row[i] - predicted[type]);
}

static void put_filtered_row(std::vector<uint8_t> &rows, const uint8_t *row, const uint8_t *above, size_t bytes)
{
    int best_type = 0;
    long best_sum = -1;
    for (int type = 0; type < 5; type++) {
        long sum = 0;
        for (size_t i = 0; i < bytes; i++)
            sum += abs(int8_t(filtered(type, row, above, i)));
        if (best_sum < 0 || sum < best_sum) {
            best_sum = sum;
            best_type = type;
        }
    }
    rows.push_back(uint8_t(best_type));
    for (size_t i = 0; i < bytes; i++)
        rows.push_back(filtered(best_type, row, above, i));
}

static std::vector<uint8_t> deflated(const std::vector<uint8_t> &raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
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
    size_t row_bytes = size_t(w) * 4;
    for (int y = 0; y < h; y++)
        put_filtered_row(rows, &rgba[y * row_bytes], y > 0 ? &rgba[(y - 1) * row_bytes] : nullptr, row_bytes);
    std::vector<uint8_t> image = deflated(rows);
    put_png_chunk(out, "IDAT", image);
    put_png_chunk(out, "IEND", {});
    if (image.empty()) {
        fprintf(stderr, "draw_themes: cannot compress %s\n", path.c_str());
        return false;
    }
    return write_bytes(path, std::string(out.begin(), out.end()));
}
