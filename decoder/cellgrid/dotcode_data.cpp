// DotCode codewords and data: the mask and the 9-dot codewords read from the
// sampled dot matrix, unreadable codewords as erasures, Reed-Solomon
// correction over GF(113), unmasking and the code sets A, B, C and binary.
#include <cstring>

#include "cellgrid/dotcode.h"
#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "frame/settings.h"

namespace {

// The 113 valid 9-dot patterns (five dots each), by codeword value.
constexpr uint16_t kPatterns[113] = {
    0x155, 0x0ab, 0x0ad, 0x0b5, 0x0d5, 0x156, 0x15a, 0x16a, 0x1aa, 0x0ae, 0x0b6, 0x0ba, 0x0d6,
    0x0da, 0x0ea, 0x12b, 0x12d, 0x135, 0x14b, 0x14d, 0x153, 0x159, 0x165, 0x169, 0x195, 0x1a5,
    0x1a9, 0x057, 0x05b, 0x05d, 0x06b, 0x06d, 0x075, 0x097, 0x09b, 0x09d, 0x0a7, 0x0b3, 0x0b9,
    0x0cb, 0x0cd, 0x0d3, 0x0d9, 0x0e5, 0x0e9, 0x12e, 0x136, 0x13a, 0x14e, 0x15c, 0x166, 0x16c,
    0x172, 0x174, 0x196, 0x19a, 0x1a6, 0x1ac, 0x1b2, 0x1b4, 0x1ca, 0x1d2, 0x1d4, 0x05e, 0x06e,
    0x076, 0x07a, 0x09e, 0x0bc, 0x0ce, 0x0dc, 0x0e6, 0x0ec, 0x0f2, 0x0f4, 0x117, 0x11b, 0x11d,
    0x127, 0x133, 0x139, 0x147, 0x163, 0x171, 0x18b, 0x18d, 0x193, 0x199, 0x1a3, 0x1b1, 0x1c5,
    0x1c9, 0x1d1, 0x02f, 0x037, 0x03b, 0x03d, 0x04f, 0x067, 0x073, 0x079, 0x08f, 0x0c7, 0x0e3,
    0x0f1, 0x11e, 0x13c, 0x178, 0x18e, 0x19c, 0x1b8, 0x1c6, 0x1cc};

// Codeword value of each 9-bit value, -1 for the invalid ones.
struct PatternIndex {
    // The index is the nine bits read from the matrix, first dot highest, and codeword values up
    // to 112 fit in int8_t beside the -1 marker.
    int8_t value[512];
    constexpr PatternIndex() : value() {
        // The fill with -1 must come before the valid entries are written: the array starts as
        // zeros, and 0 is itself a codeword value.
        for (int i = 0; i < 512; ++i)
            value[i] = -1;
        for (int v = 0; v < 113; ++v)
            value[kPatterns[v]] = static_cast<int8_t>(v);
    }
};
constexpr PatternIndex kPatternIndex{};

// Step of each mask, by mask number: the codeword at data position k was shifted by k times this
// factor, modulo 113.
constexpr int32_t kMaskFactor[4] = {0, 3, 7, 17};
// These meanings hold in code sets A, B and C alike. The binary set gives the values from 103 up
// meanings of its own, so run() handles that set before it tests for them.
constexpr int32_t kFnc1 = 107, kFnc2 = 108, kFnc3 = 109, kUpperA = 110, kUpperB = 111,
                  kBinaryLatch = 112;
// Bit of the transmit options that asks for ECI designators in the text; data backslashes after a
// designator are then doubled.
constexpr uint32_t kWriteEci = 0x10000u;

enum CodeSet { SetA, SetB, SetC, SetBinary };

// The text being written into the result.
struct TextOut {
    uint8_t *data;
    int32_t length;
    int32_t capacity;
    // Stays set once a character has been dropped, so callers can write several characters and
    // test it afterwards.
    bool overflow;
    void put(int32_t c) {
        if (length >= capacity) {
            overflow = true;
            return;
        }
        data[length++] = static_cast<uint8_t>(c);
    }
    void puts(const char *s) {
        while (*s)
            put(static_cast<uint8_t>(*s++));
    }
};

} // namespace

