// The end-to-end tests' time limits, in one place. Each only bounds a wait
// on what the screen or the process shows, to catch a hang: the game does
// what is waited for in a fraction of it, even on a loaded machine. Under
// Wine, which starts a Windows system first and runs the game's loop far
// slower, and in the browser, which loads the page first, they differ.
#pragma once

// The game on Linux, in an X server.
const double SERVER_START_S = 30;  // an X server, to its first connection
const double START_LIMIT_S = 30;   // exec, to the first frame
const double STEP_LIMIT_S = 40;    // an input, to all it shows (a new map at level 50 slides long)
const double END_LIMIT_S = 30;     // ESC or a signal, to the exit
const double INPUT_RETRY_S = 8;    // an input whose effect does not show within this is given again

// How long a test watches for drawing that must not come (while R or a
// command key holds the game): whatever the game draws reaches the screen
// within milliseconds, so a second of nothing is a game held still.
const int WATCH_FOR_NOTHING_MS = 1000;

// Under Wine.
const double WINE_START_LIMIT_S = 300, WINE_STEP_LIMIT_S = 240, WINE_END_LIMIT_S = 60;
const double WINE_INPUT_RETRY_S = 20;

// In the browser.
const double PAGE_LIMIT_S = 60;  // navigation, to the first frame
const double BROWSER_STEP_LIMIT_S = 20;
const double BROWSER_INPUT_RETRY_S = 3;
