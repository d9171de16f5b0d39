// Stand-ins until the Han Xin finder fit lands: no Han Xin finder.
#include "qr/qr_hanxin.h"

int32_t traceHanXinFinderSide(DecoderContext *, FixPoint *, int32_t *meanWidth, EdgeProbe *,
                              int32_t) {
    *meanWidth = 0;
    return 0;
}

int32_t fitHanXinFinder(DecoderContext *, QrFinderRecord *, EdgeProbe *, int32_t, int32_t) {
    return -5;
}

int32_t searchHanXinFinder(DecoderContext *, EdgeProbe *, QrFinderRecord *, const QrFinderRecord *,
                           int32_t, int32_t, int32_t) {
    return 0;
}
