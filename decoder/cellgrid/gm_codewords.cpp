// Grid Matrix level vote and codeword reading: the orientation and the
// error-correction level are voted from the level pairs of the central
// macromodules, the codewords are read in a spiral from the centre and
// corrected block by block over GF(128).
#include <cstdlib>

#include "cellgrid/gridmatrix.h"
#include "frame/context.h"
#include "frame/reedsolomon.h"
#include "kxd.h"

namespace {

// Finds how a Grid Matrix symbol is turned and which correction level it uses, then hands its
// corrected codewords to the data decoder. dcdgec00 scores each pair of orientation and level on
// the nine central macromodules and tries the plausible pairs, fewest mismatches first. For each
// pair readSpiral fills gmCodewords, and correctAndDecode splits them into blocks, corrects these
// and passes the data part to dcdgct00. The candidates share the buffers in the context, so each
// try overwrites the one before. The first that decodes ends the search.
struct InnerPos {
    int8_t r, c;
};

// Reading order of the inner 4 x 4 modules for each orientation; the last
// two entries are the level pair (second, first).
struct Orientation {
    InnerPos order[16];
    InnerPos first, second; // the level pair
};

// Each k starts the 4 x 4 walk at another corner, so a turned symbol still yields its bits in the
// same sequence. Offsets run from 1 to 4, which leaves out the outermost modules 0 and 5 of the
// macromodule.
constexpr Orientation makeOrientation(int k) {
    Orientation o{};
    int i = 0;
    for (int outer = 0; outer < 4; ++outer)
        for (int inner = 0; inner < 4; ++inner) {
            int r = 0, c = 0;
            switch (k) {
            case 0:
                r = 4 - outer;
                c = 4 - inner;
                break;
            case 1:
                c = 1 + outer;
                r = 4 - inner;
                break;
            case 2:
                r = 1 + outer;
                c = 1 + inner;
                break;
            default:
                c = 4 - outer;
                r = 1 + inner;
                break;
            }
            o.order[i++] = InnerPos{static_cast<int8_t>(r), static_cast<int8_t>(c)};
        }
    o.first = o.order[15];
    o.second = o.order[14];
    return o;
}

constexpr Orientation kOrientations[4] = {makeOrientation(0), makeOrientation(1),
                                          makeOrientation(2), makeOrientation(3)};

// The level pair positions stated per orientation.
static_assert(kOrientations[0].first.r == 1 && kOrientations[0].first.c == 1 &&
              kOrientations[0].second.r == 1 && kOrientations[0].second.c == 2);
static_assert(kOrientations[1].first.r == 1 && kOrientations[1].first.c == 4 &&
              kOrientations[1].second.r == 2 && kOrientations[1].second.c == 4);
static_assert(kOrientations[2].first.r == 4 && kOrientations[2].first.c == 4 &&
              kOrientations[2].second.r == 4 && kOrientations[2].second.c == 3);
static_assert(kOrientations[3].first.r == 4 && kOrientations[3].first.c == 1 &&
              kOrientations[3].second.r == 3 && kOrientations[3].second.c == 1);

// Expected level-pair value of a central macromodule (ring 0 the centre).
int32_t expectedPair(int32_t level, int32_t ring) {
    // Levels 1 and 2 both expect 3 in the centre; only the ring tells them apart, with 2 for level
    // 1 and 0 for level 2.
    if (level == 1)
        return ~ring & 3;
    return (ring + 5 - level) & 3;
}

struct Image {
    const uint8_t *modules;
    int32_t a, b; // macromodule rows and columns
    bool inside(int32_t i, int32_t j) const { return i >= 0 && j >= 0 && i < a && j < b; }
    int32_t at(int32_t i, int32_t j, InnerPos p) const {
        // A module row is 6 * b long: with b = 5, macromodule (2,2) and p = (1,1), the index is 13
        // * 30 + 13 = 403.
        return modules[(6 * i + p.r) * 6 * b + 6 * j + p.c] & 1;
    }
};

int32_t pairValue(const Image &img, int32_t i, int32_t j, const Orientation &o) {
    return 2 * img.at(i, j, o.first) + img.at(i, j, o.second);
}

int32_t popcount2(int32_t v) {
    return (v & 1) + ((v >> 1) & 1);
}

// Reads the macromodules in a spiral from the centre; false when a read
// would leave the image.
bool readSpiral(const Image &img, int32_t k, uint8_t *codewords) {
    const Orientation &o = kOrientations[k];
    const int32_t n = img.a * img.b;
    int32_t i = img.a / 2, j = img.a / 2, count = 0;
    auto read = [&]() {
        if (!img.inside(i, j))
            return false;
        int32_t w0 = 0, w1 = 0;
        // Entries 0 to 6 form the first codeword and 7 to 13 the second, lowest bit first; 14 and
        // 15 belong to the level pair.
        for (int32_t bit = 0; bit < 7; ++bit) {
            w0 |= img.at(i, j, o.order[bit]) << bit;
            w1 |= img.at(i, j, o.order[7 + bit]) << bit;
        }
        codewords[2 * count] = static_cast<uint8_t>(w0);
        codewords[2 * count + 1] = static_cast<uint8_t>(w1);
        ++count;
        return true;
    };
    static constexpr int32_t kDi[4] = {-1, 0, 1, 0}, kDj[4] = {0, 1, 0, -1};
    if (!read())
        return false;
    for (int32_t ring = 0; count < n; ++ring) {
        // A ring holds 8 * (ring + 1) macromodules: ring 0 walks 1, 1, 2, 2, 2 and ring 1 walks 1,
        // 3, 4, 4, 4. The single first step leads out of the ring just finished.
        const int32_t legs[5] = {1, 2 * ring + 1, 2 * ring + 2, 2 * ring + 2, 2 * ring + 2};
        for (int32_t leg = 0; leg < 5; ++leg) {
            // The path turns with the symbol: k = 0 sets out upwards and k = 1 to the right, both
            // then turning clockwise.
            const int32_t d = (k + leg) & 3;
            for (int32_t s = 0; s < legs[leg]; ++s) {
                i += kDi[d];
                j += kDj[d];
                // Reaching n in the middle of a ring fails as well, so n must consist of whole
                // rings: 9, 25, 49 and so on. The test also stops writing after 2 * n codewords.
                if (count >= n || !read())
                    return false;
            }
        }
    }
    return true;
}

// Corrects the codewords of one candidate and decodes its data: 0 decoded,
// -1 not.
int32_t correctAndDecode(DecoderContext *ctx, int32_t level, int32_t n) {
    CellGridState &g = ctx->cellGrid;
    const int32_t t = 2 * n;
    // Rounded up, so that no block exceeds 127 codewords. With n = 169, t = 338 makes 3 blocks of
    // 113, 113 and 112.
    const int32_t blocks = (t + 126) / 127;
    const int32_t q = t / blocks, s = t % blocks;
    // Level 3 with t = 338 gives e = 101, shared out as 34, 34 and 33. The first blocks take the
    // remainders of both divisions.
    const int32_t e = level * t / 10;
    const int32_t qe = e / blocks, se = e % blocks;
    int32_t quality = 100, corrected = 0, dataCount = 0, offset = 0;
    for (int32_t blk = 0; blk < blocks; ++blk) {
        const int32_t size = q + (blk < s ? 1 : 0);
        const int32_t ec = qe + (blk < se ? 1 : 0);
        uint8_t *block = g.gmBlocks + offset;
        // Undoes the interleaving: with 3 blocks, block 1 collects codewords 1, 4, 7 and so on.
        for (int32_t p = 0; p < size; ++p)
            block[p] = g.gmCodewords[p * blocks + blk];
        const int32_t c = recace00(ctx, block, size, ec, nullptr, 0, 1, RS_FIELD_GRIDMATRIX);
        if (c < 0)
            return -1;
        if (ec > 0) {
            // The worst block sets the quality: 5 corrections with 34 check codewords give 100 -
            // 29 = 71.
            const int32_t qb = 100 - (200 * c) / ec;
            if (qb < quality)
                quality = qb;
        }
        corrected += c;
        // The check codewords stand at the end of the block and are dropped here.
        for (int32_t p = 0; p < size - ec; ++p)
            g.gmData[dataCount++] = block[p];
        offset += size;
    }
    DecodeResult &res = ctx->result;
    res.quality = quality;
    res.auxWord1 = corrected;
    res.auxWord2 = 0;
    return dcdgct00(ctx, g.gmData, dataCount);
}

} // namespace

