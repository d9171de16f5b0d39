// Read rates of GS1 composite symbols (EAN-13, UPC-A, GS1-128 and DataBar,
// stacked forms too, with CC-A, CC-B or CC-C) through KXD_Decode over
// module sizes, angles, tilt, uneven light, blur and noise: a floor per
// symbol just under the measured rate, and no result anywhere with other
// data than the symbol's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"
#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/composite_data.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

struct RateRow {
    const char *type;
    const char *primary;
    int mode;           // 1 CC-A, 2 CC-B, 3 CC-C (zint picks CC-A or CC-B by size)
    const char *linear; // the linear component's text
    uint32_t bits;      // both symbology bits of the joined result
    int floor;          // joined reads of the 16 shots below
};

// A clean shot at one module size and angle, supersampled twice.
ShotConditions cleanShot(double module, double angle, uint32_t seed) {
    ShotConditions c;
    c.module = module;
    c.angle = angle;
    c.seed = seed;
    c.supersample = 2;
    return c;
}

// One shot's conditions by its place in the table: the clean, the rough
// (blur and noise) and the slanted (tilt and uneven light) kinds in turn.
ShotConditions conditionsOf(double module, double angle, int kind, uint32_t seed) {
    ShotConditions c = cleanShot(module, angle, seed);
    if (kind == 1) {
        c.blur = 0.6;
        c.noise = 5;
    } else if (kind == 2) {
        c.tilt = 15;
        c.light = 0.3;
        c.noise = 2;
    }
    return c;
}

// A DataBar composite of small modules with its 2D part read over twelve
// angles.
struct SmallRow {
    const char *type, *primary;
    int mode;
    uint32_t bits;
    double module;
    bool heavy;
    int floor; // joined reads of the 12 shots
};

// Decodes each row's symbol at 4 + 30 k degrees (7 more when heavy), k = 0
// to 11, with seed firstSeed + k: a shot reads when its one result is the
// joined text with the row's bits; at least the row's floor read, never the
// linear part alone and no other text.
void expectSmallModuleReads(const std::vector<SmallRow> &rows, uint32_t firstSeed) {
    const bool verbose = std::getenv("COMPOSITE_RATE_MISSES") != nullptr;
    TestDecoder dec({{decoderParam_COMPenableCCA, 1}, {decoderParam_COMPenableCCB, 1}});
    const std::string joined = kGtinText + kTwoDText;
    int misreads = 0;
    for (const SmallRow &row : rows) {
        const SymbolModules &m = zintSymbol(
            row.type, kTwoD,
            {"--primary=" + std::string(row.primary), "--mode=" + std::to_string(row.mode)});
        int reads = 0, alone = 0;
        for (int k = 0; k < 12; ++k) {
            const double angle = 4 + 30 * k + (row.heavy ? 7 : 0);
            dec.decode(renderConditions(m, plainOrHeavyShot(row.heavy, row.module, angle,
                                                            firstSeed + static_cast<uint32_t>(k))));
            bool read = false;
            for (const Delivered &d : dec.results) {
                if (d.text == joined && d.symbology == row.bits) {
                    read = true;
                } else if (d.text == kGtinText) {
                    ++alone;
                } else {
                    ++misreads;
                    ADD_FAILURE() << row.type << " mode " << row.mode << " at " << row.module
                                  << " px, " << angle << " deg: \"" << d.text << "\" bits "
                                  << std::hex << d.symbology << std::dec;
                }
            }
            reads += read && dec.results.size() == 1 ? 1 : 0;
            if (verbose && !read)
                std::printf("miss %s mode %d: %.1f px %.0f deg\n", row.type, row.mode, row.module,
                            angle);
        }
        std::printf("%s mode %d %.1f px%s: %d of 12 joined\n", row.type, row.mode, row.module,
                    row.heavy ? " heavy" : "", reads);
        EXPECT_GE(reads, row.floor) << row.type << " mode " << row.mode << " at " << row.module;
        EXPECT_EQ(alone, 0) << row.type << " mode " << row.mode << ": linear part alone";
    }
    EXPECT_EQ(misreads, 0);
}

