// Setting and reading properties: defaults, round trips, clamps, groups.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame_support.h"

namespace {

// One expected reading: getInt(id) on an untouched context must give value.
// EveryPropertyStartsAtItsDefault walks the rows without setting anything, so a property whose
// default changes needs its row changed too.
struct DefaultCase {
    int id;
    int32_t value;
};

// Every readable integer property of a fresh context with its default.
const DefaultCase kDefaults[] = {
    {1, 0},
    {2, 0},
    {3, 0},
    {4, 0},
    {30, 115},
    {35, 0},
    {43, 0},
    {44, 70},
    {45, 4},
    {46, 1},
    {47, 1},
    {49, 3},
    {51, 0},
    {52, 0},
    {53, 0},
    {54, 0},
    {97, 0},
    {98, 0},
    // Enables: Data Matrix, QR, Aztec, PDF417 and the linear group.
    {100, 0},
    {101, 1},
    {102, 1},
    {103, 1},
    {104, 0},
    {105, 1},
    {106, 0},
    {107, 0},
    {108, 0},
    {109, 0},
    {110, 1},
    {111, 1},
    {112, 1},
    {113, 1},
    {114, 1},
    {115, 1},
    {116, 1},
    {117, 1},
    {118, 1},
    {119, 1},
    {120, 1},
    {121, 1},
    {122, 1},
    {123, 1},
    {124, 0x00FFFC00},
    {125, 0x2E},
    {126, 0x00FFFC2E},
    {127, 0},
    {128, 0},
    {129, 0},
    {130, 0},
    {131, 0},
    {133, 0},
    {134, 0},
    {140, 0},
    {141, 0},
    {142, 0},
    {143, 0},
    {144, 0},
    {145, 0},
    {146, 0},
    {147, 0},
    {148, 0},
    {149, 0},
    {151, 0},
    {152, 0},
    {153, 0},
    {154, 0},
    {155, 0},
    {156, 0},
    {157, 0},
    {158, 0},
    {159, 0},
    {160, 0},
    {161, 0},
    {162, 0},
    {163, 0},
    {164, 0},
    {165, 0},
    {166, 0},
    // Symbology options.
    {200, 0},
    {201, 0},
    {202, 0},
    {203, 0},
    {204, 2},
    {205, 1},
    {206, 0},
    {207, 0},
    {209, 0},
    {210, 1},
    {211, 1},
    {212, 1},
    {213, 1},
    {214, 1},
    {215, 0},
    {217, 0},
    {218, 0},
    {219, 0},
    {220, 0},
    {221, 0},
    {222, 0},
    {223, 0},
    {225, 0},
    {239, 2},
    {240, 0},
    {241, 0},
    {242, 0},
    {243, 3},
    {244, 16},
    {245, 7},
    {246, 131070},
    {247, 0},
    {248, 0},
    {249, 0},
    {250, 0},
    {251, 0},
    {252, 0},
    {253, 0},
    {254, 0},
    {255, 0},
    {256, 0},
    {257, 0},
    {258, 0},
    {259, 0},
    {260, 0},
    {261, 0},
    {262, 0},
    {263, 0},
    {264, 0},
    {265, 0},
    {266, 0},
    {267, 0},
    {268, 0},
    {269, 0},
    {270, 1},
    {271, 0},
    {272, 0},
    {273, 0},
    {274, 0},
    {275, 0},
    {276, 0},
    {277, 0},
    {278, 0},
    {279, 0},
    {280, 0},
    {281, 0},
    {282, 0},
    {283, 0},
    {284, 0},
    {285, 0},
    {286, 0},
    {287, 0},
    {288, 0},
    {289, 0},
    {290, 0},
    {291, 0},
    {292, 0},
    {293, 0},
    {294, 1},
    {295, 0},
    {296, 0},
    {297, 0},
    {298, 0},
    // Decode control and search options.
    {300, 0},
    {301, 0},
    {302, 0},
    {303, 0},
    {304, 0},
    {305, 0},
    {306, 0},
    {307, 0},
    {308, 0},
    {309, 0},
    {310, 0},
    {311, 0},
    {312, 0},
    {313, 1000},
    {314, 0},
    {315, 0},
    {316, 0},
    {317, 0},
    {318, 0},
    {319, 0},
    {320, 0},
    {350, 0},
    {351, 0},
    {352, 0},
    {353, 0},
    {354, 0},
    {355, 1},
    {356, 0},
    {358, 0},
    {359, 0},
    {360, 0},
    {361, 0},
    {362, 0},
    {363, 0},
    {364, 0},
    {365, 0},
    {366, 0},
    {367, 0},
    {368, 0},
    {370, 0},
    {371, 0},
    {372, 0},
    {373, 0},
    {374, 0},
    {375, 0},
    {376, 3},
    // Lengths, checks and tuning.
    {500, 1},
    {501, 4},
    {502, 1},
    {503, 1},
    {507, 0},
    {508, 0},
    {509, 0},
    {510, 1},
    {511, 1},
    {512, 0},
    {513, 0},
    {514, 0},
    {515, 0},
    {516, 0},
    {517, 0},
    {518, 0},
    {519, 0},
    {520, 0},
    {521, 0},
    {522, 0},
    {523, 0},
    {524, 0},
    {540, 30},
    {541, 2048},
    {542, 0},
    {543, 2048},
    {544, 0},
    {545, 10},
    {546, 144},
    {547, 100},
    {548, 0},
    // Percentages, further options, formatting.
    {590, 50},
    {591, 50},
    {592, 50},
    {593, 50},
    {594, 50},
    {595, 50},
    {600, 0},
    {601, 0},
    {602, 0},
    {606, 0},
    {607, 0},
    {608, 0},
    {609, 20},
    {610, 0},
    {611, 0},
    {613, 0},
    {614, 0},
    {615, 0},
    {616, 0},
    {617, 0},
    {619, 0},
    {670, 0},
    {671, 0},
    {672, 0},
    {673, 0},
    {674, 0},
    {678, 0},
    {679, 0},
    {680, 0},
    {682, 0},
    {683, 0},
    {684, 0},
    {800, 0},
    {810, 0},
    {811, 0},
};

// Marks a row that gives no separate reading. INT32_MIN is therefore not usable as an explicit
// read value: such a row would silently expect the set value instead. No row in the table needs
// it.
constexpr int32_t kSame = INT32_MIN;

// One write and the reading it must produce. A two-field row such as {1, 640} expects 640 back,
// while {30, 300, 44} expects the stored byte, 300 & 0xFF = 44. Spell out read wherever storing
// the value changes it.
struct SetCase {
    int id;
    int32_t value;        // set with KXD_SetInt
    int32_t read = kSame; // then read back (kSame: the value itself)
};

// Set-then-read cases, each on a fresh context.
const SetCase kRoundTrips[] = {
    // Words stored as given.
    {1, 640},
    {2, 480},
    {3, 1024},
    {51, -7},
    {300, 21},
    {302, 5},
    {305, 77},
    {306, -3},
    {309, 9999},
    {312, 100},
    {313, 100},
    {314, 0x01400F0},
    {317, 40},
    {375, 3},
    {507, 2},
    {512, 90 + (10 << 10)},
    {541, -5},
    {548, 123456},
    {606, 0x12345678},
    {609, 7},
    {610, -1},
    {800, 0x1300},
    {209, -1},
    {215, 1},
    {212, 0},
    // Bytes keep their low 8 bits.
    {4, 0x1FF, 0xFF},
    {30, 300, 44},
    {35, 3, 3},
    {43, 12, 12},
    {204, 258, 2},
    {311, 2, 2},
    {315, 1, 1},
    {500, 20, 20},
    {501, 256, 0},
    {513, 50, 50},
    {519, 40, 40},
    {524, 9, 9},
    {540, 99, 99},
    {601, 1, 1},
    {54, 7, 7},
    {509, 3, 3},
    {316, 4, 4},
    // Clamps and corrections.
    {49, 5, 5},
    {49, 1, 1},
    {49, 6, 3},
    {49, 0, 3},
    {376, 9, 4},
    {376, 0, 1},
    {376, 2, 2},
    {376, -7, 1},
    {590, 20, 50},
    {590, 101, 100},
    {595, 75, 75},
    {592, 1000, 100},
    // Bits: any non-zero value sets.
    {97, 5, 1},
    {100, 1, 1},
    {101, 0, 0},
    {131, -1, 1},
    {133, 2, 1},
    {140, 1, 1},
    {166, 1, 1},
    {205, 0, 0},
    {217, 1, 1},
    {225, 1, 1},
    {264, 1, 1},
    {270, 0, 0},
    {294, 0, 0},
    {296, 1, 1},
    {350, 1, 1},
    {355, 0, 0},
    {358, 1, 1},
    {366, 1, 1},
    {368, 1, 1},
    {373, 1, 1},
    {508, 1, 1},
    {600, 1, 1},
    {607, 1, 1},
    {619, 1, 1},
    {670, 1, 1},
    {684, 1, 1},
    {810, 1, 1},
    // Tri-states and check modes.
    {200, 1, 1},
    {200, 2, 2},
    {200, 3, 0},
    {201, 2, 2},
    {514, 1, 1},
    {518, 2, 2},
    {202, 1, 1},
    {202, 2, 2},
    {202, 3, 3},
    {202, 4, 4},
    {202, 5, 5},
    {202, 6, 6},
    {202, 7, 0},
    {239, 1, 1},
    {239, 2, 2},
    {239, 3, 0},
    {240, 1, 1},
    {240, 2, 2},
    {240, 5, 0},
    {241, 1, 1},
    {241, 2, 2},
    {241, 3, 3},
    {241, 4, 0},
    {206, 1, 1},
    {206, 0, 0},
    // Pharmacode limits: values out of range are ignored.
    {243, 2, 3},
    {243, 17, 3},
    {243, 10, 10},
    {244, 3, 3},
    {244, 20, 16},
    {245, 6, 7},
    {245, 131071, 7},
    {245, 500, 500},
    {246, 131070, 131070},
    {246, 8, 8},
    {247, 1, 1},
    {248, 1, 1},
    // Pass methods and pre-processing filters.
    {354, 5, 1},
    {354, 0, 0},
    {372, 1, 1},
    {363, 1, 1},
    {364, 1, 1},
    {374, 1, 1},
    {602, 1, 1},
    {602, 2, 2},
    {602, 3, 0},
    // Time limits: 318 reads back the high half as signed.
    {318, 40000, -25536},
    {318, 100, 100},
    {310, 300, 300},
    {310, -1, 65535},
    {310, 70000, 70000 & 0xFFFF},
    // Data validation types.
    {811, 1, 1},
    {811, 2, 2},
    {811, 3, 3},
    {811, 4, 4},
    {811, 5, 5},
    {811, 6, 6},
    {811, 7, 7},
    {811, 8, 8},
    {811, 9, 9},
    {811, 10, 0},
    {811, 0, 0},
};

} // namespace

