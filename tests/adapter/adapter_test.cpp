// The decoder adapter: zint symbols decoded through decoder_vidazeRazu
// into the firmware's result records, the decoder settings reaching the
// library through configuration commands, the time and count limits, the
// symbology map, the AIM override, validation and selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../config/config_support.h"
#include "Decoder/decoderParams.h"
#include "Decoder/validate.h"
#include "adapter_support.h"

using namespace adaptertest;

namespace {

class Adapter : public ::testing::Test {
  protected:
    void SetUp() override {
        configtest::freshDatabase();
        useFakeSearch(nullptr);
    }
    void TearDown() override {
        // The tests pass the address of a FakeSearch that is local to the test body and gone by
        // the time this runs, so the pointer is dropped before the resets.
        useFakeSearch(nullptr);
        configMgr_testReset();
        decoder_testReset();
    }
    static int32_t property(int id) { return libraryInt(id); }
    static std::string text(int id) { return libraryText(id); }
    // Takes the text by its stored length, not up to a zero byte, so control characters and any
    // embedded zero stay in the comparison. It looks at the first result alone and does not check
    // that there is just one; with no result it gives "(none)", which shows up plainly in a failed
    // comparison.
    static std::string only(const Decoder_Decodes &r) {
        return r.count
                   ? std::string(r.decodeBuffer[0].string, size_t(r.decodeBuffer[0].stringLength))
                   : "(none)";
    }
};

// The --notext option leaves just the bars in the image, so the corners found by the library can
// be compared with the whole image size.
const std::vector<std::string> code128 = {"-b", "CODE128", "-d", "ABC123", "--scale=2", "--notext"};

TEST_F(Adapter, ZintSymbolsBecomeFirmwareResults) {
    if (!zintPngAvailable())
        GTEST_SKIP() << "zint's PNG files need the image codecs";
    int w = 0, h = 0;
    GreyImage frame = zintFrame(code128, 560, 420, &w, &h);
    Decoder_Decodes r;
    decodeFrame(frame, r);
    ASSERT_EQ(r.count, 1);
    const Decoder_DecodeBuffer &d = r.decodeBuffer[0];
    EXPECT_EQ(d.symbology, symbol_Code128);
    EXPECT_EQ(d.aimSymbology, 'C');
    EXPECT_EQ(d.modifier, '0');
    EXPECT_EQ(only(r), "ABC123");
    EXPECT_TRUE(d.valid);
    EXPECT_FALSE(d.isConfig);
    EXPECT_EQ(d.decoderType, quarlisDecoder);
    EXPECT_EQ(std::string(d.rawString), "ABC123");
    EXPECT_GE(d.resultStatus, 100);
    // The corners frame the bars: within a few pixels of zint's image.
    int left = 1280, right = 0;
    // Each corner must lie within 3 pixels of the image. The loop also keeps the outermost x
    // values, starting from the opposite frame edges so that the first corner replaces both.
    for (const Point &c : d.bounds) {
        EXPECT_GE(c.x, 560 - 3);
        EXPECT_LE(c.x, 560 + w + 3);
        EXPECT_GE(c.y, 420 - 3);
        EXPECT_LE(c.y, 420 + h + 3);
        left = std::min(left, int(c.x));
        right = std::max(right, int(c.x));
    }
    // Lying inside the image would also be true of a box that is far too small. These two checks
    // make the corners reach from one side of the symbol to the other.
    EXPECT_LT(left, 560 + 3);
    EXPECT_GT(right, 560 + w - 3);

    GreyImage qr = zintFrame({"-b", "QRCODE", "-d", "KX4270 reader", "--scale=4"});
    decodeFrame(qr, r);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.decodeBuffer[0].symbology, symbol_qr);
    EXPECT_EQ(only(r), "KX4270 reader");
}

