// MaxiCode grid decoding: 144 six-bit codewords from the module grid,
// Reed-Solomon correction of the primary message and of the two interleaved
// halves of the secondary message over GF(64), runs of blank or solid
// codewords taken as erasures, and the data of modes 2 to 6 with code sets A
// to E, numeric shift, ECI and structured append.
#include <cstring>

#include "aztec/maxi.h"
#include "frame/context.h"
#include "frame/result_quality.h"
#include "frame/reedsolomon.h"

namespace {

// Module indices of codewords 0..8, bits 5..0.
constexpr int16_t kCentreModules[9][6] = {
    {462, 521, 282, 311, 342, 341}, {662, 661, 692, 691, 637, 665}, {279, 278, 308, 307, 364, 600},
    {608, 373, 372, 403, 402, 432}, {694, 693, 550, 580, 579, 609}, {451, 510, 630, 690, 664, 663},
    {281, 280, 310, 309, 305, 335}, {523, 285, 284, 314, 344, 343}, {449, 478, 509, 508, 464, 463}};
// Codewords 9..135: a two-by-three block at base p, the next row s - 1 on.
constexpr int16_t kBlockModules[127][2] = {
    {363, 31}, {540, 31}, {639, 30}, {629, 30}, {275, 30}, {375, 31}, {552, 31}, {538, 31},
    {361, 31}, {287, 30}, {641, 30}, {1, 31},   {3, 31},   {5, 31},   {7, 31},   {9, 31},
    {11, 31},  {13, 31},  {15, 31},  {17, 31},  {19, 31},  {21, 31},  {23, 31},  {25, 31},
    {27, 31},  {116, 30}, {114, 30}, {112, 30}, {110, 30}, {108, 30}, {106, 30}, {104, 30},
    {102, 30}, {100, 30}, {98, 30},  {96, 30},  {94, 30},  {92, 30},  {90, 30},  {178, 31},
    {180, 31}, {182, 31}, {184, 31}, {186, 31}, {188, 31}, {190, 31}, {192, 31}, {194, 31},
    {196, 31}, {198, 31}, {200, 31}, {202, 31}, {204, 31}, {293, 30}, {291, 30}, {289, 30},
    {273, 30}, {271, 30}, {269, 30}, {267, 30}, {355, 31}, {357, 31}, {359, 31}, {377, 31},
    {379, 31}, {381, 31}, {470, 30}, {468, 30}, {466, 30}, {448, 30}, {446, 30}, {444, 30},
    {532, 31}, {534, 31}, {536, 31}, {554, 31}, {556, 31}, {558, 31}, {647, 30}, {645, 30},
    {643, 30}, {627, 30}, {625, 30}, {623, 30}, {621, 30}, {709, 31}, {711, 31}, {713, 31},
    {715, 31}, {717, 31}, {719, 31}, {721, 31}, {723, 31}, {725, 31}, {727, 31}, {729, 31},
    {731, 31}, {733, 31}, {735, 31}, {824, 30}, {822, 30}, {820, 30}, {818, 30}, {816, 30},
    {814, 30}, {812, 30}, {810, 30}, {808, 30}, {806, 30}, {804, 30}, {802, 30}, {800, 30},
    {798, 30}, {886, 31}, {888, 31}, {890, 31}, {892, 31}, {894, 31}, {896, 31}, {898, 31},
    {900, 31}, {902, 31}, {904, 31}, {906, 31}, {908, 31}, {910, 31}, {912, 31}};
// Codewords 136..143: a column of three rows at base p.
constexpr int16_t kColumnModules[8] = {58, 176, 294, 412, 530, 648, 766, 884};

// In modes 2 and 3 the message text is compared with these seven bytes; on a match they and the
// two bytes after them move to the front of the result.
constexpr uint8_t kHeader[7] = {0x5B, 0x29, 0x3E, 0x1E, 0x30, 0x31, 0x1D};

// Code set entries: a byte, or one of these.
enum : int16_t {
    // The escapes are negative, so decodeMessage separates them from bytes (0 to 255) with e >= 0;
    // this is why the tables hold int16_t.
    kEci = -1,
    kNumeric = -2,
    kPad = -3,
    // A shift lasts for one character, kShiftA2 and kShiftA3 for two and three; then the set in
    // force before the shift returns.
    kShiftA = -4,
    kShiftA2 = -5,
    kShiftA3 = -6,
    kShiftB = -7,
    kShiftC = -8,
    kShiftD = -9,
    kShiftE = -10,
    kLatchA = -11,
    kLatchB = -12,
    // Appears in sets C, D and E in the place of their own shift and turns the running shift into
    // a lasting change of set.
    kLockIn = -13,
};

// The values index the rows of kCodeSets, so both must keep the same order.
enum { kSetA, kSetB, kSetC, kSetD, kSetE };

// clang-format off
constexpr int16_t kCodeSets[5][64] = {
    // A
    {13, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
     80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, kEci, 28, 29, 30, kNumeric,
     32, kPad, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
     48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, kShiftB, kShiftC, kShiftD, kShiftE, kLatchB},
    // B
    {96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
     112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, kEci, 28, 29, 30, kNumeric,
     123, kPad, 125, 126, 127, 59, 60, 61, 62, 63, 91, 92, 93, 94, 95, 32,
     44, 46, 47, 58, 64, 33, 124, kPad, kShiftA2, kShiftA3,
     kPad, kShiftA, kShiftC, kShiftD, kShiftE, kLatchA},
    // C
    {192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
     208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, kEci, 28, 29, 30, kNumeric,
     219, 220, 221, 222, 223, 170, 172, 177, 178, 179, 181, 185, 186, 188, 189, 190,
     128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
     kLatchA, 32, kLockIn, kShiftD, kShiftE, kLatchB},
    // D
    {224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
     240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, kEci, 28, 29, 30, kNumeric,
     251, 252, 253, 254, 255, 161, 168, 171, 175, 176, 180, 183, 184, 187, 191, 138,
     139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
     kLatchA, 32, kShiftC, kLockIn, kShiftE, kLatchB},
    // E
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, kEci, kPad, kPad, 27, kNumeric,
     28, 29, 30, 31, 159, 160, 162, 163, 164, 165, 166, 167, 169, 173, 174, 182,
     149, 150, 151, 152, 153, 154, 155, 156, 157, 158,
     kLatchA, 32, kShiftC, kShiftD, kLockIn, kLatchB},
};
// clang-format on

