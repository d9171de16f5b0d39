// The format template: rebuilds the text sent to the host from literal text,
// bytes in hexadecimal, values of the result and ranges of the data.
#include <stdio.h>
#include <string.h>

#include "format/format_job.h"

// The space is checked for the whole range before the first byte is written, so a refusal leaves
// output and outputLength as they were. An empty range counts as success.
bool processControlBits(uint8_t *output, int32_t &outputLength, int32_t capacity,
                        const uint8_t *src, int32_t first, int32_t last, int mode) {
    if (last < first) {
        return true;
    }
    // 64-bit arithmetic keeps the count and its fourfold size from overflowing. In mode 1
    // positions 3 to 5 are 3 bytes and need 12.
    int64_t count = static_cast<int64_t>(last) - first + 1;
    int64_t needed = mode == 1 ? count * 4 : count;
    if (needed > static_cast<int64_t>(capacity) - outputLength) {
        return false;
    }
    static const char hex[] = "0123456789ABCDEF";
    uint8_t *out = output + outputLength;
    for (int32_t i = first; i <= last; i++) {
        uint8_t b = src[i];
        // A byte 0x1D becomes the four characters <1D>. The case modes touch ASCII letters only;
        // other bytes pass unchanged.
        if (mode == 1) {
            *out++ = '<';
            *out++ = static_cast<uint8_t>(hex[b >> 4]);
            *out++ = static_cast<uint8_t>(hex[b & 0xF]);
            *out++ = '>';
        } else if (mode == 2 && b >= 'a' && b <= 'z') {
            *out++ = static_cast<uint8_t>(b - 'a' + 'A');
        } else if (mode == 3 && b >= 'A' && b <= 'Z') {
            *out++ = static_cast<uint8_t>(b - 'A' + 'a');
        } else {
            *out++ = b;
        }
    }
    outputLength += static_cast<int32_t>(needed);
    return true;
}

namespace {

// The not-applicable outcome: the decoded data unchanged. Data that does not
// fit the output buffer is not cut short: the output stays empty and the
// status tells why.
void copyData(FormatJob &job) {
    // Replaces whatever the output holds, writing from its start. When the data fits, the status
    // is left alone, so the code set by the failing step still reaches the caller.
    int32_t n = job.dataLength < 0 ? 0 : job.dataLength;
    if (n > job.formattedCapacity) {
        job.formattedLength = 0;
        job.decodeStatus = FmtStatusBufferFull;
        return;
    }
    if (n > 0 && job.formattedData != job.data) {
        memmove(job.formattedData, job.data, static_cast<size_t>(n));
    }
    job.formattedLength = n;
}

bool appendBytes(FormatJob &job, const void *bytes, int32_t length) {
    // Comparing with the remaining space avoids a sum that could overflow. It relies on
    // formattedLength staying within 0..formattedCapacity.
    if (length > job.formattedCapacity - job.formattedLength) {
        return false;
    }
    if (length > 0) {
        memcpy(job.formattedData + job.formattedLength, bytes, static_cast<size_t>(length));
        job.formattedLength += length;
    }
    return true;
}

// Text of meta value n; length 0 when it has none.
int32_t metaText(FormatJob &job, uint32_t n, char *text, int32_t size) {
    const FormatMeta &m = job.meta;
    int written = 0;
    switch (n) {
    case 0:
        // A nonzero return is treated as no name, which the caller reports as an item without
        // data.
        if (cdnrgsJob(job, text) != 0) {
            return 0;
        }
        return static_cast<int32_t>(strlen(text));
    case 1: {
        int32_t length = job.identifierPrefixLength;
        if (job.identifierPrefix == nullptr || length <= 0) {
            return 0;
        }
        // At most 99 bytes are copied and no NUL is added, so the caller must use the returned
        // length and pass a buffer at least that large.
        if (length > kFormatPrefixMax - 1) {
            length = kFormatPrefixMax - 1;
        }
        memcpy(text, job.identifierPrefix, static_cast<size_t>(length));
        return length;
    }
    case 2:
        written =
            snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(job.aimModifier));
        break;
    case 3:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.quality));
        break;
    case 4:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.decodeTime));
        break;
    case 5:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(job.dataLength));
        break;
    case 6:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.auxWord1));
        break;
    case 7:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.auxWord2));
        break;
    case 8:
        // The context entry points set -1 here, so for their jobs this item has no text.
        if (m.moduleSize < 0) {
            return 0;
        }
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.moduleSize));
        break;
    case 9:
        written = snprintf(text, static_cast<size_t>(size), "%d %d %d %d %d %d %d %d",
                           static_cast<int>(m.corners[0]), static_cast<int>(m.corners[1]),
                           static_cast<int>(m.corners[2]), static_cast<int>(m.corners[3]),
                           static_cast<int>(m.corners[4]), static_cast<int>(m.corners[5]),
                           static_cast<int>(m.corners[6]), static_cast<int>(m.corners[7]));
        break;
    case 10: {
        // Centre of the four corners. Adding 2 before dividing by 4 rounds a non-negative mean to
        // the nearest integer: x values 10, 21, 20 and 11 sum to 62, and 64 / 4 gives 16. The
        // 64-bit sums cannot overflow.
        int64_t sx = int64_t{m.corners[0]} + m.corners[2] + m.corners[4] + m.corners[6] + 2;
        int64_t sy = int64_t{m.corners[1]} + m.corners[3] + m.corners[5] + m.corners[7] + 2;
        written = snprintf(text, static_cast<size_t>(size), "%d %d", static_cast<int>(sx / 4),
                           static_cast<int>(sy / 4));
        break;
    }
    case 11:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.width));
        break;
    case 12:
        written = snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(m.height));
        break;
    case 13:
        // Prints the status as it stands at this point of the template, so an earlier item without
        // data shows here as 279.
        written =
            snprintf(text, static_cast<size_t>(size), "%d", static_cast<int>(job.decodeStatus));
        break;
    default:
        return 0;
    }
    // A text cut short by snprintf counts as no value rather than being delivered incomplete.
    return written > 0 && written < size ? written : 0;
}

} // namespace

