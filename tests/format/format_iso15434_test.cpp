// ISO/IEC 15434 stage and the UID stage on plain results: envelopes,
// elements of formats 06, 05 and 12, value formats, and the UII constructs,
// outputs and failures.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

// Builds ISO/IEC 15434 messages out of these control characters, runs each through a stage on a
// fresh fixture, and compares return value, status and output. The helper iso drives fmtsaaJob,
// with the format mode set on the job; uid drives fraudaJob, with its behaviour given by a
// configuration string. Both copy the results into an Outcome before the fixture goes away. The
// UID tests reuse the same envelopes and expect some of the same status numbers, because faulty
// elements are reported there too.
const std::string RS = "\x1e";
const std::string GS = "\x1d";
const std::string EOT = "\x04";

// Wraps elements in the header, the two-character format, and the closing RS and EOT. Only the
// first GS is added here; a caller with several elements puts a GS between them.
std::string message(const std::string &format, const std::string &elements) {
    return "[)>" + RS + format + GS + elements + RS + EOT;
}

// The return value and the status are kept apart because they can disagree: the UID fallback
// returns 1 while its status still names the failure.
struct Outcome {
    int ret;
    int32_t status;
    std::string out;
};

Outcome iso(const std::string &data, uint32_t mode, const char *config = nullptr,
            uint32_t sym = kSymDataMatrix) {
    FormatFixture f;
    FormatJob &job = f.make(data, sym, '1', config);
    // Set after make and before the stage runs, since the mode decides how far the stage checks:
    // 0x600 includes the elements, 0x500 stops at the envelope.
    job.resultFormatMode = mode;
    const int ret = fmtsaaJob(job, *f.ws);
    return {ret, job.decodeStatus, f.output()};
}

