// Grid Matrix data modes: Chinese characters of GB 2312, numeric groups with
// insertions, upper, lower and mixed alphanumerics, a one-character
// punctuation shift and byte runs, ended by an explicit end code.
#include <cstring>

#include "cellgrid/gridmatrix.h"
#include "frame/context.h"
#include "frame/settings.h"

namespace {

// Turns corrected 7-bit codewords into the result bytes by running a mode machine over one
// continuous bit stream. dcdgct00 takes the first mode from four bits, then reads values of the
// width the current mode uses and appends their bytes through Output. A value in the mode-change
// range sends it to readModeChange, which picks the next mode from kChanges. Only an end code
// gives success; running out of bits, an unknown value or a full buffer gives -1.
enum GmMode : int32_t {
    kEnd = 0,
    kChinese = 1,
    kNumeric = 2,
    kLower = 3,
    kUpper = 4,
    kMixed = 5,
    kShift = 6,
    kByte = 7,
};

struct ModeChange {
    int16_t value; // -1: no such change
    int8_t bits;
};

// Mode-change codes by current mode (rows 1..7) and target mode (0..7).
constexpr ModeChange kChanges[8][8] = {
    {},
    {{8160, 13}, {-1, 0}, {8161, 13}, {8162, 13}, {8163, 13}, {8164, 13}, {-1, 0}, {8165, 13}},
    {{1018, 10}, {1019, 10}, {-1, 0}, {1020, 10}, {1021, 10}, {1022, 10}, {-1, 0}, {1023, 10}},
    {{27, 5}, {28, 5}, {29, 5}, {-1, 0}, {30, 5}, {124, 7}, {125, 7}, {126, 7}},
    {{27, 5}, {28, 5}, {29, 5}, {30, 5}, {-1, 0}, {124, 7}, {125, 7}, {126, 7}},
    {{1008, 10}, {1009, 10}, {1010, 10}, {1011, 10}, {1012, 10}, {-1, 0}, {1014, 10}, {1015, 10}},
    {},
    {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {-1, 0}, {7, 4}},
};

// Values may straddle codewords, since pos counts bits over the whole stream. A read that fails
// leaves pos where it was.
struct BitReader {
    const uint8_t *codewords;
    int32_t bits; // 7 x count
    int32_t pos;

    // Reads n bits, most significant first; -1 when they run past the end.
    int32_t read(int32_t n) {
        if (n > bits - pos)
            return -1;
        int32_t v = 0;
        for (int32_t i = 0; i < n; ++i, ++pos) {
            const int32_t cw = codewords[pos / 7];
            // Bit 6 of a codeword comes first: pos 9 is codeword 1, shifted right by 4.
            v = (v << 1) | ((cw >> (6 - pos % 7)) & 1);
        }
        return v;
    }
    bool atEnd() const { return pos >= bits; }
};

struct Output {
    uint8_t *data;
    int32_t length;
    bool put(int32_t byte) {
        // The last byte of the buffer stays free for the closing zero.
        if (length >= RESULT_DATA_SIZE - 1)
            return false;
        data[length++] = static_cast<uint8_t>(byte);
        return true;
    }
};

// Matches a mode-change code at the reader's position; the target mode, or
// -1 when none matches (the position is then unchanged).
int32_t readModeChange(BitReader &in, int32_t mode) {
    // Trying the targets in order is unambiguous because no code begins another: in lower case the
    // 7-bit codes 124 to 126 start with 11111, or 31, which is no 5-bit code.
    for (int32_t target = 0; target < 8; ++target) {
        const ModeChange &c = kChanges[mode][target];
        if (c.value < 0)
            continue;
        const int32_t at = in.pos;
        const int32_t v = in.read(c.bits);
        if (v == c.value)
            return target;
        in.pos = at;
    }
    return -1;
}

constexpr char kInsertions[6] = {' ', '+', '-', '.', ',', ' '};

// Maps 64 values onto the ASCII ranges 0-31, 33-47, 58-64, 91-96 and 123-126, stepping over space,
// digits and letters. For example, 47 becomes 58, the colon.
uint8_t punctuation(int32_t v) {
    if (v < 32)
        return static_cast<uint8_t>(v);
    if (v < 47)
        return static_cast<uint8_t>(v + 1);
    if (v < 54)
        return static_cast<uint8_t>(v + 11);
    if (v < 60)
        return static_cast<uint8_t>(v + 37);
    return static_cast<uint8_t>(v + 63);
}

} // namespace

