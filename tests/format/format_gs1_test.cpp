// GS1 element strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/gs1_table.h"
#include "format_fixture.h"

namespace {

// AI 01 with fourteen digits, the last a valid check digit. Weighted 3 and 1 in turn, the thirteen
// digits before it give 33 + 14 = 47, and 3 more reach the next multiple of ten. The cases ending
// in 4 therefore fail the check.
const std::string kGtin = "0109501101530003";
// AIs 01 and 17 have fixed lengths and need no separator after them. AI 10 is of variable length
// and ends with the data, so it has to come last.
const std::string kSample = kGtin + "17250101" + "10ABC";

// A GS1 configuration for every symbology: options byte, then directives.
std::string gs1(const char *options, const std::string &directives) {
    // The options decide what becomes of a wrong check digit when no AIs are requested: 00 fails
    // the whole result, 01 drops the element, 02 keeps it as <NON-STD>.
    return std::string(options) + kAllSymbologies + directives;
}

// One call of the GS1 stage and what it must leave behind. Result and status are separate: with
// options 02 a requested but absent AI still returns 1, while the status becomes 224.
struct Gs1Case {
    const char *name;
    std::string config;
    std::string data;
    uint32_t symbology;
    int modifier;
    int result;
    // When the result is 0 this depends on the result action: ^C hands out the data unchanged, ^B
    // puts the error text and a blank before it, and without an action the output is empty.
    std::string output;
    int32_t status;
};

// Spot checks on the AI table and its lookup, which gives the row of a code or a negative number
// when there is none.
TEST(FormatGs1, Table) {
    EXPECT_STREQ(gs1AiCode[0], "01");
    EXPECT_STREQ(gs1AiTitle[0], "GTIN");
    EXPECT_STREQ(gs1AiCode[kGs1AiRows - 1], "99");
    int row = gs1FindRow("3103", 4);
    // Has to be an ASSERT: after a failed lookup the lines below would index the table with a
    // negative row.
    ASSERT_GE(row, 0);
    EXPECT_STREQ(gs1AiTitle[row], "NET WEIGHT (kg)");
    // The value of AI 3103 has six digits.
    EXPECT_EQ(gs1AiFormat[row][0], 6);
    row = gs1FindRow("8008", 4);
    ASSERT_GE(row, 0);
    EXPECT_EQ(gs1AiFormat[row][1], 504);
    // The ten codes 7030 to 7039 take up consecutive rows, hence a distance of 9.
    EXPECT_EQ(gs1FindRow("7039", 4) - gs1FindRow("7030", 4), 9);
    EXPECT_LT(gs1FindRow("9999", 4), 0);
    for (int i = 0; i < kGs1AiRows; i++) {
        EXPECT_LE(std::strlen(gs1AiTitle[i]), 25u);
    }
}

// Runs the table of cases, grouped by topic; neighbours often differ in one setting. Compare
// "sample" with "date format": adding !13 turns 250101 into 2025-01-01 and changes nothing else.
// An impossible date is milder than a wrong check digit: even with options 00 it gives <NON-STD>
// and keeps status 100.
TEST(FormatGs1, Cases) {
    // Kept apart from the digits that follow it in the data: written in one literal, \x1D17 would
    // be read as a single longer hex escape.
    const std::string gs = "\x1D";
    const Gs1Case cases[] = {
        {"sample", gs1("00", "^1# "), kSample, kSymCode128, '1', 1,
         "(01)09501101530003 (17)250101 (10)ABC", 100},
        {"date format", gs1("00", "^1# !13"), kSample, kSymCode128, '1', 1,
         "(01)09501101530003 (17)2025-01-01 (10)ABC", 100},
        {"titles", gs1("00", "^2#, "), kSample, kSymDataMatrix, '2', 1,
         "(GTIN)09501101530003, (USE BY)250101, (BATCH/LOT)ABC", 100},
        {"ai and title", gs1("00", "^3"), kGtin, kSymQr, '3', 1, "(01-GTIN)09501101530003", 100},
        {"bare ai", gs1("00", "^4#//"), kGtin + "10A", kSymDotCode, '1', 1, "0109501101530003/10A",
         100},
        {"no label", gs1("00", "^5#/1D"), kGtin + "10A", kSymCode128, '1', 1,
         "09501101530003\x1D"
         "A",
         100},
        {"no style", gs1("00", "# "), kSample, kSymCode128, '1', 1, "", 100},
        {"gs and crlf", gs1("00", "^1#;"), "10ABC" + gs + "17250101" + "21X1\r\n", kSymCode128, '1',
         1, "(10)ABC;(17)250101;(21)X1", 100},
        {"month names", gs1("00", "^1!60"), "17251031", kSymCode128, '1', 1, "(17)OCT-31-2025",
         100},
        {"month names 2", gs1("00", "^1!70"), "17670228", kSymCode128, '1', 1, "(17)1967-FEB-28",
         100},
        // Date checks. Each month's days are bounded without looking at the
        // year: 29 February passes in any year (1967 and 2025 as well as
        // 2024), day 00 passes, and only a day no year could hold fails.
        {"feb 29 leap year", gs1("00", "^1"), "17240229", kSymCode128, '1', 1, "(17)240229", 100},
        {"feb 29 common year", gs1("00", "^1!70"), "17670229", kSymCode128, '1', 1,
         "(17)1967-FEB-29", 100},
        {"feb 29 this century", gs1("00", "^1"), "17250229", kSymCode128, '1', 1, "(17)250229",
         100},
        {"day 32", gs1("00", "^1"), "17250132", kSymCode128, '1', 1, "(17)<NON-STD>", 100},
        {"feb 30", gs1("00", "^1"), "17250230", kSymCode128, '1', 1, "(17)<NON-STD>", 100},
        {"day 00", gs1("00", "^1"), "17250100", kSymCode128, '1', 1, "(17)250100", 100},
        {"oct 32", gs1("00", "^1"), "17251032", kSymCode128, '1', 1, "(17)<NON-STD>", 100},
        {"month 13", gs1("00", "^1"), "17251301", kSymCode128, '1', 1, "(17)<NON-STD>", 100},
        {"harvest", gs1("00", "^1!13"), "7007250101251231", kSymCode128, '1', 1,
         "(7007)2025-01-01 | 2025-12-31", 100},
        {"expiry time", gs1("00", "^1!13"), "70032501011230", kSymCode128, '1', 1,
         "(7003)2025-01-01:12:30", 100},
        {"bad hour", gs1("00", "^1!13"), "70032501012430", kSymCode128, '1', 1, "(7003)<NON-STD>",
         100},
        {"prod time", gs1("00", "^1!31"), "8008250101123059", kSymCode128, '1', 1,
         "(8008)01.01.25:12:30:59", 100},
        // Check digit.
        {"check digit mode 0", gs1("00", "^1^B# "),
         "0109501101530004"
         "17250101",
         kSymCode128, '1', 0, "<ERROR:GS1_Data-AI01_Check_Digit> 010950110153000417250101", 284},
        {"check digit mode 2", gs1("02", "^1# "),
         "0109501101530004"
         "17250101",
         kSymCode128, '1', 1, "(01)<NON-STD> (17)250101", 285},
        {"check digit mode 1", gs1("01", "^1# "),
         "0109501101530004"
         "17250101",
         kSymCode128, '1', 1, "(17)250101", 285},
        // Requested AIs.
        {"requested", gs1("00", "^1|17,01;# "), kSample, kSymCode128, '1', 1,
         "(17)250101 (01)09501101530003", 100},
        {"requested absent mode 2", gs1("02", "^1|01,21;# "), kSample, kSymCode128, '1', 1,
         "(01)09501101530003 (21)<NON-EXIST>", 224},
        {"requested absent mode 0", gs1("00", "^1^C|01,21;# "), kSample, kSymCode128, '1', 0,
         kSample, 284},
        {"requested absent mode 1", gs1("01", "^1|01,21;# "), kSample, kSymCode128, '1', 1,
         "(01)09501101530003", 224},
        {"requested unknown", gs1("02", "^1|01,9999;# "), kSample, kSymCode128, '1', 1,
         "(01)09501101530003 (9999)<INVALID>", 216},
        {"requested valid, other invalid", gs1("00", "^1|17;"),
         "0109501101530004"
         "17250101",
         kSymCode128, '1', 1, "(17)250101", 100},
        {"list cleared", gs1("00", "^1|17;|;# "), kSample, kSymCode128, '1', 1,
         "(01)09501101530003 (17)250101 (10)ABC", 100},
        {"requested too long", gs1("00", "^1^B|12345;"), kGtin, kSymCode128, '1', 0,
         "<ERROR:Config_String-No_Valid_AI> " + kGtin, 222},
        {"requested empty entry", gs1("00", "^B|01,,17;"), kGtin, kSymCode128, '1', 0,
         "<ERROR:GS1-Programming issues without ','> " + kGtin, 220},
        // Carriers and labels.
        {"not a carrier", gs1("00", "^1^B"), kGtin, kSymCode128, '0', 0,
         "<ERROR:GS1-Not_Data_Carrier> " + kGtin, 221},
        {"databar", gs1("00", "^1"), kGtin, kSymDataBar, '0', 1, "(01)09501101530003", 100},
        {"databar cca", gs1("00", "^1"), kGtin, kSymDataBarExpanded | kSymCca, '0', 1,
         "(01)09501101530003", 100},
        {"databar ccc", gs1("00", "^1^C"), kGtin, kSymDataBarExpanded | (1u << 9), '0', 0, kGtin,
         221},
        {"upc-a labelled", gs1("04", "^1"), "012345678905", kSymUpcA, '0', 1, "(UPC-A)012345678905",
         100},
        {"upc-a plain", gs1("00", "^1"), "012345678905", kSymUpcA, '0', 1, "", 100},
        {"itf-14", gs1("04", "^1"), "10012345678902", kSymI2of5, '0', 1, "(ITF-14)10012345678902",
         100},
        {"upc-e requested", gs1("00", "^1|01;"), kGtin, kSymUpcE, '0', 1, "(01)09501101530003",
         100},
        // Parse failures.
        {"too long", gs1("00", "^1^B"), kGtin + "12", kSymCode128, '1', 0,
         "<ERROR:GS1_Data-Too_Long> " + kGtin + "12", 284},
        {"no valid ai", gs1("00", "^1^C"), "ZZZZ", kSymCode128, '1', 0, "ZZZZ", 222},
        {"fixed too short", gs1("00", "^1^B"), "01123", kSymCode128, '1', 0,
         "<ERROR:GS1_Data-Partial_Valid_AI> <ERROR:Data-Fixed_Digits_Too_Short> "
         "<ERROR:GS1_Data-No_Valid_AI> 01123",
         222},
        {"variable too long", gs1("02", "^1"), "10" + std::string(21, 'A') + gs + kGtin,
         kSymCode128, '1', 1, "(10)<NON-STD>(01)09501101530003", 223},
        {"non-digit", gs1("02", "^1#-"), "30A1" + gs + kGtin, kSymCode128, '1', 1,
         "(30)<NON-STD>-(01)09501101530003", 223},
        // Directive errors.
        {"list without ;", gs1("00", "^B|01,10"), kGtin, kSymCode128, '1', 0,
         "<ERROR:Config_String-AI_List_Without_;> " + kGtin, 211},
        {"bad action", gs1("00", "^C^x"), kGtin, kSymCode128, '1', 0, kGtin, 212},
        {"bad date format", gs1("00", "^C!1"), kGtin, kSymCode128, '1', 0, kGtin, 214},
        {"separator too long", gs1("00", "^C#12345678901"), kGtin, kSymCode128, '1', 0, kGtin, 213},
        {"separator of ten", gs1("00", "^1#1234567890"), kGtin + "10A", kSymCode128, '1', 1,
         "(01)095011015300031234567890(10)A", 100},
        {"no action", gs1("00", "^1|01"), kGtin, kSymCode128, '1', 0, "", 211},
    };
    for (const Gs1Case &c : cases) {
        // A new fixture for each case, so no work area or output carries over. The checks are
        // EXPECTs, and a failing case does not stop the ones after it.
        FormatFixture f;
        // Must be a reference: the stage writes the formatted length into this job, and output()
        // reads it from the fixture's own copy.
        FormatJob &job = f.make(c.data, c.symbology, c.modifier, c.config.c_str());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frag1aJob(job, *f.ws), c.result);
        EXPECT_EQ(f.output(), c.output);
        EXPECT_EQ(job.decodeStatus, c.status);
    }
}

