// Frame-to-frame motion detection on three short windows around the image
// centre, and the motion step of the operation modes: an optional specular
// check, then the motion detector, leaving the verdict in DecodeStatus.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "verify/analysis.h"
#include "verify/verify_api.h"

namespace {

// Compares three sample lines in each of three windows (centre, left, right) with the lines kept
// in ctx->analysis.motion and turns the changed samples into a motion verdict. runMotionStep may
// first ask ptenrd00 for a reflection verdict, then calls vzMotion_detect, which either captures a
// reference or compares against it. A comparison also overwrites the reference, so motion means
// change since the last frame handled. Lines hold 256 samples for frames 1280 wide, otherwise 128.
int32_t lineLengthFor(int32_t width) {
    return width == 1280 ? 256 : 128;
}

// True when the three windows of a frame of this size lie inside it.
bool windowsFit(const ImageDesc &im) {
    // The left window starts at width / 2 - 2 * l and the right one ends at width / 2 + 2 * l,
    // hence four line lengths. With 258 rows y0 is 1 and the last line is row 257, still inside.
    const int32_t l = lineLengthFor(im.width);
    return im.pixels != nullptr && im.width >= 4 * l && im.height >= 258 &&
           im.lineDelta >= im.width;
}

int32_t motionLevelOf(const DecoderContext *ctx) {
    const int32_t s = ctx->settings.motionLevel;
    return s >= 1 && s <= 5 ? s : 3;
}

void copyMotionLines(const DecoderContext *ctx, uint8_t *centre, uint8_t *left, uint8_t *right,
                     int32_t l) {
    const ImageDesc &im = ctx->settings.image;
    const int32_t y0 = (im.height - 256) >> 1;
    const int32_t x0 = im.width / 2 - l / 2;
    for (int32_t line = 0; line < 3; ++line) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y0 + 128 * line) * im.lineDelta;
        std::memcpy(centre + line * l, row + x0, static_cast<size_t>(l));
        if (left != nullptr && right != nullptr) {
            std::memcpy(left + line * l, row + x0 - 3 * l / 2, static_cast<size_t>(l));
            std::memcpy(right + line * l, row + x0 + 3 * l / 2, static_cast<size_t>(l));
        }
    }
}

// With capture false the stored lines stay and the levels are derived again from the centre
// window, which compareWindow has just replaced with clipped samples.
void updateMotionReference(DecoderContext *ctx, bool capture) {
    MotionState &m = ctx->analysis.motion;
    if (capture) {
        m.lineLength = lineLengthFor(ctx->settings.image.width);
        m.sampleCount = 3 * m.lineLength;
        m.refWidth = ctx->settings.image.width;
        m.refHeight = ctx->settings.image.height;
        copyMotionLines(ctx, m.centre, m.left, m.right, m.lineLength);
    }
    int32_t *hist = ctx->buffers.histogram;
    std::fill(hist, hist + 256, 0);
    for (int32_t i = 0; i < m.sampleCount; ++i)
        hist[m.centre[i]]++;
    // The bright level is the highest grey that more than 64 centre samples reach or exceed, so a
    // few glints do not set it.
    int32_t sum = 0;
    m.brightLevel = 0;
    for (int32_t v = 255; v >= 0; --v) {
        sum += hist[v];
        if (sum > 64) {
            m.brightLevel = v;
            break;
        }
    }
    ctx->result.operationResult = m.brightLevel <= 49 ? 1 : m.brightLevel <= 80 ? 0 : -1;
    // Level 3 gives r = 0: 15 percent of the bright level, runs of 8 and 7 percent of the samples
    // (26 of 384). Level 1 demands runs of 16 and 15 percent, level 5 runs of 1 and 1 percent.
    const int32_t r = 3 - motionLevelOf(ctx);
    m.diffThreshold =
        std::clamp<int32_t>(m.brightLevel * std::max<int32_t>(7 * r + 15, 1) / 100, 10, 25);
    m.minRun = std::max<int32_t>(4 * (5 - motionLevelOf(ctx)), 1);
    m.countThreshold = m.sampleCount * std::max<int32_t>(4 * r + 7, 1) / 100;
}

