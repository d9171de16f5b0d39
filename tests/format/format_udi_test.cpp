// UDI stage on plain results: GS1, HIBCC (primary, secondary, the ISO/IEC
// 15434 form) and ICCBBA reports and tagged output, dates, the carriers, the
// directives and the failures of each issuer.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

// Runs the UDI stage, frauiaJob, directly on decoded text, with no image or decoder involved.
// udi() turns directives into a configuration string, runs one job in its own fixture and returns
// the return value, status and output, which the tables then compare. withCheck() completes HIBCC
// data so that a row gets past the check character and tests what lies behind it. The tests cover
// the reports of each issuer, their failures, the case of valid data with nothing to write, and
// the matching of the configuration string itself.
const std::string RS = "\x1e";
// Ends a variable-length GS1 element when another follows, as in 10LOT1, GS, 21SN7, and separates
// the fields of the ISO/IEC 15434 form.
const std::string GS = "\x1d";
const std::string EOT = "\x04";

// A segment for every symbology with the given directives.
std::string cfg(const std::string &directives) {
    return "00" + kAllSymbologies + directives;
}

// Appends the HIBCC modulo-43 check character to s.
std::string withCheck(const std::string &s) {
    // A character's position is its value: '0' is 0, 'A' is 10, '+' is 41 and '%' is 42.
    static const std::string table = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    int sum = 0;
    for (char c : s) {
        // s may hold only characters from the table, so no lower case: find() gives no usable
        // position for others.
        sum += static_cast<int>(table.find(c));
    }
    // For "+A123BJC5D6E71" the values add up to 145, and 145 % 43 is 16, which is 'G'. That is why
    // the literal data below ends in G when valid and in H when the check must fail.
    return s + table[static_cast<size_t>(sum % 43)];
}

struct Outcome {
    int ret;
    int32_t status;
    std::string out;
};

// Each call has its own fixture, so no output or status carries over between rows.
Outcome udi(const std::string &data, uint32_t sym, int mod, const std::string &directives) {
    FormatFixture f;
    // Kept in a named variable because make() receives a pointer into it, which has to stay valid
    // until frauiaJob returns.
    const std::string c = cfg(directives);
    FormatJob &job = f.make(data, sym, mod, c.c_str());
    const int ret = frauiaJob(job, *f.ws);
    return {ret, job.decodeStatus, f.output()};
}

const std::string kGs1Header = "FDA UDI/GS1-UDI:\r\nDevice Identifier(DI)\r\n"
                               " Global Trade Item Number(01): ";

TEST(Udi, Gs1Reports) {
    struct Case {
        std::string data;
        uint32_t sym;
        int mod;
        // The digit after '^' picks the output: 0, or no digit, the full report; 1 to 3 tagged DI,
        // tagged PI and both; 4 to 6 the same without tags. '#' sets the separator between
        // elements. In it '|' and '/' are written twice to mean themselves, so "^3#||" joins with
        // a single '|'.
        std::string directives;
        // A GTIN shorter than 14 digits is padded with zeros on the left: the EAN-8 text 01234565
        // becomes 00000001234565. Dates come out in full, so 17251231 (AI 17) reads 2025-12-31.
        std::string out;
    } cases[] = {
        {"012345678905", kSymUpcA, 'E', "^0", kGs1Header + "00012345678905"},
        {"01234565", kSymEan8, 'E', "^4", "00000001234565"},
        {"00012345678905", kSymI2of5, '0', "", kGs1Header + "00012345678905"},
        {"0100012345678905", kSymDataBar, '0', "^1", "(DI:GTIN)00012345678905"},
        {"0100012345678905"
         "17251231"
         "10LOT1",
         kSymCode128, '1', "^3#||", "(DI:GTIN)00012345678905|(PI:EXP)2025-12-31|(PI:LOT)LOT1"},
        {"0100012345678905"
         "10LOT1" +
             GS + "21SN7" + GS + "11240229",
         kSymDataMatrix, '2', "^0",
         kGs1Header + "00012345678905\r\nProduction Identifier(PI)"
                      "\r\n Batch/Lot Number(10): LOT1\r\n Serial Number(21): SN7"
                      "\r\n Manufacturing/Production Date(11): 2024-02-29"},
        {"0100012345678905"
         "21SN7",
         kSymCode128, '1', "^5", "SN7"},
        {"0100012345678905"
         "21SN7",
         kSymCode128, '1', "^6#//", "00012345678905/SN7"},
        {"0100012345678905"
         "21SN7",
         kSymDataBarExpanded | kSymCca, '0', "^2", "(PI:SN)SN7"},
    };
    for (const Case &c : cases) {
        const Outcome r = udi(c.data, c.sym, c.mod, c.directives);
        EXPECT_EQ(r.ret, 1) << c.data;
        EXPECT_EQ(r.status, 100) << c.data;
        EXPECT_EQ(r.out, c.out) << c.data;
    }
}

