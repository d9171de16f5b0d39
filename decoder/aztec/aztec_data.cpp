// Aztec data: the symbol table, removal of the reference grid, codeword
// placement, Reed-Solomon correction with erasures, bit unstuffing and the
// character modes (Upper, Lower, Mixed, Punct, Digit, Binary) with FNC1,
// ECI and structured append.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "frame/context.h"
#include "frame/result_quality.h"
#include "frame/reedsolomon.h"

namespace {

// Returned by decodeMatrix when uiiytp00 asks to stop. It is positive, so it cannot be mistaken
// for the negative decoding errors, yet dcdagd00 still treats it as a failed attempt because it is
// not 0.
constexpr int32_t kStop = 999;

// Grid-line pairs beside the centre line of a full-range symbol.
constexpr int32_t gridPairs(int32_t layers) {
    // Each pair adds two lines to the side: 4 layers give 4 * 4 + 15 = 31 modules, 5 layers give 4
    // * 5 + 15 + 2 = 37.
    return layers <= 4 ? 0 : layers <= 11 ? 1 : layers <= 19 ? 2 : layers <= 26 ? 3 : 4;
}

// Derives a row from the layer count alone. Bits that do not fill a last codeword are dropped by
// the division: one compact layer has (88 + 16) * 1 = 104 bits, which makes 17 codewords of 6 bits
// with 2 bits over. The last field is the side without grid lines, 37 - 1 - 2 = 34 for 5
// full-range layers.
constexpr AztecSymbolRow makeRow(int32_t compact, int32_t layers) {
    const int32_t bits = ((compact ? 88 : 112) + 16 * layers) * layers;
    const int32_t width = layers <= 2 ? 6 : (compact || layers <= 8) ? 8 : layers <= 22 ? 10 : 12;
    const int32_t size = compact ? 4 * layers + 11 : 4 * layers + 15 + 2 * gridPairs(layers);
    return AztecSymbolRow{layers, size, bits / width, width,
                          compact ? size : size - 1 - 2 * gridPairs(layers)};
}

// Rows 0 to 3 are the compact symbols of 1 to 4 layers, rows 4 to 35 the full-range ones of 1 to
// 32 layers. findRow, aztecSymbolSize and the compact test in decodeMatrix rely on this order.
struct SymbolTable {
    AztecSymbolRow rows[36];
    constexpr SymbolTable() : rows{} {
        for (int32_t k = 0; k < 36; ++k)
            rows[k] = k < 4 ? makeRow(1, k + 1) : makeRow(0, k - 3);
    }
};

constexpr SymbolTable kTable{};

// These stop the build when a change to the formulas shifts a known row, among them the first and
// the last.
static_assert(kTable.rows[0].codewords == 17 && kTable.rows[0].width == 6);
static_assert(kTable.rows[3].codewords == 76 && kTable.rows[3].size == 27);
static_assert(kTable.rows[7].codewords == 88 && kTable.rows[7].size == 31);
static_assert(kTable.rows[35].codewords == 1664 && kTable.rows[35].size == 151);
static_assert(kTable.rows[12].codewords == 230 && kTable.rows[12].width == 10);

// The table row of a sampled side and layer count, -1 when none matches.
int32_t findRow(int32_t size, int32_t layers) {
    if (layers < 1 || layers > 32)
        return -1;
    if (size == 15)
        return layers == 1 ? 0 : -1;
    // These three sides exist in both families, and the layer count tells them apart. At side 19,
    // full is 1: one layer means the full-range row 4, two layers the compact row 1. Another count
    // fits neither.
    if (size == 19 || size == 23 || size == 27) {
        const int32_t full = (size - 15) / 4;
        if (layers == full)
            return 3 + layers;
        if (layers == full + 1)
            return layers - 1;
        return -1;
    }
    return kTable.rows[3 + layers].size == size ? 3 + layers : -1;
}

// Removes the reference-grid lines of a full-range symbol in place.
void removeGridLines(uint8_t *m, int32_t size) {
    const int32_t centre = size / 2;
    // Grid lines lie at multiples of 16 from the centre. With side 37 the centre is 18 and the
    // lines are 2, 18 and 34, which leaves 34 modules.
    auto onGrid = [centre](int32_t i) {
        const int32_t d = i > centre ? i - centre : centre - i;
        return d % 16 == 0;
    };
    // The write position never gets ahead of the read position, so packing in place loses no
    // unread module. Afterwards the rows lie dataSide apart instead of size.
    int32_t out = 0;
    for (int32_t r = 0; r < size; ++r) {
        if (onGrid(r))
            continue;
        for (int32_t c = 0; c < size; ++c)
            if (!onGrid(c))
                m[out++] = m[r * size + c];
    }
}

// Reads the codewords in placement order: layer by layer from the outside
// in, each layer as two-module dominoes down the left side, along the
// bottom, up the right side and back along the top.
void readCodewords(const uint8_t *m, int32_t side, int32_t compact, const AztecSymbolRow &row,
                   uint16_t *out) {
    const int32_t layers = row.layers;
    const int32_t totalBits = ((compact ? 88 : 112) + 16 * layers) * layers;
    // The bits that fill no codeword come first in placement order, so they are skipped at the
    // start: 104 - 17 * 6 = 2 for one compact layer.
    int32_t skip = totalBits - row.codewords * row.width;
    int32_t value = 0, bits = 0, n = 0;
    bool unknown = false;
    auto put = [&](int32_t r, int32_t c) {
        if (skip > 0) {
            --skip;
            return;
        }
        // A module no sampler reached (255) makes its codeword an erasure:
        // the value 0 is listed as one by the correction.
        const uint8_t v = m[r * side + c];
        // One unreached module spoils the whole codeword, whatever its other bits are, so the mark
        // is kept until the codeword is complete.
        unknown = unknown || v == 255;
        value = (value << 1) | (v & 1);
        if (++bits == row.width) {
            out[n++] = static_cast<uint16_t>(unknown ? 0 : value);
            value = 0;
            bits = 0;
            unknown = false;
        }
    };
    for (int32_t i = 0; i < layers; ++i) {
        // Each arm stops two modules short of the far corner, where the next arm begins, so no
        // module is read twice. One compact layer has arms of 13 dominoes, and 13 * 2 * 4 = 104
        // bits is the whole ring.
        const int32_t rowSize = (layers - i) * 4 + (compact ? 9 : 12);
        const int32_t low = 2 * i, high = side - 1 - low;
        for (int32_t j = 0; j < rowSize; ++j)
            for (int32_t k = 0; k < 2; ++k)
                put(low + j, low + k);
        for (int32_t j = 0; j < rowSize; ++j)
            for (int32_t k = 0; k < 2; ++k)
                put(high - k, low + j);
        for (int32_t j = 0; j < rowSize; ++j)
            for (int32_t k = 0; k < 2; ++k)
                put(high - j, high - k);
        for (int32_t j = 0; j < rowSize; ++j)
            for (int32_t k = 0; k < 2; ++k)
                put(low + k, high - j);
    }
}

// The bit stream of the data codewords, stuffed bits removed.
struct BitStream {
    // Borrowed, not copied: the codeword array must outlive the stream and its copies.
    const uint16_t *cw;
    int32_t count; // data codewords
    int32_t width;
    int32_t index;    // codeword being read
    int32_t bit;      // bits of it taken
    int32_t total;    // data bits of all data codewords
    int32_t consumed; // data bits taken

