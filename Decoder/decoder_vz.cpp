// The decoder adapter: the library's lifecycle, the decode of one image
// with its time and result-count limits, the three callbacks that run
// inside KXD_Operate, the conversion of each library result, the capture
// modes and the on-demand analyses.
//
// Virtual time of the simulated chip stands still while C++ code runs, so
// the adapter charges the library's work to it: a fixed cost per window
// pixel before each decode and a fixed slice in every callback. The
// library's own time limits and the adapter's watchdog limit then act in
// simulation as on the chip, and two runs charge the same time.
#include <cstdio>
#include <cstring>

#include "Decoder/decodeNeighbours_pending.h"
#include "Norvane/keyboard/norvaneXML.h"
#include "Decoder/decoder_vzInternal.h"
#include "Decoder/validate.h"
#include "Norvane/agc/agc.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "hw_port.h"
#include "kxd.h"
#include "kxerrors.h"
#include "rt/rt.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Bus cycles (66 MHz) charged per window pixel before KXD_Operate, and in
// each callback of the library. A 1280 x 960 frame costs 18.6 ms up front;
// every callback 50 us.
enum : uint32_t { vz_cyclesPerPixel = 1, vz_cyclesPerCallback = 3300 };

namespace {

// State of the running decode. The library's callbacks get nothing but an int they ignore, so
// decoder_vidazeRazu leaves the limits and start times here before KXD_Operate and the callbacks
// read and update them. gHandle is also the handle that getInt and setInt use.
struct Decoder {
    int gHandle;
    int maxDecodes;
    // Fixed for the whole decode, since the watchdog in vz_cb_progress measures from it. start_ms,
    // in contrast, moves forward at each stored or scanned result.
    uint32_t decoderStartTime_ms;
    uint32_t decodeTimeLimit_ms;
    uint32_t start_ms;
    // Begins as the full time limit. Each readable result then replaces it with the milliseconds
    // since the previous result, or since the start for the first one.
    uint32_t incrementalDecodeTimeLimt_ms;
    bool anyDecodes;
};

Decoder decoder;
bool init = false;
uint32_t triggerCount = 0;
Decoder_Decodes results;
// The buffer of the running decode (the adapter's own unless the request
// names another).
Decoder_Decodes *current = &results;
// decoder_testReset assigns the same initial values again, so the two places have to stay in step.
RTMutex vzMutex = {0, {0}, 8};

const char revision[] = "vz(24.1.28.9423 - 20250616:1327)";

// Configuration-code framing of a quick configuration code.
constexpr uint8_t qccPrefix[4] = {0x01, 'Q', 0x1D, 0x02};
// Prefix and suffix are both required, and chooseText asks for at least 6 bytes so that the two
// cannot overlap in a short code.
constexpr uint8_t qccSuffix[2] = {0x03, 0x04};

// Symbology bits of the library's two words and the firmware's numbers.
constexpr Symbol_Symbology firstWord[29] = {
    symbol_Trelmark,     symbol_DataMatrix,    symbol_qr,
    symbol_Aztec,        symbol_Maxi,          symbol_PDF417,
    symbol_MicroPDF417,  symbol_CompositeCA,   symbol_CompositeCB,
    symbol_CompositeCC,  symbol_Code39,        symbol_Interleaved_2_of_5,
    symbol_Codabar,      symbol_Code128,       symbol_Code93,
    symbol_UPC,          symbol_UPC,           symbol_UPC,
    symbol_UPC,          symbol_RSS14,         symbol_RSS14Stacked,
    symbol_RSS14Limited, symbol_RSS14Expanded, symbol_RSS14ExpandedStacked,
    symbol_HanXin,       symbol_MicroQR,       symbol_qr,
    symbol_GridMatrix,   symbol_DotCode,
};
// The index in either table is the bit number, so entries must not be reordered or removed.
// Several bits may share a symbology: in firstWord, bits 15 to 18 all give symbol_UPC and bits 2
// and 26 both give symbol_qr.
constexpr Symbol_Symbology secondWord[27] = {
    symbol_Code11,
    symbol_Code32,
    symbol_Plessey,
    symbol_MSI_Plessey,
    symbol_Telepen,
    symbol_TriopticCode39,
    symbol_Pharmacode,
    symbol_Matrix2Of5,
    symbol_Straight_2_of_5_3_Bar_Start_Stop,
    symbol_Code49,
    symbol_Code16K,
    symbol_Codablock,
    symbol_POSTNET,
    symbol_PLANET,
    symbol_USPC4CB,
    symbol_Australia_Post,
    symbol_KIX,
    symbol_Japan_Post,
    symbol_Royal_Mail_4_State_Customer,
    symbol_UPU_IDTag,
    symbol_Korea_Post,
    symbol_HongKong2Of5,
    symbol_NEC2Of5,
    symbol_Straight_2_of_5_2_Bar_Start_Stop,
    symbol_Canada_Post,
    symbol_BC412,
    symbol_TLC39,
};

// The firmware symbology of a bit of a word: exactly one known bit.
Symbol_Symbology mapBit(uint32_t bit, const Symbol_Symbology *table, int count) {
    // bit & (bit - 1) clears the lowest set bit, so anything left means more than one was set: 6 &
    // 5 = 4 is refused, 4 & 3 = 0 passes.
    if (bit == 0 || (bit & (bit - 1)) != 0)
        return symbol_Unknown;
    for (int i = 0; i < count; ++i) {
        if (bit == (uint32_t(1) << i))
            return table[i];
    }
    // A single bit beyond the table ends here, for example bit 29 with the 29 entries of
    // firstWord.
    return symbol_Unknown;
}

// A failed read and a true zero look the same to the caller. Use KXD_Get directly, as timeLimit
// does, where the difference matters.
int32_t getInt(int property) {
    int32_t v = 0;
    if (KXD_Get(decoder.gHandle, property, &v) != KXD_OK)
        return 0;
    return v;
}

void charge(uint32_t cycles) {
    hw_chargeCompute(cycles);
}

// Text beyond 95 characters is cut by snprintf, which keeps the last byte for the terminator.
void printf_(const char *format, long a, long b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    utility_printStrNoCR(text);
}

// The watchdog limit is the sum of the library's two times plus 20 ms of slack: 300 and 100 give
// 420. Only codes from KXD_ERR_HANDLE upwards count as failures and give the fixed 320; after a
// lower code the sum uses whatever the variable holds, 0 if nothing was written.
uint32_t timeLimit() {
    int32_t giveUp = 0, locate = 0;
    int r1 = KXD_Get(decoder.gHandle, decoderParam_setGiveUpTime, &giveUp);
    int r2 = KXD_Get(decoder.gHandle, decoderParam_setLocateTime, &locate);
    if (r1 >= KXD_ERR_HANDLE || r2 >= KXD_ERR_HANDLE) {
        printf_("Error setting time limit D:%lu L:%lu\r\n", long(r1), long(r2));
        return 320;
    }
    return uint32_t(giveUp) + uint32_t(locate) + 20;
}

// The length is compared first, so memcmp never reads past the end of short data.
bool startsWith(const uint8_t *data, int32_t length, const uint8_t *prefix, int32_t n) {
    return length >= n && std::memcmp(data, prefix, size_t(n)) == 0;
}

// The text a result delivers (into d->string), as chosen by the settings.
void chooseText(Decoder_DecodeBuffer *d, int32_t status, const uint8_t *raw, int32_t rawLength,
                const uint8_t *formatted, int32_t formattedLength, int32_t *length,
                const uint8_t **text, bool *joined) {
    // Both flags are set anew because entries of the results buffer are reused. The formatted data
    // is the default that the cases below may replace.
    d->isConfig = false;
    d->isQCC = false;
    *joined = false;
    *text = formatted;
    *length = formattedLength;
    // The order of the cases matters: a configuration code always delivers its raw data, even when
    // successAndRaw asks for the joined form. The joined length adds 5 bytes, 4 for the length
    // field and 1 for the line feed, so 12 formatted and 10 raw bytes give 27.
    if (status == StatusConfigurationCode) {
        d->isConfig = true;
        // The framing is looked for in the formatted data, although the text delivered for a
        // configuration code is the raw data.
        d->isQCC = startsWith(formatted, formattedLength, qccPrefix, 4) && formattedLength >= 6 &&
                   std::memcmp(formatted + formattedLength - 2, qccSuffix, 2) == 0;
        *text = raw;
        *length = rawLength;
    } else if (vz.skipNXMLOnlyFormatting &&
               norvaneXML_containsOnlyNorvaneXML(reinterpret_cast<const char *>(raw))) {
        *text = raw;
        *length = rawLength;
    } else if (vz.successAndRaw) {
        *joined = true;
        *length = formattedLength + rawLength + 5;
    }
}

// Writes the text picked by chooseText into d->string with its terminator and length. When joined
// is set, text is ignored and the string is built from the formatted and raw buffers.
void storeText(Decoder_DecodeBuffer *d, const uint8_t *text, int32_t length, bool joined,
               const uint8_t *raw, int32_t rawLength, const uint8_t *formatted,
               int32_t formattedLength) {
    static const char tooLong[] = "decode result too long";
    // The longest accepted text is one less than decoder_maxResultStringLength, which leaves room
    // for the terminating zero written at the end.
    if (length > decoder_maxResultStringLength - 1 || length < 0) {
        printf_("Decode result too long (%d), discarded\r\n", long(formattedLength));
        // The notice replaces the data, terminator included, while stringLength leaves the
        // terminator out. The caller still goes on to describe and validate the entry.
        std::memcpy(d->string, tooLong, sizeof tooLong);
        d->stringLength = int(sizeof tooLong - 1);
        return;
    }
    if (joined) {
        // "%4d%s\n%s": the formatted length, the formatted data, a line
        // feed and the raw data, bytes copied as they are.
        char head[8];
        // The field is padded with blanks to four characters, so 12 becomes two blanks and "12".
        // Only those four bytes are copied, without the terminator.
        std::snprintf(head, sizeof head, "%4d", int(formattedLength));
        std::memcpy(d->string, head, 4);
        std::memcpy(d->string + 4, formatted, size_t(formattedLength));
        d->string[4 + formattedLength] = '\n';
        std::memcpy(d->string + 5 + formattedLength, raw, size_t(rawLength));
    } else {
        std::memcpy(d->string, text, size_t(length));
    }
    // The data may itself contain zero bytes, so stringLength is the reliable length and the
    // terminator only a convenience for C string functions.
    d->string[length] = 0;
    d->stringLength = int(length);
}

// The fields of a delivered symbol that the library describes.
bool describe(Decoder_DecodeBuffer *d, uint32_t now) {
    // Fills in everything about the symbol except its text. A false return makes vz_cb_result
    // leave the count alone, so the entry is not delivered.
    uint32_t bit = uint32_t(getInt(decoderParam_resultSymbology));
    d->decoderType = quarlisDecoder;
    d->symbolQuality_percent = getInt(decoderParam_resultQuality);
    d->aimSymbology = char(getInt(decoderParam_resultAimSymbology));
    d->modifier = getInt(decoderParam_resultAimModifier);
    d->decoderSymbol = bit;
    // Cleared for each symbol, because the entry may still hold the values of an earlier decode
    // and only the two QR bits below fill them.
    d->saPosition = d->saTotal = d->saParity = 0;
    // The library reports a symbology in one of two words. A zero first word, which is also what a
    // failed read gives, sends the lookup to the second.
    if (bit != 0) {
        d->symbology = mapBit(bit, firstWord, 29);
        // These are bits 2 and 26, the two entries of firstWord that map to symbol_qr.
        if (bit == 0x4 || bit == 0x4000000) {
            d->saPosition = getInt(decoderParam_resultSAPosition);
            d->saTotal = getInt(decoderParam_resultSACount);
            d->saParity = getInt(decoderParam_resultSAParity);
        }
    } else {
        d->symbology = mapBit(uint32_t(getInt(decoderParam_resultSymbologyEx)), secondWord, 27);
    }
    // In the focus test, bit 1 (symbol_DataMatrix) gets the focus quality in place of the normal
    // one. Zero means no measurement, and the symbol is dropped.
    if (vz.focusTestEn == focusDecode_on && bit == 0x2) {
        d->symbolQuality_percent = getInt(decoderParam_resultFocusQuality);
        if (d->symbolQuality_percent == 0) {
            utility_printStr("Focus barcode decoded, but quality could not be determined.");
            return false;
        }
    }
    // Zeroed first, so a failed read gives points at the origin and not stray stack values. The
    // corners arrive as x, y pairs, eight words for four points.
    int32_t centre[2] = {0, 0};
    int32_t corners[8] = {};
    KXD_Get(decoder.gHandle, decoderParam_resultCentre, centre);
    KXD_Get(decoder.gHandle, decoderParam_resultCorners, corners);
    d->center = Point{centre[0], centre[1]};
    for (int i = 0; i < 4; ++i)
        d->bounds[i] = Point{corners[2 * i], corners[2 * i + 1]};
    d->stringFormat = getInt(decoderParam_resultFormatStatus);
    d->composite = getInt(decoderParam_resultComposite) != 0 ? decoder_1dComposite : 0;
    d->time_ms = now;
    d->time_sec = now / 1000;
    return true;
}

// Called by the library for each result while KXD_Operate runs, with the lock of
// decoder_vidazeRazu held. The entry at index count is filled in place and becomes part of the
// results only when count is raised. A rejected result leaves count as it was, so the next one
// overwrites the same entry.
void vz_cb_result(int) {
    Decoder_Decodes *res = current;
    int n = res->count;
    // Read before the charge, so the cost of this callback falls into the interval measured for
    // the next result.
    uint32_t now = rtc_now_ms();
    charge(vz_cyclesPerCallback);
    // A complete entry on the stack of the decoding task, whose stack size has to allow for it.
    Decoder_DecodeBuffer scratch;
    // A result past the limit is looked at but not stored: the buffer
    // holds decoder_maxDecodes entries and no more.
    Decoder_DecodeBuffer *d = n < decoder.maxDecodes ? &res->decodeBuffer[n] : &scratch;
    d->decodeTime_ms = uint32_t(getInt(decoderParam_resultDecTime));
    d->resultStatus = getInt(decoderParam_resultStatus);
    int32_t rawLength = getInt(decoderParam_resultLength);
    int32_t formattedLength = getInt(decoderParam_resultFormattedLength);
    if (rawLength < 0)
        rawLength = 0;
    if (rawLength > decoder_maxResultBufferSize)
        rawLength = decoder_maxResultBufferSize;
    bool duplicate = false;
    // The extra byte keeps the raw data zero-terminated, which chooseText needs when it hands the
    // data on as a C string.
    auto *raw = static_cast<uint8_t *>(mallocWrap(size_t(rawLength) + 1));
    // Stays null for a negative or too large length. The result is then skipped, but the code
    // after the branch still frees raw and checks whether to stop.
    uint8_t *formatted = nullptr;
    if (formattedLength < 0) {
        log_writeMessage("Result Length less than 0");
    } else if (formattedLength <= decoder_maxResultBufferSize) {
        formatted = static_cast<uint8_t *>(mallocWrap(size_t(formattedLength) + 1));
    }
    if (raw && formatted) {
        std::memset(raw, 0, size_t(rawLength) + 1);
        std::memset(formatted, 0, size_t(formattedLength) + 1);
        KXD_Get(decoder.gHandle, decoderParam_resultData, raw);
        KXD_Get(decoder.gHandle, decoderParam_resultFormatted, formatted);
        int32_t length = 0;
        const uint8_t *text = nullptr;
        bool joined = false;
        chooseText(d, d->resultStatus, raw, rawLength, formatted, formattedLength, &length, &text,
                   &joined);
        // Only the copy kept in rawString is shortened. storeText still receives the full raw
        // length and applies its own limit.
        uint32_t rawKept = uint32_t(rawLength) > decoder_maxResultStringLength
                               ? uint32_t(decoder_maxResultStringLength)
                               : uint32_t(rawLength);
        d->rawLength = rawKept;
        std::memcpy(d->rawString, raw, rawKept);
        d->rawString[rawKept] = 0;
        storeText(d, text, length, joined, raw, rawLength, formatted, formattedLength);
        // With a start at 1000 ms and results at 1040 and 1065, the value becomes 40 and then 25.
        decoder.incrementalDecodeTimeLimt_ms = now - decoder.start_ms;
        decoder.start_ms = now;
        // Set for any result whose data could be fetched, even one that is past the limit or that
        // validate_decode turns down. It can therefore be true while count has not changed.
        decoder.anyDecodes = true;
        // The limit is tested before describe, so the scratch entry is never described, validated
        // or counted.
        if (n < decoder.maxDecodes && describe(d, now)) {
            int32_t width = getInt(decoderParam_imageWidth);
            int32_t height = getInt(decoderParam_imageHeight);
            if (validate_decode(d, width, height, &duplicate))
                res->count = uint8_t(res->count + 1);
        }
    } else if (formattedLength > decoder_maxResultBufferSize) {
        // More than the library's own buffer: described only by its length.
        printf_("Decode result too long (%d), discarded\r\n", long(formattedLength));
    }
    freeWrap(raw);
    freeWrap(formatted);
    // Stops the library once the buffer has reached its limit. With stopDecodeOnDuplicateBarcode a
    // duplicate stands in for the last missing result: with a limit of 3, two stored results and
    // one duplicate are enough.
    if (int(res->count) >= decoder.maxDecodes ||
        (duplicate && vz.stopDecodeOnDuplicateBarcode && int(res->count) + 1 >= decoder.maxDecodes))
        KXD_SetInt(decoder.gHandle, decoderParam_stop, 1);
    // Gives other tasks a turn during a long decode. The lock stays held meanwhile, so tasks that
    // call vz_lock wait until KXD_Operate has returned.
    os_yield();
}

// The watchdog: the library calls it during its work, and it asks for a stop when the time from
// timeLimit is used up.
void vz_cb_progress(int) {
    charge(vz_cyclesPerCallback);
    uint32_t now = rtc_now_ms();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms. Exactly reaching the limit is still allowed.
    if (now - decoder.decoderStartTime_ms <= decoder.decodeTimeLimit_ms) {
        os_yield();
        return;
    }
    static const char timedOut[] = "Error: Decode timed out. This should never happen!\r\n";
    utility_printStrNoCR(timedOut);
    log_writeError(timedOut);
    KXD_SetInt(decoder.gHandle, decoderParam_stop, 1);
}

// The status value is not used; the call serves only to charge time and let other tasks run.
void vz_cb_status(int) {
    charge(vz_cyclesPerCallback);
    os_yield();
}

// Works on decoder.gHandle, which is why decoder_vidazeRazu stores its handle argument before any
// property is set.
int setInt(int property, int32_t value) {
    return KXD_SetInt(decoder.gHandle, property, value);
}

// The window set by the VidazeRazu initial setups.
void setVidazeRazuWindow() {
    // Image and AGC region get the same size. Only the region takes the corner; the image pointer
    // is left to decoder_vidazeRazu.
    setInt(decoderParam_imageWidth, vz.decPlusWindowX);
    setInt(decoderParam_imageHeight, vz.decPlusWindowY);
    setInt(decoderParam_agcRoiLeft, vz.decPlusCornerX);
    setInt(decoderParam_agcRoiTop, vz.decPlusCornerY);
    setInt(decoderParam_agcRoiWidth, vz.decPlusWindowX);
    setInt(decoderParam_agcRoiHeight, vz.decPlusWindowY);
}

// Cuts (x, y, w, h) to [0, limitW) x [0, limitH); false when nothing is left.
bool clampWindow(int *x, int *y, int *w, int *h, int limitW, int limitH) {
    long x0 = *x < 0 ? 0 : *x, y0 = *y < 0 ? 0 : *y;
    // The far edges come from the uncut origin, so cutting the near side also shrinks the size: x
    // = -10 with w = 30 becomes x = 0 with w = 20.
    long x1 = long(*x) + *w, y1 = long(*y) + *h;
    if (x1 > limitW)
        x1 = limitW;
    if (y1 > limitH)
        y1 = limitH;
    // Also catches zero and negative sizes. The caller's values are left unchanged in this case.
    if (x1 <= x0 || y1 <= y0)
        return false;
    *x = int(x0);
    *y = int(y0);
    *w = int(x1 - x0);
    *h = int(y1 - y0);
    return true;
}

// One analysis: the image (its first pixel, line width and size) and the
// analysis window inside it, cut to the image. The result words and their
// count (0 for an empty window, -1 when refused, -2 unserved).
int analyse(const uint8_t *image, uint32_t lineWidth, int imageWidth, int imageHeight, int ax,
            int ay, int aw, int ah, int type, int32_t *result) {
    if (!init)
        return -1;
    if (!image || imageWidth <= 0 || imageHeight <= 0 ||
        !clampWindow(&ax, &ay, &aw, &ah, imageWidth, imageHeight))
        return 0;
    // Indexed by type, so the order must follow the values of the analysis_ constants, with
    // analysis_agcCompoundGain as the last. The range check below has to come before the lookup.
    static const int reads[] = {decoderParam_brightness,      decoderParam_brightnessQuality,
                                decoderParam_regionEdge1D,    decoderParam_regionFFT,
                                decoderParam_regionEdge1DFFT, decoderParam_regionCellphone,
                                decoderParam_agcScaleInitial, decoderParam_agcScale};
    if (type < 0 || type > analysis_agcCompoundGain)
        return -2;
    // Held from the first property to the last read. The handle is shared with the decoder, and a
    // decode in between would replace the image and region just set.
    vz_lock();
    int h = decoder.gHandle;
    const int sets[][2] = {
        {decoderParam_imageLineDelta, int(lineWidth)},
        {decoderParam_imageWidth, imageWidth},
        {decoderParam_imageHeight, imageHeight},
        {decoderParam_agcRoiLeft, ax},
        {decoderParam_agcRoiTop, ay},
        {decoderParam_agcRoiWidth, aw},
        {decoderParam_agcRoiHeight, ah},
    };
    int count = -1;
    // Only KXD_ERR_UNSUPPORTED counts as a refusal, here and in the loop; other codes do not stop
    // the analysis.
    if (KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image)) !=
        KXD_ERR_UNSUPPORTED) {
        count = 0;
        for (const auto &s : sets) {
            if (KXD_SetInt(h, s[0], s[1]) == KXD_ERR_UNSUPPORTED)
                count = -1;
        }
    }
    if (count == 0) {
        // Starts at 0, so a failed read gives a zero result word while the count still reports
        // success.
        int32_t value = 0;
        KXD_Get(h, reads[type], &value);
        result[0] = value;
        switch (type) {
        case analysis_agcBrightnessQuality: {
            int32_t packed = 0;
            result[1] = getInt(decoderParam_resultQuality);
            KXD_Get(h, decoderParam_resultFocusQuality, &packed);
            // Three 10-bit fields share one word: 7360562 = 50 + (20 << 10) + (7 << 20) unpacks to
            // 50, 20 and 7. This case writes five words, the most of any type, so the caller's
            // array needs room for five.
            result[2] = packed & 0x3FF;         // light percent
            result[3] = (packed >> 10) & 0x3FF; // horizontal edges
            result[4] = (packed >> 20) & 0x3FF; // vertical edges
            count = 5;
            break;
        }
        case analysis_agcBrightnessOnly:
        case analysis_agcCompoundGainInitial:
        case analysis_agcCompoundGain:
            result[1] = 0;
            count = 2;
            break;
        default:
            count = 1;
        }
    }
    vz_unlock();
    return count;
}

