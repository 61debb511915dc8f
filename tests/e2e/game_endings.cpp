/*
 * Runs a game in a virtual X server of its own, kills that server, and boils the exit status and
 * the error output down to one verdict string. The verdict equals one of the two constants below
 * only when status and message both fit, so a single comparison checks both. Failures are added to
 * the running test without stopping it, and a short string still comes back for the tally.
 */
#include <gtest/gtest.h>

#include "game_endings.h"

#include <cstring>
#include <iostream>

#include "screen_reading.h"
#include "x_session.h"

const char LOST_THE_DISPLAY[] = "status 1, lost the display";
const char NEVER_HAD_A_DISPLAY[] = "status 1, no display";

// The game's ending with what it said of the display, in the words of one of
// the two right endings above.
static std::string ending_saying(int status, const char *right_ending)
{
    // The real status goes before the constant's text from its comma on: "status 0" gives "status
    // 0, lost the display", which matches neither right ending.
    return ending(status) + strchr(right_ending, ',');
}

void report_tally(const std::string &what, const tally &counts, const std::string &more)
{
    std::cout << "[ tally    ] " << what << ":";
    for (const auto &[ending_seen, count] : counts)
        std::cout << " " << count << " x " << ending_seen << ";";
    std::cout << more << std::endl;
}

int lines_in(const std::string &text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

std::string kill_server_under_game(bool in_play, const std::function<void(Display *)> &until_kill,
                                   const std::string &working_dir, const std::string &binary,
                                   const std::function<void(game_run &, const std::string &)> &on_fault)
{
    xvfb_server x(SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!x.running()) {
        ADD_FAILURE() << "no X server to kill";
        return "no X server";
    }
    game_run game(x.display_name(), working_dir, binary);
    if (in_play && !wait_for_first_frame(x.display())) {
        ADD_FAILURE() << "no first frame before the kill: " << game.error_output();
        return "no first frame";
    }
    until_kill(x.display());
    x.kill_now();
    int status = game.wait_for_exit(END_LIMIT_S);
    std::string said = game.error_output();
    bool lost = said == "velkor: lost the display\n";
    // A game in play has shown a frame, so this message cannot excuse it. The reason after the
    // prefix may vary, but not run to a second line.
    bool never_had = !in_play && said.rfind("velkor: cannot open a display", 0) == 0 && lines_in(said) == 1;
    std::string verdict = lost        ? ending_saying(status, LOST_THE_DISPLAY)
                          : never_had ? ending_saying(status, NEVER_HAD_A_DISPLAY)
                                      : ending(status) + ", said other";
    if (verdict != LOST_THE_DISPLAY && verdict != NEVER_HAD_A_DISPLAY) {
        ADD_FAILURE() << verdict << ": " << said;
        if (on_fault)
            on_fault(game, verdict);
    } else if (!shared_memory_freed(game.process_id())) {
        ADD_FAILURE() << "shared memory left by game " << game.process_id();
        return "segment left";
    }
    return verdict;
}
