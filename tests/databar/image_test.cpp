// GS1 DataBar from whole images: zint symbols rendered at several module
// sizes, angles, tilts, blur, noise and lighting read through the library's
// interface with their exact element-string text, the form's symbology bit
// and AIM ]e0, one result a symbol; a form switched off reads nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

struct Form {
    const char *type, *data, *text;
    uint32_t bit;
    int property;                       // the property that switches the form on and off
    std::vector<std::string> args = {}; // zint's options beyond the defaults
    double height = 34;                 // zint's symbol height (13: Truncated)
};

const char kGtin[] = "0950110153000";
const char kGtinText[] = "0109501101530003";
const char kExp[] = "[01]98898765432106[3103]001750";
const char kExpText[] = "01988987654321063103001750";

const Form kOmni = {"DBAR_OMN", kGtin, kGtinText, 1u << 19, 119};
const Form kTruncated = {"DBAR_OMN", kGtin, kGtinText, 1u << 19, 119, {}, 13};
const Form kOmniStacked = {"DBAR_OMNSTK", kGtin, kGtinText, 1u << 20, 120};
const Form kLimited = {"DBAR_LTD", kGtin, kGtinText, 1u << 21, 121};
const Form kExpanded = {"DBAR_EXP", kExp, kExpText, 1u << 22, 122};
const Form kStacked = {"DBAR_STK", kGtin, kGtinText, 1u << 20, 120};
const Form kExpandedStacked = {"DBAR_EXPSTK", kExp, kExpText, 1u << 23, 123, {"--gs1", "--cols=1"}};

// Longer element strings: a weight and a production date, a weight and a
// best-before date.
const char kDated[] = "[01]98898765432106[3103]001750[11]100312";
const char kDatedText[] = "0198898765432106310300175011100312";
const char kBestBefore[] = "[01]98898765432106[3202]012345[15]991231";
const char kBestBeforeText[] = "0198898765432106320201234515991231";

// Expanded Stacked symbols of two or three columns a row.
const Form kTwoColumns = {"DBAR_EXPSTK", kExp, kExpText, 1u << 23, 123, {"--gs1", "--cols=2"}};
const Form kDatedThreeColumns = {"DBAR_EXPSTK", kDated, kDatedText,
                                 1u << 23,      123,    {"--gs1", "--cols=3"}};
const Form kBestBeforeTwoColumns = {"DBAR_EXPSTK", kBestBefore, kBestBeforeText,
                                    1u << 23,      123,         {"--gs1", "--cols=2"}};

struct Shot {
    double module, angle, tilt, blur, noise, light;
};

// A plain shot: blur 0.3 and noise 2, evenly lit.
Shot plainShot(double module, double angle) {
    return {module, angle, 0, 0.3, 2, 0};
}

// A heavy shot: tilted (15 degrees unless said), blur 0.8, noise 6 and
// uneven light 0.2.
Shot heavyShot(double module, double angle, double tilt = 15) {
    return {module, angle, tilt, 0.8, 6, 0.2};
}

Shot shotOf(double module, double angle, bool heavy) {
    return heavy ? heavyShot(module, angle) : plainShot(module, angle);
}

// The shot in a frame of 640 x 480 pixels (or `frameWidth` wide, 4:3).
GreyImage renderShot(const Form &f, const Shot &s, RenderedSymbol *truth = nullptr,
                     int frameWidth = 640, uint32_t seed = 11) {
    const SymbolModules &m = zintSymbol(f.type, f.data, f.args, f.height);
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    if (s.tilt != 0)
        place.perspective = toolkit_tilt_homography(s.tilt, 0, 1000);
    RenderOptions opts;
    opts.width = frameWidth;
    opts.height = frameWidth * 3 / 4;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.illumination = s.light;
    opts.seed = seed;
    return render_symbol(place, opts, truth);
}

std::string describe(const Form &f, const Shot &s) {
    return std::string(f.type) + (f.args.empty() ? "" : " " + f.args.back()) +
           (f.height == 34 ? "" : " height " + std::to_string(f.height)) + " at " +
           std::to_string(s.module) + " px, " + std::to_string(s.angle) + " degrees, tilt " +
           std::to_string(s.tilt);
}

// Decodes the shot (rendered as renderShot does, decoded with the given
// properties set): every result must carry the form's text and symbology
// bit (anything else is a misread); true when it is read once.
bool readWithoutMisread(const Form &f, const Shot &s, int frameWidth = 640, uint32_t seed = 11,
                        const std::vector<std::pair<int, int>> &properties = {}) {
    TestDecoder dec(properties);
    dec.decode(renderShot(f, s, nullptr, frameWidth, seed));
    const std::string where = describe(f, s);
    for (const Delivered &d : dec.results) {
        EXPECT_EQ(d.text, f.text) << where;
        EXPECT_EQ(d.symbology, f.bit) << where;
    }
    return dec.results.size() == 1 && dec.results[0].text == f.text;
}

// As readWithoutMisread, and names the shot when it is not read.
bool readNamingMiss(const Form &f, const Shot &s, int frameWidth = 640, uint32_t seed = 11) {
    const bool read = readWithoutMisread(f, s, frameWidth, seed);
    if (!read)
        std::printf("not read: %s\n", describe(f, s).c_str());
    return read;
}

// Reads each shot of the form without a misread (as above), names the shots
// not read and prints the count under `what`; the number read.
int readsOfShots(const Form &f, std::initializer_list<Shot> shots, const char *what) {
    int reads = 0;
    for (const Shot &s : shots)
        reads += readNamingMiss(f, s);
    std::printf("%s: %d of %zu\n", what, reads, shots.size());
    return reads;
}

// The shot gives one result, the form's text and symbology bit; its corners
// within `cornerModules` modules of the symbol's (0: corners not checked).
void expectOneResult(const Form &f, const Shot &s, double cornerModules = 0) {
    RenderedSymbol truth;
    TestDecoder dec;
    dec.decode(renderShot(f, s, &truth));
    const std::string where = describe(f, s);
    ASSERT_EQ(dec.results.size(), 1u) << where;
    EXPECT_EQ(dec.results[0].text, f.text) << where;
    EXPECT_EQ(dec.results[0].symbology, f.bit) << where;
    if (cornerModules > 0) {
        EXPECT_LT(cornerError(dec.results[0], truth), cornerModules * s.module) << where;
    }
}

