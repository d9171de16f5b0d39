/*
 * Measures the image quality of one captured field and holds the integer settings that steer the
 * measurement. The settings table is filled from the factory values on first use, so reads and
 * writes work before agc_init. agc_analyze sends a field either to two decoder measurements or to
 * analyzeImageQuality, which goes from a histogram of a window to peaks, saturation, grey range
 * and edge strength. It leaves its results in the field's agcResults and returns the quality.
 * Settings are read afresh on each run, so a change counts from the next analysis.
 */
#include "Norvane/agc/agc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Decoder/decoder.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "hal/camera.h"
#include "kxerrors.h"

namespace {

const char kFile[] = "library/Norvane/agc/agc";

enum { settingCount = 56 };

// Factory values by index; the settings with a code get theirs again from
// the configuration at start, the others keep these for the whole run.
constexpr int32_t factory[settingCount] = {
    0,   0,   0,  0,   0,  0,  0,   0,   0,     // 0-8
    8,   200, 85, 200,                          // 9-12 quality factor
    300, 300, 0,  0,   0,  0,  227,             // 13-19 contrast window
    0,   25,  0,  11,  7,                       // 20-24
    3,   0,   0,  0,   95, 20, 0,   0,   0,  0, // 25-34
    20,  30,                                    // 35-36
    0,   0,   0,  0,   0,  0,  0,   0,   0,  0, // 37-46 (the modes')
    0,   0,   0,  0,   0,  0,  0,   250, 10,    // 47-55
};

// The indexes this module keeps (read and written as they are).
bool kept(int index) {
    // Looks only at which settings are kept, so callers first test the index against settingCount
    // before it reaches the table.
    return (index >= agcParam_qualLowThresh_percent &&
            index <= agcParam_contrastThresholdFactor_fp16_16) ||
           index == agcParam_desiredPercent ||
           (index >= agcParam_edgeDetectLines && index <= agcParam_usePeaks) ||
           index == agcParam_unsaturate_percent || index == agcParam_unsaturateScale_percent ||
           index == agcParam_quickDecIllumOffDelay ||
           index == agcParam_dimRedDetectionBrightness_percent;
}

int32_t settings[settingCount];
bool settingsReady = false;
bool init = false;
uint32_t moduleNumber = 0;

void ensureSettings() {
    if (!settingsReady) {
        std::memcpy(settings, factory, sizeof settings);
        settingsReady = true;
    }
}

int32_t s(int index) {
    ensureSettings();
    return settings[index];
}

// Takes 64-bit values so that a sum of a size and a configured offset is limited before it is
// narrowed to 32 bits.
int32_t clampTo(int64_t v, int64_t lo, int64_t hi) {
    return int32_t(v < lo ? lo : (v > hi ? hi : v));
}

// The 64 largest values seen, in descending order; a value enters when it
// exceeds the smallest, before the first smaller entry.
struct TopList {
    // Starts at zero, so with fewer than 64 non-zero differences the last entry stays 0.
    int v[64] = {};
    void add(int x) {
        if (x <= v[63])
            return;
        // As x exceeds v[63], the position found is at most v + 63. The move then drops the old
        // last entry and stays inside the array; at v + 63 it moves nothing.
        int *at = std::upper_bound(v, v + 64, x, std::greater<int>());
        std::memmove(at + 1, at, size_t(v + 63 - at) * sizeof(int));
        *at = x;
    }
};

void emptyResults(AgcResults_ &r) {
    r.mid_percent = 0;
    r.edge = 0;
    r.quality = 0;
    r.glareFactor = 1;
}

} // namespace

void agc_init() {
    if (init)
        return;
    // Does not overwrite values that agc_setParam stored earlier, since the table is filled just
    // once.
    ensureSettings();
    init = true;
}