    // A codeword whose upper bits are all equal carries an opposite last bit as stuffing. At width
    // 6 these are 000001 and 111110, which hold 5 data bits instead of 6.
    static int32_t usable(uint16_t v, int32_t width) {
        const int32_t all = (1 << width) - 1;
        return (v == 1 || v == all - 1) ? width - 1 : width;
    }
    // Must run before the first take, because remaining() depends on the total. It needs corrected
    // codewords, since one wrong value could change the number of stuffed bits.
    void start() {
        total = 0;
        for (int32_t k = 0; k < count; ++k)
            total += usable(cw[k], width);
    }
    int32_t remaining() const { return total - consumed; }
    // Whether every bit left is 1 (the padding at the end of the data).
    bool onlyOnesLeft() const {
        // Works on a copy, so the caller's position does not move. With nothing left the answer is
        // true.
        BitStream copy = *this;
        while (copy.remaining() > 0)
            if (copy.take(1) != 1)
                return false;
        return true;
    }
    // The next n bits, -1 when fewer are left.
    int32_t take(int32_t n) {
        // Checked before anything is consumed, so a failed take leaves the position as it was. It
        // also keeps the index below count, as the total covers exactly the usable bits.
        if (n > remaining())
            return -1;
        int32_t v = 0;
        for (int32_t k = 0; k < n; ++k) {
            // Moves on just before a bit is needed, passing over a stuffed last bit. Doing so
            // after the last bit instead would read beyond the array at the end of the data.
            while (bit >= usable(cw[index], width)) {
                ++index;
                bit = 0;
            }
            v = (v << 1) | ((cw[index] >> (width - 1 - bit)) & 1);
            ++bit;
            ++consumed;
        }
        return v;
    }
};

enum Mode { UPPER, LOWER, MIXED, PUNCT, DIGIT };

// Output of the decoded characters, bounded by the result's data field
// (room is kept for the terminating zero).
struct Output {
    uint8_t *data;
    int32_t capacity;
    int32_t length;
    // Stays set once a byte has been refused; decodeModes then stops and aztecDecodeCodewords
    // returns -8.
    bool overflow;
    // Set by handleFlag once an ECI has been read; from then on a backslash in the message is
    // written twice, so that it can be told from the one opening an ECI escape.
    bool doubleBackslash;

