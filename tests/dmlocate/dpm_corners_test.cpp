// Corners delivered by the direct-part-mark schedules: whatever pass of a
// schedule reads the symbol (half, quarter or full resolution, a window of
// the image), the corners come back in the caller's image, also when a
// linear path of the same pass made a work image of its own before the
// read (it must bring back the image the pass was on, not the caller's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxd.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

const std::string kText = "https://example.com/print-quality/grading/0123456789/ABCDEFGHIJ"
                          "KLMNOPQRSTUVWXYZ/0123456789/abcdefghijklmnopqrstuvwxyz/2026";

// The QR Code reader delivers the centres of the corner modules: the
// rendered outline drawn in by half a module along the diagonals.
RenderedSymbol centres(const RenderedSymbol &outline, int modules) {
    double cx = 0, cy = 0;
    for (const Point2 &c : outline.corners)
        cx += c.x / 4, cy += c.y / 4;
    RenderedSymbol in = outline;
    for (Point2 &c : in.corners) {
        c.x += (cx - c.x) / modules;
        c.y += (cy - c.y) / modules;
    }
    return in;
}

// A read on a half-size image places its corners to within about one and a
// half of its pixels (three image pixels), and a filtered image must not move
// them: less than half a module of these symbols.
constexpr double kTolerance = 3.5;

TEST(DpmCorners, DeliveredInTheCallersImage) {
    struct Schedule {
        const char *name;
        std::vector<std::pair<int, int>> props;
        bool grade;
    };
    const Schedule schedules[] = {
        {"359", {{359, 1}}, false},
        {"359 graded dpm", {{35, 2}, {359, 1}, {218, 1}}, true},
        {"359 graded iso", {{35, 1}, {359, 1}}, true},
        {"360", {{360, 1}}, false},
        {"361", {{361, 1}}, false},
        {"370", {{370, 1}}, false},
    };
    struct Shot {
        double blur, module, angle;
    };
    const Shot shots[] = {{0, 6, 90}, {1, 8, 0}, {0, 8, 20}, {1, 6, 20}};
    for (const Schedule &sc : schedules) {
        for (const Shot &sh : shots) {
            SCOPED_TRACE(std::string(sc.name) + " blur " + std::to_string(sh.blur) + " module " +
                         std::to_string(sh.module) + " angle " + std::to_string(sh.angle));
            SymbolPlacement p;
            p.modules = &zintSymbol("QRCODE", kText, {"--vers=10", "--secure=2"});
            p.moduleSize = sh.module;
            p.angleDeg = sh.angle;
            p.quietZone = 6;
            RenderOptions o;
            o.darkLevel = 0;
            o.lightLevel = 255;
            o.blurSigma = sh.blur;
            RenderedSymbol truth;
            const GreyImage img = render_symbol(p, o, &truth);
            TestDecoder dec(sc.props);
            if (sc.grade) {
                ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
            }
            dec.decode(img);
            ASSERT_EQ(dec.results.size(), 1u);
            EXPECT_EQ(dec.results[0].text, kText);
            EXPECT_LE(cornerError(dec.results[0], centres(truth, 57)), kTolerance)
                << dec.results[0].corners[0][0] << "," << dec.results[0].corners[0][1] << " "
                << dec.results[0].corners[2][0] << "," << dec.results[0].corners[2][1];
        }
    }
}

} // namespace