// The stage cuts "+A123BJC5D6E71G" into four parts: the four-character labeler code A123, the
// product ID BJC5D6E7, the unit of measure digit 1 and the check character G. The blank after the
// UDI DI value is part of the expected text.
const std::string kHibccDi = "FDA UDI/HIBCC-UDI:\r\nDevice Identifier(DI)\r\n"
                             "  Labeler Identification Code(LIC): A123\r\n"
                             "  Product/Catalog ID: BJC5D6E7\r\n"
                             "  Unit of Measure: 1\r\n"
                             "  UDI DI: A123BJC5D6E71 \r\n";

// Month-only dates become the last day of the month, so 0224 gives 2024-02-29 and 0223 gives
// 2023-02-28. Day-of-year dates follow the leap year: 24366 is 2024-12-31 and 25032 is 2025-02-01.
// An impossible date is no failure: 1324 (month 13) and 25366 (day 366 of 2025) are passed on as
// they stand.
TEST(Udi, HibccPrimaryAndSecondary) {
    struct Case {
        // In secondary data alone the last two characters are the link character and the check
        // character, hence the L in front of what withCheck() appends. After "$$" a digit can name
        // the format: 2 is MMDDYY, 3 is YYMMDD, 4 is YYMMDD with an hour, 6 is year and day of
        // year with an hour, and 7 is a lot without a date. An 8 or 9 puts a quantity of two or
        // five digits first, so 8053251231LOT is quantity 05, then format 3 with 251231, then LOT.
        std::string data;
        uint32_t sym;
        int mod;
        std::string directives;
        // Elements are written in a fixed order, not in the order of the data: expiry and
        // manufacturing date come before lot and serial number even where the lot is read first.
        // In the report row, substr(14) skips the 14 characters of the input and leaves just the
        // check character.
        std::string out;
    } cases[] = {
        {"+A123BJC5D6E71G", kSymCode128, '0', "", kHibccDi + "  Check Character(PASSED): G"},
        {"*+A123BJC5D6E71G*", kSymCode39, '0', "^1", "(DI)A123BJC5D6E71"},
        {"+A123BJC5D6E71G\r\n", kSymQr, '1', "^4", "A123BJC5D6E71"},
        // Concatenated primary and secondary data.
        {withCheck("+A123BJC5D6E71/$$3251231123"), kSymCode128, '0', "^3# ",
         "(DI)A123BJC5D6E71 (PI:EXP)2025-12-31 (PI:LOT)123"},
        // Secondary data alone: the second-last character links it.
        {withCheck("+$$3251231123L"), kSymCode128, '0', "",
         "FDA UDI/HIBCC-UDI:\r\nProduction Identifier(PI)\r\n  Expiration Date: 2025-12-31\r\n"
         "  Lot Number: 123\r\n  Link Character: L\r\n  Check Character(PASSED): " +
             withCheck("+$$3251231123L").substr(14)},
        {withCheck("+$$0224AB"
                   "L"),
         kSymCode128, '0', "^5#,", "2024-02-29,AB"},
        {withCheck("+$$0223AB"
                   "L"),
         kSymCode128, '0', "^5#,", "2023-02-28,AB"},
        {withCheck("+$$1324AB"
                   "L"),
         kSymCode128, '0', "^5#,", "1324,AB"},
        {withCheck("+24366LOT"
                   "L"),
         kSymCode128, '0', "^5#,", "2024-12-31,LOT"},
        {withCheck("+25366LOT"
                   "L"),
         kSymCode128, '0', "^5#,", "25366,LOT"},
        {withCheck("+25032LOT"
                   "L"),
         kSymCode128, '0', "^5#,", "2025-02-01,LOT"},
        {withCheck("+$$2123125X"
                   "L"),
         kSymCode128, '0', "^5#,", "2025-12-31,X"},
        {withCheck("+$$425123108X"
                   "L"),
         kSymCode128, '0', "^5#,", "2025-12-31:08,X"},
        {withCheck("+$$625032"
                   "11X"
                   "L"),
         kSymCode128, '0', "^5#,", "2025-02-01:11,X"},
        {withCheck("+$$712X"
                   "L"),
         kSymCode128, '0', "^2", "(PI:LOT)12X"},
        {withCheck("+$$8053251231LOT"
                   "L"),
         kSymCode128, '0', "^2#,", "(PI:EXP)2025-12-31,(PI:LOT)LOT,(PI:QTY)05"},
        {withCheck("+$$9000103251231LOT"
                   "L"),
         kSymCode128, '0', "^5#,", "2025-12-31,LOT,00010"},
        {withCheck("+$$+7SER9"
                   "L"),
         kSymCode128, '0', "^2", "(PI:SN)SER9"},
        {withCheck("+$+SER9"
                   "L"),
         kSymCode128, '0', "^2", "(PI:SN)SER9"},
        {withCheck("+$LOT5/S77/14D20261130/16D20240101/XYZ"
                   "L"),
         kSymCode128, '0', "^2#;",
         "(PI:EXP)2026-11-30;(PI:MFG)2024-01-01;(PI:LOT)LOT5;(PI:SN)77;(PI:SUPPL)XYZ"},
    };
    for (const Case &c : cases) {
        const Outcome r = udi(c.data, c.sym, c.mod, c.directives);
        EXPECT_EQ(r.ret, 1) << c.data;
        EXPECT_EQ(r.status, 100) << c.data;
        EXPECT_EQ(r.out, c.out) << c.data;
    }
}