uint32_t agc_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int agc_getParam(int index, intptr_t *value) {
    if (!value)
        return ERR_INVAL;
    if (index >= agcParam_minTimeLimit && index <= agcParam_lowQualityPercent) {
        *value = 0;
        return 0;
    }
    if (index == agcParam_useIRForMotion)
        return 0; // nothing kept, nothing written
    if (index < 0 || index >= settingCount || !kept(index))
        return ERR_NOTSUPP;
    // These two are widened without a sign: where intptr_t has 64 bits, a stored -1 reads as
    // 4294967295, while the other settings give -1.
    if (index == agcParam_quickDecIllumOffDelay ||
        index == agcParam_dimRedDetectionBrightness_percent)
        *value = intptr_t(uint32_t(s(index)));
    else
        *value = s(index);
    return 0;
}

int agc_setParam(int index, intptr_t value) {
    // Accepted but not stored, so a caller that sets these gets success and agc_getParam does not
    // give the value back.
    if ((index >= agcParam_minTimeLimit && index <= agcParam_lowQualityPercent) ||
        index == agcParam_useIRForMotion)
        return 0;
    if (index < 0 || index >= settingCount || !kept(index))
        return ERR_NOTSUPP;
    ensureSettings();
    // Keeps the low 32 bits and checks no range; analyzeImageQuality limits the values where it
    // uses them.
    settings[index] = int32_t(uint32_t(uintptr_t(value)));
    return 0;
}

uint32_t agc_getDimRedBrightness() {
    return uint32_t(s(agcParam_dimRedDetectionBrightness_percent));
}

uint32_t agc_getQDIllumOffTimeout() {
    return uint32_t(s(agcParam_quickDecIllumOffDelay));
}

int agc_analyze(AgcImageField_ *field, int type) {
    if (!field) {
        log_assertionFailure("field", kFile, __LINE__, false);
        return 0;
    }
    switch (type) {
    case agcAnalysis_quality:
        return analyzeImageQuality(field);
    case agcAnalysis_nothing:
        return 0;
    case agcAnalysis_brightnessQuality:
        return decoder_getBrightnessQuality(field, nullptr);
    default:
        return decoder_getScalePercent(field);
    }
}

