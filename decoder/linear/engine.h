// The linear scan-line engine: the per-symbology slot tables and their
// contracts, the start searches, the services every decode slot calls,
// element extraction, the vote over lines and the scan-line drivers.
//
// Units: edge positions and element widths are in tenths of a sample
// (level-method widths are ink areas, see extractElements). Decode slots
// answer 0 decoded and accepted, -30 nothing found, -31 a partial read left
// for the vote, -32 a complete read refused by the get-data slot, -33/-34
// (UPC/EAN) stop re-sampling; get-data slots answer 1 accepted, 0 refused.
#pragma once

#include <cstdint>

#include "linear/linear_state.h"

struct DecoderContext;

enum LinearSymbologyIndex : int32_t {
    LinCode39 = 0,
    LinInterleaved2of5 = 1,
    LinCodabar = 2,
    LinCode128 = 3,
    LinCode93 = 4,
    LinUpcEan = 5,
    LinUpcE = 6,
    LinPdf417 = 7,
    LinStraight2of5 = 8,
    LinMsi = 9,
    LinPlessey = 10,
    LinCode11 = 11,
    LinMatrix2of5 = 12,
    LinTelepen = 13,
    LinHongKong2of5 = 14,
    LinNec2of5 = 15,
    LinIata2of5 = 16,
    LinCode49 = 17,
};

constexpr int32_t kLinearDecoded = 0;
constexpr int32_t kLinearNothing = -30;
constexpr int32_t kLinearPartial = -31;
constexpr int32_t kLinearRefused = -32;
constexpr int32_t kLinearStop = 999;

// Start slot: 1 start read forwards, 2 stop read backwards, 0 neither (also
// when count is too small for the pattern, which may be as small as 7). On
// non-zero it writes the bar and space module estimates.
using LinearStartFn = int32_t (*)(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut,
                                  const int32_t *edges, const int32_t *widths, int32_t count);
// Decode slot: direction 1 start read forwards, 2 list begins with the stop
// read backwards. Writes lineCharValues/Qualities of `slot` (from 0 upwards
// forwards, from 99 downwards backwards), at most 100 characters.
using LinearDecodeFn = int32_t (*)(DecoderContext *ctx, int32_t slot, int32_t *edges,
                                   int32_t *widths, int32_t count, int32_t direction);
// Get-data slot: converts count character values to the result; 1 or 0.
using LinearGetDataFn = int32_t (*)(DecoderContext *ctx, int32_t *values, int32_t *qualities,
                                    int32_t count);
// Reference decode for 1D grading: non-zero when the elements decode.
using LinearRefDecodeFn = int32_t (*)(DecoderContext *ctx, int32_t *figureOut, int32_t *edges,
                                      int32_t *widths, int32_t *widthOut, int32_t count,
                                      int32_t slot);
// Profile-to-elements front end (sml1sa00, sml1sa01).
using LinearFrontEndFn = int32_t (*)(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1, int32_t contrastMode, int32_t firstSample,
                                     int32_t slot, int32_t firstLine);
// Two-line reader services of each family: character quality (percent) and
// character value (-1 when none).
using LinearCharQualityFn = int32_t (*)(const int32_t *edges, int32_t *barEst, int32_t *spaceEst,
                                        int32_t value, int32_t direction);
using LinearCharDecodeFn = int32_t (*)(const int32_t *widths, int32_t family, int32_t direction);

// The five slot tables. An empty (null) entry means the symbology's row has
// not been built: the engine skips it as if nothing were found.
extern const LinearStartFn linearStartTable[kLinearSymbologies];
extern const LinearDecodeFn linearDecodeTable[kLinearSymbologies];
extern const LinearGetDataFn linearGetDataTable[kLinearSymbologies];
extern const LinearRefDecodeFn linearRefDecodeTable[kLinearSymbologies - 1];
extern const LinearFrontEndFn linearFrontEndTable[2];

