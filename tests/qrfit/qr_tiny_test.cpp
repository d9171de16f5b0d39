// QR Code versions 1 and 2 and Micro QR at 1.25 to 2.5 pixels a module:
// the images hold the symbol and only its own quiet zone (four modules, two
// for Micro QR), or the symbol in a small frame. The decode searches the
// window around the small finders it saw once more up-sampled; the
// up-sampled window of property 363 reads those whose finders the sweep
// does not see at all. Never a wrong text, and the floors sit a read or two
// under what the tables measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd_properties.h"
#include "render.h"
#include "support/decoder_harness.h"

namespace {

struct Tally {
    int reads = 0, shots = 0, misreads = 0;
};

struct Shot {
    const char *type;
    int version;
    double module, angle, blur;
    int frame;     // square image of this size; 0: the symbol and its quiet zone
    int turns = 0; // the rendered image then turned by this many quarter turns
};

// The image turned a quarter turn clockwise, pixel for pixel.
GreyImage quarterTurn(const GreyImage &in) {
    GreyImage out;
    out.width = in.height;
    out.height = in.width;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out.pixels[static_cast<size_t>(x) * out.width + (in.height - 1 - y)] =
                in.pixels[static_cast<size_t>(y) * in.width + x];
    return out;
}

void readShot(const Shot &s, const std::string &text, const std::vector<std::pair<int, int>> &set,
              Tally *t) {
    SymbolPlacement p;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = std::string(s.type) == "MICROQR" ? 2 : 4;
    RenderOptions o;
    o.width = o.height = s.frame;
    o.blurSigma = s.blur;
    o.noiseSigma = s.blur > 0 ? 4 : 0;
    o.supersample = 4;
    o.seed = static_cast<uint32_t>(t->shots + 1);
    ZintOptions z;
    z.extraArgs = {"--vers=" + std::to_string(s.version)};
    std::string err;
    GreyImage img = render_zint(s.type, text, p, o, nullptr, &err, z);
    ASSERT_GT(img.width, 0) << err;
    for (int k = 0; k < s.turns; ++k)
        img = quarterTurn(img);
    TestDecoder dec(set);
    dec.decode(img);
    ++t->shots;
    bool read = false;
    for (const Delivered &d : dec.results) {
        if (d.text == text) {
            read = true;
        } else {
            ++t->misreads;
            ADD_FAILURE() << s.type << " " << s.version << " at " << s.module << " px, " << s.angle
                          << " deg: misread '" << d.text << "'";
        }
    }
    t->reads += read ? 1 : 0;
    if (!read)
        std::printf("not read: %s %d module %.2f angle %.0f blur %.1f frame %d turns %d\n", s.type,
                    s.version, s.module, s.angle, s.blur, s.frame, s.turns);
}

// QR Code versions 1 and 2 with only their own quiet zone, at 1.5, 2 and 2.5
// px a module, upright and turned, sharp and under blur and noise: through
// KXD_Decode as it is and on the up-sampled window.
Tally qrVersionsOneAndTwo(const std::vector<std::pair<int, int>> &set) {
    Tally t;
    for (int version : {1, 2})
        for (double module : {1.5, 2.0, 2.5})
            for (double angle : {0.0, 30.0})
                for (double blur : {0.0, 0.5})
                    readShot({"QRCODE", version, module, angle, blur, 0},
                             "QR tiny v" + std::to_string(version), set, &t);
    return t;
}

TEST(QrTiny, VersionsOneAndTwoInTheirOwnQuietZone) {
    const Tally plain = qrVersionsOneAndTwo({});
    std::printf("QR versions 1 and 2 in their quiet zone: %d of %d\n", plain.reads, plain.shots);
    EXPECT_EQ(plain.misreads, 0);
    // 24 of 24 when measured (14 before the decode searched the window
    // around small finders once more up-sampled: none at 1.5 px and version
    // 2 upright at 2.5 px missed).
    EXPECT_GE(plain.reads, 23);
    const Tally zoomed = qrVersionsOneAndTwo({{decoderParam_zoomROI, 1}});
    std::printf("QR versions 1 and 2 in their quiet zone, up-sampled: %d of %d\n", zoomed.reads,
                zoomed.shots);
    EXPECT_EQ(zoomed.misreads, 0);
    // 24 of 24 when measured.
    EXPECT_GE(zoomed.reads, 23);
}

// Micro QR M1 to M4 at 1.25 to 2.5 px a module with its two-module quiet
// zone in a 120 x 120 frame, at three angles, sharp and under blur and
// noise.
Tally microQrTable(bool zoom) {
    Tally t;
    std::vector<std::pair<int, int>> set = {{decoderParam_QRCOMicroQR, 1}};
    if (zoom)
        set.push_back({decoderParam_zoomROI, 1});
    for (int version = 1; version <= 4; ++version)
        for (double module : {1.25, 1.5, 2.0, 2.5})
            for (double angle : {0.0, 30.0, 75.0})
                for (double blur : {0.0, 0.5}) {
                    const std::string text = version == 1 ? "1234" + std::to_string(version)
                                                          : "MQ " + std::to_string(version);
                    readShot({"MICROQR", version, module, angle, blur, 120}, text, set, &t);
                }
    return t;
}

TEST(QrTiny, MicroQrRateTable) {
    const Tally plain = microQrTable(false);
    std::printf("Micro QR: %d of %d\n", plain.reads, plain.shots);
    EXPECT_EQ(plain.misreads, 0);
    // 93 of 96 when measured, the misses M1 and M4 upright and M2 at 30
    // degrees, all at 1.25 px and blurred (89 before the zoom pass swept its
    // enlarged window twice as densely as the caller's sweep; 88 before the
    // window about finders of about a pixel a module was searched once more
    // doubled without smoothing; 84 before the Micro QR
    // sampler read the grid once more from interpolated grey values set
    // against their neighbours; 77 before the lines beside groups of narrow
    // runs were read for small finders, when those at 1.5 px whose finder no
    // sweep line crossed missed too; 43 before the decode searched the
    // window around small finders once more up-sampled).
    EXPECT_GE(plain.reads, 92);
    const Tally zoomed = microQrTable(true);
    std::printf("Micro QR, up-sampled: %d of %d\n", zoomed.reads, zoomed.shots);
    EXPECT_EQ(zoomed.misreads, 0);
    // 88 of 96 when measured, every miss at 1.25 px (81 before the
    // neighbour-set grey values).
    EXPECT_GE(zoomed.reads, 86);
}

// Micro QR M1 to M4 as a generator writes them, pixel-aligned at one pixel
// a module with only the two-module quiet zone, and the same resampled to
// 1.25, 1.5, 1.75 and 2 px a module (no blur, no noise): the image is the
// symbol and its quiet zone, nothing more. Each image is read as rendered
// and turned pixel for pixel by one to three quarter turns, so that the
// finder stands in each corner.
Tally microQrPureTable() {
    Tally t;
    const std::vector<std::pair<int, int>> set = {{decoderParam_QRCOMicroQR, 1}};
    for (int version = 1; version <= 4; ++version)
        for (double module : {1.0, 1.25, 1.5, 1.75, 2.0})
            for (int turns = 0; turns < 4; ++turns)
                readShot({"MICROQR", version, module, 0.0, 0.0, 0, turns},
                         version == 1 ? "12341" : "MQ " + std::to_string(version), set, &t);
    return t;
}

TEST(QrTiny, MicroQrPureOneToTwoPixels) {
    const Tally t = microQrPureTable();
    std::printf("Micro QR pure, 1 to 2 px: %d of %d\n", t.reads, t.shots);
    EXPECT_EQ(t.misreads, 0);
    // 80 of 80 when measured (79 before the timing runs reached the far
    // side of an M4 whose module is two pixels on the doubled window, the
    // miss M4 at 1 px turned three quarter turns; 64 before the window
    // about finders of about a pixel a module was searched once more
    // doubled without smoothing, when every shot at 1 px missed).
    EXPECT_GE(t.reads, 79);
}

// M4 at 1 px a module in its own quiet zone, in each of the four quarter
// turns: on the doubled window a module is two pixels and the M4's last
// timing edge lies within a pixel or two of the end of the run that counts
// the timing modules. Where the probe's own reach cut that edge off, the
// run counted 8 modules on one side and 10 on the other and the symbol
// did not locate (three quarter turns).
TEST(QrTiny, MicroQrM4TimingRunsReachTheFarSide) {
    Tally t;
    const std::vector<std::pair<int, int>> set = {{decoderParam_QRCOMicroQR, 1}};
    for (int turns = 0; turns < 4; ++turns)
        readShot({"MICROQR", 4, 1.0, 0.0, 0.0, 0, turns}, "MQ 4", set, &t);
    EXPECT_EQ(t.misreads, 0);
    EXPECT_EQ(t.reads, 4);
}

// Micro QR M1 to M4 at 2.5 and 3 px a module alone in an image of the
// symbol and its own two-module quiet zone, turned every 15 degrees up to
// 165, sharp: the finder lies a few pixels from the image edge, where the
// probes that confirm a finder crossed by a sweep line leave the image.
TEST(QrTiny, MicroQrAloneInItsOwnQuietZone) {
    Tally t;
    const std::vector<std::pair<int, int>> set = {{decoderParam_QRCOMicroQR, 1}};
    for (int version = 1; version <= 4; ++version)
        for (double module : {2.5, 3.0})
            for (int a = 0; a < 12; ++a)
                readShot({"MICROQR", version, module, 15.0 * a, 0.0, 0},
                         version == 1 ? "12341" : "MQ " + std::to_string(version), set, &t);
    std::printf("Micro QR alone in its quiet zone: %d of %d\n", t.reads, t.shots);
    EXPECT_EQ(t.misreads, 0);
    // 95 of 96 when measured, the miss M1 at 3 px and 75 degrees (its
    // finder fit lands off the finder); 92 before the rays along the sweep
    // line ran again half as long when they left the image; 90 before the
    // confirming probes that leave the image ran again shorter.
    EXPECT_GE(t.reads, 94);
}

} // namespace