    // Writes without doubling, for separators and ECI escapes. Message characters go through
    // text().
    void raw(uint8_t b) {
        if (length >= capacity) {
            overflow = true;
            return;
        }
        data[length++] = b;
    }
    void text(uint8_t b) {
        raw(b);
        if (doubleBackslash && b == '\\')
            raw(b);
    }
};

// Indexed by the Mixed code: 2 gives 1, 20 gives '@', 27 gives 127. The zeros stand at codes that
// shift or latch, which decodeModes handles before any lookup.
constexpr uint8_t kMixed[32] = {0,   ' ', 1,   2,   3,   4,   5,  6,  7,  8,   9,
                                10,  11,  12,  13,  27,  28,  29, 30, 31, '@', '\\',
                                '^', '_', '`', '|', '~', 127, 0,  0,  0,  0};
// Indexed by the Punct code and read for 6 ('!') to 30 ('}'). Codes 0 to 5 are FLG(n), carriage
// return and the character pairs, 31 is the latch to Upper; decodeModes treats them itself.
constexpr char kPunct[32] = {0,   0,    0,   0,   0,   0,   '!', '"', '#', '$', '%',
                             '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/', ':',
                             ';', '<',  '=', '>', '?', '[', ']', '{', '}', 0};

struct DecodeState {
    BitStream bits;
    Output out;
    AztecResultFlags *flags;
    uint32_t transmitOptions;
    // 0 while all is well; a negative value becomes the return value of aztecDecodeCodewords.
    int32_t error;
};

// Handles FLG(n). Returns false on an error (set in the state).
bool handleFlag(DecodeState &s) {
    const int32_t n = s.bits.take(3);
    if (n < 0) {
        s.error = -2;
        return false;
    }
    if (n == 7) {
        s.error = -3;
        return false;
    }
    // FLG(0) is FNC1, and its meaning depends on what precedes it: at the very start it marks
    // first position, after one letter or two digits second position, and from three characters on
    // it is written as the separator 29. A structured-append header has already been cut from the
    // output by then, so an FNC1 right behind it still counts as first.
    if (n == 0) {
        const int32_t pos = s.out.length;
        const uint8_t *d = s.out.data;
        auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
        if (pos == 0) {
            s.flags->flags |= AZ_FLAG_FNC1_FIRST;
        } else if ((pos == 1 && letter(d[0])) || (pos == 2 && digit(d[0]) && digit(d[1]))) {
            s.flags->flags |= AZ_FLAG_FNC1_SECOND;
        } else if (pos >= 3) {
            s.out.raw(29);
        }
        return true;
    }
    s.flags->flags |= AZ_FLAG_ECI;
    const bool write = (s.transmitOptions & 0x10000u) != 0;
    // The escape has six digits, filled with zeros on the left: n = 2 with the digits 2 and 6 is
    // written as \000026.
    if (write) {
        s.out.raw('\\');
        for (int32_t k = n; k < 6; ++k)
            s.out.raw('0');
    }
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = s.bits.take(4);
        if (c < 0) {
            s.error = -2;
            return false;
        }
        // ECI digits use the Digit codes, 2 for '0' up to 11 for '9'; anything else in this place
        // is an error.
        if (c < 2 || c > 11) {
            s.error = -4;
            return false;
        }
        if (write)
            s.out.raw(static_cast<uint8_t>('0' + c - 2));
    }
    s.out.doubleBackslash = true;
    return true;
}

