// Read rates of the stacked linear codes (Code 49, Codablock F) at one
// module size: every angle of the table under three kinds of shot, clean,
// tilted, and blurred with noise and uneven light.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/shot.h"

inline ShotTally tallyStackedShots(const SymbolModules &m, const std::string &text, double module,
                                   const std::vector<std::pair<int, int>> &properties) {
    const std::vector<double> angles = {0, 71, 163, 250};
    ShotConditions kinds[3];
    kinds[1].tilt = 20;
    kinds[2].blur = 0.8;
    kinds[2].noise = 8;
    kinds[2].light = 0.3;
    ShotTally all;
    for (ShotConditions &c : kinds) {
        c.quietZone = 10;
        c.supersample = 8;
        const ShotTally t = tallyShots(m, text, c, {module}, angles, properties);
        all.reads += t.reads;
        all.shots += t.shots;
        all.misreads += t.misreads;
        all.repeats += t.repeats;
    }
    return all;
}
