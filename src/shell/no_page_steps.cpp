// The edge's steps (shell/edge.h) that serve the browser's page, where a
// system with no page has nothing to do: the X11 and Windows desktops and
// the null edge are built with this file, the browser's edge
// (web_edge.cpp) with steps of its own.
#include "shell/edge.h"

// The themes' pictures are on disk already.
void edge_theme_coming(const char *)
{
}

void edge_theme_files(const char *)
{
}

// The screen shows every frame as the library draws it: X as the library
// sends it, DirectDraw as it draws; the null edge's is a memory bitmap.
void edge_show_frame()
{
}

// The screen shows the messages and the count as the game draws them.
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
