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
