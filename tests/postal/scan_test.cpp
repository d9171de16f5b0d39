// The postal scan driver on rendered symbols: a candidate seeded with the
// true first full-height bar is validated, its end bars chosen, and the
// symbol read from three fitted lines, at several bar pitches, angles,
// blur, noise and a cylinder warp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "databar/databar_api.h"
#include "postal_support.h"
#include "render.h"
#include "support/image_description.h"
#include "support/points.h"

namespace {

struct Shot {
    double module; // pixels; the bar pitch is two modules
    double angle;
    double blur = 0;
    double noise = 0;
    double cylinder = 0;
    uint32_t seed = 7; // of the noise
    double dark = 25;  // grey of the bars and of the paper
    double light = 225;
};

struct Symbol {
    const char *type;
    const char *data;
    const char *text; // nullptr: not checked
};

// Renders the modules, seeds the candidate with the bar in column 2 x
// `seed` and reads it: the text read, or "" when nothing was read.
std::string readModules(const SymbolModules &m, size_t seed, const Shot &shot) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = shot.module;
    place.angleDeg = shot.angle;
    place.cylinderRadius = shot.cylinder;
    RenderOptions opts;
    opts.blurSigma = shot.blur;
    opts.noiseSigma = shot.noise;
    opts.seed = shot.seed;
    opts.darkLevel = shot.dark;
    opts.lightLevel = shot.light;
    const GreyImage img = render_symbols({place}, opts);
    auto ctx = postalContext();
    describeImage(ctx.get(), img);
    ctx->linear.samplingStep = 1;
    ctx->linear.moduleEstimate = static_cast<int32_t>(shot.module * 10);
    ctx->linear.barModuleEstimate = ctx->linear.moduleEstimate;
    ctx->linear.spaceModuleEstimate = ctx->linear.moduleEstimate;
    const double u = 2.0 * static_cast<double>(seed) + 0.5;
    const FixPoint a = modulePoint(place, opts, img, u, 0.4);
    const FixPoint b = modulePoint(place, opts, img, u, 7.6);
    int32_t A[2], B[2];
    pixelOf(a, A);
    pixelOf(b, B);
    const FixPoint p0 = modulePoint(place, opts, img, u, 4);
    const FixPoint p1 = modulePoint(place, opts, img, u + 6, 4);
    const UnitVector dir = unitVectorBetween(p0, p1);
    if (postal_offerCandidate(ctx.get(), A, B, dir) < 1 || ctx->linear.locatorId != 29)
        return "";
    int32_t e0[2], e1[2];
    if (psacgo00(ctx.get(), e0, e1) <= 0)
        return "";
    return psacsc00(ctx.get(), &dir) == 0 ? resultText(ctx.get()) : "";
}

size_t firstFullBar(const PostalStates &states, bool fourState) {
    size_t seed = 0;
    while (seed < states.size() && states[seed] != (fourState ? 3 : 1))
        ++seed;
    return seed;
}

// The states rendered and read from their first full bar.
std::string readRendered(const PostalStates &states, bool fourState, const Shot &shot) {
    return readModules(postalModules(states, fourState), firstFullBar(states, fourState), shot);
}

struct ReadCase {
    Symbol symbol;
    Shot shot;
};

// Each zint symbol rendered as its shot says reads its own text.
void expectEachReads(std::initializer_list<ReadCase> cases) {
    for (const ReadCase &c : cases) {
        const std::string type = c.symbol.type;
        const bool four = type != "POSTNET" && type != "PLANET";
        const PostalStates states = zintPostalStates(c.symbol.type, c.symbol.data);
        EXPECT_EQ(readRendered(states, four, c.shot), c.symbol.text)
            << type << " " << c.shot.module << " " << c.shot.angle << " blur " << c.shot.blur
            << " noise " << c.shot.noise << " r" << c.shot.cylinder;
    }
}

// A run of even bars 2 px wide at a pitch of 4 px is offered to the postal
// reader while its bars stand as tall as a postal symbol's, up to twice the
// tallest (6 pitches); bars more than 16 pitches tall (the dark rows of a
// display) are refused before they are tracked, and so never read. A line
// among the first bars refuses the offer however far it runs: one of 1100
// px (the walk along it stops once it stands 16 pitches tall) refuses a
// run of bars 6 pitches tall as one of 100 px does.
TEST(PostalScan, BarsFarTallerThanAPostalSymbolsAreNotOffered) {
    constexpr int kPitch = 4, kBars = 30, kLeft = 40, kTop = 20;
    const struct {
        int pitches;   // height of the bars
        int firstLine; // pixels: the first bar drawn this tall (0: as the others)
        bool offered;
    } cases[] = {{6, 0, true},   {12, 0, true},   {17, 0, false},
                 {40, 0, false}, {6, 100, false}, {6, 1100, false}};
    for (const auto &c : cases) {
        const int tall = c.pitches * kPitch;
        const int first = c.firstLine > 0 ? c.firstLine : tall;
        GreyImage img;
        img.width = 2 * kLeft + kBars * kPitch;
        img.height = std::max(tall, first) + 2 * kTop;
        img.pixels.assign(static_cast<size_t>(img.width) * img.height, 225);
        for (int k = 0; k < kBars; ++k)
            for (int y = kTop; y < kTop + (k == 0 ? first : tall); ++y)
                for (int x = 0; x < kPitch / 2; ++x)
                    img.at(kLeft + k * kPitch + x, y) = 25;
        auto ctx = postalContext();
        describeImage(ctx.get(), img);
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = 10 * kPitch / 2;
        ctx->linear.barModuleEstimate = ctx->linear.moduleEstimate;
        ctx->linear.spaceModuleEstimate = ctx->linear.moduleEstimate;
        ctx->linear.locatorId = 18;
        const int32_t S[2] = {kLeft - 2, kTop + tall / 2};
        const int32_t E[2] = {kLeft + kBars * kPitch / 2, kTop + tall / 2};
        const int32_t bars = postal_offerSegment(ctx.get(), S, E);
        EXPECT_EQ(bars >= 2 && ctx->linear.locatorId == 29, c.offered)
            << c.pitches << " pitches tall, first line " << c.firstLine << " px: " << bars
            << " full bars";
    }
}

