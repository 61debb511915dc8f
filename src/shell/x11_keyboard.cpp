// The keyboard as the X server gives it to the library. A held key repeats:
// the server sends a release and a press again, both with one time stamp, and
// the library drops the release only when the press has already arrived with
// it. On a busy machine the press can come a read later: the release stands,
// and the game, which acts on a key's release, acts on a key still held. Asked
// for it, the server repeats a key with presses alone, which the library
// takes for a key still down.
#include "shell/x11_keyboard.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/XKBlib.h>

void keep_held_keys_down()
{
    if (!_xwin.display)
        return;
    XLOCK();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(_xwin.display, True, &supported);
    XUNLOCK();
}
