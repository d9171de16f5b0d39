/*
 * Renders a symbol under set conditions, decodes the image and counts what comes back.
 * renderConditions makes one image, tallyShots runs it over a grid of module sizes and angles, and
 * the two table functions call tallyShots per condition, print a line and add to the caller's
 * total. That total is added to, not reset, so several symbols can share one.
 */
#include "support/shot.h"

#include <cstdio>

#include "support/decoder_harness.h"

ShotConditions plainOrHeavyShot(bool heavy, double module, double angle, uint32_t seed) {
    ShotConditions c;
    c.module = module;
    c.angle = angle;
    c.seed = seed;
    c.supersample = 2;
    c.blur = heavy ? 0.8 : 0.3;
    c.noise = heavy ? 6 : 2;
    // Plain shots keep the zero tilt and light of ShotConditions.
    if (heavy) {
        c.tilt = 15;
        c.light = 0.2;
    }
    return c;
}

GreyImage renderConditions(const SymbolModules &m, const ShotConditions &c,
                           RenderedSymbol *placed) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = c.module;
    p.angleDeg = c.angle;
    p.quietZone = c.quietZone;
    p.lightOnDark = c.lightOnDark;
    if (c.tilt != 0)
        p.perspective = toolkit_tilt_homography(c.tilt, 0, 1000);
    RenderOptions o;
    o.supersample = c.supersample;
    o.seed = c.seed;
    o.barrelK = c.barrel;
    o.illumination = c.light;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    // 50 columns at 4 pixels a module with frame 1.5 give a 300 pixel square.
    if (c.frame > 0)
        o.width = o.height = static_cast<int>(m.cols * c.module * c.frame);
    return render_symbol(p, o, placed);
}

ShotTally tallyShots(const SymbolModules &m, const std::string &text, const ShotConditions &base,
                     const std::vector<double> &modules, const std::vector<double> &angles,
                     const std::vector<std::pair<int, int>> &properties) {
    ShotTally t;
    for (double module : modules)
        for (double angle : angles) {
            ShotConditions c = base;
            c.module = module;
            c.angle = angle;
            // A new decoder per shot keeps the results of one image out of the next count.
            TestDecoder dec(properties);
            dec.decode(renderConditions(m, c));
            ++t.shots;
            int32_t right = 0;
            for (const Delivered &d : dec.results) {
                if (d.text == text)
                    ++right;
                else
                    ++t.misreads;
            }
            // Three right texts from one shot add 3 to reads and 2 to repeats, so reads can exceed
            // shots; reads minus repeats is the number of shots read at least once.
            t.reads += right;
            t.repeats += right > 1 ? right - 1 : 0;
        }
    return t;
}

void tallyConditions(const SymbolModules &m, const std::string &text, const std::string &label,
                     const std::vector<RateCondition> &conditions, uint32_t seed,
                     const std::vector<double> &modules, const std::vector<double> &angles,
                     const std::vector<std::pair<int, int>> &properties, ShotTally *total) {
    for (const RateCondition &c : conditions) {
        // Every row uses the same seed here, while tallyLightOnDark adds the row number to it.
        ShotConditions base;
        base.tilt = c.tilt;
        base.blur = c.blur;
        base.noise = c.noise;
        base.seed = seed;
        const ShotTally r = tallyShots(m, text, base, modules, angles, properties);
        std::printf("%s %-9s %2d/%2d\n", label.c_str(), c.name, r.reads, r.shots);
        total->reads += r.reads;
        total->shots += r.shots;
        total->misreads += r.misreads;
    }
}

void tallyLightOnDark(const SymbolModules &m, const std::string &text, const std::string &label,
                      const std::vector<RateCondition> &conditions, uint32_t seed,
                      const std::vector<double> &modules, const std::vector<double> &angles,
                      double angleOffset, int polarityId,
                      const std::vector<std::pair<int, int>> &properties, ShotTally *total) {
    for (size_t row = 0; row < conditions.size(); ++row) {
        const RateCondition &c = conditions[row];
        ShotConditions base;
        base.tilt = c.tilt;
        base.blur = c.blur;
        base.noise = c.noise;
        base.seed = seed + static_cast<uint32_t>(row);
        base.supersample = 2;
        base.lightOnDark = true;
        // Every other angle with each polarity value.
        ShotTally both;
        // The two passes split the angles: of five, polarity 0 takes indexes 0, 2 and 4 and
        // polarity -1 takes 1 and 3. Each angle is shot once per module size, so a row's shots
        // equal modules times angles.
        for (int polarity : {0, -1}) {
            std::vector<double> turned;
            for (size_t k = polarity == 0 ? 0 : 1; k < angles.size(); k += 2)
                turned.push_back(angles[k] + (row % 2 == 1 ? angleOffset : 0));
            // A copy, so that the polarity of one pass does not stay in the set for the next.
            std::vector<std::pair<int, int>> set = properties;
            set.emplace_back(polarityId, polarity);
            const ShotTally r = tallyShots(m, text, base, modules, turned, set);
            both.reads += r.reads;
            both.shots += r.shots;
            both.misreads += r.misreads;
        }
        std::printf("%s light on dark, %-18s %3d/%3d\n", label.c_str(), c.name, both.reads,
                    both.shots);
        total->reads += both.reads;
        total->shots += both.shots;
        total->misreads += both.misreads;
    }
}