// The bars of a Pharmacode tracked from its seed, the centre line's first
// bar (each bar 4 px wide, 120 px tall, the seed given shorter): with a
// second bar beside it the seed keeps its walked ends, which the second is
// measured against; alone, it is walked only when its ends are asked for,
// and otherwise keeps the ends given (a seed of wood grain walks across the
// image).
TEST(PostalScan, PharmacodeSeedWalkedOnlyWhenItsEndsServe) {
    const struct {
        bool secondBar, keepSeed;
        int tracked;
        int seedTop, seedBottom; // the seed's ends' rows in the track
    } cases[] = {{false, false, 1, 70, 130},
                 {false, true, 1, 40, 160},
                 {true, false, 2, 40, 160},
                 {true, true, 2, 40, 160}};
    for (const auto &c : cases) {
        GreyImage img;
        img.width = 160;
        img.height = 200;
        img.pixels.assign(static_cast<size_t>(img.width) * img.height, 225);
        for (int bar = 0; bar < (c.secondBar ? 2 : 1); ++bar)
            for (int y = 40; y < 160; ++y)
                for (int x = 0; x < 4; ++x)
                    img.at(60 + 12 * bar + x, y) = 25;
        auto ctx = postalContext();
        describeImage(ctx.get(), img);
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = 40;
        ctx->linear.barModuleEstimate = 40;
        ctx->linear.spaceModuleEstimate = 80;
        const UnitVector dir{1024, 0};
        FixPoint starts[3];
        ctx->postal.edgeLevel = 0;
        const int rows[3] = {100, 70, 130};
        for (int i = 0; i < 3; ++i) {
            starts[i] = FixPoint{50 * 1024, rows[i] * 1024};
            ASSERT_GE(postal_extractLine(ctx.get(), i, starts[i], dir, 60), 0);
        }
        const int32_t a[2] = {61, 70}, b[2] = {61, 130};
        EXPECT_EQ(postal_trackBarsUpTo(ctx.get(), a, b, dir, starts, 16, c.keepSeed), c.tracked)
            << c.secondBar << c.keepSeed;
        const PostalBar &seed = ctx->postal.track.bars[0];
        EXPECT_EQ(std::min(seed.a[1], seed.b[1]), c.seedTop) << c.secondBar << c.keepSeed;
        EXPECT_EQ(std::max(seed.a[1], seed.b[1]), c.seedBottom) << c.secondBar << c.keepSeed;
    }
}

// Lines fitted to the first bars only drift off the trackers near the far
// end of a long symbol at small pitches (the two sides then differ in grey):
// these read once the lines are fitted again to the bars of the whole symbol.
TEST(PostalScan, RefitsLinesOverWholeSymbol) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {2.0, 90}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.5, 10}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {2.0, 90}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.5, 10}},
    });
}

// Four-state symbols rich in full bars: an outer line crossing nearly
// every bar of the first 60 modules was taken as the base line, and the run
// measured along it ended at the first bar missing from it (a short read).
// The centre line's run is taken where it is the longer.
TEST(PostalScan, RunOfFullBarSymbolMeasuredOnCentreLine) {
    const struct {
        const char *data;
        int bars;
        Shot shot;
    } cases[] = {
        {"VA1B2C3005", 56, {2.0, 90}},    {"VA1B2C3005", 56, {2.0, 180}},
        {"VA1B2C3005", 56, {1.5, 12}},    {"H3Z2Y7SUITE 1500 LEVEL", 79, {2.0, -5}},
        {"K1A0B1APT 12", 49, {1.0, 180}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readRendered(canadaPostStates(c.data, c.bars), true, c.shot), c.data)
            << c.bars << " bars " << c.shot.module << " " << c.shot.angle;
    }
}

// A run of 99.9 pixels measures 999 tenths, the value of the stop code:
// such a run ended the reading as if the caller had stopped it.
TEST(PostalScan, RunAsLongAsTheStopCodeReads) {
    const UpuFields upuShort{1, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 0, 0};
    const struct {
        PostalStates states;
        const char *text;
        Shot shot;
    } cases[] = {
        {zintPostalStates("AUSREDIRECT", "98765432"), "92,98765432,21 18 09 24 ", {1.5, -5}},
        {zintPostalStates("AUSREDIRECT", "98765432"), "92,98765432,21 18 09 24 ", {1.5, 265}},
        {upuStates(upuShort, 57), "J18WIUABCHT", {1.5, 5, 0.6, 4}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readRendered(c.states, true, c.shot), c.text)
            << c.text << " " << c.shot.module << " " << c.shot.angle;
    }
}

// The two sides of a run are compared by the grey of their bars, and a
// pale side holds the reading back. Each bar's grey came from a single
// sample at its middle rounded down, which could lie on the bar's edge:
// whole symbols whose sides were alike went unread. Bars of a pixel and a
// half on a cylinder: the pitch drifts over the pixels, and a bar's single
// darkest sample is full ink where the bar fills a pixel but a quarter
// paler where it lies across two, so one side looked pale.
TEST(PostalScan, SidesOfARunCompareTheDarkOfTheirBars) {
    expectEachReads({
        {{"AUSREDIRECT", "98765432", "92,98765432,21 18 09 24 "}, {3.0, 5}},
        {{"AUSREDIRECT", "98765432", "92,98765432,21 18 09 24 "}, {3.0, 265}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {3.0, 0, 0.6, 4}},
        {{"AUSREDIRECT", "98765432", "92,98765432,21 18 09 24 "}, {1.5, 90, 0, 0, 400}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.5, 270, 0, 0, 400}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.5, 180, 0, 0, 300}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.5, 95, 0, 0, 400}},
    });
}

// Blurred bars of a pixel and a half on lines started half a pixel off the
// pixel grid: their edges showed most of a pixel early, each bar's walk
// began on its edge with the light sample on the bar, and only one full
// bar besides the seed was tracked. A bar that walks short is walked again
// from the darkest point near its middle.
TEST(PostalScan, ShortWalkRetriedFromTheBarsDarkestPoint) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.5, 0, 0.6, 4}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.5, 180, 0, 0, 300}},
    });
}

// Blurred bars of a pixel at 90, 180 and 270 degrees: the seed's ends,
// rounded to whole pixels, span a pixel more than the dark a walk along any
// bar reaches, so no other full bar measured up to the seed and nothing was
// tracked. The seed's own walk now sets the measure.
TEST(PostalScan, SeedLongerThanItsWalkStillTracksBars) {
    expectEachReads({
        {{"POSTNET", "12345678901", "123456789014"}, {1.0, 90, 0.6, 4}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.0, 180, 0.6, 4}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 270, 0.6, 4}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 180, 0.6, 4}},
    });
}

// At a pixel and a half a bar square to the image axes, outer lines laid
// along the seed bar's whole-pixel ends start a fraction of a pixel off the
// centre line and see every edge a pixel away from it, so no second full
// bar is found; lines laid straight across the reading direction find
// them. Lines along the seed still serve first (Japan Post at 10 degrees).
TEST(PostalScan, OuterLinesLevelWithCentreLine) {
    expectEachReads({
        {{"POSTNET", "12345678901", "123456789014"}, {1.5, 90}},
        {{"POSTNET", "12345678901", "123456789014"}, {1.5, 180}},
        {{"POSTNET", "12345678901", "123456789014"}, {1.5, 270}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.5, 180}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.5, 270}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.5, 10}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.5, 187}},
    });
}

// A symbol wrapped tightly round a cylinder: its bars crowd towards both
// ends, so lines straight across the whole symbol lose the far bars and
// the offset search finds no reading. Read in two halves split at the
// middle bar, each half along its own lines, it reads; split at the first
// full bar, the long half still runs into the crowded bars.
TEST(PostalScan, ReadsCylinderInTwoHalves) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {2.0, 10, 0, 0, 150}},
    });
}

