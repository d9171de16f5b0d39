// The decoder context and its handle: creation with every default setting,
// destruction, and the optional buffers of the print-quality grading.
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/result_quality.h"
#include "frame/frame_hooks.h"
#include "frame/kxd_internal.h"
#include "frame/services.h"
#include "kxd.h"

namespace {
// Keeps the one decoder context the process can have, and hands it out as the integer handle 1.
// Creation zero-fills a heap block, publishes it in handleSlot and then applies the defaults;
// destruction releases the verifier buffers before the context that points to them. Functions that
// take a handle check it with cdnrck00 before they touch handleSlot. The verifier buffers are four
// separate heap blocks, sized from the symbol dimensions and owned by the context until they are
// replaced or freed.
DecoderContext *handleSlot = nullptr;
// Moves together with handleSlot between 0 and 1; KXD_Create refuses while it is above zero.
int instanceCount = 0;
} // namespace

// Static storage that kxd_setDefaults lends to image.decimatedBuffer, so it must not be freed
// along with the context.
uint8_t deciImgBuf[DECI_IMG_BUF_SIZE];
// KXD_Operate's memory between calls. It lives outside the context, so KXD_Destroy and KXD_Create
// leave it as it is.
OperateCounters operateCounters;

const char *const symbologyName[32] = {"Trelmark",
                                       "DataMatrix",
                                       "QRCode",
                                       "Aztec",
                                       "MaxiCode",
                                       "PDF417",
                                       "MicroPDF",
                                       "CCA",
                                       "CCB",
                                       "CCC",
                                       "Code39",
                                       "I2of5",
                                       "Codabar",
                                       "Code128",
                                       "Code93",
                                       "UPC-A",
                                       "UPC-E",
                                       "EAN-13",
                                       "EAN-8",
                                       "DataBar",
                                       "DataBarStacked",
                                       "DataBarLimited",
                                       "DataBarExpanded",
                                       "DataBarExpandedStacked",
                                       "HanXinCode",
                                       "MicroQR",
                                       "QRModel1",
                                       "GridMatrix",
                                       "DotCode",
                                       "Reserved2",
                                       "Reserved3",
                                       "Reserved4"};

const char *const symbologyNameEx[32] = {
    "Code11",     "Code32",     "Plessey",         "MSI",           "Telepen",   "Trioptic",
    "Pharmacode", "Matrix2of5", "Stright2of5",     "Code49",        "Code16K",   "Codablock",
    "Postnet",    "Planet",     "IntelligentMail", "AustraliaPost", "DutchPost", "JapanPost",
    "RoyalMail",  "UPU",        "KoreaPost",       "HongKong2of5",  "NEC2of5",   "IATA2of5",
    "CanadaPost", "BC412",      "TLC39",           "Reserved1",     "Reserved2", "Reserved3",
    "Reserved4",  "Reserved5"};

// The handle value alone is not enough: 1 is refused before creation and again after destruction.
int cdnrck00(int handle) {
    return (handle == 1 && handleSlot != nullptr) ? 0 : KXD_ERR_HANDLE;
}

// The way back from context to handle, used for the argument of the callbacks; null or a pointer
// other than the live context gives 0.
int cdnrgt00(const DecoderContext *ctx) {
    return (ctx != nullptr && ctx == handleSlot) ? 1 : 0;
}

DecoderContext *kxd_context() {
    return handleSlot;
}

