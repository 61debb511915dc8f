// One frame of the game's screen in 8 bits a channel, wherever it was read
// from: the root window of an X server (tests/e2e/x_session.cpp captures it,
// for the X test programs alone) or the canvas of the game's web page (the
// browser tests read its pixels). The screen reading judges either with the
// same rules.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;  // as Xlib declares it: only the X captures take one

#include "colour.h"

class screen_shot {
public:
    // An empty frame, for a capture still to come.
    screen_shot() = default;
    // One capture of the root window: the whole of it, or only the rectangle
    // given (every pixel outside it then reads black), in the same coordinates.
    explicit screen_shot(Display *display);
    screen_shot(Display *display, int left, int top, int width, int height);
    // A frame of `width` x `height` of which the rectangle at (left, top),
    // `part_w` x `part_h`, is given as RGBA bytes row after row (a canvas's
    // getImageData); every pixel outside it reads black, alpha is ignored.
    screen_shot(int width, int height, int left, int top, int part_w, int part_h, const unsigned char *rgba);
    colour at(int x, int y) const;
    int width() const { return w; }
    int height() const { return h; }
    bool save_ppm(const std::string &path) const;

private:
    int w = 0, h = 0;
    std::vector<colour> pixels;
};

// A frame of `width` x `height` whose pixel (x, y) is what `source` gives
// for it: another frame scaled, as a compositor shows a window or as the
// game's picture is read back from a desktop's output. Where `source`
// gives nothing (false), the pixel reads black.
screen_shot resampled(int width, int height, const std::function<bool(int x, int y, colour &c)> &source);