// The fifth selector character is \x05, so its group is 5 - 1 = 4, which is the QR Code bit 1u <<
// 2. The other characters are \x01 and stand for zero.
TEST(FormatGs1, SymbologySelection) {
    // Segment for QR Code only; a Code 128 result gets the symbology error
    // and the last segment's result action.
    std::string seg = "00" + std::string("\x01\x01\x01\x01\x05\x01\x01\x01\x01\x01", 10) + "^1^B";
    // The segment has 2 + 10 + 4 = 16 characters, written as 010 in hex, followed by the count
    // byte 1 and the last character.
    std::string cfg = seg + "010\x01@";
    FormatFixture f;
    FormatJob &job = f.make(kGtin, kSymCode128, '1', cfg.c_str());
    EXPECT_EQ(frag1aJob(job, *f.ws), 0);
    EXPECT_EQ(f.output(), "<ERROR:Symbology_Check_Not_Match> " + kGtin);
    EXPECT_EQ(job.decodeStatus, 217);
    // job refers to the fixture's own job, so make has already reset it, and the assignment copies
    // it onto itself.
    job = f.make(kGtin, kSymQr, '3', cfg.c_str());
    EXPECT_EQ(frag1aJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "(01)09501101530003");

    job = f.make(kGtin, kSymQr, '3', nullptr);
    // With no configuration there is no result action either, so the output stays empty instead of
    // carrying the data.
    EXPECT_EQ(frag1aJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, 203);
    EXPECT_EQ(job.formattedLength, 0);
}