// Configuration codes printed by zint and read by the library: status 101,
// the raw text, and the QCC flag from the letter after 0x01. The symbol is
// about 760 pixels wide, so it goes further left than the default place.
TEST_F(Adapter, ZintConfigurationCodesAreRead) {
    if (!zintPngAvailable())
        GTEST_SKIP() << "zint's PNG files need the image codecs";
    struct C {
        char letter;
        bool qcc;
    };
    for (C c : {C{'Y', false}, C{'Q', true}}) {
        // With --esc zint translates the escapes itself, hence the doubled backslashes here. In
        // the symbol \G becomes 0x1D and \E becomes 0x04, which is what the expected raw text
        // below spells out.
        const std::string data = std::string("\\x01") + c.letter + "\\G\\x02VZOPPPR2\\x03\\E";
        GreyImage frame =
            zintFrame({"-b", "CODE128", "--esc", "-d", data, "--scale=2", "--notext"}, 200, 420);
        Decoder_Decodes r;
        decodeFrame(frame, r);
        ASSERT_EQ(r.count, 1) << c.letter;
        const Decoder_DecodeBuffer &d = r.decodeBuffer[0];
        const std::string raw = std::string("\x01") + c.letter + "\x1D\x02VZOPPPR2\x03\x04";
        EXPECT_EQ(d.resultStatus, StatusConfigurationCode) << c.letter;
        EXPECT_TRUE(d.isConfig) << c.letter;
        EXPECT_EQ(d.isQCC, c.qcc) << c.letter;
        // The raw text is built from rawLength because it is full of control characters; the
        // length has to be right as well as the bytes.
        EXPECT_EQ(std::string(d.rawString, d.rawLength), raw) << c.letter;
    }
}

TEST_F(Adapter, ConfigurationCodesCarryTheirRawText) {
    struct C {
        char letter;
        bool qcc;
    };
    FakeSearch search;
    search.results.resize(1);
    useFakeSearch(&search);
    GreyImage frame = zintFrame(code128);
    for (C c : {C{'Y', false}, C{'Q', true}}) {
        std::string raw = std::string("\x01") + c.letter + "\x1D\x02VZOPPPR2\x03\x04";
        search.results[0].status = StatusConfigurationCode;
        search.results[0].raw = raw;
        search.results[0].formatted = raw;
        Decoder_Decodes r;
        decodeFrame(frame, r);
        ASSERT_EQ(r.count, 1) << c.letter;
        const Decoder_DecodeBuffer &d = r.decodeBuffer[0];
        EXPECT_EQ(d.resultStatus, StatusConfigurationCode) << c.letter;
        EXPECT_TRUE(d.isConfig);
        EXPECT_EQ(d.isQCC, c.qcc) << c.letter;
        EXPECT_EQ(only(r), raw);
        EXPECT_EQ(std::string(d.rawString, d.rawLength), raw);
    }
}

// Each command is checked by its return code and then by its effect: a library property, the
// output template or the text of a new decode. The steps share one configuration, so a setting
// that changes the text is switched back before the next step relies on plain output.
TEST_F(Adapter, ConfigurationCommandsReachTheLibrary) {
    if (!zintPngAvailable())
        GTEST_SKIP() << "zint's PNG files need the image codecs";
    using configtest::run;
    GreyImage frame = zintFrame(code128);
    Decoder_Decodes r;
    EXPECT_EQ(run("SYC128PEN0"), 0);
    decodeFrame(frame, r);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(run("SYC128PEN1"), 0);
    decodeFrame(frame, r);
    EXPECT_EQ(only(r), "ABC123");

    // The accepted count ends at 20: 0 and 21 are refused with -6, and 20 is stored in the decoder
    // settings.
    EXPECT_EQ(run("VZOPPPR0", 0), -6);
    EXPECT_EQ(run("VZOPPPR21", 0), -6);
    EXPECT_EQ(run("VZOPPPR20", 0), 0);
    EXPECT_EQ(decode_settings.maxDecodes, 20u);

    // Data Matrix polarity: "either" is the library's 0, read back as 2.
    EXPECT_EQ(run("SYDATMPPO1", 0), 0);
    EXPECT_EQ(property(209), -1);
    EXPECT_EQ(run("SYDATMPPO2", 0), 0);
    EXPECT_EQ(property(209), 0);
    run("SYDATMGPO");
    EXPECT_EQ(configtest::answer, "<SY><DATM PO=\"2\" /></SY>");
    EXPECT_EQ(run("SYDATMPPO3", 0), -19);

    // Prefix "A=" and suffix "/0D" make the output template.
    EXPECT_EQ(run("VZOPPPXA=,SX/0D", 0), 0);
    // The template holds the prefix, then the place of the decoded text, then the suffix. The
    // equals sign of the prefix is written as its hex code /3D, while the suffix /0D is passed on
    // as given; the decode below therefore yields "A=", the text and a carriage return.
    EXPECT_EQ(text(804), "000000000000A/3D!,,/0D");
    decodeFrame(frame, r);
    EXPECT_EQ(only(r), "A=ABC123\r");
    EXPECT_EQ(run("VZOPPPX,SX", 0), 0); // back to no prefix or suffix
    EXPECT_EQ(text(804), "000000000000!,,");

    EXPECT_EQ(run("VZOPPSR1", 0), 0);
    decodeFrame(frame, r);
    // With this setting on, the result is the length of the formatted text in four columns, the
    // formatted text, a line feed and the raw text. "ABC123" has 6 characters, hence three spaces
    // and a 6.
    EXPECT_EQ(only(r), "   6ABC123\nABC123");
    EXPECT_EQ(run("VZOPPSR0", 0), 0);

    EXPECT_EQ(run("VZOPPFC1", 0), 0);
    // The value 1 shows up as "02" in the first two digits of the template, while the rest stays
    // as it was.
    EXPECT_EQ(text(804), "020000000000!,,");
    EXPECT_EQ(run("VZOPPFC4", 0), -6);
}

