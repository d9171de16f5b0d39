// Exposure statistics of the AGC window: the bright level and its edge
// quality, the exposure scale with its history, and the combined exposure
// word (scale, edge quality, state code).
#include <cstdint>
#include <cstdlib>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "verify/analysis.h"
#include "verify/verify_api.h"

// Measures how bright the AGC window is and derives exposure advice from it, with three entry
// points that share the window clipping here. cgaqcp00 builds its own histogram from every eighth
// row, finds peaks and packs scale, edge quality and state code into one word. cgacpg00 turns a
// light level into a percent correction and remembers samples in ctx->analysis.history, so its
// result depends on earlier calls. cgadda00 returns the bright level and can add quality figures
// to ctx->result from edge probes. They share ctx->buffers.histogram, so its contents last only
// until the next measurement.
AnalysisWindow analysisWindow(const DecoderContext *ctx, int32_t imageWidth, int32_t imageHeight) {
    const RegionOfInterest &w = ctx->settings.agcWindow;
    AnalysisWindow out{0, 0, 0, 0};
    if (imageWidth <= 0 || imageHeight <= 0)
        return out;
    int64_t x0 = w.left < 0 ? 0 : w.left;
    int64_t y0 = w.top < 0 ? 0 : w.top;
    // The far edges come from the unclipped left and top, so a negative left shortens the window
    // instead of shifting it: left -10 with width 100 gives x 0, width 90. The 64-bit sum cannot
    // overflow for large settings.
    int64_t x1 = w.width == 0 ? imageWidth : int64_t{w.left} + w.width;
    int64_t y1 = w.height == 0 ? imageHeight : int64_t{w.top} + w.height;
    if (x1 > imageWidth)
        x1 = imageWidth;
    if (y1 > imageHeight)
        y1 = imageHeight;
    // A window wholly outside the image comes back as all zeros; callers test width and height
    // before they touch pixels.
    if (x0 >= x1 || y0 >= y1)
        return out;
    out.x = static_cast<int32_t>(x0);
    out.y = static_cast<int32_t>(y0);
    out.width = static_cast<int32_t>(x1 - x0);
    out.height = static_cast<int32_t>(y1 - y0);
    return out;
}