// The AGC contrast window of a field (relative to the field), or the whole
// field when the field is cut or the AGC gives no window.
void contrastWindow(const AgcImageField_ *field, int *x, int *y, int *w, int *h) {
    *x = 0;
    *y = 0;
    *w = field->width;
    *h = field->height;
    // The AGC parameters describe a window for the full region. If the field has another size, or
    // no region is known, the whole field set above stands.
    const ImageField_ *r = field->region;
    if (!r || r->width != field->width || r->height != field->height)
        return;
    // All five values are read before any output changes, so one failure keeps the whole field.
    // The window is centred and then shifted if enabled: width 1280, window 400 and offset 20 give
    // x = 640 - 200 + 20 = 460. It may reach outside the field, since analyse cuts it.
    intptr_t cw = 0, ch = 0, ox = 0, oy = 0, enable = 0;
    if (agc_getParam(13, &cw) < 0 || agc_getParam(14, &ch) < 0 || agc_getParam(15, &ox) < 0 ||
        agc_getParam(16, &oy) < 0 || agc_getParam(17, &enable) < 0)
        return;
    *w = int(cw);
    *h = int(ch);
    *x = field->width / 2 - int(cw) / 2 + (enable ? int(ox) : 0);
    *y = field->height / 2 - int(ch) / 2 + (enable ? int(oy) : 0);
}

} // namespace

