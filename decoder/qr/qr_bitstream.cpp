// QR Code family data bit-stream decoding.
#include "qr/qr_bitstream.h"

#include <string.h>

namespace {

// The index is the character's value, 0 to 44; the 46th element is the string's closing zero.
constexpr char kAlphanumeric[46] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Micro QR symbol number to mode-indicator length.
constexpr uint8_t kMicroIndicatorBits[8] = {0, 1, 1, 2, 2, 3, 3, 3};

// Largest data field the alphanumeric marks can follow.
constexpr int kMaxText = 8192;

// Four-bit mode indicators; the shorter Micro QR ones are mapped onto these values before the
// dispatch.
enum : int32_t {
    MODE_TERMINATOR = 0x0,
    MODE_NUMERIC = 0x1,
    MODE_ALPHANUMERIC = 0x2,
    MODE_STRUCTURED_APPEND = 0x3,
    MODE_BYTE = 0x4,
    MODE_FNC1_FIRST = 0x5,
    MODE_ECI = 0x7,
    MODE_KANJI = 0x8,
    MODE_FNC1_SECOND = 0x9,
    MODE_HANZI = 0xD
};

// Reading position, output and flags of one decode, shared by the segment readers. alnumMarks
// starts unset; put writes the bit of each byte it stores, so marks hold for indexes below
// out->length.
struct StreamState {
    const uint8_t *bytes;
    int32_t pos;
    int32_t total;
    int kind;
    int version;
    int indicatorBits;
    int eciPrefix;
    int eciSeen;
    int fnc1First;
    int fnc1Second;
    QrTextOut *out;
    int capacity;
    uint8_t alnumMarks[kMaxText / 8]; // characters that came from alphanumeric mode
};

// Width of the character count of `mode`.
int countBits(const StreamState &s, int32_t mode) {
    if (s.kind == QR_KIND_MICRO) {
        // Micro widths follow the indicator length: with 3 bits, numeric counts take 6,
        // alphanumeric and byte 5, Kanji 4.
        const int l = s.indicatorBits;
        switch (mode) {
        case MODE_NUMERIC:
            return l + 3;
        case MODE_ALPHANUMERIC:
            return l + 2;
        case MODE_BYTE:
            return l + 2;
        default:
            return l + 1; // Kanji
        }
    }
    const int cls = s.version <= 9 ? 0 : (s.version <= 26 ? 1 : 2);
    static constexpr uint8_t numeric[3] = {10, 12, 14};
    static constexpr uint8_t alnum[3] = {9, 11, 13};
    static constexpr uint8_t byte[3] = {8, 16, 16};
    static constexpr uint8_t kanji[3] = {8, 10, 12};
    switch (mode) {
    case MODE_NUMERIC:
        return numeric[cls];
    case MODE_ALPHANUMERIC:
        return alnum[cls];
    case MODE_BYTE:
        return byte[cls];
    default:
        return kanji[cls]; // Kanji and Hanzi
    }
}

// Appends one byte; false when the data field is full.
bool put(StreamState &s, uint8_t b, bool alnum = false) {
    QrTextOut *o = s.out;
    if (o->length >= s.capacity)
        return false;
    const int i = o->length;
    o->data[i] = b;
    if (alnum)
        s.alnumMarks[i >> 3] = static_cast<uint8_t>(s.alnumMarks[i >> 3] | (1u << (i & 7)));
    else
        s.alnumMarks[i >> 3] = static_cast<uint8_t>(s.alnumMarks[i >> 3] & ~(1u << (i & 7)));
    o->length = i + 1;
    return true;
}

bool isAlnumMark(const StreamState &s, int i) {
    return (s.alnumMarks[i >> 3] >> (i & 7)) & 1;
}

// Reads n bits that must all be there; -1 when the stream ends inside them.
int32_t need(StreamState &s, int n) {
    const int32_t v = readQrBits(s.bytes, &s.pos, s.total, n);
    return v < 0 ? -1 : v;
}

// Reads a character count: > 0 the count; 0 when absent, cut short or zero.
int32_t readCount(StreamState &s, int32_t mode) {
    // A count that is cut short becomes 0, so the segment adds nothing and reports no error; the
    // position is then past total, which ends the main loop.
    const int32_t c = readQrBits(s.bytes, &s.pos, s.total, countBits(s, mode));
    return c < 0 ? 0 : c;
}

// Three digits take 10 bits, a remaining pair 7 and a single digit 4. A full group holding 12
// yields "012", while a last group of one digit skips the two leading zeros in text.
int segNumeric(StreamState &s) {
    int32_t c = readCount(s, MODE_NUMERIC);
    while (c > 0) {
        const int digits = c >= 3 ? 3 : c;
        static constexpr uint8_t widths[4] = {0, 4, 7, 10};
        static constexpr int32_t limits[4] = {0, 10, 100, 1000};
        const int32_t v = need(s, widths[digits]);
        if (v < 0)
            return QR_STREAM_TRUNCATED;
        // 10 bits can hold up to 1023, so values beyond the digits' range have to be refused.
        if (v >= limits[digits])
            return QR_STREAM_BAD_VALUE;
        char text[3];
        text[0] = static_cast<char>('0' + v / 100);
        text[1] = static_cast<char>('0' + (v % 100) / 10);
        text[2] = static_cast<char>('0' + v % 10);
        for (int k = 3 - digits; k < 3; k++)
            if (!put(s, static_cast<uint8_t>(text[k])))
                return QR_STREAM_OVERFLOW;
        c -= digits;
    }
    return 0;
}

int segAlphanumeric(StreamState &s) {
    int32_t c = readCount(s, MODE_ALPHANUMERIC);
    while (c > 0) {
        if (c >= 2) {
            // A pair is packed as 45 * first + second: 462 gives 10 and 12, "AC". From 2025 on,
            // the quotient would point past the 45 characters.
            const int32_t v = need(s, 11);
            if (v < 0)
                return QR_STREAM_TRUNCATED;
            if (v >= 45 * 45)
                return QR_STREAM_BAD_VALUE;
            if (!put(s, static_cast<uint8_t>(kAlphanumeric[v / 45]), true) ||
                !put(s, static_cast<uint8_t>(kAlphanumeric[v % 45]), true))
                return QR_STREAM_OVERFLOW;
            c -= 2;
        } else {
            const int32_t v = need(s, 6);
            if (v < 0)
                return QR_STREAM_TRUNCATED;
            if (v >= 45)
                return QR_STREAM_BAD_VALUE;
            if (!put(s, static_cast<uint8_t>(kAlphanumeric[v]), true))
                return QR_STREAM_OVERFLOW;
            c = 0;
        }
    }
    return 0;
}

int segByte(StreamState &s) {
    int32_t c = readCount(s, MODE_BYTE);
    for (; c > 0; c--) {
        const int32_t v = need(s, 8);
        if (v < 0)
            return QR_STREAM_TRUNCATED;
        if (!put(s, static_cast<uint8_t>(v)))
            return QR_STREAM_OVERFLOW;
        // After an ECI segment a data backslash is doubled, which sets it apart from the one
        // segEci writes before its six digits.
        if (s.eciSeen && v == 0x5C && !put(s, 0x5C))
            return QR_STREAM_OVERFLOW;
    }
    return 0;
}

// Kanji (Shift JIS) and Hanzi (GB 2312) share the 13-bit double-byte layout.
int segDoubleByte(StreamState &s, bool hanzi) {
    if (hanzi) {
        const int32_t subset = readQrBits(s.bytes, &s.pos, s.total, 4);
        if (subset != 1)
            return 0; // cut short or a subset that is not decoded: skipped
    }
    int32_t c = readCount(s, hanzi ? MODE_HANZI : MODE_KANJI);
    for (; c > 0; c--) {
        const int32_t v = need(s, 13);
        if (v < 0)
            return QR_STREAM_TRUNCATED;
        uint32_t w;
        // Quotient and remainder become high and low byte, then the base of the character range is
        // added: Hanzi 100 gives 0x0104 and so 0xA2A5.
        if (hanzi) {
            w = static_cast<uint32_t>((v / 96) * 256 + v % 96);
            w += w <= 0x9FF ? 0xA1A1u : 0xA6A1u;
        } else {
            // Kanji 200 gives 0x0108 and so 0x8248; 6000 gives 0x1F30, above the limit, and so
            // 0xE070.
            w = static_cast<uint32_t>((v / 192) * 256 + v % 192);
            w += w <= 0x1EBC ? 0x8140u : 0xC140u;
        }
        if (!put(s, static_cast<uint8_t>(w >> 8)) || !put(s, static_cast<uint8_t>(w)))
            return QR_STREAM_OVERFLOW;
    }
    return 0;
}

int segStructuredAppend(StreamState &s, int32_t indicatorPos) {
    // Accepted only at the very start of the stream; the position is that of the mode indicator,
    // taken before it was read.
    if (indicatorPos != 0)
        return QR_STREAM_LATE_APPEND;
    const int32_t sequence = need(s, 8);
    const int32_t parity = need(s, 8);
    if (sequence < 0 || parity < 0)
        return QR_STREAM_TRUNCATED;
    // Sequence byte high, parity low: 0x12 and 0x34 are kept as 0x1234.
    s.out->structuredAppend = static_cast<uint16_t>((sequence << 8) | parity);
    s.out->structuredAppendSet = 1;
    return 0;
}

int segFnc1Second(StreamState &s) {
    const int32_t ai = need(s, 8);
    if (ai < 0)
        return QR_STREAM_TRUNCATED;
    s.fnc1Second = 1;
    // Values from 100 stand for one character, its code plus 100: 165 gives 'A'. Lower ones give
    // two digits, 5 becoming "05".
    if (ai > 99)
        return put(s, static_cast<uint8_t>(ai - 100)) ? 0 : QR_STREAM_OVERFLOW;
    if (!put(s, static_cast<uint8_t>('0' + ai / 10)) ||
        !put(s, static_cast<uint8_t>('0' + ai % 10)))
        return QR_STREAM_OVERFLOW;
    return 0;
}

int segEci(StreamState &s) {
    const int32_t first = need(s, 8);
    if (first < 0)
        return QR_STREAM_TRUNCATED;
    int32_t value;
    // The leading bits of the first byte tell the length: 0 one byte, 10 two, otherwise three.
    // 0x81 followed by 0x02 gives 1 * 256 + 2 = 258.
    if ((first & 0x80) == 0) {
        value = first;
    } else if ((first & 0xC0) == 0x80) {
        const int32_t next = need(s, 8);
        if (next < 0)
            return QR_STREAM_TRUNCATED;
        value = (first & 0x3F) * 256 + next;
    } else {
        const int32_t next = need(s, 16);
        if (next < 0)
            return QR_STREAM_TRUNCATED;
        value = (first & 0x1F) * 65536 + next;
    }
    // Six digits is all the designator field has room for.
    if (value > 999999)
        return QR_STREAM_BAD_VALUE;
    // Set even when no prefix is written, because it also governs the backslash doubling and the
    // modifier.
    s.eciSeen = 1;
    if (s.eciPrefix) {
        if (!put(s, '\\'))
            return QR_STREAM_OVERFLOW;
        // Six digits with leading zeros: value 26 is written as 000026.
        int32_t div = 100000;
        for (int k = 0; k < 6; k++, div /= 10)
            if (!put(s, static_cast<uint8_t>('0' + (value / div) % 10)))
                return QR_STREAM_OVERFLOW;
    }
    return 0;
}

// With FNC1: "%%" from alphanumeric mode becomes "%", a lone "%" the group separator.
void rewriteFnc1(StreamState &s) {
    // Works in place: w never passes r, so no unread byte is overwritten. The marks aren't moved
    // along with the text, so they are looked up by r and no longer fit it afterwards.
    // Alphanumeric A%%B%C becomes A%B, 0x1D, C; a % from byte mode stays.
    QrTextOut *o = s.out;
    int w = 0;
    for (int r = 0; r < o->length; r++) {
        const uint8_t b = o->data[r];
        if (b == '%' && isAlnumMark(s, r)) {
            if (r + 1 < o->length && o->data[r + 1] == '%' && isAlnumMark(s, r + 1)) {
                o->data[w++] = '%';
                r++;
            } else {
                o->data[w++] = 0x1D;
            }
        } else {
            o->data[w++] = b;
        }
    }
    o->length = w;
}

} // namespace

