// Building blocks of the 2-D print-quality grading: grid-image filters and
// histograms, thresholds, geometric measures, module and pattern scores,
// codeword-level grades and the choice between the two measuring passes.
// Grades are 4..0 for A..F, -1 not graded.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"
#include "frame/verifier.h"

struct DecoderContext;

// Grading standards.
inline constexpr int32_t GRADE_STANDARD_ISO = 1;
inline constexpr int32_t GRADE_STANDARD_DPM = 2;

// Words of one pass block (30 words, all -1 before a verification).
enum PassWord : int {
    PASS_DECODE = 0,
    PASS_CONTRAST = 1,
    PASS_CONTRAST_GRADE = 2,
    PASS_MODULATION_GRADE = 3,
    PASS_MARGIN_GRADE = 4,
    PASS_SMALLEST_MINIMUM = 5,
    PASS_AXIAL = 6,
    PASS_AXIAL_GRADE = 7,
    PASS_GRID = 8,
    PASS_GRID_GRADE = 9,
    PASS_UNUSED_EC = 10,
    PASS_UNUSED_EC_GRADE = 11,
    PASS_SUBGRADES = 12, // 12-25
    PASS_PATTERN_GRADE = 26,
    PASS_OVERALL = 27,
    PASS_GROWTH_01 = 28,
    PASS_GROWTH_03 = 29,
    PASS_WORDS = 30,
};

// --- grid image ---------------------------------------------------------

// Aperture filters: weighted disc means over 7x7 and 5x5 pixels; the outer
// 3 (2) rows and columns are copied.
void vrfec700(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height);
void vrfec500(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height);
// 256-bin histograms of a rectangle and of a byte array.
void vrferc00(uint32_t *hist, const uint8_t *image, int32_t x, int32_t y, int32_t width,
              int32_t height, int32_t stride);
void vrfehs00(uint32_t *hist, const uint8_t *bytes, int32_t count);
// Lowest and highest occupied bins (256 and 0 for an empty histogram).
void vrfemn00(int32_t *lowest, int32_t *highest, const uint32_t *hist);
// Split threshold with the smallest summed class spread; class means out.
int32_t vrfecm00(int32_t *darkMean, int32_t *lightMean, const uint32_t *hist);
// 255 where the source is above the threshold, else 0.
void vrfebn00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, int32_t threshold);
// Spike removal: the brightest 1/20000 of the pixels replaced by their 3x3
// median. hist is a 256-entry work buffer.
void vrferm00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, uint32_t *hist);

// Whether every array of a symbol fits the verifier buffers: the grid
// image of (margin + modules) * 9 pixels a side, one module value per
// module, and two codeword-area bytes per codeword.
bool verifierFits(const VerifierBuffers *v, int32_t modules01, int32_t modules03, int32_t margin,
                  int32_t codewords);

// --- geometric measures ---------------------------------------------------

// Grade of an unused error-correction percentage.
int32_t gradeUnusedCorrection(int32_t percent);
// Axial non-uniformity from the mean module spacings x (along side 0-1)
// and y (along side 0-3) of the square grid image, rescaled by the real side
// lengths (tenths of a pixel) and module counts; *percent gets the value.
int32_t gradeAxialNonUniformity(int32_t x, int32_t y, int32_t side01, int32_t side03,
                                int32_t modules01, int32_t modules03, int32_t *percent);
// Largest deviation of a boundary from the line through the first boundary
// at the track's mean spacing.
int32_t maxBoundaryDeviation(const int32_t *boundaries, int32_t count);
// Grid non-uniformity from the largest deviations of both tracks (Q10
// pixels, 9 pixels per module); *percent gets percent of a module.
int32_t gradeGridNonUniformity(int32_t dx, int32_t dy, int32_t *percent);
// Quiet-zone centres: a band q modules wide around a grid of module centres
// (row-major, columns x rows, 9216 Q10 per module): the q rows above (left
// band, columns, right band), then the left and right band of every row,
// then the q rows below; each continues the nearest symbol row and column
// by whole modules. Returns the count, (columns + 2q)(rows + 2q) - columns *
// rows.
int32_t extendModuleCentres(FixPoint *out, const FixPoint *centres, int32_t columns, int32_t rows,
                            int32_t q);
// Print growth in percent from alternating dark/light runs (dark first).
int32_t printGrowthPercent(const int32_t *runs, int32_t *scratch, int32_t count);
// Module widths (Q10) of a timing span of `modules` modules from the
// edges a probe found along it (positions from the span start, which is
// the start reference; `span` is the end reference). `finders` far finder
// patterns whose leading edge the probe meets at the span's end add one
// edge each. With exactly one edge between each pair of neighbouring
// modules (modules - 1 + finders edges, the span's own ones ascending
// inside it) the widths run from the start reference to the first edge,
// from edge to edge, and from the last of the span's edges to the end
// reference; otherwise the span is spread evenly over its modules.
// Returns the number of widths (modules), -1 when modules <= 0.
int32_t timingModuleWidths(int32_t *widths, const int32_t *edges, int32_t edgeCount, int32_t span,
                           int32_t modules, int32_t finders);

