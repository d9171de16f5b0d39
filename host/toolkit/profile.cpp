/*
 * Turns the first row of a symbol into a line of grey samples from 0 to 255. Dark modules are
 * merged into runs measured in modules, then each sample takes its dark share from those runs,
 * either by exact overlap or under a Gaussian blur. That share blends the light and dark levels
 * before seeded noise, rounding and clamping.
 */
#include "profile.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Share of dark over [x - h, x + h] for sharp edges, or at x under the blur.
double darkness(const std::vector<std::pair<double, double>> &runs, double x, double sigma,
                double h) {
    double d = 0;
    for (const auto &[a, b] : runs) {
        if (sigma <= 0) {
            // With h = 0.25, a run from 2 to 3 seen from x = 2.9 overlaps 2.65 to 3 and adds 0.35
            // / 0.5 = 0.7.
            const double lo = std::max(a, x - h), hi = std::min(b, x + h);
            if (hi > lo)
                d += (hi - lo) / (2 * h);
            continue;
        }
        // Beyond eight sigma a run's contribution is negligible.
        if (b < x - 8 * sigma || a > x + 8 * sigma)
            continue;
        const double k = 1 / (sigma * std::sqrt(2.0));
        d += 0.5 * (std::erf((b - x) * k) - std::erf((a - x) * k));
    }
    return std::min(1.0, d);
}

} // namespace

std::vector<int32_t> synth_profile(const SymbolModules &m, const ProfileOptions &o) {
    std::vector<int32_t> out;
    if (m.cols <= 0 || o.samplesPerModule <= 0)
        return out;
    // Dark runs of the first row, in modules from the start of the quiet zone.
    std::vector<std::pair<double, double>> runs;
    for (int c = 0; c < m.cols;) {
        if (!m.dark(c, 0)) {
            ++c;
            continue;
        }
        int e = c;
        while (e < m.cols && m.dark(e, 0))
            ++e;
        // Mirrored, columns 0 to 3 of 10 become 7 to 10.
        const double a = o.reversed ? m.cols - e : c, b = o.reversed ? m.cols - c : e;
        runs.emplace_back(o.quietZone + a, o.quietZone + b);
        c = e;
    }
    const double s = o.samplesPerModule;
    const int count = static_cast<int>(std::ceil((m.cols + 2 * o.quietZone) * s));
    std::mt19937 rng(o.seed);
    // The distribution needs a positive sigma; the fallback 1 is never drawn from.
    std::normal_distribution<double> noise(0, o.noiseSigma > 0 ? o.noiseSigma : 1);
    const int sub = 8;
    const double width = 1 / s; // one sample, in modules
    for (int i = 0; i < count; ++i) {
        double d = 0;
        const double x0 = (i + o.phase) * width;
        if (o.blurSigma <= 0) {
            d = darkness(runs, x0 + width / 2, 0, width / 2);
        } else {
            // Averages the blur at eight midpoints across the sample; h is unused there, so 0
            // divides nothing.
            for (int k = 0; k < sub; ++k)
                d += darkness(runs, x0 + (k + 0.5) * width / sub, o.blurSigma, 0);
            d /= sub;
        }
        double v = o.lightLevel + (o.darkLevel - o.lightLevel) * d;
        if (o.noiseSigma > 0)
            v += noise(rng);
        out.push_back(static_cast<int32_t>(std::clamp(std::lround(v), 0L, 255L)));
    }
    return out;
}