TEST(Iso15434, Messages) {
    struct Case {
        // The envelope cases each break one part. Cutting the 25-character message to 24 removes
        // the EOT and gives 261, as does an X behind it; a missing RS before the EOT gives 262,
        // and a missing GS after the format gives 263.
        std::string data;
        // The same message with 25Q1 shows the difference between the modes: its unknown
        // identifier gives 269 under 0x600, yet the message passes under 0x500.
        uint32_t mode;
        int ret;
        // Length is judged before content: 14D with seven digits gives 271, an eighth character X
        // gives 275, and a real eighth digit passes. In the same way 7007 wants 6 or 12 digits, so
        // ten give 271 and twelve characters with a letter give 275.
        int32_t status;
    } cases[] = {
        {message("06", "17V0CVA5" + GS + "S786950"), 0x600, 1, 100},
        {message("06", "25SLHA123SN1"), 0x600, 1, 100},
        {message("06", "17V0CVA5" + GS + "S1"), 0x600, 1, 100}, // a short last element
        {message("06", "17V0CVA5" + GS + "S786950").substr(0, 24), 0x600, 0, 261},
        {"[)>" + RS + "06" + GS + "S1" + GS + EOT, 0x600, 0, 262},
        {"[)>" + RS + "06" + "S1" + RS + EOT, 0x600, 0, 263},
        {message("07", "S1"), 0x600, 0, 264},
        {message("0A", "S1"), 0x600, 0, 265},
        {"[)>" + RS + "06" + GS + EOT, 0x600, 0, 266}, // shorter than an envelope
        {"[", 0x600, 0, 266},
        {"", 0x500, 0, 266},
        {"[)>" + GS + "06" + GS + "S1" + RS + EOT, 0x600, 0, 266},
        {message("06", "25Q1"), 0x600, 0, 269},
        {message("06", ".1"), 0x600, 0, 267},
        {message("06", "1234S1"), 0x600, 0, 267},
        {message("06", "S" + std::string(51, '1')), 0x600, 0, 271},
        {message("06", "S" + std::string(31, '1')), 0x600, 0, 271}, // S: up to 30
        {message("06", "S12a"), 0x600, 0, 273},
        {message("06", "14D2026113"), 0x600, 0, 271}, // exactly 8 digits
        {message("06", "14D2026113X"), 0x600, 0, 275},
        {message("06", "14D20261130"), 0x600, 1, 100},
        {message("06", "18S0CVA5"), 0x600, 0, 271}, // a first part needs more
        {message("06", "18S0CVA5SER1"), 0x600, 1, 100},
        {message("06", "12V12345678"), 0x600, 0, 271},
        {message("06", "12V123456789"), 0x600, 1, 100},
        {message("05", "01"
                       "0001234567890"),
         0x600, 0, 271},
        {message("05", "01"
                       "0001234567890A"),
         0x600, 0, 275},
        {message("05", "01"
                       "00012345678905" +
                           GS + "10ABC"),
         0x600, 1, 100},
        {message("05", "8003"
                       "00012345678905"),
         0x600, 1, 100}, // optional part absent
        {message("05", "8003"
                       "00012345678905AB"),
         0x600, 1, 100}, // and present
        {message("05", "7007"
                       "251231"
                       "2601"),
         0x600, 0, 271}, // 6 or 12 digits
        {message("05", "7007"
                       "251231"
                       "26010A"),
         0x600, 0, 275},
        {message("05", "4307"
                       "NLX"),
         0x600, 0, 271},
        {message("05", "4307"
                       "NL"),
         0x600, 1, 100},
        {message("05", "4307"
                       " L"),
         0x600, 0, 272},
        {message("05", "8004"
                       "A B"),
         0x600, 0, 273},
        {message("05", "99"
                       "X" +
                           GS + "X"),
         0x600, 0, 268},
        {message("12", "MFR 0CVA5" + GS + "SER 786950"), 0x600, 1, 100},
        {message("DD", "MFR 0CVA5" + GS + "SER 786950"), 0x600, 1, 100},
        {message("12", "XYZ 0CVA5"), 0x600, 0, 269},
        {message("12", "Mfr 0CVA5"), 0x600, 0, 267},
        {message("12", "MFR 0CVA5" + GS + "SER 786950") + "X", 0x600, 0, 261},
        {message("06", "S786950").substr(0, 14), 0x500, 0, 261},
        {message("06", "25Q1"), 0x500, 1, 100}, // the envelope alone
    };
    for (const Case &c : cases) {
        const Outcome r = iso(c.data, c.mode);
        EXPECT_EQ(r.ret, c.ret) << c.data;
        EXPECT_EQ(r.status, c.status) << c.data;
        // Derived here instead of stored per case: only a successful 0x600 run writes anything,
        // and it writes the data unchanged. A failure, or a check of the envelope alone, leaves
        // the output empty.
        const std::string expected = c.ret == 1 && c.mode == 0x600 ? c.data : "";
        EXPECT_EQ(r.out, expected) << c.data;
    }
}

TEST(Iso15434, ConfigurationStringChoosesTheSymbology) {
    const std::string data = message("06", "S1");
    // The segment's selector covers Data Matrix only, so the same valid message passes for that
    // symbology and fails with 217 for QR Code.
    const std::string c = withTable({"00" + selectorFor(kSymDataMatrix) + "x"});
    EXPECT_EQ(iso(data, 0x600, c.c_str()).ret, 1);
    const Outcome qr = iso(data, 0x600, c.c_str(), kSymQr);
    EXPECT_EQ(qr.ret, 0);
    EXPECT_EQ(qr.status, 217);
    EXPECT_EQ(qr.out, "");
    // A configuration too short to hold the expected structure is refused with its own status
    // before the message matters.
    EXPECT_EQ(iso(data, 0x600, "short").status, 204);
}

// ---- UID ----

