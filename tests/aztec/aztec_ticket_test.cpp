// Small compact Aztec symbols as a camera sees them on tickets and phone
// screens: 2 to 4 px a module, turned, tilted, blurred, noisy, under uneven
// light, on a display's dot grid and on a printed halftone. Never a wrong
// text; the floor sits a read or two under what the table measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clutter.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/random_text.h"

namespace {

struct Look {
    const char *name;
    double tiltX, tiltY, blur, noise, light, contrast;
    int scene; // 0 plain ground, 1 a display's dots, 2 a halftone print
};

const Look kLooks[] = {
    {"tilted, blurred", 35, 0, 0.9, 8, 0, 1, 0},
    {"uneven light", 0, 30, 1.0, 6, 0.7, 1, 0},
    {"display", 0, 0, 0.7, 6, 0, 0.6, 1},
    {"halftone ticket", 25, 20, 0, 10, 0.4, 1, 2},
};

// The grounds of the looks: none, a display's dots, a halftone print.
bool renderGrounds(GreyImage grounds[3]) {
    for (int k = 1; k <= 2; ++k) {
        ClutterScene scene;
        scene.kind = k == 1 ? ClutterKind::Dots : ClutterKind::Halftone;
        scene.width = scene.height = 200;
        std::string err;
        grounds[k] = clutter_render(scene, &err);
        if (grounds[k].width <= 0)
            return false;
    }
    return true;
}

// Shot number `shot` of the table (from 1): its text, turn and noise follow
// from the number.
GreyImage renderShot(int shot, int layers, double module, const Look &l, const GreyImage grounds[3],
                     std::string *text, std::string *err) {
    *text = randomText(static_cast<uint32_t>(shot), 6 + 3 * layers);
    SymbolPlacement p;
    p.moduleSize = module;
    p.angleDeg = (shot * 37) % 360;
    p.quietZone = 3;
    p.perspective = toolkit_tilt_homography(l.tiltX, l.tiltY, 1000);
    RenderOptions o;
    o.width = o.height = 200;
    o.blurSigma = l.blur;
    o.noiseSigma = l.noise;
    o.illumination = l.light;
    o.contrast = l.contrast;
    o.supersample = 2;
    o.seed = static_cast<uint32_t>(shot);
    o.ground = l.scene > 0 ? &grounds[l.scene] : nullptr;
    ZintOptions z;
    z.extraArgs = {"--vers=" + std::to_string(layers)};
    return render_zint("AZTEC", *text, p, o, nullptr, err, z);
}

TEST(AztecTicket, CompactSymbolsOnTicketsAndScreens) {
    GreyImage grounds[3];
    ASSERT_TRUE(renderGrounds(grounds));
    int reads[2] = {}, atTwo[2] = {}, shots = 0, misreads = 0;
    for (int layers = 1; layers <= 4; ++layers)
        for (double module : {2.0, 2.5, 3.0, 4.0})
            for (const Look &l : kLooks) {
                ++shots;
                std::string text, err;
                const GreyImage img = renderShot(shots, layers, module, l, grounds, &text, &err);
                ASSERT_GT(img.width, 0) << err;
                // As the reader's defaults leave it, and with the up-sampled
                // retry of a fitted bull's-eye square (property 678).
                for (int upsampled = 0; upsampled < 2; ++upsampled) {
                    TestDecoder dec({{678, upsampled}});
                    dec.decode(img);
                    bool read = false;
                    for (const Delivered &d : dec.results) {
                        if (d.text == text) {
                            read = true;
                        } else {
                            ++misreads;
                            ADD_FAILURE() << layers << " layers, " << module << " px, " << l.name
                                          << ": misread '" << d.text << "'";
                        }
                    }
                    reads[upsampled] += read ? 1 : 0;
                    atTwo[upsampled] += read && module == 2.0 ? 1 : 0;
                    if (!read)
                        std::printf("not read%s: %d layers, %.1f px, %s\n",
                                    upsampled ? " up-sampled" : "", layers, module, l.name);
                }
            }
    std::printf("Compact Aztec on tickets and screens: %d of %d (%d of 16 at 2 px); with the "
                "up-sampled retry %d (%d)\n",
                reads[0], shots, atTwo[0], reads[1], atTwo[1]);
    EXPECT_EQ(misreads, 0);
    // 57 of 64 when measured (9 at 2 px, all 16 at 2.5 px); 58 (10 at 2 px)
    // with the retry. Before the rings round a square fitted to the
    // bull's-eye stepped out by the pitch across each side that the ring's
    // corners show: 56 (8) and 58 (10). Before a square on small modules
    // that read nothing was fitted to the bull's-eye's rings and read again:
    // 55 (8, 15 at 2.5 px).
    // Before the located square's side sizes followed its corners where the
    // side probes' run widths disagreed with them: 51 (7) and 55 (8).
    EXPECT_GE(reads[0], 56);
    EXPECT_GE(reads[1], 57);
}

// A four-layer symbol of 2 px modules on a display's dots (shot 51 of the
// table): the located square is off and reads nothing, the square fitted to
// the bull's-eye's rings is right, but its rings outside the bull's-eye,
// each stepped out by the pitch measured along the side, drifted a third
// to a half of a module off by the mode message. Stepped by the pitch
// across the side that the ring's corners show, the fitted square reads
// the symbol.
TEST(AztecTicket, FittedSquareOnADisplayReadsItsOuterRings) {
    GreyImage grounds[3];
    ASSERT_TRUE(renderGrounds(grounds));
    std::string text, err;
    const GreyImage img = renderShot(51, 4, 2.0, kLooks[2], grounds, &text, &err);
    ASSERT_GT(img.width, 0) << err;
    TestDecoder dec;
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, text);
}

} // namespace
