// The icon's pictures as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGBA image as an 8-bit PNG with its transparency.
bool save_png(const std::string &path, const std::vector<uint8_t> &rgba, int w, int h);
