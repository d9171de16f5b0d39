// Data Matrix grid decoding on the context: the ModuleMatrix in, the
// DecodeResult out; the decode wrapper with the mirrored retry and the AIM
// identifier; grey reads and sub-grid copies of the samplers.
#include <string.h>

#include "datamatrix/dm_decode.h"
#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/work_image.h"

namespace {

// Both bits are tested against activeTransmitOptions: this one is handed on to dmDecodeGrid, the
// next decides here whether a copy buffer is passed at all.
constexpr uint32_t kTransmitEciIdentifier = 0x10000u;
constexpr uint32_t kTransmitCodewordCopy = 0x20000u;
constexpr uint32_t kSymbologyDataMatrix = 1u << 1;
constexpr uint32_t kSymbologyHidden = 1u << 14;

// The hidden reader-programming text, stored masked.
constexpr uint8_t kTriggerMask = 0xA7;
constexpr uint8_t kTriggerMasked[20] = {
    'K' ^ kTriggerMask, 'X' ^ kTriggerMask, 'D' ^ kTriggerMask, '-' ^ kTriggerMask,
    'D' ^ kTriggerMask, 'M' ^ kTriggerMask, '-' ^ kTriggerMask, 'N' ^ kTriggerMask,
    'O' ^ kTriggerMask, 'T' ^ kTriggerMask, 'I' ^ kTriggerMask, 'C' ^ kTriggerMask,
    'E' ^ kTriggerMask, '-' ^ kTriggerMask, '4' ^ kTriggerMask, '2' ^ kTriggerMask,
    '7' ^ kTriggerMask, '0' ^ kTriggerMask, '-' ^ kTriggerMask, 'Q' ^ kTriggerMask};
// 55 characters, ending with a blank.
constexpr char kNoticeText[] = "KX decoder library - (c) the KX4270 reader maker, 2026 ";
// sizeof counts the terminating zero, hence the minus one. The copy loop in dsmldws0 repeats the
// literal 55, so both must change together.
static_assert(sizeof kNoticeText - 1 == 55, "notice text is 55 characters");
constexpr int kVersionNumbers[4] = {4270, 2, 0, 1};

// Reads 20 bytes without a length check, so the caller must first know that the data is that long.
bool dmIsTriggerText(const uint8_t *data) {
    for (int k = 0; k < 20; ++k) {
        if ((data[k] ^ kTriggerMask) != kTriggerMasked[k]) {
            return false;
        }
    }
    return true;
}

// Appends a decimal number; returns the new length.
int dmAppendNumber(uint8_t *out, int length, int value) {
    char digits[12];
    int n = 0;
    // Negating as unsigned gives the right magnitude even for the smallest int, where -value would
    // overflow.
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        // Digits come out lowest first: 4270 is stored as 0, 7, 2, 4 and written out backwards
        // below. The do loop makes zero yield one digit.
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 11);
    if (value < 0) {
        out[length++] = '-';
    }
    while (n > 0) {
        out[length++] = static_cast<uint8_t>(digits[--n]);
    }
    return length;
}

} // namespace

// The caller must clear info first, because greyMode is read before decoding. Result fields are
// filled in stages, so a failed decode can still leave block and correction figures behind.
int dcddgd02(DecoderContext *ctx, DataMatrixDecodeInfo *info) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    DecodeResult &res = ctx->result;
    const int rows = mm.rows;
    const int columns = mm.columns;
    if (rows <= 0 || columns <= 0 || rows > MODULE_MATRIX_MAX_SIDE ||
        columns > MODULE_MATRIX_MAX_SIDE) {
        // Parity only picks the error code for sides already out of range: 0 x 11 gives
        // DM_ERR_ODD, 0 x 10 gives DM_ERR_SIZE.
        return (rows & 1) != 0 || (columns & 1) != 0 ? DM_ERR_ODD : DM_ERR_SIZE;
    }
    const uint32_t transmit = ctx->active.activeTransmitOptions;

    // Codeword copies: to the verifier's buffer while grading, else to the
    // second data block that the result properties read.
    uint8_t *copyArea = ctx->buffers.secondData;
    const int standard = ctx->settings.activeVerifyStandard;
    if ((standard == 1 || standard == 2) && ctx->verifier.codewordArea != nullptr &&
        ctx->verifier.codewordBytes >= 2u * DM_CODEWORD_BUFFER) {
        copyArea = ctx->verifier.codewordArea;
    }
    ctx->dm.codewordCopyArea = copyArea;

    DmGridIo io;
    // Zeroed totals and flags let the tests after the call tell which stages dmDecodeGrid reached.
    memset(&io, 0, sizeof io);
    io.codewords = ctx->dm.codewords;
    io.copyArea =
        (transmit & kTransmitCodewordCopy) != 0 && info->greyMode == 0 ? copyArea : nullptr;
    io.transmitOptions = transmit & kTransmitEciIdentifier;
    io.data = res.data;
    io.dataCapacity = RESULT_DATA_SIZE;
    io.structuredAppend = res.structuredAppend;

    int rc = dmDecodeGrid(ctx, mm.modules, rows, columns, info, &io);
    if (io.totalCodewords > 0) {
        // The size was accepted: block figures, and no data until decoded.
        res.secondDataLength = io.totalCodewords;
        for (int k = 0; k < 4; ++k) {
            res.secondDataWords[k] = io.blockFigures[k];
        }
        res.dataLength = 0;
    }
    if (io.correctionRan) {
        res.quality = io.correction.decodeMargin;
        res.auxWord1 = io.correction.correctedErrors;
        res.auxWord2 = io.correction.correctedErasures;
    }
    if (info->flags & DM_FLAG_STRUCTAPP) {
        res.structuredAppend = io.structuredAppend;
    }
    // With rc at 0, or in grey mode, an accepted size keeps the data length of 0 set above.
    if (rc > 0 && info->greyMode == 0) {
        res.dataLength = io.dataLength;
    }
    return rc;
}

