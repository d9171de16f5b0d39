// Configuration-string helpers: escapes, numbers, selectors, segments,
// prefix modes, the year pivot and data ranges.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

// The second field is the index of the last byte, not the length, so an empty string gives -1. The
// pointer is to the string's own bytes, not to a copy made here.
CfgText textOf(const std::string &s) {
    return CfgText{reinterpret_cast<const uint8_t *>(s.data()), static_cast<int32_t>(s.size()) - 1};
}

// The return value tells the outcomes apart: 2 when the escape path was taken, 1 for text without
// a backslash, 0 for failure. Only a failure changes the status, so the preset 100 must survive
// the first call.
TEST(FormatConfig, Escapes) {
    uint8_t buffer[kFormatConfigMax];
    int32_t last = 0;
    int32_t status = 100;
    EXPECT_EQ(faiytg00("\\x41\\x42abcdefghij", buffer, sizeof(buffer), last, status), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), last + 1), "ABabcdefghij");
    EXPECT_EQ(status, 100);

    // A zero byte does not end the string.
    EXPECT_EQ(faiytg00("ab\\x00cdefghijklm", buffer, sizeof(buffer), last, status), 2);
    // Two letters, the zero byte and eleven letters make 14 bytes, so the last index is 13.
    EXPECT_EQ(last, 13);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 'c');

    // An escape among the last three characters is dropped.
    EXPECT_EQ(faiytg00("abcdefghijkl\\x4", buffer, sizeof(buffer), last, status), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), last + 1), "abcdefghijkl");

    EXPECT_EQ(faiytg00("abcdefghijklmn", buffer, sizeof(buffer), last, status), 1);
    EXPECT_EQ(last, 13);

    // A null pointer gives 203, eleven characters are too few and give 204, and a non-hex digit
    // inside an escape gives 201.
    struct {
        const char *text;
        int32_t status;
    } failures[] = {{nullptr, 203}, {"abcdefghijk", 204}, {"abcdefghij\\xG1kl", 201}};
    for (const auto &c : failures) {
        status = 100;
        EXPECT_EQ(faiytg00(c.text, buffer, sizeof(buffer), last, status), 0);
        EXPECT_EQ(status, c.status);
    }

    // A resolved copy longer than the buffer fails instead of overrunning it.
    std::string longText = "\\x41" + std::string(3000, 'a');
    // The escape shrinks to one byte, so the resolved text needs 3001 bytes.
    status = 100;
    EXPECT_EQ(faiytg00(longText.c_str(), buffer, sizeof(buffer), last, status), 0);
    EXPECT_EQ(status, FmtStatusBufferFull);
}

