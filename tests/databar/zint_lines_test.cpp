// The DataBar readers on the element widths of zint symbols: every form,
// several module sizes, jitter, a growing module and both directions;
// stacked forms fed row by row.
#include <gtest/gtest.h>

#include "databar_support.h"

namespace {

// Each row gives scale, jitter, growth in percent from one end to the other, direction and seed.
// The last two rows combine jitter with growth, once in each direction. The seeds 1 to 5 differ,
// so the seed printed by a failed check names the shape.
const LineShape kShapes[] = {
    {20, 0, 0, false, 1},  {30, 3, 0, true, 2},  {45, 5, 0, false, 3},
    {25, 2, 10, false, 4}, {35, 3, 10, true, 5},
};

TEST(DataBarLines, OmnidirectionalAndTruncated) {
    const char *values[] = {"0123456789012", "0000000000000", "9999999999999", "2012345678901",
                            "4006381333931"};
    for (const char *type : {"DBAR_OMN", "DBAR_OMN"}) {
        for (const char *v : values) {
            const auto rows = zintRows(type, v);
            ASSERT_EQ(rows.size(), 1u) << type;
            for (const LineShape &shape : kShapes) {
                // A fresh state for each line, so that no character read from an earlier shape can
                // help complete this one: a single line has to deliver the whole symbol.
                DataBarLineState d;
                resetStates(d);
                const LineResult r = readOmni(d, lineWidths(rows[0], shape));
                EXPECT_EQ(r.code, 1) << v << " scale " << shape.scale << " seed " << shape.seed;
                EXPECT_EQ(r.text, gtinText(v)) << v << " seed " << shape.seed;
                // A line that holds both pairs leaves the row hint at 0; the stacked test below
                // expects 1 after the first row and 2 after the last.
                EXPECT_EQ(d.rowHint, 0);
            }
        }
    }
}

// Only the first and last rows are fed, since they carry the pairs; the rows between them are
// separators. One state is kept over the three lines, because the symbol is completed from
// characters remembered between calls.
TEST(DataBarLines, StackedRowByRow) {
    for (const char *type : {"DBAR_STK", "DBAR_OMNSTK"}) {
        for (const char *v : {"0123456789012", "7654321098765"}) {
            const auto rows = zintRows(type, v);
            ASSERT_GE(rows.size(), 3u);
            for (bool reversed : {false, true}) {
                LineShape shape{30, 2, 0, reversed, 7};
                DataBarLineState d;
                resetStates(d);
                const LineResult a = readOmni(d, lineWidths(rows.front(), shape));
                // One line of the first row is not yet reported as a partial read.
                EXPECT_EQ(a.code, -1) << type;
                EXPECT_EQ(d.rowHint, 1);
                // Another seed gives other jitter, so the second line is a new measurement of the
                // row and not a copy of the first.
                shape.seed = 8;
                const LineResult b = readOmni(d, lineWidths(rows.front(), shape));
                // With the row read twice the reader reports progress without a text; either of
                // the two partial codes is accepted here.
                EXPECT_TRUE(b.code == 11 || b.code == 31) << type << " " << b.code;
                const LineResult c = readOmni(d, lineWidths(rows.back(), shape));
                EXPECT_EQ(c.code, 1) << type;
                EXPECT_EQ(c.text, gtinText(v));
                EXPECT_EQ(d.rowHint, 2) << type;
            }
        }
    }
}

// A stacked symbol put together from lines: a character read for the first
// time beside the other character of its pair, which earlier lines crossing
// that pair read without it, waits for a second read (such a line may have
// drifted out of its row into the separator); beside a partner read once
// before, it completes the symbol at once.
TEST(DataBarLines, StackedCharacterFirstReadBesideAConfirmedPartnerWaits) {
    const char *v = "0950110153000";
    const auto rows = zintRows("DBAR_STK", v);
    ASSERT_GE(rows.size(), 3u);
    // A pair is 21 elements, and one more at each end makes 23. The fixed indices 1 to 8 used
    // below depend on this layout.
    ASSERT_EQ(rows.front().size(), 23u);
    // Row 1 with its outside character (elements 1-8) unreadable.
    std::vector<int32_t> noOutside = rows.front();
    // Eight elements of 2 modules add up to 16, the width of an outside character, so the finder
    // and the inside character stay where they were and can still be read.
    for (int32_t k = 1; k <= 8; ++k)
        noOutside[k] = 2;
    // Both code 1 and code 2 count as a delivered symbol, so a line that should wait may return
    // any other code.
    auto delivered = [](const LineResult &r) { return r.code == 1 || r.code == 2; };
    struct Case {
        int32_t insideOnlyLines; // lines reading row 1's inside character alone
        bool completesAtOnce;
    };
    // The limit lies between one and two earlier reads of the inside character alone: with 0 or 1
    // the full line completes the symbol, with 2 or 3 it has to wait.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
        for (bool reversed : {false, true}) {
            const std::string where =
                std::to_string(c.insideOnlyLines) + " lines" + (reversed ? " reversed" : "");
            LineShape shape{30, 2, 0, reversed, 7};
            DataBarLineState d;
            resetStates(d);
            // The other row is read twice first, so that only the state of row 1's characters
            // decides whether the symbol completes.
            for (int32_t k = 0; k < 2; ++k) {
                shape.seed = 7 + k;
                EXPECT_FALSE(delivered(readOmni(d, lineWidths(rows.back(), shape)))) << where;
            }
            for (int32_t k = 0; k < c.insideOnlyLines; ++k) {
                shape.seed = 20 + k;
                EXPECT_FALSE(delivered(readOmni(d, lineWidths(noOutside, shape)))) << where;
            }
            shape.seed = 30;
            const LineResult a = readOmni(d, lineWidths(rows.front(), shape));
            if (c.completesAtOnce) {
                EXPECT_EQ(a.code, 1) << where;
                EXPECT_EQ(a.text, gtinText(v)) << where;
                continue;
            }
            EXPECT_FALSE(delivered(a)) << where;
            // The second read of the outside character, with new jitter, is what the waiting
            // symbol needed, so this line must deliver.
            shape.seed = 31;
            const LineResult b = readOmni(d, lineWidths(rows.front(), shape));
            EXPECT_EQ(b.code, 1) << where;
            EXPECT_EQ(b.text, gtinText(v)) << where;
        }
    }
}

