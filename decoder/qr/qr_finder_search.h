// Stages of the QR finder search that its tests reach directly: the retry
// of a small symbol on a pre-conditioned window and the end of a candidate.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_locate.h"

struct DecoderContext;

// Where the finder candidate lies: its three border points, the Q10 unit
// vector along the border (from point 1 to point 2), the orientation hint
// of the outline fit, the probe length of the fit (samples) and whether the
// candidate passed the loose test only.
struct QrCandidateGeometry {
    FixPoint points[3];
    int32_t dx;
    int32_t dy;
    int32_t hint;
    int32_t fitLength;
    int32_t loose;
};

// Points the probe across the finder border at point k of the candidate:
// direction (dy, -dx), perpendicular step (dx, dy), start 3 pixels outside.
void aimQrFinderProbe(EdgeProbe *probe, const QrCandidateGeometry *g, int32_t k);

// The retry of a small symbol on the pre-conditioned window that the road
// left (2x up-sampled for fine modules, else sharpened). Returns the road's
// new result, or m when the retry does not run. The window must leave the
// filter's margin inside the image.
int32_t retryQrOnWindow(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4],
                        int32_t *version, QrPreconditionWindow *window,
                        const QrCandidateGeometry *g, int32_t m);

// The end of a QR candidate: 999 stops, 0 delivers the result; any other
// result reports a located but undecoded symbol (status 63) once per decode
// and gives -1.
int32_t finishQrCandidate(DecoderContext *ctx, int32_t m);
