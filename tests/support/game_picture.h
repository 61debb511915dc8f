// The game's picture found inside a capture of a whole output, as a desktop
// that shows the game in a window of its own gives it: at whatever place and
// scale, with the desktop's black or its own pixels around it. The board is
// what gives it away: 1024 x 704 pixels lit across but for outlines in every
// theme, above a strip that is black but for its text.
#pragma once

#include "screen_shot.h"

struct picture_place {
    bool found = false;
    int left = 0, top = 0;             // the board's top left on the output
    int width = 0, board_height = 0;   // the board as shown, in output pixels
    double scale_x = 0, scale_y = 0;   // output pixels per game pixel
};

picture_place find_game_picture(const screen_shot &output);

// The game's 1024 x 768 screen read back from the output at `place`, each
// game pixel from the output pixel nearest its middle: exact at scale 1.
screen_shot game_picture(const screen_shot &output, const picture_place &place);
