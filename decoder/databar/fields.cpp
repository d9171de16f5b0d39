// Widths to value, bit buffer, check digit, compressed item number and the
// general-purpose data field shared by the DataBar readers and the
// composite data field.
#include "databar/fields.h"

namespace {

// Multiplies before dividing, and every division is exact because after step i the product is C(n
// - k + i, i). For C(5, 2) it goes 1 * 4 / 1 = 4, then 4 * 5 / 2 = 10.
constexpr int32_t combinations(int32_t n, int32_t k) {
    if (k < 0 || n < 0 || k > n)
        return 0;
    if (k > n - k)
        k = n - k;
    int64_t c = 1;
    for (int32_t i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return static_cast<int32_t>(c);
}

// Binomial coefficients up to the widest sets of the readers (26 modules).
struct CombinationTable {
    int32_t c[27][27];
    // Zero-filled first, so entries with k above n stay 0.
    constexpr CombinationTable() : c{} {
        for (int32_t n = 0; n < 27; ++n)
            for (int32_t k = 0; k <= n; ++k)
                c[n][k] = combinations(n, k);
    }
};
constexpr CombinationTable kCombinations;

// Arguments outside the table count as no combinations. The sums in dbdecd05 rely on this, since
// their arguments can run below zero when few modules are left.
int32_t comb(int32_t n, int32_t k) {
    if (n < 0 || k < 0 || k > n || n > 26)
        return 0;
    return kCombinations.c[n][k];
}

const char kIso646Punctuation[] = "!\"%&'()*+,-./:;<=>?_ ";

} // namespace

// Ranks the set among all sets with the same module total: for each element it adds the number of
// valid sets that have a smaller width there. For {2, 1, 2} with no limit in play, only width 1 at
// the first element is smaller, giving comb(3, 1) = 3, for {1,1,3}, {1,2,2} and {1,3,1}.
int32_t dbdecd05(const int32_t *widths, int32_t n, int32_t maxWidth, int32_t narrowFlag) {
    int32_t modules = 0;
    for (int32_t k = 0; k < n; ++k)
        modules += widths[k];
    int32_t value = 0;
    uint32_t narrowMask = 0;
    // The last element is not visited because the module total already fixes it.
    for (int32_t bar = 0; bar < n - 1; ++bar) {
        int32_t w = 1;
        // A set bit marks an element one module wide. The loop step clears it as soon as w grows
        // past 1, so the bit survives only if the element really is that narrow.
        narrowMask |= 1u << bar;
        for (; w < widths[bar]; ++w, narrowMask &= ~(1u << bar)) {
            int32_t sub = comb(modules - w - 1, n - bar - 2);
            // With no narrow element so far, the sets whose remaining elements are all two modules
            // or wider must be taken out. The test before it checks that there are enough modules
            // left for such sets.
            if (narrowFlag == 0 && narrowMask == 0 && modules - w - (n - bar - 1) >= n - bar - 1)
                sub -= comb(modules - w - (n - bar), n - bar - 2);
            if (n - bar - 1 > 1) {
                int32_t less = 0;
                // Counts the sets in which one chosen remaining element is wider than maxWidth;
                // the product below it lets each of the n - 1 - bar remaining elements be that
                // one.
                for (int32_t widest = modules - w - (n - bar - 2); widest > maxWidth; --widest)
                    less += comb(modules - w - widest - 1, n - bar - 3);
                sub -= less * (n - 1 - bar);
            } else if (modules - w > maxWidth) {
                // A single element remains and takes all the modules left, so there is just one
                // set to drop.
                --sub;
            }
            value += sub;
        }
        modules -= w;
    }
    return value;
}

int32_t dbdecd06(const uint16_t *bits, int32_t pos, int32_t count) {
    int32_t v = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = pos + k;
        // Bit 17, for example, is in word 1 at shift 14. Nothing is bounds-checked here, so pos to
        // pos + count - 1 must lie inside the buffer.
        v = (v << 1) | ((bits[p >> 4] >> (15 - (p & 15))) & 1);
    }
    return v;
}

