// The result record that decoders fill and the result delivery completes,
// its status word, the result buffers and the time budget of a decode.
#pragma once

#include <cstdint>

// Status of the current result (property 420).
enum DecodeStatus : int32_t {
    StatusNoBarcodeFound = 0,
    StatusFoundSection1D = 1,
    StatusFoundStartStop1D = 2,
    StatusFoundStartStopPDF = 3,
    StatusFoundAztec = 4,
    StatusFoundDataMatrix = 5,
    StatusFoundQRCode = 6,
    StatusFoundMaxiCode = 7,
    StatusFoundHanXin = 8,
    StatusFoundTrelmark = 9,
    StatusFoundGridMatrix = 10,
    StatusFoundCellphone = 20,
    StatusFoundMotion = 30,
    StatusFailureDecode1D_PDF = 60,
    StatusFailureDecodeAztec = 61,
    StatusFailureDecodeDM = 62,
    StatusFailureDecodeQR = 63,
    StatusFailureDecodeMicroQR = 64,
    StatusDecodedButRejected = 80,
    StatusDecodedButRejectedByCount = 81,
    StatusDecodeSuccess = 100,
    StatusConfigurationCode = 101,
    StatusDecodeSuccessHigh = 199,
    // 200-308: failures of the formatting stage (format/format_api.h).
    StatusFormattingFirst = 200,
    StatusFormattingLast = 308,
};

// Sizes of the result's buffers.
inline constexpr int RESULT_DATA_SIZE = 7100;
inline constexpr int RESULT_PREFIX_SIZE = 100;
inline constexpr int RESULT_FORMATTED_SIZE = 300;
inline constexpr int RESULT_WORK_STRING_SIZE = 400;
inline constexpr int RESULT_SECOND_DATA_SIZE = 2 * RESULT_DATA_SIZE;

struct DecodeResult {
    int32_t corners[4][2];          // whole pixels of the caller's image (400)
    int32_t centre[2];              // (401)
    uint32_t symbology;             // SymbologyMask bit, composite bits added (402)
    uint32_t symbologyEx;           // SymbologyMaskEx bit when symbology is 0 (412)
    int32_t dataLength;             // (403)
    uint8_t data[RESULT_DATA_SIZE]; // (404)
    int32_t prefixLength;           // (436)
    uint8_t *prefixBuffer;          // RESULT_PREFIX_SIZE bytes (435)
    int32_t formattedLength;        // (438)
    uint8_t *formattedData;         // RESULT_FORMATTED_SIZE bytes (437)
    int32_t aimModifier;            // (405)
    uint8_t aimSymbology;           // (441)
    int32_t compositeFlag;          // (406)
    int32_t quality;                // (407)
    int32_t auxWord1;               // (408)
    int32_t auxWord2;               // (409)
    int32_t decodeTime;             // (411)
    int32_t startDelay;             // (440)
    int32_t symbolTime;             // (410)
    int32_t width;                  // tenths of a pixel (433)
    int32_t height;
    int32_t focusQuality;       // (499)
    int32_t passTimes[6];       // (413-418)
    uint32_t structuredAppend;  // (428-430)
    int32_t formatStatus;       // (419)
    int32_t status;             // DecodeStatus (420)
    int32_t secondDataLength;   // (421)
    int32_t secondDataWords[4]; // (424-427)
    int32_t resultFlags;        // bit 0 mirrored, bit 1 light on dark (431)
    int32_t agcLightValue;      // (432)
    int32_t operationResult;    // (439)
    uint8_t saturationFlag;     // (498)
    uint8_t symbolState;        // per-symbol state byte, cleared with the result
};

// Buffers that the result points into, and scratch of the frame.
struct ResultBuffers {
    uint8_t prefix[RESULT_PREFIX_SIZE];
    uint8_t formatted[RESULT_FORMATTED_SIZE];
    uint8_t workStrings[3][RESULT_WORK_STRING_SIZE];
    int32_t histogram[256]; // window binarisation
    // The second data block: properties 422 and 423 read its two halves.
    uint8_t secondData[RESULT_SECOND_DATA_SIZE];
};

// The time budget of the running decode, in milliseconds of rtc_now_ms.
struct TimeBudget {
    uint32_t decodeStartMs;    // restarted by the DPM rounds
    uint32_t resultStartMs;    // start of the current pass or symbol
    uint32_t timeOffsetMs;     // time carried over when decodeStartMs restarts
    uint32_t searchDeadlineMs; // end of the search, set per pass
    uint32_t progressDueMs;    // next progress tick; 0 disables it
};

struct DecoderContext;

// Result delivery: completes, checks, formats and hands over the current
// result. 0: delivered or rejected, go on; 999: stop the search now.
int32_t uiiydr00(DecoderContext *ctx);
// Clears the result for the next symbol; always 100.
int32_t uiiyrf00(DecoderContext *ctx);
// Time and stop check of every long loop: 1 when the search must stop.
int32_t uiiytp00(DecoderContext *ctx);
