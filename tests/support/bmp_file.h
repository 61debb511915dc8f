// BMP files written byte by byte, sound or damaged, for the tests of the
// theme-picture read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "colour.h"

// The bytes of a BMP file of w x h pixels at `bits` per pixel (8 with a
// palette of 3-3-2 colours, 24 or 32), rows bottom-up, each pixel's colour
// from `pixel`. With no `pixel` the file ends after its headers and palette,
// which still count the pixels it should hold. The info header is
// `header_size` bytes long: 40 the usual one, 124 a version 5 header. Any
// size goes into the header as it is, negative or huge.
std::string bmp_file(long w, long h, int bits, const std::function<colour(int x, int y)> &pixel = nullptr,
                     uint32_t header_size = 40);

// The bytes of a run-length coded BMP file of w x h pixels (`bits` 8 or 4,
// with the 3-3-2 palette), its pixels the run-length codes `codes` as they
// stand, sound or not.
std::string bmp_rle_file(long w, long h, int bits, const std::string &codes);

// The bytes of an 8-bit BMP file of w x h pixels with the palette `palette`
// (at most 256 colours, only as many entries as it has), each pixel's index
// from `index`.
std::string bmp_palette_file(long w, long h, const std::vector<colour> &palette,
                             const std::function<int(int x, int y)> &index);

// The bytes of a 16-bit BMP file of w x h pixels in 5-6-5 bit fields (red in
// the top five bits, as the 16-bit screen holds them), each pixel's word
// from `word` (with none, the file ends after the masks), with the three
// masks `masks` (red, green, blue).
std::string bmp_565_file(long w, long h, const std::function<uint16_t(int x, int y)> &word,
                         const uint32_t (&masks)[3] = {0xF800, 0x07E0, 0x001F});