TEST(DataBarImages, EachFormReadsWithItsTextSymbologyAndAim) {
    const Shot shots[] = {
        plainShot(1.5, 0),        {2, 25, 0, 0.6, 4, 0.2},      {2.5, 147, 15, 0.5, 3, 0},
        {3, 200, 0, 0.8, 5, 0.4}, {3.5, 180, -15, 0.7, 3, 0.3}, {4, 352, 0, 1.0, 6, 0},
    };
    for (const Form &f :
         {kOmni, kTruncated, kOmniStacked, kStacked, kLimited, kExpanded, kExpandedStacked}) {
        for (const Shot &s : shots) {
            const GreyImage img = renderShot(f, s);
            TestDecoder dec;
            dec.decode(img);
            const std::string where = describe(f, s);
            EXPECT_EQ(dec.results.size(), 1u) << where;
            if (dec.results.size() != 1)
                continue;
            const Delivered &d = dec.results[0];
            EXPECT_EQ(d.text, f.text) << where;
            EXPECT_EQ(d.symbology, f.bit) << where;
            EXPECT_EQ(d.aimSymbology, 'e') << where;
            EXPECT_EQ(d.aimModifier, '0') << where;
        }
    }
}

// A Limited symbol is one result whose corners frame the whole symbol (its
// guards' indexes at the ends of a line once gave two slivers at its ends,
// each delivered).
TEST(DataBarImages, LimitedIsOneResultFramingTheSymbol) {
    for (const double module : {2.0, 3.0, 4.0}) {
        const SymbolModules &m = zintSymbol("DBAR_LTD", kGtin, {}, 34);
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = module;
        RenderOptions opts;
        RenderedSymbol truth;
        const GreyImage img = render_symbol(place, opts, &truth);
        TestDecoder dec;
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u) << module;
        EXPECT_EQ(dec.results[0].text, kGtinText);
        int32_t lo = dec.results[0].corners[0][0], hi = lo;
        for (const auto &c : dec.results[0].corners) {
            lo = c[0] < lo ? c[0] : lo;
            hi = c[0] > hi ? c[0] : hi;
        }
        // Within three modules of the symbol's own left and right edges.
        EXPECT_NEAR(lo, truth.corners[0].x, 3 * module) << module;
        EXPECT_NEAR(hi, truth.corners[1].x, 3 * module) << module;
    }
}

// A Stacked Omnidirectional symbol needs two reads in a region: the first
// completes the symbol and takes the stacked row hint; the line after it
// reads the complete state again and must still report it stacked (it
// once came out as Omnidirectional at 2 px and 30 degrees).
TEST(DataBarImages, StackedOmniStaysStackedOnLaterLines) {
    for (const double angle : {25.0, 30.0, 35.0}) {
        const Shot shot = {2, angle, 0, 0.6, 4, 0.2};
        const GreyImage img = renderShot(kOmniStacked, shot);
        TestDecoder dec;
        dec.decode(img);
        const std::string where = describe(kOmniStacked, shot);
        ASSERT_EQ(dec.results.size(), 1u) << where;
        EXPECT_EQ(dec.results[0].text, kGtinText) << where;
        EXPECT_EQ(dec.results[0].symbology, kOmniStacked.bit) << where;
    }
}

// The corners of a Stacked Omnidirectional symbol frame both rows, within
// 5 modules of the symbol's. The row read first is framed by a bar line
// that may stop inside the row or run on across the separator, and the end
// bars the corner fit follows stop at each row's end: these shots came as
// one row (36 modules off), a row and a half, or a frame run corner to
// opposite corner across the symbol (63-101 modules off). Plain and
// tilted with blur, noise and uneven light, 1.5 to 4 px a module.
TEST(DataBarImages, StackedOmniCornersFrameBothRows) {
    const struct {
        double module, angle;
        bool heavy;
    } cases[] = {
        {1.5, 0, false}, {1.5, 64, false}, {1.5, 128, true}, {1.5, 218, true}, {2, 0, true},
        {2, 38, false},  {2, 128, false},  {2.5, 38, false}, {2.5, 109, true}, {2.5, 173, false},
        {3, 109, false}, {3, 128, true},   {4, 109, true},   {4, 135, false},
    };
    for (const auto &c : cases)
        expectOneResult(kOmniStacked, shotOf(c.module, c.angle, c.heavy), 5);
}

// A Stacked Omnidirectional symbol in a larger frame, read from two
// regions: the second region's frame once lay far enough from the first's
// (which held a row and a half) to be delivered as a second result.
TEST(DataBarImages, StackedOmniReadFromTwoRegionsIsOneResult) {
    const SymbolModules &m = zintSymbol(kOmniStacked.type, kOmniStacked.data, {}, 34);
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = 3;
    place.angleDeg = 26;
    RenderOptions opts;
    opts.width = 1024;
    opts.height = 768;
    opts.blurSigma = 0.3;
    opts.noiseSigma = 2;
    opts.seed = 11;
    RenderedSymbol truth;
    TestDecoder dec;
    dec.decode(render_symbol(place, opts, &truth));
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, kGtinText);
    EXPECT_EQ(dec.results[0].symbology, kOmniStacked.bit);
    EXPECT_LT(cornerError(dec.results[0], truth), 5 * 3.0);
}

// A single-row symbol is reported as its own form: a row hint that an
// earlier region's half read left behind once made an Omnidirectional
// symbol read at 1.5 px come out as Stacked.
TEST(DataBarImages, SingleRowFormsAreNotReportedStacked) {
    struct Case {
        Form form;
        double module, angle;
    };
    for (const Case &c : {Case{kOmni, 1.5, 0}, Case{kTruncated, 1.5, 200}, Case{kTruncated, 2, 37},
                          Case{kTruncated, 2, 200}}) {
        const SymbolModules &m = zintSymbol(c.form.type, c.form.data, {}, c.form.height);
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = c.module;
        place.angleDeg = c.angle;
        place.perspective = toolkit_tilt_homography(15, 0, 1000);
        RenderOptions opts;
        opts.width = 1024;
        opts.height = 768;
        opts.seed = 11;
        opts.blurSigma = 0.8;
        opts.noiseSigma = 6;
        opts.illumination = 0.2;
        TestDecoder dec;
        dec.decode(render_symbol(place, opts));
        const std::string where = describe(c.form, heavyShot(c.module, c.angle));
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, c.form.text) << where;
            EXPECT_EQ(d.symbology, c.form.bit) << where;
        }
    }
}