// ---- library calls of the parameter map ------------------------------------------

int vz_setProperty(int property, intptr_t value) {
    // Neither this nor vz_getProperty takes the lock; serialising access to the handle is left to
    // the caller.
    return KXD_Set(decoder.gHandle, property, value);
}

int vz_getProperty(int property, int32_t *value) {
    return KXD_Get(decoder.gHandle, property, value);
}

// ---- the lock ---------------------------------------------------------------------

// Without a running kernel (start-up, tests without tasks) there is only
// one caller and nothing to serialise.
void vz_lock() {
    if (rtCurrentTask)
        rtMutexLock(&vzMutex);
}

bool vz_tryLock() {
    // Without a kernel this reports success, just as vz_lock then returns at once. vz_unlock makes
    // the same test, so the pairs still match.
    return !rtCurrentTask || rtMutexTryLock(&vzMutex);
}

void vz_unlock() {
    if (rtCurrentTask)
        rtMutexUnlock(&vzMutex);
}

// ---- lifecycle --------------------------------------------------------------------

const char *decoder_getRevision() {
    return revision;
}

void decoder_init() {}

int decoder_open() {
    // A repeated open returns the existing handle and does not create a second one.
    if (init)
        return decoder.gHandle;
    int handle = KXD_Create();
    decoder.gHandle = handle;
    if (handle == KXD_ERR_HANDLE)
        return handle;
    // Only a handle in this range gets callbacks and sets init. Any other value is returned as it
    // is, and later decodes and analyses are refused because init is still false.
    if (handle > 0 && handle < KXD_ERR_HANDLE) {
        const KXD_Callback callbacks[3] = {vz_cb_result, vz_cb_progress, vz_cb_status};
        for (int i = 0; i < 3; ++i) {
            // The three callback properties must be consecutive numbers in the order result,
            // progress, status, matching the array.
            int r = KXD_SetCB(handle, decoderParam_resultCallback + i, callbacks[i]);
            if (r != KXD_OK)
                return r;
        }
        // Set only after all callbacks are registered, because a decode without them would neither
        // store results nor watch its time.
        init = true;
    }
    results.locked = false;
    return decoder.gHandle;
}