int32_t dcdgct00(DecoderContext *ctx, const uint8_t *codewords, int32_t count) {
    if (count <= 0)
        return -1;
    BitReader in{codewords, 7 * count, 0};
    Output out{ctx->result.data, 0};
    int32_t mode = in.read(4);
    // Byte data at the very start carries the indicator 0110: a stream may
    // not begin with a punctuation shift, so the value is free for it.
    if (mode == kShift)
        mode = kByte;
    if (mode < 1 || mode > 7)
        return -1;
    // Mode to resume after a one-character shift; -1 while no shift is active.
    int32_t shiftReturn = -1;
    int32_t pad = 0;          // numeric pad count of the current segment
    int32_t numericStart = 0; // output length when the numeric segment began
    int32_t insertChar = -1, insertPlace = 0;
    bool entering = true;
    for (;;) {
        if (in.atEnd())
            return -1;
        // The two pad bits stand once at the start of a numeric segment, so they are read on entry
        // and not before each group.
        if (entering && mode == kNumeric) {
            pad = in.read(2);
            if (pad < 0)
                return -1;
            numericStart = out.length;
            insertChar = -1;
        }
        entering = false;
        const int32_t at = in.pos;
        bool change = false;
        switch (mode) {
        case kChinese: {
            const int32_t v = in.read(13);
            if (v < 0)
                return -1;
            if (v < 7776) {
                // Rows 0 to 8 lead with 0xA1 to 0xA9 and rows 9 to 80 with 0xB0 to 0xF7. So 865 is
                // row 9, column 1, giving the bytes B0 A1.
                const int32_t row = v / 96, col = v % 96;
                if (!out.put(row < 9 ? 0xA1 + row : 0xB0 + row - 9) || !out.put(0xA0 + col))
                    return -1;
            } else if (v >= 7777 && v <= 8032) {
                if (!out.put(v - 7777))
                    return -1;
            } else if (v >= 8033 && v <= 8132) {
                // This range packs two digits: 8078 gives "45".
                if (!out.put('0' + (v - 8033) / 10) || !out.put('0' + (v - 8033) % 10))
                    return -1;
            } else if (v >= 8160 && v <= 8165) {
                change = true;
            } else {
                return -1;
            }
            break;
        }
        case kNumeric: {
            const int32_t v = in.read(10);
            if (v < 0)
                return -1;
            if (v < 1000) {
                const char digits[3] = {static_cast<char>('0' + v / 100),
                                        static_cast<char>('0' + v / 10 % 10),
                                        static_cast<char>('0' + v % 10)};
                for (int32_t i = 0; i < 3; ++i) {
                    // The pending character goes in front of digit insertPlace, so '.' at place 2
                    // turns group 123 into "1.23".
                    if (insertChar >= 0 && insertPlace == i + 1 && !out.put(insertChar))
                        return -1;
                    if (!out.put(digits[i]))
                        return -1;
                }
                // Cleared so that the character is not inserted again in the next group.
                insertChar = -1;
            } else if (v < 1018) {
                // 1010 selects entry 3, '.', and place 2. It produces no output until the next
                // digit group arrives.
                insertChar = kInsertions[(v - 1000) / 3];
                insertPlace = (v - 1000) % 3 + 1;
            } else {
                // The pad is taken off when the segment ends: pad 1 with groups 123 and 450 leaves
                // "12345". The check keeps it from eating output of an earlier segment.
                if (pad > out.length - numericStart)
                    return -1;
                out.length -= pad;
                change = true;
            }
            break;
        }
        case kLower:
        case kUpper: {
            const int32_t v = in.read(5);
            if (v < 0)
                return -1;
            if (v < 26) {
                if (!out.put((mode == kLower ? 'a' : 'A') + v))
                    return -1;
            } else if (v == 26) {
                if (!out.put(' '))
                    return -1;
            } else {
                // Values 27 to 30 are complete codes, while 31 is only the start of a 7-bit one;
                // readModeChange settles which.
                change = true;
            }
            break;
        }
        case kMixed: {
            const int32_t v = in.read(6);
            if (v < 0)
                return -1;
            int32_t c = 0;
            if (v < 10)
                c = '0' + v;
            else if (v < 36)
                c = 'A' + v - 10;
            else if (v < 62)
                c = 'a' + v - 36;
            else if (v == 62)
                c = ' ';
            else
                change = true;
            // 63 is six one bits, the start of each 10-bit code of this mode, 1008 to 1015.
            if (!change && !out.put(c))
                return -1;
            break;
        }
        case kShift: {
            const int32_t v = in.read(6);
            if (v < 0 || !out.put(punctuation(v)))
                return -1;
            if (shiftReturn < 0)
                return -1;
            // Resumes the old mode without setting entering. Only the lower, upper and mixed modes
            // offer a shift, so no numeric pad is due here.
            mode = shiftReturn;
            shiftReturn = -1;
            if (in.atEnd())
                return -1;
            continue;
        }
        case kByte: {
            int32_t n = in.read(9);
            if (n < 0)
                return -1;
            for (;;) {
                // The 9-bit count is one less than the run length, so 0 means one byte and 511
                // means 512.
                for (int32_t i = 0; i <= n; ++i) {
                    const int32_t b = in.read(8);
                    if (b < 0 || !out.put(b))
                        return -1;
                }
                if (in.atEnd())
                    return -1;
                const int32_t run = in.pos;
                // Code 7 chains another byte run with its own count. Other bits are put back, to
                // be read again as a mode change.
                if (in.read(4) == 7) {
                    n = in.read(9);
                    if (n < 0)
                        return -1;
                    continue;
                }
                in.pos = run;
                break;
            }
            change = true;
            break;
        }
        default:
            return -1;
        }
        if (!change) {
            if (in.atEnd())
                return -1;
            continue;
        }
        // The other modes have read part or all of the code as a value, so they go back to its
        // start. Byte mode already stands on the code, and at would point to its first count.
        if (mode != kByte)
            in.pos = at;
        const int32_t target = readModeChange(in, mode);
        if (target < 0)
            return -1;
        // Leaves the decoding loop, the one way to reach the success path below.
        if (target == kEnd)
            break;
        if (target == kShift) {
            shiftReturn = mode;
        }
        mode = target;
        entering = true;
    }
    DecodeResult &res = ctx->result;
    // The zero lies within the buffer because put stops one byte short, and dataLength does not
    // count it.
    out.data[out.length] = 0;
    res.dataLength = out.length;
    res.symbology = SYM_GRIDMATRIX;
    res.aimSymbology = 'X';
    res.aimModifier = 'g';
    return 0;
}
