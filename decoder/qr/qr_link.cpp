// The QR readers' link to the decoder shell: time check, active options and
// the result record.
#include "qr/qr_link.h"

#include "frame/context.h"

int qrLinkTimeUp(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

int qrLinkModel1Enabled(DecoderContext *ctx) {
    return (ctx->active.activeSymbologyMask >> 26) & 1u;
}

int qrLinkEciPrefix(DecoderContext *ctx) {
    return (ctx->active.activeTransmitOptions & 0x10000u) != 0;
}

int qrLinkCodewordCapture(DecoderContext *ctx) {
    return (ctx->active.activeTransmitOptions & 0x20000u) != 0;
}

// The verifier's buffer is chosen only under standard 1 or 2 and when it holds both copies: a
// total of 100 needs 200 bytes. Otherwise the result's second data buffer is used.
uint8_t *qrLinkCaptureArea(DecoderContext *ctx, int total) {
    const VerifierBuffers &v = ctx->verifier;
    const int standard = ctx->settings.activeVerifyStandard;
    // The sign test must precede the cast, which would turn a negative total into a large unsigned
    // number.
    if ((standard == 1 || standard == 2) && v.codewordArea != nullptr && total >= 0 &&
        v.codewordBytes >= 2u * static_cast<uint32_t>(total))
        return v.codewordArea;
    return ctx->buffers.secondData;
}

void qrLinkTextTarget(DecoderContext *ctx, QrTextOut *out) {
    // Text is decoded straight into the result, so qrLinkPublishText adds only the length and
    // identifiers.
    out->data = ctx->result.data;
    out->capacity = RESULT_DATA_SIZE;
}

void qrLinkPublishText(DecoderContext *ctx, const QrTextOut *out) {
    DecodeResult &r = ctx->result;
    // symbologyBit is a bit index, not a mask: 3 gives 8.
    r.symbology = 1u << out->symbologyBit;
    r.dataLength = out->length;
    // Without a letter, both AIM fields keep their earlier values.
    if (out->aimLetter != 0) {
        r.aimSymbology = static_cast<uint8_t>(out->aimLetter);
        r.aimModifier = out->aimModifier;
    }
    if (out->structuredAppendSet)
        r.structuredAppend = out->structuredAppend;
}

void qrLinkPublishFigures(DecoderContext *ctx) {
    const QrEcFigures &f = ctx->qr.figures;
    DecodeResult &r = ctx->result;
    r.secondDataLength = f.totalCodewords;
    r.secondDataWords[0] = f.blocks;
    r.secondDataWords[1] = f.longBlocks;
    r.secondDataWords[2] = f.dataPerBlock;
    r.secondDataWords[3] = f.eccPerBlock;
    r.quality = f.unusedEcc;
    r.auxWord1 = f.errors;
    r.auxWord2 = f.erasures;
}

void qrLinkClearText(DecoderContext *ctx) {
    // Only the length is reset; the text bytes and identifiers stay.
    ctx->result.dataLength = 0;
}

int decodeQrBitStream(DecoderContext *ctx, int kind, int version, int dataCodewords) {
    QrTextOut out{};
    qrLinkTextTarget(ctx, &out);
    if (dataCodewords > QR_MAX_CODEWORDS)
        dataCodewords = QR_MAX_CODEWORDS;
    const int r =
        qrDecodeStream(ctx->qr.codewords, dataCodewords, kind, version, qrLinkEciPrefix(ctx), &out);
    // Published whatever r is, so a failed stream also sets the length and symbology.
    qrLinkPublishText(ctx, &out);
    return r;
}