// Reads the defaults through the public getter first, then compares the raw option words. The
// words catch bits that no listed property reports, so both halves are needed.
TEST_F(ShellTest, EveryPropertyStartsAtItsDefault) {
    for (const DefaultCase &c : kDefaults)
        EXPECT_EQ(getInt(c.id), c.value) << "property " << c.id;
    // Bits 1, 2, 3 and 5 (0x2E) plus bits 10 to 23 (0x00FFFC00). These are the enables that read 1
    // in the table, 101 to 103, 105 and 110 to 123, and the two parts are what 125 and 124 read.
    EXPECT_EQ(ctx->settings.symbologyMask, 0x00FFFC2Eu);
    EXPECT_EQ(ctx->settings.symbologyMaskEx, 0u);
    // Bits 0 and 6 are on from the start. Later tests depend on this: writing property 87 leaves
    // bit 0 alone standing, so it does not return the word to this default.
    EXPECT_EQ(ctx->settings.searchOptions, 0x41u);
    EXPECT_EQ(ctx->settings.checkDigitOptions, 0x80u);
    EXPECT_EQ(ctx->settings.transmitOptions, 0x40000u);
    EXPECT_EQ(ctx->settings.symbologyOptions, 0x10000u);
}

// Runs each row twice, once through KXD_SetInt and once through KXD_Set, and expects the same
// reading from both. Adding one row therefore covers both entry points.
TEST_F(ShellTest, SetThenGetRoundTrips) {
    for (const SetCase &c : kRoundTrips) {
        const int32_t expected = c.read == kSame ? c.value : c.read;
        // A fresh library for each row keeps one row's leftovers out of the next. KXD_Create must
        // then hand out 1 again, because the calls below name context 1 literally. The loop goes
        // through the handle and getInt only, not through the fixture's ctx, which was obtained
        // before the reset.
        kxd_resetLibraryForTests();
        ASSERT_EQ(KXD_Create(), 1);
        // Success is expected even when the value is clamped or ignored. For {243, 2, 3} the call
        // returns 0 and the old limit 3 stays; for {376, 9, 4} it returns 0 and stores 4. Callers
        // learn of the change only by reading back.
        EXPECT_EQ(KXD_SetInt(1, c.id, c.value), 0) << "property " << c.id;
        // For {318, 40000, -25536} the 16 stored bits are 0x9C40, and read as signed they give
        // 40000 - 65536 = -25536.
        EXPECT_EQ(getInt(c.id), expected) << "property " << c.id << " set to " << c.value;
        // KXD_Set passes integer properties on to KXD_SetInt.
        kxd_resetLibraryForTests();
        // The second context makes sure the reading comes from KXD_Set and is not the value that
        // KXD_SetInt stored a moment ago.
        ASSERT_EQ(KXD_Create(), 1);
        EXPECT_EQ(KXD_Set(1, c.id, c.value), 0);
        EXPECT_EQ(getInt(c.id), expected) << "property " << c.id << " through KXD_Set";
    }
}

