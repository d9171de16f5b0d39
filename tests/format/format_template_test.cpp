// The format template.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

// A template for every symbology: flags digit, mode digit, ten '0', body.
std::string tpl(char flags, char mode, const std::string &body) {
    return std::string(1, flags) + mode + kAllSymbologies + body;
}

struct TemplateCase {
    std::string config;
    std::string data;
    int result;
    std::string output;
    int32_t status;
};

TEST(FormatTemplate, Bodies) {
    const TemplateCase cases[] = {
        {tpl('1', '0', "[!2,4,]"), "ABCDEFGHIJ", 1, "[BCD]", 100},
        {tpl('0', '0', "!,3,"), "ABCDEFGHIJ", 1, "ABC", 100},
        {tpl('0', '0', "!-2,,"), "ABCDEFGHIJ", 1, "HIJ", 100},
        {tpl('0', '0', "<!,,>"), "ABCDEFGHIJ", 1, "<ABCDEFGHIJ>", 100},
        {tpl('0', '0', "!5,20,"), "ABCDEFGHIJ", 0, "", 202},
        {tpl('2', '0', "!5,20,"), "ABCDEFGHIJ", 1, "EFGHIJ", 100},
        {tpl('0', '3', "!,,"), "ABCdef", 1, "abcdef", 100},
        {tpl('0', '2', "!,,"), "ABCdef\xE9", 1, "ABCDEF\xE9", 100},
        {tpl('0', '1', "!,,"), "A\x1D\xFF", 1, "<41><1D><FF>", 100},
        {tpl('0', '0', "//^^!!/41"), "X", 1, "/^!A", 100},
        {tpl('0', '0', "a/0Db"), "X", 1, "a\rb", 100},
        {tpl('0', '0', "a/00b"), "X", 1, std::string("a\0b", 3), 100},
        {tpl('0', '0', "^05"), "123456789012", 1, "12", 100},
        {tpl('0', '0', "^02"), "X", 1, "48", 100},
        {tpl('0', '0', "a^14b"), "X", 1, "ab", 279},
        {tpl('0', '0', "a^01b"), "X", 1, "ab", 279},
        {tpl('0', '0', "x!0,3,"), "ABCDEFGHIJ", 0, "", 202},
        {tpl('0', '0', "x!12345,,"), "ABCDEFGHIJ", 0, "", 202},
        {tpl('0', '0', "!,,"), "", 0, "", 202},
        {tpl('2', '0', "a!1,1,b"), "", 1, "ab", 100},
        {tpl('0', '0', "a/4"), "X", 0, "", 201},
        {tpl('0', '0', "a^1x"), "X", 0, "", 201},
        {tpl('0', '0', "a/G1"), "X", 0, "", 201},
        {tpl('0', '0', "!-,,"), "ABC", 0, "", 202},
        {tpl('G', '0', "x"), "ABC", 0, "", 201},
        {tpl('0', 'Z', "x"), "ABC", 0, "", 201},
        // Not applicable: the data unchanged.
        {"1000000000[", "ABC", 0, "ABC", 204},
        {tpl('0', '0', ""), "ABC", 0, "", 204},
    };
    for (const TemplateCase &c : cases) {
        FormatFixture f;
        FormatJob &job = f.make(c.data, kSymCode128, '0', c.config.c_str());
        SCOPED_TRACE(c.config);
        EXPECT_EQ(fradtfJob(job, *f.ws), c.result);
        EXPECT_EQ(f.output(), c.output);
        EXPECT_EQ(job.decodeStatus, c.status);
    }
}

TEST(FormatTemplate, MetaValues) {
    FormatFixture f;
    FormatJob &job =
        f.make("ABC", kSymCode128, '1',
               tpl('0', '0', "^00|^01|^03|^04|^06|^07|^08|^09|^10|^11|^12|^13").c_str());
    std::strcpy(f.prefix, "]C1");
    job.identifierPrefixLength = 3;
    job.meta = FormatMeta{87, 15, 2, 0, 33, {10, 20, 110, 20, 110, 61, 10, 61}, 1000, 410};
    EXPECT_EQ(fradtfJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "Code128|]C1|87|15|2|0|33|10 20 110 20 110 61 10 61|60 41|1000|410|100");

    // The centre divides with truncation toward zero.
    job = f.make("ABC", kSymCode128, '1', tpl('0', '0', "^10").c_str());
    job.meta.corners[0] = -9;
    job.meta.corners[1] = -9;
    EXPECT_EQ(fradtfJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "-1 -1");

    // A module size the result does not know appends nothing.
    job = f.make("ABC", kSymCode128, '1', tpl('0', '0', "<^08>").c_str());
    job.meta.moduleSize = -1;
    EXPECT_EQ(fradtfJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "<>");
    EXPECT_EQ(job.decodeStatus, 279);
}