// readLimited takes no state, so each line is decoded by itself. The values start with 0 or 1
// because DataBar Limited encodes no other leading digit; 1999999999999 is the largest it can
// hold.
TEST(DataBarLines, Limited) {
    for (const char *v : {"0123456789012", "1999999999999", "0000000000000", "1501234567890"}) {
        const auto rows = zintRows("DBAR_LTD", v);
        ASSERT_EQ(rows.size(), 1u);
        for (LineShape shape : kShapes) {
            const LineResult r = readLimited(lineWidths(rows[0], shape));
            EXPECT_EQ(r.code, 1) << v << " seed " << shape.seed;
            EXPECT_EQ(r.text, gtinText(v)) << v << " seed " << shape.seed;
        }
        // A module growing 20 % from one end to the other.
        for (bool reversed : {false, true}) {
            // Growth without jitter, at twice the largest growth in kShapes, tested from both ends
            // because the reader meets the narrow modules first in one direction and last in the
            // other.
            const LineResult r = readLimited(lineWidths(rows[0], {30, 0, 20, reversed, 9}));
            EXPECT_EQ(r.code, 1) << v << " growth 20 %";
            EXPECT_EQ(r.text, gtinText(v));
        }
    }
}

struct ExpandedCase {
    const char *data;
    // The expected text drops the brackets and puts \x1d only after a variable-length field that
    // another field follows: [10]ABC123[21]XYZ needs it after ABC123, while the fixed-length 01
    // and 3103 fields run straight on.
    const char *text;
};
// Literals stay split after \x1d, because a hex escape takes in every hex digit that follows it:
// "\x1d21" would be read as one escape and not as the separator followed by 21.
const ExpandedCase kExpanded[] = {
    {"[01]90012345678908[3103]001750", "0190012345678908"
                                       "3103001750"}, // 0100
    {"[01]90012345678908[3202]001750", "0190012345678908"
                                       "3202001750"}, // 0101
    {"[01]90012345678908[3922]795", "0190012345678908"
                                    "3922795"}, // 01100
    {"[01]90012345678908[3932]97812345", "0190012345678908"
                                         "393297812345"}, // 01101
    {"[01]90012345678908[3102]001750[11]100312", "0190012345678908"
                                                 "310200175011100312"}, // 0111
    {"[01]98898765432106[3202]012345[15]991231", "0198898765432106"
                                                 "320201234515991231"},
    {"[01]12345678901231[10]ABC123", "0112345678901231"
                                     "10ABC123"}, // 1
    {"[10]ABC123[21]XYZ", "10ABC123\x1d"
                          "21XYZ"}, // 00
    {"[90]1234567890ABCDEFGHIJKLMNOPQ", "901234567890ABCDEFGHIJKLMNOPQ"},
    {"[21]a!%&*+,-./:;<=>?_z", "21a!%&*+,-./:;<=>?_z"},
    {"[21]\"'()x[8004]Ab12", "21\"'()x\x1d"
                             "8004Ab12"},
};

TEST(DataBarLines, Expanded) {
    for (const ExpandedCase &c : kExpanded) {
        const auto rows = zintRows("DBAR_EXP", c.data);
        ASSERT_EQ(rows.size(), 1u) << c.data;
        for (const LineShape &shape : kShapes) {
            DataBarLineState d;
            resetStates(d);
            const LineResult r = readExpanded(d, lineWidths(rows[0], shape));
            EXPECT_EQ(r.code, 1) << c.data << " seed " << shape.seed;
            EXPECT_EQ(r.text, c.text) << c.data << " seed " << shape.seed;
        }
    }
}

TEST(DataBarLines, ExpandedStackedRowByRow) {
    for (int cols = 1; cols <= 3; ++cols) {
        for (const ExpandedCase &c : kExpanded) {
            const auto rows = zintRows("DBAR_EXPSTK", c.data, {"--cols=" + std::to_string(cols)});
            ASSERT_GE(rows.size(), 1u);
            // One state serves all rows of a symbol, unlike in the single-row test, since the rows
            // are joined through it.
            DataBarLineState d;
            resetStates(d);
            LineResult r;
            int dataRows = 0;
            // Three separator rows lie between two data rows, so steps of four land on data rows:
            // with 9 rows, k takes 0, 4 and 8.
            for (size_t k = 0; k < rows.size(); k += 4) {
                ++dataRows;
                r = readExpanded(d, lineWidths(rows[k], {30, 2, 0, false, 11}));
                // Every data row but the last must report a partial read. The checks after the
                // loop then see the result of the last row, which must complete the text.
                if (k + 4 < rows.size()) {
                    EXPECT_TRUE(r.code == 51 || r.code == 52)
                        << c.data << " row " << k << " code " << r.code;
                }
            }
            EXPECT_EQ(r.code, 1) << c.data << " cols " << cols;
            EXPECT_EQ(r.text, c.text) << c.data << " cols " << cols;
        }
    }
}

} // namespace