void dbdecd07(uint16_t *bits, int32_t pos, int32_t count, int32_t value) {
    // Only the start is tested: 16 bits from 1600 end at bit 1615, so the buffer needs 101 words.
    if (pos < 0 || pos >= 1601 || count > 16)
        return;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = pos + k;
        const uint16_t mask = static_cast<uint16_t>(1u << (15 - (p & 15)));
        // Zeros are written as well as ones, so a field can be overwritten without clearing it
        // first.
        if ((value >> (count - 1 - k)) & 1)
            bits[p >> 4] = static_cast<uint16_t>(bits[p >> 4] | mask);
        else
            bits[p >> 4] = static_cast<uint16_t>(bits[p >> 4] & ~mask);
    }
}

void dbdecd08(uint8_t *digits) {
    int32_t sum = 0;
    for (int32_t k = 0; k < 13; ++k)
        sum += (digits[k] - '0') * ((k & 1) == 0 ? 3 : 1);
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten. 1234567890123 sums to
    // 87 + 22 = 109, so its check digit is 1.
    digits[13] = static_cast<uint8_t>('0' + (10 - sum % 10) % 10);
    digits[14] = 0;
}

// text[0] must be set before the call, because the check digit covers it. On failure, the groups
// before the bad one are already in text and no NUL is written.
int32_t dbdecd0A(const uint16_t *bits, int32_t pos, uint8_t *text) {
    for (int32_t g = 0; g < 4; ++g) {
        const int32_t v = dbdecd06(bits, pos + 10 * g, 10);
        if (v > 999)
            return -1;
        text[1 + 3 * g] = static_cast<uint8_t>('0' + v / 100);
        text[2 + 3 * g] = static_cast<uint8_t>('0' + v / 10 % 10);
        text[3 + 3 * g] = static_cast<uint8_t>('0' + v % 10);
    }
    dbdecd08(text);
    return 0;
}

bool fieldPut(FieldText *out, uint8_t c) {
    // Keeps one byte for the NUL: a capacity of 8 takes 7 characters.
    if (out->length + 1 >= out->capacity)
        return false;
    out->text[out->length++] = c;
    return true;
}

bool fieldPutText(FieldText *out, const char *s) {
    for (; *s != 0; ++s)
        if (!fieldPut(out, static_cast<uint8_t>(*s)))
            return false;
    return true;
}

// Clamps the position so the NUL stays inside the buffer even if length has reached capacity.
void fieldTerminate(FieldText *out) {
    if (out->capacity > 0)
        out->text[out->length < out->capacity ? out->length : out->capacity - 1] = 0;
}

int32_t decodeNumericField(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out) {
    const int32_t left = end - *pos;
    if (left >= 7) {
        const int32_t v = dbdecd06(bits, *pos, 7);
        // Below 8 the top four bits are zero. Only those four are consumed; the other three belong
        // to the next mode.
        if (v < 8) {
            *pos += 4;
            return kFieldAlphanumeric;
        }
        // Two base-11 digits offset by 8, where 10 stands for FNC1: 51 gives 43 = 3 * 11 + 10, a
        // '3' and then FNC1.
        const int32_t pair[2] = {(v - 8) / 11, (v - 8) % 11};
        for (int32_t d : pair)
            if (!fieldPut(out, d == 10 ? kGs : static_cast<uint8_t>('0' + d)))
                return kFieldError;
        *pos += 7;
        return kFieldNumeric;
    }
    if (left >= 4) {
        const int32_t d = dbdecd06(bits, *pos, 4);
        *pos += 4;
        // The short tail holds the digit plus one, so 4 gives '3' and 0 adds nothing.
        if (d > 0 && !fieldPut(out, static_cast<uint8_t>('0' + d - 1)))
            return kFieldError;
    }
    return kFieldEnd;
}

