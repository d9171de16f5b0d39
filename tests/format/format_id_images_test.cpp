// ID documents end to end: zint PDF417 symbols of a licence and the two
// military cards rendered at several module sizes, angles, blurs, noise and
// lighting, read through KXD_Decode with the ID-document stage selected; the
// delivered text must be exactly what the stage makes of the symbol's data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "format/format_job.h"
#include "format_fixture.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "render.h"
#include "support/formatted_result.h"
#include "support/id_samples.h"

namespace {

// Refers to the shared collection itself, so clearing it in readImage drops the results of the
// previous shot.
std::vector<FormattedResult> &g_delivered = formattedResult_collected();

struct Shot {
    double module;
    double angle;
    double blur;
    double noise;
    double illumination;
};

// The first shot is upright and clean. The others add rotation, blur and noise, and the last also
// has uneven lighting and lies more than upside down.
const Shot kShots[] = {
    {2.5, 0, 0, 0, 0},
    {3.0, 23, 0.6, 5, 0},
    {3.5, 195, 0.8, 6, 0.3},
};

// What the stage makes of data in mode with tpl.
FormattedResult expected(const std::string &data, uint32_t mode, const char *tpl) {
    // Runs the stage directly on the known data. The image test therefore shows that reading and
    // delivery add or lose nothing, while the format itself is checked elsewhere.
    FormatFixture f;
    FormatJob &job = f.make(data, kSymPdf417, '0', tpl);
    job.resultFormatMode = mode;
    FormattedResult r;
    r.stage = frapstJob(job, *f.ws);
    r.status = job.decodeStatus;
    // When the stage writes nothing, the delivery passes on the data itself, so that is what to
    // expect.
    r.text = job.formattedLength > 0 ? f.output() : data;
    return r;
}

std::vector<FormattedResult> readImage(const SymbolModules &modules, const Shot &shot,
                                       uint32_t mode, const char *tpl) {
    SymbolPlacement place;
    place.modules = &modules;
    place.moduleSize = shot.module;
    place.angleDeg = shot.angle;
    RenderOptions opts;
    opts.blurSigma = shot.blur;
    opts.noiseSigma = shot.noise;
    opts.illumination = shot.illumination;
    opts.seed = 56;
    opts.supersample = 3;
    std::string err;
    const GreyImage img = render_symbol(place, opts, nullptr, &err);
    // A zero width means the rendering failed. The empty list returned then also fails the
    // caller's check for one result.
    if (img.width == 0) {
        ADD_FAILURE() << err;
        return {};
    }
    // Stops the clock from moving by itself, so the library sees the time 1000 throughout the
    // decode.
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetCB(h, decoderParam_resultCallback, formattedResult_collect);
    KXD_Set(h, 803, reinterpret_cast<intptr_t>(tpl));
    KXD_SetInt(h, 800, static_cast<int32_t>(mode));
    // The library is given a bare pointer to the pixels, so img must live until KXD_Decode is
    // done. The pointer is cleared again before the handle is destroyed.
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    // The rows lie without padding, so the step from one row to the next equals the width.
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_delivered.clear();
    EXPECT_EQ(KXD_Decode(h), 0);
    KXD_Set(h, decoderParam_imagePointer, 0);
    KXD_Destroy(h);
    // Returned by value, so the caller keeps its results when the next shot clears the collection.
    return g_delivered;
}

TEST(IdImages, LicenceAndMilitaryCards) {
    const char *tpl = "0000032832030711033105184759500701";
    const struct {
        std::string data;
        uint32_t mode;
    } cases[] = {
        {licenceSample(), 0x3},
        {licenceSample(), 0x1},
        {cacSample('N'), 0x3},
        {usidSample(), 0x19},
    };
    for (const auto &c : cases) {
        SymbolModules modules;
        std::string err;
        ZintOptions z;
        // The samples hold control characters, which zintEscaped writes as escapes; this option
        // makes zint turn them back into bytes.
        z.extraArgs = {"--esc"};
        ASSERT_TRUE(modules_from_zint("PDF417", zintEscaped(c.data), modules, err, z)) << err;
        const FormattedResult want = expected(c.data, c.mode, tpl);
        // Makes sure the stage has formatted something. Otherwise the comparison would pass on
        // plain data and say nothing about the stage.
        ASSERT_GT(want.stage, 0);
        for (const Shot &shot : kShots) {
            const std::vector<FormattedResult> got = readImage(modules, shot, c.mode, tpl);
            // Exactly one result is required, neither a miss nor a second delivery, and got[0] may
            // be read below because this check ends the test on failure.
            ASSERT_EQ(got.size(), 1u)
                << c.data.substr(0, 8) << " module " << shot.module << " angle " << shot.angle;
            EXPECT_EQ(got[0].text, want.text) << c.data.substr(0, 8) << " angle " << shot.angle;
            EXPECT_EQ(got[0].stage, want.stage);
            EXPECT_EQ(got[0].status, 100);
        }
    }
}

} // namespace
