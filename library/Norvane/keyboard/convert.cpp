/*
 * Decodes text in several encodings, one character per call, and maps between Unicode, Shift-JIS
 * and Thai codes. A caller picks a decoder by encoding number and calls it repeatedly; each
 * success stores one value and moves the data pointer past the bytes used, while an error or a
 * cut-off character leaves the pointer in place. Shift-JIS pairs go through their JIS X 0208 code,
 * which is then looked up by row and cell. The two js functions convert whole buffers instead,
 * with big-endian 16-bit units on the Unicode side.
 */
#include "Norvane/keyboard/convert.h"

#include "Norvane/log/log.h"
#include "kxerrors.h"

#include <initializer_list>

namespace {

const char kFile[] = "library/Norvane/keyboard/convert";

void check(bool ok, const char *what, int line) {
    if (!ok)
        log_assertionFailure(what, kFile, line, true);
}

bool continuation(uint8_t c) {
    return c >= 0x80 && c <= 0xBF;
}

// A Shift-JIS pair as its JIS X 0208 code.
uint32_t shiftJisToJis(uint8_t a, uint8_t t) {
    // One lead byte covers two rows of 94 cells, and the trail byte tells which. 0x82 0xA0 gives
    // row 0x24, and as 0xA0 is above 0x9E it stays there with cell 0x22: 0x2422. Leads from 0xE0
    // continue after 0x9F without a gap in the rows.
    uint32_t row = a <= 0x9F ? 2u * (a - 0x70u) : 2u * (a - 0xB0u);
    if (t <= 0x9E)
        row -= 1;
    // Trail bytes skip 0x7F, hence the two offsets in the lower half: 0x7E becomes cell 0x5F and
    // 0x80 becomes 0x60.
    uint32_t cell = t > 0x9E ? t - 0x7Eu : t >= 0x80 ? t - 0x20u : t - 0x1Fu;
    return (row << 8 | cell) & 0xFFFF;
}

// The gap from 0xA0 to 0xDF holds single bytes, among them the half-width katakana.
bool isDoubleLead(uint8_t a) {
    return (a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEF);
}

} // namespace

// Null for an unknown number, so the result has to be tested before it is called.
ConvertFunc convert_getInputConversionFunction(uint32_t value) {
    switch (value) {
    case convert_ascii:
        return convert_asciiToUnicode;
    case convert_utf8:
        return convert_utf8ToUnicode;
    case convert_shiftJis:
        return convert_shiftJisToUnicode;
    case convert_unicode:
        return convert_unicodeToUnicode;
    case convert_shiftJisValues:
        return convert_shiftJisToShiftJis;
    default:
        return nullptr;
    }
}

// Bytes from 0x80 up are not refused; they pass through as the code point of the same number.
int convert_asciiToUnicode(const uint8_t **data, uint32_t left, uint32_t *out) {
    check(data && *data && out, "data && *data && unicode", __LINE__);
    if (left == 0)
        return 0;
    *out = **data;
    *data += 1;
    return 1;
}

// Answers 1 for one character, however many bytes it took; the pointer's movement gives the
// length. 0 means more bytes are needed, ERR_INVAL a malformed sequence, which the caller must
// step over itself.
int convert_utf8ToUnicode(const uint8_t **data, uint32_t left, uint32_t *out) {
    check(data && *data && out, "data && *data && unicode", __LINE__);
    if (left == 0)
        return 0;
    const uint8_t *p = *data;
    uint8_t b = p[0];
    uint32_t need;
    uint32_t value;
    if (b < 0x80) {
        *out = b;
        *data += 1;
        return 1;
    }
    // Rules out continuation bytes as a start, 0xC0 and 0xC1, which could only begin overlong
    // forms, and leads beyond U+10FFFF.
    if (b < 0xC2 || b > 0xF4)
        return ERR_INVAL;
    need = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
    if (left < need)
        return 0;
    for (uint32_t i = 1; i < need; ++i) {
        if (!continuation(p[i]))
            return ERR_INVAL;
    }
    // The second byte is limited after three leads: below 0xA0 after 0xE0 or below 0x90 after 0xF0
    // would be overlong, and above 0x8F after 0xF4 would pass U+10FFFF.
    if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F))
        return ERR_INVAL;
    // Each continuation byte adds six bits: 0xE3 0x81 0x82 gives 0x3000, 0x40 and 2, together
    // U+3042.
    if (need == 2)
        value = uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    else if (need == 3)
        value = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    else
        value = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 |
                uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    *out = value;
    *data += need;
    return 1;
}