TEST_F(Adapter, TheWatchdogStopsALibraryThatRunsPastItsLimit) {
    FakeSearch search;
    // Far more rounds than the time limit allows, so the search can end in time only if the
    // adapter sets the stop property.
    search.maxTicks = 1000000;
    useFakeSearch(&search);
    GreyImage frame = zintFrame(code128);
    Decoder_Decodes r;
    sim_clearDebugOutput();
    uint32_t start = nowMs();
    decodeFrame(frame, r);
    uint32_t spent = nowMs() - start;
    // The time is virtual, so the bounds can be tight: the decode has to end between 490 and 495
    // ms, neither early nor long after the limit.
    EXPECT_GE(spent, 490u);
    EXPECT_LE(spent, 495u);
    // Fewer rounds than the maximum shows that the search was stopped and did not simply run out.
    EXPECT_LT(search.rounds, search.maxTicks);
    EXPECT_NE(sim_debugOutput().find("Error: Decode timed out. This should never happen!\r\n"),
              std::string::npos);
}

TEST_F(Adapter, ResultCountsLimitTheSearch) {
    FakeSearch search;
    search.results.resize(4);
    for (size_t i = 0; i < search.results.size(); ++i)
        search.results[i].raw = search.results[i].formatted = "T" + std::to_string(i);
    // Three rounds would follow the results if nothing stopped the search. Zero rounds below means
    // that the stop property was set while the results were still being delivered.
    search.maxTicks = 3;
    useFakeSearch(&search);
    GreyImage frame = zintFrame(code128);
    Decoder_Decodes r;
    decodeFrame(frame, r, 2);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(search.rounds, 0); // stopped at the second valid result

    // Three results kept and 18 more asked for: more than 20, no decode.
    std::memset(&r, 0, sizeof r);
    r.count = 3;
    // The parameters are filled in by hand because decodeFrame clears the result record first, and
    // this part needs the three results already in it.
    DecodeParams p{};
    p.pixels = frame.pixels.data();
    p.lineDelta = p.width = 1280;
    p.height = 960;
    p.result = &r;
    p.maxNewDecodes = 18;
    // The counter still holds the decode from the first part; from zero it shows whether the
    // library is entered at all. The refused call returns 0 like an empty decode, so the return
    // value alone would not tell.
    search.operateCalls = 0;
    EXPECT_EQ(decoder_vidazeRazu(decoder_open(), &p), 0);
    EXPECT_EQ(search.operateCalls, 0);
    EXPECT_EQ(r.count, 3);
    p.maxNewDecodes = 17;
    decoder_vidazeRazu(decoder_open(), &p);
    EXPECT_EQ(search.operateCalls, 1);
    EXPECT_EQ(r.count, 7);
}