// A view of the five tables; the engine reads the slots through it.
struct LinearSlotTables {
    const LinearStartFn *start;         // 18 entries
    const LinearDecodeFn *decode;       // 18 entries
    const LinearGetDataFn *getData;     // 18 entries
    const LinearRefDecodeFn *refDecode; // 17 entries
    const LinearFrontEndFn *frontEnd;   // 2 entries
};
extern const LinearSlotTables linearBuiltInTables;

// Slot lookups: null when the index is outside the table or its slot is empty.
LinearStartFn linear_startSlot(const DecoderContext *ctx, int32_t index);
LinearDecodeFn linear_decodeSlot(const DecoderContext *ctx, int32_t index);
LinearGetDataFn linear_getDataSlot(const DecoderContext *ctx, int32_t index);
LinearRefDecodeFn linear_refDecodeSlot(const DecoderContext *ctx, int32_t index);
LinearFrontEndFn linear_frontEndSlot(const DecoderContext *ctx, int32_t index);

int32_t dummy_decode(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths,
                     int32_t count, int32_t direction);
int32_t dummy_getData(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
// Reference decode of the symbologies grading does not cover: -1.
int32_t dmyrdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);

// Read-only per-symbology tables (tenths of a sample, modules, elements).
extern const int32_t linearConfirmModuleLimit[kLinearSymbologies];
extern const int32_t linearEarlyModuleLimit[kLinearSymbologies];
extern const int32_t linearWindowModules[kLinearSymbologies];
extern const int32_t linearStartElements[kLinearSymbologies];

// 1 when the symbology of the index is enabled by the active masks.
int32_t linear_symbologyEnabled(const DecoderContext *ctx, int32_t index);

// --- Engine services ---------------------------------------------------

// Character quality (percent) of n elements given by n + 1 edges against
// the two estimates, which it refines when the quality beats threshold.
int32_t cd1gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t n,
                 int32_t modules, int32_t pattern, int32_t direction, int32_t threshold,
                 int32_t family);
// Edge re-synchronisation: 0 in tolerance, -2 beyond it, -1 too few elements.
int32_t cd1gcp00(int32_t *index, const int32_t *expected, const int32_t *edges, int32_t count,
                 int32_t need, int32_t tolerance);
// 1 when the module estimate is too small to try the vote during a sweep.
int32_t cd1imx00(int32_t moduleEstimate, int32_t index, int32_t securityLevel);
// Switches samplingStep between 1 and 2 with the width estimates.
void cd1ajr00(DecoderContext *ctx, int32_t moduleEstimate);

// Start search of the 17-line drivers over slots 1 and 0: 1 or 2, 0 none.
int32_t cd1css00(DecoderContext *ctx, int32_t wanted);
// Start (pass 0) and stop (pass 1) agreement: LinearSymbologyIndex or -1.
int32_t cd1tss00(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t count,
                 int32_t pass);

// --- Element extraction ------------------------------------------------

// Extracts samples[0..n-1] into the probe edge slot: number of elements,
// -1 no edge, -2 too little contrast, 0 a later line unlike the first,
// -3 at 512 edges. `derivative` nonzero: slot 0's extraction also reads
// the derivative edges into slot 1 at modules of 2 px and more; 2: only
// those (slot 0 keeps no elements, the result is slot 1's count).
int32_t extractElements(DecoderContext *ctx, int32_t slot, int32_t *samples, int32_t n,
                        int32_t divisorMode, int32_t firstLine, int32_t derivative);
int32_t sml1sa00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t firstSample, int32_t slot, int32_t firstLine);
int32_t sml1sa01(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t firstSample, int32_t slot, int32_t firstLine);
// The engine's sampler: -1 no samples, -4 Codabar start not found, else the
// result of the final extraction into slot 0.
int32_t sml1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t charsPerWindow, int32_t contrastMode, int32_t useCharWidth,
                 int32_t firstLine);
