// The Grid Matrix decoder on zint symbols placed straight into the module
// matrix (every version and level, turned and mirrored), the data modes on
// hand-made bit streams, and random codewords under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cellgrid/gridmatrix.h"
#include "support/context.h"
#include "support/zint_symbol.h"

namespace {

// Places a symbol's modules in the matrix turned by `turns` quarter turns
// clockwise, transposed first when `mirror` is set.
void place(DecoderContext *ctx, const SymbolModules &m, int turns, bool mirror = false) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int n = m.cols;
    mm.rows = mm.columns = n;
    // Walks the target cells and looks up the source cell for each one, so every module of the
    // matrix is written exactly once.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            int sr = r, sc = c;
            for (int t = 0; t < turns; ++t) { // undo one clockwise turn
                // For one turn the target (0, n - 1) gives sr = n - 1 - (n - 1) = 0 and sc = 0:
                // the symbol's top left module lands at the top right, a clockwise turn.
                const int pr = sr;
                sr = n - 1 - sc;
                sc = pr;
            }
            // The transposition came first when placing, so it is undone last, after the turns.
            if (mirror)
                std::swap(sr, sc);
            // dark() takes the column before the row, while the matrix index puts the row first
            // with a stride of n.
            mm.modules[r * n + c] = m.dark(sc, sr) ? 1 : 0;
        }
}

// Takes the length from dataLength, so a zero byte inside the data would not cut the text short.
std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// The decoder counts in macromodules of 6 by 6 modules, hence the division; an 18-module symbol is
// passed as 3 by 3. The orientation found comes back in k.
int32_t decode(DecoderContext *ctx, const SymbolModules &m, int32_t *k) {
    const int32_t a = m.cols / 6;
    return dcdgec00(ctx, k, a, a);
}

// zint symbols of every version and level read back in every orientation.
TEST(GridMatrixData, VersionsLevelsOrientations) {
    auto ctx = zeroedContext();
    for (int vers = 1; vers <= 13; ++vers)
        for (int secure = 1; secure <= 5; ++secure) {
            SCOPED_TRACE(std::to_string(vers) + "/" + std::to_string(secure));
            // Version and level go into the text, as in "Grid 135" for version 13 and level 5, so
            // a result left over from an earlier round of the shared context cannot match.
            const std::string data = "Grid " + std::to_string(vers * 10 + secure);
            const SymbolModules &m = zintSymbol(
                "GRIDMATRIX", data,
                {"--vers=" + std::to_string(vers), "--secure=" + std::to_string(secure)}, 1);
            // Confirms that zint used the requested version: version 1 has 3 macromodules or 18
            // modules a side, version 13 has 27 or 162.
            ASSERT_EQ(m.cols, 6 * (2 * vers + 1));
            for (int turns = 0; turns < 4; ++turns) {
                place(ctx.get(), m, turns);
                int32_t k = -1;
                ASSERT_EQ(decode(ctx.get(), m, &k), 0) << turns;
                // The decoder reports the number of clockwise quarter turns, the same number that
                // place() was given.
                EXPECT_EQ(k, turns);
                EXPECT_EQ(text(ctx.get()), data);
                // The byte after the data must be zero although dataLength does not count it.
                EXPECT_EQ(ctx->result.data[ctx->result.dataLength], 0);
                EXPECT_EQ(ctx->result.symbology, 1u << 27);
                EXPECT_EQ(ctx->result.aimSymbology, 'X');
                EXPECT_EQ(ctx->result.aimModifier, 'g');
                EXPECT_EQ(ctx->result.quality, 100);
            }
        }
}

// Texts of every data mode, through zint's own choice of modes.
TEST(GridMatrixData, Modes) {
    // An empty expect stands for the input itself. The Chinese rows need their own, because the
    // input is UTF-8 and the decoder returns GB 2312 bytes.
    const struct {
        std::string data;
        std::vector<std::string> opts;
        std::string expect;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {}, ""},
        {"abcdefghijklmnopqrstuvwxyz", {}, ""},
        {"Mixed Case 123 Text abc", {}, ""},
        {"12345678901234567890", {}, ""},
        {"1234567", {}, ""},
        {"12.345,67+89-123 456", {}, ""},
        {"1,234,567.89", {}, ""},
        {"Hello, World! (#$%&*) [x] {y} ~", {}, ""},
        {"a\x01\x7f\xff\x80z", {"--binary"}, ""},
        {"\xe6\xb1\x89\xe5\xad\x97", {}, "\xba\xba\xd7\xd6"},
        {"\xe6\xb1\x89\xe5\xad\x97 GB 2312 12", {}, "\xba\xba\xd7\xd6 GB 2312 12"},
        {std::string(600, 'q') + "\x90", {"--binary"}, ""},
        {std::string(700, '\x90'), {"--binary"}, ""},
    };
    auto ctx = zeroedContext();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        const SymbolModules &m = zintSymbol("GRIDMATRIX", c.data, c.opts, 1);
        place(ctx.get(), m, 0);
        int32_t k = -1;
        ASSERT_EQ(decode(ctx.get(), m, &k), 0);
        EXPECT_EQ(text(ctx.get()), c.expect.empty() ? c.data : c.expect);
    }
}

