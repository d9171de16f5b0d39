// Temporary link until the result record and the active settings land.
#include "qr/qr_link.h"

#include "frame/context.h"

namespace {
uint8_t gText[7100];
QrTextOut gOut;
} // namespace

int qrLinkPendingModel1 = 1;
int qrLinkPendingEci = 0;
int qrLinkPendingCapture = 0;
const QrTextOut *qrLinkPendingText() {
    return &gOut;
}

int qrLinkTimeUp(DecoderContext *) {
    return 0;
}
int qrLinkModel1Enabled(DecoderContext *) {
    return qrLinkPendingModel1;
}
int qrLinkEciPrefix(DecoderContext *) {
    return qrLinkPendingEci;
}
int qrLinkCodewordCapture(DecoderContext *) {
    return qrLinkPendingCapture;
}
void qrLinkTextTarget(DecoderContext *, QrTextOut *out) {
    out->data = gText;
    out->capacity = sizeof gText;
}
void qrLinkPublishText(DecoderContext *, const QrTextOut *out) {
    gOut = *out;
}
void qrLinkPublishFigures(DecoderContext *) {}
void qrLinkClearText(DecoderContext *) {
    gOut.length = 0;
}

int decodeQrBitStream(DecoderContext *ctx, int kind, int version, int dataCodewords) {
    QrTextOut out{};
    qrLinkTextTarget(ctx, &out);
    if (dataCodewords > QR_MAX_CODEWORDS)
        dataCodewords = QR_MAX_CODEWORDS;
    const int r =
        qrDecodeStream(ctx->qr.codewords, dataCodewords, kind, version, qrLinkEciPrefix(ctx), &out);
    qrLinkPublishText(ctx, &out);
    qrLinkPublishFigures(ctx);
    return r;
}
