/*
 * Keeps a frame as one row-major array of colours, filled from RGBA bytes and written out as
 * binary PPM. Resampling builds such bytes first and passes them through the same constructor.
 */
#include "screen_shot.h"

#include <algorithm>
#include <fstream>

screen_shot::screen_shot(int width, int height, int left, int top, int part_w, int part_h, const unsigned char *rgba)
    : w(width), h(height), pixels((size_t)width * height, colour{0, 0, 0})
{
    // Clips the rectangle to the frame, while the source index still counts from its unclipped
    // corner: with left = -10, frame column 0 reads the part's column 10.
    int x0 = std::max(0, left), y0 = std::max(0, top);
    int x1 = std::min(w, left + part_w), y1 = std::min(h, top + part_h);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *p = rgba + ((size_t)(y - top) * part_w + (x - left)) * 4;
            pixels[(size_t)y * w + x] = {p[0], p[1], p[2]};
        }
}

screen_shot resampled(int width, int height, const std::function<bool(int x, int y, colour &c)> &source)
{
    std::vector<unsigned char> rgba(4 * (size_t)width * height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            colour c;
            if (!source(x, y, c))
                continue;
            unsigned char *pixel = &rgba[4 * ((size_t)y * width + x)];
            pixel[0] = (unsigned char)c.r;
            pixel[1] = (unsigned char)c.g;
            pixel[2] = (unsigned char)c.b;
        }
    return screen_shot(width, height, 0, 0, width, height, rgba.data());
}

// Needs 0 <= x < w and 0 <= y < h; x == w would index the next row's first pixel.
colour screen_shot::at(int x, int y) const
{
    return pixels[(size_t)y * w + x];
}

bool screen_shot::save_ppm(const std::string &path) const
{
    // Binary mode keeps a channel value of 10 from being expanded as a newline on Windows.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (const colour &p : pixels) {
        char bytes[3] = {(char)p.r, (char)p.g, (char)p.b};
        out.write(bytes, 3);
    }
    return (bool)out;
}
