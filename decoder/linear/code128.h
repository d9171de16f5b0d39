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