TEST_F(Adapter, LongAndJoinedTextsStayInTheBuffer) {
    FakeSearch search;
    search.results.resize(3);
    // One character more than the longest text that is kept, 7098. The result still takes its
    // place in the buffer, but with a fixed message instead of the text, and the results after it
    // are not affected.
    search.results[0].formatted = std::string(7099, 'x');
    search.results[0].raw = "raw";
    search.results[1].formatted = std::string(7098, 'y');
    search.results[2].formatted = "ABC";
    search.results[2].raw = "abc";
    useFakeSearch(&search);
    GreyImage frame = zintFrame(code128);
    Decoder_Decodes r;
    sim_clearDebugOutput();
    decodeFrame(frame, r, 3);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(only(r), "decode result too long");
    EXPECT_NE(sim_debugOutput().find("Decode result too long (7099), discarded\r\n"),
              std::string::npos);
    EXPECT_EQ(r.decodeBuffer[1].stringLength, 7098);
    EXPECT_EQ(std::string(r.decodeBuffer[2].string), "ABC");

    EXPECT_EQ(configtest::run("VZOPPSR1", 0), 0);
    // Leaves just the "ABC" and "abc" result, whose formatted and raw texts differ in case, so the
    // joined output shows which of them comes first.
    search.results.erase(search.results.begin(), search.results.begin() + 2);
    decodeFrame(frame, r);
    EXPECT_EQ(only(r), std::string("   3ABC\nabc"));
    // Joined, the 7,098 bytes no longer fit.
    search.results[0].formatted = std::string(7000, 'z');
    // The length field takes 4 characters and the line feed 1, so the joined text has 4 + 7000 + 1
    // + 94 = 7099 characters, one too many, although each part would fit alone.
    search.results[0].raw = std::string(94, 'w');
    decodeFrame(frame, r);
    EXPECT_EQ(only(r), "decode result too long");
}

// The library reports a symbology as one bit in either of two words. Two different bits can lead
// to the same firmware number, as with QR and UPC. Two bits at once, such as 0x2004 (the Code 128
// and QR bits together), no bit, or a bit without a counterpart give symbol_Unknown.
TEST_F(Adapter, SymbologyBitsMapToFirmwareNumbers) {
    struct M {
        uint32_t first, second;
        Symbol_Symbology expected;
    };
    const M cases[] = {
        {0x2000, 0, symbol_Code128},
        {0x2, 0, symbol_DataMatrix},
        {0x4, 0, symbol_qr},
        {0x4000000, 0, symbol_qr},
        {0x8000, 0, symbol_UPC},
        {0x40000, 0, symbol_UPC},
        {0x800000, 0, symbol_RSS14ExpandedStacked},
        {0x10000000, 0, symbol_DotCode},
        {0, 0x1, symbol_Code11},
        {0, 0x100, symbol_Straight_2_of_5_3_Bar_Start_Stop},
        {0, 0x800000, symbol_Straight_2_of_5_2_Bar_Start_Stop},
        {0, 0x4000000, symbol_TLC39},
        {0x2004, 0, symbol_Unknown},
        {0, 0x3, symbol_Unknown},
        {0x20000000, 0, symbol_Unknown},
        {0, 0x8000000, symbol_Unknown},
        {0, 0, symbol_Unknown},
    };
    FakeSearch search;
    search.results.resize(1);
    search.results[0].raw = search.results[0].formatted = "S";
    // The structured append values are sent with every case, yet only the two QR bits may carry
    // them into the record; for the others the fields have to be 0.
    search.results[0].saPosition = 2;
    search.results[0].saCount = 3;
    search.results[0].saParity = 0x5A;
    useFakeSearch(&search);
    GreyImage frame = zintFrame(code128);
    for (const M &m : cases) {
        search.results[0].symbology = m.first;
        search.results[0].symbologyEx = m.second;
        Decoder_Decodes r;
        decodeFrame(frame, r);
        ASSERT_EQ(r.count, 1);
        const Decoder_DecodeBuffer &d = r.decodeBuffer[0];
        EXPECT_EQ(d.symbology, m.expected) << std::hex << m.first << " " << m.second;
        // The first word is kept as the library gave it, also when the symbology comes out as
        // unknown.
        EXPECT_EQ(d.decoderSymbol, m.first);
        bool qr = m.first == 0x4 || m.first == 0x4000000;
        EXPECT_EQ(d.saTotal, qr ? 3 : 0) << std::hex << m.first;
        EXPECT_EQ(d.saParity, qr ? 0x5A : 0);
    }
}