namespace {

int32_t maxOf(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Keeps the seven largest values in descending order; a value enters only
// when it exceeds the seventh, below entries equal to it.
void keepTopSeven(int32_t *top, int32_t v) {
    if (v <= top[6])
        return;
    int32_t i = 6;
    while (i > 0 && top[i - 1] < v) {
        top[i] = top[i - 1];
        --i;
    }
    top[i] = v;
}

// Edge quality 0..100 of a window: the seventh-largest 3-pixel step along
// 11 rows and 11 columns.
int32_t edgeQuality(const uint8_t *img, int32_t ld, const AnalysisWindow &w) {
    int32_t rowTop[7] = {}, colTop[7] = {};
    // Multiples 1 to 11 of a twelfth stay inside the window. The caller guarantees at least 12
    // pixels each way, otherwise the step would be 0 and one line would be read 11 times.
    const int32_t rowStep = w.height / 12, colStep = w.width / 12;
    for (int32_t k = 1; k <= 11; ++k) {
        const uint8_t *row = img + static_cast<intptr_t>(w.y + k * rowStep) * ld + w.x;
        for (int32_t x = 3; x < w.width; ++x)
            keepTopSeven(rowTop, std::abs(row[x - 3] - row[x]));
        const uint8_t *col = img + static_cast<intptr_t>(w.y) * ld + w.x + k * colStep;
        for (int32_t y = 0; y + 3 < w.height; ++y)
            keepTopSeven(colTop, std::abs(col[static_cast<intptr_t>(y) * ld] -
                                          col[static_cast<intptr_t>(y + 3) * ld]));
    }
    // Using the seventh-largest step lets up to six outliers per direction pass without effect. A
    // step of 60 gives 23 and quality 46; from 128 on the result is 100.
    const int32_t q = maxOf(rowTop[6], colTop[6]);
    const int32_t quality = 2 * (q * 100 / 255);
    return quality > 100 ? 100 : quality;
}

// First and last peak of the smoothed histogram. Positions are the start of a 14-bin sum, so
// callers add 7 to get its centre. The defaults put first behind last, which marks a histogram
// without peaks.
struct PeakScan {
    int32_t firstLevel = 0, firstPos = 255; // A, Bp
    int32_t lastLevel = 0, lastPos = 0;     // Z, Zp
};

// Peaks of the histogram smoothed over 14 bins.
PeakScan scanPeaks(const int32_t *hist) {
    // 242 is 256 - 14: the last update of the sliding sum reads hist[255], and one more would run
    // past the end.
    int32_t smooth[242];
    int32_t sum = 0;
    for (int32_t i = 0; i < 14; ++i)
        sum += hist[i];
    for (int32_t i = 0; i < 242; ++i) {
        smooth[i] = sum / 14;
        sum += hist[i + 14] - hist[i];
    }
    PeakScan p;
    // Starting with rises at 3 lets a histogram that is already high at bin 0 count as a peak
    // without a climb before it.
    int32_t ref = 0, rises = 3, risePos = 0, runMin = 0, drops = 0, flat = 0;
    // Each restart moves 18 back after at least 20 steps forward: the walk
    // ends; the guard only bounds it.
    int32_t guard = 242 * 20;
    for (int32_t i = 0; i < 242 && guard > 0; ++i, --guard) {
        const int32_t s = smooth[i];
        if (s > ref) {
            rises++;
            risePos = i;
            runMin = s;
            drops = 0;
            flat = 0;
            ref = s;
            continue;
        }
        // After a restart the reference follows the curve downwards, so the next climb is measured
        // from the bottom of the valley.
        if (rises == 0) {
            runMin = s;
            drops = 0;
            flat = 0;
            ref = s;
            continue;
        }
        if (s < runMin) {
            drops++;
            runMin = s;
            flat = 0;
        } else {
            flat++;
        }
        if (drops <= 2) {
            // Twenty positions without a new minimum are a plateau: the climb is dropped
            // unrecorded and the scan resumes just behind the plateau's start.
            if (flat >= 20) {
                rises = 0;
                ref = runMin = hist[i - 19];
                flat = drops = 0;
                i -= 19; // the loop's increment continues with i - 18
            }
            continue;
        }
        // Reached at the third new minimum below the maximum. Only a climb of at least three rises
        // is recorded, so ripples are passed over, and so is a climb still unfinished at the end
        // of the scan.
        if (rises >= 3) {
            p.lastLevel = ref;
            p.lastPos = risePos;
            if (risePos < p.firstPos) {
                p.firstLevel = ref;
                p.firstPos = risePos;
            }
        }
        rises = 0;
        ref = runMin = s;
        flat = drops = 0;
    }
    return p;
}

} // namespace

// Classifies the histogram first, then derives the scale from the centre b of the occupied range.
// An unusable window gives kFallback: code 1, quality 0, scale 100.
int32_t cgaqcp00(DecoderContext *ctx) {
    constexpr int32_t kFallback = 1 | 100 << 16;
    const ImageDesc &im = ctx->settings.image;
    const AnalysisWindow w = analysisWindow(ctx, im.width, im.height);
    if (im.pixels == nullptr || w.width < 12 || w.height < 12)
        return kFallback;
    const int32_t ld = im.lineDelta;
    int32_t *hist = ctx->buffers.histogram;
    for (int32_t i = 0; i < 256; ++i)
        hist[i] = 0;
    for (int32_t r = 0; r < w.height; r += 8) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(w.y + r) * ld + w.x;
        for (int32_t x = 0; x < w.width; ++x)
            ++hist[row[x]];
    }
    const int64_t n = int64_t{w.width} * w.height / 8;
    // Smallest bin count that is regarded as occupied, about 0.35 percent of the samples: a 640 x
    // 480 window has n 38400 and needs 133.
    const int64_t occupancy = (n * 227) >> 16 > 1 ? (n * 227) >> 16 : 1;

    const PeakScan peaks = scanPeaks(hist);
    const int32_t a = peaks.firstLevel, z = peaks.lastLevel;
    // Without a peak: lo 262, hi 7.
    int32_t lo = peaks.firstPos + 7;
    int32_t hi = peaks.lastPos + 7;
    const int32_t dominant = ((a > z ? lo : hi) * 100) >> 8;
    int64_t top7 = 0, bottom7 = 0;
    for (int32_t i = 0; i < 7; ++i) {
        top7 += hist[249 + i];
        bottom7 += hist[i];
    }
    const int64_t t95 = 95 * n / 100, t20 = 20 * n / 100;