// Copies a binary-shift run. False when the data end inside it (padding
// when only ones were left, else an error).
bool binaryShift(DecodeState &s, bool *end) {
    // Remembers the position before the length field, so that a run which breaks off can be judged
    // by all the bits after the shift code.
    BitStream mark = s.bits;
    int32_t len = s.bits.take(5);
    // A length of 1 to 31 is given directly. 0 announces 11 more bits, to which 31 is added: a
    // field of 9 means 40 bytes.
    if (len == 0) {
        const int32_t l = s.bits.take(11);
        len = l < 0 ? -1 : l + 31;
    }
    if (len < 0) {
        *end = true;
        return false;
    }
    for (int32_t k = 0; k < len; ++k) {
        const int32_t b = s.bits.take(8);
        if (b < 0) {
            // Padding of ones reads as a binary shift with a length of 31 that the data cannot
            // fill. If every bit since the mark is 1 the message has simply ended; otherwise it is
            // cut short.
            BitStream m = mark;
            if (m.onlyOnesLeft()) {
                *end = true;
                return false;
            }
            s.error = -2;
            return false;
        }
        s.out.text(static_cast<uint8_t>(b));
    }
    return true;
}

// Takes the structured-append header off the front of the data: an
// optional identifier between spaces, then position and count letters.
int32_t takeStructuredAppend(Output &out, AztecResultFlags *flags) {
    uint8_t *d = out.data;
    int32_t n = out.length, p = 0;
    if (n >= 1 && d[0] == ' ') {
        int32_t q = 1;
        while (q < n && d[q] != ' ')
            ++q;
        if (q >= n)
            return -5;
        // Keeps at most 16 bytes of the identifier, while p below still passes over its full
        // length. The copy adds no terminating zero; idLength gives the size.
        const int32_t idLength = q - 1 > 16 ? 16 : q - 1;
        std::memcpy(flags->messageId, d + 1, static_cast<size_t>(idLength));
        flags->idLength = idLength;
        p = q + 1;
    }
    if (n - p < 2 || d[p] < 'A' || d[p] > 'Z' || d[p + 1] < 'A' || d[p + 1] > 'Z')
        return -5;
    flags->position = d[p] - 'A' + 1;
    flags->count = d[p + 1] - 'A' + 1;
    if (flags->count < flags->position)
        return -7;
    flags->flags |= AZ_FLAG_STRUCTURED_APPEND;
    p += 2;
    // Source and destination overlap, hence memmove. Message text may already follow the header,
    // since one Punct code can write two characters.
    std::memmove(d, d + p, static_cast<size_t>(n - p));
    out.length = n - p;
    return 0;
}

// Whether the output holds a whole structured-append header.
bool headerComplete(const Output &out) {
    // With the closing space at index q, the two letters take q + 1 and q + 2, so at least q + 3
    // characters are needed. Without an identifier two characters are enough.
    const uint8_t *d = out.data;
    if (out.length >= 1 && d[0] == ' ') {
        for (int32_t q = 1; q < out.length; ++q)
            if (d[q] == ' ')
                return out.length >= q + 3;
        return false;
    }
    return out.length >= 2;
}

