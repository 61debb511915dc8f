// The game's icon, drawn for the desktop's icon theme.
#pragma once

#include <string>

// velkor-48.png and velkor-256.png: the sizes the desktop's icon theme asks
// for most, the small one for menus and the large one for launchers.
// Writes them into `folder`, creating it; false after any failure.
bool draw_icons(const std::string &folder);
