// kxdecode reads GS1 DataBar Omnidirectional, Limited and Expanded from PNG
// files written by zint, as a user runs it on a generated symbol: the one
// symbol, its element-string text and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeDataBar, ReadsZintPngFiles) {
    struct Case {
        const char *type, *data, *symbology, *text;
    };
    const Case cases[] = {
        {"DBAR_OMN", "0950110153000", "DataBar", "0109501101530003"},
        {"DBAR_LTD", "0950110153000", "DataBarLimited", "0109501101530003"},
        {"DBAR_EXP", "[01]98898765432106[3202]012345[15]991231", "DataBarExpanded",
         "0198898765432106320201234515991231"},
    };
    TempDir dir("kxdatabar");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string file = dir.file("databar.png");
        int status = 0;
        // zint's scale 1.5 is 3 pixels per module.
        runCommandOutput(std::string("zint -b ") + c.type + " --scale=1.5 -o '" + file + "' -d '" +
                             c.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --json '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.symbology + "\""), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos) << out;
        EXPECT_NE(out.find("\"aim\":\"]e0\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

// With every symbology on, the guard and first finder at the left end of a
// DataBar Expanded symbol (a short run of bars of one or two widths) pass
// for a Pharmacode. The symbol with its checks is read, and the piece of it
// is no Pharmacode: one result, the DataBar's.
TEST(KxdecodeDataBar, EveryCodeOnReadsNoPharmacodeInADataBar) {
    struct Case {
        const char *type, *options, *symbology;
    };
    const Case cases[] = {
        {"DBAR_EXP", "--module 2 --angle 5 --blur 0.6 --seed 2", "DataBarExpanded"},
        {"DBAR_EXPSTK", "--zint=--cols=2 --module 2 --blur 1.0 --seed 1", "DataBarExpandedStacked"},
    };
    TempDir dir("kxdatabarall");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        const std::string file = dir.file("databar.pgm");
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " -b " + c.type +
                             " -d '[01]90012345678908[3102]001750[11]100312' --zint=--gs1 " +
                             c.options + " --height 34 --noise 6 --size 640x480 -o '" + file + "'",
                         &status);
        ASSERT_EQ(status, 0) << "kxrender failed";
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, file + ": " + c.symbology + ": 0190012345678908310200175011100312\n");
    }
}

} // namespace