int decoder_close(int handle) {
    if (!init)
        return ERR_NODEV;
    KXD_Destroy(handle);
    init = false;
    return 0;
}

// The adapter's own buffer, valid for the life of the program. A decode that is given this buffer
// appends to it, starting at the current count.
Decoder_Decodes *decoder_getResultsBuffer() {
    return &results;
}

// Points at the live flag that vz_cb_result sets, not at a copy.
bool *decoder_getAnyDecodes() {
    return &decoder.anyDecodes;
}

void decoder_updateTriggerCount(bool reset) {
    triggerCount = reset ? 0 : triggerCount + 1;
}

uint32_t decoder_getTriggerCount() {
    return triggerCount;
}

// Overwrites the old value, so bits set earlier by the caller do not survive.
void decoder_updateMirr(uint32_t *mirrorMode) {
    *mirrorMode = (vz.horizontalMirroring ? uint32_t(mirrorHorizontal) : 0u) |
                  (vz.verticalMirroring ? uint32_t(mirrorVertical) : 0u);
}

void decoder_commModeChange(uint32_t) {}

// ---- one image --------------------------------------------------------------------

int decoder_vidazeRazu(int handle, DecodeParams *p) {
    // Cleared before any check, so that each early return below reports no decode.
    if (p->anySymbolWasDecoded)
        *p->anySymbolWasDecoded = false;
    decoder.gHandle = handle;
    decoder.start_ms = rtc_now_ms();
    if (!init) {
        log_assertionFailure("invariants()", "decoder_vz", __LINE__, false);
        return 0;
    }
    if (!p->pixels || !p->result) {
        log_writeMessage("No pixel or No result buffer!");
        decoder.anyDecodes = false;
        // Without pixels the caller's buffer is emptied, so results of an earlier image are not
        // taken for new ones.
        if (p->result) {
            p->result->count = 0;
            p->result->decodeBuffer[0].valid = false;
        }
        return 0;
    }
    if (p->maxNewDecodes == 0) {
        log_writeMessage("maxNewDecodes == 0");
        return 0;
    }
    decoder.decodeTimeLimit_ms = timeLimit();
    decoder.incrementalDecodeTimeLimt_ms = decoder.decodeTimeLimit_ms;
    // Taken again after the library has been asked for its limits, so both clocks start close to
    // the decode itself.
    decoder.decoderStartTime_ms = decoder.start_ms = rtc_now_ms();
    // New results are added to those already in the buffer: a count of 2 and 3 new decodes give a
    // limit of 5. The second comparison catches a sum that wrapped around 32 bits.
    uint32_t wanted = uint32_t(p->result->count) + p->maxNewDecodes;
    if (wanted > decoder_maxDecodes || wanted < p->maxNewDecodes)
        return 0;
    decoder.maxDecodes = int(wanted);
    current = p->result;

    vz_lock();
    vz_flushStrings();
    // Address of the window's first pixel: with a line delta of 1280, x = 100 and y = 10 it lies
    // 12900 bytes into the image. The library then sees only the window, with its own width and
    // height.
    intptr_t first = reinterpret_cast<intptr_t>(p->pixels + intptr_t(p->y) * p->lineDelta + p->x);
    KXD_Set(handle, decoderParam_imagePointer, first);
    KXD_Set(handle, decoderParam_convolutionImage, reinterpret_cast<intptr_t>(p->convolution));
    setInt(decoderParam_convolutionType, p->convType);
    setInt(decoderParam_imageWidth, p->width);
    setInt(decoderParam_imageHeight, p->height);
    setInt(decoderParam_imageLineDelta, p->lineDelta);
    if (p->deciPixels)
        KXD_Set(handle, decoderParam_decimatedBuffer, reinterpret_cast<intptr_t>(p->deciPixels));
    // The check keeps a negative size from turning into a huge unsigned charge. The charge comes
    // after the start time was taken, so it counts towards the watchdog limit.
    if (p->width > 0 && p->height > 0)
        charge(uint32_t(p->width) * uint32_t(p->height) * vz_cyclesPerPixel);
    // The callbacks run inside this call and rely on current, maxDecodes and the times set above.
    int r = KXD_Operate(handle);
    // Put back before the lock is released, so the caller's buffer is no longer referenced once
    // this function returns.
    current = &results;
    vz_unlock();
    // These errors are only logged here; the library's code still goes back to the caller.
    if (r == KXD_ERR_NO_SYMBOLOGY)
        log_writeMessage("No Symbols enabled");
    else if (r == KXD_ERR_HANDLE)
        log_writeMessage("Decoder Invalid Handle");
    if (p->anySymbolWasDecoded)
        *p->anySymbolWasDecoded = decoder.anyDecodes;
    return r;
}