// Bars crowded to a pitch near two pixels, at the ends of a symbol wrapped
// round a tight cylinder, merge into one dark run on lines sampled a pixel
// at a time (the difference across two pixels spans a whole bar pitch);
// sampled at half-pixel steps they part and the symbol reads.
TEST(PostalScan, ReadsCrowdedBarsAtHalfPixelSteps) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {2.0, 10, 0, 0, 120}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {2.0, 90, 0, 0, 100}},
        {{"POSTNET", "12345678901", "123456789014"}, {2.0, 0, 0, 0, 110}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.5, 185, 0, 0, 110}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.5, 10, 0, 0, 100}},
    });
}

// A bar's ends are walked while its centre stays darker than halfway to
// the light of the gap after it. Sampled one and a half bar widths out,
// that light fell on the next bar's edge at one-module gaps and, with blur
// at a pixel and a half a module off the axes, was too dark for the walk:
// no second full bar was found. The gap's light is taken nearer its middle.
TEST(PostalScan, BarWalkTakesTheGapsLight) {
    const Symbol symbols[] = {
        {"POSTNET", "12345678901", "123456789014"},
        {"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
        {"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "},
        {"KIX", "1231FZ13XHS", "1231FZ13XHS"},
    };
    for (const Symbol &s : symbols) {
        const bool four = std::string(s.type) != "POSTNET";
        const PostalStates states = zintPostalStates(s.type, s.data);
        EXPECT_EQ(readRendered(states, four, {1.5, 187, 0.6, 4}), s.text) << s.type;
    }
}

// KIX has no check character: with its last character printed a bar pitch
// further off, the bars before the gap form a valid shorter text
// ("1231FZ13XH"). Where the run ends at the gap the read is refused, since
// the bars after it leave no quiet zone; the whole symbol still reads.
TEST(PostalScan, KixCutShortIsRefused) {
    const PostalStates states = zintPostalStates("KIX", "1231FZ13XHS");
    const SymbolModules whole = postalModules(states, true);
    const SymbolModules apart = [&] {
        SymbolModules m = whole;
        const int gapAt = 2 * 40 - 1; // the space before the last character's first bar
        for (int row = 0; row < m.rows; ++row)
            m.cells.insert(m.cells.begin() + row * (m.cols + 2) + gapAt, 2, 0);
        m.cols += 2;
        return m;
    }();
    const size_t seed = firstFullBar(states, true);
    ASSERT_LT(seed, 40u);
    const Shot shots[] = {{2.0, 0}, {2.0, 90}, {2.0, 180}, {2.0, 10, 0.6, 4}, {1.5, 0}, {1.5, 187}};
    for (const Shot &shot : shots) {
        for (const SymbolModules *m : {&apart, &whole}) {
            const std::string got = readModules(*m, seed, shot);
            EXPECT_TRUE(got.empty() || got == "1231FZ13XHS")
                << got << " at " << shot.module << " " << shot.angle;
        }
    }
    EXPECT_EQ(readModules(whole, seed, {2.0, 0}), "1231FZ13XHS");
}

// Bars of 1.25 pixels turned 180 degrees, with noise: a run ended three
// characters early read as the valid shorter KIX text "1231FZ13". The
// probe past its last bar lay over bars a pixel wide, two and three
// pixels apart, whose edges cancel out of the differences the probe finds
// edges on: it showed no edge, though its grey darkened outward over the
// bars. Such a probe is not quiet, and the whole symbol reads.
TEST(PostalScan, KixProbeOverBarsItFindsNoEdgeOnIsNotQuiet) {
    expectEachReads({
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.25, 180, 0, 6, 0, 11}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.25, 180, 0.2, 6, 0, 11}},
    });
}

// Royal Mail's check character passes one piece in 36 of another
// four-state symbol: blurred and noisy, ten bars of an Australia Post
// redirection form turned 100 degrees read as the Royal Mail text "0".
// A Royal Mail read, like a KIX read, needs light past both ends; the
// Royal Mail symbol itself still reads.
TEST(PostalScan, RoyalMailPieceOfAnotherSymbolIsRefused) {
    const PostalStates redirect = zintPostalStates("AUSREDIRECT", "98765432");
    for (const Shot &shot : {Shot{1.5, 100, 0.8, 6}, Shot{1.5, 90, 0.8, 6}}) {
        const std::string got = readRendered(redirect, true, shot);
        EXPECT_TRUE(got.empty() || got == "92,98765432,21 18 09 24 ")
            << got << " at " << shot.angle;
    }
    expectEachReads({
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.5, 100, 0.8, 6}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {2.0, 0}},
    });
}

// The check digit of Postnet and Planet passes one piece in ten of a
// longer symbol: blurred and noisy, 11-digit symbols read as the 5-digit
// texts "123455" (their first 32 bars), "126894" and "474690". A read of
// fewer than 62 bars needs light past both ends; the 5- and 9-digit
// symbols themselves still read.
TEST(PostalScan, ShortPostnetOrPlanetPieceIsRefused) {
    const struct {
        const char *type;
        Shot shot;
    } pieces[] = {
        {"POSTNET", {2.0, 3, 1.2, 10}},
        {"PLANET", {1.5, 265, 0.8, 10}},
        {"PLANET", {1.75, 272, 1.0, 6}},
    };
    for (const auto &c : pieces) {
        const std::string got =
            readRendered(zintPostalStates(c.type, "12345678901"), false, c.shot);
        EXPECT_TRUE(got.empty() || got == "123456789014") << c.type << " " << got;
    }
    expectEachReads({
        {{"POSTNET", "12345", "123455"}, {2.0, 0}},
        {{"POSTNET", "12345", "123455"}, {1.5, 90, 0.8, 6}},
        {{"POSTNET", "123456789", "1234567895"}, {2.0, 183, 0.5, 3}},
        {{"PLANET", "12345678901", "123456789014"}, {1.5, 265, 0.5, 3}},
    });
}