TEST(Udi, HibccIsoForm) {
    // The envelope around the fields; head ends with the GS that leads to the first field and tail
    // closes the message.
    const std::string head = "[)>" + RS + "06" + GS;
    const std::string tail = RS + EOT;
    // The first field is split by position: 25S, the agency code LH, the four-character labeler
    // code A123, and the rest, SN1234, as serial number. An identifier without a label of its own,
    // such as Q, is reported under its own letter.
    const Outcome r =
        udi(head + "25SLHA123SN1234" + GS + "16D20240115" + GS + "14D20261231" + GS + "Q5" + tail,
            kSymDataMatrix, '1', "");
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.out, "FDA UDI/HIBCC-UDI:\r\nISO/IEC 15434(PASSED)\r\nDevice Identifier(DI)\r\n"
                     "  Issuing Agency Code(IAC): HIBCC (LH)\r\n"
                     "  Supplier LIC: A123\r\n"
                     "  Serial Number: SN1234\r\n"
                     "  UDI DI: LHA123SN1234\r\n"
                     "Production Identifier(PI)\r\n"
                     "  Manufacturing Date(16D): 2024-01-15\r\n"
                     "  Exp Date(14D): 2026-12-31\r\n"
                     "  Q: 5\r\n");
    // With 25P the rest of the field is a part number, and RH is reported as EHIBCC. Tagged output
    // puts an unlabelled identifier in the tag itself, so S1 becomes (PI:S)1.
    const Outcome p = udi(head + "25PRHB777PART9" + GS + "14D20261231" + GS + "S1" + tail,
                          kSymCode128, '0', "^3#||");
    EXPECT_EQ(p.ret, 1);
    EXPECT_EQ(p.out, "(DI)RHB777PART9|(PI:EXP)2026-12-31|(PI:S)1");
    const Outcome report = udi(head + "25PRHB777PART9" + tail, kSymCode128, '0', "");
    EXPECT_NE(report.out.find("  Issuing Agency Code(IAC): EHIBCC (RH)\r\n"), std::string::npos);
    EXPECT_NE(report.out.find("  Part Number: PART9\r\n"), std::string::npos);

    // The statuses follow the field from left to right: 226 for the first identifier, 227 for the
    // agency code, 228 for the labeler code (too short or in lower case) and 229 for an overlong
    // number after it. The last two rows break the field that comes after a valid first one.
    struct Failure {
        std::string body;
        int32_t status;
    } failures[] = {
        {"1PLHA123X", 226},
        {"25SXXA123X", 227},
        {"25SL", 227},
        {"25SLHA12", 228},
        {"25SLHa123X", 228},
        {"25SLHA123" + std::string(33, '7'), 229},
        {"25SLHA123X" + GS + "#5", 267},
        {"25SLHA123X" + GS + "Q" + std::string(51, '1'), 271},
    };
    for (const Failure &f : failures) {
        const Outcome r = udi(head + f.body + tail, kSymCode128, '0', "^B");
        EXPECT_EQ(r.ret, 0) << f.body;
        EXPECT_EQ(r.status, f.status) << f.body;
        // rfind with position 0 can match only at the start, so this checks that the output begins
        // with the error text.
        EXPECT_EQ(r.out.rfind("<ERROR:", 0), 0u) << f.body;
    }
}