int decoder_getDecodeStatus() {
    return getInt(decoderParam_resultStatus);
}

uint32_t decoder_getLastDecodeTime() {
    return uint32_t(getInt(decoderParam_resultDecTime));
}

// ---- capture modes ----------------------------------------------------------------

namespace {
// A negative operation leaves the operation mode as it is, which the slice modes below use to
// change only capture mode and tolerance.
int setMode(int operation, int capture, int tolerance) {
    if (operation >= 0)
        setInt(decoderParam_operationMode, operation);
    setInt(decoderParam_captureMode, capture);
    setInt(decoderParam_targetTolerance, tolerance);
    return 0;
}

int setTrigger(int capture, bool isPickList) {
    setMode(OpModeDec, capture, isPickList ? int(vz.pickListTargetTolerance) : 1000);
    // Written only for a pick list; a plain trigger leaves the aiming point property untouched.
    if (isPickList)
        setInt(decoderParam_aimingPoint, 0x028001E0);
    return 0;
}
} // namespace

// Differs from the cellphone mode only in the capture value, 2 here and 0 there. The two trigger
// modes differ in the same way.
int decoder_setNormalMode() {
    return setMode(OpModeDecCellphone, 2, 1000);
}
int decoder_setCellphoneMode() {
    return setMode(OpModeDecCellphone, 0, 1000);
}
int decoder_setTriggerMode(bool isPickList) {
    return setTrigger(2, isPickList);
}
int decoder_setTriggerCellphoneMode(bool isPickList) {
    return setTrigger(0, isPickList);
}
// The first-image flag tells the library whether a new sequence begins, so it is set before the
// mode.
int decoder_setQuickDecodeMode(bool firstImage) {
    setInt(decoderParam_firstImage, firstImage ? 1 : 0);
    return setMode(OpModeQuickdecMotion, 1, 1000);
}
int decoder_setDecPlusMotionMode(bool firstImage) {
    setInt(decoderParam_firstImage, firstImage ? 1 : 0);
    return setMode(OpModeMotion, 1, 1000);
}
int decoder_setDiffBrightSlice() {
    return setMode(-1, 3, 1000);
}
int decoder_setDarkFieldSlice() {
    return setMode(-1, 4, 1000);
}
int decoder_setDirectFieldSlice() {
    return setMode(-1, 5, 1000);
}
int decoder_setInitialTriggerMode() {
    setVidazeRazuWindow();
    return 0;
}
int decoder_setInitialDecPlusContMode() {
    setVidazeRazuWindow();
    return 0;
}
// Besides the window, this prepares the first image of a sequence. Later images go through
// decoder_setDecPlusMotionMode, which writes the flag anew.
int decoder_setInitialDecPlusMotionMode() {
    setVidazeRazuWindow();
    setInt(decoderParam_motionMode, 4);
    setInt(decoderParam_firstImage, 1);
    return 0;
}
int decoder_setInitialQuickDecodeMode() {
    setInt(decoderParam_quickPassTime, decoder_quickDecodeTimeout);
    setVidazeRazuWindow();
    setInt(decoderParam_motionMode, 4);
    setInt(decoderParam_firstImage, 1);
    return 0;
}

