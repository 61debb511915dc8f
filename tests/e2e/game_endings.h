// How games ended, counted and told, and the X server killed under a game:
// shared by the endings tests and the stress.
#pragma once

#include <X11/Xlib.h>
#include <functional>
#include <map>
#include <string>

class game_run;  // x_session.h

// How many games ended each way ("status 0": 20), keyed by ending().
using tally = std::map<std::string, int>;

// One line: "[ tally    ] what: 18 x status 0; 2 x status 1; more".
void report_tally(const std::string &what, const tally &counts, const std::string &more = "");

// Kills the X server under a game started in `working_dir` from `binary`:
// right after exec when not `in_play`, else once its first frame shows;
// `until_kill` runs in between, given the server's connection (a pause, or a
// player's input). The game must end with status 1 within END_LIMIT_S,
// saying in one line that it lost the display, or, killed before it had one,
// that it could not open one; and leave no shared memory behind. Each of
// these is checked here. Returns the ending for a tally ("status 1, lost the
// display"); `on_fault`, when given, is called on the game, still there if it
// hung, whenever the ending is not one of those two.
std::string kill_server_under_game(bool in_play, const std::function<void(Display *)> &until_kill,
                                   const std::string &working_dir, const std::string &binary,
                                   const std::function<void(game_run &, const std::string &)> &on_fault = nullptr);

// The lines in `text`: a game says why it ended in one.
int lines_in(const std::string &text);

// The endings kill_server_under_game counts as right.
extern const char LOST_THE_DISPLAY[], NEVER_HAD_A_DISPLAY[];