// A composite alone in a 1280 x 960 frame: plain (light blur and noise) or
// heavy (15 degrees of tilt, blur 0.8, noise 6, uneven light 0.2).
struct FrameShot {
    const char *type;
    int mode;
    double module, angle;
    bool heavy;
    uint32_t seed;
};

GreyImage renderFrame(const SymbolModules &m, const FrameShot &s) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    RenderOptions opts;
    opts.width = 1280;
    opts.height = 960;
    opts.seed = s.seed;
    opts.blurSigma = s.heavy ? 0.8 : 0.3;
    opts.noiseSigma = s.heavy ? 6 : 2;
    if (s.heavy) {
        place.perspective = toolkit_tilt_homography(15, 0, 1000);
        opts.illumination = 0.2;
    }
    return render_symbol(place, opts);
}

const SymbolModules &frameSymbol(const FrameShot &s) {
    const char *primary = std::string(s.type).find("EXP") != std::string::npos
                              ? "[01]03312345678903"
                              : "0331234567890";
    return zintSymbol(s.type, kTwoD,
                      {"--primary=" + std::string(primary), "--mode=" + std::to_string(s.mode)});
}

TEST(CompositeRate, ReadRateFloorAndNoMisread) {
    // Measured joined reads of 16: 15, 16, 15, 16, 15, 16, 16, 15, 15, 15,
    // 16, 16, 16, 16, then the other mode of each DataBar form 16, 16, 16,
    // 16, 14; each floor sits at least one under. A miss leaves the linear
    // part alone (UPC/EAN) or nothing (GS1-128, DataBar: their linear
    // component announces the 2D one and never stands alone).
    const RateRow rows[] = {
        {"EANX_CC", "331234567890", 1, "3312345678903", SYM_EAN13 | SYM_CCA, 14},
        {"EANX_CC", "331234567890", 2, "3312345678903", SYM_EAN13 | SYM_CCB, 15},
        {"UPCA_CC", "01234567890", 1, "012345678905", SYM_UPCA | SYM_CCA, 14},
        {"UPCA_CC", "01234567890", 2, "012345678905", SYM_UPCA | SYM_CCB, 15},
        {"GS1_128_CC", "[01]03312345678903", 1, kGtinText.c_str(), SYM_CODE128 | SYM_CCA, 15},
        {"GS1_128_CC", "[01]03312345678903", 2, kGtinText.c_str(), SYM_CODE128 | SYM_CCB, 15},
        {"GS1_128_CC", "[01]03312345678903", 3, kGtinText.c_str(), SYM_CODE128 | SYM_CCC, 15},
        {"DBAR_OMN_CC", "0331234567890", 1, kGtinText.c_str(), SYM_DATABAR | SYM_CCA, 14},
        {"DBAR_OMN_CC", "0331234567890", 2, kGtinText.c_str(), SYM_DATABAR | SYM_CCB, 14},
        {"DBAR_LTD_CC", "0331234567890", 1, kGtinText.c_str(), SYM_DATABAR_LIMITED | SYM_CCA, 13},
        // The stacked forms: every miss is a miss of the stacked linear
        // part itself; whenever it reads, its 2D part is joined.
        {"DBAR_STK_CC", "0331234567890", 1, kGtinText.c_str(), SYM_DATABAR_STACKED | SYM_CCA, 15},
        {"DBAR_OMNSTK_CC", "0331234567890", 2, kGtinText.c_str(), SYM_DATABAR_STACKED | SYM_CCB,
         15},
        {"DBAR_EXPSTK_CC", "[01]03312345678903", 2, kGtinText.c_str(),
         SYM_DATABAR_EXPANDED_STACKED | SYM_CCB, 15},
        {"DBAR_EXP_CC", "[01]03312345678903", 2, kGtinText.c_str(), SYM_DATABAR_EXPANDED | SYM_CCB,
         15},
        {"DBAR_EXP_CC", "[01]03312345678903", 1, kGtinText.c_str(), SYM_DATABAR_EXPANDED | SYM_CCA,
         15},
        {"DBAR_LTD_CC", "0331234567890", 2, kGtinText.c_str(), SYM_DATABAR_LIMITED | SYM_CCB, 15},
        {"DBAR_STK_CC", "0331234567890", 2, kGtinText.c_str(), SYM_DATABAR_STACKED | SYM_CCB, 15},
        {"DBAR_OMNSTK_CC", "0331234567890", 1, kGtinText.c_str(), SYM_DATABAR_STACKED | SYM_CCA,
         15},
        {"DBAR_EXPSTK_CC", "[01]03312345678903", 1, kGtinText.c_str(),
         SYM_DATABAR_EXPANDED_STACKED | SYM_CCA, 13},
    };
    const double modules[] = {2, 2.5, 3, 4};
    const double angles[] = {0, 30, 90, 205};
    const bool verbose = std::getenv("COMPOSITE_RATE_MISSES") != nullptr;
    TestDecoder dec({{decoderParam_COMPenableCCA, 1},
                     {decoderParam_COMPenableCCB, 1},
                     {decoderParam_COMPenableCCC, 1}});
    int misreads = 0;
    for (const RateRow &row : rows) {
        const SymbolModules &m = zintSymbol(
            row.type, kTwoD,
            {"--primary=" + std::string(row.primary), "--mode=" + std::to_string(row.mode)});
        const std::string joined = row.linear + kTwoDText;
        int reads = 0, alone = 0, shot = 0;
        for (double module : modules)
            for (double angle : angles) {
                const int kind = shot % 3;
                dec.decode(renderConditions(
                    m, conditionsOf(module, angle, kind, static_cast<uint32_t>(++shot))));
                bool read = false;
                for (const Delivered &d : dec.results) {
                    if (d.text == joined && d.symbology == row.bits) {
                        read = true;
                    } else if (d.text == row.linear) {
                        ++alone; // the linear part alone: incomplete, not wrong
                    } else {
                        ++misreads;
                        ADD_FAILURE() << row.type << " mode " << row.mode << " at " << module
                                      << " px, " << angle << " deg: \"" << d.text << "\"";
                    }
                }
                reads += read && dec.results.size() == 1 ? 1 : 0;
                if (verbose && !read)
                    std::printf("miss %s mode %d: %.1f px %.0f deg kind %d\n", row.type, row.mode,
                                module, angle, kind);
            }
        if (verbose)
            std::printf("%s mode %d: %d of %d joined, %d linear alone\n", row.type, row.mode, reads,
                        shot, alone);
        EXPECT_GE(reads, row.floor) << row.type << " mode " << row.mode;
        if ((row.bits & (SYM_EAN13 | SYM_UPCA)) == 0) {
            EXPECT_EQ(alone, 0) << row.type << " mode " << row.mode << ": linear part alone";
        }
    }
    EXPECT_EQ(misreads, 0);
}

