// QR Code versions 1 and 2 and Micro QR at 1.25 to 2.5 pixels a module:
// the images hold the symbol and only its own quiet zone (four modules, two
// for Micro QR), or the symbol in a small frame. Images this small read on
// the library's 2x up-sampled window (property 363); never a wrong text,
// and the floors sit a read or two under what the tables measured.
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
    int frame; // square image of this size; 0: the symbol and its quiet zone
};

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
    const GreyImage img = render_zint(s.type, text, p, o, nullptr, &err, z);
    ASSERT_GT(img.width, 0) << err;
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
        std::printf("not read: %s %d module %.2f angle %.0f blur %.1f frame %d\n", s.type,
                    s.version, s.module, s.angle, s.blur, s.frame);
}

// QR Code versions 1 and 2 with only their own quiet zone, at 1.5, 2 and 2.5
// px a module, upright and turned, sharp and under blur and noise.
TEST(QrTiny, VersionsOneAndTwoInTheirOwnQuietZone) {
    Tally t;
    for (int version : {1, 2})
        for (double module : {1.5, 2.0, 2.5})
            for (double angle : {0.0, 30.0})
                for (double blur : {0.0, 0.5})
                    readShot({"QRCODE", version, module, angle, blur, 0},
                             "QR tiny v" + std::to_string(version), {{decoderParam_zoomROI, 1}},
                             &t);
    std::printf("QR versions 1 and 2 in their quiet zone: %d of %d\n", t.reads, t.shots);
    EXPECT_EQ(t.misreads, 0);
    // 24 of 24 when measured (8 without the up-sampled window).
    EXPECT_GE(t.reads, 23);
}

// Micro QR M1 to M4 at 1.25 to 2.5 px a module with its two-module quiet
// zone in a 120 x 120 frame, at three angles, sharp and under blur and
// noise.
TEST(QrTiny, MicroQrRateTable) {
    Tally t;
    for (int version = 1; version <= 4; ++version)
        for (double module : {1.25, 1.5, 2.0, 2.5})
            for (double angle : {0.0, 30.0, 75.0})
                for (double blur : {0.0, 0.5}) {
                    const std::string text = version == 1 ? "1234" + std::to_string(version)
                                                          : "MQ " + std::to_string(version);
                    readShot({"MICROQR", version, module, angle, blur, 120}, text,
                             {{decoderParam_QRCOMicroQR, 1}, {decoderParam_zoomROI, 1}}, &t);
                }
    std::printf("Micro QR: %d of %d\n", t.reads, t.shots);
    EXPECT_EQ(t.misreads, 0);
    // 81 of 96 when measured, every miss at 1.25 px (41 without the
    // up-sampled window).
    EXPECT_GE(t.reads, 79);
}

} // namespace
