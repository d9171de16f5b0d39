// USPS Intelligent Mail: 65 four-state bars carrying ten 13-bit characters,
// their codewords, the 102-bit binary value with its 11-bit frame check,
// and the tracking and routing digits.
#include <cstring>

#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"

namespace {

constexpr uint32_t kIntelligentMailEx = 1u << 14;

// Per bar: the character (high four bits) and bit (low four bits) that its
// descender and its ascender carry.
constexpr uint8_t kDescender[65] = {
    0x72, 0x1A, 0x9C, 0x55, 0x89, 0x01, 0x25, 0x44, 0x63, 0x39, 0x5B, 0x85, 0x9A,
    0x71, 0x36, 0x03, 0x64, 0x11, 0x7A, 0x40, 0x62, 0x8B, 0x98, 0x26, 0x51, 0x1C,
    0x73, 0x58, 0x46, 0x34, 0x84, 0x7B, 0x60, 0x06, 0x21, 0x59, 0x4B, 0x95, 0x33,
    0x07, 0x13, 0x6A, 0x87, 0x2B, 0x08, 0x42, 0x5A, 0x93, 0x65, 0x78, 0x50, 0x23,
    0x6C, 0x3B, 0x88, 0x54, 0x15, 0x91, 0x83, 0x70, 0x47, 0x0C, 0x29, 0x68, 0x3A};
constexpr uint8_t kAscender[65] = {0x43, 0x00, 0x28, 0x6B, 0x31, 0x5C, 0x18, 0x9B, 0x8A, 0x76, 0x14,
                                   0x2C, 0x02, 0x67, 0x49, 0x86, 0x27, 0x99, 0x52, 0x38, 0x04, 0x10,
                                   0x3C, 0x77, 0x4A, 0x69, 0x80, 0x97, 0x2A, 0x05, 0x57, 0x19, 0x96,
                                   0x48, 0x32, 0x8C, 0x61, 0x74, 0x12, 0x20, 0x41, 0x35, 0x94, 0x56,
                                   0x7C, 0x81, 0x30, 0x09, 0x24, 0x17, 0x45, 0x0A, 0x92, 0x16, 0x79,
                                   0x0B, 0x22, 0x4C, 0x66, 0x37, 0x75, 0x1B, 0x90, 0x53, 0x82};

void setBit(int32_t chars[10], uint8_t entry) {
    chars[(entry >> 4) % 10] |= 1 << (entry & 15);
}

constexpr int32_t reversed13(int32_t value) {
    int32_t r = 0;
    for (int32_t b = 0; b < 13; ++b)
        r |= ((value >> b) & 1) << (12 - b);
    return r;
}

// Builds the n-of-13 table: pairs of a value and its bit reversal from the
// front, symmetric values from the back. False unless they meet exactly.
constexpr bool buildTable(int32_t bits, int16_t *table, int32_t size) {
    int32_t front = 0, back = size - 1;
    for (int32_t v = 0; v < 8192; ++v) {
        int32_t ones = 0;
        for (int32_t t = v; t != 0; t &= t - 1)
            ++ones;
        if (ones != bits)
            continue;
        const int32_t r = reversed13(v);
        if (r < v)
            continue;
        if (r == v) {
            if (back < front)
                return false;
            table[back--] = static_cast<int16_t>(v);
        } else {
            if (front + 1 > back)
                return false;
            table[front++] = static_cast<int16_t>(v);
            table[front++] = static_cast<int16_t>(r);
        }
    }
    return front == back + 1;
}

// The codeword of every 13-bit character: its place in the 5-of-13 table,
// 1287 on in the 2-of-13 table, -1 for neither. Built when compiled: a
// decode looks its ten characters up instead of building and searching
// both tables each time (a postal-looking run of 65 bars may be decoded
// many times over).
struct CodewordTable {
    int16_t of[8192];
    bool complete;
};

constexpr CodewordTable buildCodewords() {
    CodewordTable t{};
    int16_t five[1287] = {}, two[78] = {};
    t.complete = buildTable(5, five, 1287) && buildTable(2, two, 78);
    for (int32_t v = 0; v < 8192; ++v)
        t.of[v] = -1;
    for (int32_t i = 0; i < 1287; ++i)
        t.of[five[i]] = static_cast<int16_t>(i);
    for (int32_t i = 0; i < 78; ++i)
        t.of[two[i]] = static_cast<int16_t>(1287 + i);
    return t;
}

constexpr CodewordTable kCodewords = buildCodewords();
static_assert(kCodewords.complete, "the n-of-13 tables fill exactly");

// A 112-bit unsigned value in seven 16-bit limbs, most significant first.
struct Wide {
    uint32_t limb[7];
};

void wideMulAdd(Wide &w, uint32_t m, uint32_t a) {
    uint32_t carry = a;
    for (int32_t i = 6; i >= 0; --i) {
        const uint32_t v = w.limb[i] * m + carry;
        w.limb[i] = v & 0xFFFF;
        carry = v >> 16;
    }
}

uint32_t wideDiv(Wide &w, uint32_t d) {
    uint32_t rem = 0;
    for (int32_t i = 0; i < 7; ++i) {
        const uint32_t v = (rem << 16) | w.limb[i];
        w.limb[i] = v / d;
        rem = v % d;
    }
    return rem;
}

// The 11-bit frame check sequence over the 102-bit value as 13 bytes.
int32_t frameCheck(const Wide &w) {
    uint8_t bytes[13];
    for (int32_t k = 0; k < 13; ++k) {
        const int32_t bit = 8 * (12 - k); // byte k holds bits bit+7 .. bit
        const uint32_t lo = w.limb[6 - bit / 16] >> (bit % 16);
        const uint32_t hi = bit % 16 > 8 ? w.limb[5 - bit / 16] << (16 - bit % 16) : 0;
        bytes[k] = static_cast<uint8_t>(lo | hi);
    }
    constexpr int32_t kGenerator = 0x0F35;
    int32_t fcs = 0x07FF;
    auto feed = [&](int32_t data, int32_t bits) {
        for (int32_t b = 0; b < bits; ++b) {
            if ((fcs ^ data) & 0x400)
                fcs = (fcs << 1) ^ kGenerator;
            else
                fcs <<= 1;
            fcs &= 0x7FF;
            data <<= 1;
        }
    };
    feed(bytes[0] << 5, 6);
    for (int32_t k = 1; k < 13; ++k)
        feed(bytes[k] << 3, 8);
    return fcs;
}

} // namespace

