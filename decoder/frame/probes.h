// Edge probes: band profiles along a line of the image, their derivative and
// the edges (derivative extrema) with sub-sample positions.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

constexpr int32_t kProbeOutside = -99; // the band reaches the image border
constexpr int32_t kProbeTooLong = -98; // more than 2048 samples with margins

void lctd2pb0(EdgeProbe *probe, int32_t stepX, int32_t stepY, int32_t length, int32_t polaritySign,
              int32_t ratioDen, int32_t ratioNum);
int32_t poeeEg02(DecoderContext *ctx, EdgeProbe *probe);
int32_t poeeEg01(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, int32_t mode);
int32_t poeeEg00(DecoderContext *ctx, EdgeProbe *probe, FixPoint *out, int32_t slot);
int32_t poeeEg03(DecoderContext *ctx, FixPoint *out, EdgeProbe *probe, int32_t px, int32_t py,
                 int32_t offset);
int32_t poeeFr01(DecoderContext *ctx, EdgeProbe *probe, int32_t slot);
// The first edge that poeeFr01 finds in the first n values of a derivative
// with threshold t: its index, -1 when none. poeeFr01 leaves the derivative
// of its whole probe in the context (ctx->linear.profile.derivative), so a
// caller that wants the first edges of shorter probes from the same start
// reads them from one long probe.
int32_t probes_firstEdgeIndex(const int32_t *d, int32_t n, int32_t t);
// Whether poeeEg01 in mode 1 on the probe as it stands could give a first
// edge at derivative index `last` or before: a fall beyond the threshold
// that is a local least slope within indices 1..last. False guarantees that
// the full probe has no edge or a first edge past sample last + 1/2 (also
// when the band reaches the image border). Computes only the first last + 2
// slopes; the probe itself is left as it was. Fills the context's profile
// buffers as a probe does.
bool probes_fallWithin(DecoderContext *ctx, const EdgeProbe *probe, int32_t last);
// The first edge of poeeEg01 in mode 1 alone, for a caller that reads no
// other: the same return for a band reaching the image border or too long,
// -1 when poeeEg01 finds no edge, else 0 with the slot's first edge and the
// probe's first-edge records, slopes and normaliser as poeeEg01 leaves them
// (the profile and its derivative too). The slot's other edges and widths
// are not filled and its count is 0 whatever the probe holds past the
// first edge: the selection stops at the first rise after it.
int32_t probes_firstEdge(DecoderContext *ctx, EdgeProbe *probe, int32_t slot);
int32_t poeeMe00(DecoderContext *ctx, EdgeProbe *probe, FixPoint *out, int32_t *position,
                 int32_t *strength, int32_t slot);
int32_t poeeEs00(DecoderContext *ctx, EdgeProbe *probe, int32_t *strengths, int32_t capacity,
                 int32_t slot);
int32_t poeeEc00(DecoderContext *ctx, EdgeProbe *probe, int32_t lineStart, int32_t lineEnd);
int32_t poeeBr00(DecoderContext *ctx, BorderRecord *border, EdgeProbe *probe,
                 const BorderStart *start);
int32_t poeeBr01(DecoderContext *ctx, FixLine *out, int32_t x, int32_t y, EdgeProbe *probe);