// Module centres along a track of `modules` modules from its alternating
// dark/light run lengths (Q10, dark first; a leading light track has a
// zero dark run): centres[0..modules-1] out, the index of the module the fit
// started from and the growth offset (Q10). 0, or -1 when the runs do not
// fit the module count. scratch holds 3 * modules + 2 * runCount + 4 words.
int32_t raapgl00(int32_t *centres, int32_t *startIndex, int32_t *growthOffset, const int32_t *runs,
                 int32_t runCount, int32_t modules, int32_t *scratch);
// Tracks module centres from a start centre in one direction (+1 / -1) over
// the edge positions (running sums of the runs, edges[0] = 0). pair is the
// reference dark+light length, growth the growth ratio (1024 = 1).
// Returns the last slot written, -1 on failure.
int32_t trackModuleEdges(int32_t *centres, const int32_t *edges, int32_t runCount, int32_t capacity,
                         int32_t startSlot, int32_t startPosition, int32_t startDark, int32_t pair,
                         int32_t growth, int32_t direction, int32_t totalLength);

// --- parameter grades -------------------------------------------------------

// Symbol contrast (ISO) or cell contrast (DPM) into words 1 and 2.
void vrfgsc00(GradeLevels *levels, int32_t *block);
// Module percentages of a pattern (0..255, 0 on the wrong side).
// type: 0 all light, 1 all dark, 2 alternating from dark, 3 alternating
// from light, 4 dark where flags[i] == 1, 5 each on its own side with up to
// five indexes in flags (-1 none) forced to 0. endKind 1 / 2: the first /
// last module expected opposite to types 0 and 1.
void vrfsmd00(uint8_t *out, const GradeLevels *levels, const uint8_t *values, int32_t type,
              int32_t endKind, int32_t count, const int32_t *flags);
// Grade of one module percentage.
int32_t moduleGrade(int32_t percent);
// Grade of a pattern from its module percentages; scratch holds count bytes.
int32_t vrfsom00(const uint8_t *percentages, uint8_t *scratch, int32_t count, int32_t mode,
                 int32_t standard);
// Grade of a solid dark border line of a Data Matrix from its module values
// (count solid modules) and the value of the module beyond its end, placed
// first (endFirst) or last: pattern score mode 0, and 0 when the line
// breaks up (four light modules in a row, a dark stretch of at most three
// between light ones, or the last three light before a dark end module).
// scratch holds 2 * (count + 1) bytes.
int32_t gradeSolidLine(const GradeLevels *levels, const uint8_t *values, int32_t count,
                       uint8_t endValue, bool endFirst, uint8_t *scratch);
// Best grade of one error-correction block from its codewords' smallest
// module percentages; changed (may be null) marks codewords that error
// correction changed, counted as errors at every level. capacity is the
// block's error capacity t.
int32_t gradeCodewordBlock(const uint8_t *minima, const uint8_t *changed, int32_t count,
                           int32_t capacity, int32_t standard);
// Modulation (word 3), reflectance margin (word 4, -1 under DPM) and the
// smallest codeword percentage met (word 5, 1000 when none) from the
// per-codeword minima and changed flags in symbol codeword order.
// QR Code: version 1-40 and level 0-3 (L, M, Q, H); Micro QR: micro
// symbol number 0-7 (version and level unused), else -1. Returns 0, or -1
// for an unknown symbol.
int32_t gradeQrCodewords(int32_t *block, const uint8_t *minima, const uint8_t *changed,
                         int32_t version, int32_t level, int32_t microSymbol, int32_t standard);
// The same for a Data Matrix size index.
int32_t gradeDataMatrixCodewords(int32_t *block, const uint8_t *minima, const uint8_t *changed,
                                 int32_t sizeIndex, int32_t standard);
// Overall grade of a pass block into word 27.
void vrffsg00(int32_t *block);
// Index of the pass to report from two pass blocks.
int32_t vrfpbs00(const int32_t *pass0, const int32_t *pass1);

// Grades the 2-D symbol just decoded (vrfdgx00): 0 graded, -1 grading off
// (standard not 1 or 2), no image or the symbol off it, -2 the symbol does
// not fit the verifier buffers, -3 a symbology that is not graded (other
// than QR Code, Micro QR and square Data Matrix).
int32_t gradeSymbol2d(DecoderContext *ctx);

// Moves the four corners of a symbol's outline (in order around it, Q10
// pixels) onto its sides: a border probe across each side from its first
// corner finds the edge at a quarter and at three quarters along it, and
// the corners become the crossings of consecutive side lines. Mode 1
// probes the located symbol in the caller's image that the report holds:
// across the side's normal, a module and a half long, the band half the
// side wide. Mode 0 probes the grid image of a grading pass (the current
// image, the outline's corners clockwise from the top left): axis-aligned,
// two modules long, the band a quarter of the side's modules at nine
// pixels each. polarity +1 dark symbol on light, -1 light on dark. 0, or
// -1..-4 for the side whose probe failed (corners unchanged).
int32_t refineSymbolBorders(DecoderContext *ctx, FixPoint c[4], int32_t columns, int32_t rows,
                            int32_t polarity, int32_t mode);

// Grading percentage of one codeword module (saturated at 255), as the
// grading decodes read it through vrfdtm00 from the report's levels.
uint8_t codewordModulePercent(const GradeLevels *levels, int32_t grey);
