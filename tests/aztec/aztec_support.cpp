/*
 * Runs images through the decoder's handle interface and gathers what its callbacks report, so a
 * test can compare reads, statuses and corners with the rendered truth. A decode publishes its
 * object in a file-wide pointer, the callbacks append to that object's lists, and the pointer is
 * cleared when the call returns. Rendering also yields the module count that the corner
 * measurement needs.
 */
#include "aztec_support.h"

#include <cmath>

#include "kxd.h"
#include "support/zint_symbol.h"

namespace {

// The callbacks receive just a handle, so this tells them which object to fill. It is shared by
// all instances, so decodes must not overlap.
AztecDecoder *g_current = nullptr;

void onResult(int handle) {
    if (g_current == nullptr)
        return;
    AztecRead r;
    int32_t length = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    // The extra byte keeps the buffer non-empty at length 0; the text takes exactly the reported
    // length, so zero bytes inside the data survive.
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    if (length > 0)
        KXD_Get(handle, decoderParam_resultData, data.data());
    r.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    int32_t v = 0;
    KXD_Get(handle, decoderParam_resultSymbology, &v);
    r.symbology = static_cast<uint32_t>(v);
    KXD_Get(handle, decoderParam_resultAimModifier, &r.aimModifier);
    KXD_Get(handle, decoderParam_resultAimSymbology, &r.aimSymbology);
    KXD_Get(handle, decoderParam_resultSAPosition, &r.saPosition);
    KXD_Get(handle, decoderParam_resultSACount, &r.saCount);
    KXD_Get(handle, decoderParam_resultFlags, &r.flags);
    KXD_Get(handle, decoderParam_resultCorners, r.corners);
    g_current->reads.push_back(r);
}

void onStatus(int handle) {
    if (g_current == nullptr)
        return;
    AztecStatus s;
    KXD_Get(handle, decoderParam_resultStatus, &s.status);
    KXD_Get(handle, decoderParam_resultCorners, s.corners);
    g_current->statuses.push_back(s);
}

} // namespace

AztecDecoder::AztecDecoder(const std::vector<std::pair<int, int>> &properties) {
    handle_ = KXD_Create();
    KXD_SetCB(handle_, decoderParam_resultCallback, onResult);
    KXD_SetCB(handle_, decoderParam_statusCallback, onStatus);
    for (const auto &[id, value] : properties)
        KXD_SetInt(handle_, id, value);
}

AztecDecoder::~AztecDecoder() {
    if (g_current == this)
        g_current = nullptr;
    if (handle_ > 0)
        KXD_Destroy(handle_);
}

// Both lists are emptied first, so they hold this call's deliveries alone. The line delta equals
// the width because rows are passed as packed, without padding.
int AztecDecoder::decode(const GreyImage &img) {
    reads.clear();
    statuses.clear();
    KXD_Set(handle_, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle_, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle_, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle_, decoderParam_imageLineDelta, img.width);
    g_current = this;
    const int r = KXD_Decode(handle_);
    g_current = nullptr;
    return r;
}

GreyImage renderAztec(const std::string &data, const std::vector<std::string> &zintArgs,
                      const SymbolPlacement &place, const RenderOptions &opts,
                      RenderedSymbol *placed, int *modules) {
    const SymbolModules &m = zintSymbol("AZTEC", data, zintArgs, 1);
    if (modules != nullptr)
        *modules = m.cols;
    // Works on a copy because the caller's module pointer is replaced by the generated symbol.
    SymbolPlacement p = place;
    p.modules = &m;
    return render_symbol(p, opts, placed);
}

// Corners must come in the same order in both arrays, and modules must not be 0. Example: 10
// modules, 100 px sides, upright, outer corner (20, 20): the expected centre is 20 + 0.5 * 100 /
// 10 - 0.5 = 24.5 on both axes.
double cornerModuleError(const int32_t corners[4][2], const RenderedSymbol &truth, int modules) {
    double worst = 0;
    const auto &c = truth.corners;
    for (int k = 0; k < 4; ++k) {
        const Point2 &p = c[k], &next = c[(k + 1) % 4], &prev = c[(k + 3) % 4];
        // Half a module along both sides that meet at the corner; the
        // decoder puts pixel x's centre at x, the renderer at x + 0.5.
        const double x = p.x + 0.5 * (next.x - p.x + prev.x - p.x) / modules - 0.5;
        const double y = p.y + 0.5 * (next.y - p.y + prev.y - p.y) / modules - 0.5;
        worst = std::max(worst, std::hypot(corners[k][0] - x, corners[k][1] - y));
    }
    return worst;
}
