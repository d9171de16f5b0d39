// Small services that the linear paths share.
#pragma once

#include <cstdint>

struct SymbolQuad;

// Pearson correlation of x and y times 1024; 0 when undefined.
int32_t uil1cc00(const int32_t *x, const int32_t *y, int32_t n);
// Turns a quadrilateral by 180 degrees (corners 0 and 2, 1 and 3 swap).
void uil1sc00(SymbolQuad *quad);

struct DecoderContext;

// Contrast class 18, 13, 9 or 5 of slot 0's first-line levels.
int32_t uil1gt04(const DecoderContext *ctx);
// 1 when the spaces of slot 1 look washed out (retake the line darker).
int32_t uil1vp00(DecoderContext *ctx);

// A run counter: value -1 is empty.
struct RunCounter {
    int32_t count;
    int32_t value;
};
void uil1cv01(RunCounter *record, int32_t v);

// A vote over up to eight distinct values; n below 0 leaves it alone.
struct ValueVote {
    int32_t repeats;
    int32_t n;
    int32_t values[8];
};
void uil1cv03(ValueVote *record, int32_t v);

// One bar line found by special line finding: its two end points (pixels),
// squared length (bar height) and position along the segment (pixels).
struct SpecialLine {
    int32_t start[2];
    int32_t end[2];
    int32_t height;
    int32_t position;
};

// Chooses the line of a region from the records a, b (and c, between them,
// for form 3): 0 with start, end and span written, -1 none.
int32_t uil1cm00(DecoderContext *ctx, int32_t start[2], int32_t end[2], int32_t *span,
                 const int32_t lines[3], int32_t form, const SpecialLine *records,
                 int32_t recordCount);

constexpr int kSpecialLines = 16;

// Special line finding along a segment S-E across the bars (pixels): three
// parallel profiles, and for each bar whose width (tenths of a sample) lies
// strictly between the limits, the bar line through it. Record 0 is the
// segment itself. Returns the number of records, -1 / -2 when the profiles
// do not agree or do not suit. Form 0 also refuses a region whose first
// elements are all of about one width while GS1 DataBar is enabled; form 1
// (the region path's) does not; form 2 is form 1 with the parallel
// profiles half as far apart (2 px for modules under 3.5 px), for rows of
// stacked symbols only a few pixels tall.
constexpr int32_t kSpecialLinesClose = 2;
int32_t uil1gt03(DecoderContext *ctx, const int32_t S[2], const int32_t E[2], int32_t widthLow,
                 int32_t widthHigh, SpecialLine records[kSpecialLines], int32_t form = 0);
// The records special line finding kept for a segment.
struct SpecialLineSet {
    SpecialLine records[kSpecialLines];
    int32_t count = 0;
    // Segments whose parallel profiles agreed (special line finding gave
    // records), chosen or not.
    int32_t agreed = 0;
};

// Over up to three segments (x0, y0, x1, y1): the first whose bar lines
// give a region's line (start, end, span; the chosen record; the segment's
// records when `kept` is given). Returns the segment's number, 3 when
// none does.
int32_t uil1gt02(DecoderContext *ctx, int32_t start[2], int32_t end[2], int32_t *span,
                 const int32_t segments[][4], int32_t segmentCount, int32_t widthLow,
                 int32_t widthHigh, int32_t *chosen, SpecialLineSet *kept = nullptr,
                 int32_t form = 0);

// Whether a 2 of 5 read (Interleaved, Straight or IATA: codes whose stop
// passes inside a character) is only part of a longer symbol. A light
// scratch across the bars can end a read inside the symbol, and the first
// three elements of an Interleaved 2 of 5 character (wide bar, narrow
// space, narrow bar) pass for its stop: the read is a valid shorter
// symbol. The read's quadrilateral has its end lines A0-A1 and B0-B1 (A0
// and B0 on one side); scan lines 3, 5 and 7 of eleven between them are
// probed twelve modules outwards past both ends, and three or more dark
// runs there mean the bars go on. A frame or box edge shows one dark run
// there (two if the end cuts its last bar). `module` is in tenths of a
// pixel; other symbologies are never refused.
bool linear_partOfLongerSymbol(DecoderContext *ctx, const int32_t A0[2], const int32_t A1[2],
                               const int32_t B0[2], const int32_t B1[2], int64_t module);
// Whether an Interleaved 2 of 5 read holds fewer pairs than the extent its
// bars were found over: even with wide elements three times the narrow,
// its symbol would end more than half a pair (nine modules) short of
// `extent` (pixels). A line that leaves the bars early (past a scratch, or
// across the bars' ends) reads a valid shorter symbol, the start of a
// character passing for the stop. `module` is in tenths of a pixel; other
// symbologies are never refused.
bool linear_shorterThanExtent(const DecoderContext *ctx, int64_t extent, int64_t module);
