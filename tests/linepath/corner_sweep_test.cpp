// Corners of Code 128 reads over a sweep of angles: every delivered
// quadrilateral lies close to the symbol's true corners, and nothing else
// is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "linepath_support.h"

namespace {

// Every 10 degrees at 2 and 3 px/module under mild blur and noise. A bar
// line traced short at one end used to leave the quadrilateral repair
// growing the wrong corner (or the right one to a wrong place): corners
// 24 to 58 px off. The bound left is that of the bar-line trace itself,
// whose ends stop up to two modules short of the bars' ends or off the
// edge by a pixel: two modules plus 2 px (measured worst 5.7 px at 2 px
// and 6.3 px at 3 px/module).
TEST(LinePathCorners, EveryReadOverAnAngleSweepHasCloseCorners) {
    const char *text = "KX4270-Test 123";
    const SymbolModules &m = zintSymbol("CODE128", text, {"--quietzones"});
    ASSERT_GT(m.cols, 0);
    LineDecoder dec;
    int reads = 0, total = 0;
    double worst = 0;
    uint32_t seed = 21;
    for (double mod : {2.0, 3.0}) {
        for (int angle = 0; angle < 360; angle += 10) {
            SCOPED_TRACE(testing::Message() << mod << " px/module, " << angle << " degrees");
            RenderedSymbol where;
            dec.decode(renderShot(m, {mod, double(angle), 0.7, 4.0, seed++, 10}, &where));
            ++total;
            EXPECT_LE(dec.results.size(), 1u);
            for (const Delivered &d : dec.results) {
                EXPECT_EQ(d.text, text);
                EXPECT_EQ(d.symbology, 1u << 13);
                const double e = cornerError(d, where);
                EXPECT_LE(e, 2 * mod + 2);
                worst = std::max(worst, e);
                ++reads;
            }
        }
    }
    std::printf("%d reads of %d shots, largest corner error %.2f px\n", reads, total, worst);
    // Every shot read today; the floor leaves room for one lost read.
    EXPECT_GE(reads, total - 1);
}

} // namespace