TEST(Udi, Iccbba) {
    const Outcome r = udi("=/A9999XYZ100T0944", kSymCode128, '0', "");
    EXPECT_EQ(r.ret, 1);
    EXPECT_EQ(r.out, "FDA UDI/ICCBBA-UDI:\r\nDevice Identifier(DI)\r\n"
                     "  Processor Product Identification Code(PPIC): A9999XYZ100T0944\r\n");
    // The "=+05000" in front announces five parts, and five follow. In the dates the last five
    // digits are year and day of year: 026032 is day 32 of 2026, so 2026-02-01, and 525365 is
    // 2025-12-31.
    const std::string compound = "=+05000"
                                 "=/A9999XYZ100T0944"
                                 "=,00012A"
                                 "=>026032"
                                 "=}525365" +
                                 std::string("=A99992412345600");
    const Outcome c = udi(compound, kSymDataMatrix, '1', "");
    EXPECT_EQ(c.ret, 1);
    // The order is fixed here too and differs from the data. The donation number keeps its leading
    // A, because that letter is both the identifier after '=' and the first character of the
    // value, whereas "=/" is dropped in front of the PPIC.
    EXPECT_EQ(c.out, "FDA UDI/ICCBBA-UDI:\r\nDevice Identifier(DI)\r\n"
                     "  Processor Product Identification Code(PPIC): A9999XYZ100T0944\r\n"
                     "Production Identifier(PI)\r\n"
                     "  Donation Identification Number: A99992412345600\r\n"
                     "  Expiration Date: 2026-02-01\r\n"
                     "  Manufacturing Date: 2025-12-31\r\n"
                     "  Serial Number: 00012A\r\n");
    // The lot behind "&,1" is exactly 18 characters; the failure rows below show 17 characters
    // giving 257 and a lower-case letter giving 258.
    const Outcome t =
        udi("=+02000=/A9999XYZ100T0944&,1ABCDEF123456789012", kSymCode128, '0', "^3#||");
    EXPECT_EQ(t.out, "(DI)A9999XYZ100T0944|(PI:LOT)ABCDEF123456789012");

    // A valid part placed in most failure rows, so that the faulty element alone decides the
    // status.
    const std::string ppic = "=/A9999XYZ100T0944";
    // The rows with 02000 really have two parts, so they pass the count check and fail in the
    // second part. With 07000 and one part the count itself is wrong (245). Several elements have
    // one status for a wrong length and another for a wrong character, such as 249 for 12345 and
    // 250 for 12345a; the donation number gives 256 for both.
    struct Failure {
        std::string data;
        int32_t status;
    } failures[] = {
        {"=+07000" + ppic, 245},
        {"=+0100" + ppic, 245},
        {"=/A9999XYZ100T094", 246},
        {"=/O9999XYZ100T0944", 247},
        {"=/A9999XYZ100T094a", 248},
        {"=+02000" + ppic + "=,12345", 249},
        {"=+02000" + ppic + "=,12345a", 250},
        {"=+02000" + ppic + "=,000000", 251},
        {"=+02000" + ppic + "=>12345", 252},
        {"=+02000" + ppic + "=>12345A", 253},
        {"=+02000" + ppic + "=}1234", 254},
        {"=+02000" + ppic + "=}12345X", 255},
        {"=+02000" + ppic + "=A1234", 256},
        {"=+02000" + ppic + "=0999924123456", 256},
        {"=+02000" + ppic + "=A999924123456ZZ", 256},
        {"=+02000" + ppic + "&,1ABCDEF12345678901", 257},
        {"=+02000" + ppic + "&,1ABCDEF12345678901a", 258},
        {ppic + "X", 259},
        {"=+02000" + ppic + "%1", 259},
    };
    for (const Failure &f : failures) {
        const Outcome r = udi(f.data, kSymCode128, '0', "^C");
        EXPECT_EQ(r.ret, 0) << f.data;
        EXPECT_EQ(r.status, f.status) << f.data;
        // Result action C hands back the decoded data alone, without the error text that B puts in
        // front.
        EXPECT_EQ(r.out, f.data) << f.data;
    }
    // Without a PPIC: no text of its own.
    const Outcome noPpic = udi("=,123456", kSymCode128, '0', "^B");
    EXPECT_EQ(noPpic.ret, 0);
    EXPECT_EQ(noPpic.status, 260);
    EXPECT_EQ(noPpic.out, "=,123456");
}