// A Truncated symbol at a steep angle has its halves read on short lines,
// each like a stacked row: where the lines met the two pairs tells the
// form (the halves follow one another across the bars, a stacked symbol's
// rows span the same stretch), also where a line read both pairs before a
// later one read one of them as a row. These shots were delivered as
// Stacked.
TEST(DataBarImages, TruncatedReadInHalvesStaysSingleRow) {
    for (const Shot &s :
         {heavyShot(2, 105), heavyShot(2, 308), plainShot(2, 59), heavyShot(1.5, 297)})
        expectOneResult(kTruncated, s);
    // A larger frame, whose search reaches the symbol otherwise.
    SymbolPlacement place;
    place.modules = &zintSymbol(kTruncated.type, kTruncated.data, {}, kTruncated.height);
    place.moduleSize = 2;
    place.angleDeg = 331;
    RenderOptions opts;
    opts.width = 1024;
    opts.height = 768;
    opts.seed = 11;
    opts.blurSigma = 0.3;
    opts.noiseSigma = 2;
    TestDecoder dec;
    dec.decode(render_symbol(place, opts));
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, kGtinText);
    EXPECT_EQ(dec.results[0].symbology, kTruncated.bit);
}

// A line that completes a symbol by reading only inside characters (the
// outside ones voted by earlier lines) names no ends of it: the result is
// framed by that line, not by a sliver at the line's start (such a sliver
// was delivered, and the symbol was read again beside it: two results).
TEST(DataBarImages, CompletedByInsideCharactersIsOneResult) {
    const struct {
        const Form &form;
        Shot shot;
        double cornerModules; // 0: corners not checked (a row framed)
    } cases[] = {
        {kTruncated, heavyShot(1.5, 319), 8},
        {kTruncated, heavyShot(1.5, 331), 8},
        {kOmniStacked, heavyShot(2, 140), 0},
    };
    for (const auto &c : cases)
        expectOneResult(c.form, c.shot, c.cornerModules);
}

// Expanded Stacked symbols square to the image, whose rows the two-line
// reader meets along a bar, also with the filtered passes of direct part
// marks (361): no row is delivered as another symbology (two of these once
// gave Interleaved 2 of 5 "24518762" and "56735533").
TEST(DataBarImages, StackedRowsAreNoOtherSymbology) {
    struct Case {
        const char *cols;
        double module;
    };
    int reads = 0;
    for (const Case c : {Case{"--cols=2", 4}, Case{"--cols=3", 3}}) {
        const SymbolModules &m = zintSymbol(
            "DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231", {"--gs1", c.cols}, 34);
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = c.module;
        RenderOptions opts;
        opts.width = 1280;
        opts.height = 960;
        const GreyImage img = render_symbol(place, opts);
        for (const int markPasses : {0, 1}) {
            TestDecoder dec({{361, markPasses}});
            dec.decode(img);
            for (const Delivered &d : dec.results)
                EXPECT_EQ(d.symbology & ~(kExpanded.bit | kExpanded.bit << 1), 0u)
                    << c.cols << " at " << c.module << " px, 361 = " << markPasses << ": "
                    << d.text;
            reads += dec.results.size() == 1 && dec.results[0].text == kBestBeforeText;
        }
    }
    std::printf("Expanded Stacked square to the image: %d of 4\n", reads);
    // Measured 4 of 4; the floor stands one under.
    EXPECT_GE(reads, 3);
}

// With every symbology on, a one-column Expanded Stacked symbol gives its
// own text and form or nothing. A run of nine bars across one of its rows
// once passed for the Pharmacode "786": its spaces of one to three modules
// (19 to 59 tenths of a pixel) climbed, sorted, in steps under 1.5, though
// neighbouring ones differed up to 2.8 times.
TEST(DataBarImages, ExpandedStackedRowIsNoPharmacode) {
    TestDecoder dec({{decoderParam_enableAll, 1}, {decoderParam_enableExGroup, 1}});
    dec.decode(renderShot(kExpandedStacked, Shot{2, 220, 0, 0.3, 2, 0}, nullptr, 1280, 224));
    for (const Delivered &d : dec.results) {
        EXPECT_EQ(d.text, kExpandedStacked.text);
        EXPECT_EQ(d.symbology, kExpandedStacked.bit);
    }
    // Not read today with every symbology on (no result): the shot is here
    // for the misread it once gave. Should it read, it is one result.
    EXPECT_LE(dec.results.size(), 1u);
}

// An Omnidirectional symbol of 1.5 px modules, tilted, blurred, noisy and
// unevenly lit, in a frame of 1280 x 960: the two-line reader once read its
// bars as the Codabar "-20" (a start, three data characters and a stop that
// each classified alone, though one spanned 0.65 and the next 1.8 times the
// one before) and the DataBar reading never came. Every result is the
// symbol's own text and form, and it reads.
TEST(DataBarImages, OmniOfSmallModulesIsNoCodabar) {
    TestDecoder dec;
    dec.decode(renderShot(kOmni, heavyShot(1.5, 29), nullptr, 1280, 51));
    for (const Delivered &d : dec.results) {
        EXPECT_EQ(d.text, kOmni.text);
        EXPECT_EQ(d.symbology, kOmni.bit);
    }
    EXPECT_EQ(dec.results.size(), 1u);
}