    bool sat = false, white = false, spots = false, dark = false, sparse = false, top20 = false;
    bool highlightsTest = true;
    // True for a single peak (lo equals hi) and for none (262 against 7); only then are the nearly
    // all white and nearly all dark cases tested.
    if (lo >= hi) {
        bool spotsTest = false;
        if (top7 > t95) {
            if (lo > 248) {
                sat = white = true;
                lo = 255;
                spotsTest = true;
            } else {
                sat = top7 / 200 >= a;
                white = true;
                hi = 255;
            }
        } else if (lo == hi) {
            spotsTest = true;
        }
        if (spotsTest) {
            spots = 100 * top7 > 2 * n;
            hi = spots ? 255 : lo;
        }
        dark = bottom7 > t95;
        highlightsTest = !(white || spots);
    }
    if (highlightsTest) {
        // With a fifth of the samples in the top seven bins the range is stretched to 255; a few
        // bright samples above an otherwise darker range only set sparse.
        if (top7 < t20) {
            sparse = top7 != 0 && hi <= 199;
        } else {
            top20 = true;
            hi = 255;
        }
    }
    int32_t lowIdx, highIdx;
    // Without two separate limits the range is taken from the outermost occupied bins.
    if (hi > lo) {
        lowIdx = lo;
        highIdx = hi;
    } else {
        lowIdx = 255;
        for (int32_t i = 0; i <= 254; ++i)
            if (hist[i] >= occupancy) {
                lowIdx = i;
                break;
            }
        highIdx = lowIdx;
        for (int32_t i = 255; i > lowIdx; --i)
            if (hist[i] >= occupancy) {
                highIdx = i;
                break;
            }
    }
    int32_t b = (lowIdx + (highIdx - lowIdx) / 2) * 100 / 256;
    b = b < 1 ? 1 : b > 100 ? 100 : b;
    // If one peak is more than 20 times as high as the other, b moves halfway towards it, so a
    // tiny second peak cannot pull the centre away.
    if (!white && !top20 && !spots && a != z) {
        const int32_t big = maxOf(a, z), small = a < z ? a : z;
        if (small > 0 && big / small > 20)
            b += (dominant - b) / 2;
    }
    // The order sets the priority. For lo 60 and hi 180, b is 46 and the scale stays 100; b 30
    // gives 150. A negative hi - lo turns into a huge unsigned value, so then b alone decides.
    int32_t scale;
    if (sat)
        scale = 20;
    else if (dark)
        scale = 10000;
    else if (spots || top20)
        scale = 3000 / b;
    else if (static_cast<uint32_t>(hi - lo) <= 60 || b <= 40 || b >= 50)
        scale = 4500 / b;
    else
        scale = 100;
    const int32_t quality = (b >= 9 && b <= 84) ? edgeQuality(im.pixels, ld, w) : 0;
    const int32_t code = (spots || sparse) ? 4 : top20 ? 2 : 1;
    // Code in the low byte, quality from bit 8, scale from bit 16; even scale 10000 keeps the word
    // positive.
    return static_cast<int32_t>(static_cast<uint32_t>(code) | static_cast<uint32_t>(quality) << 8 |
                                static_cast<uint32_t>(scale) << 16);
}