TEST(FormatTemplate, NotApplicable) {
    FormatFixture f;
    // Missing template.
    FormatJob &job = f.make("DATA", kSymCode128, '0');
    EXPECT_EQ(fradtfJob(job, *f.ws), 0);
    EXPECT_EQ(f.output(), "DATA");
    EXPECT_EQ(job.decodeStatus, 203);

    // No segment for this symbology, after another stage that wrote output.
    std::string seg = "10" + std::string("\x01\x01\x01\x01\x05\x01\x01\x01\x01\x01", 10) + "x";
    std::string cfg = seg + "00D\x01@";
    job = f.make("DATA", kSymCode128, '0', cfg.c_str());
    job.resultFormatMode = 0x1200;
    std::memcpy(f.out.data(), "EARLIER", 7);
    job.formattedLength = 7;
    EXPECT_EQ(fradtfJob(job, *f.ws), 0);
    EXPECT_EQ(f.output(), "DATA");
    EXPECT_EQ(job.decodeStatus, 217);
    // The same segment applies to QR Code.
    job = f.make("DATA", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(fradtfJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "x");
}

TEST(FormatTemplate, AfterAnotherStage) {
    FormatFixture f;
    // Lenient ranges, so that the first byte of an empty input appends nothing.
    const std::string body = "<!1,1,>";
    struct {
        char flags;
        int32_t status;
        std::string earlier;
        int result;
        std::string output;
    } cases[] = {
        // The match stage found nothing (219): flags bit 0 refuses, else its output is used.
        {'3', 219, "", 0, ""},
        {'2', 219, "", 1, "<>"},
        {'2', 219, "OUT", 1, "<O>"},
        {'3', 200, "", 1, "<>"},
        {'3', 100, "OUT", 1, "<O>"},
        // Nothing written with status 100: the decoded data.
        {'3', 100, "", 1, "<D>"},
        // No segment in the earlier stage: the decoded data, its output dropped.
        {'2', 217, "OUT", 1, "<D>"},
    };
    for (const auto &c : cases) {
        FormatJob &job = f.make("DATA", kSymCode128, '0', tpl(c.flags, '0', body).c_str());
        job.resultFormatMode = 0x1200;
        job.decodeStatus = c.status;
        std::memcpy(f.out.data(), c.earlier.data(), c.earlier.size());
        job.formattedLength = static_cast<int32_t>(c.earlier.size());
        SCOPED_TRACE(c.earlier + std::to_string(c.status));
        EXPECT_EQ(fradtfJob(job, *f.ws), c.result);
        EXPECT_EQ(f.output(), c.output);
    }
}

TEST(FormatTemplate, OutputBounded) {
    FormatFixture f;
    // Hex mode quadruples the data: 2,000 bytes need 8,000 bytes of output.
    std::string data(2000, 'a');
    FormatJob &job = f.make(data, kSymCode128, '0', tpl('0', '1', "!,,").c_str());
    EXPECT_EQ(fradtfJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), data);

    // A small output buffer: literal text beyond it fails the same way.
    job = f.make("AB", kSymCode128, '0', tpl('0', '0', "0123456789!,,").c_str());
    job.formattedCapacity = 8;
    EXPECT_EQ(fradtfJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), "AB");

    // Data longer than the output buffer is never cut short, also when the
    // template does not apply.
    job = f.make("ABCDEFGHIJ", kSymCode128, '0', "short");
    job.formattedCapacity = 8;
    EXPECT_EQ(fradtfJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(job.formattedLength, 0);

    // Exactly full is fine.
    job = f.make("AB", kSymCode128, '0', tpl('0', '0', "012345!,,").c_str());
    job.formattedCapacity = 8;
    EXPECT_EQ(fradtfJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "012345AB");
}

} // namespace