// Answers 0 for a code without a character. Codes up to 0x7E are returned unchanged.
uint32_t convert_jisToUnicode(uint32_t jis) {
    if (jis <= 0x7E)
        return jis;
    uint32_t row = jis >> 8;
    uint32_t cell = jis & 0xFF;
    // A row has 94 cells, 0x21 to 0x7E; this check also keeps the table indexes below inside their
    // row.
    if (cell < 0x21 || cell > 0x7E)
        return 0;
    if (row == 0x21 || row == 0x22)
        return convert_miscUnicode[(row - 0x21) * 94 + (cell - 0x21)];
    if (row == 0x23)
        return jis >= 0x2330 && jis <= 0x237A ? 0xFF10 + (jis - 0x2330) : 0;
    // The kana rows run in Unicode order, so an offset is enough: 0x2422 gives U+3042.
    if (row == 0x24)
        return jis <= 0x2473 ? 0x3041 + (cell - 0x21) : 0;
    if (row == 0x25)
        return jis <= 0x2576 ? 0x30A1 + (cell - 0x21) : 0;
    if (row == 0x26) {
        // Greek: capitals at 0x2621-0x2638, small letters at 0x2641-0x2658,
        // each skipping the final-sigma place.
        if (cell >= 0x21 && cell <= 0x38) {
            uint32_t u = 0x0391 + (cell - 0x21);
            // Cell 0x32 would give U+03A2, which is unassigned, so from there on everything moves
            // up by one, to U+03A3.
            return u >= 0x03A2 ? u + 1 : u;
        }
        if (cell >= 0x41 && cell <= 0x58) {
            uint32_t u = 0x03B1 + (cell - 0x41);
            return u >= 0x03C2 ? u + 1 : u;
        }
        return 0;
    }
    if (row == 0x27) {
        // Cyrillic: А-Я at 0x2721-0x2741 with Ё after Е, а-я at 0x2751-0x2771.
        for (uint32_t base : {0x21u, 0x51u}) {
            uint32_t upper = base == 0x21 ? 0x0410 : 0x0430;
            uint32_t yo = base == 0x21 ? 0x0401 : 0x0451;
            if (cell >= base && cell <= base + 32) {
                uint32_t i = cell - base;
                if (i < 6)
                    return upper + i;
                if (i == 6)
                    return yo;
                // Ё took place 6, so later letters are one behind: cell 0x28 is place 7 and gives
                // U+0416.
                return upper + i - 1;
            }
        }
        return 0;
    }
    if (jis >= 0x3021 && jis <= 0x7426)
        return convert_kanjiUnicode[(row - 0x30) * 94 + (cell - 0x21)];
    return 0;
}

// Answers the number of bytes used. Unlike the UTF-8 decoder it reports empty or cut-off input as
// ERR_SIZE, not 0. A pair without a character still uses two bytes and stores 0.
int convert_shiftJisToUnicode(const uint8_t **data, uint32_t left, uint32_t *out) {
    check(data && *data && out, "data && *data && unicode", __LINE__);
    if (left == 0)
        return ERR_SIZE;
    const uint8_t *p = *data;
    uint8_t a = p[0];
    // Lead 0x87 has a table of its own and must be caught before isDoubleLead, which accepts it
    // too.
    if (a == 0x87) {
        if (left < 2)
            return ERR_SIZE;
        uint8_t t = p[1];
        *out = t >= 0x40 && t <= 0x9C ? convert_extendedUnicode[t - 0x40] : t;
        *data += 2;
        return 2;
    }
    if (isDoubleLead(a)) {
        if (left < 2)
            return ERR_SIZE;
        *out = convert_jisToUnicode(shiftJisToJis(a, p[1]));
        *data += 2;
        return 2;
    }
    *out = a >= 0xA1 && a <= 0xDF ? a + 0xFEC0u : a;
    *data += 1;
    return 1;
}

// Reads one big-endian 16-bit unit; surrogates are handed on singly, not joined.
int convert_unicodeToUnicode(const uint8_t **data, uint32_t left, uint32_t *out) {
    check(data && *data && out, "data && *data && unicode", __LINE__);
    if (left < 2)
        return 0;
    *out = uint32_t((*data)[0]) << 8 | (*data)[1];
    *data += 2;
    return 2;
}

