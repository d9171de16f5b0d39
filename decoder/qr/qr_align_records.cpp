// Alignment-pattern coordinates of a version and the grey read with border
// check that the alignment-pattern searches and cell samplers share.
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/work_image.h"
#include "qr/qr_sample.h"
#include "qr/qr_tables.h"

int32_t qaingc00(DecoderContext *ctx, int32_t x, int32_t y) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || x < 1024 || y < 1024 ||
        static_cast<int64_t>(x) > static_cast<int64_t>(img.width - 2) * 1024 ||
        static_cast<int64_t>(y) > static_cast<int64_t>(img.height - 2) * 1024)
        return 0;
    const int32_t v = fxmtbl01(img.pixels, img.lineDelta, x, y);
    return v == 0 ? 1 : v;
}

int32_t qainfa01(int32_t coordinates[7], int32_t offsets[7], int32_t version) {
    if (version < 2 || version > 40)
        return 0;
    int32_t n = 0;
    for (; n < 7 && qrAlignmentPositions[version][n] != 0; ++n) {
        coordinates[n] = qrAlignmentPositions[version][n];
        offsets[n] = coordinates[n] - coordinates[0];
    }
    return n;
}