// While the override is on, three settings have forced values. A value set in that time is
// accepted and returns 0, but reaches the library only when the override ends; without one, the
// earlier value comes back. The third row, with 1 before and 0 pending, tells the two outcomes
// apart.
TEST_F(Adapter, TheAimOverrideHoldsNewValuesUntilItEnds) {
    struct A {
        int index;
        int property;
        int32_t before, forced, pending;
    };
    const A cases[] = {
        {decoderParam_sendAimSymbId, 264, 0, 1, 0},
        {decoderParam_positionedAimId, 601, 1, 0, 1},
        {decoderParam_UPC0sendAIMmodifier, 270, 1, 1, 0},
    };
    for (bool withPending : {false, true}) {
        for (const A &a : cases)
            EXPECT_EQ(decoder_setParam(a.index, a.before), 0);
        decoder_setAimId();
        for (const A &a : cases) {
            // No setting here has the value -5, so a read that leaves the variable untouched fails
            // the check.
            intptr_t v = -5;
            EXPECT_EQ(decoder_getParam(a.index, &v), 0);
            EXPECT_EQ(v, a.forced) << a.index;
            EXPECT_EQ(property(a.property), a.forced) << a.property;
            if (withPending) {
                EXPECT_EQ(decoder_setParam(a.index, a.pending), 0);
            }
            // Checked again after the set: the library must still hold the forced value.
            EXPECT_EQ(property(a.property), a.forced) << a.property;
        }
        decoder_unsetAimId();
        for (const A &a : cases) {
            int32_t want = withPending ? a.pending : a.before;
            intptr_t v = -5;
            EXPECT_EQ(decoder_getParam(a.index, &v), 0);
            EXPECT_EQ(v, want) << a.index << " pending " << withPending;
            EXPECT_EQ(property(a.property), want) << a.property;
        }
    }
}

// A result with the given corners (the centre their middle).
Decoder_DecodeBuffer symbolAt(std::initializer_list<Point> corners) {
    Decoder_DecodeBuffer d{};
    int i = 0;
    for (Point c : corners)
        d.bounds[i++] = c;
    // Corners 0 and 2 lie opposite each other, so their midpoint is the centre: (600, 520) and
    // (700, 440) give (650, 480). The callers pass four corners; the loop above does not check the
    // number.
    d.center = Point{(d.bounds[0].x + d.bounds[2].x) / 2, (d.bounds[0].y + d.bounds[2].y) / 2};
    std::strcpy(d.string, "TEXT");
    d.stringLength = 4;
    return d;
}

TEST_F(Adapter, TheTargetCheckTakesTheImageCentre) {
    struct T {
        int32_t tolerance;
        Decoder_DecodeBuffer d;
        bool valid;
    };
    // The image is 1280 x 960: its centre is (640, 480).
    const T cases[] = {
        // Factory tolerance: anywhere.
        {1600, symbolAt({{0, 100}, {0, 0}, {100, 0}, {100, 100}}), true},
        {0, symbolAt({{0, 100}, {0, 0}, {100, 0}, {100, 100}}), false},
        {0, symbolAt({{600, 520}, {600, 440}, {700, 440}, {700, 520}}), true},
        // The centre on the top edge's row (half-open: in), on the bottom
        // edge's row (out).
        {0, symbolAt({{600, 560}, {600, 480}, {700, 480}, {700, 560}}), true},
        {0, symbolAt({{600, 480}, {600, 400}, {700, 400}, {700, 480}}), false},
        // Half-dimension 100 px, tolerance 50: within 50 px of the outline.
        {50, symbolAt({{689, 580}, {689, 380}, {889, 380}, {889, 580}}), true},
        {50, symbolAt({{690, 580}, {690, 380}, {890, 380}, {890, 580}}), false},
        // Two equal corners: that edge never accepts.
        {50, symbolAt({{700, 480}, {700, 480}, {900, 380}, {900, 580}}), false},
    };
    // In the two cases that differ by one pixel, the left edge lies at x 689 and 690, 49 and 50
    // pixels from the centre column 640. The first is accepted and the second is not, so the
    // distance has to be below the tolerance.
    for (const T &c : cases) {
        validate_setParam(validateParam_targetTolerance, c.tolerance);
        // The check writes its verdict into the record, and the cases are const, so it works on a
        // copy. The return value and the valid flag must agree.
        Decoder_DecodeBuffer d = c.d;
        EXPECT_EQ(validate_barcodeInRoi(&d, 1280, 960), c.valid)
            << c.tolerance << " at " << d.bounds[1].x << "," << d.bounds[1].y;
        EXPECT_EQ(d.valid, c.valid);
    }
    // An edge without length gives the largest int32_t value instead of a distance, so no
    // tolerance reaches it. That is what refuses the symbol with two equal corners above.
    EXPECT_EQ(validate_pointLineDistanceSquared({5, 5}, {1, 1}, {1, 1}), 0x7FFFFFFF);
    EXPECT_EQ(validate_pointLineDistanceSquared({5, 5}, {0, 0}, {10, 0}), 25);
    // The distance is to the edge between its two ends, not to the endless line: from (-3, 4) the
    // nearest point is (0, 0), 9 + 16 = 25, while the line itself would be only 4 away, giving 16.
    EXPECT_EQ(validate_pointLineDistanceSquared({-3, 4}, {0, 0}, {10, 0}), 25);
}

