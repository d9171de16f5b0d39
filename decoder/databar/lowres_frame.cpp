// The frame of the low-resolution readers: the fill of their parameter
// block before each scan line and the dispatch to the enabled readers.
#include "databar/databar_api.h"
#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "linear/engine.h"

namespace {

// Carries one scan line from the decoder's settings to a result. iilwes00 turns the enabled
// symbologies into flags and limits in the parameter block, and lwrsdc00 reads those flags to try
// the readers through a replaceable table, so the fill has to come first. The readers lean on the
// helpers here: lowres_beginReader prepares the extrema, lowres_closestKey matches measured
// distances to tree keys, and lowres_accept records direction and extent.
const LowResReaders *g_readers = &lowResReadersDefault;
LowResTrialFilter g_trialFilter = nullptr;

int32_t bit(uint32_t word, int n) {
    return static_cast<int32_t>((word >> n) & 1u);
}

} // namespace

const LowResReaders lowResReadersDefault = {lwre1800, lwrsc900, lwrsmi00, lwrec300,
                                            lwresi00, lwrecb00, lwreuc00};

// The table is kept by pointer, not copied, so it must outlive its use; null restores the default
// readers.
void lowres_setReadersForTests(const LowResReaders *readers) {
    g_readers = readers != nullptr ? readers : &lowResReadersDefault;
}

void lowres_setTrialFilterForTests(LowResTrialFilter filter) {
    g_trialFilter = filter;
}

int32_t lowres_filterTrial(int32_t trial, int32_t outcome) {
    return g_trialFilter != nullptr ? g_trialFilter(trial, outcome) : outcome;
}

// A null context zeroes both masks, which disables every reader but still fills in the limits and
// the samples.
void iilwes00(DecoderContext *ctx, LowResScanParams *params, int32_t *samples, int32_t count) {
    if (params == nullptr)
        return;
    LowResScanParams &p = *params;
    const uint32_t mask = ctx != nullptr ? ctx->active.activeSymbologyMask : 0;
    const uint32_t ex = ctx != nullptr ? ctx->active.activeSymbologyMaskEx : 0;
    p.code128Enabled = bit(mask, 13);
    p.codabarEnabled = bit(mask, 12);
    p.i2of5Enabled = bit(mask, 11);
    p.code93Enabled = bit(mask, 14);
    p.code39Passes = bit(mask, 10) ? 3 : 0;
    // Mask bits 15, 17, 18 and 16 become form bits 0 to 3 in that order; bits 15 and 16 alone give
    // 1 + 8 = 9.
    p.upcEanForms = bit(mask, 15) | bit(mask, 17) << 1 | bit(mask, 18) << 2 | bit(mask, 16) << 3;
    p.msiEnabled = bit(ex, 3);
    // The MSI check-digit setting (property 241).
    const int32_t check =
        ctx != nullptr ? static_cast<int32_t>((ctx->settings.checkDigitOptions >> 4) & 3u) : 0;
    p.msiCheckMode = check >= 1 && check <= 3 ? check : 0;
    p.minModuleSize = 716;
    p.maxModuleSize = 4096;
    p.upcQuietShort = 4;
    p.upcQuietFull = 8;
    p.upcDirections = 3;
    p.samples = samples;
    // The profile never holds more than its 2048 samples.
    p.sampleCount = count < 0 ? 0 : (count > kProfileSamples ? kProfileSamples : count);
}

int32_t lwrsdc00(DecoderContext *ctx, LowResScanParams *params) {
    if (ctx == nullptr || params == nullptr)
        return -1;
    const LowResScanParams &p = *params;
    const LowResReaders &r = *g_readers;
    const struct {
        int32_t enabled;
        LowResReaderFn read;
        int32_t locator;
    } order[] = {
        {p.code128Enabled, r.code128, LinCode128},
        {p.code93Enabled, r.code93, LinCode93},
        {p.msiEnabled, r.msi, LinMsi},
        {p.code39Passes, r.code39, LinCode39},
        {p.i2of5Enabled, r.i2of5, LinInterleaved2of5},
        {p.codabarEnabled, r.codabar, LinCodabar},
        {p.upcEanForms, r.upcEan, LinUpcEan},
    };
    // The first result other than -1 ends the loop, KXD_STOP included, so this order is also the
    // priority.
    for (const auto &step : order) {
        if (step.enabled == 0 || step.read == nullptr)
            continue;
        ctx->linear.locatorId = step.locator;
        const int32_t got = step.read(ctx, params);
        if (got != -1)
            return got;
    }
    return -1;
}

// Returns 0 to go on, -1 when the profile yields no extrema. minContrast has to be stored first
// because gtoclm00 reads it.
int32_t lowres_beginReader(DecoderContext *ctx, LowResScanParams *p, void *work,
                           int32_t minContrast) {
    p->readerWork = work;
    p->minContrast = minContrast;
    if (gtoclm00(p) == 0)
        return -1;
    return uiiytp00(ctx) != 0 ? KXD_STOP : 0;
}

// Start and end follow the reading order: a region 100 to 400 read backwards starts at 400 and
// ends at 100.
int32_t lowres_accept(LowResScanParams *p, int32_t forward) {
    p->forward = forward;
    p->symbolStart = forward ? p->regionStart : p->regionEnd;
    p->symbolEnd = forward ? p->regionEnd : p->regionStart;
    p->notDecoded = 0;
    return 0;
}

// Compares only paths of the given group whose first `level` keys equal the prefix. With unit
// 1024, offset 0 and target 2500, key 2 (error 452) beats key 3 (error 572) and 452 is returned.
// Without a match the result is -1 and the outputs stay untouched.
int64_t lowres_closestKey(const KeyPath *paths, int32_t count, int32_t group, int32_t level,
                          const int32_t *prefix, int64_t unit, int64_t offset, int64_t target,
                          int32_t *key, int32_t *value) {
    int64_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const KeyPath &path = paths[i];
        if (path.group != group)
            continue;
        bool same = true;
        for (int32_t l = 0; l < level && same; ++l)
            same = path.keys[l] == prefix[l];
        if (!same)
            continue;
        const int32_t k = path.keys[level];
        int64_t error = k * unit + offset - target;
        if (error < 0)
            error = -error;
        // Testing best first keeps *key from being read before this call has set it; equal errors
        // go to the smaller key.
        if (best < 0 || error < best || (error == best && k < *key)) {
            best = error;
            *key = k;
            *value = path.value;
        }
    }
    return best;
}
