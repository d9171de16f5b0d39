// The low-resolution readers: profile primitives, the readers and their
// dispatch. iilwes00 and lwrsdc00, the entry of the linear region decoder,
// are declared in databar/databar_api.h.
#pragma once

#include <cstdint>

#include "databar/lowres_state.h"

struct DecoderContext;

// Profile primitives. Each works on the block; results 0/1 or -1 as said.
// Extremum search: extremumCount, 0 when the profile gives none usable.
int32_t gtoclm00(LowResScanParams *p);
// minLevel and maxLevel over extremumLevels.
void fnmnma00(LowResScanParams *p);
// The longest stretch between two quiet zones (bright runs >= highLevel of
// more than quietZoneMin samples); 1 when at least stretchMinLength long.
int32_t fncdbu00(LowResScanParams *p);
// The first stretch framed by quiet zones (runs >= midLevel).
int32_t fnsmob00(LowResScanParams *p);
// Sub-sample position of the extremum at `index` (1/1024), from the
// parabola through it and its two neighbours.
int32_t xaaoii00(const int32_t *samples, int32_t index);
// values read at a 1/1024 position with linear interpolation; -1 outside.
int32_t xneplt00(int32_t position, const int32_t *values, int32_t count);
// x mapped through the breakpoints xs (1/1024) onto ys; -1 outside.
int32_t xitroa00(int32_t x, const int32_t *xs, int32_t count, const int32_t *ys);
// Where the profile crosses `level` between index and index + 1 (1/1024).
int32_t xnepla00(const int32_t *samples, int32_t index, int32_t level, int32_t *out);
// minima and maxima records of the region, with positions.
void bidlwd00(LowResScanParams *p);
// The same without positions, sorted by level, with gap lists and counts.
void gtienr00(LowResScanParams *p);
// The wide-flagged records merged by sample index into wideElements.
void bidiev00(LowResScanParams *p);
// 1 when minModuleSize <= moduleSize <= maxModuleSize.
int32_t cekape00(const LowResScanParams *p);
// qsort comparators: records by level ascending, gaps by gap descending.
// Ties are broken by sample index and level, so that every qsort gives the
// same order.
int CompareWideLevels(const void *a, const void *b);
int CompareTGaps(const void *a, const void *b);

// Helpers the readers share.
// Records of the region [first, last] (inclusive) of the extremum list,
// each list stopping at `capacity`; positions when asked.
void lowres_collect(const LowResScanParams *p, int32_t first, int32_t last, bool withPositions,
                    ExtremumRecord *minima, int32_t *minimaCount, ExtremumRecord *maxima,
                    int32_t *maximaCount, int32_t capacity);
// Sorts the records by level, builds the gap lists of the sorted records
// (sorted by gap, largest first) and returns the class count: the number of
// leading gaps of at least max(2, largest / 4), at most count - 1 and at
// most `limit`; 0 for fewer than two records. Maxima gaps take the upper
// level of each step, minima gaps the lower.
int32_t lowres_levelClasses(ExtremumRecord *records, int32_t count, bool maxima, LevelGap *gaps,
                            int32_t limit);
// The start of every reader: its work area, the contrast, the extremum
// search and a time check. 0 go on, -1 no extrema, 999 stop.
int32_t lowres_beginReader(DecoderContext *ctx, LowResScanParams *p, void *work,
                           int32_t minContrast);
// An accepted read: the symbol's ends from the region in reading order.
int32_t lowres_accept(LowResScanParams *p, int32_t forward);
// The standard normal distribution function (tabled; 0 and 1 beyond five).
float lowres_normalCdf(float z);
// Sub-sample position of the extremum at sample `index` of the profile
// (its own sample at either end of the profile).
int32_t lowres_position(const LowResScanParams *p, int32_t index);

// A character's key path in the timing tree of its group (the kinds of its
// wide elements): narrow-element counts between wide elements, level by
// level, and the character value at the end.
struct KeyPath {
    int8_t group;
    int8_t keys[4];
    uint8_t value;
};
// The key at `level` among the paths of `group` whose earlier keys equal
// `prefix`, closest to the measure: the error |key * unit + offset - target|
// is smallest (the smaller key on a tie). Returns the error, or -1 when no
// path is left; the key and the first value under it go to key and value.
int64_t lowres_closestKey(const KeyPath *paths, int32_t count, int32_t group, int32_t level,
                          const int32_t *prefix, int64_t unit, int64_t offset, int64_t target,
                          int32_t *key, int32_t *value);

// The readers: 0 decoded and accepted, -1 nothing, 999 stop.
int32_t lwre1800(DecoderContext *ctx, LowResScanParams *p); // Code 128
int32_t lwrsc900(DecoderContext *ctx, LowResScanParams *p); // Code 93
int32_t lwrsmi00(DecoderContext *ctx, LowResScanParams *p); // MSI
int32_t lwrec300(DecoderContext *ctx, LowResScanParams *p); // Code 39
int32_t decodeCode39Profile(DecoderContext *ctx, LowResScanParams *p);
int32_t lwresi00(DecoderContext *ctx, LowResScanParams *p); // Interleaved 2 of 5
int32_t lwrecb00(DecoderContext *ctx, LowResScanParams *p); // Codabar
int32_t decodeCodabarDirection(DecoderContext *ctx, LowResScanParams *p);
int32_t lwreuc00(DecoderContext *ctx, LowResScanParams *p); // UPC/EAN
// One UPC/EAN reading direction (p->forward): 1 when exactly one form gave
// exactly one candidate, stored in result slot `slot` of the reader's work
// area (0 or 1); 0 none; 999 stop.
int32_t decodeUpcEanDirection(DecoderContext *ctx, LowResScanParams *p, int32_t slot);
// One half of digit windows from work.halfEnd; 1 read, 0 not.
int32_t decodeUpcEanHalf(const LowResScanParams &p, UpcLowResWork &work, int32_t first,
                         int32_t digits, int32_t parityMask, bool rightHalf);
// Up to four threshold candidates (written to out, their count returned)
// from the ascending levels [first, last]: the level on the element's side
// of the largest step (bars the darker, spaces the brighter), then distinct
// levels next to it, alternately across the step and away from it.
int32_t upcThresholdCandidates(const int32_t *levels, int32_t first, int32_t last, bool bars,
                               int32_t *out);
// Orders UpcElements: bars before spaces, each by quality ascending.
int HFactorCompare(const void *a, const void *b);

// The dispatcher's table, in its order; a test may put a table of its own
// in place (null restores the built-in one).
using LowResReaderFn = int32_t (*)(DecoderContext *, LowResScanParams *);
struct LowResReaders {
    LowResReaderFn code128, code93, msi, code39, i2of5, codabar, upcEan;
};
extern const LowResReaders lowResReadersDefault;
void lowres_setReadersForTests(const LowResReaders *readers);
// Two readers take a result only when exactly one of two trials succeeds:
// Code 128 tries two character counts (trial 0 and 1), UPC/EAN reads both
// directions (trial 0 forward). A test may filter each trial's outcome (1
// success, 0 none) to reach that rule; null, the default, leaves them be.
using LowResTrialFilter = int32_t (*)(int32_t trial, int32_t outcome);
void lowres_setTrialFilterForTests(LowResTrialFilter filter);
int32_t lowres_filterTrial(int32_t trial, int32_t outcome);

// Shared with the tests: the check digits of MSI over the first k digits.
bool checkMsiMod10(const int32_t *digits, int32_t k);
bool checkMsiMod11(const int32_t *digits, int32_t n);
