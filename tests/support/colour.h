// A colour in 8 bits a channel: as a capture or a bitmap of the tests holds
// it, as a BMP file the tests write is given it, or as the game names it.
#pragma once

struct colour {
    int r, g, b;
};