// Counted pixels of one window: runs of changed samples of at least minRun.
int32_t compareWindow(const MotionState &m, uint8_t *stored, uint8_t *current, int32_t clip) {
    int32_t run = 0, count = 0;
    for (int32_t i = 0; i < m.sampleCount; ++i) {
        const int32_t cur = std::min<int32_t>(current[i], clip);
        const int32_t ref = std::min<int32_t>(stored[i], clip);
        stored[i] = static_cast<uint8_t>(ref);
        current[i] = static_cast<uint8_t>(cur);
        run++;
        if (std::abs(cur - ref) < m.diffThreshold)
            run = 0;
        // A run reaching minRun is credited in full, then sample by sample: 10 changed samples
        // with minRun 8 count 8 + 1 + 1.
        if (run == m.minRun)
            count += m.minRun;
        else if (run > m.minRun)
            count++;
    }
    std::memcpy(stored, current, kMotionWindowBytes);
    return count;
}

int32_t compareMotionLines(DecoderContext *ctx, int32_t mode) {
    MotionState &m = ctx->analysis.motion;
    uint8_t scratch[3][kMotionWindowBytes] = {};
    copyMotionLines(ctx, scratch[0], scratch[1], scratch[2], m.lineLength);
    const int32_t clip = m.minRun == 16 ? 100 : 120;
    int32_t counts[3];
    counts[0] = compareWindow(m, m.centre, scratch[0], clip);
    counts[1] = compareWindow(m, m.left, scratch[1], clip);
    counts[2] = compareWindow(m, m.right, scratch[2], clip);
    // This must follow the three comparisons, which need the old reference and its thresholds.
    updateMotionReference(ctx, false);
    const bool motion = counts[0] >= m.countThreshold || counts[1] >= m.countThreshold ||
                        counts[2] >= m.countThreshold;
    if (!motion)
        return 0;
    const int32_t confirm = mode & 3;
    if (confirm == 0)
        return 1;
    return ptenrd00(ctx, confirm + 1) != 0 ? 1 : 0;
}

} // namespace

// Returns -1 after capturing a reference, 1 for motion, and 0 for no motion or a frame too small
// for the windows.
int32_t vzMotion_detect(DecoderContext *ctx, int32_t mode) {
    const ImageDesc &im = ctx->settings.image;
    if (!windowsFit(im))
        return 0;
    const MotionState &m = ctx->analysis.motion;
    if (mode == -1 || m.refWidth != im.width || m.refHeight != im.height) {
        updateMotionReference(ctx, true);
        return -1;
    }
    return compareMotionLines(ctx, mode);
}

void runMotionStep(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    DecodeResult &r = ctx->result;
    int32_t options = s.motionMode;
    if (options & 4) {
        const int32_t v = ptenrd00(ctx, 8);
        if (v == 60)
            r.status = StatusFoundSection1D;
        else if (v >= 30 && v <= 39)
            r.status = StatusFoundCellphone;
        options -= 4;
    }
    // The least sensitive level applies during detection on a phone display; the caller's setting
    // is put back afterwards.
    const bool phone = r.status == StatusFoundCellphone;
    const uint8_t level = s.motionLevel;
    if (phone)
        s.motionLevel = 1;
    const int32_t m = vzMotion_detect(ctx, s.firstImage == 1 ? -1 : options);
    if (phone)
        s.motionLevel = level;
    if (m < -1)
        return;
    if (m == -1 || m == 0)
        r.status = StatusNoBarcodeFound;
    else if (m == 1 && s.operationMode == 2 && r.status != StatusFoundCellphone)
        r.status = StatusFoundMotion;
}
