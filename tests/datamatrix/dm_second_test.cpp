// The second locating method for large multi-region symbols, called with
// the true corner and sides of rendered symbols in each of its modes, and
// its steps one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datamatrix/dm_second.h"
#include "datamatrix/locator_api.h"
#include "dm_render_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/result.h"

namespace {

struct SymbolSize {
    int modules;
    int regions;
    const char *version; // zint's size number
};
constexpr SymbolSize k64{64, 4, "--vers=16"};
constexpr SymbolSize k96{96, 4, "--vers=20"};
constexpr SymbolSize k120{120, 6, "--vers=22"};
constexpr SymbolSize k144{144, 6, "--vers=24"};

std::string digitsFor(int n, uint32_t seed) {
    std::string s;
    uint32_t v = seed * 2654435761u + 12345u;
    for (int i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>('0' + (v >> 16) % 10);
    }
    return s;
}

// Where the method starts: the corner module's centre and the sides as the
// first locator hands them over.
struct Start {
    int corner;       // index of the corner module (0 top-left .. 3 bottom-left)
    int firstFrom;    // the first side's line runs from this corner module
    int firstTo;      // to this one
    int secondTo;     // the second side runs from the corner to this one
    int32_t sign;
    int32_t mode;
};

class DmSecondTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        fakeclock_setAutoAdvance(0);
        ctx.reset(new DecoderContext());
    }

    DmRendered render(const SymbolSize &size, const std::string &text, double moduleSize,
                      double angle, double cylinder, double barrel, double keystone = 0,
                      bool lightOnDark = false, double blur = 0, double noise = 0) {
        DmRenderCase rc;
        rc.zintArgs = {size.version};
        rc.text = text;
        rc.moduleSize = moduleSize;
        rc.angleDeg = angle;
        rc.cylinderRadius = cylinder;
        rc.barrelK = barrel;
        rc.keystone = keystone;
        rc.lightOnDark = lightOnDark;
        rc.blurSigma = blur;
        rc.noiseSigma = noise;
        rc.supersample = 4;
        DmRendered img;
        std::string err;
        EXPECT_TRUE(dmRender(rc, img, err)) << err;
        return img;
    }

    void useImage(const DmRendered &img) {
        ctx.reset(new DecoderContext());
        pixels = img.pixels;
        DecoderContext &c = *ctx;
        c.settings.image.pixels = pixels.data();
        c.settings.image.width = img.width;
        c.settings.image.height = img.height;
        c.settings.image.lineDelta = img.width;
        c.linear.polarity = 1;
        c.linear.moduleTenths = 50;
        c.linear.moduleEstimate = 5;
        c.toolbox.refEdgeStrength = 40;
        c.result.status = 0;
    }

    int32_t runFrom(const DmRendered &img, const Start &s) {
        auto at = [&](int k) { return FixPoint{img.centre[k][0], img.centre[k][1]}; };
        SecondMethodArgs args{};
        const FixPoint a = at(s.firstFrom), b = at(s.firstTo);
        fxmtdr00(&args.firstSide, a.x, a.y, b.x, b.y);
        second = BorderRecord{};
        const FixPoint c = at(s.corner), e = at(s.secondTo);
        fxmtdr00(&second.line, c.x, c.y, e.x, e.y);
        second.strength[0] = 60;
        second.strength[1] = 45;
        args.secondSide = &second;
        args.corner = c;
        args.sign = s.sign;
        args.mode = s.mode;
        return lctd2dfc(ctx.get(), args);
    }

    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }

    // Largest distance (pixels) of a result corner from the true outer corner.
    double cornerError(const DmRendered &img) const {
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            const double dx = ctx->result.corners[k][0] - img.outer[k][0] / 1024.0;
            const double dy = ctx->result.corners[k][1] - img.outer[k][1] / 1024.0;
            worst = std::max(worst, std::hypot(dx, dy));
        }
        return worst;
    }

    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
    BorderRecord second{};
};

// The starts of each mode: the L corner (mode 3, either sign), the top-left
// corner with the dotted top side (mode 0) and the bottom-right corner with
// the dotted right side (mode 2).
const Start kStarts[] = {
    {3, 3, 2, 0, 1, 3},  // L corner, first side the bottom one
    {3, 0, 3, 2, -1, 3}, // L corner, first side the left one, toward the corner
    {0, 0, 3, 1, 1, 0},  // top-left: solid left side down, dotted top side
    {2, 3, 2, 1, -1, 2}, // bottom-right: solid bottom side, dotted right side
};

TEST_F(DmSecondTest, DecodesFromTheTrueCornerInEveryMode) {
    struct Case {
        SymbolSize size;
        double moduleSize;
        double angle;
        double cylinder; // in symbol widths
        double barrel;
    };
    const Case cases[] = {
        {k64, 4, 8, 0, 0},
        {k96, 4, 20, 0.7, 0.05},
        {k120, 3.5, 350, 0, 0.03},
        {k144, 3, 5, 0.8, 0.05},
    };
    for (const Case &c : cases) {
        const std::string data = digitsFor(c.size.modules * 2, c.size.modules);
        const DmRendered img = render(c.size, data, c.moduleSize, c.angle,
                                      c.cylinder * c.size.modules * c.moduleSize, c.barrel);
        for (const Start &s : kStarts) {
            useImage(img);
            SCOPED_TRACE(::testing::Message() << c.size.modules << " at " << c.moduleSize
                                              << " px, mode " << s.mode << " sign " << s.sign);
            EXPECT_EQ(runFrom(img, s), 0);
            EXPECT_EQ(text(), data);
            EXPECT_LE(cornerError(img), 1.5);
            EXPECT_EQ(ctx->result.status, StatusFoundDataMatrix);
        }
    }
}

} // namespace
