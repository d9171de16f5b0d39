// Cluttered scenes through the public interface with every symbology
// enabled, Pharmacode among them (a few bars of any widths without a
// check, whose reader must not take the strokes of printed text): a
// dot-matrix display (480 x 480 and 1280 x 960, upright and turned 20
// degrees), a halftone picture, printed text, woven fabric and wood grain
// read as nothing, and a small QR Code in a corner of each is read with
// its exact text and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clutter.h"
#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "render.h"

namespace {

std::vector<std::string> g_texts;

void onResult(int handle) {
    int32_t length = 0;
    if (KXD_Get(handle, decoderParam_resultLength, &length) != KXD_OK || length < 0 ||
        length > 7100) {
        g_texts.emplace_back("(unreadable result)");
        return;
    }
    std::vector<char> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0)
        KXD_Get(handle, decoderParam_resultData, data.data());
    g_texts.emplace_back(data.data(), static_cast<size_t>(length));
}

std::vector<std::string> decodeAll(const GreyImage &img) {
    g_texts.clear();
    kxd_resetLibraryForTests();
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    EXPECT_EQ(KXD_Create(), 1);
    KXD_SetInt(1, decoderParam_enableAll, 1);
    KXD_SetInt(1, decoderParam_enableExGroup, 1);
    KXD_SetInt(1, decoderParam_PHCOenable, 1);
    KXD_SetCB(1, decoderParam_resultCallback, onResult);
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    KXD_Decode(1);
    KXD_Set(1, decoderParam_imagePointer, 0);
    kxd_resetLibraryForTests();
    return g_texts;
}

TEST(ClutterScenes, NothingReadOnTheSceneAndTheCornerSymbolReadOnIt) {
    struct Case {
        ClutterKind kind;
        int width, height;
        double angle;
    };
    const Case cases[] = {
        {ClutterKind::Dots, 480, 480, 0},     {ClutterKind::Dots, 480, 480, 20},
        {ClutterKind::Dots, 1280, 960, 0},    {ClutterKind::Dots, 1280, 960, 20},
        {ClutterKind::Halftone, 640, 480, 0}, {ClutterKind::Text, 640, 480, 0},
        {ClutterKind::Fabric, 640, 480, 0},   {ClutterKind::Wood, 640, 480, 0},
    };
    const std::string data = "KX4270 corner";
    SymbolModules qr;
    std::string err;
    ASSERT_TRUE(modules_from_zint("QRCODE", data, qr, err)) << err;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(clutter_name(c.kind)) + " " + std::to_string(c.width) + " " +
                     std::to_string(static_cast<int>(c.angle)));
        ClutterScene s;
        s.kind = c.kind;
        s.width = c.width;
        s.height = c.height;
        s.angleDeg = c.angle;
        s.seed = 5;
        const GreyImage scene = clutter_render(s, &err);
        ASSERT_EQ(scene.width, c.width) << err;
        EXPECT_TRUE(decodeAll(scene).empty());
        SymbolPlacement sp;
        sp.modules = &qr;
        sp.moduleSize = 3;
        sp.quietZone = 3;
        sp.centreX = 24 + 1.5 * (qr.cols + 6);
        sp.centreY = c.height - 24 - 1.5 * (qr.cols + 6);
        sp.angleDeg = 5;
        RenderOptions ro;
        ro.ground = &scene;
        ro.noiseSigma = 2;
        const GreyImage withSymbol = render_symbol(sp, ro, nullptr, &err);
        ASSERT_EQ(withSymbol.width, c.width) << err;
        const std::vector<std::string> texts = decodeAll(withSymbol);
        ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? "" : texts[0] + " " + texts.back());
        EXPECT_EQ(texts[0], data);
    }
}

} // namespace