// Stacked rows are 5 and 7 modules tall: the direction across the bars
// comes from the finder's lines over many bars, not from a bar's own
// short line (the region's lines once ran from one row into the other and
// nothing was read at these angles). From 30 to 45 degrees a scan line
// leaves a row after a few elements (no start point was classified), a
// bar line through a row and the separator set the direction several
// degrees off, and the row read could lie at either side of the region.
// Strong noise too: such starts are taken only on lines holding the
// symbol's contrast, which the noise around it does not change.
TEST(DataBarImages, StackedReadsAwayFromSquare) {
    for (const Shot &s :
         {Shot{3, 25, 0, 0.5, 3, 0.1}, Shot{3.5, 30, 0, 0.5, 3, 0.1},
          Shot{3.5, 150, 0, 0.5, 3, 0.1}, Shot{4, 25, 0, 0.5, 3, 0.1}, Shot{2, 37, 0, 0.5, 3, 0.1},
          Shot{2.5, 30, 0, 0.5, 3, 0.1}, Shot{2.5, 45, 0, 0.5, 3, 0.1}, Shot{3, 60, 0, 0.5, 3, 0.1},
          heavyShot(4, 45), Shot{2.5, 30, 0, 0.5, 15, 0.1}, Shot{3, 45, 0, 0.5, 15, 0.1}}) {
        TestDecoder dec;
        dec.decode(renderShot(kStacked, s));
        const std::string where = describe(kStacked, s);
        ASSERT_EQ(dec.results.size(), 1u) << where;
        EXPECT_EQ(dec.results[0].text, kGtinText) << where;
        EXPECT_EQ(dec.results[0].symbology, kStacked.bit) << where;
    }
}

// An Expanded Stacked symbol read row by row is one result framing all its
// rows: the rows found beyond either side of the first row read (the
// quadrilateral once grew away from the rows that completed the symbol and
// left the last row outside it).
TEST(DataBarImages, ExpandedStackedFramesEveryRow) {
    const SymbolModules &m = zintSymbol(
        "DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231[10]ABC123", {"--cols=3"}, 34);
    for (const double angle : {8.0, 188.0}) {
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 3;
        place.angleDeg = angle;
        RenderOptions opts;
        opts.width = 1280;
        opts.height = 960;
        RenderedSymbol truth;
        const GreyImage img = render_symbol(place, opts, &truth);
        TestDecoder dec;
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u) << angle;
        EXPECT_EQ(dec.results[0].text, "019889876543210632020123451599123110ABC123") << angle;
        EXPECT_EQ(dec.results[0].symbology, kExpandedStacked.bit) << angle;
        // Within a third of a row (12 modules) of the symbol's corners.
        EXPECT_LT(cornerError(dec.results[0], truth), 36.0) << angle;
    }
}

// Expanded and Expanded Stacked keep their own symbology bit where their
// reads are pieced together from several lines: an Expanded Stacked symbol
// whose rows the region's own lines completed (reported Expanded), and an
// Expanded symbol whose first lines left it early and whose row walk then
// found a line across the whole of it (reported Expanded Stacked).
TEST(DataBarImages, ExpandedFormsKeepTheirBitWhenReadOverSeveralLines) {
    const struct {
        const Form &form;
        double module, angle;
        bool heavy;
    } shots[] = {{kExpanded, 1.5, 45, true},
                 {kExpandedStacked, 2.5, 45, false},
                 {kExpandedStacked, 1.5, 200, true},
                 {kBestBeforeTwoColumns, 1.5, 90, true}};
    for (const auto &shot : shots) {
        const Form &f = shot.form;
        const Shot s = shot.heavy ? heavyShot(shot.module, shot.angle)
                                  : Shot{shot.module, shot.angle, 0, 0, 0, 0};
        TestDecoder dec;
        dec.decode(renderShot(f, s, nullptr, 1024));
        const std::string where =
            describe(f, Shot{shot.module, shot.angle, 0, 0, 0, 0}) + (shot.heavy ? ", heavy" : "");
        ASSERT_EQ(dec.results.size(), 1u) << where;
        EXPECT_EQ(dec.results[0].text, f.text) << where;
        EXPECT_EQ(dec.results[0].symbology, f.bit) << where;
    }
}

// Read rate of the stacked forms over a table of shots (module size, angle,
// plain or tilted with blur, noise and uneven light): a floor for each
// form, and no result other than the symbol's own text and form.
TEST(DataBarImages, StackedFormsReadRateFloorAndNoMisread) {
    struct RateForm {
        Form form;
        std::vector<std::string> args;
        int floor;
    };
    const RateForm forms[] = {
        {{"DBAR_STK", kGtin, kGtinText, 1u << 20, 120}, {}, 24},
        {{"DBAR_EXPSTK", kExp, kExpText, 1u << 23, 123}, {"--gs1", "--cols=1"}, 22},
        {{"DBAR_EXPSTK", "[01]98898765432106[3202]012345[15]991231",
          "0198898765432106320201234515991231", 1u << 23, 123},
         {"--gs1", "--cols=2"},
         22},
    };
    for (const RateForm &rf : forms) {
        const SymbolModules &m = zintSymbol(rf.form.type, rf.form.data, rf.args, 34);
        int reads = 0;
        for (const double module : {2.0, 3.0, 4.0})
            for (const double angle : {0.0, 37.0, 90.0, 200.0})
                for (const bool heavy : {false, true}) {
                    SymbolPlacement place;
                    place.modules = &m;
                    place.moduleSize = module;
                    place.angleDeg = angle;
                    RenderOptions opts;
                    opts.width = 640;
                    opts.height = 480;
                    opts.seed = 11;
                    if (heavy) {
                        place.perspective = toolkit_tilt_homography(15, 0, 1000);
                        opts.blurSigma = 0.8;
                        opts.noiseSigma = 6;
                        opts.illumination = 0.2;
                    }
                    TestDecoder dec;
                    dec.decode(render_symbol(place, opts));
                    const std::string where =
                        std::string(rf.form.type) + " " + (rf.args.empty() ? "" : rf.args.back()) +
                        " at " + std::to_string(module) + " px, " + std::to_string(angle) +
                        (heavy ? " degrees, heavy" : " degrees");
                    for (const Delivered &d : dec.results) {
                        EXPECT_EQ(d.text, rf.form.text) << where;
                        EXPECT_EQ(d.symbology, rf.form.bit) << where;
                    }
                    if (dec.results.size() == 1 && dec.results[0].text == rf.form.text &&
                        dec.results[0].symbology == rf.form.bit)
                        ++reads;
                }
        std::printf("%s %s: %d of 24\n", rf.form.type,
                    rf.args.empty() ? "" : rf.args.back().c_str(), reads);
        EXPECT_GE(reads, rf.floor) << rf.form.type;
    }
}