// A transposed (mirrored) symbol is not read as itself; damage within the
// level's reserve is corrected and reported in the quality.
TEST(GridMatrixData, MirrorAndDamage) {
    auto ctx = zeroedContext();
    const SymbolModules &m =
        zintSymbol("GRIDMATRIX", "DAMAGE TEST 42", {"--vers=3", "--secure=3"}, 1);
    // Without its mirror form the same symbol decodes below, so the -1 is due to the transposition
    // alone.
    place(ctx.get(), m, 0, true);
    int32_t k = -1;
    EXPECT_EQ(decode(ctx.get(), m, &k), -1);
    place(ctx.get(), m, 0);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    // Flip one data module in each of three outer macromodules.
    const int n = m.cols;
    // Version 3 is 7 macromodules wide, so the column 6 * 6 + 2 = 38 lies in the last one. The
    // flips hit rows 2, 8 and 14, one module in each of the three topmost macromodules there.
    for (int t = 0; t < 3; ++t)
        mm.modules[(6 * t + 2) * n + 6 * 6 + 2] ^= 1;
    ASSERT_EQ(decode(ctx.get(), m, &k), 0);
    EXPECT_EQ(text(ctx.get()), "DAMAGE TEST 42");
    EXPECT_LT(ctx->result.quality, 100);
    EXPECT_EQ(ctx->result.auxWord1, 3);
}

// ECI and structured-append headers are not data modes: never misread.
TEST(GridMatrixData, HeadersAreRejected) {
    auto ctx = zeroedContext();
    const std::vector<std::vector<std::string>> opts = {
        {"--eci=3"}, {"--eci=26"}, {"--structapp=1,2,7"}, {"--structapp=2,3"}};
    for (const auto &o : opts) {
        SCOPED_TRACE(o[0]);
        const SymbolModules &m = zintSymbol("GRIDMATRIX", "HEADER 1", o, 1);
        place(ctx.get(), m, 0);
        int32_t k = -1;
        // Any non-zero result will do; what matters is that the header is not returned as text.
        EXPECT_NE(decode(ctx.get(), m, &k), 0);
    }
}

// Bit streams written by hand.
struct Bits {
    std::vector<int> v;
    // Appends the lowest n bits of value, highest first, so put(2, 4) adds 0, 0, 1, 0. Returning
    // the object lets the cases chain their fields.
    Bits &put(int value, int n) {
        for (int i = n - 1; i >= 0; --i)
            v.push_back((value >> i) & 1);
        return *this;
    }
    // Pads with the given bit to whole codewords.
    std::vector<uint8_t> codewords(int fill = 0) const {
        // Pads a copy, so the stream itself can still be extended or packed again with another
        // fill.
        std::vector<int> b = v;
        while (b.size() % 7)
            b.push_back(fill);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < b.size(); i += 7) {
            int w = 0;
            for (int j = 0; j < 7; ++j)
                w = (w << 1) | b[i + j];
            out.push_back(static_cast<uint8_t>(w));
        }
        return out;
    }
};