// Failures of the carriers, the data and the directives: status, return value
// and the failure output of result action 'B'.
TEST(Udi, Failures) {
    struct Case {
        // HIBCC rows aimed at an element behind the check use withCheck(), as a wrong check
        // character would end them earlier with 238. For GS1, 21 characters give the status of the
        // AI itself (242 or 243), while 51 characters closed by GS give the general 286.
        std::string data;
        uint32_t sym;
        int mod;
        // '^B' stands ahead of the faulty separator or action and still applies, so these errors
        // are reported with their text as well. An 11-character separator is too long (213), and a
        // single '|' inside one is refused (281).
        std::string directives;
        int32_t status;
        // Needed beside the status, because 238 covers both a wrong check character and data that
        // is not HIBCC at all. Each text ends in the blank that parts it from the data.
        std::string text;
    } cases[] = {
        {"[)>01", kSymQr, '3', "^B", 225, "<ERROR:UDI-Not_A_UDI_Data_Carrier> "},
        {"0100012345678905", kSymPdf417, '0', "^B", 225, "<ERROR:UDI-Not_A_UDI_Data_Carrier> "},
        {"010001234567890", kSymDataBar, '0', "^B", 240,
         "<ERROR:GS1_UDI_Wrong_Data_in_GS1_DataBar> "},
        {"1700012345678905", kSymCode128, '1', "^B", 241,
         "<ERROR:GS1-128/DataMatrix_Without_01_at_Beginning> "},
        {"01000123", kSymCode128, '1', "^B", 239, "<ERROR:GS1_UDI_Wrong_GTIN_Length> "},
        {"0100012345678905"
         "172512",
         kSymCode128, '1', "^B", 244, "<ERROR:GS1-128/DataMatrix_Non_10_17_21_11_AI> "},
        {"0100012345678905"
         "1",
         kSymCode128, '1', "^B", 244, "<ERROR:GS1-128/DataMatrix_Non_10_17_21_11_AI> "},
        {"0100012345678905"
         "30"
         "5",
         kSymCode128, '1', "^B", 244, "<ERROR:GS1-128/DataMatrix_Non_10_17_21_11_AI> "},
        {"0100012345678905"
         "10" +
             std::string(21, 'A'),
         kSymCode128, '1', "^B", 242, "<ERROR:GS1-128/DataMatrix_AI10_Too_Long> "},
        {"0100012345678905"
         "21" +
             std::string(21, 'A'),
         kSymCode128, '1', "^B", 243, "<ERROR:GS1-128/DataMatrix_AI21_Too_Long> "},
        {"0100012345678905"
         "10" +
             std::string(51, 'A') + GS,
         kSymCode128, '1', "^B", 286, "<ERROR:UDI-Element_Too_Long> "},
        {"+A123BJC5D6E71H", kSymCode128, '0', "^B", 238, "<ERROR:HIBCC_Check_Character> "},
        {"+A12", kSymCode128, '0', "^B", 238, "<ERROR:Non_HIBCC_UDI> "},
        {"+A123B", kSymCode128, '0', "^B", 238, "<ERROR:Non_HIBCC_UDI> "},
        {"+$1", kSymCode128, '0', "^B", 238, "<ERROR:Non_HIBCC_UDI> "},
        {"A123BJC5D6E71G", kSymCode39, '0', "^B", 238, "<ERROR:Non_HIBCC_UDI> "},
        {withCheck("+A123BJC5D6E7X"), kSymCode128, '0', "^B", 230, "<ERROR:Unit_of_Measure> "},
        {withCheck("+2503XLOTL"), kSymCode128, '0', "^B", 231, "<ERROR:Julian_Date_Format> "},
        {withCheck("+$%LOTL"), kSymCode128, '0', "^B", 232, "<ERROR:$_Cases> "},
        {withCheck("+$$+9LOTL"), kSymCode128, '0', "^B", 233,
         "<ERROR:Secondary_Data_formats_$$+> "},
        {withCheck("+$$ALOTL"), kSymCode128, '0', "^B", 234, "<ERROR:Secondary_Data_formats_$$> "},
        {withCheck("+$$32512L"), kSymCode128, '0', "^B", 238, "<ERROR:Non_HIBCC_UDI> "},
        {withCheck("+$LOT/14D2026113L"), kSymCode128, '0', "^B", 235, "<ERROR:14D_Date> "},
        {withCheck("+$LOT/16D2026113XL"), kSymCode128, '0', "^B", 236, "<ERROR:16D_Date> "},
        {withCheck("+$LOT/15D20261130L"), kSymCode128, '0', "^B", 237,
         "<ERROR:Supplemental_DI_Not_S_14D_16D> "},
        {withCheck("+$LOT/A/B/C/DL"), kSymCode128, '0', "^B", 286, "<ERROR:UDI-Element_Too_Long> "},
        {withCheck("+$" + std::string(51, 'L') + "L"), kSymCode128, '0', "^B", 286,
         "<ERROR:UDI-Element_Too_Long> "},
        {"+A123BJC5D6E71G", kSymCode128, '0', "^B#a|b", 281,
         "<ERROR:Config_String_Separator_error> "},
        {"+A123BJC5D6E71G", kSymCode128, '0', "^B#12345678901", 213,
         "<ERROR:Config_String-Separator_Too_Long> "},
        {"+A123BJC5D6E71G", kSymCode128, '0', "^B^X", 212,
         "<ERROR:Config_String-Result_Actions_Out_Of_Range> "},
    };
    for (const Case &c : cases) {
        const Outcome r = udi(c.data, c.sym, c.mod, c.directives);
        EXPECT_EQ(r.ret, 0) << c.data;
        EXPECT_EQ(r.status, c.status) << c.data;
        // The decoded data follows the error text unchanged, control characters included.
        EXPECT_EQ(r.out, c.text + c.data) << c.data;
    }
    // A wrong check character fails in every output mode; action A writes nothing.
    for (char mode = '0'; mode <= '9'; mode++) {
        // Only a mode is given and no result action, so the empty output expected below is what a
        // failure writes by default.
        const Outcome r = udi("+A123BJC5D6E71H", kSymCode128, '0', std::string("^") + mode);
        EXPECT_EQ(r.ret, 0) << mode;
        EXPECT_EQ(r.status, 238) << mode;
        EXPECT_EQ(r.out, "") << mode;
    }
    // A bad escape in the separator.
    const Outcome escape = udi("+A123BJC5D6E71G", kSymCode128, '0', "^B#/zz");
    // '/' in the separator starts a two-digit hexadecimal byte, and zz is not one.
    EXPECT_EQ(escape.ret, 0);
    EXPECT_EQ(escape.out, "<ERROR:Config_String-A_String_To_A_Number> +A123BJC5D6E71G");
}

