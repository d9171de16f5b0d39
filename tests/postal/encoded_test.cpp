// UPU and Canada Post (which zint does not make) on state strings from the
// test encoder: every format and layout, both ways round, damaged symbols
// corrected.
#include <gtest/gtest.h>

#include "databar/postal_result.h"
#include "postal_support.h"

namespace {

constexpr uint32_t kUpu = 1u << 19, kCanada = 1u << 24;

void damage(PostalStates &s, size_t bar) {
    s[bar] = static_cast<uint8_t>((s[bar] + 1) % 4);
}

TEST(PostalEncoded, UpuFormatsBothLengthsAndWays) {
    UpuFields c;
    c.format = 2;
    c.letters = 1600 * 3 + 40 * 17 + 5;
    c.hex = 0xABC;
    c.service = 2;
    c.dateValue = 5120 * 4 + 160 * 12 + 6 * 7 + 3;
    c.serial = 12345;
    c.ending = 1;
    UpuFields d = c;
    d.format = 3;
    d.serial = 123456789;
    d.ending = 3;
    UpuFields s = c;
    s.format = 1;
    s.ending = 0;
    struct Case {
        UpuFields f;
        const char *text;
    } cases[] = {
        {c, "J18CWIUABCH051207512345F"}, {d, "J18DWIUABCH000123456789N"}, {s, "J18WIUABCHT"}};
    for (const Case &k : cases) {
        for (int bars : {57, 75}) {
            const PostalStates up = upuStates(k.f, bars);
            ASSERT_EQ(static_cast<int>(up.size()), bars);
            for (int turned = 0; turned < 2; ++turned) {
                for (int damaged = 0; damaged < 2; ++damaged) {
                    PostalStates st = up;
                    if (damaged)
                        damage(st, 14);
                    if (turned)
                        st = postalTurned(st, true);
                    auto ctx = postalContext(kUpu);
                    putStates(ctx.get(), st);
                    ASSERT_EQ(postal_dispatchStates(ctx.get(), 0), 0)
                        << k.text << " " << bars << " " << turned << " " << damaged;
                    EXPECT_EQ(resultText(ctx.get()), k.text);
                    EXPECT_EQ(ctx->result.symbologyEx, kUpu);
                    EXPECT_EQ(ctx->result.aimModifier, 'u');
                    EXPECT_EQ(ctx->result.auxWord2, 6);
                    EXPECT_EQ(ctx->result.auxWord1, damaged);
                    // The unused share of the twelve check symbols: six erasures use half.
                    EXPECT_EQ(ctx->result.quality, damaged ? 34 : 50);
                }
            }
        }
    }
}

TEST(PostalEncoded, UpuLettersPastTheAlphabetAreRefused) {
    for (uint32_t letters : {1600u * 37, 1600u * 2 + 40 * 36, 1600u * 2 + 39}) {
        UpuFields f;
        f.letters = letters;
        auto ctx = postalContext(kUpu);
        putStates(ctx.get(), upuStates(f, 57));
        EXPECT_EQ(postal_dispatchStates(ctx.get(), 0), -1) << letters;
    }
}

TEST(PostalEncoded, CanadaPostLayouts) {
    struct Case {
        const char *text;
        int bars;
        bool ok;
    } cases[] = {
        {"A1B2C3D", 34, true},
        {"K1A0B1APT 12", 49, true},
        {"H3Z2Y7SUITE 1500 LEVEL", 79, true},
        {"1234 MAIN ST", 49, true},
        {"9876543 RUE DES PINS 1", 79, true},
        {"MAPLE1", 34, true},
        {"NORTH YORK1", 49, true},
        {"UNIT 4 200 KING STR W", 79, true},
        {"VA1B2C3005", 56, true},
        {"ZK1A0B1000", 56, true},
        {"XM5V3L9120", 56, true},
        {"WT2P1J9226", 56, false},
    };
    for (const Case &c : cases) {
        const PostalStates up = canadaPostStates(c.text, c.bars);
        ASSERT_EQ(static_cast<int>(up.size()), c.bars) << c.text;
        for (int turned = 0; turned < 2; ++turned) {
            for (int damaged = 0; damaged < 3; ++damaged) {
                PostalStates st = turned ? postalTurned(up, true) : up;
                if (damaged > 0)
                    damage(st, 9);
                if (damaged > 1)
                    damage(st, 5);
                auto ctx = postalContext(kCanada);
                putStates(ctx.get(), st);
                // Left by an earlier attempt: the read writes its own.
                ctx->result.quality = 7;
                ctx->result.auxWord1 = 5;
                ctx->result.auxWord2 = 5;
                const int32_t r = postal_dispatchStates(ctx.get(), 0);
                if (!c.ok) {
                    EXPECT_EQ(r, -1) << c.text;
                    continue;
                }
                ASSERT_EQ(r, 0) << c.text << " " << turned << " " << damaged;
                EXPECT_EQ(resultText(ctx.get()), c.text);
                EXPECT_EQ(ctx->result.symbologyEx, kCanada);
                EXPECT_EQ(ctx->result.aimModifier, 'c');
                // Each corrected symbol costs half the quality.
                EXPECT_EQ(ctx->result.quality, 100 - 50 * damaged) << c.text;
                EXPECT_EQ(ctx->result.auxWord1, damaged) << c.text;
                EXPECT_EQ(ctx->result.auxWord2, 0) << c.text;
            }
        }
    }
}

// The scan driver dispatches the strings of many line sets, most of them
// misread: strings it dispatches keep a margin for detection. With four
// check symbols (Australia Post, Canada Post but 56 bars) one damaged
// symbol is corrected, two only in a string given once; Canada Post's
// trailing number, outside the check symbols, is read from a scanned
// string only when nothing needed correcting. UPU keeps its own limit.
TEST(PostalEncoded, ScannedStringsKeepACheckMargin) {
    const UpuFields upu{1, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 0, 0};
    const struct Case {
        const char *name;
        PostalStates states;
        const char *text;
        int scannedUpTo; // damaged symbols a scanned string may carry
    } cases[] = {
        {"A1B2C3D", canadaPostStates("A1B2C3D", 34), "A1B2C3D", 1},
        {"K1A0B1APT 12", canadaPostStates("K1A0B1APT 12", 49), "K1A0B1APT 12", 1},
        {"H3Z2Y7SUITE 1500 LEVEL", canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79),
         "H3Z2Y7SUITE 1500 LEVEL", 1},
        {"VA1B2C3005", canadaPostStates("VA1B2C3005", 56), "VA1B2C3005", 0},
        {"AUSPOST 37", zintPostalStates("AUSPOST", "12345678"), "11,12345678", 1},
        {"AUSPOST 52", zintPostalStates("AUSPOST", "12345678ABCDE"), "59,12345678ABCDE", 1},
        {"UPU 57", upuStates(upu, 57), "J18WIUABCHT", 2},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.states.empty()) << c.name;
        for (int turned = 0; turned < 2; ++turned) {
            for (int damaged = 0; damaged < 3; ++damaged) {
                PostalStates st = c.states;
                // One bar in each of the first damaged symbols after the start.
                for (int k = 0; k < damaged; ++k)
                    damage(st, 3 + 3 * static_cast<size_t>(k));
                if (turned)
                    st = postalTurned(st, true);
                for (bool scanned : {false, true}) {
                    auto ctx = postalContext(kAllPostalEx, 0x800000u);
                    putStates(ctx.get(), st);
                    const int32_t r = postal_dispatch(ctx.get(), 0, scanned);
                    const bool reads = !scanned || damaged <= c.scannedUpTo;
                    EXPECT_EQ(r == 0, reads) << c.name << " turned " << turned << " damaged "
                                             << damaged << (scanned ? " scanned" : "");
                    if (r == 0) {
                        EXPECT_EQ(resultText(ctx.get()), c.text) << c.name;
                    }
                }
            }
        }
    }
}

} // namespace