Outcome uid(const std::string &data, const std::string &directives, uint32_t sym = kSymDataMatrix,
            const std::string &options = "00") {
    FormatFixture f;
    // The configuration consists of the two option characters, the symbology selector and the
    // directives, in that order. The selector admits everything, so a refusal in these tests comes
    // from the stage or the directives.
    const std::string c = options + kAllSymbologies + directives;
    FormatJob &job = f.make(data, sym, '1', c.c_str());
    const int ret = fraudaJob(job, *f.ws);
    return {ret, job.decodeStatus, f.output()};
}

TEST(Uid, Constructs) {
    struct Case {
        // The identifier is the issuer's prefix, the issuer, any part or lot number, and the
        // serial number. MFR 0CVA5 with SER 786950 gives D + 0CVA5 + 786950; with 1P1234 in
        // between it becomes D0CVA51234786950. 12V and DUN take UN as prefix and 7L takes LD,
        // while 3V and EUC take none.
        std::string data;
        // Empty directives give the full report, ^1 the identifier with a label, and ^2 the bare
        // identifier. ^3# also adds the additional element after the given separator, which is
        // left out when there is no such element.
        std::string directives;
        // Holds the text after normalising and cutting. With 30 letters A and 30 letters B, the
        // prefix D leaves 50 - 1 - 30 = 19 places for the B.
        std::string out;
    } cases[] = {
        {message("12", "MFR 0CVA5" + GS + "SER 786950"), "",
         "DoD UID Validation:\r\n  UII: D0CVA5786950\r\n  Serialization: Construct 1\r\n"
         "  Data Qualifier: TEI\r\n  Data Elements:\r\n    (MFR)0CVA5\r\n    (SER)786950\r\n"},
        {message("06", "17V0CVA5" + GS + "1P1234" + GS + "S786950"), "",
         "DoD UID Validation:\r\n  UII: D0CVA51234786950\r\n  Serialization: Construct 2\r\n"
         "  Data Qualifier: DI\r\n  Data Elements:\r\n    (17V)0CVA5\r\n    (1P)1234\r\n"
         "    (S)786950\r\n"},
        {message("05", "8004"
                       "0614141ABC123"),
         "^1", "(UII-IUID)0614141ABC123"},
        {message("05", "8002"
                       "AB12" +
                           GS +
                           "8004"
                           "X"),
         "^2", "AB12"},
        {message("06", "18S0CVA5SER1"), "^1", "(UII-#1)D0CVA5SER1"},
        {message("06", "25SLHA123SN1"), "^1", "(UII-#1_2)LHA123SN1"},
        {message("06", "IABC-1/2"), "^1", "(UII-IUID)ABC-1/2"},
        {message("06", "12V123456789" + GS + "1T7" + GS + "S9"), "^2", "UN12345678979"},
        {message("06", "7L0CV" + GS + "1P7" + GS + "S9"), "^2", "LD0CV79"},
        {message("06", "3V123456789" + GS + "1P7" + GS + "S9"), "^2", "12345678979"},
        {message("12", "UID D0CVA5x-1"), "^1", "(UII-#1_2)D0CVA5X-1"},
        {message("12", "USN 77" + GS + "MFR 1"), "^2", "D77"},
        {message("12", "DUN 123" + GS + "SER 4"), "^2", "UN1234"},
        {message("12", "SPL AB" + GS + "UCN 4"), "^2", "DAB4"},
        {message("12", "EUC AB" + GS + "SER 4" + GS + "PNO P1" + GS + "SEQ 9"), "^1",
         "(UII-#2)ABP19"},
        {message("12", "CAG AB" + GS + "LTN L1" + GS + "SEQ 9"), "^2", "DABL19"},
        // Lower case becomes upper case, a space is dropped.
        {message("12", "MFR 0cva5" + GS + "SER 78 6950"), "^2", "D0CVA5786950"},
        // The UII is cut to 50 characters.
        {message("12", "UID " + std::string(40, 'A') + GS + "PNR 1"), "^2", std::string(40, 'A')},
        {message("12", "MFR " + std::string(30, 'A') + GS + "SER " + std::string(30, 'B')), "^2",
         "D" + std::string(30, 'A') + std::string(19, 'B')},
        // The additional element.
        {message("12", "MFR 0CVA5" + GS + "SER 786950" + GS + "PNR P-7"), "^3#;",
         "(UII-#1)D0CVA5786950;(PNR)P-7"},
        {message("12", "MFR 0CVA5" + GS + "SER 786950"), "^3#;", "(UII-#1)D0CVA5786950"},
        {message("06", "17V0CVA5" + GS + "30PX1" + GS + "1P1234" + GS + "S1"), "^3#||",
         "(UII-#2)D0CVA512341|(30P)X1"},
        // A short last element is checked and collected.
        {message("06", "17V0CVA5" + GS + "1P12" + GS + "S1"), "^2", "D0CVA5121"},
    };
    for (const Case &c : cases) {
        const Outcome r = uid(c.data, c.directives);
        EXPECT_EQ(r.ret, 1) << c.data;
        // Each construct must succeed outright; the fallback, which returns 1 with a failure
        // status, would not pass here.
        EXPECT_EQ(r.status, 100) << c.data;
        EXPECT_EQ(r.out, c.out) << c.data;
    }
}