// DataBar composites of small modules whose 2D part has a centre row
// address column (CC-A of four columns, CC-B of four): its rows are two
// modules high, so at 1.5-2 px the pattern reads that confirm the centre
// column on the top and bottom rows can both meet the middle row of a
// three-row symbol. Joined reads over twelve angles, blurred, noisy, tilted
// and unevenly lit at 2 px, plain at 1.5 px; never the linear part alone and
// no other text.
TEST(CompositeRate, CentreColumnOfSmallRowsIsConfirmed) {
    // Measured joined reads: 11, 9, 10, 11 (9, 6, 8, 10 when the 2D part
    // of a symbol is searched for from its first read only; 8, 3, 5, 4
    // when a one-row confirmation was refused); each floor one under.
    expectSmallModuleReads(
        {
            {"DBAR_OMN_CC", "0331234567890", 1, SYM_DATABAR | SYM_CCA, 2, true, 10},
            {"DBAR_EXP_CC", "[01]03312345678903", 1, SYM_DATABAR_EXPANDED | SYM_CCA, 2, true, 8},
            {"DBAR_OMN_CC", "0331234567890", 2, SYM_DATABAR | SYM_CCB, 1.5, false, 9},
            {"DBAR_EXP_CC", "[01]03312345678903", 2, SYM_DATABAR_EXPANDED | SYM_CCB, 1.5, false,
             10},
        },
        31);
}

} // namespace