// Blurred and noisy shots misread many bars on some line sets. Four check
// symbols corrected two symbols of them into another codeword (Canada Post
// 79 bars "H3Z2Y7XUITE 1590 CE5EO" at 180 and 270 degrees, Australia Post
// reply paid "45,12378778", a Canada Post 49 read with three bars too many
// as the Australia Post "33,32010305"), and Canada Post 56 bars carried a
// misread trailing number ("004") past the check of a corrected string.
// Scanned strings with four check symbols are corrected by one symbol at
// most, and the trailing number is read only from a string that needed no
// correction.
TEST(PostalScan, MisreadStringsAreNotCorrectedIntoAnotherText) {
    const PostalStates c79 = canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79);
    const PostalStates c56 = canadaPostStates("VA1B2C3005", 56);
    const PostalStates c49 = canadaPostStates("K1A0B1APT 12", 49);
    const PostalStates reply = zintPostalStates("AUSREPLY", "12345678");
    const struct {
        const PostalStates *states;
        const char *text;
        Shot shot;
    } cases[] = {
        {&c79, "H3Z2Y7SUITE 1500 LEVEL", {1.5, 180, 0, 10, 0, 11}},
        {&c79, "H3Z2Y7SUITE 1500 LEVEL", {1.5, 180, 0.2, 10, 0, 7}},
        {&c79, "H3Z2Y7SUITE 1500 LEVEL", {1.5, 270, 0, 6, 0, 11}},
        {&c79, "H3Z2Y7SUITE 1500 LEVEL", {1.5, 270, 0.2, 6, 0, 11}},
        {&reply, "45,12345678,55 38 43 09 ", {1.75, 170, 1.0, 10, 0, 7}},
        {&c49, "K1A0B1APT 12", {2.5, -10, 1.4, 10, 0, 7}},
        {&c56, "VA1B2C3005", {1.5, 190, 0, 10, 0, 7}},
        {&c56, "VA1B2C3005", {2.25, 100, 1.2, 10, 0, 7}},
        {&c56, "VA1B2C3005", {2.25, 170, 1.4, 6, 0, 7}},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.states->empty());
        const std::string got = readRendered(*c.states, true, c.shot);
        EXPECT_TRUE(got.empty() || got == c.text)
            << got << " for " << c.text << " at " << c.shot.module << " " << c.shot.angle
            << " blur " << c.shot.blur << " noise " << c.shot.noise << " seed " << c.shot.seed;
    }
}

// Blurred bars read on the bands clear of the tracker at the first fit may
// give a read refused for want of light past its ends; the pitch fitted
// afresh over the wide range still reads the whole symbol.
TEST(PostalScan, RefusalOnClearBandsLeavesTheWideFit) {
    expectEachReads({
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.75, 170, 1.0, 10}},
    });
}

// The image holds the symbol with little more than its quiet zone. The
// seed bar of the Australia Post routing form is its eighth: the 60 modules
// of the first lines laid from it run past the image border turned 90-270
// degrees (and 183 at a 2-pixel module), so nothing was read. Canada Post
// 56 bars at a pixel a module read on the re-track's lines, which ran past
// the border too. Lines that reach the border are cut short of it.
TEST(PostalScan, ReadsWhereLinesReachTheBorder) {
    const PostalStates route = zintPostalStates("AUSROUTE", "34567890");
    const PostalStates reply = zintPostalStates("AUSREPLY", "12345678");
    const PostalStates canada = canadaPostStates("VA1B2C3005", 56);
    const char *routeText = "87,34567890,12 00 58 19 ";
    const struct {
        const PostalStates *states;
        const char *text;
        Shot shot;
    } cases[] = {
        {&route, routeText, {2.0, 90}},
        {&route, routeText, {2.0, 180}},
        {&route, routeText, {2.0, 270}},
        {&route, routeText, {1.0, 90}},
        {&route, routeText, {1.0, 180}},
        {&route, routeText, {1.0, 270}},
        {&route, routeText, {2.0, 183}},
        {&route, routeText, {1.5, 90, 0, 0, 300}},
        {&reply, "45,12345678,55 38 43 09 ", {1.5, 90, 0, 0, 300}},
        {&canada, "VA1B2C3005", {1.0, 90}},
        {&canada, "VA1B2C3005", {1.0, 180}},
        {&canada, "VA1B2C3005", {1.0, 270}},
        {&canada, "VA1B2C3005", {1.5, 90, 0, 0, 300}},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.states->empty());
        EXPECT_EQ(readRendered(*c.states, true, c.shot), c.text)
            << c.text << " " << c.shot.module << " " << c.shot.angle << " r" << c.shot.cylinder;
    }
}

// Bars of a pixel at a pitch of two merge on lines sampled a pixel at a
// time, so the candidate showed no regular bars; walked a pixel short of
// the seed's ends, no full bar matched it. The candidate's lines are
// sampled again at half-pixel steps and the walk's lengths allow for
// that pixel. Also a pixel and a half at 187 degrees with blur, where the
// one-pixel candidate lines miss bars. Turned 90-270 degrees, the walk's
// whole-pixel ends differ by a pixel between bars and the lines fitted to
// their middles drifted off the trackers along the symbol (Intelligent Mail
// at 180 and 270, Australia Post at 90 and 270).
TEST(PostalScan, ReadsBarsOfOnePixel) {
    expectEachReads({
        {{"POSTNET", "12345678901", "123456789014"}, {1.0, 0}},
        {{"PLANET", "12345678901", "123456789014"}, {1.0, 90}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 0}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 180}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 270}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 180}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 90}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 270}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.0, 270}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 90, 0.5, 3}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.0, 270}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.5, 187, 0.6, 4}},
    });
}

// Bars of a pixel at a pitch of two turned a few degrees off the axes: the
// bars' phase against the pixels drifts along the symbol and across it, and
// where an edge falls on a pixel's centre bar and gap look alike, so the
// scan lines find no run of bars; bars of a pixel and a half turned three
// degrees, or blurred with noise, lose bars on the lines too. Projected
// along the bars, pixel by pixel at quarter-pixel steps across them, they
// part and read.
TEST(PostalScan, ReadsBarsProjectedAlongTheirLength) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 10}},
        {{"USPS_IMAIL", "01234567094987654321-012345678", "01234567094987654321012345678"},
         {1.0, 12, 0.6, 3}},
        {{"POSTNET", "12345678901", "123456789014"}, {1.0, -10}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 188}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 275, 0.5, 3}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.0, -10}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.5, 3}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.5, 267, 0.5, 3}},
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.5, -10, 0.8, 6}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.5, 187, 0.8, 6}},
    });
}

// Bars of a pixel turned off the axes, projected along their length: pixels
// within half a pixel of the tracker are partly inked by it on every bar,
// so bands of the ascender and descender parts that reach near it showed
// missing parts as present (Royal Mail read no text at 10 degrees, a bar
// of state 2 seen as 3). Those bands now keep clear of the tracker when
// the wider ones give no read, and look for each bar's ink a little further
// from the fitted pitch (Planet at 12 degrees placed bars up to half a pixel
// off it, and its short bars were read as tall or lost), against a threshold
// from the bars near each bar (Intelligent Mail at 5 degrees showed its
// descenders pale near the seed and dark further on: a missing one far from
// the seed was read as present).
TEST(PostalScan, ProjectedBarPartsKeepClearOfTheTracker) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 5}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.0, 185, 0.5, 3}},
        {{"USPS_IMAIL", "01234567094987654321", "01234567094987654321"}, {1.0, 12}},
        {{"POSTNET", "12345", "123455"}, {1.0, 172}},
        {{"PLANET", "12345678901", "123456789014"}, {1.0, -12}},
        {{"PLANET", "12345678901", "123456789014"}, {1.0, 78}},
        {{"RM4SCC", "W1J0TR01", "W1J0TR01"}, {1.0, 5}},
        {{"AUSPOST", "12345678", "11,12345678,26 44 19 15 "}, {1.0, 85, 0.5, 3}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.0, 10}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.0, 170}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.0, 100, 0.5, 3}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"}, {1.0, 262}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 8}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 278, 0.5, 3}},
        {{"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"}, {1.0, -8}},
        {{"POSTNET", "12345678901", "123456789014"}, {1.0, 12, 0.5, 3}},
    });
}

