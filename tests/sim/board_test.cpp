// What survives a power cycle: the board file read before power-on and the
// cause of the end of a run, written when it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "simtest.h"

namespace {

// Checks the board settings reader from plain text up to a boot, then the record a run leaves when
// it ends. The first two tests hand text to the reader, one with chosen cases and one with random
// ones. The others go through real files in the temp directory, named with the process id so that
// test processes running side by side don't share one.
TEST(BoardFile, SettingsAreReadAndCheckedLineByLine) {
    SimConfig cfg;
    std::string err;
    ASSERT_TRUE(sim_loadBoardText("# 32 MB part\nchipVersion = 0x22\n\n  straps=3 # comment\n"
                                  "chipId = 0x123456\nchipIdWord=7\nimageEnd = 0x50800000\n"
                                  "sensor = ar0830",
                                  &cfg, &err))
        << err;
    EXPECT_EQ(cfg.sensor, simSensorAr0830);
    EXPECT_EQ(cfg.chipVersion, 0x22);
    EXPECT_EQ(cfg.straps, 3);
    EXPECT_EQ(cfg.chipId, 0x123456u);
    EXPECT_EQ(cfg.chipIdWord, 7u);
    EXPECT_EQ(cfg.imageEnd, 0x50800000u);

    struct Bad {
        const char *text;
        const char *error;
    };
    // The numeric cases sit just past their limits: 256 after 255, 16 after 15, and 0x1000000 is
    // the first value that needs a 25th bit. The blank line ahead of straps shows that empty lines
    // count in the reported line number.
    for (const Bad &b :
         {Bad{"chipVersion = 256", "line 1: chipVersion must be 0 to 255"},
          Bad{"\nstraps = 16", "line 2: straps must be 0 to 15"},
          Bad{"chipId = 0x1000000", "line 1: chipId must fit 24 bits"},
          Bad{"imageEnd = 0x40000000", "line 1: imageEnd must be a word address"},
          Bad{"imageEnd = 0x50000002", "line 1: imageEnd must be a word address"},
          Bad{"chipVersion = -1", "line 1: chipVersion"},
          Bad{"chipVersion = 12abc", "line 1: chipVersion"},
          Bad{"chipVersion =", "line 1: chipVersion"}, Bad{"fuse = 1", "line 1: unknown setting"},
          Bad{"chipVersion 0x21", "line 1: expected name = value"},
          Bad{"sensor = AR0130", "line 1: sensor must be ar0130, mt9m024, ar0830 or none"},
          Bad{"sensor = 1", "line 1: sensor must be"}}) {
        SimConfig c;
        c.chipVersion = 0x21;
        std::string e;
        EXPECT_FALSE(sim_loadBoardText(b.text, &c, &e)) << b.text;
        // rfind with position 0 can only match at the start, so this is a prefix test and a row
        // may give just the beginning of the message.
        EXPECT_EQ(e.rfind(b.error, 0), 0u) << b.text << " -> " << e;
        EXPECT_EQ(c.chipVersion, 0x21); // unchanged
    }
    EXPECT_FALSE(sim_loadBoardFile("/nonexistent/board.txt", &cfg, &err));
    EXPECT_EQ(err, "cannot read /nonexistent/board.txt");
}

TEST(BoardFile, RandomTextNeverBreaksTheReader) {
    // The fixed seed brings up the same 3000 texts in each run, so a failure can be repeated.
    std::mt19937 rng(99);
    const std::string pieces[] = {
        "chipVersion", "straps", "imageEnd", "chipId", "=",
        " ",           "\n",     "#",        "0x",     "5",
        "F",           "-",      "\0",       "\xFF",   "99999999999999999999"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        int n = int(rng() % 12);
        for (int k = 0; k < n; ++k)
            text += pieces[rng() % std::size(pieces)];
        SimConfig cfg;
        std::string err;
        // An accepted text may set only some fields or none, so the ranges below bind the defaults
        // of SimConfig too.
        if (sim_loadBoardText(text, &cfg, &err)) {
            EXPECT_LE(cfg.straps, 15);
            EXPECT_GE(cfg.imageEnd, 0x50000000u);
            EXPECT_LE(cfg.imageEnd, 0x50F00000u);
        } else {
            EXPECT_EQ(err.rfind("line ", 0), 0u) << err;
        }
    }
}

TEST(BoardFile, BootUsesTheFileSettings) {
    std::string path = testing::TempDir() + "kxsim_board_" + std::to_string(getpid()) + ".txt";
    { std::ofstream(path) << "chipVersion = 0x22\n"; }
    SimConfig cfg;
    std::string err;
    ASSERT_TRUE(sim_loadBoardFile(path.c_str(), &cfg, &err)) << err;
    std::remove(path.c_str());
    simtest::boot(cfg);
    EXPECT_EQ(TopOfStack, 0x52000000u);
}

TEST(HaltCause, TheEndOfARunIsRecorded) {
    static std::string path;
    path = testing::TempDir() + "kxsim_cause_" + std::to_string(getpid()) + ".txt";
    // A file left by an earlier run could let the check at the end pass without a new record.
    std::remove(path.c_str());
    // exceptionHandler ends the process, so it runs in a child of the test; the file is what
    // carries the cause back to the parent.
    EXPECT_EXIT(
        {
            SimConfig cfg;
            cfg.causeFile = path.c_str();
            simtest::boot(cfg);
            exceptionHandler();
        },
        ::testing::ExitedWithCode(simHaltWatchdog), "");
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("watchdog reset: watchdog at ", 0), 0u) << line;
    std::remove(path.c_str());
}

} // namespace