// Decodes the character modes into the output.
void decodeModes(DecodeState &s) {
    // mode selects the table for the next code, latched is the mode to return to after a shift. A
    // latch sets both, a shift only mode.
    Mode mode = UPPER, latched = UPPER;
    bool shifted = false;
    int32_t index = 0; // codes read
    // Structured-append header: ML UL at the start, then an optional
    // message identifier between spaces and the position and count letters.
    int32_t saStage = 0;
    for (;;) {
        // Digit codes have 4 bits, all others 5. Fewer bits than one code at the end are padding
        // and end the message without an error.
        const int32_t width = mode == DIGIT ? 4 : 5;
        if (s.bits.remaining() < width)
            break;
        const int32_t code = s.bits.take(width);
        // Saved before the shift is undone below: the code just read still belongs to the shifted
        // mode, though mode already names the one that follows.
        const Mode current = mode;
        const bool wasShifted = shifted;
        if (shifted) {
            mode = latched;
            shifted = false;
        }
        ++index;
        // Code 29 latches Upper to Mixed and then Mixed back to Upper. The pair produces no text,
        // so as the first two codes it announces structured append. Both still run through the
        // switch as ordinary latches.
        if (index == 1 && current == UPPER && code == 29) {
            saStage = 1;
        } else if (saStage == 1 && index == 2) {
            saStage = (current == MIXED && code == 29) ? 2 : 0;
        }
        switch (current) {
        case UPPER:
        case LOWER:
        case MIXED: {
            if (code == 31) {
                bool end = false;
                // False means either the end of the data or an error. The error field tells them
                // apart, so both cases just leave the loop.
                if (!binaryShift(s, &end))
                    return;
                // A binary shift invoked from a shift (Digit or Lower, then
                // U/S, then B/S) ends in the shifted mode: the codes after
                // the bytes are 5-bit Upper codes.
                if (wasShifted)
                    mode = latched = current;
                continue;
            }
            if (code == 0) {
                // mode was put back above, so a punctuation shift met inside another shift returns
                // to the latched mode: Lower, shift to Upper, shift to Punct, then Lower again.
                latched = mode;
                mode = PUNCT;
                shifted = true;
                continue;
            }
            if (current == UPPER || current == LOWER) {
                if (code == 1) {
                    s.out.text(' ');
                } else if (code <= 27) {
                    // Codes 2 to 27 are the 26 letters, 2 for A and 27 for Z.
                    s.out.text(static_cast<uint8_t>((current == UPPER ? 'A' : 'a') + code - 2));
                } else if (code == 28) {
                    // Code 28 differs between the two: Upper latches to Lower, whereas Lower
                    // shifts to Upper for one code.
                    if (current == UPPER) {
                        mode = latched = LOWER;
                    } else {
                        latched = mode;
                        mode = UPPER;
                        shifted = true;
                    }
                } else if (code == 29) {
                    mode = latched = MIXED;
                } else {
                    mode = latched = DIGIT;
                }
            } else {
                if (code <= 27) {
                    s.out.text(code == 1 ? ' ' : kMixed[code]);
                } else if (code == 28) {
                    mode = latched = LOWER;
                } else if (code == 29) {
                    mode = latched = UPPER;
                } else {
                    mode = latched = PUNCT;
                }
            }
            break;
        }
        case PUNCT:
            if (code == 0) {
                if (!handleFlag(s))
                    return;
            } else if (code == 1) {
                s.out.text('\r');
            } else if (code == 2) {
                s.out.text('\r');
                s.out.text('\n');
            } else if (code <= 5) {
                s.out.text(code == 3 ? '.' : code == 4 ? ',' : ':');
                s.out.text(' ');
            } else if (code <= 30) {
                s.out.text(static_cast<uint8_t>(kPunct[code]));
            } else {
                // Sets latched as well, so Upper holds even when Punct was entered by a shift.
                mode = latched = UPPER;
            }
            break;
        case DIGIT:
            if (code == 0) {
                latched = mode;
                mode = PUNCT;
                shifted = true;
            } else if (code == 1) {
                s.out.text(' ');
            } else if (code <= 11) {
                s.out.text(static_cast<uint8_t>('0' + code - 2));
            } else if (code == 12) {
                s.out.text(',');
            } else if (code == 13) {
                s.out.text('.');
            } else if (code == 14) {
                mode = latched = UPPER;
            } else {
                // The shifted code is an Upper code of 5 bits; after it the width falls back to 4.
                latched = mode;
                mode = UPPER;
                shifted = true;
            }
            break;
        }
        if (s.out.overflow)
            return;
        // Runs after every code so that the header is gone as soon as it is whole, before a later
        // FNC1 is judged by the output length. Stage 3 keeps it from running twice.
        if (saStage == 2 && headerComplete(s.out)) {
            saStage = 3;
            const int32_t r = takeStructuredAppend(s.out, s.flags);
            if (r != 0) {
                s.error = r;
                return;
            }
        }
    }
}

} // namespace

