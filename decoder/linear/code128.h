// Code 128 and GS1-128: the LinearSymbologyIndex 3 row of the slot tables,
// the character classifier shared with the two-line reader and the region
// path, and the value lookup from run lengths used by the recovery.
//
// A character's six element widths are reduced to the five sums of adjacent
// elements, scaled to 11 modules and rounded, and looked up in a table of
// packed sums (four bits per sum, the first sum in bits 16-19). Sums of
// adjacent elements do not change when every bar grows by the same amount,
// so the reading tolerates ink spread.
#pragma once

#include <cstdint>

struct DecoderContext;

// Element widths in modules of the data characters 0-102, the start
// characters A, B, C (103-105) and, for 106, the stop's first six elements
// (its seventh, the final bar of two modules, follows).
inline constexpr const char *code128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "233111",
};

constexpr int32_t kCode128Entries = 114;
constexpr int32_t kCode128StartA = 103;
constexpr int32_t kCode128StartB = 104;
constexpr int32_t kCode128StartC = 105;
constexpr int32_t kCode128Stop = 106;

// Entry sets searched by the classifier.
enum Code128EntrySet : int32_t {
    C128SetAll = 0,
    C128SetStarts = 1, // entries 103-109
    C128SetStops = 2,  // entries 110-113
    C128SetEnds = 3,   // entries 103-113
    C128SetData = 4,   // entries 0-102
};

// Packed sums and character value of an entry (0 / -1 outside 0-113);
// bar modules of a value 0-109 (0 outside).
uint32_t code128_packedSums(int32_t entry);
int32_t code128_entryValue(int32_t entry);
int32_t code128_barModules(int32_t value);

// Classifies six widths in pattern order: entry 0-113 or -1. When refined
// is given it receives verifyTSeq's entry (or -1).
int32_t code128_lookupTSeq(DecoderContext *ctx, const int32_t widths[6], int32_t set,
                           int32_t *refined, int32_t profileMax, int32_t securityLevel);
// Distance of six widths normalised to 1/1024 module (11 modules) from the
// entry's pattern, counting only what lies beyond half a module.
int32_t getDeviation(const int32_t normalised[6], int32_t entry);
// A better data entry for a character whose sums lie near half a module.
int32_t verifyTSeq(DecoderContext *ctx, const int32_t widths[6], int32_t entry, uint32_t packed,
                   int32_t securityLevel);
// Data value 0-102 of six run lengths in whole modules, -1 none.
int32_t code128_CWLookupFromRuns(const int32_t runs[6]);

// Value checks: set *entry to -1 (or correct it). Widths are the six
// widths in reading order; direction 2 reverses them to pattern order.
void code128_checkShape(DecoderContext *ctx, const int32_t widths[6], const int32_t *edges,
                        int32_t *entry, int32_t slot, int32_t direction);
void code128_checkConfusable(const int32_t widths[6], int32_t *entry, int32_t barEstimate,
                             int32_t spaceEstimate, int32_t direction, int32_t slot);

// The slot-table row.
int32_t cd18tr00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd18eo00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd18eD00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
int32_t cd1rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);

// Two-line reader services: character quality and one character's value.
int32_t cd18gcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction);
int32_t cd18gdc0(DecoderContext *ctx, const int32_t widths[6], void *unused, int32_t direction);
