// Aztec end to end over the shared rate grid (random data, 2.5 to 6 px a
// module, every 15 degrees, blur and noise, white or grey ground), and the
// same grid negated (light symbols on a dark ground, as an image editor's
// negate makes them) read with the Aztec polarity property.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "aztec_support.h"
#include "kxd_properties.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

// The seed chooses the length: 8, 30 and 52 characters give compact
// symbols of 1 to 4 layers (15 to 27 modules; one 52-character text takes
// a full-range 31), 74 a full-range symbol of 37 modules: 89 compact and
// 31 full-range shots. The test checks that both kinds occur.
std::string gridText(const GridShot &s) {
    return gridRandomText(s.seed, 8 + static_cast<int>(s.seed % 4) * 22);
}

GreyImage gridImage(const GridShot &s, const std::string &text, bool negate, int *modules) {
    SymbolPlacement p;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = 4;
    GreyImage img = renderAztec(text, {}, p, gridShotOptions(s), nullptr, modules);
    return negate ? negateImage(std::move(img)) : img;
}

struct Table {
    int reads = 0, shots = 0, misreads = 0, compact = 0, fullRange = 0;
};

// Decodes every shot of the grid; the negated grid is read with the
// polarity property at 0 (either) and -1 (light on dark only) by turns of
// four shots (60 degrees), so that each setting meets every length, every
// condition and every module size.
Table readGrid(bool negate) {
    Table t;
    for (const GridShot &s : gridShots()) {
        const std::string text = gridText(s);
        int modules = 0;
        const GreyImage img = gridImage(s, text, negate, &modules);
        // zint takes the compact form whenever the data fits it.
        if (modules <= 27)
            ++t.compact;
        else
            ++t.fullRange;
        const int polarity = negate ? ((s.seed - 1) / 4 % 2 == 0 ? 0 : -1) : 1;
        AztecDecoder dec({{decoderParam_AZTCpolarity, polarity}});
        dec.decode(img);
        bool read = false;
        for (const AztecRead &r : dec.reads) {
            if (r.text == text) {
                read = true;
                // A light symbol's result says so (bit 1 of the flags).
                EXPECT_EQ((r.flags & 2) != 0, negate) << gridShotName(s);
            } else {
                ++t.misreads;
                ADD_FAILURE() << gridShotName(s) << ", " << modules << " modules: misread \""
                              << r.text << "\"";
            }
        }
        ++t.shots;
        t.reads += read;
        if (!read)
            std::printf(
                "not read: %s, %d modules%s\n", gridShotName(s).c_str(), modules,
                negate ? (polarity == 0 ? ", negated, polarity 0" : ", negated, polarity -1") : "");
    }
    return t;
}

// Reads of the 120 shots of each table (120 of 120 measured on both, as
// they were when the tables were first written), less a margin.
constexpr int kGridFloor = 118;
constexpr int kNegatedFloor = 118;

TEST(AztecGridRate, ReadRateAndNoMisread) {
    const Table t = readGrid(false);
    std::printf("Aztec read rate over the grid: %d of %d (%d compact, %d full-range), %d "
                "misreads\n",
                t.reads, t.shots, t.compact, t.fullRange, t.misreads);
    EXPECT_GT(t.compact, 0);
    EXPECT_GT(t.fullRange, 0);
    EXPECT_EQ(t.misreads, 0);
    EXPECT_GE(t.reads, kGridFloor);
}

TEST(AztecGridRate, NegatedGridWithPolarityProperty) {
    const Table t = readGrid(true);
    std::printf("Aztec light on dark over the grid: %d of %d, %d misreads\n", t.reads, t.shots,
                t.misreads);
    EXPECT_EQ(t.misreads, 0);
    EXPECT_GE(t.reads, kNegatedFloor);
}

} // namespace