// Drives the element list, the list of requested AIs, the error text and the output buffer over
// their limits in turn. All four report FmtStatusBufferFull, but the error text alone still
// returns 1.
TEST(FormatGs1, ListsAndTextsBounded) {
    FormatFixture f;
    // Eleven elements pass the element list.
    std::string data;
    // AI 20 with the value 12: four characters per element, and short enough that the number of
    // elements is the limit reached, not the length of the data.
    for (int i = 0; i < 11; i++) {
        data += "2012";
    }
    FormatJob &job = f.make(data, kSymCode128, '1', gs1("00", "^1^C").c_str());
    EXPECT_EQ(frag1aJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), data);
    // Ten fit.
    job = f.make(data.substr(4), kSymCode128, '1', gs1("00", "^4").c_str());
    EXPECT_EQ(frag1aJob(job, *f.ws), 1);
    // Dropping four characters leaves ten elements. ^4 prints bare AIs and no separator is set, so
    // the output equals the input.
    EXPECT_EQ(f.output(), data.substr(4));

    // Eleven requested AIs.
    job = f.make(kGtin, kSymCode128, '1',
                 gs1("00", "^1^C|01,10,11,12,13,15,16,17,20,21,22;").c_str());
    // The data holds a single element here, so the limit met is that of the requested list.
    EXPECT_EQ(frag1aJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), kGtin);

    // Many failing values: the error text stays within its buffer.
    std::string bad;
    // Nine elements with a letter in a numeric value, plus the good one added below, make ten. The
    // element list just holds them, which leaves the error text as the part that overflows.
    for (int i = 0; i < 9; i++) {
        bad += "20A1";
    }
    bad += "2012";
    job = f.make(bad, kSymCode128, '1', gs1("02", "^4^B").c_str());
    EXPECT_EQ(frag1aJob(job, *f.ws), 1);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_LT(std::strlen(f.ws->errorText), static_cast<size_t>(kFormatErrorTextMax));
    // The stored length has to agree with the text as it was cut, not with the text that was meant
    // to be added.
    EXPECT_EQ(f.ws->errorTextLength, static_cast<int32_t>(std::strlen(f.ws->errorText)));

    // Output beyond a small buffer fails with the data alone.
    job = f.make(kSample, kSymCode128, '1', gs1("00", "^3^C# ").c_str());
    // Set after make, which resets the capacity to kFormatDataMax. The labelled text needs 23 + 1
    // + 17 = 41 characters for its first two elements alone, while the plain data with its 29
    // characters fits into 40.
    job.formattedCapacity = 40;
    EXPECT_EQ(frag1aJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), kSample);
}

} // namespace
