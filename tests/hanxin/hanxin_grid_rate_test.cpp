// Han Xin end to end over the shared rate grid (random data, module sizes
// 2.5 to 6 px, every 15 degrees, blur and noise, white or grey ground), and
// the prints that used to fail: zint's raster at its larger scales, small
// prints enlarged with a triangle filter, turned symbols and a version-10
// symbol at 3 px a module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/zint_symbol.h"

namespace {

// Reads of the 120 shots of the grid, less a margin: 120 measured (118
// when the table was set up).
constexpr int kGridFloor = 118;

// zint's raster output: 2 px a module per unit of --scale, black on white,
// no quiet zone.
GreyImage zintRaster(const SymbolModules &m, double px) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = px;
    p.quietZone = 0;
    RenderOptions o;
    o.darkLevel = 0;
    o.lightLevel = 255;
    o.supersample = 1;
    return render_symbol(p, o);
}

GridOutcome decodeHanXin(const GreyImage &img, const std::string &text) {
    TestDecoder dec({{decoderParam_HAXNenable, 1}});
    dec.decode(img);
    return gridOutcome(dec.results, text);
}

TEST(HanXinGridRate, ReadRateAndNoMisread) {
    int reads = 0, shots = 0, misreads = 0;
    for (const GridShot &s : gridShots()) {
        const std::string text = gridRandomText(s.seed, 8 + static_cast<int>(s.seed % 5) * 9);
        const SymbolModules &m = zintSymbol("HANXIN", text, {}, 1);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        p.quietZone = 3;
        const GridOutcome o = decodeHanXin(render_symbol(p, gridShotOptions(s)), text);
        ++shots;
        reads += o.read;
        misreads += o.misreads;
        EXPECT_EQ(o.misreads, 0) << gridShotName(s) << ": misread";
        if (!o.read)
            std::printf("not read: %s (%d modules)\n", gridShotName(s).c_str(), m.cols);
    }
    std::printf("Han Xin read rate over the grid: %d of %d, %d misreads\n", reads, shots, misreads);
    EXPECT_GE(reads, kGridFloor);
}

struct PrintCase {
    const char *name;
    double rasterPx;  // zint's raster: 2 px a module per scale step
    double percent;   // enlargement with the triangle filter (0: none)
    double angle;     // turned by the toolkit at rasterPx instead (no raster)
    int border;       // white pixels around the print (0: three modules)
    const char *vers; // zint --vers, or nullptr
};

// Prints of zint's raster, enlarged, turned or of a larger version: a
// floor of reads and never a misread. 28 of 28 measured (26 when the
// table was set up, when zint's scale 1 was not read).
constexpr int kPrintsFloor = 26;

TEST(HanXinPrints, ReadRateAndNoMisread) {
    const PrintCase cases[] = {
        {"zint scale 1", 2, 0, 0, 0, nullptr},
        {"zint scale 2", 4, 0, 0, 0, nullptr},
        {"zint scale 3", 6, 0, 0, 0, nullptr},
        {"zint scale 4", 8, 0, 0, 0, nullptr},
        {"zint scale 5", 10, 0, 0, 0, nullptr},
        {"zint scale 3 in a wide border", 6, 0, 0, 40, nullptr},
        {"zint scale 1 at 250 %", 2, 250, 0, 0, nullptr},
        {"zint scale 1 at 300 %", 2, 300, 0, 0, nullptr},
        {"zint scale 1 at 345 %", 2, 345, 0, 0, nullptr},
        {"zint scale 1 at 400 %", 2, 400, 0, 0, nullptr},
        {"zint scale 1 at 500 %", 2, 500, 0, 0, nullptr},
        {"4 px turned 15 degrees", 4, 0, 15, 0, nullptr},
        {"4 px turned 30 degrees", 4, 0, 30, 0, nullptr},
        {"version 10 at 3 px", 3, 0, 0, 0, "--vers=10"},
    };
    const std::string texts[] = {"Han Xin 1234567890", "HX test"};
    int reads = 0, shots = 0;
    for (const PrintCase &c : cases)
        for (const std::string &text : texts) {
            std::vector<std::string> extra;
            if (c.vers)
                extra.push_back(c.vers);
            const SymbolModules &m = zintSymbol("HANXIN", text, extra, 1);
            GreyImage img;
            if (c.angle != 0) {
                SymbolPlacement p;
                p.modules = &m;
                p.moduleSize = c.rasterPx;
                p.angleDeg = c.angle;
                p.quietZone = 0;
                img = render_symbol(p, RenderOptions{});
            } else {
                img = zintRaster(m, c.rasterPx);
                if (c.percent > 0)
                    img = resizeTriangle(img, c.percent);
            }
            // zint writes no quiet zone: the print lies on white paper.
            const double scale = c.percent > 0 ? c.percent / 100 : 1;
            img = padImage(img, c.border > 0 ? c.border
                                             : static_cast<int>(3 * c.rasterPx * scale + 0.5));
            const GridOutcome o = decodeHanXin(img, text);
            ++shots;
            reads += o.read;
            EXPECT_EQ(o.misreads, 0) << c.name << ", \"" << text << "\"";
            std::printf("%s, \"%s\": %s\n", c.name, text.c_str(), o.read ? "read" : "not read");
        }
    std::printf("Han Xin prints read: %d of %d\n", reads, shots);
    EXPECT_GE(reads, kPrintsFloor);
}

} // namespace