struct StatesSymbol {
    const char *name;
    PostalStates states;
    bool four;
    const char *text; // nullptr: not checked
};

// The zint symbols as state strings.
std::vector<StatesSymbol> zintSymbols(std::initializer_list<Symbol> symbols) {
    std::vector<StatesSymbol> out;
    for (const Symbol &s : symbols) {
        const std::string type = s.type;
        out.push_back({s.type, zintPostalStates(s.type, s.data),
                       type != "POSTNET" && type != "PLANET", s.text});
    }
    return out;
}

struct ReadCount {
    int reads = 0;
    int shots = 0;
};

// Reads every symbol in every shot and counts the reads; each text read
// must be the symbol's own (where it has one), and the counts are recorded
// as the test's properties. KX_POSTAL_RATE set prints every shot's read.
ReadCount countReads(const std::vector<StatesSymbol> &symbols, std::span<const Shot> shots) {
    ReadCount n;
    for (const StatesSymbol &s : symbols) {
        if (s.states.empty()) {
            ADD_FAILURE() << s.name << " has no states";
            continue;
        }
        for (const Shot &shot : shots) {
            ++n.shots;
            const std::string got = readRendered(s.states, s.four, shot);
            if (getenv("KX_POSTAL_RATE") != nullptr)
                printf("%s %.1f %.0f %.1f %.0f %.0f: %s\n", s.name, shot.module, shot.angle,
                       shot.blur, shot.noise, shot.cylinder, got.c_str());
            if (got.empty())
                continue;
            ++n.reads;
            if (s.text != nullptr) {
                EXPECT_EQ(got, s.text)
                    << s.name << " " << shot.module << " " << shot.angle << " blur " << shot.blur
                    << " noise " << shot.noise << " r" << shot.cylinder;
            }
        }
    }
    testing::Test::RecordProperty("reads", n.reads);
    testing::Test::RecordProperty("shots", n.shots);
    return n;
}

// Read rate at a bar pitch of two pixels (a pixel a module) over angle,
// blur and noise: a regression floor, and never a wrong text. Turned off
// the axes, the bars' pixel phase drifts along the symbol and across it,
// and where a bar edge falls mid-pixel bar and gap show the same grey.
TEST(PostalScan, RateTableAtTwoPixelPitch) {
    const std::vector<StatesSymbol> symbols = zintSymbols({
        {"POSTNET", "12345678901", "123456789014"},
        {"PLANET", "12345678901", "123456789014"},
        {"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
        {"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "},
        {"RM4SCC", "SN34RD1A", "SN34RD1A"},
        {"KIX", "1231FZ13XHS", "1231FZ13XHS"},
        {"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"},
    });
    const Shot shots[] = {
        {1.0, 0},  {1.0, 90},  {1.0, 180},       {1.0, 270},
        {1.0, 10}, {1.0, -10}, {1.0, 0, 0.5, 3}, {1.0, 90, 0.5, 3},
    };
    const auto [reads, total] = countReads(symbols, shots);
    // None of 56 before the candidate's lines were sampled at half-pixel
    // steps; 38 with them and the walk's lengths taken between the last
    // dark points it reached; 42 (every shot on the axes) with the bars'
    // ends found to a fraction of a pixel before the lines are fitted; 53
    // (all but Planet at -10 and Royal Mail at +-10 degrees) once bars of a
    // pixel turned off the axes are tracked and read on their projection
    // along the bars; 56 once the bands of the ascender and descender parts
    // keep clear of the tracker. The floor stands one below (the table also
    // runs under qemu-arm).
    EXPECT_GE(reads, 55) << reads << " of " << total;
}

// The shots of the rate tables: bar pitches of 2 to 4 pixels, the four axes
// and 10 degrees off them, blur with noise, and a cylinder warp.
const Shot kRateShots[] = {
    {2.0, 0},   {2.0, 90},        {2.0, 180},          {2.0, 270}, {2.0, 10}, {2.0, -10},
    {2.0, 172}, {2.0, 0, 0.8, 6}, {2.0, 0, 0, 0, 400}, {1.5, 0},   {1.5, 90}, {1.5, 180},
    {1.5, 270}, {1.5, 10},        {1.5, 187, 0.6, 4},  {1.0, 0},
};

// Read rate over bar pitch, angle, blur, noise and warp: a regression
// floor, and never a wrong text.
TEST(PostalScan, RateTable) {
    const std::vector<StatesSymbol> symbols = zintSymbols({
        {"POSTNET", "12345678901", "123456789014"},
        {"RM4SCC", "SN34RD1A", "SN34RD1A"},
        {"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
        {"AUSPOST", "12345678ABCDE", nullptr},
        {"JAPANPOST", "15400233-16-4-205", nullptr},
        {"KIX", "1231FZ13XHS", "1231FZ13XHS"},
    });
    const auto [reads, total] = countReads(symbols, kRateShots);
    // 56 of 96 when the driver landed: 40 of 54 at a 4-pixel bar pitch, 16 of
    // 36 at 3 pixels, none at 2. 69 before the lines were fitted again over
    // the whole symbol, 76 after; 81 once the outer lines could be laid
    // straight across the reading direction; 85 with a second reading at
    // half-pixel steps, 89 with the bar walk's light taken in the gap; 96
    // once runs were measured on the centre line, the seed walked like the
    // other bars and the first lines cut short of the image border. The
    // floor stands one below.
    EXPECT_GE(reads, 95) << reads << " of " << total;
}

// Planet, the other Australia Post forms, UPU and Canada Post from the
// test encoder.
std::vector<StatesSymbol> otherCodes() {
    const UpuFields upuC{
        2, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 5120 * 4 + 160 * 12 + 6 * 7 + 3, 12345, 1};
    const UpuFields upuD{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3};
    const UpuFields upuShort{1, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 0, 0};
    return {
        {"PLANET", zintPostalStates("PLANET", "12345678901"), false, "123456789014"},
        {"AUSREPLY", zintPostalStates("AUSREPLY", "12345678"), true, "45,12345678,55 38 43 09 "},
        {"AUSROUTE", zintPostalStates("AUSROUTE", "34567890"), true, "87,34567890,12 00 58 19 "},
        {"AUSREDIRECT", zintPostalStates("AUSREDIRECT", "98765432"), true,
         "92,98765432,21 18 09 24 "},
        {"UPU C 57", upuStates(upuC, 57), true, "J18CWIUABCH051207512345F"},
        {"UPU C 75", upuStates(upuC, 75), true, "J18CWIUABCH051207512345F"},
        {"UPU D 75", upuStates(upuD, 75), true, "J18DWIUABCH000123456789N"},
        {"UPU short 57", upuStates(upuShort, 57), true, "J18WIUABCHT"},
        {"CANADA 34", canadaPostStates("A1B2C3D", 34), true, "A1B2C3D"},
        {"CANADA 49", canadaPostStates("K1A0B1APT 12", 49), true, "K1A0B1APT 12"},
        {"CANADA 79", canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79), true,
         "H3Z2Y7SUITE 1500 LEVEL"},
        {"CANADA 56", canadaPostStates("VA1B2C3005", 56), true, "VA1B2C3005"},
    };
}

// Read rate of the codes outside the table above over the same shots: a
// regression floor, and never a wrong text.
TEST(PostalScan, RateTableOfOtherCodes) {
    const auto [reads, total] = countReads(otherCodes(), kRateShots);
    // 183 of 192 when the table was added; 188 once a symbol's run could be
    // measured on the centre line (Canada Post 56 bars at 90 degrees, 3 and
    // 4 pixels, 180 at 4 and 10 at 3; 79 bars at 10 degrees, 4 pixels); 189
    // once the run's sides were compared by their bars' darkest samples
    // (redirection at 172 degrees); 192 once the first lines were cut short
    // of the image border (Australia Post routing at a 4-pixel pitch turned
    // 90, 180 and 270 degrees: the shots seed at the second full bar, past
    // the symbol's middle, and the 60-module lines laid from it leave this
    // tight image). The floor stands one below.
    EXPECT_GE(reads, 191) << reads << " of " << total;
}

} // namespace