TEST(Uid, Failures) {
    struct Case {
        std::string data;
        // The missing part decides the number: 17V without a part number is 291, and 17V with one
        // but without a serial number is 292. The last four cases fail in the element or envelope
        // checks and keep the numbers that the ISO stage uses.
        int32_t status;
        std::string text;
    } cases[] = {
        {message("06", "1P1234"), 290, "<ERROR:UID_Without_17V/12V/18V/7V/3V> "},
        {message("06", "17V0CVA5" + GS + "S1"), 291, "<ERROR:UID_17V_Without_1P/1T> "},
        {message("06", "17V0CVA5" + GS + "1P1"), 292, "<ERROR:UID_17V_1P/1T_Without_S> "},
        {message("06", "12V123456789" + GS + "S1"), 293, "<ERROR:UID_12V_Without_1P/1T> "},
        {message("06", "12V123456789" + GS + "1P1"), 294, "<ERROR:UID_12V_1P/1T_Without_S> "},
        {message("06", "18V0CVA5" + GS + "S1"), 295, "<ERROR:UID_18V_Without_1P/1T> "},
        {message("06", "18V0CVA5" + GS + "1T1"), 296, "<ERROR:UID_18V_1P/1T_Without_S> "},
        {message("06", "7L0CV" + GS + "S1"), 297, "<ERROR:UID_7L_Without_1P/1T> "},
        {message("06", "7L0CV" + GS + "1P1"), 298, "<ERROR:UID_7L_1P/1T_Without_S> "},
        {message("06", "3V123456789" + GS + "S1"), 299, "<ERROR:UID_3V_Without_1P/1T> "},
        {message("06", "3V123456789" + GS + "1P1"), 300, "<ERROR:UID_3V_1P/1T_Without_S> "},
        {message("12", "SER 1"), 301, "<ERROR:UID_Without_MFR/SPL/CAG/DUN/EUC> "},
        {message("12", "MFR 1" + GS + "SEQ 1"), 302, "<ERROR:UID_Without_PNO/LTN> "},
        {message("12", "MFR 1" + GS + "LTN 1"), 303, "<ERROR:UID_LTN_Without_SEQ/BILL> "},
        {message("12", "MFR 1" + GS + "LTN 1" + GS + "BII 2"), 304,
         "<ERROR:UID_LTN_BILL_Without_SEQ> "},
        {message("12", "MFR 1" + GS + "PNO 1"), 305, "<ERROR:UID_PNO_Without_SEQ/LOT> "},
        {message("12", "MFR 1" + GS + "PNO 1" + GS + "LOT 2"), 306,
         "<ERROR:UID_PNO_LOT_Without_SEQ> "},
        {message("05", "01"
                       "00012345678905"),
         307, "<ERROR:UID_AI_Without_8002/8003/8004> "},
        {message("06", "25Q1"), 269, "<ERROR:formatISO_validateDI> "},
        {message("05", "01"
                       "0001234567890A"),
         275, "<ERROR:formatISO_validateAI> "},
        {message("12", "mfr 1"), 267, "<ERROR:formatISO_validateTEI> "},
        {message("07", "S1"), 264,
         "<ERROR:ISO15434_Format_Indicator_Only_Support_BETWEEN_00_AND_99> "},
    };
    for (const Case &c : cases) {
        // The directive ^B makes a failure write its error text followed by the untouched data, so
        // both the message and the data can be compared.
        const Outcome r = uid(c.data, "^B");
        EXPECT_EQ(r.ret, 0) << c.data;
        EXPECT_EQ(r.status, c.status) << c.data;
        EXPECT_EQ(r.out, c.text + c.data) << c.data;
    }
    const std::string good = message("12", "MFR 0CVA5" + GS + "SER 786950");
    // The selector admits QR Code here, so the refusal with 308 is the UID stage's own rule.
    const Outcome qr = uid(good, "^B", kSymQr);
    EXPECT_EQ(qr.ret, 0);
    EXPECT_EQ(qr.status, 308);
    EXPECT_EQ(qr.out, "<ERROR:UID_Wrong_Symbology> " + good);
    FormatFixture f;
    // No configuration is passed, which has a status of its own and stops the stage even though
    // the message is good.
    FormatJob &job = f.make(good, kSymDataMatrix, '1');
    EXPECT_EQ(fraudaJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, 203);
    // Malformed directives are reported although the data itself would form a valid identifier.
    EXPECT_EQ(uid(good, "#a^b").status, 281);
}