// Picks the segment for the symbology, reads its flag and output-mode digits, chooses the input,
// then walks the template and appends piece by piece. An unusable string or no selected segment
// delivers the data unchanged; errors found later inside the segment leave the output empty.
int fradtfJob(FormatJob &job, FormatState &ws) {
    int32_t lastIndex = -1;
    int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
    if (r == 0) {
        copyData(job);
        return 0;
    }
    // Result 2 means the escapes were resolved into scratch; otherwise the configuration text is
    // read directly.
    const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);
    CfgText whole{base, lastIndex};
    int32_t segStart = 0;
    int longSelector = 0;
    if (faiyhc00(segStart, whole, lastIndex, job.decodeStatus, longSelector, job.symbology,
                 job.symbologyEx) != 1) {
        copyData(job);
        return 0;
    }
    // Built after the selection because faiyhc00 takes lastIndex by reference; the reads below are
    // bounded by the value it leaves.
    CfgText seg{base, lastIndex};

    // One hexadecimal digit holds the flags: bit 0 suppresses output after an earlier failure, bit
    // 1 turns off strict range checking. A missing character reads as -1 and is refused like a bad
    // digit.
    int flags = fmt_hexDigit(cfgAt(seg, segStart));
    if (flags < 0) {
        job.decodeStatus = FmtStatusCfgStrStrtoNum;
        job.formattedLength = 0;
        return 0;
    }

    // The input: the decoded data, or the output of the stage that ran first.
    const uint8_t *input = job.data;
    int32_t inputLength = job.dataLength;
    uint32_t low = job.resultFormatMode & 0xFFF;
    // With low mode bits 0 or 0x100 the decoded data is the input, whatever the output buffer
    // holds.
    if (low != 0 && low != 0x100) {
        if ((flags & 1) != 0 && job.decodeStatus != FmtStatusDecodeSuccess &&
            job.decodeStatus != FmtStatusMSSucessActionNoData) {
            job.formattedLength = 0;
            return 0;
        }
        // The earlier output is used unless its symbology did not match, or it is empty with plain
        // success; then the decoded data stays the input. Empty output with another status, such
        // as 219, gives an empty input.
        if (job.decodeStatus != FmtStatusMSSymbologyNotMatch &&
            (job.formattedLength != 0 || job.decodeStatus != FmtStatusDecodeSuccess)) {
            int32_t n = job.formattedLength;
            if (n < 0) {
                n = 0;
            }
            if (n > kFormatDataMax) {
                n = kFormatDataMax;
            }
            // The copy is needed because the template overwrites formattedData while its ranges
            // still read the input. It starts past the first kFormatConfigMax bytes, which may
            // hold the resolved configuration string.
            uint8_t *copy = ws.scratch + kFormatConfigMax;
            if (n > 0) {
                memcpy(copy, job.formattedData, static_cast<size_t>(n));
            }
            input = copy;
            inputLength = n;
        }
    }
    job.formattedLength = 0;
    if (inputLength < 0) {
        inputLength = 0;
    }

    int outMode = fmt_hexDigit(cfgAt(seg, segStart + 1));
    if (outMode < 0) {
        job.decodeStatus = FmtStatusCfgStrStrtoNum;
        return 0;
    }
    // The template follows a header of 12 characters, or 32 with the long selector. At least one
    // template character is required.
    int32_t pos = segStart + (longSelector ? 32 : 12);
    if (pos > lastIndex) {
        job.decodeStatus = FmtStatusCfgStrTooShort;
        return 0;
    }

    bool full = false;
    while (pos <= lastIndex && !full) {
        int c = cfgAt(seg, pos);
        int next = cfgAt(seg, pos + 1);
        // A doubled introducer stands for the character itself, so // yields one slash. This test
        // must precede the single-character branches, which would take the second one as an
        // argument.
        if ((c == '/' || c == '^' || c == '!') && next == c) {
            uint8_t b = static_cast<uint8_t>(c);
            full = !appendBytes(job, &b, 1);
            pos += 2;
            continue;
        }
        if (c == '/') {
            uint32_t v = 0;
            pos++;
            // Two hexadecimal digits name one byte: /41 appends A. The call moves pos past the
            // number.
            if (!faiytn00(v, seg, pos, 2, 16, job.decodeStatus)) {
                job.formattedLength = 0;
                return 0;
            }
            uint8_t b = static_cast<uint8_t>(v);
            full = !appendBytes(job, &b, 1);
        } else if (c == '^') {
            uint32_t n = 0;
            pos++;
            // The item number is decimal, so ^10 selects the centre.
            if (!faiytn00(n, seg, pos, 2, 10, job.decodeStatus)) {
                job.formattedLength = 0;
                return 0;
            }
            // The longest item is the corner list: eight numbers of up to 11 characters and seven
            // spaces make 95.
            char text[128];
            int32_t length = metaText(job, n, text, sizeof(text));
            if (length == 0) {
                // Not fatal: the status is recorded and the template goes on, so the stage can
                // return 1 with this code set.
                job.decodeStatus = FmtStatusDataFormatInfoItemNoData;
            } else {
                full = !appendBytes(job, text, length);
            }
        } else if (c == '!') {
            int32_t first = -1;
            int32_t last = -1;
            int32_t count = 0;
            pos++;
            // Positions refer to the chosen input, not necessarily to the decoded data.
            if (!faiyts00(first, last, count, pos, seg, inputLength, (flags & 2) == 0)) {
                job.decodeStatus = FmtStatusCfgStrSubStrOrLenZero;
                job.formattedLength = 0;
                return 0;
            }
            // The output mode applies to ranges only; literals, hexadecimal bytes and item values
            // are appended as they are.
            full = !processControlBits(job.formattedData, job.formattedLength,
                                       job.formattedCapacity, input, first, last, outMode);
        } else {
            uint8_t b = static_cast<uint8_t>(c);
            full = !appendBytes(job, &b, 1);
            pos++;
        }
    }
    if (full) {
        // The output would pass its buffer: deliver the data unchanged instead.
        job.decodeStatus = FmtStatusBufferFull;
        // Overwrites the partial text; if the data does not fit either, the output ends up empty.
        copyData(job);
        return 0;
    }
    return 1;
}
