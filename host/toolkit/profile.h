// Scan-line profiles of one-row symbols, as a line sampler would give them:
// the modules of the symbol's first row sampled at a given number of samples
// per module, blurred by a Gaussian, between dark and light levels, with a
// phase, additive noise and either reading direction.
#pragma once
#include <cstdint>
#include <vector>

#include "modules.h"

struct ProfileOptions {
    double samplesPerModule = 1.5;
    double blurSigma = 0.6; // in modules; 0 for sharp edges
    double phase = 0;       // offset of the first sample, in samples (0..1)
    double darkLevel = 40;
    double lightLevel = 210;
    double noiseSigma = 0; // grey levels
    double quietZone = 12; // light modules before and after the symbol
    bool reversed = false; // the symbol's last module first
    uint32_t seed = 1;     // of the noise
};

// One value (0..255) per sample; each sample averages the blurred symbol
// over its own width.
std::vector<int32_t> synth_profile(const SymbolModules &m, const ProfileOptions &o);