TEST(Uid, ElementListsAreBounded) {
    // More elements than the lists hold.
    std::string many = "MFR 1";
    // With the MFR element in front, this makes exactly one element more than kIsoMaxElements.
    for (int i = 0; i < kIsoMaxElements; i++) {
        many += GS + "SER 1";
    }
    // With ^C a failure writes the data alone, without error text, which shows that the input
    // survives the overflow.
    const Outcome r = uid(message("12", many), "^C");
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, 286);
    EXPECT_EQ(r.out, message("12", many));
    // Values of 50 characters are kept whole.
    const std::string v50(50, 'Q');
    // The limit itself must fit: 50 characters from a UID element come out without losing the last
    // one.
    const Outcome full = uid(message("12", "UID " + v50), "^2");
    EXPECT_EQ(full.out, v50);
}

TEST(Uid, FallbackToTheAdditionalElement) {
    // PNO has neither SEQ nor LOT after it, so no identifier can be built and the status is 305.
    // PNR is still there as the additional element that the fallback can write.
    const std::string data = message("12", "MFR 1" + GS + "PNR P-7" + GS + "PNO 2");
    // Options bit 0: the additional element alone, the failure status kept.
    const Outcome fallback = uid(data, "^0", kSymDataMatrix, "01");
    EXPECT_EQ(fallback.ret, 1);
    EXPECT_EQ(fallback.status, 305);
    EXPECT_EQ(fallback.out, "(PNR)P-7");
    // Not in modes '1' and '2', nor without the bit.
    for (const auto &[options, mode] :
         {std::pair<std::string, std::string>{"01", "^1"}, {"01", "^2"}, {"00", "^0"}}) {
        // ^C is added so that a refused fallback is visible: the output is then the whole message
        // and not the PNR element.
        const Outcome r = uid(data, mode + "^C", kSymDataMatrix, options);
        EXPECT_EQ(r.ret, 0) << options << mode;
        EXPECT_EQ(r.status, 305) << options << mode;
        EXPECT_EQ(r.out, data) << options << mode;
    }
}

} // namespace