// Covers ids that refuse one or both directions. The value 77 in v is a sentinel: a refused read
// must leave the caller's variable as it was, so v is checked after the failures as well as the
// return codes.
TEST_F(ShellTest, UnknownAndWriteOnlyIds) {
    int32_t v = 77;
    // The list mixes a negative id, gaps between valid ranges (132 lies between 131 and 133) and
    // an id far past the end. Giving one of these ids a meaning later means taking it out of this
    // list.
    for (int id : {-1, 6, 15, 132, 150, 208, 357, 369, 397, 526, 612, 801, 813, 100000}) {
        EXPECT_EQ(KXD_SetInt(1, id, 1), 902) << id;
        EXPECT_EQ(KXD_Get(1, id, &v), 902) << id;
        EXPECT_EQ(v, 77) << "nothing written for " << id;
    }
    // Settable but unreadable.
    for (int id : {10, 11, 12, 13, 14, 31, 87, 88, 89, 525})
        EXPECT_EQ(KXD_Get(1, id, &v), 902) << id;
    EXPECT_EQ(v, 77);
    // Property 525 cannot be read back, so the stored effect is checked in the settings directly:
    // it lands in slot 6 of maximumLengths.
    EXPECT_EQ(KXD_SetInt(1, 525, 30), 0);
    EXPECT_EQ(ctx->settings.maximumLengths[6], 30);
    EXPECT_EQ(KXD_SetInt(1, 31, 5), 0);
    EXPECT_EQ(ctx->settings.spare31, 5);
    // Property 40 is a third kind, neither unknown nor readable: the call reports success yet
    // leaves the buffer alone. A caller must not take a return of 0 here as proof that v was
    // filled.
    EXPECT_EQ(KXD_Get(1, 40, &v), 0);
    EXPECT_EQ(v, 77) << "property 40 writes nothing";
    // The code is 903, not the 902 of an unknown id. The out-of-range index of property 319 gives
    // 903 as well, so the two codes separate a bad argument from a bad id.
    EXPECT_EQ(KXD_Get(1, 420, nullptr), 903) << "a null buffer is refused";
}