// Packs rows of width bytes into a wider grid and returns the start of the last row written, or
// dst when there are no rows. With width 3, stride 5 and 2 rows, source bytes 3 to 5 land at 5 to
// 7 and dst + 5 is returned.
uint8_t *dsmlssv0(uint8_t *dst, const uint8_t *src, int width, int rows, int dstStride) {
    uint8_t *last = dst;
    for (int r = 0; r < rows; ++r) {
        last = dst + r * dstStride;
        memcpy(last, src + r * width, static_cast<size_t>(width));
    }
    return last;
}

// Width and stride count points, not bytes.
void dsmlssc0(ModulePoint *dst, const ModulePoint *src, int width, int rows, int dstStride) {
    for (int r = 0; r < rows; ++r) {
        memcpy(dst + r * dstStride, src + r * width,
               static_cast<size_t>(width) * sizeof(ModulePoint));
    }
}

void dmReflectAntiDiagonal(const uint8_t *src, uint8_t *dst, int rows, int columns) {
    // Row r, column c of the R x W grid goes to row W - 1 - c, column R - 1 - r
    // of the W x R grid.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The sides swap, so a destination row is rows long. For 2 x 3, source index 0 goes to
            // 2 * 2 + 1 = 5 and index 5 goes to 0. The buffers must not overlap.
            dst[(columns - 1 - c) * rows + (rows - 1 - r)] = src[r * columns + c];
        }
    }
}

// Tries the grid as it stands, then its reflection if mirroring is enabled. Returns 0 on success,
// -1 on failure and 999 when uiiytp00 reports nonzero.
int dsmldws0(DecoderContext *ctx, int *mirroredOut) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    DecodeResult &res = ctx->result;
    DataMatrixDecodeInfo &info = ctx->dm.info;
    *mirroredOut = 0;
    memset(&info, 0, sizeof info);
    const bool mirror = (ctx->settings.mirrorOptions & 1u) != 0;
    const int rows = mm.rows;
    const int columns = mm.columns;
    const bool sane = rows > 0 && columns > 0 && rows <= MODULE_MATRIX_MAX_SIDE &&
                      columns <= MODULE_MATRIX_MAX_SIDE;
    if (!sane) {
        return -1;
    }
    // Reflected before the first attempt, so the retry starts from the grid as it was before
    // dcddgd02 ran.
    if (mirror) {
        dmReflectAntiDiagonal(mm.modules, mm.second, rows, columns);
    }
    int r = -1;
    // A grid taller than wide skips this attempt: 18 x 8 can only be decoded as the reflected 8 x
    // 18, and fails when mirroring is off.
    if (rows <= columns) {
        r = dcddgd02(ctx, &info);
    }
    if (r < 0 && mirror) {
        if (uiiytp00(ctx)) {
            return 999;
        }
        // The matrix is replaced in place and stays reflected, with its sides swapped, even if the
        // retry fails.
        memcpy(mm.modules, mm.second, static_cast<size_t>(rows) * static_cast<size_t>(columns));
        mm.rows = columns;
        mm.columns = rows;
        // Flags left by the first attempt would otherwise affect the AIM modifier chosen below.
        memset(&info, 0, sizeof info);
        r = dcddgd02(ctx, &info);
        if (r >= 0) {
            *mirroredOut = 1;
            res.resultFlags |= 1;
        }
    }
    // Checked after success too, so a decoded symbol is still dropped with 999.
    if (uiiytp00(ctx)) {
        return 999;
    }
    if (r < 0) {
        return -1;
    }
    res.aimSymbology = 'd';
    int modifier = '1';
    if (info.flags & DM_FLAG_FNC1_FIRST) {
        modifier = '2';
    } else if (info.flags & DM_FLAG_FNC1_SECOND) {
        modifier = '3';
    }
    // ECI shifts '1', '2', '3' to '4', '5', '6'; FNC1 in second position with ECI gives '6'.
    if (info.flags & DM_FLAG_ECI) {
        modifier += 3;
    }
    res.aimModifier = modifier;
    res.symbology = kSymbologyDataMatrix;
    res.symbologyEx = 0;

    // The length test must come before the text comparison, which reads 20 bytes unconditionally.
    if ((info.flags & DM_FLAG_READER_PROG) && res.dataLength == 20 && dmIsTriggerText(res.data)) {
        int n = 0;
        for (int k = 0; k < 55; ++k) {
            res.data[n++] = static_cast<uint8_t>(kNoticeText[k]);
        }
        for (int k = 0; k < 4; ++k) {
            // The notice already ends with a blank, so the first number needs no separator. The
            // numbers add "4270 2 0 1", 10 characters, for a final length of 65.
            if (k > 0) {
                res.data[n++] = ' ';
            }
            n = dmAppendNumber(res.data, n, kVersionNumbers[k]);
        }
        res.dataLength = n;
        res.symbology = kSymbologyHidden;
        res.aimModifier = '0';
    }
    return 0;
}
