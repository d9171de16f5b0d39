// Stand-in until the symbol outline lands: nothing sampled.
#include "qr/qr_outline.h"

// Neither function reads a pixel: the first reports an untraceable border with -27, the second
// clears the alignment count and reports that no route ran.
int32_t qcregt00(DecoderContext *, QrFinderRecord *, const QrFinderTriple *, int32_t, int32_t,
                 int32_t, int32_t, int32_t) {
    return -27;
}
int32_t chooseQrSampling(DecoderContext *, QrReferenceQuad *, EdgeProbe *, QrFinderRecord *,
                         const QrFinderTriple *, int32_t *alignmentCount, int32_t, int32_t,
                         uint32_t) {
    *alignmentCount = 0;
    return -1;
}