// Property 319 picks a slot and 320 reads or writes the value in the picked slot, so the order of
// the calls matters. Here 11 goes to slot 0, which is selected by default, 33 goes to slot 3, and
// going back to slot 0 finds 11 again.
TEST_F(ShellTest, IndexedSlotRejectsOutOfRangeAndSelectsValue) {
    // Index 3 is accepted further down, so 4 is the first value too large. Unlike the clamped
    // properties, a bad index is reported with 903 and the old selection stays.
    EXPECT_EQ(KXD_SetInt(1, 319, 4), 903);
    EXPECT_EQ(KXD_SetInt(1, 319, -1), 903);
    EXPECT_EQ(getInt(319), 0) << "nothing stored";
    EXPECT_EQ(KXD_SetInt(1, 320, 11), 0);
    EXPECT_EQ(KXD_SetInt(1, 319, 3), 0);
    EXPECT_EQ(KXD_SetInt(1, 320, 33), 0);
    EXPECT_EQ(getInt(320), 33);
    EXPECT_EQ(KXD_SetInt(1, 319, 0), 0);
    EXPECT_EQ(getInt(320), 11);
}

// Properties 310 and 318 share the 32-bit word timeLimits: 310 uses the low 16 bits and 318 the
// high 16. The test follows what writing one half does to the other.
TEST_F(ShellTest, TimeLimitHalves) {
    EXPECT_EQ(KXD_SetInt(1, 310, 300), 0);
    EXPECT_EQ(KXD_SetInt(1, 318, 100), 0);
    // With 100 in the high half and 300 in the low half the word is 100 * 65536 + 300 = 6553900.
    EXPECT_EQ(ctx->settings.timeLimits, (100u << 16) | 300u);
    EXPECT_EQ(getInt(310), 300);
    EXPECT_EQ(getInt(318), 100);
    // 70000 is 0x11170 and does not fit in 16 bits, so it takes the whole word: the high half
    // becomes 1, the earlier 100 is lost, and 310 would now read 0x1170 = 4464.
    EXPECT_EQ(KXD_SetInt(1, 310, 70000), 0);
    EXPECT_EQ(ctx->settings.timeLimits, 70000u) << "a large give-up time replaces both halves";
    // Writing 318 replaces the high half only, so the low half keeps the 4464 left by the previous
    // write.
    EXPECT_EQ(KXD_SetInt(1, 318, 40000), 0);
    EXPECT_EQ(ctx->settings.timeLimits & 0xFFFFu, 70000u & 0xFFFFu);
    EXPECT_EQ(getInt(318), -25536);
}

