// MaxiCode symbols rendered from zint and decoded through KXD_Decode: the
// data modes and identifiers, rotations, tilt, blur and noise, a stamp over
// a corner, zint's own images, and the candidates that must not read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aztec/locator_api.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/search_locators.h"
#include "frame/settings.h"
#include "image_codecs.h"
#include "image_io.h"
#include "kxd.h"
#include "maxi_support.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

using Args = std::vector<std::string>;

const std::string kFields = "152382802\x1d"
                            "840\x1d"
                            "001\x1d";

// Each zint mode and option read from an image: exact text, symbology,
// AIM identifier and structured-append properties.
TEST(MaxiImage, ModesThroughTheLibrary) {
    const struct {
        const char *name;
        std::string data;
        Args args;
        std::vector<std::pair<int, int>> properties;
        std::string text;
        char modifier;
        int position, count;
    } cases[] = {
        {"mode 2",
         "Parcel",
         {"--mode=2", "--primary=152382802840001"},
         {},
         kFields + "Parcel",
         '1',
         0,
         0},
        {"mode 2 header",
         "Parcel",
         {"--mode=2", "--primary=152382802840001", "--scmvv=96"},
         {},
         "[)>\x1e"
         "01\x1d"
         "96" +
             kFields + "Parcel",
         '1',
         0,
         0},
        {"mode 3",
         "Parcel",
         {"--mode=3", "--primary=B1050056999"},
         {},
         "B1050 \x1d"
         "056\x1d"
         "999\x1dParcel",
         '1',
         0,
         0},
        {"mode 4",
         "Standard symbol 12345678901",
         {"--mode=4"},
         {},
         "Standard symbol 12345678901",
         '0',
         0,
         0},
        {"mode 5", "Enhanced ECC", {"--mode=5"}, {}, "Enhanced ECC", '0', 0, 0},
        {"mode 6", "Programming", {"--mode=6"}, {}, "Programming", '0', 0, 0},
        {"ECI", "a\\b", {"--mode=4", "--eci=26"}, {{264, 1}}, "\\000026a\\\\b", '2', 0, 0},
        {"ECI mode 2",
         "x",
         {"--mode=2", "--primary=152382802840001", "--eci=26"},
         {{264, 1}},
         kFields + "\\000026x",
         '3',
         0,
         0},
        {"structured append", "Part", {"--mode=4", "--structapp=2,4"}, {}, "Part", '0', 2, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MaxiDecoder dec(c.properties);
        SymbolPlacement p;
        p.moduleSize = 7;
        p.angleDeg = 20;
        p.quietZone = 5;
        RenderOptions o;
        o.noiseSigma = 4;
        Point2 centres[4];
        const GreyImage img = renderMaxi(c.data, c.args, p, o, centres);
        ASSERT_GT(img.width, 0);
        dec.decode(img);
        ASSERT_EQ(dec.reads.size(), 1u);
        const MaxiRead &r = dec.reads[0];
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.symbology, SYM_MAXICODE);
        EXPECT_EQ(r.aimSymbology, 'U');
        EXPECT_EQ(r.aimModifier, c.modifier);
        EXPECT_EQ(r.saPosition, c.position == 0 ? 1 : c.position);
        EXPECT_EQ(r.saCount, c.count == 0 ? 1 : c.count);
        EXPECT_EQ(r.quality, 100);
        EXPECT_LE(cornerDistance(r.corners, centres), 7.0);
    }
}

// Every 15 degrees at 5 to 8 pixels a module in turn, blurred by a pixel
// with noise: exact text and the corner modules within one module pitch.
TEST(MaxiImage, RotationsAtFiveToEightPixels) {
    MaxiDecoder dec;
    const std::string data = "Rotation sweep 0123456789";
    for (int angle = 0; angle < 360; angle += 15) {
        const int px = 5 + (angle / 15 + 1) % 4;
        SCOPED_TRACE(testing::Message() << px << " px, " << angle << " degrees");
        SymbolPlacement p;
        p.moduleSize = px;
        p.angleDeg = angle + 0.37 * px;
        p.quietZone = 5;
        RenderOptions o;
        o.blurSigma = 1;
        o.noiseSigma = 6;
        o.seed = static_cast<uint32_t>(px * 1000 + angle);
        Point2 centres[4];
        const GreyImage img = renderMaxi(data, {"--mode=4"}, p, o, centres);
        dec.decode(img);
        ASSERT_EQ(dec.reads.size(), 1u);
        EXPECT_EQ(dec.reads[0].text, data);
        EXPECT_LE(cornerDistance(dec.reads[0].corners, centres), px);
    }
}