// Read rates over tables of shots (each module size and angle plain and
// tilted with blur, noise and uneven light): a floor for each group, and
// no result other than the symbol's own text and form. Each floor stands one
// read below what the host build reads (the same tables run under qemu-arm
// with soft float). Reads: Stacked 1.5 px 16 of 16, 2.5 px 6 of 6, 2 and
// 2.5 px at 37 and 41 degrees 8 of 8; Omni, Truncated, Limited and Expanded
// 16 of 16. Stacked at 1.5 px
// a module and at steep angles has rows only a few pixels tall: the search
// traces bar lines along the rows (the bars are too short to trace) and
// the finder's two points may lie on different rows, so the direction
// across the bars comes from the grey gradients round the region. Near
// 40 degrees a bar line traced along a row and turned to lie along the
// bars may have its middle on a row's edge or the separator: the lines
// across the bars are looked for beside it too, and with their parallel
// profiles half as far apart. The corners of a row read
// first are whole pixels, so its side may run several degrees aslant: the
// lines walked to the next row are laid square to the bars.
TEST(DataBarImages, ReadRateFloorsAndNoMisread) {
    struct Group {
        Form form;
        std::vector<double> modules, angles;
        int floor;
    };
    const std::vector<double> steep = {25, 45, 143, 200}, sizes = {1.5, 3};
    const Group groups[] = {
        {kStacked, {1.5}, {0, 10, 25, 37, 90, 150, 200, 300}, 15},
        {kStacked, {2.5}, {41, 143, 217}, 5},
        {kStacked, {2, 2.5}, {37, 41}, 7},
        {kOmni, sizes, steep, 15},
        {kTruncated, sizes, steep, 15},
        {kLimited, sizes, steep, 15},
        {kExpanded, sizes, steep, 15},
    };
    for (const Group &g : groups) {
        int reads = 0, shots = 0;
        for (const double module : g.modules)
            for (const double angle : g.angles)
                for (const bool heavy : {false, true}) {
                    const Shot s = shotOf(module, angle, heavy);
                    ++shots;
                    reads += readWithoutMisread(g.form, s);
                }
        const std::string what = describe(g.form, Shot{g.modules[0], g.angles[0], 0, 0, 0, 0});
        std::printf("%s and the rest of its group: %d of %d\n", what.c_str(), reads, shots);
        EXPECT_GE(reads, g.floor) << what;
    }
}

// Stacked rows of 1.5 to 3 px modules are 7.5 to 21 px tall: a start
// found across them at a steep angle gives a bar line shorter than the
// first sweep otherwise takes (there it is read for DataBar Stacked alone,
// and a read framing only a piece of a row is no read). Shots that read:
// one result, the symbol's own text and form; the floor stands one below
// the 12 the host build reads.
TEST(DataBarImages, StackedRowsOfSmallModulesReadAtSteepAngles) {
    const int reads = readsOfShots(kStacked,
                                   {
                                       heavyShot(1.5, 14),
                                       heavyShot(1.5, 15),
                                       plainShot(1.5, 105),
                                       plainShot(1.5, 343),
                                       plainShot(2, 30),
                                       plainShot(2, 63),
                                       heavyShot(2, 120),
                                       heavyShot(2, 133),
                                       heavyShot(2, 140),
                                       plainShot(2, 143),
                                       heavyShot(2, 143),
                                       plainShot(3, 217),
                                   },
                                   "Stacked at steep angles, 1.5-3 px");
    EXPECT_GE(reads, 10);
}

// Stacked rows of 1.5 px modules, turned, some tilted with blur and noise:
// the direction across the bars is measured to a few degrees and a tilted
// symbol's rows lie a little off square to its bars, so that lines square
// to the bars run from one row into the other over a row only 5 modules
// (7.5 px) tall; after the first row is read the other is looked for again
// with lines turned a few degrees. None of these read before; one result,
// the symbol's own text and form; the floor stands one below the 8 the
// host build reads.
TEST(DataBarImages, StackedOtherRowReadOnTurnedLines) {
    const int reads = readsOfShots(kStacked,
                                   {
                                       heavyShot(1.5, 25),
                                       plainShot(1.5, 143),
                                       heavyShot(1.5, 180),
                                       heavyShot(1.5, 217),
                                       plainShot(1.5, 236),
                                       heavyShot(1.5, 262),
                                       heavyShot(1.5, 318),
                                       heavyShot(1.5, 327),
                                   },
                                   "Stacked rows on turned lines, 1.5 px");
    EXPECT_GE(reads, 7);
}

// Stacked symbols of 1.5 and 2 px modules whose bar line was traced across
// both rows: the row read first frames the whole symbol and the other row
// lies inside that quadrilateral, which the walks beyond its sides never
// crossed. None of these read before (the last read as a sliver a few
// pixels wide from a line that completed the symbol with an inside
// character alone). One result, the symbol's own text and form, corners
// within 8 modules; the floor stands one below the 9 the host reads.
TEST(DataBarImages, StackedOtherRowReadInsideTheRowsFrame) {
    const Shot shots[] = {
        plainShot(1.5, 64),  plainShot(1.5, 73),  heavyShot(1.5, 143),
        plainShot(1.5, 160), plainShot(1.5, 336), plainShot(2, 136),
        plainShot(2, 227),   heavyShot(2, 318),   heavyShot(1.5, 336),
    };
    int reads = 0;
    for (const Shot &s : shots) {
        RenderedSymbol truth;
        TestDecoder dec;
        dec.decode(renderShot(kStacked, s, &truth));
        const std::string where = describe(kStacked, s);
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, kStacked.text) << where;
            EXPECT_EQ(d.symbology, kStacked.bit) << where;
        }
        const bool read = dec.results.size() == 1 && dec.results[0].text == kStacked.text &&
                          cornerError(dec.results[0], truth) < 8 * s.module;
        if (!read)
            std::printf("not read: %s\n", where.c_str());
        reads += read;
    }
    std::printf("Stacked rows inside the row's frame: %d of %zu\n", reads, std::size(shots));
    EXPECT_GE(reads, 8);
}

// Rows of modules under 2.5 px are under 12.5 px tall: a start point's
// parallel lines 4 px away may both run in the other row or the separator,
// and lines half as far apart are tried. Shots that read only so: one
// result, the symbol's own text and form (halves of single-row symbols met
// by such lines keep their form by where their pairs lie). The frame holds
// both rows, corners within 8 modules (9 for the tilted 51 degree shot, whose
// row read first is framed some 6 degrees off the symbol's own direction).
TEST(DataBarImages, StackedRowsOfSmallModulesReadByCloserParallelLines) {
    const struct {
        Shot shot;
        double cornerModules;
    } cases[] = {
        {plainShot(1.5, 300), 8}, {plainShot(1.5, 147), 8}, {heavyShot(1.5, 51), 9},
        {plainShot(2, 227), 8},   {heavyShot(2, 121), 8},
    };
    for (const auto &c : cases)
        expectOneResult(kStacked, c.shot, c.cornerModules);
}

