// What the QR readers take from the decoder shell: the stop and time check,
// the active options and the result record. Kept in one place so that the
// readers themselves only see these few calls.
#pragma once

#include <stdint.h>

#include "qr/qr_bitstream.h"

struct DecoderContext;

// 1 when the decode must stop now (stop flag or deadline).
int qrLinkTimeUp(DecoderContext *ctx);
// QR Model 1 enabled in the active symbology mask.
int qrLinkModel1Enabled(DecoderContext *ctx);
// The AIM-identifier bit: write ECI designators into the text.
int qrLinkEciPrefix(DecoderContext *ctx);
// Codeword copies requested (raw and corrected codewords kept).
int qrLinkCodewordCapture(DecoderContext *ctx);
// Where the raw codewords and, behind them, the corrected ones are copied:
// room for 2 * total bytes.
uint8_t *qrLinkCaptureArea(DecoderContext *ctx, int total);
// Text destination: the result's data field.
void qrLinkTextTarget(DecoderContext *ctx, QrTextOut *out);
// Writes the decoded text's identifiers into the result.
void qrLinkPublishText(DecoderContext *ctx, const QrTextOut *out);
// Writes the error-correction figures of the QR state into the result.
void qrLinkPublishFigures(DecoderContext *ctx);
// Empties the result's text (a stream that decoded but is not accepted).
void qrLinkClearText(DecoderContext *ctx);

// Publishes the error-correction figures when the extraction returns.
struct QrFiguresPublisher {
    DecoderContext *ctx;
    ~QrFiguresPublisher() { qrLinkPublishFigures(ctx); }
};
