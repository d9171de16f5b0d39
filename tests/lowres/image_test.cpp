// The low-resolution readers behind the region path: zint symbols rendered
// at 1.3 pixels a module read with property 602 on; with it off the
// readers are never asked.
#include <gtest/gtest.h>

#include <string>

#include "databar/lowres.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"

namespace {

int g_calls = 0, g_reads = 0;
// The reader is a template argument, so each wrapper is a plain function that fits the table and
// can keep its counts only in the globals above. The reader's result passes through unchanged, and
// 0 counts as a read.
template <LowResReaderFn Inner> int32_t counted(DecoderContext *ctx, LowResScanParams *p) {
    ++g_calls;
    const int32_t r = Inner(ctx, p);
    g_reads += r == 0;
    return r;
}
// The entries are positional and must follow the member order of LowResReaders.
const LowResReaders kCounted = {counted<lwre1800>, counted<lwrsc900>, counted<lwrsmi00>,
                                counted<lwrec300>, counted<lwresi00>, counted<lwrecb00>,
                                counted<lwreuc00>};

TEST(LowResImages, ReadAtOnePointThreePixelsAModuleOnlyWithProperty602) {
    // text is what must be delivered, which can differ from the data drawn: Codabar loses its A
    // and B, and 590123412345 gains the check digit 7.
    const struct {
        const char *type, *data, *text;
    } symbols[] = {
        {"CODE39", "LOWRES39", "LOWRES39"},        {"C25INTER", "1234567890", "1234567890"},
        {"CODABAR", "A40156B", "40156"},           {"MSI_PLESSEY", "8052716", "8052716"},
        {"CODE93", "LOWRES93", "LOWRES93"},        {"CODE128", "LOWRES128", "LOWRES128"},
        {"EANX", "590123412345", "5901234123457"}, {"UPCE", "123456", "01234565"}};
    const struct {
        double angle, blur, noise;
    } shots[] = {{25, 0.6, 4}, {-40, 0.4, 2}, {90, 0.5, 3}};
    lowres_setReadersForTests(&kCounted);
    int lowResReads = 0;
    for (const auto &s : symbols) {
        const SymbolModules &m = zintSymbol(s.type, s.data, {}, 40);
        for (const auto &shot : shots) {
            SymbolPlacement place;
            place.modules = &m;
            place.moduleSize = 1.3;
            place.angleDeg = shot.angle;
            RenderOptions opts;
            opts.width = 500;
            opts.height = 400;
            opts.blurSigma = shot.blur;
            opts.noiseSigma = shot.noise;
            opts.seed = 7;
            // Rendered once for both settings, so property 602 is the only difference between the
            // two decodes.
            const GreyImage img = render_symbol(place, opts);
            for (const int lowRes : {1, 0}) {
                TestDecoder dec({{126, 0},
                                 {110, 1},
                                 {111, 1},
                                 {113, 1},
                                 {114, 1},
                                 {143, 1},
                                 {112, 1},
                                 {115, 1},
                                 {116, 1},
                                 {117, 1},
                                 {118, 1},
                                 {602, lowRes}});
                // Zeroed before each decode, so the checks below see this decode's calls alone.
                g_calls = g_reads = 0;
                dec.decode(img);
                const std::string where =
                    std::string(s.type) + " at " + std::to_string(shot.angle) + " degrees";
                if (lowRes) {
                    // Stops the test here unless there is exactly one result, since the next line
                    // indexes it.
                    ASSERT_EQ(dec.results.size(), 1u) << where;
                    EXPECT_EQ(dec.results[0].text, s.text) << where;
                    // Summed over all shots because no single shot has to be read by these
                    // readers; the total is checked at the end.
                    lowResReads += g_reads;
                } else {
                    EXPECT_EQ(g_calls, 0) << where;
                    // With the property off the symbol may go unread, so no result is required,
                    // but one that is delivered must carry the right text.
                    for (const Delivered &d : dec.results)
                        EXPECT_EQ(d.text, s.text) << where;
                }
            }
        }
    }
    lowres_setReadersForTests(nullptr);
    // Some of them only these readers read.
    EXPECT_GT(lowResReads, 0);
}

} // namespace