// Stacked rows of 1.5 and 2 px modules at steep angles, where no region was
// started: the start's parallel lines entered the rows through their long
// side and began with pieces of elements (their widths are compared past
// them), the bar line walked from a mirrored start off the bar ended at
// once (it is walked from the first line's own edge), the lines across a
// turned bar line, 4 px apart, left a row 7.5 px tall (profiles half as far
// apart are tried), and a bar line traced along a whole row, turned, had
// its quarters beyond the rows (it is cut to the symbol's height). None of
// these read before. One result, the symbol's own text and form, corners
// within 8 modules (the 150 degree shot's too: its other row is walked to
// from the row read and the frame holds both rows, 4.8 modules off at
// most, where the row read alone was 8.1 short of the other row's far
// side); the floor stands one below the 11 the host build reads.
TEST(DataBarImages, StackedRowsStartedAtSteepAnglesOfSmallModules) {
    const struct {
        int frameWidth;
        Shot shot;
        double cornerModules;
    } cases[] = {
        {640, plainShot(1.5, 37), 8},   {640, heavyShot(1.5, 37), 8},
        {640, plainShot(1.5, 150), 8},  {640, heavyShot(1.5, 29), 8},
        {640, plainShot(1.5, 213), 8},  {640, plainShot(1.5, 330), 8},
        {640, heavyShot(2, 213), 8},    {1024, plainShot(2, 217), 8},
        {1024, heavyShot(1.5, 194), 8}, {1024, plainShot(1.5, 281), 8},
        {1024, plainShot(1.5, 223), 8},
    };
    int reads = 0;
    for (const auto &c : cases) {
        const Shot &s = c.shot;
        RenderedSymbol truth;
        TestDecoder dec;
        dec.decode(renderShot(kStacked, s, &truth, c.frameWidth));
        const std::string where = describe(kStacked, s) + " in " + std::to_string(c.frameWidth);
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.text, kStacked.text) << where;
            EXPECT_EQ(d.symbology, kStacked.bit) << where;
        }
        const bool read = dec.results.size() == 1 && dec.results[0].text == kStacked.text &&
                          cornerError(dec.results[0], truth) < c.cornerModules * s.module;
        if (!read)
            std::printf("not read: %s (%zu results, corners %.1f px)\n", where.c_str(),
                        dec.results.size(),
                        dec.results.empty() ? 0.0 : cornerError(dec.results[0], truth));
        reads += read;
    }
    std::printf("Stacked started at steep angles: %d of %zu\n", reads, std::size(cases));
    EXPECT_GE(reads, 10);
}

// Expanded Stacked of two rows at 1.5 px a module, each angle plain and
// tilted with blur, noise and uneven light: a floor one below the host's
// reads (16 of 16; 9 before the lines across a row were read on both
// slots: the edge slot's widths left the second row's characters unread
// where the level slot's read them; 13 before a region whose lines read
// the second row alone walked to the first), and no result other than the
// symbol's own text and form.
TEST(DataBarImages, ExpandedStackedTwoRowsAtSmallModules) {
    const Form &form = kBestBeforeTwoColumns;
    int reads = 0;
    for (const double angle : {0, 10, 25, 37, 90, 150, 200, 300})
        for (const bool heavy : {false, true}) {
            const Shot s = shotOf(1.5, angle, heavy);
            reads += readWithoutMisread(form, s);
        }
    std::printf("Expanded Stacked 2 columns at 1.5 px: %d of 16\n", reads);
    EXPECT_GE(reads, 15);
}

// Expanded Stacked of three columns (two rows, the second of one pair) at
// 1.5 px a module, tilted, blurred, noisy and unevenly lit, in a frame of
// 1280 x 960 (each shot with its own noise): after a region read the first
// row, its quadrilateral could run against the region's lines, so that the
// walks to the other row started on the far side of the row read, crossed
// it again and never reached the middle of the second row, whose narrow
// elements read only there. None of these shots read before; the floor
// stands one below the host's 8 of 8, and nothing but the symbol's own text
// and form may come.
TEST(DataBarImages, ExpandedStackedThreeColumnsOfSmallModulesReachTheSecondRow) {
    const Form &form = kDatedThreeColumns;
    const struct {
        double angle;
        uint32_t seed;
    } shots[] = {{47, 51},   {72, 76},   {107, 111}, {192, 196},
                 {227, 231}, {297, 301}, {322, 326}, {357, 361}};
    int reads = 0;
    for (const auto &s : shots)
        reads += readNamingMiss(form, heavyShot(1.5, s.angle), 1280, s.seed);
    std::printf("Expanded Stacked 3 columns at 1.5 px: %d of %zu\n", reads, std::size(shots));
    EXPECT_GE(reads, 7);
}

// The same three-column symbol with the filtered passes of direct part
// marks (361): the two-line reader once took a row's bars for the
// Interleaved 2 of 5 "632272" from three pairs that each classified alone,
// though one spanned 1.35 times the one before. Only the symbol's own text
// and form may come.
TEST(DataBarImages, ExpandedStackedThreeColumnsWithMarkPassesAreNoInterleaved) {
    const Form &form = kDatedThreeColumns;
    const double angles[] = {7, 12, 17, 22, 27, 32, 277, 332, 337, 342, 347};
    int reads = 0;
    for (const double angle : angles)
        reads += readWithoutMisread(form, heavyShot(1.5, angle), 1280,
                                    static_cast<uint32_t>(angle) + 4, {{361, 1}});
    std::printf("Expanded Stacked 3 columns with mark passes: %d of %zu\n", reads,
                std::size(angles));
    // Measured 11 of 11; the floor stands one under.
    EXPECT_GE(reads, 10);
}

