// Postal symbols read from whole images through the decoder interface,
// with their enables (properties 153-160, 164) set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "postal_support.h"
#include "render.h"
#include "support/decoder_harness.h"

namespace {

const std::vector<std::pair<int, int>> kPostalEnables = {
    {153, 1}, {154, 1}, {155, 1}, {156, 1}, {157, 1}, {158, 1}, {159, 1}, {160, 1}, {164, 1}};

std::vector<Delivered> readImage(const SymbolModules &m, double module, double angle,
                                 const std::vector<std::pair<int, int>> &props) {
    const GreyImage img = renderPostalScene(m, module, angle);
    TestDecoder dec(props);
    dec.decode(img);
    return dec.results;
}

TEST(PostalImage, ReadsEveryPostalCode) {
    struct Case {
        SymbolModules modules;
        const char *text;
        uint32_t bit;
        char modifier;
    };
    const std::vector<Case> cases = {
        {postalShape(zintSymbol("POSTNET", "123456789")), "1234567895", 1u << 12, 't'},
        {postalShape(zintSymbol("PLANET", "12345678901")), nullptr, 1u << 13, 'e'},
        {postalShape(zintSymbol("USPS_IMAIL", "01234567094987654321-012345678")),
         "01234567094987654321012345678", 1u << 14, 'i'},
        {postalShape(zintSymbol("AUSPOST", "12345678ABCDE")), nullptr, 1u << 15, 'a'},
        {postalShape(zintSymbol("KIX", "2500GG30X2")), "2500GG30X2", 1u << 16, 'd'},
        {postalShape(zintSymbol("JAPANPOST", "6540123789-A-K-Z")), nullptr, 1u << 17, 'j'},
        {postalShape(zintSymbol("RM4SCC", "SN34RD1A")), "SN34RD1A", 1u << 18, 'r'},
        {postalModules(
             upuStates(UpuFields{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3}, 75), true),
         "J18DWIUABCH000123456789N", 1u << 19, 'u'},
        {postalModules(canadaPostStates("K1A0B1APT 12", 49), true), "K1A0B1APT 12", 1u << 24, 'c'},
    };
    for (const Case &c : cases) {
        for (double angle : {0.0, 93.0, 183.0, 275.0}) {
            const std::vector<Delivered> got = readImage(c.modules, 2.5, angle, kPostalEnables);
            EXPECT_EQ(got.size(), 1u) << c.bit << " at " << angle;
            if (got.size() != 1)
                continue;
            if (c.text != nullptr) {
                EXPECT_EQ(got[0].text, c.text) << angle;
            }
            EXPECT_EQ(got[0].symbologyEx, c.bit);
            EXPECT_EQ(got[0].aimSymbology, 'X');
            EXPECT_EQ(got[0].aimModifier, c.modifier);
        }
    }
}

struct SmallBarSymbol {
    SymbolModules modules;
    const char *text;
};

// Every code and length the small-bar tables read, with its text.
std::vector<SmallBarSymbol> smallBarSymbols() {
    const UpuFields upuC{
        2, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 5120 * 4 + 160 * 12 + 6 * 7 + 3, 12345, 1};
    const UpuFields upuD{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3};
    const UpuFields upuShort{1, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 0, 0};
    auto zint = [](const char *type, const char *data) {
        return postalShape(zintSymbol(type, data));
    };
    return {
        {zint("POSTNET", "12345"), "123455"},
        {zint("POSTNET", "12345678901"), "123456789014"},
        {zint("PLANET", "1234567890123"), "12345678901239"},
        {zint("USPS_IMAIL", "01234567094987654321"), "01234567094987654321"},
        {zint("USPS_IMAIL", "01234567094987654321-01234567891"), "0123456709498765432101234567891"},
        {zint("AUSPOST", "12345678ABCDE"), "59,12345678ABCDE,41 33 48 37 "},
        {zint("AUSREPLY", "12345678"), "45,12345678,55 38 43 09 "},
        {zint("AUSREDIRECT", "98765432"), "92,98765432,21 18 09 24 "},
        {zint("RM4SCC", "SN34RD1A"), "SN34RD1A"},
        {zint("KIX", "1231FZ13XHS"), "1231FZ13XHS"},
        {zint("JAPANPOST", "15400233-16-4-205"), "15400233-16-4-2056"},
        {postalModules(upuStates(upuC, 57), true), "J18CWIUABCH051207512345F"},
        {postalModules(upuStates(upuD, 75), true), "J18DWIUABCH000123456789N"},
        {postalModules(upuStates(upuShort, 57), true), "J18WIUABCHT"},
        {postalModules(canadaPostStates("A1B2C3D", 34), true), "A1B2C3D"},
        {postalModules(canadaPostStates("K1A0B1APT 12", 49), true), "K1A0B1APT 12"},
        {postalModules(canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79), true),
         "H3Z2Y7SUITE 1500 LEVEL"},
        {postalModules(canadaPostStates("VA1B2C3005", 56), true), "VA1B2C3005"},
    };
}

