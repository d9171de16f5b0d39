// The linear rows of DataBar composite symbols carry the linkage flag:
// every reader answers 2 with the linear component's own text.
#include <gtest/gtest.h>

#include "databar_support.h"

namespace {

// Pairs the linear component's data with a mode: ("0123456789012", 1) gives
// "--primary=0123456789012" and "--mode=1". The composite data is passed to zintRows separately.
std::vector<std::string> ccArgs(const char *primary, int mode) {
    return {std::string("--primary=") + primary, "--mode=" + std::to_string(mode)};
}

TEST(DataBarLinkage, OmnidirectionalStackedAndLimited) {
    // 0000000000000 sits exactly on the linkage offset of each form.
    for (const char *v : {"0000000000000", "0123456789012", "1999999999999"}) {
        for (int mode : {1, 2}) {
            const auto omn = zintRows("DBAR_OMN_CC", "[10]ABC123", ccArgs(v, mode));
            // A fatal check, because back() on an empty vector is undefined. Two rows are the
            // least that can hold a composite row above the linear one.
            ASSERT_GE(omn.size(), 2u) << v;
            for (bool reversed : {false, true}) {
                // A fresh state per direction, so the reversed read cannot succeed on votes left
                // by the forward one.
                DataBarLineState d;
                resetStates(d);
                const LineResult r = readOmni(d, lineWidths(omn.back(), {30, 2, 0, reversed, 3}));
                EXPECT_EQ(r.code, 2) << v;
                EXPECT_EQ(r.text, gtinText(v));
            }
            const auto ltd = zintRows("DBAR_LTD_CC", "[10]ABC123", ccArgs(v, mode));
            ASSERT_GE(ltd.size(), 2u);
            const LineResult l = readLimited(lineWidths(ltd.back(), {30, 2, 0, false, 4}));
            EXPECT_EQ(l.code, 2) << v;
            EXPECT_EQ(l.text, gtinText(v));
        }
        for (const char *type : {"DBAR_STK_CC", "DBAR_OMNSTK_CC"}) {
            const auto rows = zintRows(type, "[10]ABC123", ccArgs(v, 1));
            // Counted from the end, as the composite rows come first. The bottom row is size - 1,
            // so 3 leaves one separator row between the two halves and 5 leaves three.
            const size_t top = rows.size() - (std::string(type) == "DBAR_STK_CC" ? 3 : 5);
            DataBarLineState d;
            resetStates(d);
            readOmni(d, lineWidths(rows[top], {30, 0, 0, false, 5}));
            readOmni(d, lineWidths(rows[top], {30, 1, 0, false, 6}));
            // The same state must serve all three reads: the bottom row holds only half the
            // characters, and the top row's come from d.
            const LineResult r = readOmni(d, lineWidths(rows.back(), {30, 1, 0, false, 7}));
            EXPECT_EQ(r.code, 2) << type;
            EXPECT_EQ(r.text, gtinText(v));
            EXPECT_EQ(d.rowHint, 2);
        }
    }
}

TEST(DataBarLinkage, Expanded) {
    const char *primary = "[01]90012345678908[3103]001750";
    for (int mode : {1, 2}) {
        const auto rows = zintRows("DBAR_EXP_CC", "[10]ABC123", ccArgs(primary, mode));
        ASSERT_GE(rows.size(), 2u);
        DataBarLineState d;
        resetStates(d);
        const LineResult r = readExpanded(d, lineWidths(rows.back(), {30, 2, 0, true, 8}));
        EXPECT_EQ(r.code, 2);
        // The brackets of the primary are not part of the text.
        EXPECT_EQ(r.text, "0190012345678908"
                          "3103001750");
    }
    // Expanded Stacked: the rows of the linear component, bottom up.
    const auto rows = zintRows("DBAR_EXPSTK_CC", "[10]ABC123",
                               {std::string("--primary=") + primary, "--mode=1", "--cols=2"});
    ASSERT_GE(rows.size(), 5u);
    DataBarLineState d;
    resetStates(d);
    LineResult r;
    // The test uses k before the decrement, so five rows give k = 4 down to 0 without unsigned
    // wraparound in the body. Stopping at 2 keeps a later row from overwriting r.
    for (size_t k = rows.size(); k-- > 0 && r.code != 2;)
        r = readExpanded(d, lineWidths(rows[k], {30, 1, 0, false, 9}));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, "0190012345678908"
                      "3103001750");
}

} // namespace