constexpr int32_t kOutCapacity = RESULT_DATA_SIZE - 1;

// Bounded writer over the result buffer. Bytes past kOutCapacity are dropped without an error, so
// length stays low enough for the closing zero byte.
struct Output {
    uint8_t *data;
    int32_t length;
    bool doubleBackslash;
    void raw(uint8_t b) {
        if (length < kOutCapacity)
            data[length++] = b;
    }
    // For message characters: once an ECI has been seen, a backslash in the data is written twice,
    // which keeps it distinct from the single one that opens an ECI escape.
    void put(uint8_t b) {
        raw(b);
        if (doubleBackslash && b == '\\')
            raw(b);
    }
    // Writes exactly count digits with leading zeros, so digits(7, 3) gives 007. The local buffer
    // limits count to 12.
    void digits(uint32_t v, int32_t count) {
        uint8_t d[12];
        for (int32_t k = count - 1; k >= 0; --k) {
            d[k] = static_cast<uint8_t>('0' + v % 10);
            v /= 10;
        }
        for (int32_t k = 0; k < count; ++k)
            raw(d[k]);
    }
};

// The value of an ECI escape starting at cw[i]; the codewords used (1..4),
// or -1 when it runs past `end` or holds no valid value.
int32_t eciValue(const uint8_t *cw, int32_t i, int32_t end, uint32_t *value) {
    if (i >= end)
        return -1;
    const uint32_t c0 = cw[i];
    int32_t extra;
    uint32_t v;
    // The leading bits of the first codeword tell how many follow: 0 none, 10 one, 110 two, 1110
    // three. The remaining bits are the top of the value. Codewords 0x21, 0x05 give extra = 1 and
    // v = 1, then 1 << 6 | 5 = 69, and 2 codewords used.
    if ((c0 & 0x20) == 0) {
        extra = 0;
        v = c0 & 0x1f;
    } else if ((c0 & 0x30) == 0x20) {
        extra = 1;
        v = c0 & 0x0f;
    } else if ((c0 & 0x38) == 0x30) {
        extra = 2;
        v = c0 & 0x07;
    } else if ((c0 & 0x3c) == 0x38) {
        extra = 3;
        v = c0 & 0x03;
    } else {
        return -1;
    }
    // i + extra is the last codeword of the escape and must still lie before end.
    if (i + extra >= end)
        return -1;
    for (int32_t k = 1; k <= extra; ++k)
        v = v << 6 | cw[i + k];
    // The longest form carries 20 bits, up to 1048575, which would not fit the six digits written
    // for it.
    if (v > 999999)
        return -1;
    *value = v;
    return extra + 1;
}