namespace {

// Read rate at a bar pitch of three pixels under heavy blur with noise, of
// every code, on and 10 degrees off the four axes: a regression floor, and
// never a wrong text. Blur of 0.8 to 1.0 pixels lowers the bars' contrast
// to a third or less and widens them as their edges measure them, by up to
// half again: the edges of many bars are lost on the lines, and the bars
// are read on their projection along their length, its pitch searched
// well away from twice the measured bar width.
TEST(PostalScan, RateTableAtThreePixelPitchBlurred) {
    std::vector<StatesSymbol> symbols = zintSymbols({
        {"POSTNET", "12345678901", "123456789014"},
        {"RM4SCC", "SN34RD1A", "SN34RD1A"},
        {"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
        {"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "},
        {"JAPANPOST", "15400233-16-4-205", "15400233-16-4-2056"},
        {"KIX", "1231FZ13XHS", "1231FZ13XHS"},
    });
    for (StatesSymbol &s : otherCodes())
        symbols.push_back(s);
    const Shot shots[] = {
        {1.5, 0, 0.8, 6},   {1.5, 10, 0.8, 6},  {1.5, 90, 0.8, 6},  {1.5, 100, 0.8, 6},
        {1.5, 180, 0.8, 6}, {1.5, 170, 0.8, 6}, {1.5, 270, 0.8, 6}, {1.5, 260, 0.8, 6},
        {1.5, 0, 1.0, 6},   {1.5, -10, 1.0, 6}, {1.5, 90, 1.0, 6},  {1.5, 80, 1.0, 6},
        {1.5, 180, 1.0, 6}, {1.5, 190, 1.0, 6}, {1.5, 270, 1.0, 6}, {1.5, 280, 1.0, 6},
    };
    const auto [reads, total] = countReads(symbols, shots);
    // 124 of 288 when the projection took its pitch only within an eighth
    // of twice the measured bar width, over quarter-pixel bins that reach
    // too short for the longer symbols seeded at one end; 258 once a pitch
    // from three fifths to one and a half times that was tried next, over
    // half-pixel bins, and the bands of the ascender and descender parts
    // kept clear of the tracker; 282 once the paper came from the lightest
    // gaps near the seed where those beside it are too grey; 283 once the
    // projection's bar middles are tracked bar by bar at the local pitch.
    // The floor stands one below.
    EXPECT_GE(reads, 282) << reads << " of " << total;
}

} // namespace

namespace {

// Seeded at the first full bar of a symbol wrapped round a tight cylinder,
// the candidate starts where the bars are squeezed: bars of a pixel and a
// half there show one or two pixels wide on the lines, and their widths
// differ by more than half the widest. Each reads its own text.
TEST(PostalScan, SeedAtTheSqueezedEndOfACylinderReads) {
    expectEachReads({
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.5, 180, 0, 0, 150}},
        {{"USPS_IMAIL", "01234567094987654321-012345678", "01234567094987654321012345678"},
         {1.5, 0, 0, 0, 150}},
        {{"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
         {1.5, 0, 0, 0, 300}},
        {{"USPS_IMAIL", "01234567094987654321", "01234567094987654321"}, {2.0, 90, 0, 0, 150}},
        {{"PLANET", "12345678901", "123456789014"}, {1.5, 90, 0, 0, 150}},
        {{"POSTNET", "12345678901", "123456789014"}, {1.5, 270, 0, 0, 150}},
    });
}

// Blurred bars at a pitch of two pixels leave the gaps between bars almost
// as dark as the bars on their projection, and the gaps beside the seed no
// longer show the paper: read with the paper from the lightest gaps near
// the seed.
TEST(PostalScan, BlurredTwoPixelPitchTakesThePaperFromTheLightestGaps) {
    expectEachReads({
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 0, 0.8, 6}},
        {{"PLANET", "12345678901", "123456789014"}, {1.0, 90, 0.8, 6}},
        {{"KIX", "1231FZ13XHS", "1231FZ13XHS"}, {1.0, 0, 0.8, 6}},
        {{"RM4SCC", "SN34RD1A", "SN34RD1A"}, {1.0, 180, 0.8, 6}},
        {{"USPS_IMAIL", "01234567094987654321-01234567891", "0123456709498765432101234567891"},
         {1.0, 270, 0.8, 6}},
    });
}

// Blurred bars at a pitch of two pixels turned off the axes: the three
// readings of the projection (bands reaching the tracker, bands clear of
// it, the pitch over the wide range) each show a bar part or two wrong,
// and none decodes; the parts as two of the three show them read.
TEST(PostalScan, ThreeBlurredReadingsOfOneRunVote) {
    expectEachReads({
        {{"AUSPOST", "12345678ABCDE", "59,12345678ABCDE,41 33 48 37 "}, {1.0, 260, 0.8, 6}},
        {{"POSTNET", "123456789", "1234567895"}, {1.0, 80, 0.8, 6}},
    });
}

// A mix of codes for the tables below: two-state and four-state, short and
// long, with and without error correction.
std::vector<StatesSymbol> mixedCodes() {
    std::vector<StatesSymbol> symbols = {
        {"POSTNET", zintPostalStates("POSTNET", "12345678901"), false, "123456789014"},
        {"USPS_IMAIL", zintPostalStates("USPS_IMAIL", "01234567094987654321-01234"), true,
         "0123456709498765432101234"},
        {"USPS_IMAIL 31", zintPostalStates("USPS_IMAIL", "01234567094987654321-01234567891"), true,
         "0123456709498765432101234567891"},
        {"AUSPOST", zintPostalStates("AUSPOST", "12345678ABCDE"), true,
         "59,12345678ABCDE,41 33 48 37 "},
        {"RM4SCC", zintPostalStates("RM4SCC", "SN34RD1A"), true, "SN34RD1A"},
        {"KIX", zintPostalStates("KIX", "1231FZ13XHS"), true, "1231FZ13XHS"},
        {"JAPANPOST", zintPostalStates("JAPANPOST", "15400233-16-4-205"), true,
         "15400233-16-4-2056"},
    };
    for (StatesSymbol &s : otherCodes())
        if (std::string(s.name) == "PLANET" || std::string(s.name) == "AUSREPLY" ||
            std::string(s.name) == "UPU C 57" || std::string(s.name) == "CANADA 34" ||
            std::string(s.name) == "CANADA 56")
            symbols.push_back(s);
    return symbols;
}