// A value outside the range gives 0, which cannot be mistaken for a pattern because a pattern has
// five dots.
uint16_t dotPattern(int32_t value) {
    return value >= 0 && value < 113 ? kPatterns[value] : 0;
}

// Writes the macro header of Code Set B values 97..100 at the start of the
// text; returns the trailer kind (1: RS EOT, 2: EOT).
static int32_t writeDotMacroHeader(TextOut &t, int32_t code) {
    t.puts("[)>\x1e");
    // Value 100 writes only the opening characters; the data that follow supply the format
    // themselves, and the text is closed by EOT alone.
    if (code == 100)
        return 2;
    t.puts(code == 97 ? "05" : code == 98 ? "06" : "12");
    t.put(29);
    return 1;
}

// Reads an ECI designator after FNC2 at index i (codewords up to end
// exclusive); writes it when asked. Returns the number of codewords used,
// or DOT_ERR_ECI.
static int32_t writeDotEci(TextOut &t, bool write, const int32_t *cw, int32_t i, int32_t end) {
    // Two codewords must be left even for a one-codeword designator, so a designator that would
    // end the data is refused.
    if (end - i < 2)
        return DOT_ERR_ECI;
    const int32_t c1 = cw[i];
    int32_t number, used;
    if (c1 < 40) {
        number = c1;
        used = 1;
    } else {
        if (end - i < 3)
            return DOT_ERR_ECI;
        // First values from 40 up start a three-codeword number in base 113 that continues where
        // the short form stops: 40, 0, 0 gives 40 and 41, 0, 5 gives 12769 + 5 + 40 = 12814. The
        // largest, from 112, 112, 112, is 932176, so six digits hold it.
        number = 12769 * (c1 - 40) + 113 * cw[i + 1] + cw[i + 2] + 40;
        used = 3;
    }
    if (number > 999999)
        return DOT_ERR_ECI;
    if (write) {
        t.put('\\');
        char digits[7];
        // Filled from the right with leading zeros, so a designator has a fixed width: number 9
        // becomes a backslash and 000009, seven characters in all.
        for (int k = 5; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
        digits[6] = 0;
        t.puts(digits);
    }
    return used;
}

namespace {

// Code set decoding of the unmasked data codewords cw[0..n).
struct DataDecoder {
    TextOut &t;
    DotFlagRecord &f;
    bool writeEci;
    // Set by the first designator; backslashes in data before it stay single.
    bool eciSeen = false;
    // Length of a designator that opens the text, else 0. dcddgd01 skips that many characters when
    // it looks at the first data characters.
    int32_t leadingDesignator = 0;
    // Kind returned by writeDotMacroHeader. run() only records it; dcddgd01 writes the closing
    // characters once the data are complete.
    int32_t trailer = 0;

    // Works as a state machine: a latch changes `latched` until the next latch, while a shift puts
    // `shiftSet` in front of it for `shiftLeft` codewords. Returns 0 or a negative DOT_ERR code;
    // text written before an error stays in the buffer, so the caller must discard it.
    int32_t run(const int32_t *cw, int32_t n) {
        CodeSet latched = SetC;
        CodeSet shiftSet = SetC;
        int32_t shiftLeft = 0; // codewords still read in shiftSet
        // Set when a shift left the binary set. When that shift runs out, binary is restored even
        // if a latch inside the shift changed `latched`.
        bool binaryAfterShift = false;
        int32_t upper = 0; // 1 upper shift A, 2 upper shift B
        int32_t i = 0;
        while (i < n) {
            const CodeSet set = shiftLeft > 0 ? shiftSet : latched;
            const int32_t v = cw[i];
            if (set == SetBinary) {
                if (v <= 102) {
                    int32_t j = i;
                    // The whole run is gathered first because its groups of six are counted from
                    // the run's start; the next value above 102 ends it.
                    while (j < n && cw[j] <= 102)
                        ++j;
                    const int32_t r = binaryRun(cw + i, j - i);
                    if (r < 0)
                        return r;
                    i = j;
                    continue;
                }
                ++i;
                if (v <= 107) {
                    shiftSet = SetC;
                    // Values 103 to 107 read the next 2 to 6 codewords in set C. No extra one is
                    // added here, unlike the other shifts, because the continue below skips the
                    // countdown at the loop's end.
                    shiftLeft = v - 101;
                    binaryAfterShift = true;
                } else if (v == 108) {
                    latched = SetC;
                } else if (v == 109) {
                    latched = SetA;
                } else if (v == 110) {
                    latched = SetB;
                } else {
                    return DOT_ERR_DATA;
                }
                continue;
            }
            ++i;
            const bool shifted = shiftLeft > 0;
            // An upper shift is resolved before any other meaning: the next codeword must be a
            // character of the set it names, whatever set is current. For example 110 followed by
            // 33 gives 'A' (65) + 128 = 193.
            if (upper != 0) {
                const CodeSet us = upper == 1 ? SetA : SetB;
                upper = 0;
                const int32_t c = setChar(us, v);
                if (c < 0)
                    return DOT_ERR_DATA;
                t.put(c + 128);
            } else if (v >= kFnc1) {
                if (v == kFnc1) {
                    fnc1();
                } else if (v == kFnc2) {
                    const int32_t used = writeDotEci(t, writeEci, cw, i, n);
                    if (used < 0)
                        return used;
                    f.flags |= DOT_FLAG_ECI;
                    // A length of exactly 7 right after writing means that nothing stood in front
                    // of the designator.
                    if (!eciSeen && writeEci && t.length == 7 && t.data[0] == '\\')
                        leadingDesignator = 7;
                    eciSeen = true;
                    i += used;
                } else if (v == kFnc3) {
                    // The text written so far decides the meaning: with none, FNC3 is a reader
                    // command, otherwise it marks a position. That position is an offset into the
                    // output, so it counts designators and macro headers already written. A fifth
                    // mark is an error, as the record holds four.
                    if (t.length == 0) {
                        f.flags |= DOT_FLAG_READER_INIT;
                    } else {
                        if (f.fnc3Count >= 4)
                            return DOT_ERR_FNC3;
                        f.fnc3Positions[f.fnc3Count++] = t.length;
                        f.flags |= DOT_FLAG_FNC3;
                    }
                } else if (v == kUpperA || v == kUpperB) {
                    upper = v == kUpperA ? 1 : 2;
                } else { // binary latch
                    latched = SetBinary;
                    // An open shift has to be dropped, since it would take precedence over the new
                    // latch; the continue then skips the countdown.
                    shiftLeft = 0;
                    continue;
                }
            } else if (set == SetC) {
                // One codeword is two digits, with the leading zero kept: 7 gives "07".
                if (v < 100) {
                    t.put('0' + v / 10);
                    t.put('0' + v % 10);
                } else if (v == 100) {
                    // Value 100 packs a date between two fixed identifiers and needs three digit
                    // pairs after it: 100, 25, 12, 31 gives "1725123110". Function values among
                    // the three are an error.
                    if (n - i < 3)
                        return DOT_ERR_DATA;
                    t.puts("17");
                    for (int k = 0; k < 3; ++k) {
                        const int32_t p = cw[i + k];
                        if (p > 99)
                            return DOT_ERR_DATA;
                        t.put('0' + p / 10);
                        t.put('0' + p % 10);
                    }
                    t.puts("10");
                    i += 3;
                } else if (v == 101) {
                    latched = SetA;
                } else if (v <= 105) {
                    // Shifts do not nest: there is one shiftSet and one count, and a second shift
                    // would overwrite the first.
                    if (shifted)
                        return DOT_ERR_DATA;
                    shiftSet = SetB;
                    // For example 102 sets 2, which the countdown turns into 1 in the same pass,
                    // leaving one codeword in set B; 105 leaves four.
                    shiftLeft = v - 101 + 1; // this codeword is counted below
                    binaryAfterShift = false;
                } else { // 106
                    latched = SetB;
                }
            } else { // A or B
                const int32_t c = setChar(set, v);
                if (c >= 0) {
                    t.put(c);
                    // Doubling lets a reader of the text tell a data backslash from the start of a
                    // designator.
                    if (c == '\\' && eciSeen && writeEci)
                        t.put(c);
                } else if (set == SetB && v == 96) {
                    // Value 96 of set B stands for a whole line end, CR and LF.
                    t.put(13);
                    t.put(10);
                } else if (set == SetB && v <= 100) {
                    // The same values mean a macro header only at the very start of the text;
                    // later 97 to 100 are the controls tab, FS, GS and RS.
                    if (t.length == 0 && trailer == 0) {
                        trailer = writeDotMacroHeader(t, v);
                    } else {
                        static constexpr uint8_t kControls[4] = {9, 28, 29, 30};
                        t.put(kControls[v - 97]);
                    }
                } else if (set == SetA && v <= 101) {
                    if (shifted)
                        return DOT_ERR_DATA;
                    shiftSet = SetB;
                    // Values 96 to 101 of set A shift to set B for 1 to 6 codewords; 96 sets 2,
                    // less the one counted below.
                    shiftLeft = v - 95 + 1;
                    binaryAfterShift = false;
                } else if (set == SetB && v == 101) {
                    if (shifted)
                        return DOT_ERR_DATA;
                    shiftSet = SetA;
                    // Two is this codeword and the single set A codeword after it.
                    shiftLeft = 2;
                    binaryAfterShift = false;
                } else if (v == 102) {
                    // The latch goes to the other set of the pair, judged from the set this
                    // codeword was read in.
                    latched = set == SetA ? SetB : SetA;
                } else if (v <= 105) {
                    if (shifted)
                        return DOT_ERR_DATA;
                    shiftSet = SetC;
                    // Values 103 to 105 give 2 to 4 codewords in set C: 104 sets 4, and 3 remain
                    // after this pass.
                    shiftLeft = v - 101 + 1;
                    binaryAfterShift = false;
                } else { // 106
                    latched = SetC;
                }
            }
            // Counts down for the codeword just read. An upper shift still waiting for its
            // character is not counted, so it and its character use up one place of the shift
            // together.
            if (upper == 0 && shiftLeft > 0) {
                --shiftLeft;
                if (shiftLeft == 0 && binaryAfterShift) {
                    latched = SetBinary;
                    binaryAfterShift = false;
                }
            }
            if (t.overflow)
                return DOT_ERR_DATA;
        }
        // An upper shift as the last codeword has no character to act on.
        if (upper != 0)
            return DOT_ERR_DATA;
        return 0;
    }

    // Character of a code set A or B value, -1 for a function value.
    static int32_t setChar(CodeSet set, int32_t v) {
        // Set A maps 0..63 to the characters 32..95 and 64..95 to the controls 0..31; set B maps
        // 0..95 to 32..127.
        if (set == SetA) {
            if (v < 64)
                return v + 32;
            if (v < 96)
                return v - 64;
            return -1;
        }
        return v < 96 ? v + 32 : -1;
    }

    // The meaning of FNC1 depends on the text before it: nothing, a lone letter or two digits make
    // it a flag, and anywhere else it is a GS separator. So a letter 'A' then FNC1 leaves 'A' as
    // the application indicator and the text empty again, while "ABC" then FNC1 gives "ABC" and
    // GS.
    void fnc1() {
        const uint8_t *d = t.data;
        auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
        // The indicator is taken once at most, and not after a leading FNC1.
        const bool free = (f.flags & (DOT_FLAG_FNC1_FIRST | DOT_FLAG_APPLICATION)) == 0;
        if (t.length == 0) {
            f.flags |= DOT_FLAG_FNC1_FIRST;
        } else if (free && t.length == 1 && letter(d[0])) {
            f.flags |= DOT_FLAG_APPLICATION;
            f.indicator[0] = d[0];
            f.indicatorLength = 1;
            t.length = 0;
        } else if (free && t.length == 2 && digit(d[0]) && digit(d[1])) {
            f.flags |= DOT_FLAG_APPLICATION;
            f.indicator[0] = d[0];
            f.indicator[1] = d[1];
            f.indicatorLength = 2;
            t.length = 0;
        } else {
            t.put(29);
        }
    }

    // A run of binary codewords: groups of six codewords, each a base-103
    // number written as k - 1 base-259 digits for a group of k.
    int32_t binaryRun(const int32_t *cw, int32_t n) {
        for (int32_t g = 0; g < n; g += 6) {
            // Six codewords give five bytes; a shorter last group of k gives k - 1, so a single
            // codeword left over carries nothing and is an error.
            const int32_t k = n - g < 6 ? n - g : 6;
            if (k < 2)
                return DOT_ERR_DATA;
            // Six base-103 digits reach about 1.19e12, beyond 32 bits and also beyond 259^5, about
            // 1.17e12. Hence the 64-bit sums and the limit test: a value at the limit would need
            // one more digit than the group has.
            uint64_t value = 0, limit = 1;
            for (int32_t j = 0; j < k; ++j)
                value = value * 103 + static_cast<uint64_t>(cw[g + j]);
            for (int32_t j = 0; j < k - 1; ++j)
                limit *= 259;
            if (value >= limit)
                return DOT_ERR_DATA;
            uint8_t bytes[5];
            // Division yields the lowest digit first, so the bytes are filled from the back. The
            // codewords 1, 0 give 103, the single byte 103.
            for (int32_t j = k - 2; j >= 0; --j) {
                const uint64_t digit = value % 259;
                if (digit > 255)
                    return DOT_ERR_DATA;
                bytes[j] = static_cast<uint8_t>(digit);
                value /= 259;
            }
            for (int32_t j = 0; j < k - 1; ++j)
                t.put(bytes[j]);
        }
        // run() goes straight on after a binary run, past its own overflow test, so the overflow
        // is reported here.
        return t.overflow ? static_cast<int32_t>(DOT_ERR_DATA) : 0;
    }
};

// Reads the dot positions in order, the six corner positions last.
struct DotReader {
    int32_t perLine, lines;
    int32_t mainCount;
    int32_t corners[6];

    // A position is line * perLine + place in the line; a line holds half the even dimension
    // because dots stand on every other place. With even 22 and odd 13 there are 13 lines of 11,
    // and the corners are 142, 10, 131, 21, 132 and 0.
    void init(int32_t even, int32_t odd) {
        perLine = even / 2;
        lines = odd;
        const int32_t last = perLine - 1;
        // The order in which the corner dots take the stream's last bits.
        corners[0] = (lines - 1) * perLine + last;
        corners[1] = last;
        corners[2] = (lines - 2) * perLine + last;
        corners[3] = perLine + last;
        corners[4] = (lines - 1) * perLine;
        corners[5] = 0;
        mainCount = lines * perLine - 6;
    }
    bool isCorner(int32_t p) const {
        for (int32_t c : corners)
            if (c == p)
                return true;
        return false;
    }
};

} // namespace

// Reads the codewords, corrects them, removes the mask, decodes the text and fills the result. The
// flag record must come in cleared, since flags and FNC3 positions are added to it. The result's
// text and identifier are written only after the last check has passed.
int32_t dcddgd01(DecoderContext *ctx, DotFlagRecord *flags) {
    DotCodeState &s = ctx->dotcode;
    const int32_t even = s.sampleEven, odd = s.sampleOdd;
    if (even < 2 || odd < 3 || (even & 1) != 0)
        return DOT_ERR_TOO_FEW;
    // The product is formed in 64 bits so that large dimensions cannot overflow before the
    // capacity test that protects the fixed arrays below.
    const int64_t d64 = static_cast<int64_t>(odd) * (even / 2);
    if (d64 > kDotSampleCapacity)
        return DOT_ERR_WORK_AREA;
    const int32_t d = static_cast<int32_t>(d64);
    // Two dots hold the mask and nine each codeword, so 143 dots give (143 - 2) / 9 = 15
    // codewords.
    const int32_t n = (d - 2) / 9;
    if (n < 4)
        return DOT_ERR_TOO_FEW;
    if (n > 112)
        return DOT_ERR_TOO_MANY;
    // Picks the largest nd for which nd data and nd / 2 + 3 check codewords fit in n. For n = 15,
    // q is 4, nd 8 and nc 7, which fills it; for n = 17, nd is 9 and nc 7, and one codeword's dots
    // stay unused, as nd = 10 would need 18. The mask counts as one more in the total.
    const int32_t q = (n - 3) / 3;
    const int32_t nd = 2 * q + (3 * q + 1 < n - 2 ? 1 : 0);
    const int32_t nc = nd / 2 + 3;
    const int32_t total = 1 + nd + nc;
    if (total > kDotMaxCodewords)
        return DOT_ERR_TOO_MANY;

    // Uncertain dots count as dots, with their positions flagged.
    uint8_t bits[kDotSampleCapacity];
    for (int32_t p = 0; p < d; ++p) {
        s.uncertain[p] = s.sample[p] == 2 ? 1 : 0;
        bits[p] = s.sample[p] != 0 ? 1 : 0;
    }
    DotReader rd{};
    rd.init(even, odd);
    // Stream order: main positions, then the corners.
    int32_t order[kDotSampleCapacity];
    // Entry k of the order is the matrix position of stream bit k.
    int32_t m = 0;
    for (int32_t p = 0; p < d; ++p)
        if (!rd.isCorner(p))
            order[m++] = p;
    for (int32_t c : rd.corners)
        order[m++] = c;
    // With fewer than six spare dots (d - 2 - 9 (nd + nc)) the last
    // codeword reaches into the corners; otherwise they hold no codeword.
    auto streamPos = [&](int32_t bit) { return order[bit]; };

    int32_t primaryCount = 0, secondaryCount = 0;
    // The first dot is the highest bit. `unsure` is set afresh on each call and tells whether any
    // of the dots read was uncertain.
    auto readBits = [&](int32_t first, int32_t count, bool *unsure) {
        int32_t v = 0;
        *unsure = false;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t p = streamPos(first + k);
            v = v * 2 + bits[p];
            if (s.uncertain[p])
                *unsure = true;
        }
        return v;
    };
    bool unsure = false;
    // The mask is a plain two-bit number, not a 9-dot pattern, so it cannot be unreadable, only
    // doubtful.
    s.codewords[0] = readBits(0, 2, &unsure);
    if (unsure)
        s.secondary[secondaryCount++] = 0;
    for (int32_t j = 1; j < total; ++j) {
        const int32_t value = readBits(2 + 9 * (j - 1), 9, &unsure);
        const int32_t cw = kPatternIndex.value[value];
        if (cw < 0) {
            if (primaryCount >= kDotMaxErasures)
                return DOT_ERR_ERASURES;
            // The value only fills the place; the position goes into the primary list, which marks
            // it as an erasure.
            s.codewords[j] = 112;
            s.primary[primaryCount++] = j;
        } else {
            s.codewords[j] = cw;
            // Readable codewords with an uncertain dot are kept apart: they are trusted in the
            // first correction and given up only in the second.
            if (unsure)
                s.secondary[secondaryCount++] = j;
        }
    }
    // The second correction puts both lists into one array of kDotMaxErasures entries, so it is
    // allowed only when they fit together.
    const bool keepSecondary = primaryCount + secondaryCount <= kDotMaxErasures;

    // Erasures as locator powers total - j, in rising position.
    int32_t erasures[kDotMaxErasures];
    for (int32_t k = 0; k < primaryCount; ++k)
        erasures[k] = total - s.primary[k];
    int32_t work[kDotMaxCodewords];
    // Correction changes the codewords in place, so it works on a copy and the second attempt can
    // start again from those read.
    std::memcpy(work, s.codewords, sizeof(int32_t) * static_cast<size_t>(total));
    int32_t e = primaryCount;
    int32_t corrected = recbce00(ctx, work, total, nc, erasures, e, RS_FIELD_DOTCODE);
    // The second attempt also treats the doubtful codewords as erasures. It is not tried when
    // there are none, as it would repeat the first.
    if (corrected < 0 && keepSecondary && secondaryCount > 0) {
        // Both lists merged by position.
        int32_t a = 0, b = 0;
        e = 0;
        while (a < primaryCount || b < secondaryCount) {
            // Both lists were filled in rising position, so taking the smaller head keeps the
            // merged list in that order.
            const bool takeA =
                b >= secondaryCount || (a < primaryCount && s.primary[a] < s.secondary[b]);
            erasures[e++] = total - (takeA ? s.primary[a++] : s.secondary[b++]);
        }
        std::memcpy(work, s.codewords, sizeof(int32_t) * static_cast<size_t>(total));
        corrected = recbce00(ctx, work, total, nc, erasures, e, RS_FIELD_DOTCODE);
    }
    if (corrected < 0)
        return DOT_ERR_RS;
    // `e` belongs to the attempt that succeeded; corrections beyond it are counted as errors at
    // places not marked beforehand.
    const int32_t t = corrected > e ? corrected - e : 0;

    // Unmasking.
    const int32_t mask = work[0];
    // Two bits were read, but correction may have put any field value here, and one above 3 would
    // index past the factor table.
    if (mask < 0 || mask > 3)
        return DOT_ERR_RS;
    int32_t data[kDotMaxCodewords];
    for (int32_t k = 0; k < nd; ++k) {
        // The remainder takes the sign of the dividend, hence the added 113: mask 1 at k = 10
        // turns 5 into 5 - 30 = -25, which becomes 88.
        int32_t v = (work[1 + k] - k * kMaskFactor[mask]) % 113;
        data[k] = v < 0 ? v + 113 : v;
    }

    DecodeResult &res = ctx->result;
    // At most 112 codewords: a few hundred characters.
    uint8_t text[1024];
    TextOut out{text, 0, static_cast<int32_t>(sizeof text) - 8, false};
    DataDecoder dec{out, *flags, (ctx->active.activeTransmitOptions & kWriteEci) != 0};
    int32_t dataEnd = nd;
    if (nd >= 1 && data[nd - 1] == kFnc2) {
        // Structured append: FNC2 closes the data, the two codewords before
        // it are the position and count characters of code set A or B.
        if (nd < 3)
            return DOT_ERR_STRUCTURED_APPEND;
        // Digits stand for 0 to 9 and capitals for 10 to 35: value 33 is 'A', so 10. Other
        // characters give -1 and reject the symbol.
        auto saValue = [](int32_t v) -> int32_t {
            const int32_t c = v + 32;
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'Z')
                return c - 'A' + 10;
            return -1;
        };
        const int32_t pos = saValue(data[nd - 3]);
        const int32_t cnt = saValue(data[nd - 2]);
        if (pos < 0 || cnt < 0 || cnt < pos)
            return DOT_ERR_STRUCTURED_APPEND;
        flags->flags |= DOT_FLAG_STRUCTURED_APPEND;
        flags->position = pos;
        flags->count = cnt;
        // The two characters and FNC2 are no text. With nd = 9 they are data[6] to data[8], and
        // the decoder reads data[0] to data[5].
        dataEnd = nd - 3;
    }
    const int32_t rc = dec.run(data, dataEnd);
    if (rc < 0)
        return rc;
    if (dec.trailer == 1)
        out.puts("\x1e\x04");
    else if (dec.trailer == 2)
        out.put(4);
    if (out.overflow)
        return DOT_ERR_DATA;

    std::memcpy(res.data, text, static_cast<size_t>(out.length));
    res.dataLength = out.length;
    // The closing zero is not counted in dataLength; the text may itself hold zero bytes, so the
    // length is what counts.
    res.data[out.length] = 0;
    res.symbology = SYM_DOTCODE;
    res.symbologyEx = 0;
    res.aimSymbology = 'J';
    const bool eci = (flags->flags & DOT_FLAG_ECI) != 0;
    // The data's first characters follow a leading ECI designator.
    const int32_t lead = dec.leadingDesignator;
    int32_t modifier;
    // An application indicator goes before the other tests. Otherwise text that opens with two
    // digits gives 1, unless FNC1 stood first, which gives 0 for the same digits. An ECI adds 3 to
    // the result, whether or not its designator was written to the text.
    if (flags->flags & DOT_FLAG_APPLICATION)
        modifier = 2;
    else if (!(flags->flags & DOT_FLAG_FNC1_FIRST) && out.length >= lead + 2 && text[lead] >= '0' &&
             text[lead] <= '9' && text[lead + 1] >= '0' && text[lead + 1] <= '9')
        modifier = 1;
    else
        modifier = 0;
    // The modifier is a digit character, as every symbology's is.
    res.aimModifier = char('0' + modifier + (eci ? 3 : 0));
    res.auxWord1 = t;
    res.auxWord2 = e;
    // Share of the correction capacity used: an erasure costs one check codeword, an error two,
    // and two are held back from the budget. With nc = 7, e = 1 and t = 1 that is 100 * 3 / 5 =
    // 60, so the quality is 40.
    const int32_t spent = nc > 2 ? 100 * (e + 2 * t) / (nc - 2) : 0;
    res.quality = spent >= 100 ? 0 : 100 - spent;
    return DOT_DECODED;
}
