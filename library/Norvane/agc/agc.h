// The AGC's image measurements and tuning settings. agc_analyze runs on a
// field of a captured image either the reader's own image-quality analysis
// (a grey-level histogram of a contrast window in the middle of the field,
// its peaks and saturation, where the occupied grey range lies and how
// strong the sharpest edges are) or one of the decoder library's two
// measurements (the scale percent that tells how far the light must
// change, and brightness with quality). The contrast window settings shape
// both. Settings: AGCR, AGTM, RDILIO, RDILQD, AGDPDR.
#pragma once
#include <cstdint>

#include "Norvane/agc/agcTypes.h"

struct AgcImageField_;

// Kinds of agc_analyze; any other value acts as agcAnalysis_scale.
enum AgcAnalysis_ {
    agcAnalysis_scale = 0,
    agcAnalysis_quality = 1,
    agcAnalysis_nothing = 2,
    agcAnalysis_brightnessQuality = 3,
};

void agc_init();
uint32_t agc_moduleID();
int agc_getParam(int index, intptr_t *value);
int agc_setParam(int index, intptr_t value);
uint32_t agc_getDimRedBrightness();
uint32_t agc_getQDIllumOffTimeout();

int agc_analyze(AgcImageField_ *field, int type);
// The own analysis: fills the field's mid_percent, edge, quality and
// glareFactor and returns the quality. A window that cannot lie inside
// the field is moved into it; a field without room for one gives 0 and
// reads nothing.
int analyzeImageQuality(AgcImageField_ *field);

// Test hook: factory settings, not initialised.
void agc_testReset();
