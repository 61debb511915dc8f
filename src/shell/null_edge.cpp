// The edge of a program that runs the game's code with no system below the
// library: the headless front end, the map lab and the in-process tests.
// No display to hold, no quit requests from outside, nothing to report;
// the steps of the browser's page are no_page_steps.cpp's.
#include "shell/edge.h"

const char *edge_start()
{
    return nullptr;
}

void edge_take_quit_requests()
{
}

bool edge_windowed_screen()
{
    return false;
}

void edge_screen_set()
{
}

void edge_finish()
{
}

const char *edge_failure()
{
    return nullptr;
}