TEST(Udi, NothingToWriteInTheChosenMode) {
    // PI only, without PI data: 283 with the failure output, returns 1.
    const Outcome pi = udi("+A123BJC5D6E71G", kSymCode128, '0', "^2^B");
    // The return value 1 separates this from a failure: the data is a valid UDI and only the
    // chosen mode has nothing to show. A caller must therefore read the status too before using
    // the output.
    EXPECT_EQ(pi.ret, 1);
    EXPECT_EQ(pi.status, 283);
    EXPECT_EQ(pi.out, "<UDI_Success_Output_PI_Only_But_No_PI_Data> +A123BJC5D6E71G");
    const Outcome upc = udi("012345678905", kSymUpcA, 'E', "^5");
    EXPECT_EQ(upc.ret, 1);
    EXPECT_EQ(upc.status, 283);
    // No result action is given here, so the output is empty although the call returns 1.
    EXPECT_EQ(upc.out, "");
    // DI only, without DI data: secondary HIBCC data alone.
    const std::string secondary = withCheck("+$LOT5L");
    // "+$LOT5L" carries lot LOT5 and link character L but no labeler or product, so mode 1 ends
    // with 282. Action C still delivers the decoded data.
    const Outcome di = udi(secondary, kSymCode128, '0', "^1^C");
    EXPECT_EQ(di.ret, 1);
    EXPECT_EQ(di.status, 282);
    EXPECT_EQ(di.out, secondary);
}

TEST(Udi, ConfigurationString) {
    // One fixture serves all three jobs, so the checks on a job have to come before the next
    // make().
    FormatFixture f;
    FormatJob &job = f.make("+A123BJC5D6E71G", kSymCode128, '0');
    EXPECT_EQ(frauiaJob(job, *f.ws), 0);
    // No configuration string was given, which is status 203; a string without a fitting segment
    // is 217 below.
    EXPECT_EQ(job.decodeStatus, 203);
    // A segment for Code 128 only: a QR Code result matches none.
    const std::string c = withTable({"00" + selectorFor(kSymCode128) + "^4"});
    FormatJob &qr = f.make("+A123BJC5D6E71G", kSymQr, '1', c.c_str());
    EXPECT_EQ(frauiaJob(qr, *f.ws), 0);
    EXPECT_EQ(qr.decodeStatus, 217);
    // The same string as for the QR Code job, now with a matching symbology. This shows that the
    // 217 came from the selector and not from a malformed segment.
    FormatJob &code128 = f.make("+A123BJC5D6E71G", kSymCode128, '0', c.c_str());
    EXPECT_EQ(frauiaJob(code128, *f.ws), 1);
    EXPECT_EQ(f.output(), "A123BJC5D6E71");
}

} // namespace