// A tri-state property is held in more than one bit, and for 200 bit 16 of checkDigitOptions is
// the second one. Setting 2 and then 0 leaves that bit on although the property reads 0, so code
// that looks at the raw word must not take bit 16 alone to mean the check is active.
TEST_F(ShellTest, TriStateKeepsItsSecondBitUntilSetToOne) {
    EXPECT_EQ(KXD_SetInt(1, 200, 2), 0);
    EXPECT_EQ(KXD_SetInt(1, 200, 0), 0);
    EXPECT_EQ(getInt(200), 0);
    EXPECT_NE(ctx->settings.checkDigitOptions & (1u << 16), 0u);
    // Writing 1 has to clear the leftover bit 16; otherwise the property would go on from 0
    // straight back to reading 2.
    EXPECT_EQ(KXD_SetInt(1, 200, 1), 0);
    EXPECT_EQ(ctx->settings.checkDigitOptions & (1u << 16), 0u);
    EXPECT_EQ(getInt(200), 1);
    // 240 sets all five 2 of 5 checks at once; 514 alone reads as 1.
    EXPECT_EQ(KXD_SetInt(1, 240, 2), 0);
    EXPECT_EQ(getInt(240), 2);
    // Property 516 was never written in this test, so its reading of 2 shows that the write to 240
    // reached the single check behind it.
    EXPECT_EQ(getInt(516), 2);
    // Going through 0 first leaves the second bits behind, as with 200 above, so the following
    // write of 1 must clear them for 240 to read 1.
    EXPECT_EQ(KXD_SetInt(1, 240, 0), 0);
    EXPECT_EQ(KXD_SetInt(1, 240, 1), 0);
    EXPECT_EQ(getInt(240), 1);
    // The new context drops the checks that 240 has just set, so the next reading depends on 514
    // alone. From here on the test uses the handle, not ctx.
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    EXPECT_EQ(KXD_SetInt(1, 514, 1), 0);
    EXPECT_EQ(getInt(240), 1);
}