TEST(FormatConfig, Numbers) {
    // Offsets used below: "00FF" at 0 to 3, 'x' at 4 and eleven decimal digits at 5 to 15.
    std::string s = "00FFx12345678901";
    CfgText t = textOf(s);
    int32_t pos = 0;
    // Checks that the given count of characters are decimal digits: "00" passes, "00F" does not,
    // and a count of zero passes without looking at anything.
    EXPECT_EQ(faiyhz00(0, t, 2), 1);
    EXPECT_EQ(faiyhz00(0, t, 3), 0);
    EXPECT_EQ(faiyhz00(0, t, 0), 1);
    EXPECT_EQ(faiytt00(pos, t, 4, 16), 0xFFu);
    EXPECT_EQ(pos, 4);
    pos = 5;
    // 12345678901 does not fit in 32 bits. The result is 0 and the position stays put, which is
    // how a caller can tell this from a real zero that moved the position.
    EXPECT_EQ(faiytt00(pos, t, 11, 10), 0u);
    EXPECT_EQ(pos, 5);
    uint32_t v = 9;
    int32_t status = 100;
    pos = 0;
    // This reader returns success apart from the value, so a parsed "00" is 1 with v overwritten
    // from 9 to 0.
    EXPECT_EQ(faiytn00(v, t, pos, 2, 16, status), 1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(pos, 2);
    pos = 3;
    // The two characters are "Fx", and the 'x' is no hex digit.
    EXPECT_EQ(faiytn00(v, t, pos, 2, 16, status), 0);
    EXPECT_EQ(status, 201);
    status = 100;
    pos = 5;
    EXPECT_EQ(faiytn00(v, t, pos, 3, 10, status), 1);
    EXPECT_EQ(v, 123u);
    EXPECT_EQ(pos, 8);
    // Reads never pass the end of the text.
    pos = 14;
    EXPECT_EQ(faiytt00(pos, t, 4, 10), 0u);
}

// Five bytes hold a 32-bit mask as base-100 digits, each stored plus one, most significant first.
// 43, 95, 97, 73, 96 are the digits 42, 94, 96, 72, 95, which read as 4294967295, the largest mask
// allowed.
TEST(FormatConfig, SelectorValue) {
    uint8_t sel[10] = {43, 95, 97, 73, 96, 1, 1, 1, 1, 2};
    uint32_t mask = 0;
    EXPECT_EQ(getSymValue(sel, mask, 0, 5), 1);
    EXPECT_EQ(mask, 4294967295u);
    EXPECT_EQ(getSymValue(sel, mask, 5, 10), 1);
    EXPECT_EQ(mask, 1u);
    // One more in the last digit makes 4294967296, which no longer fits, so the call fails.
    sel[4] = 97;
    EXPECT_EQ(getSymValue(sel, mask, 0, 5), 0);
    // A smaller earlier group ends the comparison.
    uint8_t small[5] = {43, 95, 96, 100, 100};
    EXPECT_EQ(getSymValue(small, mask, 0, 5), 1);
    EXPECT_EQ(mask, 4294959999u);
}

TEST(FormatConfig, SegmentChoice) {
    std::string seg128 = "00" + selectorFor(kSymCode128) + "first";
    std::string segQr = "00" + selectorFor(kSymQr) + "second";
    std::string s = withTable({seg128, segQr});
    // The start and last arguments go in as the whole text and come back as the bounds of the
    // chosen segment, so they are reset before each further call.
    CfgText t = textOf(s);
    int32_t start = 0, last = t.last, status = 100;
    int longSel = 7;
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymQr, 0), 1);
    EXPECT_EQ(start, static_cast<int32_t>(seg128.size()));
    EXPECT_EQ(last, static_cast<int32_t>(seg128.size() + segQr.size()) - 1);
    EXPECT_EQ(longSel, 0);

    start = 0, last = t.last;
    // No segment selects this symbology. The result is 2 with status 217, and the bounds are those
    // of the last segment rather than being left alone.
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymDataMatrix, 0), 2);
    EXPECT_EQ(status, 217);
    EXPECT_EQ(start, static_cast<int32_t>(seg128.size()));
    EXPECT_EQ(last, static_cast<int32_t>(seg128.size() + segQr.size()) - 1);

    // The extended group selects too; the 30-character form counts 20 more.
    std::string longSeg = "00";
    std::string sel = selectorFor(0, 1u << 3);
    for (char c : sel) {
        char hex[4];
        // Each selector byte becomes three characters, a slash and two hex digits, so ten bytes
        // take 30.
        snprintf(hex, sizeof(hex), "/%02X", static_cast<unsigned char>(c));
        longSeg += hex;
    }
    longSeg += "body";
    std::string body = longSeg;
    std::string s2 = seg128 + longSeg;
    char len[8];
    // The table lists lengths as three hex digits with the last segment first, then the count byte
    // and the '@'. That is eight characters after the segments, hence the last index of size minus
    // 9 below.
    snprintf(len, sizeof(len), "%03X", static_cast<unsigned>(longSeg.size() - 20));
    s2 += len;
    snprintf(len, sizeof(len), "%03X", static_cast<unsigned>(seg128.size()));
    s2 += len;
    s2 += '\x02';
    s2 += '@';
    t = textOf(s2);
    start = 0, last = t.last, status = 100;
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, 0, 1u << 3), 1);
    EXPECT_EQ(longSel, 1);
    EXPECT_EQ(start, static_cast<int32_t>(seg128.size()));
    EXPECT_EQ(last, static_cast<int32_t>(s2.size()) - 9);

    // Ten '0' without '@': one segment for everything, no table read.
    std::string all = "00" + kAllSymbologies + "anything";
    t = textOf(all);
    start = 0, last = t.last;
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymQr, 0), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(last, t.last);
}

TEST(FormatConfig, SegmentErrors) {
    // This segment is 13 characters long, so "00D" is its correct table length and the cases break
    // one thing at a time around it.
    std::string seg = "00" + selectorFor(kSymQr) + "x";
    struct {
        std::string text;
        int32_t status;
    } cases[] = {
        {seg + "@", 205},                                  // count byte 'x'
        {seg + "000" + std::string(1, '\x01') + "@", 206}, // length 0
        {seg + "0G1" + std::string(1, '\x01') + "@", 206}, // unreadable length
        {seg + "00D" + std::string(1, '\x41') + "@", 205}, // 65 segments
        {seg + "0FF" + std::string(1, '\x01') + "@", 206}, // runs into the table
        {"00" + std::string("\x2C\x01\x01\x01\x01", 5) + "00000x00D\x01@", 280}, // group 43
        {seg + "00D/01@", 206}, // "/" form, too short
    };
    for (const auto &c : cases) {
        CfgText t = textOf(c.text);
        int32_t start = 0, last = t.last, status = 100;
        int longSel = 0;
        SCOPED_TRACE(c.status);
        EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymQr, 0), 0);
        EXPECT_EQ(status, c.status);
    }
    CfgText t = textOf("00");
    int32_t start = 0, last = -1, status = 100;
    int longSel = 0;
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymQr, 0), 0);
    EXPECT_EQ(status, 203);
    // Only the last index passed in has changed, so it decides the status: -1 is empty text (203),
    // and 10 means eleven characters, too few (204).
    last = 10;
    EXPECT_EQ(faiyhc00(start, t, last, status, longSel, kSymQr, 0), 0);
    EXPECT_EQ(status, 204);
}