// Fields not named here rely on the zero fill in KXD_Create, so calling this on a used context
// would not bring them back to their defaults.
void kxd_setDefaults(DecoderContext *ctx) {
    DecoderSettings &s = ctx->settings;
    s.symbologyMask = SYM_DEFAULT_MASK;
    s.symbologyMaskEx = 0;
    s.checkDigitOptions = 0x80;
    s.transmitOptions = 0x40000;
    s.symbologyOptions = 0x10000;
    s.searchOptions = 0x41;
    s.pharmacodeMaxWord = 0x007FFFA0; // 16 bars, value 131070
    s.pharmacodeMinWord = 0x000001C6; // 3 bars, value 7
    s.image.decimatedBuffer = deciImgBuf;
    // The copy takes its size from the local array, so the destination must keep matching it in
    // element type and count; the same goes for the two copies below.
    const int32_t polarities[7] = {0, 1, 1, 1, 1, 1, 0};
    std::memcpy(s.polarities, polarities, sizeof polarities);
    // rejectedByTarget returns at once for 1000 or more, so the aiming check is off until a
    // smaller tolerance is set.
    s.targetTolerance = 1000;
    s.duplicateDistance = 20;
    s.i2of5Lengths = 2;
    const uint8_t minimums[6] = {1, 4, 1, 1, 1, 1};
    std::memcpy(s.minimumLengths, minimums, sizeof minimums);
    s.agcDesiredLight = 115;
    s.quickAgcDesiredLight = 70;
    s.motionMode = 4;
    s.captureMode = 1;
    s.firstImage = 1;
    s.motionLevel = 3;
    s.scanDensity = 3;
    std::memset(s.percentages, 50, sizeof s.percentages);

    TuningValues &t = ctx->tuning;
    t.tuning540 = 30;
    t.option54 = 0;
    const int32_t tuning[8] = {2048, 0, 2048, 0, 10, 144, 100, 0};
    std::memcpy(t.tuning, tuning, sizeof tuning);
}

// Success returns the handle 1, not 0.
extern "C" int KXD_Create(void) {
    if (instanceCount > 0)
        return KXD_ERR_HANDLE;
    // calloc: every setting not given a default starts at zero.
    auto *ctx = static_cast<DecoderContext *>(std::calloc(1, sizeof(DecoderContext)));
    // Neither the counter nor the slot has changed yet, so a failed allocation leaves creation
    // open to another try.
    if (ctx == nullptr)
        return KXD_ERR_MEMORY;
    instanceCount++;
    handleSlot = ctx;

    kxd_setDefaults(ctx);
    ctx->result.prefixBuffer = ctx->buffers.prefix;
    ctx->result.formattedData = ctx->buffers.formatted;
    ctx->result.prefixLength = 0;
    ctx->result.formattedLength = 0;
    ctx->result.status = StatusNoBarcodeFound;
    ctx->result.operationResult = 0;
    ctx->result.agcLightValue = 0;
    result_resetQuality(ctx->result);
    search_initContext(ctx);
    // The Reed-Solomon tables are compiled in: nothing to build.
    return 1;
}

namespace {
// Only the first pointer of each block is freed, because the others point inside the same block.
// Null pointers are fine for free, so this also works after an initialisation that stopped
// halfway.
void freeVerifierBuffers(DecoderContext *ctx) {
    VerifierBuffers &v = ctx->verifier;
    std::free(v.gridPlanes[0]);
    std::free(v.sampleArea[0]);
    std::free(v.pairArea[0]);
    std::free(v.codewordArea);
    // Clearing the pointers keeps a second call from freeing the same blocks twice.
    v = VerifierBuffers{};
}
} // namespace

extern "C" int KXD_Destroy(int handle) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    freeVerifierBuffers(handleSlot);
    std::free(handleSlot);
    // With the slot empty, cdnrck00 refuses the old handle, so a repeated destroy returns an error
    // instead of freeing twice.
    handleSlot = nullptr;
    instanceCount--;
    return 0;
}

// Largest symbol size in modules the verifier accepts.
static constexpr int VERIFY_MAX_MODULES = 177;

// Codeword area entries by the symbol's second dimension.
static int32_t verifierCodewords(int32_t b) {
    // The limits are inclusive: 41 gives 172 and 42 gives 901. The caller allocates two bytes per
    // entry, at most 7412.
    if (b <= 41)
        return 172;
    if (b <= 89)
        return 901;
    if (b <= 121)
        return 1706;
    if (b <= 145)
        return 2465;
    if (b <= 161)
        return 3034;
    return 3706;
}

