// The reading of valgrind's log that judges the long play under valgrind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memcheck_report.h"

namespace {

// A leak record as memcheck writes it, allocated through `frames` (innermost first).
std::string leak_record(const std::vector<std::string> &frames)
{
    std::string record = "==4242== 1,536 bytes in 1 blocks are definitely lost in loss record 7 of 9\n"
                         "==4242==    at 0x4848899: malloc (vg_replace_malloc.c:381)\n";
    for (const std::string &frame : frames)
        record += "==4242==    by 0x10C2A4: " + frame + "\n";
    return record + "==4242== \n";
}

// The leak count that judges the valgrind session: a definite leak whose
// stack passes through any of the game's source files counts, one that stays
// in the library and the runtime does not.
TEST(MemcheckReport, ALeakThroughAnyOfTheGamesSourceFilesCounts)
{
    const std::vector<std::string> files = source_files_under(VELKOR_SOURCE_DIR "/src");
    ASSERT_FALSE(files.empty()) << "no source file under " VELKOR_SOURCE_DIR "/src";
    const std::string library_only = leak_record({"_xwin_create_screen (xwin.c:1021)", "set_gfx_mode (graphics.c:586)"});
    EXPECT_EQ(memcheck_report(library_only, files).game_leaks, 0);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string log = library_only +
                          leak_record({"create_bitmap_ex (graphics.c:1043)", "some_step (" + file + ":42)",
                                       "__libc_start_call_main (libc_start_call_main.h:58)"}) +
                          "==4242== ERROR SUMMARY: 1 errors from 1 contexts\n";
        memcheck_report report(log, files);
        EXPECT_EQ(report.game_leaks, 1) << report.leak_records;
        // Only the file's own name: another with it as its tail is not the game's.
        EXPECT_EQ(memcheck_report(leak_record({"step (not_" + file + ":42)"}), files).game_leaks, 0);
    }
}

}  // namespace
