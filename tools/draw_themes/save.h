// Checking and saving the pictures: the edge rules of a piece and BMP files
// for the themes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art.h"

// Writes the file whole, saying on stderr which file it could not write.
bool write_bytes(const std::string &path, const std::string &bytes);

// Saves a piece as <folder>/<name>, checking that its edges follow its openings.
// Every saver destroys the picture and returns false after any failure.
bool save_piece(const std::string &folder, const char *name, BITMAP *bmp, int openings, int half);

// A floor is drawn under everything, so it has no see-through pixel at all.
bool save_floor(const std::string &folder, const char *name, BITMAP *bmp);

// A whole-board floor, stored in the fewest bits that give the game's 16-bit
// screen exactly the pixels of the drawing: 8 with a palette, or 16 (5-6-5).
bool save_background(const std::string &folder, const char *name, BITMAP *bmp);

// Creates the folder unless it is there already.
bool make_folder(const std::string &path);