// Reads every small-bar symbol at each module size and angle; the shots
// read with exactly their text, `total` the shots taken. Any other text
// fails the test.
int readSmallBars(const std::vector<double> &modules, const std::vector<double> &angles,
                  int *total) {
    int reads = 0;
    for (const SmallBarSymbol &s : smallBarSymbols()) {
        for (double module : modules) {
            for (double angle : angles) {
                ++*total;
                const std::vector<Delivered> got =
                    readImage(s.modules, module, angle, kPostalEnables);
                if (getenv("KX_POSTAL_RATE") != nullptr)
                    printf("%s %.2f %.0f: %zu %s\n", s.text, module, angle, got.size(),
                           got.empty() ? "" : got[0].text.c_str());
                for (const Delivered &d : got)
                    EXPECT_EQ(d.text, s.text) << module << " " << angle;
                reads += got.size() == 1 && got[0].text == s.text ? 1 : 0;
            }
        }
    }
    return reads;
}

// Read rate of every code at a bar pitch of three and four pixels, on and
// 10 degrees off the axes, from whole images: a regression floor, and
// never a wrong text. Bars of 1.5 and 2 pixels are 12 and 16 pixels long,
// shorter than the bar lines the first sweep follows into a region, and
// the bar line traced along so short a bar is several degrees off; where
// a sweep line meets a run of such bars they are offered to the postal
// reader from the sweep line itself, their direction measured on the grey
// gradients over them.
TEST(PostalImage, RateTableOfSmallBars) {
    int total = 0;
    const int reads = readSmallBars({1.5, 2.0}, {0.0, 90.0, 185.0, 265.0, 10.0, 100.0}, &total);
    RecordProperty("reads", reads);
    RecordProperty("shots", total);
    // 157 of 216 when the table was added, 215 once runs of small bars met
    // by a sweep line were offered from it (Postnet of 11 digits at 4 px
    // and 90 degrees is missed). The floor stands one below.
    EXPECT_GE(reads, 214) << reads << " of " << total;
}

// Small bars crossed steeply, from whole images. A sweep line crossing
// bars 1.5 px wide 31 to 45 degrees off their direction leaves a symbol
// 12 px tall after four or five bars, fewer than the eight a sweep-line
// start otherwise needs. Bars of a pixel and a quarter (a pitch of 2.5 px)
// on and 10 degrees off the axes are mostly missed: their floor keeps what
// is read. Never a wrong text.
TEST(PostalImage, RateTableOfSmallBarsCrossedSteeply) {
    int steepTotal = 0, thinTotal = 0;
    const int steep = readSmallBars({1.5}, {33.0, 39.0, 45.0, 127.0, 218.0, 312.0}, &steepTotal);
    const int thin = readSmallBars({1.25}, {0.0, 90.0, 10.0}, &thinTotal);
    RecordProperty("steep", steep);
    RecordProperty("thin", thin);
    // Steep 3 px: 104 of 108 (16 before the sweep-line starts took four
    // bars, 90 without the half-pixel second look); 2.5 px: 37 of 54 (19
    // without it). The second look is taken only on lines whose edges
    // stand clear of the noise with small elements, so that noise and text
    // do not pay for it. The floors stand one below.
    EXPECT_GE(steep, 103) << steep << " of " << steepTotal;
    EXPECT_GE(thin, 36) << thin << " of " << thinTotal;
}