// Bits come most significant first. A short stream returns minus the number of missing bits, and
// pos still moves: 8 bits from 12 with a total of 16 return -4 and leave pos at 20. n must stay
// below 32, as a negative result means failure.
int32_t readQrBits(const uint8_t *bytes, int32_t *pos, int32_t total, int32_t n) {
    const int32_t start = *pos;
    if (n <= 0) {
        *pos = start + (n < 0 ? n : 0);
        return 0;
    }
    const int32_t end = start + n;
    *pos = end;
    if (end > total)
        return total - end;
    if (start < 0)
        return -1;
    uint32_t v = 0;
    for (int32_t p = start; p < end; p++)
        v = (v << 1) | ((bytes[p >> 3] >> (7 - (p & 7))) & 1u);
    return static_cast<int32_t>(v);
}

int qrDecodeStream(const uint8_t *codewords, int dataCodewords, int kind, int version,
                   int eciPrefix, QrTextOut *out) {
    StreamState s;
    s.bytes = codewords;
    s.kind = kind;
    s.version = version;
    s.eciPrefix = eciPrefix;
    s.eciSeen = s.fnc1First = s.fnc1Second = 0;
    s.out = out;
    // Limited to kMaxText because alnumMarks holds one bit for each of that many bytes. Without a
    // data buffer the capacity is 0, so the first put fails.
    s.capacity = out->capacity < 0 ? 0 : (out->capacity > kMaxText ? kMaxText : out->capacity);
    if (out->data == nullptr)
        s.capacity = 0;
    out->length = 0;
    out->aimLetter = 0;
    out->structuredAppendSet = 0;
    if (dataCodewords < 0)
        dataCodewords = 0;
    s.total = 8 * dataCodewords;
    switch (kind) {
    case QR_KIND_MODEL1:
        out->symbologyBit = 26;
        out->aimModifier = '0';
        s.pos = 4;
        s.indicatorBits = 4;
        break;
    case QR_KIND_MICRO:
        out->symbologyBit = 25;
        out->aimModifier = '1';
        s.pos = 0;
        s.indicatorBits = kMicroIndicatorBits[version & 7];
        break;
    default:
        out->symbologyBit = 2;
        out->aimModifier = '1';
        s.pos = 0;
        s.indicatorBits = 4;
        break;
    }
    // Gives 3, 5, 7 and 9 bits for indicator lengths 0 to 3; used for Micro symbols alone.
    const int terminatorBits = 3 + 2 * s.indicatorBits;

    int result = 0;
    while (result == 0 && s.pos < s.total) {
        if (kind == QR_KIND_MICRO && s.total - s.pos >= terminatorBits) {
            // A zero indicator means numeric in Micro symbols, so the terminator must be
            // recognised before the indicator is read. Reading through a copy leaves the real
            // position unmoved.
            int32_t peek = s.pos;
            if (readQrBits(s.bytes, &peek, s.total, terminatorBits) == 0) {
                result = QR_STREAM_TERMINATOR;
                break;
            }
        }
        const int32_t indicatorPos = s.pos;
        int32_t mode;
        if (s.indicatorBits == 0) {
            mode = MODE_NUMERIC;
        } else {
            const int32_t v = readQrBits(s.bytes, &s.pos, s.total, s.indicatorBits);
            if (v < 0) {
                result = QR_STREAM_INDICATOR_CUT;
                break;
            }
            if (kind == QR_KIND_MICRO) {
                if (v > 3) {
                    result = QR_STREAM_MICRO_MODE;
                    break;
                }
                // Maps 0, 1, 2 and 3 to 1, 2, 4 and 8: numeric, alphanumeric, byte and Kanji.
                mode = 1 << v;
            } else {
                mode = v;
            }
        }
        switch (mode) {
        case MODE_TERMINATOR:
            result = QR_STREAM_TERMINATOR;
            break;
        case MODE_NUMERIC:
            result = segNumeric(s);
            break;
        case MODE_ALPHANUMERIC:
            result = segAlphanumeric(s);
            break;
        case MODE_BYTE:
            result = segByte(s);
            break;
        case MODE_KANJI:
            result = segDoubleByte(s, false);
            break;
        case MODE_HANZI:
            result = segDoubleByte(s, true);
            break;
        case MODE_STRUCTURED_APPEND:
            result = segStructuredAppend(s, indicatorPos);
            break;
        case MODE_FNC1_FIRST:
            s.fnc1First = 1;
            break;
        case MODE_FNC1_SECOND:
            result = segFnc1Second(s);
            break;
        case MODE_ECI:
            result = segEci(s);
            break;
        default:
            result = QR_STREAM_UNASSIGNED;
            break;
        }
        // These errors discard the text and leave aimLetter 0; another nonzero result ends the
        // loop but keeps what was decoded.
        if (result <= QR_STREAM_TRUNCATED) {
            out->length = 0;
            return result;
        }
    }
    // The stream was used to its last bit without a terminator. If the position ran past the end,
    // the result stays 0.
    if (result == 0 && s.pos == s.total)
        result = QR_STREAM_EXACT_END;
    // Waits for the loop to end, as the rewrite covers the whole text, including segments read
    // before the FNC1 indicator.
    if (s.fnc1First || s.fnc1Second)
        rewriteFnc1(s);
    out->aimLetter = 'Q';
    if (kind == QR_KIND_MODEL2) {
        // Indexed by FNC1 in first position, in second position, or neither: first gives '3'
        // without ECI and '4' with it. If both flags are set, first position wins.
        const char *order = s.eciSeen ? "462" : "351";
        out->aimModifier = s.fnc1First ? order[0] : (s.fnc1Second ? order[1] : order[2]);
    }
    return result;
}