// An Expanded symbol of small modules under tilt, blur and noise is one
// result framing the whole symbol: a line's elements read by the DataBar
// reader on one of its two edge slots once had its corners placed from the
// other slot's edges, and a sliver a few pixels wide at the symbol's left
// end was delivered before the whole symbol.
TEST(DataBarImages, ExpandedIsOneResultWithItsCorners) {
    for (const Shot &s : {heavyShot(1.5, 0), heavyShot(1.5, 0, -15), heavyShot(2, 0),
                          heavyShot(1.5, 90), heavyShot(1.5, 10)})
        expectOneResult(kExpanded, s, 3);
}

// A symbol completed by a line of the row walk that runs back inside the
// band of the row read first keeps its own form. An Expanded symbol whose
// first lines left it early is one row: it is one Expanded result framing
// the whole symbol (it once came as Expanded Stacked, its corners grown a
// row beyond it). The rows of a narrow Expanded Stacked symbol line up, so
// the band traced along their bars can hold them all: a line inside it
// reads another row, and the symbol stays Expanded Stacked.
TEST(DataBarImages, LineInsideTheRowReadKeepsTheForm) {
    const struct {
        const Form &form;
        Shot shot;
        double cornerModules; // 0: corners not checked here
    } cases[] = {
        {kExpanded, heavyShot(1.5, 180), 3},          {kExpanded, heavyShot(2, 180), 3},
        {kExpanded, heavyShot(1.5, 90, -15), 3},      {kExpanded, heavyShot(1.5, 270), 3},
        {kExpanded, heavyShot(1.5, 270, -15), 3},     {kExpandedStacked, plainShot(1.5, 45), 0},
        {kExpandedStacked, plainShot(2, 180), 0},     {kExpandedStacked, heavyShot(1.5, 210, 0), 0},
        {kExpandedStacked, heavyShot(2, 30, -15), 0},
    };
    for (const auto &c : cases)
        expectOneResult(c.form, c.shot, c.cornerModules);
}

// The corners of an Expanded Stacked symbol frame its rows. The rows of a
// narrow symbol line up, so that the bar line traced along them may span
// two rows or all of them: the quadrilateral once grew by every row beyond
// the one read on top of that, two or three symbols' heights too far.
TEST(DataBarImages, ExpandedStackedCornersFrameTheRows) {
    const Form &twoColumns = kTwoColumns;
    // Three columns hold the whole symbol in one row: an Expanded read.
    const Form threeColumns = {"DBAR_EXPSTK", kExp, kExpText, 1u << 22, 123, {"--gs1", "--cols=3"}};
    const struct {
        const Form &form;
        Shot shot;
        double cornerModules;
    } cases[] = {
        // All three rows in the band: once 228-239 modules off.
        {kExpandedStacked, heavyShot(1.5, 15, -15), 3},
        {kExpandedStacked, plainShot(1.5, 45), 3},
        {kExpandedStacked, plainShot(1.5, 225), 3},
        {kExpandedStacked, heavyShot(2, 90, -15), 3},
        {kExpandedStacked, plainShot(2, 180), 3},
        // Two of three rows in the band: once 116 modules off.
        {kExpandedStacked, plainShot(1.5, 105), 6},
        {twoColumns, heavyShot(1.5, 75, -15), 3},
        {twoColumns, plainShot(3, 0), 3},
        {threeColumns, plainShot(1.5, 0), 3},
        {threeColumns, heavyShot(2, 45), 3},
    };
    for (const auto &c : cases)
        expectOneResult(c.form, c.shot, c.cornerModules);
}

// The corners of a two-row Expanded Stacked symbol frame both rows, within
// a third of a row (12 modules). These were a row (37 modules) off: the
// module estimate the lines left behind made a band of one row count as
// two, a first row lacking its last character on the line read counted
// three rows, the end bars fitted along the sides stop at a row's end and
// drew a corner of each side onto a different row, and a region whose
// lines read the second row alone framed it with a short bar line.
TEST(DataBarImages, ExpandedStackedCornersFrameBothRows) {
    const Form &twoRows = kTwoColumns;
    const Form &twoLongRows = kBestBeforeTwoColumns;
    const struct {
        const Form &form;
        double module, angle;
        bool heavy;
    } cases[] = {
        {twoRows, 1.5, 30, true},   {twoRows, 1.5, 60, false},    {twoRows, 1.5, 230, false},
        {twoRows, 2, 30, true},     {twoRows, 2, 70, false},      {twoRows, 2, 160, false},
        {twoRows, 2.5, 30, false},  {twoRows, 2.5, 240, true},    {twoRows, 3, 0, true},
        {twoRows, 3, 320, false},   {twoRows, 3, 350, true},      {twoLongRows, 1.5, 230, true},
        {twoLongRows, 2, 10, true}, {twoLongRows, 2, 210, false}, {twoLongRows, 3, 300, false},
    };
    for (const auto &c : cases) {
        const Shot s = shotOf(c.module, c.angle, c.heavy);
        expectOneResult(c.form, s, 12);
    }
}

// A region whose lines read a later row of an Expanded Stacked symbol and
// not the first pair walks to the rows beside it: a three-row symbol so
// read is one result whose corners frame all three rows, the row read
// lying between the others (these shots read nothing).
TEST(DataBarImages, ExpandedStackedReadFromALaterRow) {
    for (const Shot &s :
         {heavyShot(1.5, 50), heavyShot(1.5, 140), heavyShot(1.5, 180), plainShot(2, 50),
          plainShot(2, 120), plainShot(2, 270), heavyShot(2, 180, -15)})
        expectOneResult(kExpandedStacked, s, 12);
}

TEST(DataBarImages, AFormSwitchedOffReadsNothing) {
    const Shot shot = {3, 20, 0, 0.5, 2, 0};
    for (const Form &f : {kOmni, kOmniStacked, kLimited, kExpanded, kExpandedStacked}) {
        const GreyImage img = renderShot(f, shot);
        TestDecoder dec({{f.property, 0}});
        dec.decode(img);
        EXPECT_TRUE(dec.results.empty()) << describe(f, shot) << ": " << dec.results[0].text;
    }
}

} // namespace

// A stacked symbol of small modules whose first pair was voted together
// from lines that each read one of its characters is completed by a line
// across the other row: that line's pair fills it but for the guards, so
// the symbol is Stacked, not a single-row symbol read in halves (these
// shots were delivered as DataBar Omnidirectional).
TEST(DataBarImages, StackedCompletedByOneRowKeepsItsForm) {
    const struct {
        const Form &form;
        Shot shot;
    } cases[] = {
        {kStacked, heavyShot(1.5, 252)},
        {kOmniStacked, plainShot(1.5, 126)},
        {kOmniStacked, heavyShot(1.5, 140)},
    };
    for (const auto &c : cases)
        expectOneResult(c.form, c.shot);
}