// Input and output of one decodeMessage run. appendAt is the one index where a pad codeword
// introduces structured append; a pad elsewhere ends the message.
struct DataDecode {
    const uint8_t *cw;
    int32_t begin; // first message codeword
    int32_t end;   // one past the last
    int32_t appendAt;
    bool writeEci;
    MaxiDecoderFlags *flags;
    Output *out;
};

// Decodes cw[begin, end) from code set A. 0, or -5.
int32_t decodeMessage(DataDecode &d) {
    // set is the table in use, shifted the number of characters a running shift still covers, and
    // base the set to return to when that count reaches zero.
    int32_t set = kSetA, base = kSetA, shifted = 0;
    for (int32_t i = d.begin; i < d.end; ++i) {
        const int16_t e = kCodeSets[set][d.cw[i] & 63];
        bool lock = false;
        if (e >= 0) {
            d.out->put(static_cast<uint8_t>(e));
        } else if (e == kEci) {
            uint32_t v = 0;
            const int32_t used = eciValue(d.cw, i + 1, d.end, &v);
            if (used < 0)
                return -5;
            // The flag and the doubling of backslashes take effect even when writeEci is off; that
            // option controls just the written escape.
            d.flags->flags |= MAXI_FLAG_ECI;
            if (d.writeEci) {
                d.out->raw('\\');
                d.out->digits(v, 6);
            }
            d.out->doubleBackslash = true;
            // Skips the value's codewords; the loop's own increment steps over the ECI codeword
            // itself. An ECI, like a numeric shift, falls through to the end of the loop and so
            // uses up one character of a running shift.
            i += used;
        } else if (e == kNumeric) {
            if (i + 5 >= d.end)
                return -5;
            uint32_t v = 0;
            for (int32_t k = 1; k <= 5; ++k)
                v = v << 6 | d.cw[i + k];
            // Five codewords hold 30 bits, up to 1073741823, so a value can exceed the nine digits
            // it stands for.
            if (v > 999999999u)
                return -5;
            d.out->digits(v, 9);
            i += 5;
        } else if (e == kPad) {
            // Ending at a pad is a normal end of the message and returns 0.
            if (i != d.appendAt || i + 1 >= d.end)
                break;
            const int32_t v = d.cw[i + 1];
            // The upper three bits are the position less one, the lower three the total less one:
            // v = 10 (001 010) is symbol 2 of 3. A total of one sets no flag, but the codeword is
            // still skipped.
            if ((v & 7) != 0) {
                d.flags->flags |= MAXI_FLAG_APPEND;
                d.flags->position = (v >> 3) + 1;
                d.flags->total = (v & 7) + 1;
            }
            ++i;
            continue;
        } else if (e == kLatchA || e == kLatchB) {
            // A latch inside a shift also cancels the shift, so base is no longer used.
            set = e == kLatchA ? kSetA : kSetB;
            shifted = 0;
            continue;
        } else if (e == kLockIn) {
            shifted = 0;
            lock = true;
        } else {
            const int32_t target = e == kShiftB   ? kSetB
                                   : e == kShiftC ? kSetC
                                   : e == kShiftD ? kSetD
                                   : e == kShiftE ? kSetE
                                                  : kSetA;
            // A shift that follows another shift directly must not overwrite base: from A, shift C
            // then shift D and one character leads back to A, not to C.
            if (shifted == 0)
                base = set;
            set = target;
            shifted = e == kShiftA2 ? 2 : e == kShiftA3 ? 3 : 1;
            // Skips the countdown below, since the shift codeword is not itself one of the
            // characters it covers.
            continue;
        }
        // With kShiftA2 from set B, shifted goes 2, 1, 0 over two characters, and B returns after
        // the second.
        if (!lock && shifted > 0 && --shifted == 0)
            set = base;
    }
    return 0;
}

