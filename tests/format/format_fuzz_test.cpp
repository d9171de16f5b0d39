// Random data and random configuration strings through the template, match,
// GS1, UDI, ISO/IEC 15434 and UID stages: no crash, no write past any buffer (the sanitizers watch
// the exact-sized heap buffers), lengths within their bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format_fixture.h"

namespace {

using Stage = int (*)(FormatJob &, FormatState &);

// Raw material for fuzzing one stage: fragments strung together at random, plus optional
// generators that follow the stage's grammar. randomConfig and fuzzStage test the two function
// pointers for null and fall back to the fragments, so a set may leave either out.
struct Pieces {
    std::vector<std::string> config;
    std::vector<std::string> data;
    // A body built along the stage's grammar, so that the deeper paths run too.
    std::string (*structured)(std::mt19937 &rng);
    // Data built along the stage's grammar, and the stage's carriers.
    std::string (*structuredData)(std::mt19937 &rng) = nullptr;
    // When set, about half of the jobs take their symbology from a second list, and one job in
    // forty gets a null configuration pointer.
    bool moreCarriers = false;
};

// Joins count fragments drawn with replacement. A count of 0 gives an empty string; pieces must
// not be empty, since its size is the divisor. With a count of 1 it chooses between alternatives,
// and an entry listed twice is twice as likely.
std::string pick(std::mt19937 &rng, const std::vector<std::string> &pieces, int count) {
    std::string s;
    for (int i = 0; i < count; i++) {
        s += pieces[rng() % pieces.size()];
    }
    return s;
}

// Bytes from the full range, NUL included. Data may keep them because it travels with its length;
// randomConfig has to replace them.
std::string randomBytes(std::mt19937 &rng, int count) {
    std::string s;
    for (int i = 0; i < count; i++) {
        s += static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// Builds a configuration in layers: a head of two option characters and a ten-character selector,
// a body, sometimes trailing noise, sometimes a segment table. Each layer is drawn on its own, so
// a broken part can follow a valid start.
std::string randomConfig(std::mt19937 &rng, const Pieces &p) {
    std::string head;
    switch (rng() % 4) {
    case 0:
        head = "00" + kAllSymbologies;
        break;
    case 1:
        head = pick(rng, {"0", "1", "2", "3", "8", "F", "G"}, 2) + kAllSymbologies;
        break;
    case 2:
        head = "00" + selectorFor(1u << (rng() % 32), rng() % 2 ? 1u << (rng() % 32) : 0);
        break;
    default:
        // Zero to thirteen bytes against the twelve of a complete head, so the body's first
        // characters can land where options or selector belong.
        head = randomBytes(rng, static_cast<int>(rng() % 14));
        break;
    }
    std::string body = rng() % 2 && p.structured != nullptr
                           ? p.structured(rng)
                           : pick(rng, p.config, static_cast<int>(rng() % 12));
    if (rng() % 8 == 0) {
        body += randomBytes(rng, static_cast<int>(rng() % 20));
    }
    std::string cfg = head + body;
    switch (rng() % 8) {
    case 0:
        // Two segments with the same head. Lengths of 14 and 16 characters give the table 01000E,
        // then the byte 2 and the last character: the second segment's length comes first.
        cfg = withTable({cfg, head + pick(rng, p.config, static_cast<int>(rng() % 6))},
                        rng() % 2 ? '@' : '&');
        break;
    case 1:
        // Bits of a table that were not computed from the text before them: 0FF announces 255
        // characters however short the configuration is.
        cfg += pick(rng, {"00D", "0FF", "010", "/02", "\x01", "\x02", "@", "&", "\\x41", "\\x"},
                    static_cast<int>(1 + rng() % 4));
        break;
    default:
        break;
    }
    // No NUL inside: the host's text ends at its first NUL.
    for (char &c : cfg) {
        // Replacing the byte instead of cutting the text there keeps the lengths already written
        // into a segment table correct.
        if (c == '\0') {
            c = '0';
        }
    }
    return cfg;
}

// Declared ahead because fuzzStage compares p.structured with the address of this function to
// recognise the GS1 set.
std::string gs1Body(std::mt19937 &rng);
std::string gs1Data(std::mt19937 &rng);

// Runs one stage over many random jobs. The seed is fixed per test, so a failing case comes up
// again when the same build is run again. The work areas are created once for all iterations: what
// one job leaves in them is there when the next starts, while the job and its buffers are new each
// time.
void fuzzStage(Stage stage, const Pieces &p, uint32_t seed, int iterations) {
    std::mt19937 rng(seed);
    auto ws = std::make_unique<FormatState>();
    static const uint32_t symbologies[] = {
        kSymCode128, kSymQr, kSymDataMatrix, kSymDotCode, kSymDataBarExpanded | kSymCca, kSymUpcA,
        kSymI2of5,   0};
    for (int it = 0; it < iterations; it++) {
        std::string data;
        // One third is noise of up to 63 bytes. The rest is split between the data generator and
        // the fragments, or goes to the fragments alone when the set has no generator.
        if (rng() % 3 == 0) {
            data = randomBytes(rng, static_cast<int>(rng() % 64));
        } else if (p.structuredData != nullptr && rng() % 2 == 0) {
            data = p.structuredData(rng);
        } else {
            data = pick(rng, p.data, static_cast<int>(rng() % 14));
        }
        if (rng() % 50 == 0) {
            // Leaves a stage at most nine spare characters, even in an output buffer of the full
            // size.
            data = std::string(static_cast<size_t>(kFormatDataMax - rng() % 10), 'a');
        }
        std::string cfg = randomConfig(rng, p);
        // Exact-sized buffers: any write past them is caught.
        const int32_t capacity = rng() % 4 == 0 ? static_cast<int32_t>(rng() % 64) : kFormatDataMax;
        // One byte more than the capacity announced to the job: index capacity still belongs to
        // the allocation, the byte after it does not. A capacity of 0 still yields a valid
        // pointer.
        std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
        // A copy without the NUL that std::string keeps behind its text, so a stage that reads
        // beyond dataLength leaves the allocation.
        std::vector<uint8_t> dataBuffer(data.begin(), data.end());
        char prefix[kFormatPrefixMax] = "]C1";

        FormatJob job{};
        job.data = dataBuffer.data();
        job.dataLength = static_cast<int32_t>(dataBuffer.size());
        job.symbology = symbologies[rng() % 8];
        // When the symbology word is 0, one of the bits 0 to 26 of the extended word is set
        // instead. The carrier choices below overwrite symbology alone, so a job can also end up
        // with bits in both words.
        job.symbologyEx = job.symbology == 0 ? 1u << (rng() % 27) : 0;
        // A character code, '0' to '3', not the number.
        job.aimModifier = "0123"[rng() % 4];
        // Without this many GS1 jobs would be refused as no data carrier, as Code 128 with
        // modifier '0' is with status 221.
        if (p.structured == gs1Body && rng() % 2 == 0) {
            job.symbology = kSymCode128; // a GS1 carrier
            job.aimModifier = '1';
        }
        if (p.moreCarriers && rng() % 2 == 0) {
            static const uint32_t carriers[] = {
                kSymCode39, kSymEan8,   kSymUpcE,      kSymDataBar, kSymDataBar | kSymCca,
                1u << 3,    kSymPdf417, kSymDataMatrix};
            job.symbology = carriers[rng() % 8];
        }
        job.identifierPrefix = prefix;
        job.identifierPrefixLength = 3;
        job.transmitOptions = rng() % 2 ? kTxPrefixAim : 0;
        job.resultFormatMode = (rng() % 2 ? 0x1000 : 0) | (rng() % 2 ? 0x200 : 0x100);
        // Replaces the whole word, so the 0x1000 bit drawn above does not reach this stage.
        if (stage == fmtsaaJob) {
            job.resultFormatMode = rng() % 2 ? 0x500 : 0x600;
        }
        job.config = p.moreCarriers && rng() % 40 == 0 ? nullptr : cfg.c_str();
        job.formattedData = out.data();
        job.formattedCapacity = capacity;
        // Starts anywhere in the buffer, as if an earlier stage had written output. The added 1
        // lets the length equal the capacity and keeps the divisor from being 0 when the capacity
        // is 0.
        job.formattedLength = static_cast<int32_t>(rng() % (static_cast<uint32_t>(capacity) + 1));
        static const int32_t statuses[] = {100, 200, 217, 219, 284};
        job.decodeStatus = statuses[rng() % 5];

        int result = stage(job, *ws);
        ASSERT_TRUE(result == 0 || result == 1) << cfg;
        ASSERT_GE(job.formattedLength, 0) << cfg;
        ASSERT_LE(job.formattedLength, capacity) << cfg;
        // The starting statuses all lie in the accepted ranges, so a stage that leaves the status
        // alone passes as well.
        ASSERT_TRUE(job.decodeStatus == 100 || (job.decodeStatus >= 200 && job.decodeStatus <= 308))
            << cfg << " status " << job.decodeStatus;
        ASSERT_GE(ws->errorTextLength, 0);
        // Has to come before the terminator check, which uses the length as an index into the
        // text.
        ASSERT_LT(ws->errorTextLength, kFormatErrorTextMax);
        ASSERT_EQ(ws->errorText[ws->errorTextLength], '\0');
        ASSERT_LE(ws->placeCount, kMatchMaxPlaces);
        ASSERT_GE(ws->iso.count, 0);
        ASSERT_LE(ws->iso.count, kIsoMaxElements);
    }
}

// Follows the order of a match rule: conditions, result action, three comma-separated fields after
// '!', then up to three groups of pattern and action. One possible body is ||AB*^B!2,4,|a#3039^1X.
std::string matchBody(std::mt19937 &rng) {
    std::string s = pick(rng,
                         {"", "", "||$008", "||$005$00A", "||$003010", "||AB*", "||*#3039",
                          "||A*-*Z#3039#3039", "||*|X*", "||$004||*"},
                         1);
    s += pick(rng, {"", "", "^B", "^Cx", "^DNO", "^A"}, 1);
    s += '!';
    s += pick(rng, {"", "1", "2", "-1", "-0", "3", "20"}, 1);
    s += ',';
    s += pick(rng, {"", "1", "4", "-1", "-0", "9"}, 1);
    s += ',';
    int groups = static_cast<int>(rng() % 4);
    for (int g = 0; g < groups; g++) {
        s += '|';
        s += pick(rng, {"a", "-", "a*", "*", "12", "/2D", "", "**"}, 1);
        s += pick(rng, {"", "", "#3039", "#4146#3039", "#6161"}, 1);
        s += pick(rng,
                  {"^1X", "^3E", "^4E", "^0P", "^2", "^52,3,", "^C", "^B", "^DNO", "^A", "^7", "^1",
                   "^1XX^Cy"},
                  static_cast<int>(1 + rng() % 2));
    }
    return s;
}

// One to five directives in any order, so they may repeat or contradict each other. A list can
// name the unknown AI 9999, or be emptied again by a later "|;".
std::string gs1Body(std::mt19937 &rng) {
    return pick(rng,
                {"^1", "^2", "^3", "^4", "^5", "^B", "^C", "!13", "!60", "!71", "# ", "#, ",
                 "|01,17;", "|;", "|10;", "|01,21,9999;"},
                static_cast<int>(1 + rng() % 5));
}

// Up to seven elements, good and bad: 0109501101530004 has a wrong check digit and 17250230 names
// 30 February. 4307XY carries no separator, so whatever follows runs into its value.
std::string gs1Data(std::mt19937 &rng) {
    std::string s;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; i++) {
        s += pick(rng,
                  {"0109501101530003", "0109501101530004", "17250101", "17250230", "10ABC\x1D",
                   "21X1\x1D", "7007250101251231", "70032501011230", "3103000123",
                   "8008250101123059", "30123\x1D", "4307XY", "72301AB\x1D", "99FREE\x1D", "\r\n"},
                  1);
    }
    // The empty test comes first because the size is the divisor in the next line.
    if (!s.empty() && rng() % 4 == 0) {
        s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// Has neither generator, so configurations and data for the template stage come from fragments and
// noise alone.
const Pieces kTemplatePieces = {
    {"!",   ",",  "-",  "1",  "2",   "12", "9999", "^0", "^1",  "^05",   "^09",   "^13",
     "^14", "^^", "//", "!!", "/41", "/0", "/G",   "x",  "!,,", "!2,4,", "!-2,,", "!5,20,"},
    {"ABC", "def", "\x1D", "1", "\r\n", "\xFF", "0123456789"},
    nullptr,
};

const Pieces kMatchPieces = {
    {"||$", "||", "$",  "008", "005010", "*", "#", "3039", "4146", "^",   "^1", "^3", "^4",   "^5",
     "^B",  "^C", "^D", "^A",  "!",      ",", "|", "-",    "a",    "/2D", "/",  "12", "2,4,", "&"},
    {"a", "aa", "-", "12", "ABC", "\x1D", "0", "9"},
    matchBody,
};

// AI and value are separate fragments: 01 followed by 09501101530003 makes a whole element, while
// 0950110153000 is one digit short.
const Pieces kGs1Pieces = {
    {"|",   ";",  ",",  "|;", "01", "17",   "21",  "9999",        "12345",
     "^1",  "^2", "^3", "^4", "^5", "^B",   "^C",  "^x",          "!13",
     "!60", "!7", "!",  "# ", "##", "#/1D", "#//", "#12345678901"},
    {"01",   "09501101530003", "0950110153000", "17",   "250101",       "251332", "10",
     "21",   "\x1D",           "ABC",           "7007", "250101251231", "7003",   "2501011230",
     "8008", "3103",           "000123",        "30",   "99",           "\r\n",   "4307",
     "XY",   "7230",           "703",           "Z"},
    gs1Body,
    gs1Data,
};

// An ISO/IEC 15434 message of random elements, sometimes damaged.
std::string isoData(std::mt19937 &rng) {
    std::string s = rng() % 8 ? "[)>\x1e" : pick(rng, {"[)>", "[)", "\x1e", ""}, 1);
    // Format 05 goes with GS1 application identifiers, 06 with data identifiers and 12 with text
    // element identifiers. The elements below mix all three kinds whatever the header says.
    s += pick(rng, {"06", "05", "12", "DD", "07", "0A", ""}, 1);
    s += rng() % 8 ? "\x1d" : "";
    const int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            // One separator in ten is the record separator, which closes the format envelope early
            // and leaves the remaining elements behind it.
            s += rng() % 10 ? "\x1d" : "\x1e";
        }
        s += pick(rng,
                  {"17V0CVA5",
                   "S786950",
                   "1P1234",
                   "1T7",
                   "18S0CVA5SER1",
                   "25SLHA123SN1",
                   "22SX",
                   "IABC",
                   "12V123456789",
                   "7L0CV",
                   "3V123456789",
                   "30PX",
                   "49PY",
                   "14D20261130",
                   "25Q1",
                   "MFR 0CVA5",
                   "SER 786950",
                   "UID X1",
                   "USN 7",
                   "DUN 1",
                   "EUC 2",
                   "PNO P",
                   "LTN L",
                   "SEQ 9",
                   "BII 3",
                   "LOT 4",
                   "PNR P-7",
                   "SPL A",
                   "UCN 3",
                   "CAG C",
                   "8004ABC",
                   "8002X",
                   "800300012345678905",
                   "0100012345678905",
                   "7007251231",
                   "4307NL",
                   "240ADD",
                   "S" + std::string(50, '1'),
                   "S" + std::string(51, '1'),
                   "16D20240101",
                   "RHB777X",
                   "LHA123"},
                  1);
    }
    // One message in six goes without the closing record separator and end-of-transmission
    // character, like a message that was cut off.
    if (rng() % 6) {
        s += "\x1e\x04";
    }
    if (!s.empty() && rng() % 5 == 0) {
        s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// UDI data: HIBCC, ICCBBA and GS1 pieces, or a 15434 message.
std::string udiData(std::mt19937 &rng) {
    if (rng() % 4 == 0) {
        return isoData(rng);
    }
    // Picks the opening that tells the UDI systems apart, or none. The pieces after it are drawn
    // without regard to it, so a HIBCC start may be followed by ICCBBA or GS1 content.
    std::string s = pick(rng, {"+", "=", "*+", "01", "", "=+0"}, 1);
    s += pick(rng,
              {"A123",
               "BJC5D6E7",
               "1",
               "/",
               "$$",
               "$",
               "$$+",
               "$$8",
               "$$9",
               "2512",
               "251231",
               "25032",
               "14D",
               "16D",
               "15D",
               "S",
               "LOT",
               "=/",
               "A9999XYZ100T0944",
               "=+",
               "03000",
               "=,",
               "=>",
               "=}",
               "&,1",
               "=A",
               "0100012345678905",
               "17",
               "10",
               "21",
               "\x1d",
               "*",
               "\r\n",
               "%",
               "1234567890",
               "ABCDEFGHIJKLMNOPQR",
               "G",
               "L",
               "O"},
              static_cast<int>(rng() % 10));
    if (!s.empty() && rng() % 5 == 0) {
        s[rng() % s.size()] = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// Result actions and separators for the UDI, ISO/IEC 15434 and UID stages. Some separators are odd
// on purpose: eleven characters long, or with a '/' that no hex digits follow.
std::string stageBody(std::mt19937 &rng) {
    return pick(rng, {"^0",  "^1", "^2",           "^3",   "^4",   "^5", "^6",  "^7",
                      "^9",  "^A", "^B",           "^C",   "^X",   "#|", "#//", "#/1D",
                      "#||", "#;", "#12345678901", "#a|b", "#/zz", "^^"},
                static_cast<int>(1 + rng() % 4));
}

// Must stay above the two sets below, which copy it while they are initialised; initialisation
// runs in the order of definition.
const std::vector<std::string> kStageConfig = {"^",  "^0", "^1", "^2", "^3", "^5",  "^B", "^C",
                                               "^x", "#",  "#|", "##", "//", "/1D", "|",  "!"};

const Pieces kUdiPieces = {
    kStageConfig,
    {"+", "A123", "BJC5D6E71G", "$$3251231", "/", "=/", "A9999XYZ100T0944", "0100012345678905"},
    stageBody,
    udiData,
    true,
};

// Serves both the ISO/IEC 15434 and the UID test.
const Pieces kIsoPieces = {
    kStageConfig, {"[)>\x1e", "06", "05", "12", "\x1d", "\x1e\x04", "17V0CVA5", "S786950", "MFR 1"},
    stageBody,    isoData,
    true,
};

TEST(FormatFuzz, Template) {
    fuzzStage(fradtfJob, kTemplatePieces, 11, 4000);
}

TEST(FormatFuzz, Match) {
    fuzzStage(framthJob, kMatchPieces, 22, 4000);
}

TEST(FormatFuzz, Gs1) {
    fuzzStage(frag1aJob, kGs1Pieces, 33, 4000);
}

TEST(FormatFuzz, Udi) {
    fuzzStage(frauiaJob, kUdiPieces, 44, 6000);
}

TEST(FormatFuzz, Iso15434) {
    fuzzStage(fmtsaaJob, kIsoPieces, 55, 4000);
}

TEST(FormatFuzz, Uid) {
    fuzzStage(fraudaJob, kIsoPieces, 66, 4000);
}

} // namespace