// Read rate at a bar pitch of two pixels under blur 0.8 with noise, on and
// 10 degrees off the four axes: a regression floor, and never a wrong
// text. The blur leaves bars and gaps a fifth of the paper's contrast
// apart, less than the noise between single pixels.
TEST(PostalScan, RateTableAtTwoPixelPitchBlurred) {
    const Shot shots[] = {
        {1.0, 0, 0.8, 6},   {1.0, 10, 0.8, 6},  {1.0, 90, 0.8, 6},  {1.0, 80, 0.8, 6},
        {1.0, 180, 0.8, 6}, {1.0, 190, 0.8, 6}, {1.0, 270, 0.8, 6}, {1.0, 260, 0.8, 6},
    };
    const auto [reads, total] = countReads(mixedCodes(), shots);
    // 44 of 96 while the gaps beside the seed gave the projection its
    // paper; 80 once the lightest gaps near the seed give it where those
    // are too grey; 81 once three readings of one run vote on each bar
    // part; 79 once scanned strings with four check symbols take at most
    // one correction (two of those reads needed two); 87 once the first
    // reading's bars are read again from each part's mean grey weighed
    // against its neighbours; 88 once the projection's bar middles are
    // tracked bar by bar at the local pitch. The floor stands one below.
    EXPECT_GE(reads, 87) << reads << " of " << total;
}

// Blurred bars at a pitch of two pixels under noise, 10 degrees off an
// axis: every reading of the projection takes a missing part between two
// present ones for a bar part (their ink blurs into it) or a noisy bin for
// a bar's ink, until the parts are read from their mean grey against the
// grey of parts with as many neighbours present.
TEST(PostalScan, BlurredPartsAreWeighedAgainstTheirNeighbours) {
    struct Case {
        StatesSymbol symbol;
        double angle;
    };
    const Case cases[] = {
        {{"PLANET 13", zintPostalStates("PLANET", "1234567890123"), false, "12345678901239"}, 10},
        {{"USPS_IMAIL 20", zintPostalStates("USPS_IMAIL", "01234567094987654321"), true,
          "01234567094987654321"},
         100},
        {{"USPS_IMAIL 31", zintPostalStates("USPS_IMAIL", "01234567094987654321-01234567891"), true,
          "0123456709498765432101234567891"},
         190},
        {{"AUSREDIRECT", zintPostalStates("AUSREDIRECT", "98765432"), true,
          "92,98765432,21 18 09 24 "},
         -10},
        {{"RM4SCC", zintPostalStates("RM4SCC", "SN34RD1A"), true, "SN34RD1A"}, 190},
        {{"CANADA 34", canadaPostStates("A1B2C3D", 34), true, "A1B2C3D"}, 170},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.symbol.states.empty()) << c.symbol.name;
        EXPECT_EQ(readRendered(c.symbol.states, c.symbol.four, Shot{1.0, c.angle, 0.8, 6}),
                  c.symbol.text)
            << c.symbol.name << " at " << c.angle;
    }
}

// Read rate on cylinders of radius 150 pixels, seeded at the symbol's
// first full bar where the bars are squeezed most: a regression floor,
// and never a wrong text.
TEST(PostalScan, RateTableOnTightCylinders) {
    const Shot shots[] = {
        {1.5, 0, 0, 0, 150},   {1.5, 10, 0, 0, 150}, {1.5, 90, 0, 0, 150}, {1.5, 180, 0, 0, 150},
        {1.5, 270, 0, 0, 150}, {2.0, 0, 0, 0, 150},  {2.0, 90, 0, 0, 150}, {2.0, 270, 0, 0, 150},
    };
    const auto [reads, total] = countReads(mixedCodes(), shots);
    // 73 of 96 while the candidate's bar widths had to lie within half
    // again of the widest; 90 once bars up to two pixels wide may differ
    // from it by a pixel; 94 once the projection's bar middles are tracked
    // bar by bar at the local pitch. The floor stands one below.
    EXPECT_GE(reads, 93) << reads << " of " << total;
}

// Symbols wrapped round a cylinder of radius 150 px, seeded at their first
// full bar: the bars crowd from a pitch of two or three pixels at the
// middle to three quarters of it at the ends, and one pitch fitted over
// the projection of the whole run drifts off them by a bar before the far
// end (the longer symbols reach past a projection centred on a seed at
// one end). Read with the bar middles tracked bar by bar.
TEST(PostalScan, CrowdedBarsOnATightCylinderAreTrackedAtTheLocalPitch) {
    const UpuFields upuC{
        2, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 5120 * 4 + 160 * 12 + 6 * 7 + 3, 12345, 1};
    struct Case {
        StatesSymbol symbol;
        double module, angle;
    };
    const Case cases[] = {
        {{"AUSPOST", zintPostalStates("AUSPOST", "12345678ABCDE"), true,
          "59,12345678ABCDE,41 33 48 37 "},
         1.0,
         0},
        {{"KIX", zintPostalStates("KIX", "1231FZ13XHS"), true, "1231FZ13XHS"}, 1.0, 90},
        {{"PLANET 13", zintPostalStates("PLANET", "1234567890123"), false, "12345678901239"},
         1.0,
         10},
        {{"USPS_IMAIL 20", zintPostalStates("USPS_IMAIL", "01234567094987654321"), true,
          "01234567094987654321"},
         1.5,
         0},
        {{"UPU C 75", upuStates(upuC, 75), true, "J18CWIUABCH051207512345F"}, 1.5, 10},
        {{"UPU C 75", upuStates(upuC, 75), true, "J18CWIUABCH051207512345F"}, 1.5, 180},
        {{"CANADA 79", canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79), true,
          "H3Z2Y7SUITE 1500 LEVEL"},
         1.5,
         90},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.symbol.states.empty()) << c.symbol.name;
        EXPECT_EQ(readRendered(c.symbol.states, c.symbol.four, Shot{c.module, c.angle, 0, 0, 150}),
                  c.symbol.text)
            << c.symbol.name << " " << c.module << " " << c.angle;
    }
}

} // namespace