int compareCandidate(const void *left, const void *right) {
    // Nine pairs of two bits allow at most 18 mismatches, so the subtraction cannot overflow.
    return static_cast<const int32_t *>(left)[0] - static_cast<const int32_t *>(right)[0];
}

// Returns 0 when a candidate decodes, -1 when none does and KXD_STOP when the poll ends the work;
// the orientation is written only on success.
int32_t dcdgec00(DecoderContext *ctx, int32_t *orientation, int32_t a, int32_t b) {
    if (a < 3 || b < 3 || a > 27 || b > 27)
        return -1;
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const Image img{mm.modules, a, b};
    const int32_t n = a * b;
    CellGridState &g = ctx->cellGrid;
    int32_t candidates = 0;
    const int32_t mid = a / 2;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t level = 1; level <= 5; ++level) {
            int32_t mismatches = 0;
            bool inside = true;
            for (int32_t i = mid - 1; i <= mid + 1 && inside; ++i)
                for (int32_t j = mid - 1; j <= mid + 1; ++j) {
                    if (!img.inside(i, j)) {
                        inside = false;
                        break;
                    }
                    const int32_t ring = (i == mid && j == mid) ? 0 : 1;
                    mismatches += popcount2(pairValue(img, i, j, kOrientations[k]) ^
                                            expectedPair(level, ring));
                }
            // The tolerance grows with level and size: for n = 25, level 1 admits up to 2 wrong
            // bits and level 5 up to 12.
            if (inside && 10 * mismatches < level * n) {
                g.gmCandidates[candidates][0] = mismatches;
                g.gmCandidates[candidates][1] = k;
                g.gmCandidates[candidates][2] = level;
                ++candidates;
            }
            if (uiiytp00(ctx))
                return KXD_STOP;
        }
    }
    if (candidates == 0)
        return -1;
    qsort(g.gmCandidates, static_cast<size_t>(candidates), sizeof g.gmCandidates[0],
          compareCandidate);
    for (int32_t c = 0; c < candidates; ++c) {
        const int32_t k = g.gmCandidates[c][1];
        if (readSpiral(img, k, g.gmCodewords) &&
            correctAndDecode(ctx, g.gmCandidates[c][2], n) == 0) {
            *orientation = k;
            return 0;
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    return -1;
}