int analyzeImageQuality(AgcImageField_ *field) {
    if (!init)
        log_assertionFailure("invariants()", kFile, __LINE__, false);
    if (!field) {
        log_assertionFailure("field", kFile, __LINE__, false);
        return 0;
    }
    AgcResults_ &res = field->agcResults;
    const int32_t fw = field->width, fh = field->height;
    const int32_t W = s(agcParam_contrastWindowWidth), H = s(agcParam_contrastWindowHeight);

    // 1. The window: cw columns, rows 0 to ch (the histogram takes row ch
    // too), kept inside the field whatever its size and shifts.
    int32_t cw = W < fw ? W : fw;
    // Row ch itself is read and drawn on, so the window spans ch + 1 rows and ch may be at most fh
    // - 2.
    int32_t ch = H >= fh - 1 ? fh - 2 : H;
    if (!field->pixels || cw < 1 || ch < 1) {
        emptyResults(res);
        return 0;
    }
    // A 16.16 fraction of an eighth of the configured window, matching the sampling of every
    // eighth row. A 300 by 300 window with factor 227 gives 227 * 11250 >> 16 = 38. The lower
    // limit of 1 keeps empty bins from counting as occupied.
    int64_t T =
        (int64_t(s(agcParam_contrastThresholdFactor_fp16_16)) * ((int64_t(W) * H) / 8)) >> 16;
    const int32_t threshold = clampTo(T, 1, INT32_MAX);
    const bool shift = s(agcParam_enableWindowShifting) != 0;
    const int64_t dx = shift ? s(agcParam_contrastWindowXOffset) : 0;
    const int64_t dy = shift ? s(agcParam_contrastWindowYOffset) : 0;
    // Centres the window, then pushes it back inside: with fh 480 and ch 300 the top is 240 - 150
    // = 90, and offsets can move it between 0 and 179.
    const int32_t top = clampTo(fh / 2 + dy - ch / 2, 0, fh - 1 - ch);
    const int32_t left = clampTo(fw / 2 + dx - cw / 2, 0, fw - cw);
    const intptr_t stride = intptr_t(field->fullImageWidth);
    // Rows are a full image width apart, which may be more than the field's width.
    uint8_t *win = field->pixels + intptr_t(top) * stride + left;
    auto px = [&](int32_t x, int32_t y) -> uint8_t & { return win[intptr_t(y) * stride + x]; };

    // 2. Histogram of every eighth row.
    uint32_t hist[256] = {};
    for (int32_t y = 0; y <= ch; y += 8)
        for (int32_t x = 0; x < cw; ++x)
            ++hist[px(x, y)];
    const int64_t n8 = (int64_t(cw) * ch) / 8;

    // 3. The window's outline (the column right of it only inside the field).
    if (s(agcParam_enableWindowEdgeDrawing)) {
        // A window that touches the field's right side has no column cw to draw on.
        const bool right = left + cw < fw;
        for (int32_t y = 0; y <= ch; ++y) {
            px(0, y) = 255;
            if (right)
                px(cw, y) = 255;
        }
        for (int32_t x = 0; x <= cw; ++x) {
            if (x == cw && !right)
                break;
            px(x, 0) = 255;
            px(x, ch) = 255;
        }
    }

    // 4. Peaks of the histogram smoothed over n bins.
    int32_t n = s(agcParam_peakSmoothingWindowWidth);
    // At least 1 so the average can be divided by n. At 256 the walk has no steps and finds no
    // peak.
    if (n < 1)
        n = 1;
    if (n > 256)
        n = 256;
    const int32_t slopeMin = s(agcParam_peakSlopeMinCount);
    const int32_t noiseMax = s(agcParam_peakNoiseMaxCount);
    int64_t curMax = 0, valley = 0;
    // up starts at slopeMin so that a peak at the very dark end counts although no rise comes
    // before it.
    int32_t up = slopeMin, down = 0, noise = 0, peakPos = 0;
    // Without a peak these starting values leave L above R, which step 5 handles.
    int32_t lowPeak = 255, highPeak = 0;
    for (int32_t g = 0; g < 256 - n; ++g) {
        int64_t sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += hist[g + i];
        const int64_t sm = sum / n;
        if (sm > curMax) {
            ++up;
            peakPos = g;
            curMax = valley = sm;
            // After a restart the reference follows the curve down until the first rise, so that a
            // new peak is measured from its own foot.
            down = noise = 0;
        } else if (up == 0) {
            curMax = valley = sm;
            down = noise = 0;
        } else if (sm < valley) {
            ++down;
            valley = sm;
            noise = 0;
        } else {
            ++noise;
        }
        // A peak is complete once the curve has reached slopeMin new lows after it, and is
        // recorded if its rise was long enough too.
        if (down >= slopeMin) {
            if (up >= slopeMin) {
                highPeak = peakPos;
                lowPeak = std::min(lowPeak, peakPos);
            }
            up = down = noise = 0;
            curMax = valley = sm;
        } else if (noise >= noiseMax) {
            // Goes back to the first bin of the noisy run: with noiseMax 11 at g 60, back to 50,
            // and the loop goes on at 51. The bin after a restart cannot count as noise, so the
            // walk still advances.
            g -= noiseMax - 1;
            if (g < 0)
                g = 0;
            up = down = noise = 0;
            curMax = valley = hist[g];
        }
    }

    // 5. Saturation.
    int32_t L = lowPeak + n / 2, R = highPeak + n / 2;
    int64_t S = 0;
    for (int g = 249; g <= 255; ++g)
        S += hist[g];
    bool micro = false, minSat = false, glare = false;
    bool toRange = false, toMinSat = true;
    // Fewer than two distinct peaks: L equals R for a single one and exceeds it for none. toRange
    // means the range is settled; toMinSat asks for the milder saturation test below.
    if (L >= R) {
        bool saturated = false;
        toMinSat = false;
        const bool extreme = S > n8 * s(agcParam_extremeSaturationThresh_percent) / 100;
        if (extreme) {
            if (L < 249) {
                R = 255;
                toRange = true;
            } else {
                saturated = true;
                L = 255;
            }
        }
        if (!toRange) {
            if (!extreme && L != R) {
                toMinSat = true;
            } else {
                // More than two percent of n8 is saturated: for n8 11250, from 226 pixels on.
                micro = S * 100 > 2 * n8;
                R = micro ? 255 : L;
                if (saturated || micro)
                    toRange = true;
                else
                    toMinSat = true;
            }
        }
    }
    if (!toRange && toMinSat) {
        if (S >= n8 * s(agcParam_saturationThresh_percent) / 100) {
            minSat = true;
            R = 255;
        } else {
            // A few saturated pixels although the brightest peak lies below 200.
            glare = S > 0 && R < 200;
        }
    }

    // 6. The occupied grey range and its centre.
    int32_t first, last;
    if (L < R && s(agcParam_usePeaks)) {
        first = L;
        last = R;
    } else {
        first = 255;
        // If no bin up to 254 reaches the threshold, first and last both stay 255 and the centre
        // becomes 99.
        for (int32_t g = 0; g <= 254; ++g)
            if (int64_t(hist[g]) >= threshold) {
                first = g;
                break;
            }
        last = first;
        for (int32_t g = 255; g > first; --g)
            if (int64_t(hist[g]) >= threshold) {
                last = g;
                break;
            }
    }
    // Position of the centre in percent of 256 levels: 40 to 200 has its centre at 120, which
    // gives 46.
    int32_t mid = ((first + (last - first) / 2) * 100) / 256;
    mid = mid < 1 ? 1 : (mid > 100 ? 100 : mid);

    // 7. The 64th-strongest edge across k rows and k columns.
    int32_t k = s(agcParam_edgeDetectLines);
    if (k == 0)
        k = 7;
    // At most the sensor's width (the field's without a sensor): every
    // line beyond the window's size repeats one already taken.
    int32_t widest = camera_getWidth();
    if (widest <= 0)
        widest = fw;
    if (k > widest)
        k = widest;
    const int32_t d = s(agcParam_focusDelta_pixels);
    TopList rows, cols;
    // A negative distance would read outside the window, so both lists then stay zero and the edge
    // is 0.
    if (d >= 0) {
        for (int32_t i = 1; i <= k; ++i) {
            // Spreads the lines evenly: ch 300 and k 7 give a step of 37, so rows 37 to 259.
            const int32_t y = i * (ch / (k + 1));
            for (int32_t x = 0; x < cw - d; ++x)
                rows.add(std::abs(int(px(x, y)) - int(px(x + d, y))));
        }
        for (int32_t i = 1; i <= k; ++i) {
            const int32_t x = i * (cw / (k + 1));
            for (int32_t y = 0; y < ch - d; ++y)
                cols.add(std::abs(int(px(x, y)) - int(px(x, y + d))));
        }
    }
    // Taking the 64th value means that up to 63 outlying pixel pairs cannot set the result alone.
    // The larger direction counts, so stripes running one way still score.
    const int32_t edge = std::max(rows.v[63], cols.v[63]);

    // 8. Quality: the edge strength times a factor of where the range lies.
    const int32_t lowT = s(agcParam_qualLowThresh_percent);
    const int32_t highT = s(agcParam_qualHighThresh_percent);
    float f = 0.0f;
    // Outside the thresholds the factor, and so the quality, is 0; inside, highT exceeds lowT and
    // the division is sound. Thresholds 10 and 90 with factors 100 and 200 give 1.5 at mid 50; an
    // edge of 51 is 20 percent, so the quality is 30.
    if (lowT < mid && mid < highT) {
        const float lowF = float(s(agcParam_qualLowFactor_percent));
        const float highF = float(s(agcParam_qualHighFactor_percent));
        f = (lowF + (highF - lowF) / float(int64_t(highT) - lowT) * float(mid - lowT)) / 100.0f;
    }
    float q = float((edge * 100) / 255) * f;
    if (q > 100.0f)
        q = 100.0f;
    if (q < -100.0f)
        q = -100.0f;
    const int32_t quality = int32_t(q);

    // 9. Results.
    res.mid_percent = mid;
    res.edge = edge;
    res.quality = quality;
    res.glareFactor = (micro || glare) ? 4 : (minSat ? 2 : 1);
    return quality;
}

void agc_testReset() {
    settingsReady = false;
    ensureSettings();
    init = false;
}
