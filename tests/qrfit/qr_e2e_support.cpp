/*
 * Runs one image through a freshly reset library and gathers what its callbacks report. The
 * callbacks receive only a handle, so they reach the current run through a file-level pointer that
 * is set just around KXD_Decode; outside that window they do nothing.
 */
#include "qr_e2e_support.h"

#include <algorithm>
#include <cmath>

#include "fakeclock.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace qrfittest {

namespace {

DecodeRun *gRun = nullptr;

void onResult(int handle) {
    if (gRun == nullptr)
        return;
    int32_t length = 0;
    if (KXD_Get(handle, decoderParam_resultLength, &length) != KXD_OK || length < 0 ||
        length > 7100)
        return;
    // The spare byte keeps the buffer non-empty at length 0 and stays out of the text: 5 bytes of
    // data give a 6-byte buffer and a 5-character string.
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1, 0);
    if (length > 0 && KXD_Get(handle, decoderParam_resultData, data.data()) != KXD_OK)
        return;
    DecodedSymbol s;
    s.text.assign(data.begin(), data.begin() + length);
    KXD_Get(handle, decoderParam_resultSymbology, &s.symbology);
    KXD_Get(handle, decoderParam_resultCorners, s.corners.data());
    gRun->results.push_back(s);
}

void onStatus(int handle) {
    if (gRun == nullptr)
        return;
    int32_t status = 0;
    KXD_Get(handle, decoderParam_resultStatus, &status);
    gRun->statuses.push_back(status);
}

} // namespace

DecodeRun decodeImage(const GreyImage &img, const std::vector<std::pair<int, int32_t>> &extra,
                      bool defaults) {
    DecodeRun run;
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    // The calls below use handle 1 literally; any other handle ends the run with rc still -1 and
    // both lists empty.
    if (KXD_Create() != 1)
        return run;
    if (!defaults) {
        KXD_SetInt(1, decoderParam_enableAll, 0);
        KXD_SetInt(1, decoderParam_QRCOenable, 1);
        KXD_SetInt(1, decoderParam_QRCOMicroQR, 1);
        KXD_SetInt(1, decoderParam_QRCOMode1QR, 1);
    }
    // Applied after the block above, so that a pair enabling one more symbology follows enableAll
    // = 0.
    for (const auto &p : extra)
        KXD_SetInt(1, p.first, p.second);
    KXD_SetCB(1, 10, onResult);
    KXD_SetCB(1, 12, onStatus);
    KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, decoderParam_imageWidth, img.width);
    KXD_SetInt(1, decoderParam_imageHeight, img.height);
    KXD_SetInt(1, decoderParam_imageLineDelta, img.width);
    gRun = &run;
    run.rc = KXD_Decode(1);
    gRun = nullptr;
    kxd_resetLibraryForTests();
    return run;
}

// Each corner is matched on its own, so the corner order does not matter: (10, 20) against a
// nearest truth of (11, 18) gives 2.
std::array<double, 4> cornerErrorList(const DecodedSymbol &s, const std::array<double, 8> &truth) {
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        double best = 1e9;
        for (int t = 0; t < 4; ++t)
            best = std::min(best, std::max(std::abs(s.corners[2 * k] - truth[2 * t]),
                                           std::abs(s.corners[2 * k + 1] - truth[2 * t + 1])));
        out[k] = best;
    }
    return out;
}

} // namespace qrfittest