// Marks codewords whose six modules are all light (0) or all dark (63): runs of three or more get
// 1, shorter ones 2. The codewords 0, 0, 0, 5, 63 become 1, 1, 1, 0, 2. Runs follow codeword
// order, so one may cross from the primary message into the secondary.
void flagRuns(const uint8_t *cw, uint8_t *flags) {
    int32_t i = 0;
    while (i < kMaxiCodewords) {
        int32_t j = i + 1;
        if (cw[i] == 0 || cw[i] == 63)
            while (j < kMaxiCodewords && cw[j] == cw[i])
                ++j;
        const uint8_t f = (cw[i] == 0 || cw[i] == 63) ? (j - i >= 3 ? 1 : 2) : 0;
        for (int32_t k = i; k < j; ++k)
            flags[k] = f;
        i = j;
    }
}

// Quality and acceptance of a correction of c codewords with e erasures.
int32_t acceptCorrection(int32_t c, int32_t e, int32_t ecCount, int32_t *quality, int32_t *errors) {
    // c counts erasures and errors together. It can be below e, as an erased codeword may have
    // held the right value already, hence the clamp.
    int32_t t = c - e;
    if (t < 0)
        t = 0;
    const int32_t margin = (ecCount < 2 * e && t <= 9) ? 4 : 2;
    // An erasure costs one check codeword and an error two; margin keeps some in reserve against a
    // false correction. With ecCount 10 and no erasures, three errors cost 6 < 8 and pass with
    // quality 25, while four cost 8 and are rejected.
    if (e + 2 * t >= ecCount - margin)
        return -2;
    *quality = ecCount - margin > 0 ? 100 - 100 * (e + 2 * t) / (ecCount - margin) : 0;
    *errors = t;
    return c;
}

} // namespace

void maxiCodewordModules(int32_t c, int32_t out[6]) {
    // The nine codewords next to the bull's-eye have no regular shape and are listed module by
    // module.
    if (c < 9) {
        for (int32_t b = 0; b < 6; ++b)
            out[b] = kCentreModules[c][b];
    } else if (c < 136) {
        // Codeword 9 has p = 363 and s = 31, giving modules 363, 362, 393, 392, 422, 421, the
        // first being the highest bit.
        const int32_t p = kBlockModules[c - 9][0], s = kBlockModules[c - 9][1];
        const int32_t m[6] = {p, p - 1, p + s - 1, p + s - 2, p + 59, p + 58};
        std::memcpy(out, m, sizeof m);
    } else {
        // Codeword 136 has p = 58, giving modules 58, 88, 87, 117, 147, 146.
        const int32_t p = kColumnModules[c - 136];
        const int32_t m[6] = {p, p + 30, p + 29, p + 59, p + 89, p + 88};
        std::memcpy(out, m, sizeof m);
    }
}

int32_t buildErasureLists(int32_t *list, int32_t counts[2], const uint8_t *flags, int32_t n) {
    // A block of 62 is one interleaved half, so its codewords are two apart; positions are offsets
    // from the block's first codeword, matching step 2 in the correction.
    const int32_t scale = n == 62 ? 2 : 1;
    int32_t total = 0;
    counts[0] = counts[1] = 0;
    // Two passes put the certain erasures first, so a caller can pass just the first counts[0]
    // entries and leave the suspects out.
    for (int32_t pass = 1; pass <= 2; ++pass)
        for (int32_t i = 0; i < n; ++i)
            if (flags[i * scale] == pass) {
                list[total++] = i * scale;
                ++counts[pass - 1];
            }
    return total;
}

