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

TEST(AztecTicket, CompactSymbolsOnTicketsAndScreens) {
    const Look looks[] = {
        {"tilted, blurred", 35, 0, 0.9, 8, 0, 1, 0},
        {"uneven light", 0, 30, 1.0, 6, 0.7, 1, 0},
        {"display", 0, 0, 0.7, 6, 0, 0.6, 1},
        {"halftone ticket", 25, 20, 0, 10, 0.4, 1, 2},
    };
    GreyImage grounds[3];
    for (int k = 1; k <= 2; ++k) {
        ClutterScene scene;
        scene.kind = k == 1 ? ClutterKind::Dots : ClutterKind::Halftone;
        scene.width = scene.height = 200;
        std::string err;
        grounds[k] = clutter_render(scene, &err);
        ASSERT_GT(grounds[k].width, 0) << err;
    }
    int reads[2] = {}, atTwo[2] = {}, shots = 0, misreads = 0;
    for (int layers = 1; layers <= 4; ++layers)
        for (double module : {2.0, 2.5, 3.0, 4.0})
            for (const Look &l : looks) {
                ++shots;
                const std::string text = randomText(static_cast<uint32_t>(shots), 6 + 3 * layers);
                SymbolPlacement p;
                p.moduleSize = module;
                p.angleDeg = (shots * 37) % 360;
                p.quietZone = 3;
                p.perspective = toolkit_tilt_homography(l.tiltX, l.tiltY, 1000);
                RenderOptions o;
                o.width = o.height = 200;
                o.blurSigma = l.blur;
                o.noiseSigma = l.noise;
                o.illumination = l.light;
                o.contrast = l.contrast;
                o.supersample = 2;
                o.seed = static_cast<uint32_t>(shots);
                o.ground = l.scene > 0 ? &grounds[l.scene] : nullptr;
                ZintOptions z;
                z.extraArgs = {"--vers=" + std::to_string(layers)};
                std::string err;
                const GreyImage img = render_zint("AZTEC", text, p, o, nullptr, &err, z);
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
    // 58 of 64 when measured (10 at 2 px, all 16 at 2.5 px); 59 (11 at 2 px)
    // with the retry. Before the first pass over a small symbol's rings
    // stepped out by the pitch across each side that the ring's corners show:
    // 56 (8) and 58 (10). Before a square on small modules that read nothing was
    // fitted to the bull's-eye's rings and read again: 55 (8, 15 at 2.5 px).
    // Before the located square's side sizes followed its corners where the
    // side probes' run widths disagreed with them: 51 (7) and 55 (8).
    EXPECT_GE(reads[0], 57);
    EXPECT_GE(reads[1], 58);
}

} // namespace
