// Composite data field: the data of a GS1 composite symbol's 2D component
// (CC-A codewords, or the bytes of CC-B/CC-C) into element-string text:
// encodation method, date and batch number or AI 90 fields, then the
// general-purpose field.
#include <cstring>

#include "databar/composite.h"
#include "databar/databar_api.h"
#include "databar/fields.h"
#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/result.h"

namespace {

// Both kinds of input, codewords or packed bytes, first become one zeroed array of 16-bit words
// read from the top bit down. The leading bits of that array choose a method, whose handler writes
// its own prefix and returns the mode in which the general-purpose decoder continues. All steps
// share one read position and one bounded output text, so each must consume exactly its own bits.
// The text is written into the result buffer, which in the byte form also held the input.
constexpr int32_t kWords = 400;
constexpr int32_t kMaxBytes = 2 * kWords;

// Writes bit by bit (the field may exceed the reach of dbdecd07).
void putBits(uint16_t *bits, int32_t pos, int32_t count, uint64_t value) {
    // Bit 0 is the top bit of the first word. Ones are ORed in and zeros leave the word as it is,
    // so the array must start out zeroed.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = pos + k;
        if ((value >> (count - 1 - k)) & 1)
            bits[p >> 4] = static_cast<uint16_t>(bits[p >> 4] | (1u << (15 - (p & 15))));
    }
}

// CC-A: groups of up to seven codewords, each a base-928 number written
// as a (10n - 1)-bit field. -1 for a codeword or group out of range.
} // namespace

// Returns the number of bits written, 0 for an empty list. Eight codewords make a group of seven
// and a group of one: 69 + 9 = 78 bits.
int32_t compositeCodewordBits(const int32_t *cw, int32_t count, uint16_t *bits) {
    int32_t total = 0;
    for (int32_t start = 0; start < count; start += 7) {
        const int32_t n = count - start < 7 ? count - start : 7;
        // 16-bit limbs, least significant first; 5 hold 80 bits.
        uint32_t limb[5] = {};
        for (int32_t k = 0; k < n; ++k) {
            const int32_t c = cw[start + k];
            if (c < 0 || c > 927)
                return -1;
            // The number so far is multiplied by 928 and the codeword added, so 1 then 2 gives
            // 930. A limb times 928 plus the carry fits in 32 bits.
            uint32_t carry = static_cast<uint32_t>(c);
            for (uint32_t &l : limb) {
                const uint32_t x = l * 928u + carry;
                l = x & 0xffffu;
                carry = x >> 16;
            }
        }
        // One bit less than ten per codeword means that some groups do not fit: a lone codeword
        // has 9 bits, so 512 and above is refused by the test below.
        const int32_t size = 10 * n - 1;
        // Tested before any bit of the group is written, so the array's 6400 bits are not overrun.
        if (total + size > 16 * kWords)
            return -1;
        // The value must fit its field.
        for (int32_t b = size; b < 80; ++b)
            if ((limb[b >> 4] >> (b & 15)) & 1)
                return -1;
        for (int32_t b = size - 1; b >= 0; --b)
            putBits(bits, total + size - 1 - b, 1, (limb[b >> 4] >> (b & 15)) & 1);
        total += size;
    }
    return total;
}