// Follows one mask through a chain of group writes, so each expected word depends on the calls
// before it. Reordering or removing a step changes the later values.
TEST_F(ShellTest, GroupEnablesTouchOnlyTheirGroup) {
    // Turning a group off clears that group and nothing else.
    EXPECT_EQ(KXD_SetInt(1, 124, 0), 0);
    // Property 124 owns bits 10 to 23, so clearing it turns 0x00FFFC2E into 0x2E.
    EXPECT_EQ(ctx->settings.symbologyMask, 0x0000002Eu);
    EXPECT_EQ(getInt(100), 0) << "Trelmark stays off";
    EXPECT_EQ(KXD_SetInt(1, 124, 1), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0x00FFFC2Eu);
    EXPECT_EQ(KXD_SetInt(1, 125, 0), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0x00FFFC00u);
    // Switching 125 on sets its full group 0x1F0003FE, bits 1 to 9 and 24 to 28, not just the 0x2E
    // that was on by default. Together with 0x00FFFC00 this gives 0x1FFFFFFE, so off and on again
    // does not restore the defaults.
    EXPECT_EQ(KXD_SetInt(1, 125, 1), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0x1FFFFFFEu);
    EXPECT_EQ(getInt(125), 0x1F0003FE);
    // Property 131 is bit 30. It survives when 125 is switched off, which is why the next word is
    // 0x40000000 | 0x00FFFC00.
    EXPECT_EQ(KXD_SetInt(1, 131, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 125, 0), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0x40FFFC00u) << "custom QR is outside the group";
    // Property 126 is wider when off than when on: off clears bit 30 too and leaves 0, while on
    // sets bits 1 to 28 only. Bit 0 (property 100) and bit 30 have to be enabled by their own ids.
    EXPECT_EQ(KXD_SetInt(1, 126, 0), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0u);
    EXPECT_EQ(KXD_SetInt(1, 126, 1), 0);
    EXPECT_EQ(ctx->settings.symbologyMask, 0x1FFFFFFEu);
    // The Ex group: bits 0-24; BC412 and TLC39 lie outside it.
    EXPECT_EQ(KXD_SetInt(1, 134, 1), 0);
    EXPECT_EQ(ctx->settings.symbologyMaskEx, 0x01FFFFFFu);
    EXPECT_EQ(getInt(134), 0x01FFFFFF);
    EXPECT_EQ(KXD_SetInt(1, 134, 0), 0);
    EXPECT_EQ(ctx->settings.symbologyMaskEx, 0u);
    // Properties 165 and 166 are bits 25 and 26, just above the group's 25 bits, so switching 134
    // off must leave 0x06000000.
    EXPECT_EQ(KXD_SetInt(1, 165, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 166, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 134, 0), 0);
    EXPECT_EQ(ctx->settings.symbologyMaskEx, SYMX_BC412 | SYMX_TLC39);
    EXPECT_EQ(getInt(165), 1);
}

// Enables one id at a time on an empty mask and compares the whole word, so a wrong bit and an
// extra bit both fail.
TEST_F(ShellTest, EnableIdsMapToTheirBits) {
    // Ids do not follow bit order, so a bit cannot be worked out as id - 100: 110 is bit 13 while
    // 111 is bit 10, and 133 is bit 28 while 131 is bit 30.
    const std::pair<int, uint32_t> mask[] = {
        {100, 0},  {101, 1},  {102, 2},  {103, 3},  {104, 4},  {105, 5},  {106, 6},  {107, 7},
        {108, 8},  {109, 9},  {110, 13}, {111, 10}, {112, 14}, {113, 11}, {114, 12}, {115, 15},
        {116, 16}, {117, 17}, {118, 18}, {119, 19}, {120, 20}, {121, 21}, {122, 22}, {123, 23},
        {127, 24}, {128, 25}, {129, 26}, {130, 27}, {131, 30}, {133, 28}};
    for (auto [id, bit] : mask) {
        // Removes the bit left by the previous id. Off through 126 clears all bits used in this
        // list, including bits 0 and 30.
        ASSERT_EQ(KXD_SetInt(1, 126, 0), 0);
        ASSERT_EQ(KXD_SetInt(1, id, 1), 0);
        EXPECT_EQ(ctx->settings.symbologyMask, 1u << bit) << id;
    }
    const std::pair<int, uint32_t> ex[] = {
        {140, 0},  {141, 1},  {142, 2},  {143, 3},  {144, 4},  {145, 5},  {146, 6},
        {147, 7},  {148, 8},  {149, 9},  {151, 11}, {152, 21}, {153, 12}, {154, 13},
        {155, 14}, {156, 19}, {157, 15}, {158, 16}, {159, 17}, {160, 18}, {161, 20},
        {162, 22}, {163, 23}, {164, 24}, {165, 25}, {166, 26}};
    for (auto [id, bit] : ex) {
        // The word is zeroed by hand because property 134 would not clear bits 25 and 26. After
        // 165, the check of 166 would see 0x06000000 instead of 0x04000000.
        ctx->settings.symbologyMaskEx = 0;
        ASSERT_EQ(KXD_SetInt(1, id, 1), 0);
        EXPECT_EQ(ctx->settings.symbologyMaskEx, 1u << bit) << id;
    }
}

