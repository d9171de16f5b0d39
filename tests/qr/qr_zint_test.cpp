// zint symbols decoded from their module matrices to the exact text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/context.h"
#include "qr/qr_grid.h"
#include "qr/qr_tables.h"
#include "qr_support.h"
#include "support/context.h"

using namespace qrtest;

namespace {

// Bits 2 and 25 are the values the tests below expect in symbology for QR Code and Micro QR.
constexpr uint32_t kQrBits = (1u << 2) | (1u << 25) | (1u << 26);

// The default result of -100 remains when zintSymbol fails, so a test that expects 0 reports the
// failure.
struct Read {
    int result = -100;
    std::string text;
    uint32_t symbology = 0;
    char aim = 0;
    char modifier = 0;
};

Read readResult(DecoderContext *ctx, int result) {
    Read r;
    r.result = result;
    r.text.assign(reinterpret_cast<const char *>(ctx->result.data),
                  static_cast<size_t>(ctx->result.dataLength));
    r.symbology = ctx->result.symbology;
    r.aim = static_cast<char>(ctx->result.aimSymbology);
    r.modifier = static_cast<char>(ctx->result.aimModifier);
    return r;
}

// Decodes a zint QR Code of the given version; options go to zint as they are.
Read decodeZintQr(const std::string &options, const std::string &data, int version,
                  uint32_t transmit = 0, DecoderContext **keep = nullptr) {
    // Static so that the pointer handed out through keep outlives the call. It is good only until
    // the next call, which replaces the context.
    static std::unique_ptr<DecoderContext> ctx;
    ctx = zeroedContext();
    Symbol s;
    if (!zintSymbol("-b QRCODE " + options + " -d " + shellQuote(data), &s))
        return Read{};
    EXPECT_EQ(s.side, 4 * version + 17);
    ctx->active.activeSymbologyMask = kQrBits;
    ctx->active.activeTransmitOptions = transmit;
    loadSymbol(ctx.get(), s);
    if (keep != nullptr)
        *keep = ctx.get();
    return readResult(ctx.get(), qdcdgt00(ctx.get(), version, 0));
}

// Text of roughly `length` characters mixing digits, capitals and bytes.
std::string sampleText(int length, int seed) {
    static const char *parts[] = {"0123456789012", "HELLO QR ", "mixed-Case text, ",
                                  "$%*+-./:", "\xC3\xA9t\xC3\xA9 "};
    std::string s;
    for (int i = seed; static_cast<int>(s.size()) < length; i++)
        s += parts[i % 5];
    // The cut can leave a lone lead byte 0xC3, whose top two bits are both set; a continuation
    // byte such as 0xA9 masks to 0x80 and stays. The text can thus end one byte short.
    s.resize(static_cast<size_t>(length));
    // Never end inside a two-byte UTF-8 character.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0xC0)
        s.pop_back();
    return s;
}

TEST(QrZint, SampledVersionsLevelsAndMasks) {
    for (int v = 1; v <= 40; v++) {
        for (int k = 0; k < 2; k++) {
            // The two passes take levels two apart, and the mask steps by 3, so eight successive
            // versions cover all eight masks in each pass. Version 7 gets levels 3 and 1 with
            // masks 5 and 2.
            const int level = (v + 2 * k) % 4;
            const int mask = (3 * v + 5 * k) % 8;
            const QrBlockRow &row = qrBlocksModel2[v - 1][level];
            const int dataCw = row.shortData * (row.shortBlocks + row.longBlocks) + row.longBlocks;
            // Roughly half the byte capacity keeps zint at the requested version.
            const std::string text = sampleText(dataCw / 2, v + k);
            const std::string opts = "--vers=" + std::to_string(v) +
                                     " --secure=" + std::to_string(level + 1) +
                                     " --mask=" + std::to_string(mask);
            const Read r = decodeZintQr(opts, text, v);
            EXPECT_EQ(r.result, 0) << opts;
            // zint writes UTF-8 input as ISO 8859-1 bytes.
            std::string latin;
            for (size_t i = 0; i < text.size(); i++) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                // 0xC3 0xA9 becomes 0xC0 | 0x29 = 0xE9, and ++i steps over the second byte.
                if (c == 0xC3 && i + 1 < text.size()) {
                    latin +=
                        static_cast<char>(0xC0 | (static_cast<unsigned char>(text[++i]) & 0x3F));
                } else {
                    latin += static_cast<char>(c);
                }
            }
            EXPECT_EQ(r.text, latin) << opts;
            EXPECT_EQ(r.symbology, 1u << 2);
            // With the modifier this forms the AIM identifier ]Q1, Model 2 without ECI or FNC1.
            EXPECT_EQ(r.aim, 'Q');
            EXPECT_EQ(r.modifier, '1');
        }
    }
}