// Returns the correction in percent, 100 meaning no change. The history brackets the target with
// one sample below and one above it, each with the scale it was taken at, and the next scale is
// interpolated between them. Mode 6 starts afresh.
int32_t cgacpg00(DecoderContext *ctx, int32_t mode) {
    const DecoderSettings &s = ctx->settings;
    ExposureHistory &h = ctx->analysis.history;
    int32_t target = s.agcDesiredLight, tol = 20;
    if (s.operationMode == 23) {
        target = s.quickAgcDesiredLight;
        tol = 10;
    }
    const uint8_t *img = s.image.pixels;
    int32_t ld = s.image.lineDelta;
    if (s.image.analysisImage != nullptr) {
        img = s.image.analysisImage;
        ld = s.image.analysisLineDelta != 0 ? s.image.analysisLineDelta : s.image.width;
    }
    const AnalysisWindow w = analysisWindow(ctx, s.image.width, s.image.height);
    if (img == nullptr || w.width <= 0 || w.height <= 0)
        return 100;
    int32_t low, high, darkPercent;
    uiiygw00(img, ctx->buffers.histogram, &low, &high, &darkPercent, ld, w.x, w.y, w.width,
             w.height, 8);
    ctx->result.agcLightValue = high;
    // Level 0 means "no sample" in the history and t is a divisor below, so a black window counts
    // as 1.
    const int32_t t = high == 0 ? 1 : high;
    // A zero scale (a zero target, or the saturation cut of a small scale)
    // cannot serve as reference: start a new history.
    if (mode != 6 && h.scale == 0)
        mode = 6;

    int32_t ref, e, u, d;
    if (mode == 6) {
        h.scale = 100;
        ref = 100;
        if (t < target) {
            h.belowLevel = t;
            h.belowScale = 100;
            h.aboveLevel = h.aboveScale = 0;
            e = 0;
            u = 0;
            d = 100;
        } else {
            // A level equal to the target is stored one higher, which keeps the above sample
            // strictly over the target.
            h.aboveLevel = t == target ? target + 1 : t;
            h.aboveScale = 100;
            h.belowLevel = h.belowScale = 0;
            e = 100;
            u = h.aboveLevel;
            d = 0;
        }
    } else {
        ref = e = d = h.scale;
        // A sample extends the bracket if it lies nearer to the target than the last one, or if
        // the last one was clipped or the scale is still 100.
        const bool better = h.scale == 100 || h.lastLevel == 255 ||
                            std::abs(t - target) < std::abs(h.lastLevel - target);
        if (better && t < target) {
            h.belowLevel = t;
            h.belowScale = h.scale;
            e = h.aboveScale;
            // A brighter sample taken at no larger scale contradicts the new one, so it is
            // discarded; the branch below does the same for the below sample.
            if (h.aboveScale != 0 && h.aboveScale <= h.scale) {
                h.aboveLevel = h.aboveScale = 0;
                e = 0;
            }
            u = h.aboveLevel;
        } else if (better) {
            h.aboveLevel = t == target ? target + 1 : t;
            h.aboveScale = h.scale;
            e = h.scale;
            if (h.belowScale < h.scale) {
                d = h.belowScale;
            } else {
                h.belowLevel = h.belowScale = 0;
                d = 0;
            }
            u = h.aboveLevel;
        } else if (t < target) {
            h.aboveLevel = h.aboveScale = 0;
            h.belowLevel = t;
            h.belowScale = h.scale;
            e = 0;
            u = 0;
        } else {
            h.aboveLevel = t;
            h.aboveScale = h.scale;
            h.belowLevel = h.belowScale = 0;
            d = 0;
            e = h.scale;
            u = t;
        }
        // With samples on one side only, or after a step that came no nearer, the reference
        // returns to 100.
        if ((u == 0 && e == 0) || (u != 0 && h.belowLevel == 0 && d == 0) || !better) {
            h.scale = 100;
            ref = 100;
        }
    }
    h.lastLevel = t;
    int64_t next;
    // Inside the tolerance the scale is kept. With a full bracket it is interpolated: 80 at scale
    // 100 and 160 at scale 200 give 162 for target 130. Otherwise it is simply proportional.
    if (t > target - tol && t < target + tol)
        next = ref;
    else if (u == 0 || h.belowLevel == 0 || u == h.belowLevel)
        next = int64_t{target} * 100 / t;
    else
        next = d + int64_t{e - d} * (target - h.belowLevel) / (u - h.belowLevel);
    // A clipped level hides how bright the scene really is, so the scale is cut to 40 percent.
    if (t == 255)
        next = next * 40 / 100;
    // The change is damped, more strongly upwards: 50 becomes 60, 200 becomes 140.
    int64_t r = ref != 0 ? next * 100 / ref : 100;
    if (r < 100)
        r += (100 - r) / 5;
    if (r > 100)
        r -= (60 * r - 6000) / 100;
    if (r > 5000)
        r = 5000;
    if (r <= 9)
        r = 10;
    // The history keeps the undamped scale, not the returned one.
    h.scale = clamp32(next);
    return static_cast<int32_t>(r);
}

