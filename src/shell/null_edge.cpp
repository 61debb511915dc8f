// The edge of a program that runs the game's code with no system below the
// library: the headless front end, the map lab and the in-process tests.
// No display to hold, no quit requests from outside, nothing to report.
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

void edge_theme_coming(const char *)
{
}

void edge_theme_files(const char *)
{
}

void edge_show_frame()
{
}

void edge_message_shown(const char *)
{
}

void edge_message_gone()
{
}

void edge_count_shown(const char *)
{
}

void edge_count_gone()
{
}

void edge_finish()
{
}

const char *edge_failure()
{
    return nullptr;
}