int32_t reverse13bitsData(int32_t value) {
    return reversed13(value);
}

int32_t imbCharactersToCodewords(int32_t chars[10], int32_t *frameBits) {
    int32_t fcs = 0;
    for (int32_t c = 9; c >= 0; --c) {
        int32_t v = chars[c] & 0x1FFF;
        int32_t cw = -1;
        for (int32_t attempt = 0; attempt < 2 && cw < 0; ++attempt) {
            if (attempt == 1) {
                v ^= 0x1FFF;
                fcs |= 1 << c;
            }
            cw = kCodewords.of[v];
        }
        if (cw < 0)
            return 0;
        chars[c] = cw;
    }
    if (chars[0] > 658) {
        chars[0] -= 659;
        fcs |= 1 << 10;
    }
    if (chars[9] & 1)
        return 0;
    chars[9] /= 2;
    *frameBits = fcs;
    return 1;
}

int32_t decodeIntelligentMail(DecoderContext *ctx) {
    const PostalBarStates &s = ctx->postal.states;
    if (s.count != 65)
        return -1;
    int32_t forward[10] = {}, reversed[10] = {};
    for (int32_t i = 0; i < 65; ++i) {
        const uint8_t st = s.state[i];
        if (st == 2 || st == 3) {
            setBit(forward, kDescender[i]);
            setBit(reversed, kAscender[64 - i]);
        }
        if (st == 1 || st == 3) {
            setBit(forward, kAscender[i]);
            setBit(reversed, kDescender[64 - i]);
        }
    }
    int32_t fcs = 0;
    int32_t *cw = forward;
    if (!imbCharactersToCodewords(forward, &fcs)) {
        if (!imbCharactersToCodewords(reversed, &fcs))
            return -1;
        cw = reversed;
    }
    // Codewords A-J with A limited to 0..658, B-I to 0..1364, J to 0..635.
    if (cw[0] > 658 || cw[9] > 635)
        return -1;
    for (int32_t c = 1; c < 9; ++c)
        if (cw[c] > 1364)
            return -1;
    Wide w{};
    w.limb[6] = static_cast<uint32_t>(cw[0]);
    for (int32_t c = 1; c < 9; ++c)
        wideMulAdd(w, 1365, static_cast<uint32_t>(cw[c]));
    wideMulAdd(w, 636, static_cast<uint32_t>(cw[9]));
    if (frameCheck(w) != fcs)
        return -1;
    // Tracking digits: remainders by 10 (by 5 for the 19th), read backwards.
    char tracking[20];
    for (int32_t k = 0; k < 20; ++k)
        tracking[19 - k] = static_cast<char>('0' + wideDiv(w, k == 18 ? 5 : 10));
    uint64_t routing = 0;
    for (int32_t i = 0; i < 7; ++i)
        routing = (routing << 16) | w.limb[i];
    char text[32];
    std::memcpy(text, tracking, 20);
    int32_t length = 20;
    int32_t digits = 0;
    uint64_t base = 0;
    if (routing == 0) {
        digits = 0;
    } else if (routing <= 100000u) {
        digits = 5;
        base = 1;
    } else if (routing <= 1000100000u) {
        digits = 9;
        base = 100001u;
    } else if (routing <= 100000000000ull + 1000100000ull) {
        digits = 11;
        base = 1000100001ull;
    } else {
        return -1;
    }
    uint64_t r = routing - base;
    for (int32_t k = digits - 1; k >= 0; --k) {
        text[length + k] = static_cast<char>('0' + r % 10);
        r /= 10;
    }
    length += digits;
    postal_setResult(ctx, text, length, kIntelligentMailEx, 'i');
    return 0;
}