int32_t correctMaxiBlock(DecoderContext *ctx, uint8_t *first, int32_t *erasuresOut,
                         int32_t *qualityOut, int32_t n, int32_t ecCount, int32_t step,
                         const int32_t *erasureList, int32_t erasureCount) {
    *erasuresOut = 0;
    const int32_t c =
        recace00(ctx, first, n, ecCount, erasureList, erasureCount, step, RS_FIELD_GF64);
    // No corrections means the block was consistent as read, so no erasures are reported even if
    // some were passed in.
    if (c == 0) {
        *qualityOut = 100;
        return 0;
    }
    if (c < 0)
        return c;
    int32_t errors = 0;
    const int32_t r = acceptCorrection(c, erasureCount, ecCount, qualityOut, &errors);
    if (r >= 0)
        *erasuresOut = erasureCount;
    return r;
}

namespace {

// Reads the codewords, corrects the primary message, takes the mode from it, corrects both
// secondary halves with the mode's check count, then decodes the text. The mode must come after
// the primary correction, as it decides how the rest is split.
int32_t decodeMaxiMatrix(DecoderContext *ctx, MaxiDecoderFlags *flags) {
    DecodeResult &res = ctx->result;
    MaxiState &st = ctx->maxi;
    res.quality = 100;
    res.dataLength = 0;
    res.data[0] = 0;
    flags->flags = 0;
    flags->position = flags->total = 0;
    int32_t errorsTotal = 0, erasuresTotal = 0;

    const uint8_t *m = ctx->matrix.moduleMatrix.modules;
    uint8_t *cw = st.codewords;
    for (int32_t c = 0; c < kMaxiCodewords; ++c) {
        int32_t at[6];
        maxiCodewordModules(c, at);
        int32_t v = 0;
        for (int32_t b = 0; b < 6; ++b)
            v = v << 1 | (m[at[b]] != 0 ? 1 : 0);
        cw[c] = static_cast<uint8_t>(v);
    }
    flagRuns(cw, st.codewordFlags);

    // Primary message.
    int32_t list[kMaxiCodewords];
    int32_t counts[2];
    buildErasureLists(list, counts, st.codewordFlags, 20);
    int32_t quality = 100, erasures = 0;
    int32_t r = correctMaxiBlock(ctx, cw, &erasures, &quality, 20, 10, 1, list, counts[0]);
    if (r < 0)
        return -1;
    if (quality < res.quality)
        res.quality = quality;
    errorsTotal += r > 0 ? r - erasures : 0;
    erasuresTotal += erasures;

    const int32_t mode = cw[0] & 15;
    // Stored before the mode check, so the caller sees the mode even with result -2.
    flags->flags = mode;
    if (mode == 0 || mode == 1)
        return -2;

    // Secondary message, even half then odd half.
    const int32_t ecCount = mode == 5 ? 28 : 20;
    const int32_t dataCount = mode == 5 ? 68 : 84;
    for (int32_t half = 0; half < 2; ++half) {
        buildErasureLists(list, counts, st.codewordFlags + 20 + half, 62);
        r = correctMaxiBlock(ctx, cw + 20 + half, &erasures, &quality, 62, ecCount, 2, list,
                             counts[0]);
        if (r < 0)
            return half == 0 ? -3 : -4;
        if (quality < res.quality)
            res.quality = quality;
        errorsTotal += r > 0 ? r - erasures : 0;
        erasuresTotal += erasures;
    }
    res.auxWord1 = errorsTotal;
    res.auxWord2 = erasuresTotal;

    Output out{res.data, 0, false};
    DataDecode d{cw, 0, 0, 0, (ctx->active.activeTransmitOptions & 0x10000u) != 0, flags, &out};
    int32_t result;
    if (mode == 2 || mode == 3) {
        int32_t P[6];
        // The six-bit postal values straddle codewords: the upper four bits come from the next
        // codeword, the lower two from bits 4 and 5 of this one. cw[0] = 0x22 and cw[1] = 0x05
        // give P[0] = 5 << 2 | 2 = 22.
        for (int32_t k = 0; k < 6; ++k)
            P[k] = ((cw[k + 1] & 15) << 2) | ((cw[k] & 0x30) >> 4);
        if (mode == 2) {
            uint32_t number = 0;
            for (int32_t k = 4; k >= 0; --k)
                number = number << 6 | static_cast<uint32_t>(P[k]);
            // The number of digits, 0 to 63, so it fits the buffer. It restores leading zeros:
            // 1234 with L = 5 becomes 01234.
            const int32_t L = P[5];
            uint8_t digits[64];
            for (int32_t k = L - 1; k >= 0; --k) {
                digits[k] = static_cast<uint8_t>('0' + number % 10);
                number /= 10;
            }
            for (int32_t k = 0; k < L; ++k)
                out.raw(digits[k]);
        } else {
            // The characters are stored last first. Values up to 26 move up by 64, so 1 becomes A;
            // higher ones are already character codes, such as 48 for 0.
            for (int32_t k = 5; k >= 0; --k)
                out.raw(static_cast<uint8_t>(P[k] <= 26 ? P[k] + 64 : P[k]));
        }
        // Ten bits over three codewords, the lowest in cw[6], the highest in cw[8]. With cw[6]
        // bits 4 and 5 zero, cw[7] = 18 and cw[8] & 3 = 3 the result is 72 + 768 = 840.
        const uint32_t country =
            static_cast<uint32_t>(cw[7] << 2 | (cw[6] >> 4 & 3) | (cw[8] & 3) << 8);
        const uint32_t service = static_cast<uint32_t>(cw[9] << 4 | (cw[8] >> 2 & 15));
        out.raw(0x1d);
        out.digits(country, 3);
        out.raw(0x1d);
        out.digits(service, 3);
        out.raw(0x1d);
        const int32_t fields = out.length;
        d.begin = 20;
        d.end = 20 + 84;
        d.appendAt = 20;
        result = decodeMessage(d);
        // A message header and its two year digits go before the postal fields.
        if (out.length - fields >= 9 && std::memcmp(res.data + fields, kHeader, 7) == 0) {
            // The nine bytes are saved first because shifting the postal fields up by nine
            // overwrites them. The total length does not change.
            uint8_t head[9];
            std::memcpy(head, res.data + fields, 9);
            std::memmove(res.data + 9, res.data, static_cast<size_t>(fields));
            std::memcpy(res.data, head, 9);
        }
    } else {
        if (mode == 6)
            flags->flags |= MAXI_FLAG_MODE6;
        // Codewords 1..9, then the secondary data.
        uint8_t msg[9 + 84];
        // The two data parts are joined in one array so that shifts and multi-codeword escapes can
        // run across the gap left by the primary check codewords.
        std::memcpy(msg, cw + 1, 9);
        std::memcpy(msg + 9, cw + 20, static_cast<size_t>(dataCount));
        d.cw = msg;
        d.begin = 0;
        d.end = 9 + dataCount;
        d.appendAt = 0;
        result = decodeMessage(d);
    }
    // Also set when decodeMessage returned -5; the data then holds the text decoded up to the bad
    // escape.
    res.dataLength = out.length;
    res.data[out.length] = 0;
    // Position and total are packed less one: symbol 2 of 3 gives 1 << 12 | 2 << 8 = 0x1200.
    // Without structured append the field is left untouched.
    if (flags->position > 0)
        res.structuredAppend =
            static_cast<uint32_t>((flags->position - 1) << 12 | (flags->total - 1) << 8);
    return result;
}

} // namespace

// Wraps decodeMaxiMatrix so that each of its failure returns passes through one quality reset;
// flags keep whatever was read before the failure.
int32_t dcdmgd00(DecoderContext *ctx, MaxiDecoderFlags *flags) {
    const int32_t r = decodeMaxiMatrix(ctx, flags);
    if (r != 0) {
        // A failed attempt leaves no figure of its own behind.
        result_resetQuality(ctx->result);
    }
    return r;
}