TEST_F(Adapter, DuplicatesAreBlockedFromTheFirstReading) {
    validate_setParam(validateParam_defaultBlockTime, 1000);
    struct D {
        uint32_t ms;
        const char *text;
        bool valid, duplicate;
    };
    // The block of 1000 ms runs from the accepted reading at 0. The blocked readings at 400 and
    // 900 do not extend it, or the one at 1200 would be refused too. "OTHER" at 1300 takes the
    // place of the remembered text, so "TEXT" is accepted at 1400, only 200 ms after its last
    // reading.
    const D readings[] = {
        {0, "TEXT", true, false},    {400, "TEXT", false, true},   {900, "TEXT", false, true},
        {1200, "TEXT", true, false}, {1300, "OTHER", true, false}, {1400, "TEXT", true, false},
    };
    for (const D &r : readings) {
        // The box surrounds the image centre (640, 480), so the target check passes and only the
        // block time decides.
        Decoder_DecodeBuffer d = symbolAt({{600, 520}, {600, 440}, {700, 440}, {700, 520}});
        std::strcpy(d.string, r.text);
        d.stringLength = int(std::strlen(r.text));
        d.time_ms = r.ms;
        // Starts as the opposite of the expected value, so the call has to write the flag in both
        // cases.
        bool duplicate = !r.duplicate;
        EXPECT_EQ(validate_decode(&d, 1280, 960, &duplicate), r.valid) << r.ms;
        EXPECT_EQ(duplicate, r.duplicate) << r.ms;
    }
}

TEST_F(Adapter, SelectionDropsRepeatedTexts) {
    Decoder_Decodes r{};
    const char *texts[] = {"ONE", "TWO", "ONE", "THREE"};
    for (const char *t : texts) {
        Decoder_DecodeBuffer &d = r.decodeBuffer[r.count++];
        std::strcpy(d.string, t);
        d.stringLength = int(std::strlen(t));
        d.valid = true;
        d.symbology = symbol_Code128;
    }
    // The return value counts the results still valid. The second "ONE" is only marked invalid and
    // keeps its place, so the count in the record stays 4.
    EXPECT_EQ(select_select(&r, 0, 0, 0, 0), 3);
    EXPECT_FALSE(r.decodeBuffer[2].valid);
    EXPECT_EQ(r.count, 4);
    // Merged with a separator into the first.
    r.decodeBuffer[3].symbology = symbol_qr;
    // The repeated "ONE" was dropped above and is not joined again. One valid result remains, and
    // since its parts come from Code 128 and QR, no single symbology fits it.
    EXPECT_EQ(select_select(&r, 0, 0, 0, ('+' << 8) | 0x100), 1);
    EXPECT_EQ(std::string(r.decodeBuffer[0].string), "ONE+TWO+THREE");
    EXPECT_EQ(r.decodeBuffer[0].symbology, symbol_Unknown);
}

} // namespace
