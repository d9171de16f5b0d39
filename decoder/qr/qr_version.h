// QR version: the estimate from the finder geometry and the two 6 x 3
// version-information blocks read straight from the image.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;
struct QrFinderRecord;

// The parts of a fitted finder that the version reader uses: the midpoints
// of the four sides on the centre lines of the outer ring (points 0 and 2 on
// opposite sides, so are 1 and 3) and the centre, all in 1/1024 pixel.
struct QrVersionFinder {
    FixPoint edge[4];
    FixPoint centre;
};

// The 18-bit version-information word of versions 7 to 40 (0 otherwise).
uint32_t qrVersionWord(int32_t version);

// Hamming distance (18 bits) from `word` to the nearest version word, 0 for
// an exact match; `*version` gets its version, the lowest winning ties.
int32_t qsmlcv00(int32_t *version, uint32_t word);

// The version estimated from the centre distances of F0-F1 and F0-F2 in
// module sizes (Q10 internally, rounded) into `*estimate`. 0 done, -1 when a
// finder has no width (nothing written).
int32_t qrEstimateVersion(int32_t *estimate, const QrVersionFinder &f0, const QrVersionFinder &f1,
                          const QrVersionFinder &f2, int32_t a);

// Moves `point` to two thirds of the way from the first to the second edge
// met by a ray from the finder's centre through the point (unchanged when
// fewer than two edges are found). 0 done, 999 stop.
int32_t refineVersionBlockCorner(DecoderContext *ctx, FixPoint *point,
                                 const QrVersionFinder &finder, EdgeProbe *probe);

// The version of the symbol whose finders are records[f0] (corner),
// records[f1] (along the first axis) and records[f2] (along the second);
// `a` names the edge point that starts the numbering. Versions 1-6 come from
// the estimate alone; above it the version blocks are read. Returns the
// version (the caller rejects anything outside 1 to 40; -1 when a finder
// has no width) or 999 on stop.
int32_t qsmlgv02(DecoderContext *ctx, const QrVersionFinder *records, int32_t f0, int32_t f1,
                 int32_t f2, int32_t a, EdgeProbe *probe);

// The version read from the one 6 x 3 block beside a paired finder, straight
// from the image, as an alternative to qsmlgv02. `corner` (0-3) names the
// record's corner point (the centre of one of the finder's corner modules)
// on the symbol's edge across the finder from the block; the module vectors
// are the record's pitches (width[0] along axis[0], width[1] along axis[1],
// 1/1024 pixel per module) times the multipliers a and b (Q10), each turned
// to point from that corner across the finder. The block's three columns
// run along the first vector: seven modules on from the corner lies the
// separator, then the columns of bits 2, 1, 0; its six rows run along the
// second (as beside the upper-right finder; for the lower-left one the
// caller passes the record with its two axes and pitches exchanged). The
// 18 sharpened grey values are split at the mean of the darkest and the
// brightest few. Returns the version 7-40 whose word lies within 3 bits, -1
// when no threshold can be formed, -2 when no word is that near.
int32_t qsmlgv00(DecoderContext *ctx, const QrFinderRecord *record, int32_t a, int32_t b,
                 int32_t corner);
