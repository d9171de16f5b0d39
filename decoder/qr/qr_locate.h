// The QR road from one fitted finder: the search for the two other finders,
// their roles and labels, the triple check, and the hand-over to the outline.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"

struct DecoderContext;

// Window around a located symbol for the pre-conditioned retry: flags bit 0
// window set, bit 1 window 2x up-sampled, bit 2 this call is the retry;
// left, top, width, height in pixels.
struct QrPreconditionWindow {
    int32_t flags;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Locates and decodes a QR Code (or Micro QR) symbol from finders[0]. The
// version estimate is set to -1 first. 999 stop, 0 decoded, -24 no second
// or third finder, -25 version estimate out of range, -26 only Micro QR of
// the family enabled, -1 triple rejected, or the outline's result.
int32_t locateQrFromFinder(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4],
                           int32_t *version, QrPreconditionWindow *window);

// Looks for another finder along one axis of `source` and fits it into
// `dest`. search is 1 for the second finder, 2 for the third (the fit's
// mode); side 0/1 scans forwards/backwards along the centre line of the
// first axis (lines[1]), side 3/2 forwards/backwards along that of the second
// (lines[4]); expected is the distance in pixels the finder should lie at (0
// when none is expected). Where no finder is seen beside a visible timing
// pattern, a neighbour is synthesised from it (dest->synthesised = 1).
// Returns the distance in pixels from the scan start to the far edge of the
// finder found (1 to 998), 0 when none, 999 stop. `reference` is the third
// record of the search; it is not read.
int32_t searchFinderAlongAxis(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *dest,
                              const QrFinderRecord *source, const QrFinderRecord *reference,
                              int32_t search, int32_t side, int32_t expected);

// Relabels the four side points of the record so that, seen with the
// reference point on the side of side[(slot + 2) & 3], side[slot] is the
// side away from the reference and the labels run clockwise on the image
// (y downwards).
void orderFinderCorners(QrFinderRecord *record, FixPoint reference, int32_t slot);

// Checks a finder triple: 0 accepted, -1 the shorter leg (F0-F1 or F0-F2,
// whole pixels) is below 366/1024 of the longer, -2 the two records other
// than record 0 disagree on their timing-pattern module counts by more than
// 2 while one of them is synthesised.
int32_t lctr2vfi(const QrFinderRecord finders[4], const QrFinderTriple *triple);

// Settles the roles of an arrangement (f0 corner, f1 and f2 along the axes,
// slot a): f1 and f2 exchange when they turn the wrong way on the image, then
// the side points of the three records are labelled for slots a, a+1, a+2.
void qrArrangeFinders(QrFinderRecord finders[4], QrFinderTriple *triple);
