// Constant tables of the QR Code family.
#include "qr/qr_tables.h"

#include <array>

namespace {

// BCH(15,5) code word of five data bits (generator 0x537).
constexpr uint16_t bch15(uint32_t data) {
    // Long division over GF(2): each set bit from 14 down to 10 is cancelled by the shifted
    // generator, leaving a 10-bit remainder. For data 8, 0x2000 becomes 0x09B8 and then 0x03D6, so
    // the code word is 0x23D6.
    uint32_t v = data << 10;
    for (int bit = 14; bit >= 10; bit--)
        if (v & (1u << bit))
            v ^= 0x537u << (bit - 10);
    return static_cast<uint16_t>((data << 10) | v);
}

// XOR with one mask for the whole table keeps the bit distances between its words, so nearest-word
// matching works on masked words directly. Data 0 has code word 0 and yields the mask itself.
constexpr std::array<uint16_t, 32> formatTable(uint16_t mask) {
    std::array<uint16_t, 32> t{};
    for (uint32_t i = 0; i < 32; i++)
        t[i] = static_cast<uint16_t>(bch15(i) ^ mask);
    return t;
}

constexpr auto kModel2 = formatTable(0x5412);
constexpr auto kModel1 = formatTable(0x2825);
constexpr auto kMicro = formatTable(0x4445);
// Entry 0 checks only the mask, while entry 8 also checks the division: 0x23D6 ^ 0x5412 = 0x77C4.
static_assert(kModel2[0] == 0x5412 && kModel2[8] == 0x77C4, "format words");

} // namespace

// A plain array cannot be initialised from a std::array, so the elements are listed one by one;
// they are still compile-time constants.
#define QR_COPY32(T)                                                                               \
    {                                                                                              \
        T[0], T[1], T[2], T[3], T[4], T[5], T[6], T[7], T[8], T[9], T[10], T[11], T[12], T[13],    \
            T[14], T[15], T[16], T[17], T[18], T[19], T[20], T[21], T[22], T[23], T[24], T[25],    \
            T[26], T[27], T[28], T[29], T[30], T[31]                                               \
    }
const uint16_t qrFormatWordsModel2[32] = QR_COPY32(kModel2);
const uint16_t qrFormatWordsModel1[32] = QR_COPY32(kModel1);
const uint16_t qrFormatWordsMicro[32] = QR_COPY32(kMicro);
#undef QR_COPY32

