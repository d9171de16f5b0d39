// The search pass: a grid of rows and columns swept outward from the
// window's centre, up to three times, each line's edges handed to the run
// walker.
#pragma once

#include <cstdint>

struct DecoderContext;
struct ImageDesc;

// One search pass over the current image's search window. first = 1 empties
// the found-symbol lists 0, 2, 3, 4 and 5 first. 999 when no symbology is
// enabled or a sweep stopped, else 0.
int32_t dtcsmo00(DecoderContext *ctx, int32_t first);
// One sweep of the grid centred on (x0, y0) with the given spacing;
// `threshold` becomes lineEdgeThreshold; mode 0, 1 or 2. 0 or 999.
int32_t sweepScanLines(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t threshold, int32_t step,
                       int32_t mode);
// Edges of one row (isColumn 0, at y = lineCoord) or column of the current
// image between start and end (exclusive) into the scan-line edge list.
// Returns the entry count, sentinels included.
int32_t search_extractLineEdges(DecoderContext *ctx, int32_t isColumn, int32_t lineCoord,
                                int32_t start, int32_t end);
// Noise level of an image: the median, over every fourth pixel of every
// fourth row of the image's middle half, of the smaller grey difference to
// the right and the lower neighbour (about 0.55 sigma of grey noise; an
// edge or a bar leaves one of the two small).
int32_t search_noiseLevel(const ImageDesc &image);
// The most marks of one polarity that the first sweep met in one group of
// neighbouring cells of the caller's image, each holding two or more of
// them, where the group keeps clear of the image's outermost cells, its
// box of cells is at most twice as long as wide and it holds 45 % or more
// of the marks of all groups of two cells or more: the dots of a symbol,
// unlike a display's or a halftone screen's, which reach the edge, a line
// of text, or the blobs of turned fabric or wood, spread over many groups.
int32_t search_dotCluster(const DecoderContext *ctx);
// The share in percent of the cells of that grid holding two or more marks
// of one polarity (the larger of the two).
int32_t search_dotCover(const DecoderContext *ctx);
// Third-sweep threshold from a 256-bin histogram of the image's middle.
int32_t search_thirdSweepThreshold(const int32_t *histogram);
