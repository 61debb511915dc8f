/*
 * Builds whole BMP files in memory as strings, in colours of 3-3-2, 24 or 32 bits, run-length
 * codes, a palette of the caller's or 5-6-5 words. Each public function works out its sizes, has
 * the shared header writer append the fixed part, then appends its pixel data. The two formats
 * with an extra block after the header patch header fields afterwards, so the header must already
 * be in the string by then.
 */
#include "bmp_file.h"

#include <cstdlib>

static void little_endian(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += (char)(value >> (8 * i) & 255);
}

// Overwrites four bytes that are already in the string, so `at + 4` must not pass its end.
static void little_endian_at(std::string &out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = (char)(value >> (8 * i) & 255);
}

static void add_palette(std::string &out)
{
    // The entry number is itself the colour, blue in bits 0-1, green in 2-4, red in 5-7, stored
    // blue first. Entry 37 (binary 001 001 01) gives blue 85, green 36, red 36.
    for (int i = 0; i < 256; i++) {
        out += (char)((i & 3) * 255 / 3);
        out += (char)((i >> 2 & 7) * 255 / 7);
        out += (char)((i >> 5 & 7) * 255 / 7);
        out += '\0';
    }
}

static void add_pixel(std::string &out, int bits, colour c)
{
    if (bits == 8) {
        // Packs the top bits to match add_palette's numbering: r 255, g 128, b 64 become 224 | 16
        // | 1 = 241, which the palette shows as 255, 145, 85.
        out += (char)((c.r >> 5) << 5 | (c.g >> 5) << 2 | c.b >> 6);
        return;
    }
    out += (char)c.b;
    out += (char)c.g;
    out += (char)c.r;
    if (bits == 32)
        out += '\0';
}

// Rows are padded to four bytes.
static void add_pixels(std::string &out, long w, long h, int bits, long row,
                       const std::function<colour(int x, int y)> &pixel)
{
    // The last row goes first. Only the size of h counts here, so a negative height writes its
    // rows in the same order.
    for (long y = labs(h) - 1; y >= 0; y--) {
        size_t start = out.size();
        for (long x = 0; x < labs(w); x++)
            add_pixel(out, bits, pixel((int)x, (int)y));
        // Fills up to `row`, which must be no less than the bytes just written: three 24-bit
        // pixels take 9 bytes of a 12-byte row, leaving 3 zeros.
        out.append(row - (out.size() - start), '\0');
    }
}

static void add_headers(std::string &out, long w, long h, int bits, uint32_t header_size, uint32_t compression,
                        long palette, long pixels)
{
    out += "BM";
    // The file header is 14 bytes. The file's size lands at offset 2 and the pixel offset at 10,
    // the two places patched by callers with a block of their own.
    little_endian(out, (uint32_t)(14 + header_size + palette + pixels), 4);
    little_endian(out, 0, 4);
    little_endian(out, (uint32_t)(14 + header_size + palette), 4);
    little_endian(out, header_size, 4);
    little_endian(out, (uint32_t)w, 4);
    little_endian(out, (uint32_t)h, 4);
    little_endian(out, 1, 2);
    little_endian(out, bits, 2);
    little_endian(out, compression, 4);
    // Twenty bytes of the info header are written by now and the rest stay zero. `header_size`
    // must be at least 20, or the unsigned subtraction wraps to a huge count.
    out.append(header_size - 20, '\0');
    // Any non-zero `palette` adds the full 1024-byte palette, so it must be 0 or 1024 for the
    // offsets to hold.
    if (palette)
        add_palette(out);
}

std::string bmp_file(long w, long h, int bits, const std::function<colour(int x, int y)> &pixel,
                     uint32_t header_size)
{
    const long palette = bits == 8 ? 256 * 4 : 0;
    // Rounds up to a multiple of four: 5 pixels at 24 bits are 15 bytes, (15 + 3) & ~3 = 16.
    const long row = (labs(w) * bits / 8 + 3) & ~3L;
    // Without `pixel` the size field covers just headers and palette, while width and height keep
    // the values asked for.
    const long pixels = pixel ? row * labs(h) : 0;
    std::string out;
    add_headers(out, w, h, bits, header_size, 0, palette, pixels);
    if (pixel)
        add_pixels(out, w, h, bits, row, pixel);
    return out;
}

std::string bmp_rle_file(long w, long h, int bits, const std::string &codes)
{
    // In the BMP format compression 2 is the 4-bit run-length code and 1 the 8-bit one. Both get
    // the 256-entry palette here, so the codes start at 14 + 40 + 1024 = 1078.
    const uint32_t compression = bits == 4 ? 2 : 1;
    std::string out;
    add_headers(out, w, h, bits, 40, compression, 256 * 4, (long)codes.size());
    return out + codes;
}

std::string bmp_palette_file(long w, long h, const std::vector<colour> &palette,
                             const std::function<int(int x, int y)> &index)
{
    const long row = (labs(w) + 3) & ~3L;
    std::string out;
    // A palette size of 0 keeps add_headers from writing the 3-3-2 palette; size and offset are
    // put right below. Two colours move the pixels from 54 to 62.
    add_headers(out, w, h, 8, 40, 0, 0, row * labs(h));
    // The pixels start after this palette, which the file's size counts too.
    const uint32_t palette_bytes = (uint32_t)palette.size() * 4;
    little_endian_at(out, 2, (uint32_t)(14 + 40 + palette_bytes + row * labs(h)));
    little_endian_at(out, 10, 14 + 40 + palette_bytes);
    for (colour c : palette) {
        out += (char)c.b;
        out += (char)c.g;
        out += (char)c.r;
        out += '\0';
    }
    for (long y = labs(h) - 1; y >= 0; y--) {
        for (long x = 0; x < labs(w); x++)
            out += (char)index((int)x, (int)y);
        out.append(row - labs(w), '\0');
    }
    return out;
}

std::string bmp_565_file(long w, long h, const std::function<uint16_t(int x, int y)> &word,
                         const uint32_t (&masks)[3])
{
    const uint32_t BITFIELDS = 3;
    const long row = (labs(w) * 2 + 3) & ~3L;
    std::string out;
    // The 12 mask bytes are counted as pixel data, which makes the file size right but leaves the
    // offset at 54, where the masks begin.
    add_headers(out, w, h, 16, 40, BITFIELDS, 0, 12 + row * labs(h));
    for (uint32_t mask : masks)
        little_endian(out, mask, 4);
    // The pixels start after the masks: the offset counts them in.
    little_endian_at(out, 10, 14 + 40 + 12);
    // With no `word` the loop never runs, though the size field still counts the rows.
    for (long y = labs(h) - 1; word && y >= 0; y--) {
        for (long x = 0; x < labs(w); x++)
            little_endian(out, word((int)x, (int)y), 2);
        out.append(row - labs(w) * 2, '\0');
    }
    return out;
}
