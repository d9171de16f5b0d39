// Reading zint module dumps.
#include <gtest/gtest.h>

#include "modules.h"

namespace {

struct DumpCase {
    const char *name;
    const char *text;
    int width;
    int cols;
    int rows;
    const char *firstRow; // '1' dark, '0' light
};

TEST(ModulesDump, ParsesRowsAndTrimsPadding) {
    const DumpCase cases[] = {
        {"one row, padding trimmed", "D2 14 6\n", 0, 19, 1, "1101001000010100011"},
        {"light last column trimmed", "FE\nF8\n80\n", 0, 7, 3, "1111111"},
        {"padding kept when a row uses it", "FF\nF0\n", 0, 8, 2, "11111111"},
        {"width given", "FE FB F8\n82 3A 08\n", 21, 21, 2, "111111101111101111111"},
        {"lower-case hex and CRLF", "a8\r\n58\r\n", 0, 5, 2, "10101"},
        {"blank lines ignored", "\nF0\n\n90\n", 0, 4, 2, "1111"},
        {"ragged rows padded light", "F0 F\nF\n", 0, 12, 2, "111100001111"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SymbolModules m;
        std::string err;
        ASSERT_TRUE(modules_parse_dump(c.text, m, err, c.width)) << err;
        EXPECT_EQ(m.cols, c.cols);
        EXPECT_EQ(m.rows, c.rows);
        ASSERT_EQ(m.rowHeights.size(), static_cast<size_t>(c.rows));
        std::string row;
        for (int x = 0; x < m.cols; ++x) {
            row += m.dark(x, 0) ? '1' : '0';
        }
        EXPECT_EQ(row, c.firstRow);
    }
}

TEST(ModulesDump, RejectsBadText) {
    const struct {
        const char *text;
        int width;
    } cases[] = {{"", 0},    {"\n\n", 0}, {"00 00\n", 0}, {"FG\n", 0}, {"Error 123: bad\n", 0},
                 {"FF\n", 9}};
    for (const auto &c : cases) {
        SymbolModules m;
        std::string err;
        EXPECT_FALSE(modules_parse_dump(c.text, m, err, c.width)) << c.text;
        EXPECT_FALSE(err.empty());
    }
}

TEST(ModulesZint, LinearMatrixAndStackedSymbols) {
    SymbolModules m;
    std::string err;
    // Code 128 of 4 characters: start, 4 data (or fewer in set C), check, stop.
    ASSERT_TRUE(modules_from_zint("CODE128", "AB12", m, err)) << err;
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols % 11, 2);
    EXPECT_TRUE(m.dark(0, 0));
    EXPECT_TRUE(m.dark(m.cols - 1, 0));
    EXPECT_DOUBLE_EQ(m.height(), 40.0);

    ASSERT_TRUE(modules_from_zint("EANX", "590123412345", m, err)) << err;
    EXPECT_EQ(m.cols, 95);

    ASSERT_TRUE(modules_from_zint("QRCODE", "HELLO", m, err, {{"--vers=1"}})) << err;
    EXPECT_EQ(m.cols, 21);
    EXPECT_EQ(m.rows, 21);
    EXPECT_DOUBLE_EQ(m.height(), 21.0);
    // Finder pattern: dark 7x7 ring with a light ring inside.
    EXPECT_TRUE(m.dark(0, 0) && m.dark(6, 6) && m.dark(2, 2));
    EXPECT_FALSE(m.dark(1, 1) || m.dark(7, 7));

    ASSERT_TRUE(modules_from_zint("PDF417", "HELLO", m, err)) << err;
    EXPECT_GT(m.rows, 2);
    EXPECT_DOUBLE_EQ(m.rowHeights[0], 3.0);

    // DataBar Expanded Stacked: data rows of the linear height with three
    // one-module separator rows between them.
    ASSERT_TRUE(
        modules_from_zint("DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231", m, err))
        << err;
    ASSERT_EQ(m.rows, 5);
    EXPECT_DOUBLE_EQ(m.rowHeights[0], 40.0);
    EXPECT_DOUBLE_EQ(m.rowHeights[2], 1.0);
    EXPECT_DOUBLE_EQ(m.height(), 83.0);

    // Composites of the stacked DataBar forms: the 2D component's rows and
    // the separator below them two modules high, then the linear
    // component's rows as tall as they are without a 2D component (the
    // upper linear row was once drawn two modules high).
    struct StackedComposite {
        const char *type;
        const char *primary;
        std::vector<double> heights;
    };
    const StackedComposite composites[] = {
        {"DBAR_EXPSTK_CC", "[01]03312345678903", {2, 2, 2, 2, 40, 1, 1, 1, 40}},
        {"DBAR_STK_CC", "0331234567890", {2, 2, 2, 2, 2, 2, 2, 5, 1, 7}},
        {"DBAR_OMNSTK_CC", "0331234567890", {2, 2, 2, 2, 2, 2, 2, 33, 1, 1, 1, 33}},
    };
    for (const StackedComposite &c : composites) {
        ASSERT_TRUE(modules_from_zint(c.type, "[10]ABC123[17]251231", m, err,
                                      {{"--primary=" + std::string(c.primary), "--mode=1"}}))
            << c.type << ": " << err;
        EXPECT_EQ(m.rowHeights, c.heights) << c.type;
    }
}

TEST(ModulesZint, ReportsZintErrors) {
    SymbolModules m;
    std::string err;
    EXPECT_FALSE(modules_from_zint("EANX", "ABC", m, err));
    EXPECT_NE(err.find("zint"), std::string::npos) << err;
    EXPECT_FALSE(modules_from_zint("NOSUCHTYPE", "1", m, err));
    EXPECT_FALSE(err.empty());
}

TEST(ModulesZint, CommandRunnerReportsStatus) {
    std::string out, errText;
    EXPECT_EQ(toolkit_run_command({"sh", "-c", "echo hi; echo oops >&2; exit 3"}, out, errText), 3);
    EXPECT_EQ(out, "hi\n");
    EXPECT_EQ(errText, "oops\n");
    EXPECT_EQ(toolkit_run_command({"/nonexistent/program"}, out, errText), -1);
}

} // namespace
