// The Han Xin grid decoder: function information (four readings of its
// two copies), data masks, the alignment structures left out of the data,
// codeword de-interleaving, Reed-Solomon correction by blocks and the data
// modes, written into the result with every write bounded.
#include <cstring>

#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "frame/result.h"
#include "hanxin/hanxin_api.h"
#include "hanxin/hanxin_internal.h"

namespace {

// Largest codeword count the work areas have room for. dcdhgd00 keeps three things one after
// another in the matrix's second buffer: the structure map of n * n bytes, the codewords as read,
// and the codewords put back in order. The last two get this many bytes each, so no version's
// codeword total may exceed it.
constexpr int32_t kMaxCodewords = 3886;

// Module k (0-27) of copy A of the function information: row 8 columns
// 0-7, column 8 rows 8 up to 0, column size - 9 rows 0-7, row 8 columns
// size - 9 to size - 7.
void functionModule(int32_t k, int32_t n, int32_t *row, int32_t *col) {
    // The 28 modules are numbered in reading order, four to a word, so this order decides which
    // bit lands where. For n = 23, k = 16 gives row 0, column 8 and k = 25 gives row 8, column 14.
    if (k < 8) {
        *row = 8, *col = k;
    } else if (k < 17) {
        *row = 16 - k, *col = 8;
    } else if (k < 25) {
        *row = k - 17, *col = n - 9;
    } else {
        *row = 8, *col = n - 9 + (k - 25);
    }
}

// The test covers a 9 x 9 square at each of the four corners, which also takes in both copies of
// the function information.
bool inCorner(int32_t r, int32_t c, int32_t n) {
    return (r < 9 || r >= n - 9) && (c < 9 || c >= n - 9);
}

// True when the data module has to be inverted. Mask 0 falls to the default and inverts nothing.
bool masked(int32_t mask, int32_t r, int32_t c) {
    // The formulas count rows and columns from 1. With mask 3 this also keeps i % j and j % i from
    // dividing by zero in the first row or column.
    const int32_t i = r + 1, j = c + 1;
    switch (mask) {
    case 1:
        return (i + j) % 2 == 0;
    case 2:
        return ((i + j) % 3 + j % 3) % 2 == 0;
    case 3:
        return ((i % j) + (j % i) + (i % 3) + (j % 3)) % 2 == 0;
    default:
        return false;
    }
}

// The bit reader over the corrected data codewords.
struct Bits {
    const uint8_t *bytes;
    int32_t total; // bits
    // Counted from the top bit of the first byte: pos 9 is the second highest bit of bytes[1].
    int32_t pos;
    int32_t left() const { return total - pos; }
    // The next n bits, or -1 when they run past the data.
    int32_t take(int32_t n) {
        // A short read leaves pos where it was. The widest read here is 21 bits, so a real value
        // is never negative and -1 can't be mistaken for data.
        if (n > left())
            return -1;
        int32_t v = 0;
        for (int32_t k = 0; k < n; ++k, ++pos)
            v = (v << 1) | ((bytes[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
};

// A bounded writer over the result bytes. A byte that doesn't fit is dropped and sets overflow,
// which stays set, so the modes can write a whole character and test once afterwards.
struct Out {
    uint8_t *data;
    int32_t capacity;
    int32_t length;
    bool overflow;
    void put(int32_t b) {
        if (length >= capacity) {
            overflow = true;
            return;
        }
        data[length++] = static_cast<uint8_t>(b);
    }
};

constexpr int32_t kFail = -4; // bits ran out, the data do not fit or a bad ECI

// Runs through the mode segments, each opened by a 4-bit indicator, until mode 0 or until fewer
// than four bits are left. Returns 0, kFail, or 249 to 252 for a value or mode that has no meaning
// here. The length is stored only on success; after a failure the bytes already written stay in
// the buffer and the caller clears the length.
int32_t decodeModes(DecoderContext *ctx, const uint8_t *codewords, int32_t count, int32_t *flags) {
    Bits in{codewords, 8 * count, 0};
    DecodeResult &res = ctx->result;
    // One byte is held back for the zero written after the data.
    Out out{res.data, RESULT_DATA_SIZE - 1, 0, false};
    const bool eciPrefix = (ctx->active.activeTransmitOptions & 0x10000u) != 0;
    bool eci = false;
    while (in.left() >= 4) {
        const int32_t mode = in.take(4);
        if (mode == 0)
            break;
        switch (mode) {
        case 1: { // numeric
            // Starts at -1 in each numeric segment, so that an end mark with no group before it
            // can't trim the text of an earlier segment.
            int32_t groupStart = -1;
            for (;;) {
                const int32_t v = in.take(10);
                if (v < 0)
                    return kFail;
                if (v >= 1021) {
                    // The last group keeps 1, 2 or 3 of its digits.
                    const int32_t keep = v - 1020;
                    // The last group was written as three digits with leading zeros, which are now
                    // cut. For 12345 the groups are 123 and 045 and the end mark is 1022: keep is
                    // 2, "45" moves from offset 4 to offset 3, and the length drops from 6 to 5.
                    if (groupStart >= 0 && !out.overflow) {
                        std::memmove(out.data + groupStart, out.data + groupStart + 3 - keep,
                                     static_cast<size_t>(keep));
                        out.length = groupStart + keep;
                    }
                    break;
                }
                groupStart = out.length;
                out.put('0' + v / 100);
                out.put('0' + v / 10 % 10);
                out.put('0' + v % 10);
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        case 2: { // text, submode 1 first
            int32_t sub = 1;
            for (;;) {
                const int32_t v = in.take(6);
                if (v < 0)
                    return kFail;
                if (v == 63)
                    break;
                if (v == 62) {
                    // Flips between submodes 1 and 2; the choice holds until the next 62 or the
                    // end of the segment.
                    sub = 3 - sub;
                    continue;
                }
                if (sub == 1) {
                    // 0 to 9 are digits, 10 to 35 capitals and 36 to 61 small letters, so 61 gives
                    // 'z'.
                    out.put(v < 10 ? '0' + v : v < 36 ? 'A' + v - 10 : 'a' + v - 36);
                } else {
                    // Submode 2 fills the ASCII gaps around digits and letters: 0 to 27, 32 to 47,
                    // 58 to 64, 91 to 96 and 123 to 127. The value 52 gives 92, the backslash.
                    const int32_t b = v < 28   ? v
                                      : v < 44 ? v - 28 + 32
                                      : v < 51 ? v - 44 + 58
                                      : v < 57 ? v - 51 + 91
                                               : v - 57 + 123;
                    out.put(b);
                    // Once an ECI has been met, a backslash in the data is written twice, so that
                    // it can be told from the one that opens a designator.
                    if (b == '\\' && eci)
                        out.put(b);
                }
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        case 3: { // binary
            // A byte count, not an end mark, closes this segment, since all 256 values are data. A
            // count of 0 writes nothing.
            const int32_t n = in.take(13);
            if (n < 0)
                return kFail;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t b = in.take(8);
                if (b < 0)
                    return kFail;
                out.put(b);
                if (b == '\\' && eci)
                    out.put(b);
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        case 4:
        case 5: { // the two Chinese regions
            // Mode 4 starts in region 1 and mode 5 in region 2. The value 4094 switches between
            // them inside the segment, so both modes share this loop.
            int32_t region = mode - 3;
            for (;;) {
                const int32_t v = in.take(12);
                if (v < 0)
                    return kFail;
                if (v == 4095)
                    break;
                if (v == 4094) {
                    region = 3 - region;
                    continue;
                }
                if (region == 1) {
                    // 3760 is 40 rows of 94 characters, giving first bytes 176 to 215. The next
                    // 282 values are three rows from first byte 161, so 3760 itself becomes 161,
                    // 161.
                    if (v < 3760) {
                        out.put(176 + v / 94);
                        out.put(161 + v % 94);
                    } else if (v < 4042) {
                        out.put(161 + (v - 3760) / 94);
                        out.put(161 + (v - 3760) % 94);
                    } else if (v < 4074) {
                        out.put(168);
                        // 4042 to 4073 give second bytes 161 to 192 behind the fixed first byte
                        // 168.
                        out.put(v - 3881);
                    } else {
                        return 251;
                    }
                } else {
                    // 3008 is 32 rows of 94, so the first byte ends at 247.
                    if (v >= 3008)
                        return 250;
                    out.put(216 + v / 94);
                    out.put(161 + v % 94);
                }
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        case 6: { // double-byte
            for (;;) {
                const int32_t v = in.take(15);
                if (v < 0)
                    return kFail;
                if (v == 0x7FFF)
                    break;
                // 126 first bytes times 190 second bytes make 23940 characters, numbered from 0.
                if (v > 23939)
                    return 249;
                // The second byte skips 127: remainder 62 gives 126, remainder 63 gives 128, and
                // the last, 189, gives 254.
                const int32_t second = 64 + v % 190 + (v % 190 >= 63 ? 1 : 0);
                out.put(129 + v / 190);
                out.put(second);
                // A second byte can equal the backslash (remainder 28), so it is doubled like any
                // other.
                if (second == '\\' && eci)
                    out.put(second);
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        case 7: { // four-byte, one character
            // There is no end mark; every character of this kind has its own mode indicator. The
            // value is split in mixed radix 10, 126, 10 from the right: 15154 gives 130, '2', 132,
            // '4'.
            const int32_t v = in.take(21);
            if (v < 0)
                return kFail;
            out.put(129 + v / 12600);
            out.put('0' + v % 12600 / 1260);
            out.put(129 + v % 1260 / 10);
            out.put('0' + v % 10);
            if (out.overflow)
                return kFail;
            break;
        }
        case 8: { // ECI
            const int32_t first = in.take(8);
            if (first < 0)
                return kFail;
            int32_t value;
            // The top bits of the first byte give the length: 0 means one byte with 7 value bits,
            // 10 two bytes with 14, and the rest three bytes with 21. The bytes 0x81 0x00 make
            // 256.
            if ((first & 0x80) == 0) {
                value = first;
            } else if ((first & 0xC0) == 0x80) {
                const int32_t next = in.take(8);
                if (next < 0)
                    return kFail;
                value = (first & 0x3F) << 8 | next;
            } else {
                const int32_t next = in.take(16);
                if (next < 0)
                    return kFail;
                value = (first & 0x1F) << 16 | next;
            }
            // Six digits is all the designator has room for.
            if (value > 999999)
                return kFail;
            // Set whether or not the designator is written out; the later segments read it for
            // their backslashes.
            eci = true;
            *flags |= HX_FLAG_ECI;
            if (eciPrefix) {
                out.put('\\');
                // Writes six digits with leading zeros: ECI 26 becomes \000026.
                for (int32_t div = 100000; div > 0; div /= 10)
                    out.put('0' + value / div % 10);
                if (out.overflow)
                    return kFail;
            }
            break;
        }
        default:
            return 252;
        }
    }
    if (out.overflow)
        return kFail;
    res.dataLength = out.length;
    res.data[out.length] = 0;
    return 0;
}

} // namespace

// Marks with 1 each module of the n x n map that carries no data; the data scan reads the rest in
// row order, so one wrong mark shifts every bit after it. The size must be odd and from 23 to 189,
// because the version worked out from it indexes the table unchecked.
void hanXinStructure(uint8_t *map, int32_t n) {
    std::memset(map, 0, static_cast<size_t>(n) * n);
    const int32_t version = (n - 21) / 2;
    const HanXinVersion &hv = kHanXinVersions[version - 1];
    const int32_t M = hv.count;
    // Clips to the symbol, so the lines and marks below may run a module past an edge.
    auto set = [&](int32_t r, int32_t c) {
        if (r >= 0 && c >= 0 && r < n && c < n)
            map[r * n + c] = 1;
    };
    if (M > 0) {
        // The boundaries are not symmetric: rows step by L from the top, while the first column
        // boundary lies at K - 1 and only the later ones step by L. Entries 0 and M + 1 are the
        // symbol's edges, so M may be at most 14.
        const int32_t K = hv.first, L = hv.spacing;
        int32_t R[16], C[16];
        R[0] = C[0] = 0;
        for (int32_t i = 1; i <= M; ++i) {
            R[i] = i * L;
            C[i] = K - 1 + (i - 1) * L;
        }
        R[M + 1] = C[M + 1] = n - 1;
        // Line segments along row boundary i over column block j, and
        // along column boundary j over row block i, in a staircase.
        auto H = [&](int32_t i, int32_t j) { return i >= 1 && i <= M && (i + j + M) % 2 == 0; };
        // H and V have opposite parity, so at each crossing one of the two horizontal segments and
        // one of the two vertical ones is drawn. With M = 1 the line comes from the left edge to
        // the crossing and turns down to the bottom. Indexes outside 1 to M give false, which the
        // edge loops below rely on.
        auto V = [&](int32_t j, int32_t i) { return j >= 1 && j <= M && (i + j + M) % 2 == 1; };
        for (int32_t i = 1; i <= M; ++i)
            for (int32_t j = 0; j <= M; ++j)
                if (H(i, j))
                    for (int32_t c = C[j]; c <= C[j + 1]; ++c) {
                        set(R[i], c);
                        if (c < C[j + 1])
                            set(R[i] + 1, c);
                    }
        for (int32_t j = 1; j <= M; ++j)
            for (int32_t i = 0; i <= M; ++i)
                if (V(j, i))
                    for (int32_t r = R[i]; r <= R[i + 1] + 1; ++r) {
                        // The segment is two modules wide, its left column set one row lower than
                        // its right one; hence the loop runs one row past R[i + 1].
                        if (r <= R[i + 1])
                            set(r, C[j]);
                        if (r > R[i])
                            set(r, C[j] - 1);
                    }
        // The lines reaching the edges continue along them.
        for (int32_t j = 0; j <= M; ++j) {
            if (V(j + 1, 0))
                for (int32_t c = C[j]; c <= C[j + 1]; ++c) {
                    set(0, c);
                    if (c < C[j + 1])
                        set(1, c);
                }
            if (V(j, M))
                for (int32_t c = C[j]; c <= C[j + 1]; ++c)
                    set(n - 1, c);
        }
        for (int32_t i = 0; i <= M; ++i) {
            if (H(i + 1, 0))
                for (int32_t r = R[i]; r <= R[i + 1]; ++r)
                    set(r, 0);
            if (H(i, M))
                for (int32_t r = R[i]; r <= R[i + 1]; ++r) {
                    set(r, n - 1);
                    if (r > R[i])
                        set(r, n - 2);
                }
        }
        // Edge marks where a boundary meets the edge without a line.
        auto mark = [&](int32_t r, int32_t c, int32_t dr, int32_t dc) {
            // Marks three modules along the edge and two deep; (dr, dc) points into the symbol. At
            // the top edge this covers rows 0 and 1, columns C[j] - 1 to C[j] + 1.
            for (int32_t s = -1; s <= 1; ++s) {
                set(r + s * dc, c + s * dr);
                set(r + dr + s * dc, c + dc + s * dr);
            }
        };
        for (int32_t j = 1; j <= M; ++j) {
            if (!V(j, 0))
                mark(0, C[j], 1, 0);
            if (!V(j, M))
                mark(n - 1, C[j], -1, 0);
        }
        for (int32_t i = 1; i <= M; ++i) {
            if (!H(i, 0))
                mark(R[i], 0, 0, 1);
            if (!H(i, M))
                mark(R[i], n - 1, 0, -1);
        }
        set(n - 1, n - 10);
    }
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            if (inCorner(r, c, n))
                map[r * n + c] = 1;
}

// Decodes the sampled grid into the result. Returns 0 when decoded, -1 when the function
// information or the module count doesn't fit, -2 for a bad size, -3 when a block can't be
// corrected, 999 on a stop, else the code from decodeModes. The matrix's second buffer is
// overwritten.
int32_t dcdhgd00(DecoderContext *ctx, int32_t *flags) {
    DecodeResult &res = ctx->result;
    res.dataLength = 0;
    *flags = 0;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    // Must come before any table lookup: it keeps the version between 1 and 84.
    if (n != mm.columns || n < 23 || n > 189 || n % 2 == 0)
        return -2;
    uint8_t *m = mm.modules;
    // Function information: copy A, A's first 17 modules with B's last 11,
    // copy B, B's first four codewords with A's last three.
    uint8_t info[7] = {};
    bool read = false;
    for (int32_t attempt = 0; attempt < 4 && !read; ++attempt) {
        const int32_t splitAt = attempt == 1 ? 17 : attempt == 3 ? 16 : attempt == 0 ? 28 : 0;
        const bool firstB = attempt >= 2;
        uint8_t words[7] = {};
        for (int32_t k = 0; k < 28; ++k) {
            int32_t r, c;
            functionModule(k, n, &r, &c);
            const bool fromB = k < splitAt ? firstB : !firstB;
            // Copy B is copy A turned by half a turn about the symbol's centre.
            if (fromB)
                r = n - 1 - r, c = n - 1 - c;
            words[k / 4] = static_cast<uint8_t>(words[k / 4] << 1 | (m[r * n + c] & 1));
        }
        // Of the seven 4-bit words four are check words, leaving three of information. The first
        // reading that passes the correction is used.
        if (recace00(ctx, words, 7, 4, nullptr, 0, 1, RS_FIELD_HANXIN_FUNC) >= 0) {
            std::memcpy(info, words, sizeof info);
            read = true;
        }
    }
    if (!read)
        return -1;
    // Two words hold the version plus 20: for size 25 they are 1 and 6, giving version 2.
    const int32_t version = 16 * info[0] + info[1] - 20;
    if (version != (n - 23) / 2 + 1) {
        // The version read is kept for the caller, which can sample again at the size it names.
        if (version >= 1 && version <= 84)
            ctx->hanXin.infoVersion = version;
        return -1;
    }
    // The third word has the correction level in its upper two bits and the mask in its lower two:
    // 9 means level 2, mask 1.
    const int32_t level = (info[2] >> 2) & 3, mask = info[2] & 3;
    // The structure map goes to the second buffer.
    uint8_t *structure = mm.second;
    hanXinStructure(structure, n);
    const HanXinVersion &hv = kHanXinVersions[version - 1];
    const int32_t total = hv.codewords;
    uint8_t *read8 = mm.second + n * n;
    uint8_t *cw = read8 + kMaxCodewords;
    int32_t bits = 0, k = 0;
    uint32_t acc = 0;
    for (int32_t r = 0; r < n && k < total; ++r)
        for (int32_t c = 0; c < n && k < total; ++c) {
            if (structure[r * n + c])
                continue;
            const uint8_t v =
                static_cast<uint8_t>((m[r * n + c] & 1) ^ (masked(mask, r, c) ? 1 : 0));
            acc = acc << 1 | v;
            if (++bits == 8) {
                read8[k++] = static_cast<uint8_t>(acc);
                acc = 0;
                bits = 0;
            }
        }
    // Modules beyond the last full codeword are ignored, but too few of them means the map and the
    // version table disagree.
    if (k < total)
        return -1;
    // De-interleave: read codeword j goes to 0, 13, 26, ..., then 1, 14, ...
    int32_t j = 0;
    // With a total of 30, the codewords read first go to 0, 13, 26, then 1, 14, 27; from start 4
    // on only two positions are left in each round.
    for (int32_t start = 0; start < 13; ++start)
        for (int32_t p = start; p < total; p += 13)
            cw[p] = read8[j++];
    if (uiiytp00(ctx))
        return 999;
    // Blocks in order, their data concatenated at the front.
    int32_t at = 0, dataLength = 0, corrections = 0, capacity = 100;
    for (const HanXinBlockGroup &g : kHanXinBlocks[version - 1][level].group) {
        for (int32_t b = 0; b < g.blocks; ++b) {
            const int32_t len = g.data + g.check;
            if (at + len > total)
                return -3;
            const int32_t c =
                recace00(ctx, cw + at, len, g.check, nullptr, 0, 1, RS_FIELD_HANXIN_DATA);
            // A result of -2 is let through with no corrections counted, whereas for the function
            // information every negative result is a failed reading.
            if (c < 0 && c != -2)
                return -3;
            const int32_t fixed = c > 0 ? c : 0;
            corrections += fixed;
            // The share of the block's correction capacity left, as n check codewords correct up
            // to n / 2 errors: 3 corrections with 10 check codewords leave 40. The worst block
            // sets the quality.
            const int32_t left = 100 - 200 * fixed / g.check;
            if (left < capacity)
                capacity = left;
            // Closes the gaps left by the check codewords. With blocks of 20 data and 6 check, the
            // second block's data moves from 26 to 20. The target is never past the source, so
            // blocks still to come stay intact, but the two ranges can overlap.
            std::memmove(cw + dataLength, cw + at, static_cast<size_t>(g.data));
            dataLength += g.data;
            at += len;
        }
    }
    res.quality = capacity;
    res.auxWord1 = corrections;
    res.auxWord2 = 0;
    if (uiiytp00(ctx))
        return 999;
    const int32_t r = decodeModes(ctx, cw, dataLength, flags);
    if (r != 0)
        res.dataLength = 0;
    return r;
}

static_assert(MODULE_MATRIX_MAX_CELLS + 2 * kMaxCodewords <= 2 * MODULE_MATRIX_MAX_CELLS,
              "the work areas must fit the second buffer");