// The current profile brightened (contrast mode 2) and read again as the
// sampler does, but only into the derivative slot 1 (modules of 2 px and
// more): for a reader that reads that slot alone.
int32_t linear_boostEdgeSlot(DecoderContext *ctx);
// The same into the level slot 0 alone (slot 1 keeps no elements).
int32_t linear_boostLevelSlot(DecoderContext *ctx);
int32_t sml1gt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t slot, int32_t firstLine);
int32_t sml1pe01(DecoderContext *ctx);
int32_t sml1gge0(DecoderContext *ctx, int32_t profileMax, int32_t profileMin, int32_t slot,
                 int32_t divisor);
// PDF417 row segment: samples (contrast mode 1), normalises (2) or takes as
// it is (0; 3 sampled already, levels measured as for 1) the profile, reads the first
// codeword's edges by the derivative method into slot 1 (with bar marks and
// balanced edge distances) and the whole line by the level method into
// slot 0. The level count, -1 no samples, -2 too light, -3 at 512 edges.
int32_t sml1gt02(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t expectedWidth, int32_t tolerance, int32_t widthCheck, int32_t contrastMode,
                 int32_t polarityMode);
// Evens out up to seven edge-to-similar-edge distances of slot `slot`'s
// first codeword by moving the darker (or lighter) edge of each pair to the
// other's grey level.
void TSeqBalance(int32_t *distances, DecoderContext *ctx, int32_t count, int32_t slot);
// Difference profile (span 1 or 2) of the samples into the profile's
// derivative buffer; false when the profile is too short for one sample.
bool linear_profileDerivative(DecoderContext *ctx, const int32_t *s, int32_t n, int32_t span);
// Position in tenths where the profile crosses the doubled level L between
// samples j and j + 1.
int32_t linear_levelCrossing(const int32_t *s, int32_t j, int32_t L);
// Least and greatest of values[from .. from + len - 1] (one value when len
// is below 1), the window kept inside the n values (n >= 1).
void linear_profileRange(const int32_t *values, int32_t n, int32_t from, int32_t len, int32_t *mn,
                         int32_t *mx);

// --- Vote and confirmation -------------------------------------------

void cd1iiv00(DecoderContext *ctx);
void cd1clv00(DecoderContext *ctx, int32_t slot, int32_t direction);
// A line read from end to end: its `count` characters go to the vote, then to
// the symbology's get-data rule. Forward reads lie at the start of the
// character arrays, backward reads end at their last entry. Returns
// kLinearDecoded when the rule accepts them, else `refusedResult`.
int32_t linear_finishCompleteLine(DecoderContext *ctx, int32_t slot, int32_t direction,
                                  bool forward, int32_t *values, int32_t *qualities, int32_t count,
                                  LinearGetDataFn getData, int32_t refusedResult);
// Decodability of one character of a two-width code in a reference
// re-decode: the n element widths from edge `at` against the character's
// threshold t; the smallest wide and the largest narrow element as percent of
// the mean wide and mean narrow distance to t. Returns the lower of that and
// `figure`.
int32_t linear_twoWidthMargin(const int32_t *edges, int32_t at, int32_t n, int32_t t,
                              int32_t meanNarrow, int32_t meanWide, int32_t figure);
void cd1snc00(DecoderContext *ctx, int32_t count);
int32_t cd1vtd00(DecoderContext *ctx, int32_t line, int32_t length, int32_t minLines,
                 int32_t strict, int32_t mode);
void cd1egr01(DecoderContext *ctx, int32_t *readCount);

// --- Scan-line drivers -------------------------------------------------

// Region start search: -40 found, -42 PDF417 start or stop, -41 none.
int32_t cd1gsd00(DecoderContext *ctx, int32_t *side, int32_t *startResult, int32_t ends[2],
                 int32_t slot);
// One region line: the decode slot's result, 999 stop.
int32_t cd1dcd01(DecoderContext *ctx, int32_t side, int32_t startResult, const int32_t ends[2],
                 int32_t slot);
// 17-line read of the result quadrilateral: 0 decoded, -1 not, 999 stop.
int32_t cd1dcd00(DecoderContext *ctx);
// The same over the enlarged copy the line path prepared.
int32_t cd1dcd02(DecoderContext *ctx);

// Element offsets from a UPC/EAN start to its end guard.
extern const int32_t upcEndGuardOffsets[3];