int32_t decodeAlphanumericField(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out) {
    const int32_t left = end - *pos;
    if (left >= 6) {
        const int32_t v = dbdecd06(bits, *pos, 6);
        if (v < 8) {
            *pos += 3;
            return kFieldNumeric;
        }
        // A five-bit code read with one bit too many, which v / 2 removes: 21 gives 10, the digit
        // '5'. FNC1 also switches back to numeric mode.
        if (v < 32) {
            *pos += 5;
            if (v / 2 == 4)
                return kFieldIso646;
            if (v / 2 == 15)
                return fieldPut(out, kGs) ? kFieldNumeric : kFieldError;
            return fieldPut(out, static_cast<uint8_t>('0' + v / 2 - 5)) ? kFieldAlphanumeric
                                                                        : kFieldError;
        }
        *pos += 6;
        if (v == 63)
            return fieldPut(out, '^') ? kFieldNumeric : kFieldError;
        const uint8_t c =
            v <= 57 ? static_cast<uint8_t>('A' + v - 32) : static_cast<uint8_t>("*,-./"[v - 58]);
        return fieldPut(out, c) ? kFieldAlphanumeric : kFieldError;
    }
    if (left == 5) {
        // Five bits can hold only a digit here; other values end the field without output.
        const int32_t v = dbdecd06(bits, *pos, 5);
        if (v >= 5 && v <= 14) {
            *pos += 5;
            if (!fieldPut(out, static_cast<uint8_t>('0' + v - 5)))
                return kFieldError;
        }
    }
    return kFieldEnd;
}

int32_t decodeIso646Field(const uint16_t *bits, int32_t end, int32_t *pos, FieldText *out) {
    const int32_t left = end - *pos;
    if (left >= 8) {
        const int32_t c = dbdecd06(bits, *pos, 8);
        if (c < 32) {
            *pos += 3;
            return kFieldNumeric;
        }
        if (c < 128) {
            *pos += 5;
            if (c / 8 == 4)
                return kFieldAlphanumeric;
            if (c / 8 == 15)
                return fieldPut(out, kGs) ? kFieldNumeric : kFieldError;
            return fieldPut(out, static_cast<uint8_t>('0' + c / 8 - 5)) ? kFieldIso646
                                                                        : kFieldError;
        }
        // Seven-bit letters with one extra bit below them: 128 to 179 give A to Z, 180 to 231 give
        // a to z.
        if (c < 232) {
            *pos += 7;
            const uint8_t ch = c < 180 ? static_cast<uint8_t>('A' + (c - 128) / 2)
                                       : static_cast<uint8_t>('a' + (c - 180) / 2);
            return fieldPut(out, ch) ? kFieldIso646 : kFieldError;
        }
        *pos += 8;
        if (c >= 254)
            return kFieldError; // unassigned values
        if (c == 253)
            return fieldPut(out, '^') ? kFieldNumeric : kFieldError;
        // Values 232 to 252 index the 21 punctuation characters in order, so reordering that
        // string changes the decoded text.
        return fieldPut(out, static_cast<uint8_t>(kIso646Punctuation[c - 232])) ? kFieldIso646
                                                                                : kFieldError;
    }
    if (left == 7) {
        const int32_t v = dbdecd06(bits, *pos, 7);
        if (v >= 64 && v <= 115) {
            *pos += 7;
            const uint8_t ch =
                v < 90 ? static_cast<uint8_t>('A' + v - 64) : static_cast<uint8_t>('a' + v - 90);
            return fieldPut(out, ch) ? kFieldEnd : kFieldError;
        }
    }
    // Also reached with seven bits left that form no letter; the first five may still be a digit.
    if (left >= 5) {
        const int32_t v = dbdecd06(bits, *pos, 5);
        if (v >= 5 && v <= 14) {
            *pos += 5;
            if (!fieldPut(out, static_cast<uint8_t>('0' + v - 5)))
                return kFieldError;
        }
    }
    return kFieldEnd;
}

// Each step that returns another mode has moved pos forward, so the loop ends. The FNC1 test looks
// at the whole of out, so one already there before the call is dropped too if this field adds
// nothing.
int32_t dbdecd0B(const uint16_t *bits, int32_t start, int32_t end, FieldText *out, int32_t mode) {
    int32_t pos = start;
    while (mode != kFieldEnd && mode != kFieldError) {
        if (mode == kFieldNumeric)
            mode = decodeNumericField(bits, end, &pos, out);
        else if (mode == kFieldAlphanumeric)
            mode = decodeAlphanumericField(bits, end, &pos, out);
        else if (mode == kFieldIso646)
            mode = decodeIso646Field(bits, end, &pos, out);
        else
            mode = kFieldError;
    }
    // A trailing FNC1 is dropped (never looking before the text's start).
    if (mode == kFieldEnd && out->length > 0 && out->text[out->length - 1] == kGs)
        --out->length;
    fieldTerminate(out);
    return mode == kFieldEnd ? 1 : 0;
}