namespace {

// Read rate of the longer symbols at a bar pitch of two pixels, plain and
// 10 degrees off the four axes: a regression floor, and never a wrong
// text. Read on their projection along the bars, where the bands along a
// bar are placed from the seed's ends: walked ends a pixel short put the
// tracker's ink in the descender band here and there along the symbol.
TEST(PostalScan, RateTableOfLongSymbolsAtTwoPixelPitchOffTheAxes) {
    std::vector<StatesSymbol> symbols = {
        {"USPS_IMAIL 29", zintPostalStates("USPS_IMAIL", "01234567094987654321-012345678"), true,
         "01234567094987654321012345678"},
        {"USPS_IMAIL 31", zintPostalStates("USPS_IMAIL", "01234567094987654321-01234567891"), true,
         "0123456709498765432101234567891"},
    };
    for (StatesSymbol &s : otherCodes())
        if (std::string(s.name) == "CANADA 49" || std::string(s.name) == "CANADA 79" ||
            std::string(s.name) == "UPU C 75")
            symbols.push_back(s);
    const Shot shots[] = {{1.0, 10},  {1.0, -10}, {1.0, 80},  {1.0, 100},
                          {1.0, 170}, {1.0, 190}, {1.0, 260}, {1.0, 280}};
    const auto [reads, total] = countReads(symbols, shots);
    // 28 of 40 (Intelligent Mail of 29 digits at every angle, Canada Post
    // of 49 bars at four) while the bands were placed from the walked ends;
    // 40 from the ends found to a fraction of a pixel. The floor stands one
    // below.
    EXPECT_GE(reads, 39) << reads << " of " << total;
}

} // namespace

namespace {

// Canada Post's numbered layout ends in a number of four bars that no check
// symbol covers: under heavy blur a bar part read wrong there gave another
// number ("VA1B2C3001", "...3004", "...3013", "...3021", "...3133") while
// every checked bar read right. The number stands only when each of its bar
// parts shows as dark or as light as the nearby parts the check confirmed.
TEST(PostalScan, TrailingCanadaNumberNeverMisread) {
    const PostalStates c56 = canadaPostStates("VA1B2C3005", 56);
    ASSERT_FALSE(c56.empty());
    const Shot shots[] = {
        {1.75, 10, 1.4, 6, 0, 7}, {1.75, 5, 1.2, 10, 0, 7},  {1.75, 5, 1.4, 10, 0, 7},
        {2.0, 265, 1.2, 6, 0, 7}, {2.5, 90, 1.4, 10, 0, 7},  {1.75, 5, 1.2, 10, 0, 11},
        {1.75, 5, 1.4, 6, 0, 11}, {1.75, 5, 1.4, 10, 0, 11}, {1.75, 185, 1.4, 6, 0, 11},
        {2.0, 10, 1.0, 6, 0, 11}, {2.0, 190, 1.2, 6, 0, 11},
    };
    for (const Shot &shot : shots) {
        const std::string got = readRendered(c56, true, shot);
        EXPECT_TRUE(got.empty() || got == "VA1B2C3005")
            << got << " at " << shot.module << " " << shot.angle << " blur " << shot.blur
            << " noise " << shot.noise << " seed " << shot.seed;
    }
    // Clearly printed, the number still reads.
    for (const Shot &shot : {Shot{2.0, 0}, Shot{1.5, 90}, Shot{3.0, 190, 0.8, 6}})
        EXPECT_EQ(readRendered(c56, true, shot), "VA1B2C3005") << shot.module << " " << shot.angle;
}

// KIX carries no check character: under heavy blur a split reading took a
// bar part of its last character wrong ("1231FZ13XHY" for "1231FZ13XHS").
// A KIX text stands only when every bar part is clearly dark or light
// against the bars near it.
TEST(PostalScan, KixReadsOnlyClearlyMeasuredBars) {
    const PostalStates kix = zintPostalStates("KIX", "1231FZ13XHS");
    for (const Shot &shot : {Shot{2.0, 100, 1.2, 6, 0, 7}, Shot{2.0, 100, 1.2, 6, 0, 11}}) {
        const std::string got = readRendered(kix, true, shot);
        EXPECT_TRUE(got.empty() || got == "1231FZ13XHS") << got << " seed " << shot.seed;
    }
    for (const Shot &shot : {Shot{2.0, 0}, Shot{1.5, 90, 0.6, 4}, Shot{3.0, 190, 1.0, 6}})
        EXPECT_EQ(readRendered(kix, true, shot), "1231FZ13XHS") << shot.module << " " << shot.angle;
}

// Postnet states of the digits, a tall frame bar at each end.
PostalStates postnetStates(const char *digits) {
    static const char *const kPatterns[10] = {"11000", "00011", "00101", "00110", "01001",
                                              "01010", "01100", "10001", "10010", "10100"};
    PostalStates s{1};
    for (const char *d = digits; *d != '\0'; ++d)
        for (const char *p = kPatterns[*d - '0']; *p != '\0'; ++p)
            s.push_back(*p == '1' ? 1 : 0);
    s.push_back(1);
    return s;
}

// Postnet's mod-10 check passes one string in ten: a symbol whose bars fail
// it read the right way up ("123459") passes it read backward ("258690").
// The reading direction follows the side its tall bars alone reach, so such
// a symbol is not read at all; the valid one still reads at every angle.
TEST(PostalScan, PostnetIsReadTheWayUpItStands) {
    const PostalStates failing = postnetStates("123459");
    const PostalStates valid = postnetStates("123455");
    ASSERT_EQ(valid, zintPostalStates("POSTNET", "12345"));
    for (const Shot &shot :
         {Shot{2.0, 0}, Shot{2.0, 90}, Shot{1.5, 190}, Shot{3.0, 270, 0.8, 6}, Shot{1.0, 10}}) {
        EXPECT_EQ(readRendered(failing, false, shot), "") << shot.module << " " << shot.angle;
        EXPECT_EQ(readRendered(valid, false, shot), "123455") << shot.module << " " << shot.angle;
    }
}

} // namespace

// Bars of a pixel turned off the axes are read on their projection along
// the bars, and a projection too faint near the seed for any reading is
// refused before it is read. Faint print must still read down to a little
// above the least contrast a reading takes: a refusal that reached too
// far from the seed, or took the wrong bins, would lose these first.
TEST(PostalScan, FaintSmallBarsOffTheAxesStillRead) {
    const std::vector<StatesSymbol> symbols = zintSymbols({
        {"USPS_IMAIL", "01234567094987654321-01234", "0123456709498765432101234"},
        {"KIX", "1231FZ13XHS", "1231FZ13XHS"},
        {"POSTNET", "12345678901", "123456789014"},
    });
    std::vector<Shot> shots;
    for (const double light : {225.0, 145.0, 135.0, 130.0, 125.0, 120.0})
        for (const double angle : {10.0, -10.0}) {
            Shot s{1.0, angle};
            s.dark = 65;
            s.light = light;
            shots.push_back(s);
        }
    const auto [reads, total] = countReads(symbols, shots);
    // 27 of 36: Intelligent Mail and KIX down to a contrast of 65 grey
    // levels, Postnet to 55 (all but -10 degrees); the same before the
    // faint projections were refused early, and 6 when the refusal took
    // 40 grey levels more than a reading does. The floor stands one below.
    EXPECT_GE(reads, 26) << reads << " of " << total;
}
