// The image encoder: turns a captured image into bytes for the host or a
// picture file, as a hexadecimal text dump, the raw pixels, PGM with a
// property header, JPEG with the same header in a comment marker, or an
// 8-bit grey BMP. It never writes anywhere itself: the caller's sender
// takes the encoded bytes piece by piece, in order. JPEG and BMP (and a
// raw field send) borrow a working frame buffer through a one-shot capture.
#pragma once
#include <cstdint>

#include "Norvane/capture/capture.h"

// Takes one piece; the piece is valid only during the call unless the
// caller holds the working buffer (encoder_holdWorkingBuffer).
typedef int (*EncoderSender)(const uint8_t *data, uint32_t length);

typedef enum EncoderParam_ {
    encoderParam_encodeType = 0,           // ENIMET, VZIMET
    encoderParam_jpegQualityPercent = 1,   // ENIMJQ
    encoderParam_jpegSmoothingPercent = 2, // ENIMJS
    encoderParam_sendField = 3,            // ENIMSF
    encoderParam_imgHdrDecodeData = 4,     // ENIMDD
    encoderParam_numParams = 5,
} EncoderParam;

typedef enum EncodeType_ {
    encodeType_debugPgm = 0, // text dump
    encodeType_raw = 1,
    encodeType_pgm = 2,
    encodeType_jpeg = 3,
    encodeType_bmp = 4,
} EncodeType;

enum {
    encoder_commonHeaderSize = 4096,
    encoder_bmpHeaderSize = 1078,
    encoder_dumpPieceChars = 512,
    encoder_decodeDataChars = 20,
};

// The settings as before the configuration is applied.
void encoder_init();

// Encodes the image (its first buffer; the text dump: every buffer) in the
// current encode type. 0 when it was sent; an error, with nothing sent,
// for an unknown encode type (ERR_NOTSUPP), no working buffer (ERR_NOMEM),
// a field that is not there (ERR_NODATA), an image larger than its buffer
// or a JPEG stream larger than the working buffer (ERR_BUFF) and a JPEG
// library failure (ERR_INVAL).
int encoder_sendEncoded(CaptureImage_ *image, EncoderSender sender, bool useField);
// The same for one buffer, with the buffer's owner as the image.
int encoder_sendEncodedBuffer(CaptureBuffer_ *buf, EncoderSender sender, bool useField);

// The next encoding keeps its working buffer (and the pieces that lie in
// it) locked after it returns, until encoder_releaseWorkingBuffer: for a
// sender that keeps large pieces by reference until its message leaves.
void encoder_holdWorkingBuffer();
void encoder_releaseWorkingBuffer();

// The file extension of the current encode type; maxLen (may be null) is
// set to 3.
const char *encoder_getEncoding(uint32_t *maxLen);

// The property header of the image written at `cursor` (at most `end` -
// cursor bytes with the NUL): the position of the terminating NUL. Lines
// that would not fit are left out.
char *printHeaderInfo(char *cursor, char *end, CaptureImage_ *image);

uint32_t encoder_moduleID();
int encoder_getParam(int index, uintptr_t *out);
int encoder_setParam(int index, uintptr_t value);

// Test hook: settings as at start, no working buffer held.
void encoder_testReset();