// A row outside 0 to 35 is clamped to the nearest end, so the reference is valid for any argument.
const AztecSymbolRow &aztecSymbolRow(int32_t row) {
    return kTable.rows[row < 0 ? 0 : row > 35 ? 35 : row];
}

// Returns 0 for a layer count the family does not have.
int32_t aztecSymbolSize(int32_t compact, int32_t layers) {
    if (layers < 1 || layers > (compact ? 4 : 32))
        return 0;
    return kTable.rows[compact ? layers - 1 : layers + 3].size;
}

// The buffer must hold bytes when the row's width is 6 or 8 and 16-bit words when it is 10 or 12.
// The quality figures start at -1 and are replaced only when the correction is accepted.
int32_t correctAztecCodewords(DecoderContext *ctx, void *codewords, int32_t row,
                              int32_t dataCodewords) {
    const AztecSymbolRow &r = aztecSymbolRow(row);
    const int32_t n = r.codewords, w = r.width, k = n - dataCodewords;
    DecodeResult &res = ctx->result;
    res.quality = -1;
    res.auxWord1 = -1;
    res.auxWord2 = -1;
    const int32_t all = (1 << w) - 1;
    int32_t *erasures = ctx->aztec.erasures;
    int32_t e = 0;
    for (int32_t j = 0; j < n && e < kAztecMaxErasures; ++j) {
        const int32_t v =
            w <= 8 ? static_cast<uint8_t *>(codewords)[j] : static_cast<uint16_t *>(codewords)[j];
        // Bit stuffing keeps 0 and all ones out of the data codewords, so such a value counts as
        // an erasure, which costs one check word instead of two. Past the limit of the list the
        // remaining ones are left as ordinary errors.
        if (v == 0 || v == all)
            erasures[e++] = j;
    }
    int32_t type = 0;
    switch (w) {
    case 6:
        type = RS_FIELD_GF64;
        break;
    case 8:
        type = RS_FIELD_AZTEC8;
        break;
    case 10:
        type = RS_FIELD_AZTEC10;
        break;
    case 12:
        type = RS_FIELD_AZTEC12;
        break;
    default:
        return -2;
    }
    const int32_t c = recace00(ctx, codewords, n, k, erasures, e, 1, type);
    if (c < 0)
        return c;
    if (c == 0) {
        res.quality = 100;
        res.auxWord1 = 0;
        res.auxWord2 = 0;
        return 0;
    }
    // 2 * c - e is the number of check words spent: two per error, one per erasure. A correction
    // that leaves no more than the reserve is refused. With k = 7, e = 1 and c = 2 it spends 3 of
    // 7 - 2 = 5, and the quality is 100 - 300 / 5 = 40; c = 4 would spend 7 and fail.
    const int32_t reserve = (c - e < 10 && k < 2 * e) ? 4 : 2;
    if (2 * c - e >= k - reserve)
        return -1;
    res.auxWord2 = e;
    res.auxWord1 = c - e;
    res.quality = reserve >= k ? 0 : 100 - 100 * (2 * c - e) / (k - reserve);
    return c;
}

