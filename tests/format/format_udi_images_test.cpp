// UDI end to end: zint symbols rendered into images at several module sizes,
// angles, blurs, noise and lighting, read through KXD_Decode with the UDI
// stage selected, checked for the exact delivered text and statuses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "support/formatted_result.h"
#include "render.h"

namespace {

using Delivered = FormattedResult;

// Takes each symbol from zint's modules through render_symbol to a grey image, then through a
// newly created decoder whose callback gathers the results in this vector. The name is a reference
// to the collector's own shared vector, so a pass has to clear it before KXD_Decode and copy it
// out before the next pass. readWithUdi does one such pass, and the test runs it for each symbol
// in each shot.
std::vector<FormattedResult> &g_delivered = formattedResult_collected();

// The shots are initialised by position, so the field order matters: {3.5, 200, 0.8, 6, 0.3} is
// module size 3.5, 200 degrees, blur sigma 0.8, noise sigma 6 and illumination 0.3.
struct Shot {
    double module;
    double angle;
    double blur;
    double noise;
    double illumination;
};

// The shots every symbol is read in.
const Shot kShots[] = {
    {3.0, 0, 0, 0, 0},
    {2.5, 17, 0.6, 4, 0},
    {3.5, 200, 0.8, 6, 0.3},
};

// All three fields go to zint and all three are in the cache key; a further field that changes the
// modules has to join the key as well.
struct Symbol {
    const char *type;
    std::string data;
    std::vector<std::string> zintArgs;
};

// Reads sym in shot with the UDI configuration string cfg.
std::vector<Delivered> readWithUdi(const Symbol &sym, const Shot &shot, const std::string &cfg) {
    // The modules do not depend on the shot, so the three shots of a symbol share one zint run.
    static std::map<std::string, SymbolModules> cache;
    std::string key = std::string(sym.type) + ":" + sym.data;
    for (const auto &a : sym.zintArgs) {
        // For the QR Code case the key becomes "QRCODE:[01]00012345678905 --gs1". Without the
        // arguments, the same text encoded in another way would hit the wrong entry.
        key += " " + a;
    }
    std::string err;
    if (cache.find(key) == cache.end()) {
        ZintOptions z;
        z.linearHeight = 30;
        z.extraArgs = sym.zintArgs;
        SymbolModules fresh;
        if (!modules_from_zint(sym.type, sym.data, fresh, err, z)) {
            ADD_FAILURE() << err;
            return {};
        }
        // Stored only after success, so a failed zint run is tried again by the next shot.
        cache[key] = fresh;
    }
    SymbolPlacement place;
    place.modules = &cache[key];
    place.moduleSize = shot.module;
    place.angleDeg = shot.angle;
    RenderOptions opts;
    opts.blurSigma = shot.blur;
    opts.noiseSigma = shot.noise;
    opts.illumination = shot.illumination;
    // A fixed seed gives the same noise on each run, so a failing shot can be repeated.
    opts.seed = 7;
    opts.supersample = 4;
    const GreyImage img = render_symbol(place, opts, nullptr, &err);
    if (img.width == 0) {
        ADD_FAILURE() << err;
        return {};
    }
    // The clock is stopped at a fixed time before the library is reset, so each pass starts from
    // the same state. The reset is also why the handle below is expected to be 1 each time.
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetCB(h, decoderParam_resultCallback, formattedResult_collect);
    KXD_SetInt(h, decoderParam_enableAll, 1);
    // The address travels as an integer. The string belongs to the caller and outlives the handle
    // destroyed below.
    KXD_Set(h, 807, reinterpret_cast<intptr_t>(cfg.c_str()));
    KXD_SetInt(h, 800, 0x400);
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    g_delivered.clear();
    EXPECT_EQ(KXD_Decode(h), 0);
    // Withdraws the image address while the pixels still exist; img is freed when this function
    // returns.
    KXD_Set(h, decoderParam_imagePointer, 0);
    KXD_Destroy(h);
    return g_delivered;
}

const std::string kGs1Header = "FDA UDI/GS1-UDI:\r\nDevice Identifier(DI)\r\n"
                               " Global Trade Item Number(01): ";
// The HIBC symbols are given to zint without the leading '+' and the check character, yet the
// report shows G: the encoder adds both.
const std::string kHibccReport = "FDA UDI/HIBCC-UDI:\r\nDevice Identifier(DI)\r\n"
                                 "  Labeler Identification Code(LIC): A123\r\n"
                                 "  Product/Catalog ID: BJC5D6E7\r\n"
                                 "  Unit of Measure: 1\r\n"
                                 "  UDI DI: A123BJC5D6E71 \r\n"
                                 "  Check Character(PASSED): G";

TEST(UdiImages, MarksOfTheThreeIssuers) {
    const std::string all = "00"
                            "0000000000";
    // UPC-A is given as 11 digits; the encoder appends check digit 5 and the stage pads
    // 012345678905 to the 14-digit 00012345678905. In these rows stage is 1 on success and 0 on
    // failure, even where the failure delivers error text, as with the wrong check character H.
    struct Case {
        Symbol sym;
        std::string directives;
        std::string text;
        int32_t status;
        int32_t stage;
    } cases[] = {
        {{"UPCA", "01234567890", {}}, "^0", kGs1Header + "00012345678905", 100, 1},
        {{"GS1_128", "[01]00012345678905[17]251231[10]LOT1", {}},
         "^3#||",
         "(DI:GTIN)00012345678905|(PI:EXP)2025-12-31|(PI:LOT)LOT1",
         100,
         1},
        {{"C25INTER", "00012345678905", {}}, "", kGs1Header + "00012345678905", 100, 1},
        {{"HIBC_128", "A123BJC5D6E71", {}}, "", kHibccReport, 100, 1},
        {{"HIBC_39", "A123BJC5D6E71", {}}, "", kHibccReport, 100, 1},
        {{"HIBC_QR", "A123BJC5D6E71", {}}, "", kHibccReport, 100, 1},
        {{"CODE128", "=/A9999XYZ100T0944", {}},
         "",
         "FDA UDI/ICCBBA-UDI:\r\nDevice Identifier(DI)\r\n"
         "  Processor Product Identification Code(PPIC): A9999XYZ100T0944\r\n",
         100,
         1},
        {{"QRCODE", "[01]00012345678905", {"--gs1"}}, "", "", 225, 0},
        {{"CODE128", "+A123BJC5D6E71H", {}},
         "^B",
         "<ERROR:HIBCC_Check_Character> +A123BJC5D6E71H",
         238,
         0},
    };
    for (const Case &c : cases) {
        const std::string cfg = all + c.directives;
        for (const Shot &shot : kShots) {
            const std::vector<Delivered> got = readWithUdi(c.sym, shot, cfg);
            // Stops the test here because got[0] is read next. A symbol delivered twice fails as
            // well as one not read.
            ASSERT_EQ(got.size(), 1u) << c.sym.type << " " << c.sym.data << " module "
                                      << shot.module << " angle " << shot.angle;
            EXPECT_EQ(got[0].text, c.text) << c.sym.type << " angle " << shot.angle;
            EXPECT_EQ(got[0].status, c.status) << c.sym.type;
            EXPECT_EQ(got[0].stage, c.stage) << c.sym.type;
        }
    }
}

} // namespace
