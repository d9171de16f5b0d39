/*
 * Runs single scan lines through the low-resolution readers, and supplies the position of a drawn
 * symbol and a profile without one. The constructor prepares one decoder context on a flat grey
 * image, and every read reuses it. A read therefore clears the previous line's outcome before
 * iilwes00 takes the samples and lwrsdc00 tries to decode them.
 */
#include "lowres_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "databar/databar_api.h"
#include "frame/context.h"

ProfileReader::ProfileReader(const std::vector<std::pair<int, int>> &properties)
    : dec_(properties) {
    if (dec_.handle() <= 0)
        ADD_FAILURE() << "one library handle at a time: a ProfileReader is still alive";
    img_.width = img_.height = 64;
    img_.pixels.assign(64 * 64, 200);
    ctx_ = dec_.prepare(img_);
}

LineRead ProfileReader::read(const std::vector<int32_t> &samples) {
    std::vector<int32_t> line(samples);
    line.push_back(-1); // the sentinel's slot
    LineRead r;
    LowResScanParams &p = ctx_->lowRes.params;
    ctx_->result.dataLength = 0;
    p.notDecoded = 1;
    iilwes00(ctx_, &p, line.data(), static_cast<int32_t>(samples.size()));
    r.result = lwrsdc00(ctx_, &p);
    // The flag decides, not the result; without a decode the other fields keep their defaults.
    r.decoded = p.notDecoded == 0;
    if (r.decoded) {
        const DecodeResult &res = ctx_->result;
        r.text.assign(reinterpret_cast<const char *>(res.data),
                      static_cast<size_t>(res.dataLength));
        r.symbology = res.symbology;
        r.symbologyEx = res.symbologyEx;
        r.aimSymbology = res.aimSymbology;
        r.aimModifier = res.aimModifier;
        r.start = p.symbolStart;
        r.end = p.symbolEnd;
    }
    return r;
}

std::pair<double, double> symbolSpan(const SymbolModules &m, const ProfileOptions &o) {
    int first = 0, last = m.cols;
    // Only row 0 is looked at, so the span is that of the top row's outermost dark modules.
    while (first < m.cols && !m.dark(first, 0))
        ++first;
    while (last > first && !m.dark(last - 1, 0))
        --last;
    // Reversal mirrors the span: of 30 columns, first 2 and last 27 become 3 and 28.
    const double a = o.reversed ? m.cols - last : first, b = o.reversed ? m.cols - first : last;
    const double s = o.samplesPerModule;
    // The quiet zone is in modules and is scaled, the phase is in samples and is not: 10 modules
    // at 1.3 with phase 0.5 start the symbol at 12.5.
    return {(o.quietZone + a) * s - o.phase, (o.quietZone + b) * s - o.phase};
}

std::vector<int32_t> textureProfile(int count, double amplitude, double noise, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 1);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<int32_t> out;
    // The periods come to about 52 to 314 samples for f1 and 13 to 63 for f2.
    const double f1 = 0.02 + 0.1 * u(rng), f2 = 0.1 + 0.4 * u(rng), p1 = 6 * u(rng),
                 p2 = 6 * u(rng);
    for (int i = 0; i < count; ++i) {
        const double v = 150 +
                         amplitude * (0.6 * std::sin(f1 * i + p1) + 0.4 * std::sin(f2 * i + p2)) +
                         noise * n(rng);
        // Clamped to 0 to 255, so strong noise cannot produce a negative sample.
        out.push_back(static_cast<int32_t>(std::lround(std::fmin(255, std::fmax(0, v)))));
    }
    return out;
}