namespace {

// A cursor over the bit array. Neither take nor peek compares with end, so callers test left()
// first.
struct Reader {
    const uint16_t *bits;
    int32_t end;
    int32_t pos;
    int32_t left() const { return end - pos; }
    int32_t take(int32_t n) {
        const int32_t v = dbdecd06(bits, pos, n);
        pos += n;
        return v;
    }
    int32_t peek(int32_t n) const { return dbdecd06(bits, pos, n); }
};

// Date and batch number (method 10). Returns the mode the general-purpose
// field goes on in, or kFieldError.
int32_t dateAndBatch(Reader &r, FieldText *out) {
    // A leading 11 stands for "no date" and takes two bits; otherwise 16 date bits and a flag bit
    // are needed.
    if (r.left() < 2 || (r.peek(2) != 3 && r.left() < 17))
        return kFieldError; // too short for its date
    if (r.peek(2) == 3) {
        r.pos += 2;
    } else {
        // The date is year * 384 + (month - 1) * 32 + day: 9295 gives 24, 03 and 15, written as
        // 11240315, or 17240315 with the flag set.
        const int32_t D = r.take(16);
        const int32_t flag = r.take(1);
        const int32_t digits[6] = {
            D / 384 / 10, D / 384 % 10, ((D % 384) / 32 + 1) / 10, ((D % 384) / 32 + 1) % 10,
            D % 32 / 10,  D % 32 % 10};
        if (!fieldPut(out, '1') || !fieldPut(out, flag != 0 ? '7' : '1'))
            return kFieldError;
        for (int32_t d : digits)
            if (!fieldPut(out, static_cast<uint8_t>('0' + d)))
                return kFieldError;
    }
    // With fewer than seven bits the peek below is not possible, so no batch number is started.
    if (r.left() <= 6)
        return kFieldNumeric;
    const int32_t v = r.peek(7);
    if (v >= 118) {
        // FNC1 at once: no batch number; the digit begins the next field.
        r.pos += 7;
        return fieldPut(out, static_cast<uint8_t>('0' + v - 118)) ? kFieldNumeric : kFieldError;
    }
    int32_t mode = kFieldNumeric;
    // A value up to 7 means the first four bits are zero, a switch to alphanumeric. Only those
    // four are consumed; the other three belong to what follows.
    if (v <= 7) {
        r.pos += 4;
        mode = kFieldAlphanumeric;
        if (r.left() > 4) {
            const int32_t u = r.peek(5);
            if (u == 15) {
                r.pos += 5;
                return kFieldNumeric;
            }
            if (u == 4) {
                r.pos += 5;
                mode = kFieldIso646;
                if (r.left() > 4 && r.peek(5) == 15) {
                    r.pos += 5;
                    return kFieldNumeric;
                }
            }
        }
    }
    // Written only here, so the returns above, where a 15 comes before any batch character, leave
    // no empty batch number behind.
    return fieldPutText(out, "10") ? mode : kFieldError;
}

// The upper-case mode of AI 90 data, beside the field modes.
constexpr int32_t kUpperCase = 4;
constexpr int32_t kError = kFieldError;

// One upper-case step of AI 90 data.
int32_t upperCaseStep(Reader &r, FieldText *out) {
    if (r.left() < 5)
        return kFieldEnd;
    // Digits take six bits and letters five. Six-bit 52 gives "0"; a value below 52 has a letter
    // in its top five bits, so nothing is consumed and five bits are read instead.
    if (r.left() >= 6) {
        const int32_t v = r.peek(6);
        if (v / 2 >= 26) {
            r.pos += 6;
            return fieldPut(out, static_cast<uint8_t>(v - 4)) ? kUpperCase : kError;
        }
    }
    const int32_t v = r.take(5);
    if (v >= 26)
        return kFieldEnd;
    return fieldPut(out, static_cast<uint8_t>('A' + v)) ? kUpperCase : kError;
}

// AI 90 (method 11): returns the mode the general-purpose field goes on
// in, kFieldEnd when the field ended inside AI 90, or kFieldError.
int32_t ai90(Reader &r, FieldText *out) {
    int32_t mode;
    if (r.left() < 1)
        return kFieldEnd;
    // The prefix is 0 for alphanumeric, 10 for numeric and 11 for upper case.
    if (r.take(1) == 0)
        mode = kFieldAlphanumeric;
    else if (r.left() < 1)
        return kFieldEnd;
    else
        mode = r.take(1) == 0 ? kFieldNumeric : kUpperCase;
    if (r.left() < 1)
        return kFieldEnd;
    const char *following = nullptr;
    // Remembered now but written only after the AI 90 data, because its text has to follow the
    // separator.
    if (r.take(1) != 0) {
        if (r.left() < 1)
            return kFieldEnd;
        following = r.take(1) == 0 ? "21" : "8004";
    }
    if (!fieldPutText(out, "90"))
        return kFieldError;
    if (r.left() < 5)
        return kFieldEnd;
    // Values below 31 are the number itself, followed by a four-bit letter index: 12 and 3 give
    // "12I". 31 announces the longer form with ten and five bits.
    const int32_t G = r.take(5);
    int32_t number;
    uint8_t letter;
    if (G < 31) {
        if (r.left() < 4)
            return kFieldEnd;
        number = G;
        letter = static_cast<uint8_t>("BDHIJKLNPQRSTVWZ"[r.take(4)]);
    } else {
        if (r.left() < 15)
            return kFieldEnd;
        number = r.take(10);
        letter = static_cast<uint8_t>('A' + r.take(5));
    }
    // A zero number writes no digits, only the letter. Digits come out lowest first and are
    // therefore written in reverse.
    if (number > 0) {
        char digits[8];
        int32_t n = 0;
        for (int32_t v = number; v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        while (n > 0)
            if (!fieldPut(out, static_cast<uint8_t>(digits[--n])))
                return kFieldError;
    }
    if (!fieldPut(out, letter))
        return kFieldError;
    // The end test looks only at characters written after this point, not at the number and
    // letter.
    const int32_t begin = out->length;
    for (;;) {
        const int32_t len = out->length;
        if (len > begin) {
            const uint8_t last = out->text[len - 1];
            if (last == '^' || last == kGs || (len - 1 > begin && out->text[len - 2] == kGs))
                break;
        }
        if (mode == kFieldNumeric)
            mode = decodeNumericField(r.bits, r.end, &r.pos, out);
        else if (mode == kFieldAlphanumeric)
            mode = decodeAlphanumericField(r.bits, r.end, &r.pos, out);
        else if (mode == kFieldIso646)
            mode = decodeIso646Field(r.bits, r.end, &r.pos, out);
        else
            mode = upperCaseStep(r, out);
        if (mode == kFieldEnd || mode == kFieldError)
            return mode;
    }
    // The AI that follows goes behind the FNC1 that ended AI 90.
    int32_t kept = -1;
    const int32_t len = out->length;
    // A character already written behind the separator belongs to the next AI's data. It is taken
    // off and put back after that AI: separator and "5" with "21" become separator and "215".
    if (len - 1 > begin && out->text[len - 2] == kGs) {
        kept = out->text[len - 1];
        --out->length;
    }
    if (following != nullptr && !fieldPutText(out, following))
        return kFieldError;
    if (kept >= 0 && !fieldPut(out, static_cast<uint8_t>(kept)))
        return kFieldError;
    return mode == kUpperCase ? kFieldNumeric : mode;
}

} // namespace

int32_t dbdecd09Field(const uint16_t *bits, int32_t total, uint8_t *text, int32_t capacity,
                      int32_t *length) {
    FieldText out{text, 0, capacity};
    Reader r{bits, total, 0};
    int32_t mode = kFieldNumeric;
    int32_t ok = 1;
    // A first bit of 0 is the whole method; 10 selects date and batch, 11 selects AI 90. An empty
    // field, or a lone 1, is an error.
    if (total >= 1 && r.peek(1) == 0) {
        r.pos = 1;
    } else if (total >= 2) {
        r.pos = 2;
        const int32_t method = dbdecd06(bits, 0, 2);
        mode = method == 2 ? dateAndBatch(r, &out) : ai90(r, &out);
    } else {
        mode = kFieldError;
    }
    // Ending inside AI 90 counts as success, since ok is still 1. After an error the text so far
    // is terminated and its length reported along with -1.
    if (mode == kFieldEnd) {
        fieldTerminate(&out);
    } else if (mode == kFieldError) {
        ok = 0;
        fieldTerminate(&out);
    } else {
        ok = dbdecd0B(bits, r.pos, total, &out, mode);
    }
    *length = out.length;
    return ok == 1 ? 0 : -1;
}

// On entry count holds the number of codewords or bytes, on return the text length. The early
// failures leave it unchanged.
int32_t dbdecd09(DecoderContext *ctx, uint8_t *text, int32_t *count) {
    if (ctx == nullptr || text == nullptr || count == nullptr || *count < 0)
        return -1;
    uint8_t *data = ctx->result.data;
    // The capacity is measured to the end of the result buffer, so text must point into it.
    if (text < data || text >= data + RESULT_DATA_SIZE)
        return -1;
    const int32_t capacity = static_cast<int32_t>(data + RESULT_DATA_SIZE - text);
    uint16_t bits[kWords] = {};
    int32_t total = 0;
    if (ctx->linear.locatorId == 25) {
        const int32_t *cw = stacked_compositeCodewords(ctx);
        if (cw == nullptr)
            return -1;
        total = compositeCodewordBits(cw, *count, bits);
    } else {
        const int32_t n = *count;
        if (n > kMaxBytes || n > capacity)
            return -1;
        // Even-numbered bytes go into the high half of a word, which keeps the first byte's top
        // bit first.
        for (int32_t k = 0; k < n; ++k)
            bits[k >> 1] = static_cast<uint16_t>(bits[k >> 1] | (text[k] << ((k & 1) ? 0 : 8)));
        // Rounded up to whole words: three bytes give 32 bits, the last eight of them zero.
        total = 16 * ((n + 1) / 2);
    }
    if (total < 0)
        return -1;
    int32_t length = 0;
    const int32_t r = dbdecd09Field(bits, total, text, capacity, &length);
    *count = length;
    return r;
}