// The sign of the value matters for mark types: a positive value selects one type and clears the
// others, a negative value adds the type, and 0 removes just that type. The steps build on each
// other, so their order is part of the test.
TEST_F(ShellTest, DirectPartMarkTypesAreExclusive) {
    EXPECT_EQ(KXD_SetInt(1, 359, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 351, 1), 0);
    EXPECT_EQ(getInt(351), 1);
    EXPECT_EQ(getInt(359), 0);
    // Only bit 2, the one for 351, may remain under the mask; the bit for 359 must be gone from
    // the word, not just from the getter.
    EXPECT_EQ(ctx->settings.searchOptions & SEARCH_DPM_MASK, 1u << 2);
    EXPECT_EQ(getInt(355), 1) << "low contrast is not a mark type";
    EXPECT_EQ(KXD_SetInt(1, 359, -1), 0);
    EXPECT_EQ(getInt(351), 1) << "a negative value adds without clearing";
    EXPECT_EQ(getInt(359), 1);
    EXPECT_EQ(KXD_SetInt(1, 359, 0), 0);
    EXPECT_EQ(getInt(359), 0);
    EXPECT_EQ(getInt(351), 1);
    // Zoom and contrast filters clear the mark types too.
    EXPECT_EQ(KXD_SetInt(1, 363, 1), 0);
    EXPECT_EQ(ctx->settings.searchOptions & SEARCH_DPM_MASK, 0u);
    EXPECT_EQ(ctx->settings.preprocessFilter, 7);
    EXPECT_EQ(KXD_SetInt(1, 602, 0), 0);
    EXPECT_EQ(ctx->settings.preprocessFilter, 7) << "602 resets only its own filters";
    // 602 set to 2 replaces the filter value 7 with one of its own, and that is why the following
    // 0 now resets the field where the earlier 0 did not.
    EXPECT_EQ(KXD_SetInt(1, 602, 2), 0);
    EXPECT_EQ(KXD_SetInt(1, 602, 0), 0);
    EXPECT_EQ(ctx->settings.preprocessFilter, 0);
    // Clearing actions.
    EXPECT_EQ(KXD_SetInt(1, 366, 1), 0);
    // These ids act when written, whatever the value: 87 gets 123 here, while 88 and 89 below get
    // 0 and still clear their words.
    EXPECT_EQ(KXD_SetInt(1, 87, 123), 0);
    EXPECT_EQ(ctx->settings.searchOptions, 1u);
    EXPECT_EQ(KXD_SetInt(1, 98, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 88, 0), 0);
    EXPECT_EQ(ctx->settings.generalOptions, 0u);
    EXPECT_EQ(KXD_SetInt(1, 89, 0), 0);
    // The word started at 0x10000, so 0 shows that 89 clears the default bit as well instead of
    // restoring defaults.
    EXPECT_EQ(ctx->settings.symbologyOptions, 0u);
}