// Positions and steps count 1024 to the pixel. The caller must have set the probe's ratio and
// polarity fields; the geometry is filled in here. Amplitudes at or above the ceiling are left
// out.
int32_t meanEdgeAmplitude(DecoderContext *ctx, EdgeProbe *probe, int32_t startX, int32_t startY,
                          int32_t dx, int32_t dy, int32_t *countOut, int32_t length, int32_t lines,
                          int32_t ceiling) {
    probe->stepX = dx;
    probe->stepY = dy;
    probe->normalX = dy;
    probe->normalY = dx;
    probe->halfWidth = 1;
    probe->span = 2;
    probe->length = length;
    int32_t *amps = ctx->analysis.amplitudes;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t line = 0; line < lines; ++line) {
        // Swapping dx and dy moves the start across the probe direction, 16 pixels per line for
        // the axis-parallel steps.
        probe->startX = static_cast<int32_t>(startX + int64_t{16} * dy * line);
        probe->startY = static_cast<int32_t>(startY + int64_t{16} * dx * line);
        ctx->toolbox.slots[0].edges[0] = 0;
        const int32_t n = poeeEs00(ctx, probe, amps, 64, 0);
        // The returned number may exceed the 64 entries of the buffer, so reading is capped.
        const int32_t used = n < 64 ? n : 64;
        for (int32_t i = 0; i < used; ++i)
            if (amps[i] < ceiling) {
                sum += amps[i];
                count++;
            }
    }
    if (count == 0 || ceiling <= 0) {
        *countOut = count;
        return 0;
    }
    // Dividing by at least 5 keeps a few edges from looking like a good mean: two of 100 give 40,
    // and the count reported is then 5.
    const int32_t divisor = count > 5 ? count : 5;
    *countOut = divisor;
    return static_cast<int32_t>(sum / divisor);
}