// ---- analyses ---------------------------------------------------------------------

int decoder_analyzeImage(const uint8_t *pixels, uint32_t lineWidth, int x, int y, int width,
                         int height, int type, int32_t *result) {
    if (!init)
        return -1;
    // Tested before the image, so an unknown type gives -2 even when the image is missing.
    if (type > analysis_agcCompoundGain || type < 0)
        return -2;
    if (!pixels || width <= 0 || height <= 0 || x < 0 || y < 0)
        return 0;
    // The requested part is passed on as an image of its own, with the window covering all of it.
    // Nothing here knows the size of the full image, so the caller must keep the part inside it.
    const uint8_t *first = pixels + intptr_t(y) * intptr_t(lineWidth) + x;
    return analyse(first, lineWidth, width, height, 0, 0, width, height, type, result);
}

int decoder_getCellphoneDetect(const AgcImageField_ *field, const Rectangle_ *window) {
    // Five words are the most that analyse writes for any type.
    int32_t words[5] = {};
    if (!field || !window)
        return 0;
    int n =
        analyse(field->pixels, field->fullImageWidth, field->width, field->height, window->x,
                window->y, window->width, window->height, analysis_regionDetectCellphone, words);
    // An empty window and both error codes all become 0, the same as a zero result word.
    return n > 0 ? words[0] : 0;
}