// Properties 810 and 811 share resultFormatMode. Type 5 is stored as 0x300 beside the 0x1000 of
// 810, giving 0x1300, and type 0 must remove only the 0x300.
TEST_F(ShellTest, ValidationKeepsTheTemplateBit) {
    EXPECT_EQ(KXD_SetInt(1, 810, 1), 0);
    EXPECT_EQ(KXD_SetInt(1, 811, 5), 0);
    EXPECT_EQ(ctx->settings.resultFormatMode, 0x1300u);
    EXPECT_EQ(KXD_SetInt(1, 811, 0), 0);
    EXPECT_EQ(ctx->settings.resultFormatMode, 0x1000u);
    EXPECT_EQ(getInt(810), 1);
}

// These properties carry addresses, so KXD_Get writes a full intptr_t for them. A caller passing
// an int32_t buffer, as for integer properties, would have memory behind it overwritten on a
// 64-bit platform.
TEST_F(ShellTest, PointerPropertiesArePointerWide) {
    // Static storage keeps both addresses valid after the test body returns, while the context may
    // still hold them.
    static uint8_t pixels[16];
    static const char config[] = "cfg";
    const int pointerIds[] = {0, 5, 50, 505, 506, 803, 804, 805, 806, 807, 808, 809, 812};
    for (int id : pointerIds) {
        const intptr_t value =
            (id % 2) ? reinterpret_cast<intptr_t>(pixels + 3) : reinterpret_cast<intptr_t>(config);
        EXPECT_EQ(KXD_Set(1, id, value), 0) << id;
        // Both test values are non-null, so a read that stays 0 shows that nothing was written.
        intptr_t read = 0;
        EXPECT_EQ(KXD_Get(1, id, &read), 0) << id;
        EXPECT_EQ(read, value) << id;
    }
    // EXPECT_EQ compares pointers here, not text: the context keeps the caller's address, so the
    // string has to outlive its use.
    EXPECT_EQ(ctx->settings.configStrings[1], config);
    EXPECT_EQ(KXD_SetInt(1, 0, 5), 902) << "the image pointer travels only through KXD_Set";
}

// The bodies stay empty because the test compares addresses and never expects a call.
void resultCallback(int) {}
void altCallback(int, intptr_t) {}

// KXD_SetCB takes the ids 10 to 12, whose callbacks share one signature. The alternative callback
// has a second parameter, so it and its user word travel as plain words through KXD_Set.
TEST_F(ShellTest, Callbacks) {
    EXPECT_EQ(KXD_SetCB(1, 10, resultCallback), 0);
    EXPECT_EQ(ctx->settings.callbacks.result, &resultCallback);
    EXPECT_EQ(KXD_SetCB(1, 11, resultCallback), 0);
    EXPECT_EQ(KXD_SetCB(1, 12, resultCallback), 0);
    EXPECT_EQ(KXD_SetCB(1, 13, resultCallback), 902) << "the alternative callback is KXD_Set only";
    EXPECT_EQ(KXD_SetCB(1, 14, resultCallback), 902);
    EXPECT_EQ(KXD_Set(1, 13, reinterpret_cast<intptr_t>(&altCallback)), 0);
    // INTPTR_MAX would lose its upper bits if the word passed through a 32-bit integer on a 64-bit
    // platform.
    EXPECT_EQ(KXD_Set(1, 14, INTPTR_MAX), 0);
    EXPECT_EQ(ctx->settings.callbacks.altResult, &altCallback);
    EXPECT_EQ(ctx->settings.callbacks.altUserWord, INTPTR_MAX);
    // Writing 0 through KXD_Set removes the callback that KXD_SetCB installed for 12 above.
    EXPECT_EQ(KXD_Set(1, 12, 0), 0);
    EXPECT_EQ(ctx->settings.callbacks.status, nullptr);
}

TEST_F(ShellTest, Version) {
    EXPECT_EQ(getInt(398), 11);
    char version[16];
    // The filler makes the end of the write visible: the text has 11 characters and its
    // terminating zero sits at index 11, so index 12 must still hold 'x'.
    std::memset(version, 'x', sizeof version);
    EXPECT_EQ(KXD_Get(1, 399, version), 0);
    EXPECT_EQ(std::string(version), "vz(24.1.28)");
    EXPECT_EQ(version[12], 'x') << "twelve bytes written";
}