// Returns the bright level on every path that has a usable window, else 0. The quality fields are
// cleared first, so an early return leaves them 0.
int32_t cgadda00(DecoderContext *ctx, int32_t withQuality) {
    DecoderSettings &s = ctx->settings;
    DecodeResult &res = ctx->result;
    const ImageDesc &im = s.image;
    bool square = false;
    // A width one above the height selects the square variant. The height is written back to the
    // settings, so a later call sees equal sides.
    if (s.agcWindow.width > 0 && s.agcWindow.width == s.agcWindow.height + 1) {
        s.agcWindow.height = s.agcWindow.width;
        square = true;
    }
    res.quality = 0;
    res.focusQuality = 0;
    const AnalysisWindow w = analysisWindow(ctx, im.width, im.height);
    if (im.pixels == nullptr || w.width <= 0 || w.height <= 0)
        return 0;
    int32_t *hist = ctx->buffers.histogram;
    int32_t dark, bright, darkPercent;
    if (w.width <= 16 || w.height <= 16) {
        // Too small to shrink: the bright level of the window as it is.
        uiiygw00(im.pixels, hist, &dark, &bright, &darkPercent, im.lineDelta, w.x, w.y, w.width,
                 w.height, 1);
        return bright;
    }
    const int32_t iw = w.width - 16, ih = w.height - 16;
    uiiygw00(im.pixels, hist, &dark, &bright, &darkPercent, im.lineDelta, w.x + 8, w.y + 8, iw, ih,
             1);
    if (!withQuality)
        return bright;
    // A mostly dark, dim window gets lower limits, and with k 3 its bright part counts as sparse
    // up to two thirds of the dark pixels instead of a quarter.
    int32_t k = 8, minThreshold = 30, minContrast = 25;
    if (!square && darkPercent > 59 && bright < 80) {
        k = 3;
        minThreshold = 10;
        minContrast = 12;
    }
    const int32_t contrast = bright - dark;
    const int32_t mid = (bright + dark) / 2;
    if ((mid > 150 && contrast > 140 && dark > 80) || contrast < minContrast)
        return bright;
    int64_t nd = 0, sd = 0, nb = 0, sb = 0;
    for (int32_t i = 0; i < 256; ++i) {
        if (i < mid) {
            nd += hist[i];
            sd += int64_t{i} * hist[i];
        } else {
            nb += hist[i];
            sb += int64_t{i} * hist[i];
        }
    }
    // Both sides of the split need pixels, as their means are divided by these counts.
    if (nd == 0 || nb == 0)
        return bright;
    const int64_t md = sd / nd, mb = sb / nb;
    const bool sparseBright = (md <= 69 && mb > 200 && 3 * nb < nd) ||
                              (md <= 89 && mb > 220 && 5 * nb < 2 * nd) || (k * nb <= 2 * nd);
    if (sparseBright)
        square = false;
    int32_t lightPercent = static_cast<int32_t>(nb * 100 / (nb + nd));

    int64_t coarse[32] = {};
    for (int32_t i = 0; i < 256; ++i)
        coarse[i >> 3] += hist[i];
    const int64_t dq = int64_t{iw} * ih / 64;
    // tq is the 8-level bin where the count from the bright end passes 1/64 of the pixels, p1 the
    // first peak below it, p2 the darkest peak at least two bins under p1; 0 means none.
    int32_t tq = 31;
    int64_t acc = 0;
    for (int32_t j = 31; j >= 1; --j) {
        acc += coarse[j];
        if (acc > dq) {
            tq = j;
            break;
        }
    }
    int32_t p1 = 0;
    for (int32_t j = tq - 1; j >= 1; --j)
        if (coarse[j] > dq && coarse[j] >= coarse[j + 1] && coarse[j] > coarse[j - 1]) {
            p1 = j;
            break;
        }
    int32_t p2 = 0;
    for (int32_t j = 1; p1 > 1 && j <= p1 - 2; ++j)
        if (coarse[j] > dq && coarse[j] >= coarse[j - 1] && coarse[j] > coarse[j + 1]) {
            p2 = j;
            break;
        }
    const int32_t spread = tq - p1;
    if (square && spread > 8)
        return bright;

    EdgeProbe *probe = &ctx->analysis.statProbe;
    // Contrast 50 gives amplitude 25, which minThreshold raises to 30; with sparse bright pixels
    // the full 50 is used.
    const int32_t amplitude = sparseBright ? contrast : contrast >> 1;
    probe->ratioNum = maxOf(minThreshold, amplitude);
    probe->ratioDen = 2;
    probe->polaritySign = 1;
    const int32_t sx = (w.x + 8) * 1024, sy = (w.y + 8) * 1024;
    int32_t ch = 0, cv = 0;
    // Starting 8 pixels in and 16 apart, the height / 16 rows stay inside the window: height 100
    // gives 6 lines, the last at offset 88.
    const int32_t mh =
        meanEdgeAmplitude(ctx, probe, sx, sy, 1024, 0, &ch, iw, w.height / 16, contrast);
    const int32_t mv =
        meanEdgeAmplitude(ctx, probe, sx, sy, 0, 1024, &cv, ih, w.width / 16, contrast);

    // The mean of both directions relative to the bright level: 30 and 20 at bright 200 give 31.
    // Above dark level 80 it fades, to 60 percent at 150.
    int32_t quality = static_cast<int32_t>(int64_t{mh + mv} * 255 / (2 * bright));
    if (dark > 80)
        quality = quality * (255 - dark) / 175;
    if (square && p2 == 0)
        quality = quality * 3 / 4;
    if (quality > 100)
        quality = 100;
    if (quality >= 1) {
        // With under 100 edges both ways, the light percentage is kept only if a dark peak exists
        // and the bin spacing is not one of those listed.
        if (ch <= 99 && cv <= 99) {
            const bool spread3 = tq <= 16 && spread == 3;
            const bool spread4 = tq <= 17 && spread == 4;
            if (p2 == 0 || ((spread3 || spread4) && tq > 11) ||
                (!spread3 && !spread4 && spread > 4 && tq > 11))
                lightPercent = 0;
        }
        // Each count has ten bits in the word.
        const uint32_t hc = static_cast<uint32_t>(ch > 1023 ? 1023 : ch);
        const uint32_t vc = static_cast<uint32_t>(cv > 1023 ? 1023 : cv);
        // Percentage in bits 0 to 9, horizontal count from bit 10, vertical from bit 20: 40, 12
        // and 7 give 7352360.
        res.focusQuality =
            static_cast<int32_t>(static_cast<uint32_t>(lightPercent) + hc * 1024u + vc * 1048576u);
    }
    // The sign carries the sparse-bright flag; the magnitude is the quality.
    res.quality = sparseBright ? -quality : quality;
    return bright;
}