bool decoder_detectCellphone(const AgcImageField_ *field) {
    if (!field)
        return false;
    // Leaves out a border of 100 pixels on each side: a 1280 x 960 field is examined over 1080 x
    // 760. A field of 200 pixels or less in either direction has nothing left and gives false.
    Rectangle_ inner = {100, 100, int(field->width) - 200, int(field->height) - 200};
    if (inner.width <= 0 || inner.height <= 0)
        return false;
    int word = decoder_getCellphoneDetect(field, &inner);
    return word == 500 || word == 501;
}

int decoder_getScalePercent(const AgcImageField_ *field) {
    if (!field)
        return 0;
    int x, y, w, h;
    contrastWindow(field, &x, &y, &w, &h);
    int32_t words[5] = {};
    int n = analyse(field->pixels, field->fullImageWidth, field->width, field->height, x, y, w, h,
                    analysis_agcCompoundGain, words);
    return n > 0 ? words[0] : 0;
}

int decoder_getBrightnessQuality(const AgcImageField_ *field, AgcResults_ *out) {
    if (!field)
        return 0;
    int x, y, w, h;
    contrastWindow(field, &x, &y, &w, &h);
    int32_t words[5] = {};
    int n = analyse(field->pixels, field->fullImageWidth, field->width, field->height, x, y, w, h,
                    analysis_agcBrightnessQuality, words);
    // Anything less than the full five words leaves out untouched, so the caller must not read it
    // after a return of 0 without having set it.
    if (n < 5)
        return 0;
    if (out) {
        out->imageBrightness = words[0];
        out->quality = words[1];
        out->lightPercent = words[2];
        out->edgeCountH = words[3];
        out->edgeCountV = words[4];
    }
    // The quality is also the return value, so a caller that needs only that may pass a null out.
    return words[1];
}

