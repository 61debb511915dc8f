// The tile set: one 64x64 picture per tile code, read from the theme folder
// of `theme`, plus the optional whole-board background. Loaded by every new map.
#pragma once

// The themes, by number: the folder each one's pictures are read from.
const char *const THEME_FOLDERS[] = {"cpu", "dino", "earth"};
const int THEME_COUNT = sizeof THEME_FOLDERS / sizeof THEME_FOLDERS[0];

// The theme of the next map, one draw of rand(): start-up draws the first,
// and every new map draws the one after it as soon as it is built.
int draw_next_theme();

// Folder of a theme: 0 "cpu", 1 "dino", 2 and any other value "earth".
const char *theme_folder(int theme_number);

// Releases the previous set and loads the set of `theme`, turning the straight,
// corner and three-way pictures into their other orientations. Returns null when
// every picture the board needs is there, else a message naming the picture that
// could not be used; the set is then left released.
const char *read_tile_set();

// Destroys every tile-set bitmap and sets the handles to null.
void release_tile_set();