namespace {

int32_t decodeMatrix(DecoderContext *ctx, AztecResultFlags *flags, int32_t layers,
                     int32_t dataCodewords) {
    *flags = AztecResultFlags{};
    DecodeResult &res = ctx->result;
    res.dataLength = 0;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t size = mm.rows;
    if (mm.columns != size)
        return -1;
    const int32_t row = findRow(size, layers);
    if (row < 0)
        return -1;
    const AztecSymbolRow &r = kTable.rows[row];
    const int32_t compact = row < 4 ? 1 : 0;
    if (dataCodewords > r.codewords) {
        // A count too large for the symbol is accepted only with this bit set, which is then
        // removed: for a compact symbol of 17 codewords, 42 = 32 + 10 becomes 10.
        const int32_t top = compact ? 32 : 1024;
        if ((dataCodewords & top) == 0)
            return -6;
        dataCodewords &= ~top;
        // Without its top bit the count must still fit the symbol.
        if (dataCodewords > r.codewords)
            return -6;
    }
    if (dataCodewords < 1)
        return -5;
    // Changes the sampled matrix itself, while mm.rows keeps the old side. Another attempt on a
    // full-range symbol needs the modules sampled afresh.
    if (!compact)
        removeGridLines(mm.modules, size);
    if (uiiytp00(ctx))
        return kStop;
    uint16_t *words = ctx->aztec.codewords;
    readCodewords(mm.modules, r.dataSide, compact, r, words);
    if (r.width <= 8) {
        // Bytes for the narrow fields, packed at the start of the buffer.
        uint8_t *bytes = reinterpret_cast<uint8_t *>(words);
        // Ascending order is required: byte j is written at or before word j, so no unread word is
        // overwritten.
        for (int32_t j = 0; j < r.codewords; ++j)
            bytes[j] = static_cast<uint8_t>(words[j]);
    }
    if (uiiytp00(ctx))
        return kStop;
    if (correctAztecCodewords(ctx, words, row, dataCodewords) < 0)
        return -5;
    if (r.width <= 8) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words);
        // Widening has to run from the end. Word j covers bytes 2j and 2j + 1, so going upwards
        // would destroy byte 1 while writing word 0.
        for (int32_t j = r.codewords - 1; j >= 0; --j)
            words[j] = bytes[j];
    }
    if (uiiytp00(ctx))
        return kStop;

    // The data codewords come first in the buffer, so passing their count leaves the check words
    // out.
    return aztecDecodeCodewords(ctx, flags, words, dataCodewords, r.width);
}

} // namespace

// Decodes the sampled matrix in the context: returns 0 with the text in ctx->result, a negative
// error, or kStop when interrupted.
int32_t dcdagd00(DecoderContext *ctx, AztecResultFlags *flags, int32_t layers,
                 int32_t dataCodewords) {
    const int32_t r = decodeMatrix(ctx, flags, layers, dataCodewords);
    if (r != 0) {
        // A failed attempt leaves no figure of its own behind.
        result_resetQuality(ctx->result);
    }
    return r;
}

// Takes codewords already corrected, one per 16-bit word at any width. dataLength stays 0 unless
// the whole message decodes, although data may then hold part of the text.
int32_t aztecDecodeCodewords(DecoderContext *ctx, AztecResultFlags *flags, const uint16_t *words,
                             int32_t count, int32_t width) {
    DecodeResult &res = ctx->result;
    res.dataLength = 0;
    *flags = AztecResultFlags{};
    if (count < 1 || width < 4 || width > 12)
        return -5;
    DecodeState s{};
    s.bits = BitStream{words, count, width, 0, 0, 0, 0};
    s.bits.start();
    // One byte less than the field, so the terminating zero below still fits when the output is
    // full.
    s.out = Output{res.data, RESULT_DATA_SIZE - 1, 0, false, false};
    s.flags = flags;
    s.transmitOptions = ctx->active.activeTransmitOptions;
    decodeModes(s);
    if (s.error != 0)
        return s.error;
    if (s.out.overflow)
        return -8;
    res.dataLength = s.out.length;
    res.data[s.out.length] = 0;
    // A stream that holds only latches, flags or padding yields no text and counts as a failure.
    if (res.dataLength == 0)
        return -5;
    return 0;
}
