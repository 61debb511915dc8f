#include "gfx/bmp_check.h"

#include <climits>
#include <cstdint>
#include <cstdio>

const long FILE_HEADER_BYTES = 14;
const uint32_t WINDOWS_HEADER_BYTES = 40;
const uint32_t OS2_HEADER_BYTES = 12;
const uint32_t COMPRESSION_RLE8 = 1;
const uint32_t COMPRESSION_RLE4 = 2;

struct bmp_header {
    uint32_t pixel_offset;
    uint32_t header_size;
    long w, h;
    int bits;
    uint32_t compression;
};

static uint32_t little_endian(const unsigned char *bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes[i];
    return value;
}

static bool read_header(FILE *file, bmp_header &header)
{
    unsigned char bytes[FILE_HEADER_BYTES + WINDOWS_HEADER_BYTES];
    size_t got = fread(bytes, 1, sizeof bytes, file);
    if (got < FILE_HEADER_BYTES + OS2_HEADER_BYTES || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    header.pixel_offset = little_endian(bytes + 10, 4);
    header.header_size = little_endian(bytes + 14, 4);
    if (header.header_size == OS2_HEADER_BYTES) {
        header.w = little_endian(bytes + 18, 2);
        header.h = little_endian(bytes + 20, 2);
        header.bits = (int)little_endian(bytes + 24, 2);
        header.compression = 0;  // an OS/2 header has no compression field
        return true;
    }
    if (header.header_size != WINDOWS_HEADER_BYTES || got < sizeof bytes)
        return false;
    header.w = (int32_t)little_endian(bytes + 18, 4);
    header.h = (int32_t)little_endian(bytes + 22, 4);
    header.bits = (int)little_endian(bytes + 28, 2);
    header.compression = little_endian(bytes + 30, 4);
    return true;
}

bool read_bmp_size(const char *path, long &w, long &h)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    bmp_header header;
    bool known = read_header(file, header);
    fclose(file);
    if (known) {
        w = header.w;
        h = header.h;
    }
    return known;
}

// The library skips from the end of the headers to the pixels a byte at a
// time, even past the end of the file: an offset of two thousand million
// holds the game for many seconds.
static bool pixels_start_within(FILE *file, const bmp_header &header)
{
    if (fseek(file, 0, SEEK_END) != 0)
        return false;
    long size = ftell(file);
    return size >= 0 && header.pixel_offset <= (unsigned long)size;
}

// Where the library starts reading the coded pixels: after the headers, then
// after as many bytes more as the offset asks, when that count is positive.
static long coded_pixels_start(const bmp_header &header)
{
    long headers = FILE_HEADER_BYTES + (long)header.header_size;
    long skip = (long)header.pixel_offset - headers;
    return skip > 0 && skip <= INT_MAX ? (long)header.pixel_offset : headers;
}

static bool run_inside(long line, long pos, long count, const bmp_header &header)
{
    return line >= 0 && line < header.h && pos + count <= header.w;
}

// Bytes of an absolute run of `count` pixels: 8-bit runs are padded to a
// whole word, 4-bit ones are read a word for every four pixels.
static long absolute_run_bytes(long count, bool four_bit)
{
    return four_bit ? (count + 3) / 4 * 2 : count + count % 2;
}

static bool skip_bytes(FILE *file, long count)
{
    while (count-- > 0)
        if (getc(file) == EOF)
            return false;
    return true;
}

// Follows the codes the way the library's reader does (rows from the bottom;
// a row also ends once its position passes the width by two) and says whether
// every pixel the reader writes falls inside the picture. A stream that ends
// before the picture does is refused: past its end the reader sees runs of
// 255 pixels.
static bool coded_pixels_stay_inside(FILE *file, const bmp_header &header)
{
    const bool four_bit = header.compression == COMPRESSION_RLE4;
    if (header.bits != (four_bit ? 4 : 8) || fseek(file, coded_pixels_start(header), SEEK_SET) != 0)
        return false;
    for (long line = header.h - 1; line >= 0; line--) {
        long pos = 0;
        bool row_ended = false;
        while (!row_ended) {
            int count = getc(file);
            int code = getc(file);
            if (code == EOF)
                return false;
            if (count > 0) {
                if (!run_inside(line, pos, count, header))
                    return false;
                pos += count;
            } else if (code == 0) {
                row_ended = true;
            } else if (code == 1) {
                return true;
            } else if (code == 2) {
                int right = getc(file);
                int up = getc(file);
                if (up == EOF)
                    return false;
                pos += right;
                line -= up;
            } else {
                if (!run_inside(line, pos, code, header) || !skip_bytes(file, absolute_run_bytes(code, four_bit)))
                    return false;
                pos += code;
            }
            if (pos - 1 > header.w)
                row_ended = true;
        }
    }
    return true;
}

bool bmp_reads_safely(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    bmp_header header;
    bool safe = read_header(file, header) && pixels_start_within(file, header);
    if (safe && (header.compression == COMPRESSION_RLE8 || header.compression == COMPRESSION_RLE4))
        safe = coded_pixels_stay_inside(file, header);
    fclose(file);
    return safe;
}