// Postnet and Planet are read in either direction and guarded by one
// mod-10 check. A 5-digit Postnet at a 3 px pitch turned 190 degrees was
// read from a sweep line's start with two pairs of neighbouring bars
// swapped, backwards, as "538699": the outer line's tall bars lay about
// midway between the centre line's. Never a wrong text, with the postal
// enables and with every postal-related enable on.
TEST(PostalImage, ShortPostnetFromASweepLineNeverMisread) {
    const SymbolModules postnet = postalShape(zintSymbol("POSTNET", "12345"));
    std::vector<std::pair<int, int>> every = kPostalEnables;
    for (int id : {146, 161, 273})
        every.push_back({id, 1});
    for (const auto &props : {kPostalEnables, every}) {
        const std::vector<Delivered> got = readImage(postnet, 1.5, 190.0, props);
        EXPECT_EQ(got.size(), 1u);
        for (const Delivered &d : got)
            EXPECT_EQ(d.text, "123455");
    }
}

// The modules painted as zint paints them, `scale` pixels a module, inside
// `border` pixels of white, dark 0 on light 255; then cut to the columns
// [from, to) of that image.
GreyImage paintedPostal(const SymbolModules &m, int scale, int border, int from = 0, int to = -1) {
    std::vector<int> rowTop(static_cast<size_t>(m.rows) + 1, 0);
    for (int r = 0; r < m.rows; ++r) {
        const double h = r < static_cast<int>(m.rowHeights.size()) ? m.rowHeights[r] : 1.0;
        rowTop[r + 1] = rowTop[r] + static_cast<int>(h * scale + 0.5);
    }
    const int width = m.cols * scale + 2 * border;
    const int height = rowTop[m.rows] + 2 * border;
    if (to < 0 || to > width)
        to = width;
    GreyImage img;
    img.width = to - from;
    img.height = height;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            if (!m.dark(c, r))
                continue;
            for (int y = border + rowTop[r]; y < border + rowTop[r + 1]; ++y)
                for (int x = border + c * scale; x < border + (c + 1) * scale; ++x)
                    if (x >= from && x < to)
                        img.pixels[static_cast<size_t>(y) * img.width + (x - from)] = 0;
        }
    return img;
}

struct NearBorder {
    const char *type, *data;
    int scale, border;
};

// Whole Royal Mail and KIX symbols a module or a few modules from the
// image's border. The run walk's last probe, shrunk by quarters until it
// fitted the image, ended short of the outer bars and the run with it; the
// lines laid two modules past the outer bars did not fit the image; the
// probe for light past the bars had to fit three pitches; and the outline,
// two modules past the outer bars and an eighth of the bars past their
// ends, lay within the delivery's border margin. Each reads, its outline
// on its bars.
TEST(PostalImage, WholeSymbolsNearTheImagesBorderRead) {
    const NearBorder cases[] = {
        {"RM4SCC", "WWUQYQ4T", 4, 10},  {"RM4SCC", "WWUQYQ4T", 8, 10},
        {"RM4SCC", "WWUQYQ4T", 10, 10}, {"RM4SCC", "WWUQYQ4T", 10, 30},
        {"KIX", "1231FZ13XHS", 10, 30}, {"KIX", "1231FZ13XHS", 12, 30},
        {"KIX", "1231FZ13XHS", 8, 20},
    };
    for (const NearBorder &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " scale " + std::to_string(c.scale) + " border " +
                     std::to_string(c.border));
        const SymbolModules m = postalShape(zintSymbol(c.type, c.data));
        const GreyImage img = paintedPostal(m, c.scale, c.border);
        TestDecoder dec(kPostalEnables);
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, c.data);
        int lo[2] = {img.width, img.height}, hi[2] = {0, 0};
        for (const auto &corner : dec.results[0].corners)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], corner[k]);
                hi[k] = std::max(hi[k], corner[k]);
            }
        const int slack = c.scale / 4 + 1;
        EXPECT_NEAR(lo[0], c.border, slack);
        EXPECT_NEAR(hi[0], img.width - c.border, slack);
        EXPECT_NEAR(lo[1], c.border, slack);
        EXPECT_NEAR(hi[1], img.height - c.border, slack);
    }
}