// With the 2D components off, a DataBar composite's linear part is delivered
// once: a line that reads it from its far end records its corners turned half
// way round, and that read is still the same symbol. Whole 1280 x 960 frames
// (the symbol small in a wide light field) at 2 and 3 px.
TEST(CompositeRate, LinearPartAloneDeliveredOnce) {
    const struct {
        FrameShot shot;
        uint32_t bits;
    } rows[] = {
        {{"DBAR_OMN_CC", 1, 2, 4, false, 21}, SYM_DATABAR},
        {{"DBAR_STK_CC", 1, 3, 11, true, 38}, SYM_DATABAR_STACKED},
        {{"DBAR_OMNSTK_CC", 2, 2, 146, true, 28}, SYM_DATABAR_STACKED},
    };
    TestDecoder dec;
    for (const auto &row : rows) {
        const FrameShot &s = row.shot;
        dec.decode(renderFrame(frameSymbol(s), s));
        ASSERT_EQ(dec.results.size(), 1u) << s.type << " at " << s.angle << " deg";
        EXPECT_EQ(dec.results[0].text, kGtinText) << s.type;
        EXPECT_EQ(dec.results[0].symbology, row.bits) << s.type;
    }
}

// 2D components of small modules whose first row address column the reader
// confirms on three lines along the edge: at 1.5-2 px a module the rows are
// three or four pixels high, and lines four pixels apart each land in
// another row, one of them on a row boundary where blur mixes two patterns.
// Joined reads over twelve angles, blurred, noisy, tilted and unevenly lit
// ("heavy") or plain; never the linear part alone and no other text.
TEST(CompositeRate, RowAddressColumnOfSmallModules) {
    const char *const gtin13 = "0331234567890";
    const char *const gtinAi = "[01]03312345678903";
    // Measured joined reads: 11, 12, 12, 5, 3, 7, 8 (8, 6, 9, 3, 2, 3, 5
    // when the table was added; 5, 4, 5, 0, 0, 0, 0 when the lines lay four
    // pixels apart); each floor one under. DataBar Omnidirectional's CC-A
    // at 2 px heavy is the first row of the centre column test above.
    expectSmallModuleReads(
        {
            {"DBAR_LTD_CC", gtin13, 1, SYM_DATABAR_LIMITED | SYM_CCA, 2, true, 10},
            {"DBAR_EXP_CC", gtinAi, 1, SYM_DATABAR_EXPANDED | SYM_CCA, 2, true, 11},
            {"DBAR_EXPSTK_CC", gtinAi, 1, SYM_DATABAR_EXPANDED_STACKED | SYM_CCA, 2, true, 11},
            {"DBAR_OMN_CC", gtin13, 1, SYM_DATABAR | SYM_CCA, 1.5, false, 4},
            {"DBAR_LTD_CC", gtin13, 1, SYM_DATABAR_LIMITED | SYM_CCA, 1.5, false, 2},
            {"DBAR_EXP_CC", gtinAi, 1, SYM_DATABAR_EXPANDED | SYM_CCA, 1.5, false, 6},
            {"DBAR_EXPSTK_CC", gtinAi, 1, SYM_DATABAR_EXPANDED_STACKED | SYM_CCA, 1.5, false, 7},
        },
        51);
}

// 2D components of 1.5 px modules, blurred, noisy, tilted and unevenly
// lit: a row is three pixels high and a single line across it loses the
// one-module spaces, so the lines that read nothing are read again as the
// mean of lines within the row. Joined reads over twelve angles; never the
// linear part alone and no other text.
TEST(CompositeRate, SmallRowsReadAsTheMeanOfLines) {
    const char *const gtin13 = "0331234567890";
    // Measured joined reads: 7, 8, 7, 2 (0, 0, 0, 0 on single lines
    // only); each floor one under.
    expectSmallModuleReads(
        {
            {"DBAR_LTD_CC", gtin13, 2, SYM_DATABAR_LIMITED | SYM_CCB, 1.5, true, 6},
            {"DBAR_STK_CC", gtin13, 2, SYM_DATABAR_STACKED | SYM_CCB, 1.5, true, 7},
            {"DBAR_OMNSTK_CC", gtin13, 2, SYM_DATABAR_STACKED | SYM_CCB, 1.5, true, 6},
            {"DBAR_STK_CC", gtin13, 1, SYM_DATABAR_STACKED | SYM_CCA, 1.5, true, 1},
        },
        51);
}

