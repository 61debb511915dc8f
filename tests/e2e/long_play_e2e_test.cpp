// A play bot pressing everything but ESC, at random, for minutes against the
// real game in its own Xvfb (once under valgrind in the long mode): frames
// keep coming, memory stays flat, and ESC ends the game with status 0.
//
// VELKOR_PLAY_MINUTES sets how long the bot plays (default 1);
// VELKOR_PLAY_VALGRIND=1 also runs its session under valgrind memcheck.
#include "game_in_x.h"

#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "memcheck_report.h"
#include "read_file.h"

namespace fs = std::filesystem;

namespace {

double play_minutes()
{
    const char *setting = getenv("VELKOR_PLAY_MINUTES");
    double minutes = setting ? atof(setting) : 1.0;
    return minutes > 0 ? minutes : 1.0;
}

// Everything a player can press but ESC, at random, anywhere on the screen.
class play_bot {
public:
    play_bot(Display *display, unsigned seed, int hold_ms) : d(display), random(seed), hold(hold_ms) {}

    void act()
    {
        int what = pick(100);
        if (what < 50) {
            move_pointer(d, pick(SCREEN_WIDTH), pick(SCREEN_HEIGHT));
            pause_ms(hold / 2);
            press_button(d, 1 + pick(3), hold + pick(hold));
            clicks++;
        } else if (what < 58) {
            move_pointer(d, pick(SCREEN_WIDTH), pick(SCREEN_HEIGHT));
        } else {
            const KeySym keys[] = {XK_F1, XK_F2, XK_F3, XK_space, XK_r, XK_F11};
            KeySym key = keys[pick(6)];
            // R is now and then held for a while, as a player reading the count would.
            int held = key == XK_r && pick(4) == 0 ? 300 + pick(1200) : hold + pick(hold);
            press_key(d, key, held);
            presses++;
        }
        pause_ms(20 + pick(130));
    }

    long clicks = 0, presses = 0;

private:
    Display *d;
    std::mt19937 random;
    int hold;
    int pick(int n) { return (int)(random() % (unsigned)n); }
};

struct rss_sample {
    double second;
    long kb;
};

class LongPlay : public GameInX {
protected:
    // Plays for `minutes`, checking every `check_every` seconds that frames
    // still come; returns the resident memory seen at each check.
    std::vector<rss_sample> play(pid_t pid, double minutes, int hold_ms, double check_every, double frame_wait)
    {
        std::vector<rss_sample> samples;
        play_bot bot(d(), 20260101u, hold_ms);
        auto start = std::chrono::steady_clock::now();
        double next_check = check_every;
        while (seconds_since(start) < minutes * 60) {
            bot.act();
            if (seconds_since(start) >= next_check) {
                EXPECT_TRUE(presents_frames(frame_wait)) << "no frame after " << seconds_since(start) << " s";
                if (HasFailure())
                    break;
                samples.push_back({seconds_since(start), resident_kb(pid)});
                next_check = seconds_since(start) + check_every;
            }
        }
        printf("[ play ] %.1f minutes: %ld clicks, %ld key presses\n", seconds_since(start) / 60, bot.clicks,
               bot.presses);
        return samples;
    }
};

TEST_F(LongPlay, RandomKeysAndClicksForMinutesKeepFramesComingAndMemoryFlat)
{
    game_run game(x.display_name(), VELKOR_ASSETS_DIR);
    ASSERT_TRUE(first_frame_at_rest()) << game.error_output();
    const double minutes = play_minutes();
    std::vector<rss_sample> samples = play(game.process_id(), minutes, 60, 10, STEP_LIMIT_S);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(game.exited()) << game.error_output();

    // Memory after the warm-up (the first minute, or the first third of a
    // shorter run) stays within a few megabytes: one tile set with its
    // background is 1.5 MB, and a lost set per map would pile up far beyond.
    const double warm_up = std::min(60.0, minutes * 60 / 3);
    long at_warm_up = -1, highest = 0, lowest = 1L << 40;
    for (const rss_sample &s : samples)
        if (s.second >= warm_up) {
            if (at_warm_up < 0)
                at_warm_up = s.kb;
            highest = std::max(highest, s.kb);
            lowest = std::min(lowest, s.kb);
        }
    ASSERT_GT(at_warm_up, 0) << "no memory sample after the warm-up";
    printf("[ play ] resident memory: %ld kB after %.0f s, then between %ld and %ld kB (%zu samples)\n", at_warm_up,
           warm_up, lowest, highest, samples.size());
    EXPECT_LE(highest - at_warm_up, 6 * 1024);

    EXPECT_EQ(quit_with_escape(d(), game), 0) << game.error_output();
    EXPECT_EQ(game.messages(), "");
}

TEST_F(LongPlay, UnderValgrindNoInvalidAccessAndNoLeakFromTheGame)
{
    if (!getenv("VELKOR_PLAY_VALGRIND") || std::string(getenv("VELKOR_PLAY_VALGRIND")) != "1")
        GTEST_SKIP() << "the long mode (scripts/test --long) runs this one";
    const std::string folder = scratch_folder("valgrind");
    const std::string log = folder + "/memcheck.log";
    const std::string program = starter_script(
        folder, "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=30 --log-file=" +
                    log + " " + VELKOR_BINARY);
    game_run game(x.display_name(), VELKOR_ASSETS_DIR, program);
    ASSERT_TRUE(first_frame_at_rest(300)) << game.error_output();
    // Under valgrind the game runs many times slower: inputs are held longer
    // and frames get minutes to come.
    // The starter script execs valgrind, which runs the game in its own process.
    play(game.process_id(), play_minutes(), 300, 30, 240);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(quit_with_escape(d(), game, 600), 0) << game.error_output();

    memcheck_report report(read_file(log), source_files_under(VELKOR_SOURCE_DIR "/src"));
    printf("[ valgrind ] %d invalid reads, %d invalid writes, %d definite leaks through the game's code\n%s",
           report.invalid_reads, report.invalid_writes, report.game_leaks, report.summary.c_str());
    EXPECT_NE(report.summary.find("ERROR SUMMARY"), std::string::npos) << "no valgrind report in " << log;
    EXPECT_EQ(report.invalid_reads, 0);
    EXPECT_EQ(report.invalid_writes, 0);
    EXPECT_EQ(report.game_leaks, 0) << report.leak_records;
    if (!HasFailure())
        fs::remove_all(folder);
}

}  // namespace