// Decodes a zint Micro QR symbol.
Read decodeZintMicro(const std::string &options, const std::string &data) {
    static std::unique_ptr<DecoderContext> ctx;
    ctx = zeroedContext();
    Symbol s;
    if (!zintSymbol("-b MICROQR " + options + " -d " + shellQuote(data), &s))
        return Read{};
    ctx->active.activeSymbologyMask = kQrBits;
    loadSymbol(ctx.get(), s);
    return readResult(ctx.get(), qdcdgm00(ctx.get()));
}

TEST(QrZint, MicroQrEverySizeLevelAndMask) {
    struct Size {
        int vers;
        int levels; // zint --secure values 1..levels
        const char *data;
    };
    // The texts follow the modes on offer: M1 takes digits only, M2 adds capitals and some
    // symbols, M3 and M4 add bytes. M1 also has no choice of level, so --secure is left out for
    // it.
    const Size sizes[] = {{1, 1, "12345"}, {2, 2, "AB-12"}, {3, 2, "Micro"}, {4, 3, "M4 qr"}};
    for (const Size &z : sizes)
        for (int level = 1; level <= z.levels; level++)
            for (int mask = 0; mask < 4; mask++) {
                const std::string opts = "--vers=" + std::to_string(z.vers) +
                                         (z.vers > 1 ? " --secure=" + std::to_string(level) : "") +
                                         " --mask=" + std::to_string(mask);
                const Read r = decodeZintMicro(opts, z.data);
                EXPECT_EQ(r.result, 0) << opts;
                EXPECT_EQ(r.text, z.data) << opts;
                EXPECT_EQ(r.symbology, 1u << 25) << opts;
                EXPECT_EQ(r.aim, 'Q');
                EXPECT_EQ(r.modifier, '1');
            }
}

TEST(QrZint, Gs1UsesFnc1FirstAndGroupSeparators) {
    const Read r = decodeZintQr("--gs1 --vers=3", "[01]09501101530003[10]AB-123[21]XYZ%9", 3);
    EXPECT_EQ(r.result, 0);
    // AI 10 has variable length and needs the 0x1D after it, while 01 is fixed and 21 comes last.
    // The literal is split there because the hex escape would swallow the digits 21.
    EXPECT_EQ(r.text, "0109501101530003"
                      "10AB-123\x1D"
                      "21XYZ%9");
    EXPECT_EQ(r.modifier, '3');
}

// Option 0x10000 adds just the \000026 prefix; the backslash in the data is doubled and the
// modifier is 2 in both reads. ECI 26 is UTF-8, so the accented letter stays two bytes.
TEST(QrZint, Eci26WithAndWithoutTheIdentifierPrefix) {
    const std::string data = "a\\b\xC3\xA9";
    Read r = decodeZintQr("--eci=26 --vers=2", data, 2, 0x10000);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "\\000026a\\\\b\xC3\xA9");
    EXPECT_EQ(r.modifier, '2');
    r = decodeZintQr("--eci=26 --vers=2", data, 2, 0);
    EXPECT_EQ(r.text, "a\\\\b\xC3\xA9");
    EXPECT_EQ(r.modifier, '2');
}

TEST(QrZint, StructuredAppendWord) {
    DecoderContext *ctx = nullptr;
    const Read r = decodeZintQr("--structapp=3,5,90 --vers=2", "PART THREE", 2, 0, &ctx);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "PART THREE");
    ASSERT_NE(ctx, nullptr);
    // Symbol 3 of 5 is stored as 3 - 1 = 2 and 5 - 1 = 4 in the high byte; the low byte 0x5A is
    // the parity 90.
    EXPECT_EQ(ctx->result.structuredAppend, 0x245Au);
}

TEST(QrZint, KanjiRoundTripsAsShiftJis) {
    // Four characters of three UTF-8 bytes each come back as two Shift JIS bytes each.
    const Read r = decodeZintQr("--vers=2", "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA", 2);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8");
}

// 144 zeros in numeric mode give data blocks of zero bytes only, whose check
// codewords are zero too: a valid symbol, not a blank one.
TEST(QrZint, AllZeroBlocksDecode) {
    // Mode and count take 14 bits and 48 groups of three digits take 480. With a 2-bit terminator
    // that fills the 496 data bits of version 5 level Q, leaving no room for non-zero pad
    // codewords.
    const Read r = decodeZintQr("--vers=5 --secure=3", std::string(144, '0'), 5);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, std::string(144, '0'));
}

} // namespace