// A 2D component whose reads kept failing has its place remembered so that
// the locators do not try there again; a read that later decodes there in
// full is still delivered (both frames read nothing when the remembered
// place refused it).
TEST(CompositeRate, ReadAfterFailedAttemptsAtItsPlaceIsDelivered) {
    const FrameShot shots[] = {
        {"DBAR_OMN_CC", 2, 1.5, 169, false, 1204},
        {"DBAR_OMN_CC", 2, 2, 236, true, 1673},
    };
    TestDecoder dec({{decoderParam_COMPenableCCA, 1}, {decoderParam_COMPenableCCB, 1}});
    for (const FrameShot &s : shots) {
        dec.decode(renderFrame(frameSymbol(s), s));
        EXPECT_EQ(dec.results.size(), 1u) << s.type << " at " << s.module << " px " << s.angle;
        if (dec.results.size() != 1)
            continue;
        EXPECT_EQ(dec.results[0].text, kGtinText + kTwoDText) << s.angle;
        EXPECT_EQ(dec.results[0].symbology, SYM_DATABAR | SYM_CCB) << s.angle;
    }
}

// A one-row Expanded composite whose 2D part was not found from the first
// read stays Expanded when a later line, showing too few of its pairs to
// tell its rows, reads it again at the same place: that read is the symbol
// the 2D part was looked for already, never an Expanded Stacked one.
TEST(CompositeRate, OneRowExpandedReadAgainKeepsItsForm) {
    const FrameShot shots[] = {
        {"DBAR_EXP_CC", 1, 2, 11, true, 22},
    };
    TestDecoder dec({{decoderParam_COMPenableCCA, 1}, {decoderParam_COMPenableCCB, 1}});
    for (const FrameShot &s : shots) {
        dec.decode(renderFrame(frameSymbol(s), s));
        EXPECT_LE(dec.results.size(), 1u) << s.angle;
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, kGtinText + kTwoDText) << s.angle;
            EXPECT_EQ(d.symbology, SYM_DATABAR_EXPANDED | SYM_CCA) << s.angle;
        }
    }
}

// What a decode delivers depends on its image alone: a handle that first
// failed on a few small, blurred composite frames delivers for the next
// frame what a fresh handle does (text, form and corners). Failure counts
// left over from earlier frames once moved where a frame recorded a failed
// area, which lost some reads and won others.
TEST(CompositeRate, EarlierFailedFramesDoNotChangeALaterOne) {
    const std::vector<std::pair<int, int>> props = {{decoderParam_COMPenableCCA, 1},
                                                    {decoderParam_COMPenableCCB, 1}};
    const SymbolModules &m =
        zintSymbol("DBAR_LTD_CC", kTwoD, {"--primary=0331234567890", "--mode=1"});
    const auto summary = [](const TestDecoder &dec) {
        std::string s;
        for (const Delivered &d : dec.results) {
            s += "[" + d.text + " " + std::to_string(d.symbology);
            for (const auto &p : d.corners) {
                // Appended piece by piece: GCC 12 warns falsely on
                // " " + std::to_string(...) here.
                s.append(1, ' ').append(std::to_string(p[0]));
                s.append(1, ',').append(std::to_string(p[1]));
            }
            s += "]";
        }
        return s;
    };
    // Frames at 2 px a module (k of the 12 angles 11 + 30 k, seed 51 + k).
    for (int k : {2, 6, 9, 11}) {
        const GreyImage frame = renderConditions(m, plainOrHeavyShot(true, 2, 11 + 30 * k, 51 + k));
        std::string fresh;
        {
            TestDecoder dec(props);
            dec.decode(frame);
            fresh = summary(dec);
        }
        TestDecoder dec(props);
        for (int j = 0; j < 4; ++j)
            dec.decode(renderConditions(m, plainOrHeavyShot(true, 1.5, 41 + 30 * j, 71 + j)));
        dec.decode(frame);
        EXPECT_EQ(summary(dec), fresh) << "at " << 11 + 30 * k << " deg";
        for (const Delivered &d : dec.results)
            EXPECT_EQ(d.text, kGtinText + kTwoDText) << "at " << 11 + 30 * k << " deg";
    }
}