// Each case feeds dcdgct00 directly, without a symbol. In "numeric pad 2" the groups 123 and 400
// give six digits and the pad of 2 drops the last two, leaving "1234". In "Chinese rows" 9 * 96 +
// 1 becomes the bytes b0 a1, and 7776, one past the last accepted value 80 * 96 + 95, is refused.
// Byte runs store their count less one.
TEST(GridMatrixData, HandStreams) {
    const struct {
        const char *name;
        Bits bits;
        // The padding bit can matter: "value past the end" has 17 bits, and the four ones that
        // fill it to 21 are too few for another 13-bit value.
        int fill;
        int32_t result;
        std::string expect;
    } cases[] = {
        {"numeric pad 2", Bits().put(2, 4).put(2, 2).put(123, 10).put(400, 10).put(1018, 10), 0, 0,
         "1234"},
        {"numeric insertion", Bits().put(2, 4).put(0, 2).put(1004, 10).put(567, 10).put(1018, 10),
         0, 0, "5+67"},
        {"numeric zero group", Bits().put(2, 4).put(0, 2).put(0, 10).put(1018, 10), 0, 0, "000"},
        {"pad beyond the digits", Bits().put(2, 4).put(3, 2).put(1018, 10), 0, -1, ""},
        {"lower then upper", Bits().put(3, 4).put(7, 5).put(8, 5).put(30, 5).put(26, 5).put(27, 5),
         0, 0, "hi "},
        {"mixed to mixed", Bits().put(5, 4).put(63, 6).put(5, 4), 0, -1, ""},
        {"Chinese rows",
         Bits().put(1, 4).put(0, 13).put(9 * 96 + 1, 13).put(80 * 96 + 95, 13).put(8160, 13), 0, 0,
         "\xa1\xa0\xb0\xa1\xf7\xff"},
        {"Chinese byte and digits",
         Bits().put(1, 4).put(7777 + 65, 13).put(8033 + 42, 13).put(8160, 13), 0, 0, "A42"},
        {"Chinese invalid", Bits().put(1, 4).put(7776, 13).put(8160, 13), 0, -1, ""},
        {"byte count 0", Bits().put(7, 4).put(0, 9).put(0x41, 8).put(0, 4), 0, 0, "A"},
        {"second byte run",
         Bits().put(7, 4).put(0, 9).put(0x41, 8).put(7, 4).put(1, 9).put(0x42, 8).put(0x43, 8).put(
             0, 4),
         0, 0, "ABC"},
        {"punctuation shift",
         Bits().put(4, 4).put(0, 5).put(125, 7).put(32, 6).put(1, 5).put(27, 5), 0, 0, "A!B"},
        {"stream starting in shift", Bits().put(6, 4).put(32, 6).put(27, 5), 0, -1, ""},
        {"initial mode 0", Bits().put(0, 4).put(0, 5), 0, -1, ""},
        {"initial mode 8", Bits().put(8, 4).put(0, 5), 0, -1, ""},
        {"ends without end code",
         Bits().put(4, 4).put(0, 5).put(1, 5).put(2, 5).put(3, 5).put(4, 5).put(5, 5), 0, -1, ""},
        {"value past the end", Bits().put(1, 4).put(0, 13), 1, -1, ""},
        {"unmatched change", Bits().put(3, 4).put(31, 5).put(3, 2), 0, -1, ""},
    };
    auto ctx = zeroedContext();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> cw = c.bits.codewords(c.fill);
        // An impossible length as a sentinel: a refused stream must leave it at -7, so callers
        // never see a partial length.
        ctx->result.dataLength = -7;
        ASSERT_EQ(dcdgct00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size())), c.result);
        if (c.result == 0) {
            EXPECT_EQ(text(ctx.get()), c.expect);
            EXPECT_EQ(ctx->result.data[ctx->result.dataLength], 0);
        } else {
            EXPECT_EQ(ctx->result.dataLength, -7);
        }
    }
}

// Checks the sign only, and equal entries must compare as 0, as a sort callback needs.
TEST(GridMatrixData, CandidateOrder) {
    int32_t a[3] = {2, 0, 1}, b[3] = {5, 3, 4};
    EXPECT_LT(compareCandidate(a, b), 0);
    EXPECT_GT(compareCandidate(b, a), 0);
    EXPECT_EQ(compareCandidate(a, a), 0);
}

// Random module images and random codewords never crash the decoders.
TEST(GridMatrixData, Fuzz) {
    auto ctx = zeroedContext();
    // The fixed seed repeats the same images and codewords on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(47);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    for (int it = 0; it < 300; ++it) {
        // Each side is 3 to 27 macromodules, the range of versions 1 to 13. They are drawn
        // separately, so the image is mostly not square.
        const int a = 3 + static_cast<int>(rng() % 25), b = 3 + static_cast<int>(rng() % 25);
        mm.rows = 6 * a;
        mm.columns = 6 * b;
        for (int i = 0; i < 36 * a * b; ++i)
            mm.modules[i] = static_cast<uint8_t>(rng() & 1);
        int32_t k = -1;
        const int32_t r = dcdgec00(ctx.get(), &k, a, b);
        EXPECT_TRUE(r == 0 || r == -1);
        // Lengths run from 0 to 399, so an empty codeword list is tried too.
        std::vector<uint8_t> cw(rng() % 400);
        for (auto &w : cw)
            w = static_cast<uint8_t>(rng() & 0x7f);
        const int32_t d = dcdgct00(ctx.get(), cw.data(), static_cast<int32_t>(cw.size()));
        EXPECT_TRUE(d == 0 || d == -1);
    }
}

} // namespace