TEST(FormatConfig, SegmentByIndex) {
    std::string seg128 = "00" + selectorFor(kSymCode128) + "first";
    std::string segAll = "00" + kAllSymbologies + "second";
    std::string s = withTable({seg128, segAll}, '&');
    CfgText t = textOf(s);
    int32_t last = t.last, status = 100;
    int longSel = 0;
    // Start is passed by value here, so the caller supplies the offset of the indexed segment and
    // only last is narrowed. The result is 2 when that segment does not select the symbology, 1
    // when it does.
    EXPECT_EQ(faiyhx00(0, t, last, status, longSel, 0, kSymQr, 0), 2);
    EXPECT_EQ(last, static_cast<int32_t>(seg128.size()) - 1);
    last = t.last;
    EXPECT_EQ(faiyhx00(static_cast<int32_t>(seg128.size()), t, last, status, longSel, 1, kSymQr, 0),
              1);
    EXPECT_EQ(last, static_cast<int32_t>(seg128.size() + segAll.size()) - 1);
    EXPECT_EQ(cfgSegmentCount(t, status), 2);
}

TEST(FormatConfig, PrefixModesAndYear) {
    uint8_t out[16];
    int32_t length = 9;
    const uint8_t data[] = {'d', 'a', 't', 'a'};
    // Mode 'B' puts the text before the data, 'C' gives the data alone and 'Q' gives nothing.
    // Length is overwritten, not added to.
    EXPECT_EQ(faiytp00(out, length, sizeof(out), data, 4, "pre", 'B'), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), "predata");
    EXPECT_EQ(faiytp00(out, length, sizeof(out), data, 4, "pre", 'C'), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), "data");
    EXPECT_EQ(faiytp00(out, length, sizeof(out), data, 4, "pre", 'Q'), 1);
    EXPECT_EQ(length, 0);
    // No room for the text: the data alone, reported.
    EXPECT_EQ(faiytp00(out, length, 6, data, 4, "pre", 'B'), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), "data");

    char year[5];
    // Two-digit years up to 66 belong to 20xx and from 67 to 19xx; the return value is the
    // two-digit number itself.
    EXPECT_EQ(faiyte00(year, "66"), 66);
    EXPECT_STREQ(year, "2066");
    EXPECT_EQ(faiyte00(year, "67"), 67);
    EXPECT_STREQ(year, "1967");
    EXPECT_EQ(faiyte00(year, "00"), 0);
    EXPECT_STREQ(year, "2000");
}

TEST(FormatConfig, Ranges) {
    // Bounds are 1-based in the text and 0-based inclusive in the result. A minus counts back from
    // the last byte: with 10 bytes, "-2" is index 7 and "-0" is index 9. Without strict, "5,20,"
    // is cut to end at 9, but a reversed range or a start past the data still fails. "1,1," on no
    // data gives an empty range, last being -1.
    struct {
        const char *text;
        int32_t dataLength;
        int strict;
        int ok;
        int32_t first, last;
    } cases[] = {
        {",,", 10, 1, 1, 0, 9},         {"2,-1,", 10, 1, 1, 1, 8}, {"5,20,", 10, 0, 1, 4, 9},
        {"5,20,", 10, 1, 0, 0, 0},      {"2,4,", 10, 1, 1, 1, 3},  {"-2,,", 10, 1, 1, 7, 9},
        {"-0,-0,", 10, 1, 1, 9, 9},     {"0,3,", 10, 1, 0, 0, 0},  {"12345,,", 10, 1, 0, 0, 0},
        {"4,2,", 10, 0, 0, 0, 0},       {",,", 0, 0, 0, 0, 0},     {"1,1,", 0, 0, 1, 0, -1},
        {"-20,,", 10, 0, 1, 0, 9},      {"2,4", 10, 1, 0, 0, 0},   {"a,4,", 10, 1, 0, 0, 0},
        {"9999,9999,", 10, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        std::string s = c.text;
        CfgText t = textOf(s);
        int32_t first = -1, last = -1, count = 0, pos = 0;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(faiyts00(first, last, count, pos, t, c.dataLength, c.strict), c.ok);
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(count, c.last - c.first + 1);
            // Success consumes the closing comma too, which is why "2,4" without one is refused.
            EXPECT_EQ(pos, static_cast<int32_t>(s.size()));
        }
    }
    // "-" without digits leaves the caller's bound.
    std::string s = "-,5,";
    CfgText t = textOf(s);
    int32_t first = 2, last = 0, count = 0, pos = 0;
    // An empty field differs: it replaced the preset -1 with 0 in the ",," case above.
    EXPECT_EQ(faiyts00(first, last, count, pos, t, 10, 1), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
}

} // namespace