namespace {
// Error-correction characteristics: error-correction codewords per block,
// short blocks, data per short block, long blocks (one more data codeword).
struct EcRow {
    // The field order differs from QrBlockRow, so rows cannot be copied across as they stand;
    // blockTable rearranges them.
    uint8_t ecc, shortBlocks, shortData, longBlocks;
};
// Indexed by version - 1 and then level in the order L, M, Q, H. Version 5 at Q, {18, 2, 15, 2},
// means two blocks of 15 + 18 and two of 16 + 18 codewords, 134 in all.
constexpr EcRow kEc[40][4] = {
    {{7, 1, 19, 0}, {10, 1, 16, 0}, {13, 1, 13, 0}, {17, 1, 9, 0}},
    {{10, 1, 34, 0}, {16, 1, 28, 0}, {22, 1, 22, 0}, {28, 1, 16, 0}},
    {{15, 1, 55, 0}, {26, 1, 44, 0}, {18, 2, 17, 0}, {22, 2, 13, 0}},
    {{20, 1, 80, 0}, {18, 2, 32, 0}, {26, 2, 24, 0}, {16, 4, 9, 0}},
    {{26, 1, 108, 0}, {24, 2, 43, 0}, {18, 2, 15, 2}, {22, 2, 11, 2}},
    {{18, 2, 68, 0}, {16, 4, 27, 0}, {24, 4, 19, 0}, {28, 4, 15, 0}},
    {{20, 2, 78, 0}, {18, 4, 31, 0}, {18, 2, 14, 4}, {26, 4, 13, 1}},
    {{24, 2, 97, 0}, {22, 2, 38, 2}, {22, 4, 18, 2}, {26, 4, 14, 2}},
    {{30, 2, 116, 0}, {22, 3, 36, 2}, {20, 4, 16, 4}, {24, 4, 12, 4}},
    {{18, 2, 68, 2}, {26, 4, 43, 1}, {24, 6, 19, 2}, {28, 6, 15, 2}},
    {{20, 4, 81, 0}, {30, 1, 50, 4}, {28, 4, 22, 4}, {24, 3, 12, 8}},
    {{24, 2, 92, 2}, {22, 6, 36, 2}, {26, 4, 20, 6}, {28, 7, 14, 4}},
    {{26, 4, 107, 0}, {22, 8, 37, 1}, {24, 8, 20, 4}, {22, 12, 11, 4}},
    {{30, 3, 115, 1}, {24, 4, 40, 5}, {20, 11, 16, 5}, {24, 11, 12, 5}},
    {{22, 5, 87, 1}, {24, 5, 41, 5}, {30, 5, 24, 7}, {24, 11, 12, 7}},
    {{24, 5, 98, 1}, {28, 7, 45, 3}, {24, 15, 19, 2}, {30, 3, 15, 13}},
    {{28, 1, 107, 5}, {28, 10, 46, 1}, {28, 1, 22, 15}, {28, 2, 14, 17}},
    {{30, 5, 120, 1}, {26, 9, 43, 4}, {28, 17, 22, 1}, {28, 2, 14, 19}},
    {{28, 3, 113, 4}, {26, 3, 44, 11}, {26, 17, 21, 4}, {26, 9, 13, 16}},
    {{28, 3, 107, 5}, {26, 3, 41, 13}, {30, 15, 24, 5}, {28, 15, 15, 10}},
    {{28, 4, 116, 4}, {26, 17, 42, 0}, {28, 17, 22, 6}, {30, 19, 16, 6}},
    {{28, 2, 111, 7}, {28, 17, 46, 0}, {30, 7, 24, 16}, {24, 34, 13, 0}},
    {{30, 4, 121, 5}, {28, 4, 47, 14}, {30, 11, 24, 14}, {30, 16, 15, 14}},
    {{30, 6, 117, 4}, {28, 6, 45, 14}, {30, 11, 24, 16}, {30, 30, 16, 2}},
    {{26, 8, 106, 4}, {28, 8, 47, 13}, {30, 7, 24, 22}, {30, 22, 15, 13}},
    {{28, 10, 114, 2}, {28, 19, 46, 4}, {28, 28, 22, 6}, {30, 33, 16, 4}},
    {{30, 8, 122, 4}, {28, 22, 45, 3}, {30, 8, 23, 26}, {30, 12, 15, 28}},
    {{30, 3, 117, 10}, {28, 3, 45, 23}, {30, 4, 24, 31}, {30, 11, 15, 31}},
    {{30, 7, 116, 7}, {28, 21, 45, 7}, {30, 1, 23, 37}, {30, 19, 15, 26}},
    {{30, 5, 115, 10}, {28, 19, 47, 10}, {30, 15, 24, 25}, {30, 23, 15, 25}},
    {{30, 13, 115, 3}, {28, 2, 46, 29}, {30, 42, 24, 1}, {30, 23, 15, 28}},
    {{30, 17, 115, 0}, {28, 10, 46, 23}, {30, 10, 24, 35}, {30, 19, 15, 35}},
    {{30, 17, 115, 1}, {28, 14, 46, 21}, {30, 29, 24, 19}, {30, 11, 15, 46}},
    {{30, 13, 115, 6}, {28, 14, 46, 23}, {30, 44, 24, 7}, {30, 59, 16, 1}},
    {{30, 12, 121, 7}, {28, 12, 47, 26}, {30, 39, 24, 14}, {30, 22, 15, 41}},
    {{30, 6, 121, 14}, {28, 6, 47, 34}, {30, 46, 24, 10}, {30, 2, 15, 64}},
    {{30, 17, 122, 4}, {28, 29, 46, 14}, {30, 49, 24, 10}, {30, 24, 15, 46}},
    {{30, 4, 122, 18}, {28, 13, 46, 32}, {30, 48, 24, 14}, {30, 42, 15, 32}},
    {{30, 20, 117, 4}, {28, 40, 47, 7}, {30, 43, 24, 22}, {30, 10, 15, 67}},
    {{30, 19, 118, 6}, {28, 18, 47, 31}, {30, 34, 24, 34}, {30, 20, 15, 61}},
};

constexpr std::array<std::array<QrBlockRow, 4>, 40> blockTable() {
    std::array<std::array<QrBlockRow, 4>, 40> t{};
    for (int v = 0; v < 40; v++)
        for (int l = 0; l < 4; l++) {
            const EcRow &e = kEc[v][l];
            // The error-correction count is folded into the block length and can be had back as
            // shortCodewords - shortData. The largest sum is 122 + 30 = 152, which fits the byte.
            t[v][l] = QrBlockRow{e.shortBlocks, e.longBlocks,
                                 static_cast<uint8_t>(e.shortData + e.ecc), e.shortData};
        }
    return t;
}
constexpr auto kBlocks = blockTable();

// Codewords of each version, from the module count less the function patterns.
constexpr int totalCodewords(int v) {
    // Version 1 has 21 modules a side: 441 - 192 - 10 - 31 = 208 modules, or 26 codewords.
    const int n = 4 * v + 17;
    int modules = n * n - 3 * 64 - 2 * (n - 16) - 31; // finders, timing, format, dark
    if (v >= 2) {
        // Three of the a * a grid positions fall on the finders and hold no pattern. The 2 * (a -
        // 2) patterns lying on the timing lines share 5 modules each with them, already subtracted
        // above, so those are given back. Version 7 has a = 3 and loses 6 * 25 - 10 = 140 modules.
        const int a = v / 7 + 2; // alignment positions per axis
        modules -= (a * a - 3) * 25 - 2 * (a - 2) * 5;
    }
    // Two version-information blocks of 6 x 3 modules, present from version 7 on.
    if (v >= 7)
        modules -= 36;
    // The division drops the remainder bits: version 2 has 359 modules left, giving 44 codewords
    // and 7 spare bits.
    return modules / 8;
}
constexpr bool checkTotals() {
    for (int v = 1; v <= 40; v++)
        for (int l = 0; l < 4; l++) {
            const QrBlockRow &r = kBlocks[v - 1][l];
            // Every block counts at the short length, and each long block adds its one extra data
            // codeword: version 5 at Q gives 33 * 4 + 2 = 134.
            if (r.shortCodewords * (r.shortBlocks + r.longBlocks) + r.longBlocks !=
                totalCodewords(v))
                return false;
        }
    return true;
}
static_assert(totalCodewords(1) == 26 && totalCodewords(40) == 3706, "codeword totals");
// A mistyped entry that changes a symbol's total stops the build. Errors that leave the total
// unchanged, such as a codeword moved between data and error correction, pass unnoticed.
static_assert(checkTotals(), "block table matches the codeword totals");

} // namespace