// Tilted by up to 10 degrees about either axis: read (the perspective
// retry takes over where the plain grid fails), corners within a pitch.
TEST(MaxiImage, TiltedSymbols) {
    MaxiDecoder dec;
    const std::string data = "Tilted parcel label";
    const double tilts[][2] = {{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {10, 10}, {-10, 7}};
    int n = 0;
    for (const auto &t : tilts)
        for (int px : {5, 8}) {
            SCOPED_TRACE(testing::Message() << px << " px, tilt " << t[0] << "," << t[1]);
            SymbolPlacement p;
            p.moduleSize = px;
            p.angleDeg = 33.0 * n++;
            p.quietZone = 5;
            p.perspective = toolkit_tilt_homography(t[0], t[1], 600);
            RenderOptions o;
            o.blurSigma = 0.8;
            o.noiseSigma = 5;
            Point2 centres[4];
            const GreyImage img = renderMaxi(data, {"--mode=4"}, p, o, centres);
            dec.decode(img);
            ASSERT_EQ(dec.reads.size(), 1u);
            EXPECT_EQ(dec.reads[0].text, data);
            EXPECT_LE(cornerDistance(dec.reads[0].corners, centres), px);
        }
}

// A dark stamp over a corner: its codewords are corrected as erasures.
TEST(MaxiImage, StampOverACorner) {
    MaxiDecoder dec;
    SymbolPlacement p;
    p.moduleSize = 7;
    p.quietZone = 5;
    RenderOptions o;
    o.noiseSigma = 4;
    Point2 centres[4];
    GreyImage img = renderMaxi("Stamped on the corner 0123456789", {"--mode=4"}, p, o, centres);
    ASSERT_GT(img.width, 0);
    // Cover the first six modules of the top three rows (codewords 20 to 22
    // read all dark).
    const double w = 7, h = 7 * 0.866;
    o.occlusions.push_back(Occlusion{{{centres[0].x - 4, centres[0].y - 5},
                                      {centres[0].x + 5.5 * w, centres[0].y - 5},
                                      {centres[0].x + 5.5 * w, centres[0].y + 2 * h + 3},
                                      {centres[0].x - 4, centres[0].y + 2 * h + 3}},
                                     25});
    img = renderMaxi("Stamped on the corner 0123456789", {"--mode=4"}, p, o);
    dec.decode(img);
    ASSERT_EQ(dec.reads.size(), 1u);
    EXPECT_EQ(dec.reads[0].text, "Stamped on the corner 0123456789");
    EXPECT_GE(dec.reads[0].erasures, 3);
    EXPECT_LT(dec.reads[0].quality, 100);
}

// zint's own PNG images, scales 1 and 2, read upright (kxdecode's
// margin retry supplies the quiet zone those images lack).
TEST(MaxiImage, ZintPngImages) {
    if (!image_codecsAvailable)
        GTEST_SKIP() << "zint's PNG files need the image codecs";
    TempDir dir;
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const std::string path = dir.path() + "/maxi" + std::to_string(scale) + ".png";
        std::string out, err;
        ASSERT_EQ(toolkit_run_command(
                      {"zint", "-b", "MAXICODE", "--mode=2", "--primary=152382802840001",
                       "--scale=" + std::to_string(scale), "-d", "zint image", "-o", path},
                      out, err),
                  0)
            << err;
        GreyImage img;
        ASSERT_TRUE(image_load(path, img, err)) << err;
        // Put the image inside a light margin.
        GreyImage framed;
        framed.width = img.width + 40;
        framed.height = img.height + 40;
        framed.pixels.assign(static_cast<size_t>(framed.width) * framed.height, 255);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                framed.pixels[static_cast<size_t>(y + 20) * framed.width + x + 20] =
                    img.pixels[static_cast<size_t>(y) * img.width + x];
        MaxiDecoder dec;
        dec.decode(framed);
        ASSERT_EQ(dec.reads.size(), 1u);
        EXPECT_EQ(dec.reads[0].text, kFields + "zint image");
    }
}

