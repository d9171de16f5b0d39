// DoD UID marks end to end: zint Data Matrix symbols holding ISO/IEC 15434
// messages, rendered, sampled from their known corners and handed to the
// result delivery with the UID stage selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamatrix/dm_sample.h"
#include "dm_render_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "support/formatted_result.h"

namespace {

using Delivered = FormattedResult;

// Alias of the list that formattedResult_collect fills through the result callback. It outlives a
// single read, so readUid empties it before each delivery.
std::vector<FormattedResult> &g_delivered = formattedResult_collected();

// Renders the zint text (with --esc), samples the symbol from its corners and
// delivers it with the UID configuration string cfg (null: none).
std::vector<Delivered> readUid(const std::string &text, const DmRenderCase &shape,
                               const char *cfg) {
    // Work on a copy: the shape supplies only geometry and distortion, and kShapes is const.
    DmRenderCase rc = shape;
    rc.zintArgs = {"--esc"};
    rc.text = text;
    DmRendered img;
    std::string err;
    if (!dmRender(rc, img, err)) {
        ADD_FAILURE() << err;
        return {};
    }
    // The clock and the library state are reset for each read, so KXD_Create hands out handle 1
    // again however many reads came before.
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetCB(h, decoderParam_resultCallback, formattedResult_collect);
    // The string goes in as a pointer value, so the caller keeps cfg alive for the whole read; a
    // null cfg arrives as 0.
    KXD_Set(h, 812, reinterpret_cast<intptr_t>(cfg));
    KXD_SetInt(h, 800, 0x700);
    DecoderContext *ctx = kxd_context();
    // The stages are called directly here, so the active format mode and transmit options are
    // copied from the settings by hand, before uiiyrf00.
    ctx->settings.activeResultFormatMode = ctx->settings.resultFormatMode;
    ctx->active.activeTransmitOptions = ctx->settings.transmitOptions;
    uiiyrf00(ctx);
    ctx->settings.image.pixels = img.pixels.data();
    ctx->settings.image.width = img.width;
    ctx->settings.image.height = img.height;
    ctx->settings.image.lineDelta = img.width;
    ctx->linear.polarity = 1;
    ctx->linear.moduleEstimate = static_cast<int32_t>(rc.moduleSize);
    ctx->matrix.moduleMatrix.rows = img.rows;
    ctx->matrix.moduleMatrix.columns = img.columns;
    // Sampling gets the centres of the corner modules, while the result corners further down come
    // from the symbol's outer outline.
    SymbolQuad q;
    for (int k = 0; k < 4; ++k) {
        q.corner[k].x = img.centre[k][0];
        q.corner[k].y = img.centre[k][1];
    }
    g_delivered.clear();
    EXPECT_EQ(dsmlue00(ctx, &q, 2, 1), 0) << text;
    for (int k = 0; k < 4; ++k) {
        // Fixed point to whole pixels, 1024 units each: 20480 becomes 20.
        ctx->result.corners[k][0] = img.outer[k][0] >> 10;
        ctx->result.corners[k][1] = img.outer[k][1] >> 10;
    }
    uiiydr00(ctx);
    // img is local to this function, so the context must not keep a pointer to its pixels after
    // the return.
    ctx->settings.image.pixels = nullptr;
    KXD_Destroy(h);
    return g_delivered;
}

const DmRenderCase kShapes[] = {
    [] {
        DmRenderCase c;
        c.moduleSize = 5;
        return c;
    }(),
    [] {
        DmRenderCase c;
        c.moduleSize = 4;
        c.angleDeg = 23;
        c.blurSigma = 0.7;
        c.noiseSigma = 5;
        return c;
    }(),
    [] {
        DmRenderCase c;
        c.moduleSize = 6;
        c.angleDeg = 160;
        c.keystone = 0.05;
        c.blurSigma = 1.0;
        return c;
    }(),
};

TEST(DmUid, MarksReadToTheirUii) {
    const std::string report = "00"
                               "0000000000";
    // In the cases below the plain string gives the multi-line report, a ^1 suffix a one-line UII
    // with its construct tag, and ^2 the bare UII.
    const std::string tagged = report + "^1";
    // The UII is D, the enterprise code, the part number if there is one, then the serial: D +
    // 0CVA5 + 1234 + 786950. Lower case is raised and the space dropped, so 0cva5 and 78 6950 give
    // D0CVA5786950.
    struct Case {
        std::string text;
        std::string cfg;
        std::string delivered;
    } cases[] = {
        {"[)>\\R12\\GMFR 0CVA5\\GSER 786950\\R\\E", report,
         "DoD UID Validation:\r\n  UII: D0CVA5786950\r\n  Serialization: Construct 1\r\n"
         "  Data Qualifier: TEI\r\n  Data Elements:\r\n    (MFR)0CVA5\r\n    (SER)786950\r\n"},
        {"[)>\\R06\\G17V0CVA5\\G1P1234\\GS786950\\R\\E", tagged, "(UII-#2)D0CVA51234786950"},
        {"[)>\\R05\\G8004061414112345\\R\\E", tagged, "(UII-IUID)061414112345"},
        {"[)>\\R12\\GMFR 0cva5\\GSER 78 6950\\R\\E", tagged, "(UII-#1)D0CVA5786950"},
        // A UII of 60 characters is cut to 50.
        {"[)>\\R12\\GMFR " + std::string(29, 'A') + "\\GSER " + std::string(30, 'B') + "\\R\\E",
         report + "^2", "D" + std::string(29, 'A') + std::string(20, 'B')},
        {"[)>\\R06\\G17V0CVA5\\G1P12\\GS1\\R\\E", tagged, "(UII-#2)D0CVA5121"},
    };
    for (const Case &c : cases) {
        for (const DmRenderCase &shape : kShapes) {
            const std::vector<Delivered> got = readUid(c.text, shape, c.cfg.c_str());
            // ASSERT, because got[0] must not be read from an empty list.
            ASSERT_EQ(got.size(), 1u) << c.text << " angle " << shape.angleDeg;
            EXPECT_EQ(got[0].text, c.delivered) << c.text << " angle " << shape.angleDeg;
        }
    }
}

// With a null string one result still arrives, but with status 203 and no text.
TEST(DmUid, WithoutItsConfigurationString) {
    const std::vector<Delivered> got =
        readUid("[)>\\R12\\GMFR 0CVA5\\GSER 786950\\R\\E", kShapes[0], nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 203);
    EXPECT_EQ(got[0].stage, 0);
    EXPECT_EQ(got[0].text, "");
}

} // namespace
