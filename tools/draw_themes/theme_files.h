// A theme's pictures as the game reads them: one BMP file a picture, in the
// theme's own folder.
#pragma once

#include <string>

#include "themes.h"

// Draws every picture of the theme into <root>/<its folder>, always in the
// same order, so that the files are the same from run to run.
bool save_theme(const std::string &root, const theme_painter &painter);

// The theme drawn into the folder so named (cpu, dino or earth), or null.
const theme_painter *theme_named(const std::string &folder);