int gLocates = 0;
uint32_t gDeadline = 0, gStart = 0;
int32_t countingMaxi(DecoderContext *ctx, FixPoint centre, int32_t size) {
    ++gLocates;
    const int32_t r = lctmfo00(ctx, centre, size);
    gDeadline = ctx->time.searchDeadlineMs;
    gStart = ctx->time.decodeStartMs;
    return r;
}
struct CountingMaxi {
    SearchLocators table = searchLocatorsDefault;
    CountingMaxi() {
        table.lctmfo00 = countingMaxi;
        gLocates = 0;
        search_setLocatorsForTests(&table);
    }
    ~CountingMaxi() { search_setLocatorsForTests(nullptr); }
};

// Candidates that are no readable MaxiCode give no result and no misread:
// modes 0 and 1, a bull's-eye too near the border, a symbol damaged beyond
// correction (located once per decode: found list 4), a QR Code and an
// Aztec symbol with MaxiCode enabled.
TEST(MaxiImage, NoMisreads) {
    CountingMaxi counting;
    MaxiDecoder dec({{101, 1}, {102, 1}, {103, 1}});
    SymbolPlacement p;
    p.moduleSize = 7;
    p.quietZone = 5;
    RenderOptions o;
    o.noiseSigma = 3;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> cw(144, 33);
        cw[0] = static_cast<uint8_t>(mode);
        cw[1] = 1;
        const SymbolModules m = modulesFromGrid(gridFromCodewords(cw));
        gLocates = 0;
        dec.decode(renderMaxiModules(m, p, o));
        EXPECT_TRUE(dec.reads.empty());
        EXPECT_GE(gLocates, 1);
    }
    {
        SCOPED_TRACE("near the border");
        SymbolPlacement q = p;
        q.quietZone = 0;
        GreyImage img = renderMaxi("Near the border", {"--mode=4"}, q, o);
        // Keep only the part right of the bull's-eye's left ring.
        GreyImage cut;
        const int from = img.width / 2 - 4 * 7;
        cut.width = img.width - from;
        cut.height = img.height;
        for (int y = 0; y < img.height; ++y)
            for (int x = from; x < img.width; ++x)
                cut.pixels.push_back(img.pixels[static_cast<size_t>(y) * img.width + x]);
        dec.decode(cut);
        for (const MaxiRead &r : dec.reads)
            EXPECT_NE(r.symbology, SYM_MAXICODE);
    }
    {
        SCOPED_TRACE("damaged");
        const std::vector<uint8_t> good = maxiGrid("Damaged beyond repair", {"--mode=4"});
        std::vector<uint8_t> bad = good;
        for (size_t i = 0; i < bad.size(); i += 3)
            bad[i] ^= 1;
        const SymbolModules m = modulesFromGrid(bad);
        gLocates = 0;
        dec.decode(renderMaxiModules(m, p, o));
        EXPECT_TRUE(dec.reads.empty());
        EXPECT_EQ(gLocates, 1);
    }
    const struct {
        const char *type;
        const char *name;
        uint32_t symbology;
    } others[] = {{"QRCODE", "QR Code", SYM_QRCODE}, {"AZTEC", "Aztec", SYM_AZTEC}};
    for (const auto &other : others) {
        SCOPED_TRACE(other.name);
        SymbolPlacement q;
        q.moduleSize = 6;
        q.angleDeg = 10;
        const SymbolModules &m = zintSymbol(other.type, "Not a MaxiCode 12345", {}, 1);
        q.modules = &m;
        dec.decode(render_symbol(q, o));
        ASSERT_EQ(dec.reads.size(), 1u);
        EXPECT_EQ(dec.reads[0].symbology, other.symbology);
        EXPECT_EQ(dec.reads[0].text, "Not a MaxiCode 12345");
    }
}

// With a time limit set, the locator moves the deadline to 450 ms after
// the decode's start.
TEST(MaxiImage, TimeLimitBecomesFourHundredFiftyMilliseconds) {
    CountingMaxi counting;
    fakeclock_setAutoAdvance(0);
    fakeclock_set(5000);
    MaxiDecoder dec({{310, 3000}});
    SymbolPlacement p;
    p.moduleSize = 6;
    p.quietZone = 5;
    dec.decode(renderMaxi("Deadline", {"--mode=4"}, p, RenderOptions{}));
    ASSERT_EQ(dec.reads.size(), 1u);
    ASSERT_GE(gLocates, 1);
    EXPECT_EQ(gDeadline, gStart + 450);
}

} // namespace
