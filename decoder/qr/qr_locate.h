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
