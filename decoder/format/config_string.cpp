// Helpers shared by the formatting stages for their configuration strings:
// "\x" escapes, fixed-width numbers, segments chosen by symbology selector,
// prefix modes, the two-digit-year pivot and data ranges.
#include <string.h>

#include "format/format_job.h"

namespace {

// The base check matters because fmt_hexDigit also accepts letters: 'A' gives 10, which is a digit
// in base 16 but is turned into -1 in base 10.
int digitValue(int c, int base) {
    int v = fmt_hexDigit(c);
    return (v >= 0 && v < base) ? v : -1;
}

// Where the segment table stands: the count and the position of the first
// segment's three length digits (each further length stands three earlier).
struct SegmentTable {
    int count;
    int32_t firstLength;
};

// The table is read backwards from text.last, so that index must be the end of the whole text and
// not of one segment. On success the count is 1 to 64 and every length field starts at index 0 or
// later.
bool readSegmentTable(const CfgText &text, SegmentTable &table, int32_t &status) {
    int32_t last = text.last;
    // The count just before the last character has two forms. "/02" is three characters holding
    // hex 2, so with last = 49 the first length stands at 43 and the second at 40. Otherwise one
    // raw byte is the count itself, and the first length then stands at last - 4.
    if (cfgAt(text, last - 3) == '/' && fmt_hexDigit(cfgAt(text, last - 2)) >= 0 &&
        fmt_hexDigit(cfgAt(text, last - 1)) >= 0) {
        table.count =
            fmt_hexDigit(cfgAt(text, last - 2)) * 16 + fmt_hexDigit(cfgAt(text, last - 1));
        table.firstLength = last - 6;
        // A count outside 1 to 64 passes by this test on purpose of order: the later check then
        // reports it as a bad count, not as a bad length.
        if (table.count >= 1 && table.count <= 64 && last + 1 <= 38) {
            status = FmtStatusCfgStrSegmentLen;
            return false;
        }
    } else {
        table.count = cfgAt(text, last - 1);
        table.firstLength = last - 4;
    }
    if (table.count < 1 || table.count > 64) {
        status = FmtStatusCfgStrNumSegment;
        return false;
    }
    // The last segment's length stands lowest in the text, so checking its position covers the
    // whole table.
    if (table.firstLength - 3 * (table.count - 1) < 0) {
        status = FmtStatusCfgStrSegmentLen;
        return false;
    }
    return true;
}

// Length of segment i from the table; 0 when unreadable.
int32_t segmentLength(const CfgText &text, const SegmentTable &table, int i) {
    // A local copy is passed because faiytt00 advances its position argument. Three hex digits
    // give at most 4095, and a written "000" cannot be told from an unreadable field.
    int32_t position = table.firstLength - 3 * i;
    return static_cast<int32_t>(faiytt00(position, text, 3, 16));
}

// Reads the selector at position into sel (ten bytes). Answers false when it
// runs outside the text; longForm tells whether the 30-character form was used.
bool readSelector(const CfgText &text, int32_t position, uint8_t sel[10], int &longForm) {
    longForm = 0;
    if (cfgAt(text, position) == '/') {
        int k = 0;
        for (; k < 10; k++) {
            int32_t q = position + 3 * k;
            int hi = fmt_hexDigit(cfgAt(text, q + 1));
            int lo = fmt_hexDigit(cfgAt(text, q + 2));
            if (cfgAt(text, q) != '/' || hi < 0 || lo < 0) {
                break;
            }
            sel[k] = static_cast<uint8_t>(hi * 16 + lo);
        }
        if (k == 10) {
            longForm = 1;
            return true;
        }
    }
    // Reached also when the long form breaks off part way. All ten bytes are then read again as
    // raw characters, which overwrites the groups already stored.
    for (int k = 0; k < 10; k++) {
        int c = cfgAt(text, position + k);
        if (c < 0) {
            return false;
        }
        sel[k] = static_cast<uint8_t>(c);
    }
    return true;
}

// 1 when the selector names the symbology (or is all '0'), 2 when it does
// not, 0 when a group exceeds the 32-bit range.
int selectorMatches(const uint8_t sel[10], uint32_t symbology, uint32_t symbologyEx) {
    // This test must come before the numeric decoding: '0' is byte 48, which getSymValue takes as
    // group 47, above its first limit of 42, so an all-'0' selector would be refused as
    // overflowing.
    bool zeros = true;
    for (int k = 0; k < 10; k++) {
        zeros = zeros && sel[k] == '0';
    }
    if (zeros) {
        return 1;
    }
    // The first five bytes are the mask for symbology and the last five the mask for symbologyEx.
    // The second half is not decoded when the first already matches, so an overflow there goes
    // unreported in that case.
    uint32_t mask = 0;
    if (getSymValue(sel, mask, 0, 5) == 0) {
        return 0;
    }
    if ((mask & symbology) != 0) {
        return 1;
    }
    if (getSymValue(sel, mask, 5, 10) == 0) {
        return 0;
    }
    return (mask & symbologyEx) != 0 ? 1 : 2;
}

bool shortOrMissing(int32_t lastIndex, int32_t &status) {
    // Index 11 is the twelfth character: two leading bytes and a ten-byte selector. The value -1
    // is what faiytg00 leaves for a null text.
    if (lastIndex < 11) {
        status = lastIndex == -1 ? FmtStatusCfgStrNotExist : FmtStatusCfgStrTooShort;
        return true;
    }
    return false;
}

} // namespace