int decoder_getCombinedQuality(const AgcImageField_ *field) {
    if (!init || !field || !field->pixels)
        return 0;
    // Uses the field's own dwoi rectangle and not the AGC contrast window. It is copied because
    // clampWindow changes its arguments.
    int x = field->dwoi.x, y = field->dwoi.y, w = field->dwoi.width, h = field->dwoi.height;
    if (!clampWindow(&x, &y, &w, &h, field->width, field->height))
        return 0;
    // As in analyse, the lock covers both the properties and the read that depends on them.
    vz_lock();
    int handle = decoder.gHandle;
    KXD_Set(handle, decoderParam_imagePointer, reinterpret_cast<intptr_t>(field->pixels));
    setInt(decoderParam_imageLineDelta, int32_t(field->fullImageWidth));
    setInt(decoderParam_imageWidth, field->width);
    setInt(decoderParam_imageHeight, field->height);
    setInt(decoderParam_agcRoiLeft, x);
    setInt(decoderParam_agcRoiTop, y);
    setInt(decoderParam_agcRoiWidth, w);
    setInt(decoderParam_agcRoiHeight, h);
    int32_t quality = getInt(decoderParam_combinedQuality);
    vz_unlock();
    return quality;
}

void decoder_testReset() {
    vzMutex = RTMutex{0, {0}, 8};
    decoder_clearInternalCopies();
    // The library instance must go before decoder is cleared below, as its handle is kept only
    // there.
    if (init)
        KXD_Destroy(decoder.gHandle);
    vz_forgetStrings();
    init = false;
    decoder = Decoder{};
    triggerCount = 0;
    std::memset(&results, 0, sizeof results);
    // Goes with the cleared results: the next callback writes to the adapter's own buffer unless a
    // decode names another.
    current = &results;
    vz_resetSettings();
    validate_testReset();
}
