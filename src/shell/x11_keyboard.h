// The keyboard as the X server gives it to the library.
#pragma once

// Asks the server to repeat a held key with presses alone (once the library's
// display is open).
void keep_held_keys_down();