// Pair area size by the even maximum size m.
static int32_t verifierPairs(int32_t m) {
    int32_t n = (m < 22) ? m - 19 : m - 22;
    // Division rounding down, also below zero.
    int32_t q = (n >= 0) ? n / 4 : -((-n + 3) / 4);
    // For m = 72, n is 50, q is 12 and t is 13, giving 168; m = 74 gives n = 52, q = 13, t = 14
    // and so 325. For m = 2, n is -17 and q rounds down to -5.
    int32_t t = q + 1;
    if (t < 14)
        return 168;
    if (t <= 20)
        return 325;
    if (t <= 27)
        return 550;
    if (t <= 34)
        return 825;
    return 1150;
}

// The two unnamed parameters are ignored. When an allocation fails, the blocks already obtained
// stay in the context until the next initialisation, KXD_FreeVerifier or KXD_Destroy releases
// them.
extern "C" int KXD_InitVerifier(int handle, int, int, int a, int b) {
    // Both dimensions are bounded before anything else, so the sizes below
    // stay far inside 32 bits.
    if (a < 1 || b < 1 || a > VERIFY_MAX_MODULES || b > VERIFY_MAX_MODULES)
        return KXD_ERR_VALUE;
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    DecoderContext *ctx = handleSlot;
    // A second initialisation replaces the buffers: free the old ones first.
    freeVerifierBuffers(ctx);

    VerifierBuffers &v = ctx->verifier;
    const int32_t k = verifierCodewords(b);
    v.maxSize = (a > b) ? a : b;
    // Rounds the larger dimension up to an even number, which verifierPairs expects: 21 becomes
    // 22.
    const uint32_t m = static_cast<uint32_t>(v.maxSize + (v.maxSize & 1));

    // Equals 81 * (m + 8) squared: m = 22 gives 72900 bytes per plane, and the limit m = 178 gives
    // 2802276.
    const uint32_t plane = (m + 8) * (81 * m + 648);
    auto *grid = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(plane) * 3));
    if (grid == nullptr)
        return KXD_ERR_MEMORY;
    v.gridPlanes[0] = grid;
    v.gridPlanes[1] = grid + plane;
    v.gridPlanes[2] = grid + 2 * static_cast<size_t>(plane);
    v.gridPlaneBytes = plane;

    // The border part comes first in the block and sampleArea[1] starts behind it. For a = b = 21
    // it is 64 * 50 = 3200 bytes, followed by 441 for the modules.
    const uint32_t border = 64u * static_cast<uint32_t>(a + 8 + b);
    const uint32_t sample = static_cast<uint32_t>(a) * static_cast<uint32_t>(b) + border;
    auto *samples = static_cast<uint8_t *>(std::malloc(sample));
    if (samples == nullptr)
        return KXD_ERR_MEMORY;
    v.sampleArea[0] = samples;
    v.sampleArea[1] = samples + border;
    v.sampleBytes = sample;

    v.codewordArea = static_cast<uint8_t *>(std::malloc(2 * static_cast<size_t>(k)));
    if (v.codewordArea == nullptr)
        return KXD_ERR_MEMORY;
    v.codewordBytes = 2 * static_cast<uint32_t>(k);

    const int32_t s = verifierPairs(static_cast<int32_t>(m));
    auto *pairs = static_cast<uint8_t *>(std::malloc(2 * static_cast<size_t>(s)));
    if (pairs == nullptr)
        return KXD_ERR_MEMORY;
    v.pairArea[0] = pairs;
    v.pairArea[1] = pairs + s;
    v.pairBytes = 2 * static_cast<uint32_t>(s);
    return 0;
}

extern "C" int KXD_FreeVerifier(int handle) {
    if (cdnrck00(handle) != 0)
        return KXD_ERR_HANDLE;
    freeVerifierBuffers(handleSlot);
    return 0;
}

extern "C" int KXD_SetInternal(void) {
    return -1;
}

// Unlike KXD_Destroy this also works with no context, and it resets the operate counters and the
// services too.
void kxd_resetLibraryForTests() {
    if (handleSlot != nullptr) {
        freeVerifierBuffers(handleSlot);
        std::free(handleSlot);
    }
    handleSlot = nullptr;
    instanceCount = 0;
    operateCounters = OperateCounters{};
    frame_setServicesForTests(nullptr);
}