// The same symbols cut by the image's edge, left or right, anywhere from
// their outer bar to three bar pitches in: a bar cut through, or a gap
// with at most a module of light before the edge. KIX carries no check,
// and a KIX cut in a gap between characters is a valid shorter text.
// Nothing is read.
TEST(PostalImage, SymbolsCutByTheImagesEdgeAreRefused) {
    const NearBorder cases[] = {
        {"RM4SCC", "WWUQYQ4T", 8, 30},
        {"KIX", "1231FZ13XHS", 8, 30},
        {"KIX", "1231FZ13XHS", 10, 30},
    };
    for (const NearBorder &c : cases) {
        const SymbolModules m = postalShape(zintSymbol(c.type, c.data));
        const int width = m.cols * c.scale + 2 * c.border;
        for (int in = 0; in < 6 * c.scale; in += 4) {
            for (bool left : {true, false}) {
                SCOPED_TRACE(std::string(c.type) + " scale " + std::to_string(c.scale) + " cut " +
                             std::to_string(in) + (left ? " left" : " right"));
                const GreyImage img =
                    left ? paintedPostal(m, c.scale, c.border, c.border + in)
                         : paintedPostal(m, c.scale, c.border, 0, width - c.border - in);
                TestDecoder dec(kPostalEnables);
                dec.decode(img);
                for (const Delivered &d : dec.results)
                    ADD_FAILURE() << "read " << d.text;
            }
        }
    }
}

TEST(PostalImage, NothingWithoutTheEnable) {
    const SymbolModules rm = postalShape(zintSymbol("RM4SCC", "SN34RD1A"));
    EXPECT_TRUE(readImage(rm, 2.5, 0, {{153, 1}}).empty());
    EXPECT_TRUE(readImage(rm, 2.5, 0, {}).empty());
}

} // namespace

namespace {

// With Pharmacode enabled too (property 146), lines laid across a few bars
// of a four-state symbol where they all stand one width apart read as
// Pharmacode ("31", "1023"). Pharmacode bars share their top and bottom,
// the ascenders and descenders of a postal symbol do not: only the postal
// text is delivered.
TEST(PostalImage, PostalBarsAreNoPharmacode) {
    std::vector<std::pair<int, int>> props = kPostalEnables;
    props.push_back({146, 1});
    const struct {
        SymbolModules modules;
        const char *text;
        double module, angle;
    } cases[] = {
        {postalShape(zintSymbol("USPS_IMAIL", "01234567094987654321-01234567891")),
         "0123456709498765432101234567891", 2.5, 133},
        {postalModules(canadaPostStates("VA1B2C3005", 56), true), "VA1B2C3005", 2.5, 224},
    };
    for (const auto &c : cases)
        for (const Delivered &d : readImage(c.modules, c.module, c.angle, props))
            EXPECT_EQ(d.text, c.text) << c.module << " " << c.angle;
}

} // namespace

namespace {

// Canada Post's trailing number lies on four bars no check symbol covers:
// read across bars 3 px apart well off the axes, one bar part misjudged
// gave another number ("VA1B2C3037", "VA1B2C3133", "VA1B2C3021"). The
// number stands only where its parts measure clearly, and the symbol is
// then read right from other lines.
TEST(PostalImage, TrailingCanadaNumberReadRightOffTheAxes) {
    const SymbolModules m = postalModules(canadaPostStates("VA1B2C3005", 56), true);
    for (const double angle : {42.0, 130.0, 165.0, 255.0}) {
        const std::vector<Delivered> got = readImage(m, 1.5, angle, kPostalEnables);
        ASSERT_EQ(got.size(), 1u) << angle;
        EXPECT_EQ(got[0].text, "VA1B2C3005") << angle;
    }
}

} // namespace