int convert_shiftJisToShiftJis(const uint8_t **data, uint32_t left, uint32_t *out) {
    check(data && *data && out, "data && *data", __LINE__);
    if (left == 0)
        return ERR_SIZE;
    uint8_t a = (*data)[0];
    // Every other byte takes a second one, including 0x80 and 0xF0 upwards, which isDoubleLead
    // does not accept. The pair is joined without checking the trail byte.
    if (a < 0x80 || (a >= 0xA0 && a <= 0xDF)) {
        *out = a == 0xA0 ? 0x20 : a;
        *data += 1;
        return 1;
    }
    if (left < 2)
        return ERR_SIZE;
    *out = uint32_t(a) << 8 | (*data)[1];
    *data += 2;
    return 2;
}

// A binary search, so the table must stay sorted by ascending Unicode value. 0 means not found.
// The bounds are signed because high can reach -1.
uint32_t convert_unicodeToShiftJis(uint32_t codePoint) {
    int32_t low = 0;
    int32_t high = int32_t(convert_unicode2ShiftJisCount) - 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        uint32_t u = convert_unicode2ShiftJisTable[mid].unicode;
        if (u == codePoint)
            return convert_unicode2ShiftJisTable[mid].shiftJis;
        if (u < codePoint)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return 0;
}

int convert_unicodeToThai(uint32_t codePoint, uint32_t *out) {
    check(out != nullptr, "out", __LINE__);
    // An entry holds the Unicode value in its low 16 bits and the Thai byte in bits 16 to 23. A
    // code not listed is stored unchanged, also with answer 0.
    for (uint32_t e : convert_thaiTable) {
        if ((e & 0xFFFF) == (codePoint & 0xFFFF)) {
            *out = (e >> 16) & 0xFF;
            return 0;
        }
    }
    *out = codePoint;
    return 0;
}

// Answers the number of 16-bit units, not bytes. Single-byte text yields one unit per byte, so
// units needs room for twice the length.
uint32_t convert_js_shiftJisToUnicode(const uint8_t *bytes, uint32_t length, uint8_t *units) {
    check(bytes && units, "data && *data", __LINE__);
    uint32_t n = 0;
    uint32_t at = 0;
    while (at < length) {
        uint8_t a = bytes[at];
        uint32_t v;
        // A lead byte that ends the input has no second byte: it stands
        // for itself.
        bool pair = (a == 0x87 || isDoubleLead(a)) && at + 1 < length;
        if (pair && a == 0x87) {
            uint8_t t = bytes[at + 1];
            // An unlisted trail byte keeps its lead here, 0x8700 plus the byte, whereas
            // convert_shiftJisToUnicode stores the trail byte alone.
            v = t >= 0x40 && t <= 0x9C ? convert_extendedUnicode[t - 0x40] : 0x8700u + t;
            at += 2;
        } else if (pair) {
            v = convert_jisToUnicode(shiftJisToJis(a, bytes[at + 1]));
            at += 2;
        } else {
            v = a >= 0xA1 && a <= 0xDF ? a + 0xFEC0u : a;
            at += 1;
        }
        units[2 * n] = uint8_t(v >> 8);
        units[2 * n + 1] = uint8_t(v);
        ++n;
    }
    return n;
}

bool convert_js_unicodeToShiftJis(const uint8_t *bytes, uint32_t length, uint8_t *out,
                                  uint32_t *count) {
    check(bytes && count, "data && *data", __LINE__);
    uint32_t n = 0;
    if (out) {
        // An odd last byte is ignored. A unit gives at most two bytes, so out never needs more
        // than length bytes.
        for (uint32_t at = 0; at + 1 < length; at += 2) {
            uint32_t unit = uint32_t(bytes[at]) << 8 | bytes[at + 1];
            uint32_t v = convert_unicodeToShiftJis(unit);
            // A unit without a Shift-JIS code is written as it is, in one byte if its high byte is
            // 0.
            if (v == 0)
                v = unit;
            if (v >> 8)
                out[n++] = uint8_t(v >> 8);
            out[n++] = uint8_t(v);
        }
    }
    *count = n;
    return true;
}
