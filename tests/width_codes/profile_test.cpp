// Width-coded rows through the engine's own element extraction: a zint
// symbol sampled into a grey profile (area sampling at 2, 2.5 and 3 samples per
// module, both reading directions), the start agreement of cd1tss00 and the
// row's decode slot.
#include <gtest/gtest.h>

#include <algorithm>

#include "width_support.h"

namespace {

// Turns a symbol into a row of grey samples and takes it through element extraction, start
// detection and decoding, one stage at a time. The module widths, alternating from a bar, become
// dark 40 and light 210 with twelve light modules at each end. Extraction fills toolbox slot 0,
// whose edges, widths and count feed the later stages. The order matters: the start slot yields
// the direction and the module estimates, and these must be in the linear state before the decode
// slot runs.
std::vector<int32_t> profileOf(const std::vector<int32_t> &modules, double samplesPerModule) {
    std::vector<double> dark;
    for (size_t i = 0; i < modules.size(); ++i)
        for (int32_t k = 0; k < modules[i]; ++k)
            dark.push_back(i % 2 == 0 ? 1.0 : 0.0);
    const double quiet = 12.0 * samplesPerModule;
    const int32_t n = static_cast<int32_t>(dark.size() * samplesPerModule + 2 * quiet);
    std::vector<int32_t> out;
    for (int32_t s = 0; s < n; ++s) {
        // Fraction of dark over the sample [s, s + 1).
        double ink = 0;
        for (int32_t q = 0; q < 8; ++q) {
            const double x = (s + (q + 0.5) / 8.0 - quiet) / samplesPerModule;
            // Without the lower bound a point just left of the symbol, say x = -0.5, would
            // truncate to index 0 and count as part of the first bar.
            if (x >= 0 && x < static_cast<double>(dark.size()))
                ink += dark[static_cast<size_t>(x)] / 8.0;
        }
        // At 2.5 samples per module, sample 32 spans modules 0.8 to 1.2: four of its eight points
        // fall in the first module, and if only that one is dark the grey is 210 - 85 = 125.
        out.push_back(static_cast<int32_t>(210 - 170 * ink));
    }
    return out;
}

struct Case {
    const char *type;
    const char *data;
    uint32_t mask, maskEx;
    int32_t index;
    const char *text;
    // Character pitch in modules; 0 leaves charWidthEstimate as it stands after sml1cm01.
    int32_t pitchModules;
};

TEST(WidthCodesProfile, ExtractedLinesDecodeBothWays) {
    const Case cases[] = {
        {"CODE39", "CODE-39", SYM_CODE39, 0, LinCode39, "CODE-39", 13},
        {"C25INTER", "123457", SYM_I2OF5, 0, LinInterleaved2of5, "123457", 18},
        {"CODABAR", "A1234B", SYM_CODABAR, 0, LinCodabar, "1234", 0},
        {"CODE93", "CODE93", SYM_CODE93, 0, LinCode93, "CODE93", 9},
        {"MSI_PLESSEY", "24680", 0, SYMX_MSI, LinMsi, "24680", 0},
        {"C25IND", "2468", 0, SYMX_STRAIGHT2OF5, LinStraight2of5, "2468", 14},
        {"C25IATA", "2468", 0, SYMX_IATA2OF5, LinIata2of5, "2468", 14},
    };
    for (const Case &c : cases) {
        const auto modules = zintModules(c.type, c.data);
        ASSERT_FALSE(modules.empty());
        for (int32_t tenths : {20, 25, 30})
            for (bool forward : {true, false}) {
                auto ctx = makeWidthContext();
                ctx->active.activeSymbologyMask = c.mask;
                ctx->active.activeSymbologyMaskEx = c.maskEx;
                ctx->linear.minProfileContrast = 20;
                // In tenths of a sample, so 25 means 2.5 samples per module.
                ctx->linear.moduleEstimate = tenths;
                auto p = profileOf(modules, tenths / 10.0);
                if (!forward)
                    std::reverse(p.begin(), p.end());
                const int32_t n = static_cast<int32_t>(p.size());
                for (int32_t i = 0; i < n; ++i)
                    ctx->linear.profile.samples[i] = p[i];
                ctx->linear.profile.count = n;
                ctx->linear.profile.first = 0;
                ProbeEdgeSlot &s = ctx->toolbox.slots[0];
                s.thresholdWindow = n;
                s.charPeriod = 9999;
                const int32_t elements =
                    extractElements(ctx.get(), 0, ctx->linear.profile.samples, n, 0, 1, 0);
                ASSERT_GT(elements, 10) << c.type;
                // Must name the case's own symbology, since the result picks both the start slot
                // and the decode slot below.
                const int32_t found = cd1tss00(ctx.get(), s.edges, s.widths, s.count, 0);
                ASSERT_EQ(found, c.index) << c.type << " fwd " << forward;
                // The start slot again for its direction and estimates.
                int32_t bar = 0, space = 0;
                const int32_t dir = linear_startSlot(ctx.get(), found)(ctx.get(), &bar, &space,
                                                                       s.edges, s.widths, s.count);
                ASSERT_EQ(dir, forward ? 1 : 2) << c.type;
                LinearState &lin = ctx->linear;
                lin.locatorId = found;
                lin.barModuleEstimate = bar;
                lin.spaceModuleEstimate = space;
                // The mean of the measured bar and space replaces the estimate given before
                // extraction.
                lin.moduleEstimate = (bar + space) / 2;
                sml1cm01(ctx.get(), s.edges);
                // Set after sml1cm01 so that the call cannot replace it; Code 39 at 2.5 samples
                // per module gives 13 * 25 = 325.
                if (c.pitchModules > 0)
                    lin.charWidthEstimate = c.pitchModules * tenths;
                cd1iiv00(ctx.get());
                const int32_t r = linear_decodeSlot(ctx.get(), found)(ctx.get(), 0, s.edges,
                                                                      s.widths, s.count, dir);
                EXPECT_EQ(r, 0) << c.type << " fwd " << forward << " at " << tenths;
                // A failed decode must leave no data behind; the clamp keeps a negative length
                // from turning into a huge size.
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data),
                                      static_cast<size_t>(std::max(ctx->result.dataLength, 0))),
                          r == 0 ? c.text : "")
                    << c.type;
            }
    }
}

} // namespace