// A count of zero or less answers 1, which faiytn00 relies on for an empty field.
int faiyhz00(int32_t position, const CfgText &text, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (cfgAt(text, position + i) != '0') {
            return 0;
        }
    }
    return 1;
}

// The position moves past the whole field even when a digit is bad, but stays put when the width
// is outside 1 to 10. The result 0 stands for both a zero and a failure; callers that must tell
// them apart use faiytn00.
uint32_t faiytt00(int32_t &position, const CfgText &text, int32_t width, int base) {
    if (width > 10 || width <= 0) {
        return 0;
    }
    // Ten digits in base 16 need 40 bits, so the 64-bit sum cannot wrap before it is capped at
    // 0xFFFFFFFF.
    uint64_t value = 0;
    bool number = true;
    for (int32_t i = 0; i < width; i++) {
        int d = digitValue(cfgAt(text, position + i), base);
        if (d < 0) {
            number = false;
            break;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    position += width;
    if (!number) {
        return 0;
    }
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

int faiytn00(uint32_t &value, const CfgText &text, int32_t &position, int32_t width, int base,
             int32_t &status) {
    // Zeros are taken out first, so a 0 from faiytt00 below can only mean an unreadable field. The
    // position is then put back to the field's start.
    if (faiyhz00(position, text, width)) {
        value = 0;
        position += width > 0 ? width : 0;
        return 1;
    }
    int32_t start = position;
    value = faiytt00(position, text, width, base);
    if (value == 0) {
        position = start;
        status = FmtStatusCfgStrStrtoNum;
        return 0;
    }
    return 1;
}

// Answers 0 on failure, 1 when the text has no escapes and is to be used where it is (the buffer
// is not written), and 2 when the unescaped copy is in the buffer. The caller must pick the source
// by this result.
int faiytg00(const char *text, uint8_t *buffer, int32_t capacity, int32_t &lastIndex,
             int32_t &status) {
    if (text == nullptr) {
        lastIndex = -1;
        status = FmtStatusCfgStrNotExist;
        return 0;
    }
    size_t length = strlen(text);
    // The length is measured before unescaping, so the copy may still be shorter: twelve
    // characters holding three escapes become three bytes with lastIndex 2. shortOrMissing catches
    // that later.
    if (length < 12) {
        lastIndex = static_cast<int32_t>(length) - 1;
        status = FmtStatusCfgStrTooShort;
        return 0;
    }
    if (strstr(text, "\\x") == nullptr) {
        if (length > 0x7FFFFFFF) {
            status = FmtStatusBufferFull;
            return 0;
        }
        lastIndex = static_cast<int32_t>(length) - 1;
        return 1;
    }
    const uint8_t *in = reinterpret_cast<const uint8_t *>(text);
    int32_t out = 0;
    size_t i = 0;
    while (i < length) {
        uint8_t byte;
        if (in[i] == '\\' && i + 1 < length && in[i + 1] == 'x') {
            if (i + 3 >= length) {
                break; // an escape without its two digits ends the copy
            }
            int hi = fmt_hexDigit(in[i + 2]);
            int lo = fmt_hexDigit(in[i + 3]);
            if (hi < 0 || lo < 0) {
                status = FmtStatusCfgStrStrtoNum;
                return 0;
            }
            byte = static_cast<uint8_t>(hi * 16 + lo);
            i += 4;
        } else {
            byte = in[i];
            i++;
        }
        // One byte is kept back for the closing zero.
        if (out >= capacity - 1) {
            status = FmtStatusBufferFull;
            return 0;
        }
        buffer[out++] = byte;
    }
    buffer[out] = 0;
    // An escape may produce a zero byte inside the copy, so lastIndex, not strlen, gives its
    // length.
    lastIndex = out - 1;
    return 2;
}

// Decodes up to five bytes as base-100 groups, each stored plus one so that no byte is zero: bytes
// 1, 1, 1, 1, 2 give mask 1. On a failure the mask is left unchanged.
int getSymValue(const uint8_t *selector, uint32_t &mask, int first, int end) {
    // The groups of 4294967295, the largest 32-bit value: 42 94 96 72 95.
    static const int limits[5] = {42, 94, 96, 72, 95};
    bool comparing = true;
    uint64_t value = 0;
    for (int i = 0; i < 5 && first + i < end; i++) {
        int g = static_cast<int>(selector[first + i]) - 1;
        if (g < 0 || g > 99) {
            return 0; // cannot be written as a two-digit group
        }
        // Groups are compared only while all earlier ones equal their limits. Once one is smaller,
        // the rest may be anything up to 99: 41 99 99 99 99 still fits, while 42 95 is refused at
        // its second group.
        if (comparing) {
            if (g > limits[i]) {
                return 0;
            }
            if (g < limits[i]) {
                comparing = false;
            }
        }
        value = value * 100 + static_cast<uint64_t>(g);
    }
    mask = static_cast<uint32_t>(value);
    return 1;
}

int cfgSegmentCount(const CfgText &text, int32_t &status) {
    SegmentTable table;
    if (!readSegmentTable(text, table, status)) {
        return 0;
    }
    return table.count;
}

// Walks the segments from segmentStart and stops at the first whose selector matches. Answers 1
// with segmentStart and lastIndex set to that segment, 2 with them on the last segment when none
// matches, and 0 on an error with both unchanged. lastIndex must come in as the end of the whole
// text.
int faiyhc00(int32_t &segmentStart, const CfgText &text, int32_t &lastIndex, int32_t &status,
             int &longSelector, uint32_t symbology, uint32_t symbologyEx) {
    if (shortOrMissing(lastIndex, status)) {
        return 0;
    }
    CfgText t{text.p, lastIndex};
    // An all-'0' selector without a closing '@' marks a text with no segment table, so the whole
    // text is the one segment and the bounds stay as given.
    if (faiyhz00(2, t, 10) && cfgAt(t, lastIndex) != '@') {
        longSelector = 0;
        return 1;
    }
    SegmentTable table;
    if (!readSegmentTable(t, table, status)) {
        return 0;
    }
    int32_t lengths[64];
    for (int i = 0; i < table.count; i++) {
        lengths[i] = segmentLength(t, table, i);
        if (lengths[i] == 0) {
            status = FmtStatusCfgStrSegmentLen;
            return 0;
        }
    }
    int32_t tableStart = table.firstLength - 3 * (table.count - 1);
    int32_t start = segmentStart;
    int32_t end = start;
    int lastLong = 0;
    for (int i = 0; i < table.count; i++) {
        uint8_t sel[10];
        int longForm = 0;
        if (!readSelector(t, start + 2, sel, longForm)) {
            status = FmtStatusMSSymbologyDefineOverflow;
            return 0;
        }
        // A stored length counts the selector as ten characters, so the 30-character form adds 20.
        // A length of 32 from start 0 ends at 31, or at 51 with the long form, and the next
        // segment starts one later.
        end = start + lengths[i] - 1 + (longForm ? 20 : 0);
        if (end >= tableStart) {
            status = FmtStatusCfgStrSegmentLen;
            return 0;
        }
        int m = selectorMatches(sel, symbology, symbologyEx);
        if (m == 0) {
            status = FmtStatusMSSymbologyDefineOverflow;
            return 0;
        }
        lastLong = longForm;
        if (m == 1) {
            segmentStart = start;
            lastIndex = end;
            longSelector = longForm;
            return 1;
        }
        // The start is not moved after the last segment, so the no-match result still describes a
        // real segment.
        if (i + 1 < table.count) {
            start = end + 1;
        }
    }
    segmentStart = start;
    lastIndex = end;
    longSelector = lastLong;
    status = FmtStatusMSSymbologyNotMatch;
    return 2;
}

// Checks one segment whose start the caller already knows, answering 1 for a match, 2 for none and
// 0 for an error. lastIndex comes in as the end of the whole text and goes out as the segment's
// end, so it must be set back before the next call.
int faiyhx00(int32_t segmentStart, const CfgText &text, int32_t &lastIndex, int32_t &status,
             int &longSelector, int segmentIndex, uint32_t symbology, uint32_t symbologyEx) {
    if (shortOrMissing(lastIndex, status)) {
        return 0;
    }
    CfgText t{text.p, lastIndex};
    SegmentTable table;
    if (!readSegmentTable(t, table, status)) {
        if (status == FmtStatusCfgStrNumSegment) {
            status = FmtStatusCfgStrSegmentLen;
        }
        return 0;
    }
    if (segmentIndex < 0 || segmentIndex >= table.count) {
        status = FmtStatusCfgStrSegmentLen;
        return 0;
    }
    int32_t length = segmentLength(t, table, segmentIndex);
    if (length == 0) {
        status = FmtStatusCfgStrSegmentLen;
        return 0;
    }
    uint8_t sel[10];
    int longForm = 0;
    if (!readSelector(t, segmentStart + 2, sel, longForm)) {
        status = FmtStatusMSSymbologyDefineOverflow;
        return 0;
    }
    int32_t end = segmentStart + length - 1 + (longForm ? 20 : 0);
    if (end >= table.firstLength - 3 * (table.count - 1)) {
        status = FmtStatusCfgStrSegmentLen;
        return 0;
    }
    longSelector = longForm;
    lastIndex = end;
    int m = selectorMatches(sel, symbology, symbologyEx);
    if (m == 0) {
        status = FmtStatusMSSymbologyDefineOverflow;
        return 0;
    }
    return m;
}

// Mode 'B' writes the configured text and then the data, 'C' the data alone; another mode writes
// nothing and still answers 1. No closing zero is added, and the output must not overlap either
// input because memcpy is used.
int faiytp00(uint8_t *output, int32_t &outputLength, int32_t capacity, const uint8_t *data,
             int32_t dataLength, const char *configured, int mode) {
    outputLength = 0;
    if (mode != 'B' && mode != 'C') {
        return 1;
    }
    int32_t textLength = 0;
    if (mode == 'B' && configured != nullptr) {
        // Bounded length (strnlen is POSIX, not in the chip's C library).
        const size_t limit = static_cast<size_t>(capacity) + 1;
        size_t length = 0;
        // Counting stops at capacity + 1, which is enough to show that the text does not fit.
        while (length < limit && configured[length] != '\0') {
            ++length;
        }
        textLength = static_cast<int32_t>(length);
    }
    int ok = 1;
    if (textLength > capacity - dataLength) {
        textLength = 0; // no room for both: the data alone, reported as a failure
        ok = 0;
    }
    if (dataLength > capacity) {
        return 0;
    }
    if (textLength > 0) {
        memcpy(output, configured, static_cast<size_t>(textLength));
    }
    if (dataLength > 0) {
        memcpy(output + textLength, data, static_cast<size_t>(dataLength));
    }
    outputLength = textLength + dataLength;
    return ok;
}

// The pivot is 67: "66" becomes "2066" and "67" becomes "1967". A character that is no digit
// counts as 0 for the pivot but is copied as it stands. The output needs five bytes.
int faiyte00(char *output, const char *year) {
    int n = 0;
    for (int i = 0; i < 2; i++) {
        int c = static_cast<unsigned char>(year[i]);
        n = n * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
    }
    output[0] = n < 67 ? '2' : '1';
    output[1] = n < 67 ? '0' : '9';
    output[2] = year[0];
    output[3] = year[1];
    output[4] = '\0';
    return n;
}

// Reads one to four digits and steps past the terminator. A fifth digit, another character or an
// empty number answers 0 with value and position unchanged.
int parseRangeNumber(int32_t &value, int32_t &position, const CfgText &text, int terminator) {
    int32_t v = 0;
    int digits = 0;
    for (;;) {
        int c = cfgAt(text, position + digits);
        if (c == terminator) {
            break;
        }
        if (c < '0' || c > '9' || digits == 4) {
            return 0;
        }
        v = v * 10 + (c - '0');
        digits++;
    }
    if (digits == 0) {
        return 0;
    }
    value = v;
    position += digits + 1;
    return 1;
}

namespace {

// One bound of a range; false when malformed.
bool readBound(int32_t &bound, int32_t &position, const CfgText &text, int32_t dataLength,
               bool isStart) {
    // With 20 data bytes, "5," gives index 4 (counted from 1), "-3," gives 16 (three before the
    // last), and a lone "," gives the first or last index. A number starting with '0' is refused
    // unless it follows '-'.
    int c = cfgAt(text, position);
    if (c == ',') {
        bound = isStart ? 0 : dataLength - 1;
        position++;
        return true;
    }
    int32_t n = 0;
    if (c >= '1' && c <= '9') {
        if (!parseRangeNumber(n, position, text, ',')) {
            return false;
        }
        bound = n - 1;
        return true;
    }
    if (c == '-') {
        int next = cfgAt(text, position + 1);
        if (next >= '0' && next <= '9') {
            position++;
            if (!parseRangeNumber(n, position, text, ',')) {
                return false;
            }
            bound = dataLength - 1 - n;
            return true;
        }
        if (next == ',') {
            position += 2; // the caller's value stands
            return true;
        }
    }
    return false;
}

} // namespace

// Reads two bounds in a row: for ten data bytes "3,-2," gives first 2, last 7 and count 6. On
// failure first, last and count keep their values, but the position may already have moved past
// the first bound.
int faiyts00(int32_t &first, int32_t &last, int32_t &count, int32_t &position, const CfgText &text,
             int32_t dataLength, int strict) {
    int32_t f = first;
    int32_t l = last;
    if (!readBound(f, position, text, dataLength, true) ||
        !readBound(l, position, text, dataLength, false)) {
        return 0;
    }
    if (l < f || l < 0) {
        return 0;
    }
    // Outside strict mode the bounds are cut to the data: for ten bytes "3,15," becomes 2 to 9.
    if (l >= dataLength || f < 0) {
        if (strict) {
            return 0;
        }
        if (l >= dataLength) {
            l = dataLength - 1;
        }
        if (f < 0) {
            f = 0;
        }
    }
    int32_t n = l - f + 1;
    // Cutting can leave last below first. For ten bytes "11,15," gives count 0 and is accepted as
    // an empty range, while "12,15," gives -1 and is refused.
    if (n < 0) {
        return 0;
    }
    first = f;
    last = l;
    count = n;
    return 1;
}

void fmtErrorClear(FormatState &ws) {
    ws.errorText[0] = '\0';
    ws.errorTextLength = 0;
}

// Appends the whole text or nothing. errorTextLength must be the index of the closing zero, which
// the next append overwrites, so fmtErrorClear has to run before the first one.
bool fmtErrorAppend(FormatState &ws, const char *text) {
    size_t length = strlen(text);
    if (static_cast<size_t>(ws.errorTextLength) + length + 1 > sizeof(ws.errorText)) {
        return false;
    }
    memcpy(ws.errorText + ws.errorTextLength, text, length + 1);
    ws.errorTextLength += static_cast<int32_t>(length);
    return true;
}