namespace {

struct FrameRow {
    FrameShot shot;
    uint32_t bits; // both symbology bits of the joined result
};

// Decodes each shot: whatever is delivered is the whole composite. The
// number of shots that gave it.
int expectOnlyTheComposite(TestDecoder &dec, const std::vector<FrameRow> &rows) {
    int reads = 0;
    for (const FrameRow &row : rows) {
        const FrameShot &s = row.shot;
        dec.decode(renderFrame(frameSymbol(s), s));
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, kGtinText + kTwoDText) << s.type << " at " << s.angle << " deg";
            EXPECT_EQ(d.symbology, row.bits) << s.type << " at " << s.angle << " deg";
        }
        reads += dec.results.size() == 1 && dec.results[0].text == kGtinText + kTwoDText &&
                 dec.results[0].symbology == row.bits;
    }
    std::printf("composites read: %d of %zu\n", reads, rows.size());
    return reads;
}

} // namespace

// With every symbology on, a DataBar composite in a whole frame is read as
// itself or not at all. A row of an Expanded Stacked symbol, its thin
// elements merged by blur, once passed for the Interleaved 2 of 5 "69": one
// pair between a start and a stop whose narrow elements were as wide as the
// pair's wide ones. Runs of bars of one, two and three modules with spaces
// of two widths inside a DataBar once passed for the Pharmacodes "101",
// "72" and "81".
TEST(CompositeRate, EverySymbologyOnReadsNoOtherSymbol) {
    TestDecoder dec({{decoderParam_enableAll, 1},
                     {decoderParam_enableExGroup, 1},
                     {decoderParam_COMPenableCCA, 1},
                     {decoderParam_COMPenableCCB, 1},
                     {decoderParam_COMPenableCCC, 1}});
    const int reads = expectOnlyTheComposite(
        dec,
        {
            {{"DBAR_EXPSTK_CC", 2, 1.5, 266, true, 1883}, SYM_DATABAR_EXPANDED_STACKED | SYM_CCB},
            {{"DBAR_OMN_CC", 2, 3, 189, true, 116}, SYM_DATABAR | SYM_CCB},
            {{"DBAR_OMNSTK_CC", 1, 2, 310, true, 129}, SYM_DATABAR_STACKED | SYM_CCA},
        });
    // Measured 2 of 3 (the Omnidirectional one is missed); the floor
    // stands one under.
    EXPECT_GE(reads, 1);
}

// With the reader's default symbologies and the 2D components on, the same.
// The blurred, tilted row of a DataBar Omnidirectional symbol once passed
// for the Interleaved 2 of 5 "48842625": its elements split into a start,
// four pairs and a stop at the pitch of a high-contrast line (which skips
// the width checks of single characters), though the two "wide" bars or
// spaces of a pair were up to two and a half times apart.
TEST(CompositeRate, DefaultSymbologiesReadNoOtherSymbol) {
    TestDecoder dec({{decoderParam_COMPenableCCA, 1},
                     {decoderParam_COMPenableCCB, 1},
                     {decoderParam_COMPenableCCC, 1}});
    // Not read today (0 of 1): the shot is here for the misread it once
    // gave. Should it read, it is one result, the composite.
    expectOnlyTheComposite(dec,
                           {
                               {{"DBAR_OMN_CC", 1, 1.5, 311, true, 365}, SYM_DATABAR | SYM_CCA},
                           });
    EXPECT_LE(dec.results.size(), 1u);
}
