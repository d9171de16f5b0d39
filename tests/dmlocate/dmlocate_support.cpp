/*
 * Draws a symbol, decodes the pixels through the library's handle interface and compares the
 * outcome with where the symbol was drawn. The library's callbacks receive only a handle, so a
 * file-wide pointer leads them to the record of the decode in progress, which allows one decode at
 * a time. Rendering also yields the true corners, and the exact-read check measures the delivered
 * corners against them.
 */
#include "dmlocate_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "modules.h"
#include "support/points.h"

namespace dmtest {

namespace {

// Points at a local of decode() and is set only around KXD_Decode; at other times it is null and
// both callbacks return at once.
Decoded *gRun = nullptr;

void onResult(int handle) {
    if (gRun == nullptr)
        return;
    int32_t length = 0;
    if (KXD_Get(handle, decoderParam_resultLength, &length) != KXD_OK || length < 0 ||
        length > 7100)
        return;
    // The extra byte keeps the buffer non-empty for a zero-length result. The text is cut at
    // length, so that byte never reaches it.
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && KXD_Get(handle, decoderParam_resultData, data.data()) != KXD_OK)
        return;
    Found f;
    f.text.assign(data.begin(), data.begin() + length);
    KXD_Get(handle, decoderParam_resultSymbology, &f.symbology);
    KXD_Get(handle, decoderParam_resultCorners, f.corners.data());
    char aim[8] = {};
    int32_t letter = 0, modifier = 0;
    KXD_Get(handle, decoderParam_resultAimSymbology, &letter);
    KXD_Get(handle, decoderParam_resultAimModifier, &modifier);
    std::snprintf(aim, sizeof aim, "]%c%c", static_cast<char>(letter), static_cast<char>(modifier));
    f.aim = aim;
    gRun->results.push_back(f);
}

// Adds one entry to both lists per report, so index k of statuses and index k of reportedAt
// describe the same report.
void onStatus(int handle) {
    if (gRun == nullptr)
        return;
    int32_t status = 0;
    KXD_Get(handle, decoderParam_resultStatus, &status);
    gRun->statuses.push_back(status);
    std::array<int32_t, 8> c{};
    KXD_Get(handle, decoderParam_resultCorners, c.data());
    gRun->reportedAt.push_back(c);
}

} // namespace

Decoded decode(const GreyImage &img, const Props &props,
               const std::function<void(DecoderContext *)> &after) {
    Decoded run;
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    // Everything below addresses handle 1, so any other return ends the run here with rc still -1
    // and no results.
    if (KXD_Create() != 1)
        return run;
    for (const auto &p : props)
        KXD_SetInt(1, p.first, p.second);
    KXD_SetCB(1, decoderParam_resultCallback, onResult);
    KXD_SetCB(1, decoderParam_statusCallback, onStatus);
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    gRun = &run;
    run.rc = KXD_Decode(1);
    gRun = nullptr;
    if (after)
        after(kxd_context());
    kxd_resetLibraryForTests();
    return run;
}

GreyImage render(const Shot &s, std::array<double, 8> *truth, std::string *err) {
    SymbolModules m;
    std::string e;
    ZintOptions zo;
    zo.extraArgs = s.zint;
    if (!modules_from_zint("DATAMATRIX", s.text, m, e, zo)) {
        if (err != nullptr)
            *err = e;
        return {};
    }
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = s.module;
    sp.angleDeg = s.angle;
    sp.mirror = s.mirror;
    sp.lightOnDark = s.lightOnDark;
    sp.dots = s.dots;
    sp.dotDiameter = s.dotSize;
    sp.dotJitter = s.dotJitter;
    sp.quietZone = s.quietZone;
    if (s.tiltX != 0 || s.tiltY != 0)
        sp.perspective = toolkit_tilt_homography(s.tiltX, s.tiltY, 1000);
    RenderOptions ro;
    ro.width = s.width;
    ro.height = s.height;
    ro.blurSigma = s.blur;
    ro.noiseSigma = s.noise;
    ro.texture = s.texture;
    ro.contrast = s.contrast;
    ro.darkLevel = s.dark;
    ro.lightLevel = s.light;
    ro.illumination = s.illumination;
    ro.seed = s.seed;
    ro.supersample = s.supersample;
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, ro, &placed, &e);
    if (img.width == 0 && err != nullptr)
        *err = e;
    if (truth != nullptr)
        for (int k = 0; k < 4; ++k) {
            // decoderPoint works in 1/1024 pixel, so 10240 becomes 10.0. Corner k goes to indices
            // 2k and 2k + 1, the layout of Found::corners.
            const FixPoint p = decoderPoint(placed.corners[k]);
            (*truth)[2 * k] = p.x / 1024.0;
            (*truth)[2 * k + 1] = p.y / 1024.0;
        }
    return img;
}

// Matches each result corner to its nearest truth corner separately, so the corner a result starts
// from does not matter. Nearest distances of 0.5, 1, 0.25 and 2 pixels give 2.
double cornerError(const Found &f, const std::array<double, 8> &truth) {
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        double best = 1e9;
        for (int t = 0; t < 4; ++t)
            best = std::min(best, std::max(std::fabs(f.corners[2 * k] - truth[2 * t]),
                                           std::fabs(f.corners[2 * k + 1] - truth[2 * t + 1])));
        worst = std::max(worst, best);
    }
    return worst;
}

// Stops at the first failed check, so why names a single cause; it must point at a string and is
// left untouched on success.
bool readsExactly(const Shot &s, const Props &props, double tolerance, std::string *why) {
    std::array<double, 8> truth{};
    std::string err;
    const GreyImage img = render(s, &truth, &err);
    if (img.width == 0) {
        *why = "render: " + err;
        return false;
    }
    const Decoded d = decode(img, props);
    if (d.results.size() != 1) {
        *why = std::to_string(d.results.size()) + " results";
        for (const Found &f : d.results)
            *why += " [" + f.text + "]";
        return false;
    }
    const Found &f = d.results[0];
    if (f.text != s.text || f.symbology != 2u || f.aim != "]d1") {
        *why = "read " + f.text + " symbology " + std::to_string(f.symbology) + " " + f.aim;
        return false;
    }
    const double e = cornerError(f, truth);
    if (tolerance >= 0 && e > tolerance) {
        *why = "corners " + std::to_string(e) + " px off";
        return false;
    }
    return true;
}

// Steps a linear congruential generator in wrapping 32-bit arithmetic, so a seed gives the same
// text each time and a shorter text is a prefix of a longer one. Digits come from the top byte,
// because the low bits repeat quickly: a top byte of 137 gives 7.
std::string digits(int n, uint32_t seed) {
    std::string s;
    uint32_t x = seed * 2654435761u + 12345u;
    for (int k = 0; k < n; ++k) {
        x = x * 1664525u + 1013904223u;
        s += static_cast<char>('0' + (x >> 24) % 10);
    }
    return s;
}

} // namespace dmtest