// A line nearly along the first row of a small tilted stacked symbol drifts
// into the separator, and the separator's elements pass for the row's
// outside character beside an inside character earlier lines had read: the
// checksum let that character through and a wrong number was delivered.
// The character waits for a second read, which gives the right text.
TEST(DataBarImages, StackedCharacterFromALineLeavingItsRowIsNotDelivered) {
    const Shot shot = heavyShot(2.5, 108);
    EXPECT_TRUE(readWithoutMisread(kStacked, shot)) << describe(kStacked, shot);
}

// An Expanded symbol is one result whose form bit follows its rows, however
// its lines pieced it together (1280 x 960 frames; heavy: tilt 15, blur
// 0.8, noise 6, uneven light). A line crossing from one row of a stacked
// symbol into another has as many elements as a whole row: the symbol was
// reported Expanded (three columns at 2 px 282 degrees, two at 4 px 299),
// or that and then again Expanded Stacked from lines along its rows (2 px
// 142 degrees). A single-row symbol whose first lines left it early was
// reported Expanded Stacked once its row walk completed it (1.5 px 127 and
// 157 degrees). The lines across the rows of a two-column symbol at 1.5 px
// 40 and 320 degrees cross from the second row's pair into the first row's
// second pair about a pair's width along: read the wrong way round, that is
// no single row.
TEST(DataBarImages, ExpandedReadOnceWithTheBitOfItsRows) {
    const char kOneRow[] = "[01]90012345678908[3102]001750[11]100312";
    const char kOneRowText[] = "0190012345678908310200175011100312";
    const Form oneRow = {"DBAR_EXP", kOneRow, kOneRowText, 1u << 22, 122};
    const Form expanded = {"DBAR_EXP", kDated, kDatedText, 1u << 22, 122};
    const Form twoColumns = {"DBAR_EXPSTK", kExp, kExpText, 1u << 23, 123, {"--cols=2"}};
    const Form threeColumns = {"DBAR_EXPSTK", kDated, kDatedText, 1u << 23, 123, {"--cols=3"}};
    const struct {
        const Form &form;
        double module, angle;
        bool heavy;
        uint32_t seed;
    } shots[] = {
        {threeColumns, 2, 142, true, 141},  {threeColumns, 2, 282, true, 281},
        {threeColumns, 3, 234, true, 238},  {threeColumns, 4, 279, true, 283},
        {oneRow, 1.5, 127, true, 131},      {oneRow, 1.5, 157, true, 161},
        {twoColumns, 4, 299, true, 303},    {twoColumns, 1.5, 40, false, 51},
        {twoColumns, 1.5, 320, false, 331}, {expanded, 2, 294, true, 298},
    };
    for (const auto &shot : shots) {
        const Form &f = shot.form;
        const Shot s = shotOf(shot.module, shot.angle, shot.heavy);
        TestDecoder dec;
        dec.decode(renderShot(f, s, nullptr, 1280, shot.seed));
        const std::string where =
            describe(f, Shot{shot.module, shot.angle, 0, 0, 0, 0}) + (shot.heavy ? ", heavy" : "");
        ASSERT_EQ(dec.results.size(), 1u) << where;
        EXPECT_EQ(dec.results[0].text, f.text) << where;
        EXPECT_EQ(dec.results[0].symbology, f.bit) << where;
        EXPECT_EQ(dec.results[0].aimSymbology, 'e') << where;
        EXPECT_EQ(dec.results[0].aimModifier, '0') << where;
    }
}

// The row walk of Expanded Stacked at small modules under tilt 15, blur 0.8,
// noise 6 and uneven light, in frames of 1280 x 960 (each shot with its own
// noise). None of these shots read before.
//
// Three columns at 1.5 px: the blurred narrow elements of the second row
// (one pair) merged on every line, 13 to 19 of its 25 elements read; the
// row is read again from the mean of lines along the bars, sharpened. The
// floor stands one below the host's 11 of 11.
TEST(DataBarRowWalkImages, ThreeColumnsReadTheSecondRowOfBlurredSmallModules) {
    const Form &form = kDatedThreeColumns;
    const double angles[] = {12, 17, 22, 32, 157, 167, 172, 277, 337, 342, 347};
    int reads = 0;
    for (const double angle : angles)
        reads +=
            readNamingMiss(form, heavyShot(1.5, angle), 1280, static_cast<uint32_t>(angle) + 4);
    std::printf("Expanded Stacked 3 columns at 1.5 px, second row: %d of %zu\n", reads,
                std::size(angles));
    EXPECT_GE(reads, 10);
}

// The row walk after the first row of a two-row Expanded Stacked symbol read
// against the region's across direction (1.5 px, tilt 15, blur 0.8, noise 6,
// uneven light, 1280 x 960): its lines stopped short of both ends of the
// row, and the other row was read on none of them. They are walked once
// more reaching past both ends, and the rows framed so are grown by a row
// of the module the row read gave where its bar line was short.
TEST(DataBarRowWalkImages, TwoRowsReadOnLinesPastTheRowEnds) {
    const Form &twoColumns = kTwoColumns;
    const Form &threeColumns = kDatedThreeColumns;
    const struct {
        const Form &form;
        double angle;
    } shots[] = {{twoColumns, 347}, {threeColumns, 2}, {threeColumns, 332}};
    for (const auto &shot : shots) {
        const Shot s = heavyShot(1.5, shot.angle);
        RenderedSymbol truth;
        TestDecoder dec;
        dec.decode(renderShot(shot.form, s, &truth, 1280, static_cast<uint32_t>(shot.angle) + 4));
        const std::string where = describe(shot.form, s);
        ASSERT_EQ(dec.results.size(), 1u) << where;
        EXPECT_EQ(dec.results[0].text, shot.form.text) << where;
        EXPECT_EQ(dec.results[0].symbology, shot.form.bit) << where;
        // Both rows framed: a frame of the row read alone is a row (37
        // modules) off.
        EXPECT_LT(cornerError(dec.results[0], truth), 15 * s.module) << where;
    }
}