// Built from kBlocks, so corrections belong in kEc, where the checks above cover them. The macro
// argument is version - 1.
const QrBlockRow qrBlocksModel2[40][4] = {
#define QR_ROW(v)                                                                                  \
    { kBlocks[v][0], kBlocks[v][1], kBlocks[v][2], kBlocks[v][3] }
    QR_ROW(0),  QR_ROW(1),  QR_ROW(2),  QR_ROW(3),  QR_ROW(4),  QR_ROW(5),  QR_ROW(6),  QR_ROW(7),
    QR_ROW(8),  QR_ROW(9),  QR_ROW(10), QR_ROW(11), QR_ROW(12), QR_ROW(13), QR_ROW(14), QR_ROW(15),
    QR_ROW(16), QR_ROW(17), QR_ROW(18), QR_ROW(19), QR_ROW(20), QR_ROW(21), QR_ROW(22), QR_ROW(23),
    QR_ROW(24), QR_ROW(25), QR_ROW(26), QR_ROW(27), QR_ROW(28), QR_ROW(29), QR_ROW(30), QR_ROW(31),
    QR_ROW(32), QR_ROW(33), QR_ROW(34), QR_ROW(35), QR_ROW(36), QR_ROW(37), QR_ROW(38), QR_ROW(39),
#undef QR_ROW
};

// Indexed like the Model 2 table; error correction per block is codewords - data. Blocks times
// codewords can differ between levels of one version: version 7 gives 212 at L but 3 * 70 = 210 at
// H, so a total has to be taken from the row of the level in use.
const QrModel1Row qrBlocksModel1[14][4] = {
    {{1, 26, 19}, {1, 26, 16}, {1, 26, 13}, {1, 26, 9}},
    {{1, 46, 36}, {1, 46, 30}, {1, 46, 24}, {1, 46, 16}},
    {{1, 72, 57}, {1, 72, 44}, {1, 72, 36}, {1, 72, 24}},
    {{1, 100, 80}, {1, 100, 60}, {1, 100, 50}, {1, 100, 34}},
    {{1, 134, 108}, {1, 134, 82}, {1, 134, 68}, {2, 67, 23}},
    {{1, 170, 136}, {2, 85, 53}, {2, 85, 43}, {2, 85, 29}},
    {{1, 212, 170}, {2, 106, 66}, {2, 106, 54}, {3, 70, 24}},
    {{2, 128, 104}, {2, 128, 80}, {2, 128, 64}, {3, 85, 29}},
    {{2, 153, 123}, {2, 153, 93}, {3, 102, 52}, {3, 102, 34}},
    {{2, 179, 145}, {2, 179, 111}, {3, 119, 61}, {4, 89, 31}},
    {{2, 208, 168}, {4, 104, 64}, {4, 104, 52}, {5, 83, 29}},
    {{2, 238, 192}, {4, 119, 73}, {4, 119, 61}, {5, 95, 33}},
    {{3, 180, 144}, {4, 135, 83}, {4, 135, 69}, {6, 90, 32}},
    {{3, 203, 163}, {4, 152, 92}, {5, 122, 62}, {6, 101, 35}},
};

// Indexed by the version itself, unlike the block tables, so row 0 is a filler and row 1 is empty.
// The longest rows hold seven positions, which leaves the eighth entry 0 as the terminator. The
// last position is the side less 7, such as 25 - 7 = 18 for version 2.
const uint8_t qrAlignmentPositions[41][8] = {
    {0},
    {0},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
};

// Data codewords are total - ecc, and where a 4-bit codeword exists it is the last of them: 17 - 6
// = 11 data codewords put it at index 10, and 17 - 8 = 9 at index 8.
const QrMicroRow qrMicroSymbols[8] = {
    {11, 5, 2, 2, 2},  {13, 10, 5, 3, 255}, {13, 10, 6, 2, 255},  {15, 17, 6, 2, 10},
    {15, 17, 8, 2, 8}, {17, 24, 8, 2, 255}, {17, 24, 10, 0, 255}, {17, 24, 14, 0, 255},
};

// Levels count L, M, Q, H from 0. The redecode switch changes only version 1 at L; versions above
// 3, and those outside the range, get 0.
int qrProtectionModel2(int version, int level, int redecode) {
    switch (version) {
    case 1:
        if (level == 0)
            return redecode ? 3 : 2;
        return level == 1 ? 2 : 1;
    case 2:
        return level == 0 ? 2 : 0;
    case 3:
        return level == 0 ? 1 : 0;
    default:
        return 0;
    }
}

int qrProtectionModel1(int version, int level) {
    switch (version) {
    case 1: {
        constexpr int8_t p[4] = {3, 2, 1, 1};
        // The mask keeps the index inside the four entries whatever level is passed in.
        return p[level & 3];
    }
    case 2:
        return level == 0 ? 2 : 0;
    case 3:
        return level == 0 ? 1 : 0;
    default:
        return 0;
    }
}

// The result is a valid index even when nothing fits, so callers must judge it by the distance.
int qrMatchFormat(const uint16_t *table, uint16_t bits, int *distance) {
    // Exact words are looked for first, which spares the bit counting for an undamaged format.
    for (int i = 0; i < 32; i++)
        if (table[i] == bits) {
            *distance = 0;
            return i;
        }
    int best = 0;
    // Starts above the cap of 4, so entry 0 is taken at once and best is backed by a real
    // comparison.
    int bestDistance = 5;
    for (int i = 0; i < 32; i++) {
        int d = qrPopCount(static_cast<uint32_t>(table[i] ^ bits));
        // Once capped, distances of 4 and more count as equal, and bits with no word within 3 give
        // index 0 and distance 4. The code words differ in at least 7 bits, so at most one can lie
        // within 3: 0x77C5 against the Model 2 table gives index 8 at distance 1.
        if (d > 4)
            d = 4;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    *distance = bestDistance;
    return best;
}
