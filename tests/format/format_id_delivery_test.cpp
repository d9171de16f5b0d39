// The ID-document stage reached through the result delivery, as the PDF417
// reader hands over a licence or a military card: keyboard templates, JSON
// and age-check dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Set when the JSON parser's header is found. JsonEscapesEveryValue uses it to parse the output
// for real; without it that test stops at its character check and reports a skip.
#define KX_HAVE_JSON 1
#endif

#include "fakeclock.h"
#include "format_fixture.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "support/id_samples.h"
#include "kxd.h"
#include "support/formatted_result.h"

namespace {

// Carries a result from the callback, which has no other way to return it, to deliver, which
// clears it before each delivery.
FormattedResult g_got;

// ASSERT_TRUE returns from the function it stands in, so a failed read ends the callback but not
// the test that caused the delivery.
void onResult(int handle) {
    ASSERT_TRUE(formattedResult_read(handle, &g_got));
}

// Drives the result delivery without decoding an image: SetUp makes a library instance with
// onResult as its callback, and deliver fills in the result by hand and passes it on.
class IdDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(1000);
        // The reset has to come before KXD_Create, since the fixture expects handle 1 in every
        // test, whatever ran earlier in the process.
        kxd_resetLibraryForTests();
        handle = KXD_Create();
        ASSERT_EQ(handle, 1);
        ASSERT_EQ(KXD_SetCB(handle, decoderParam_resultCallback, onResult), 0);
        ctx = kxd_context();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { KXD_Destroy(handle); }

    // Delivers data as a result of symbology with mode as ResultFormatMode
    // and tpl (when given) as the ID template.
    FormattedResult deliver(const std::string &data, uint32_t mode, const char *tpl = nullptr,
                            uint32_t symbology = kSymPdf417) {
        // The text is kept in the fixture, so the pointer set below stays valid after deliver
        // returns. It must be assigned first, because assigning can move the characters.
        if (tpl != nullptr) {
            tplText = tpl;
        }
        // Without a template the parameter is set to 0, which clears the one left by an earlier
        // call in the same test.
        EXPECT_EQ(
            KXD_Set(handle, 803, tpl != nullptr ? reinterpret_cast<intptr_t>(tplText.c_str()) : 0),
            0);
        EXPECT_EQ(KXD_SetInt(handle, 800, static_cast<int32_t>(mode)), 0);
        // No decode runs here, so the test copies the settings into their active counterparts
        // itself. This must follow the KXD_SetInt call above, or the mode of the previous delivery
        // would still be active.
        ctx->settings.activeResultFormatMode = ctx->settings.resultFormatMode;
        ctx->active.activeTransmitOptions = ctx->settings.transmitOptions;
        uiiyrf00(ctx);
        DecodeResult &r = ctx->result;
        // Each delivery lies elsewhere, so that none is taken for a duplicate.
        const int32_t dx = 300 * calls++;
        // The symbol is 190 wide and each call moves it by 300: the first spans x 10 to 200, the
        // second 310 to 500, so no two overlap.
        const int32_t corners[4][2] = {
            {10 + dx, 10}, {200 + dx, 10}, {200 + dx, 60}, {10 + dx, 60}};
        std::memcpy(r.corners, corners, sizeof(corners));
        r.symbology = symbology;
        r.aimModifier = '0';
        std::memcpy(r.data, data.data(), data.size());
        r.dataLength = static_cast<int32_t>(data.size());
        // Cleared first, so if the callback does not run the test sees an empty result and not the
        // one before.
        g_got = FormattedResult{};
        // The callback has to run inside this call, because g_got is returned straight after it.
        EXPECT_EQ(uiiydr00(ctx), 0);
        return g_got;
    }

    int handle = 0;
    // Grows over the deliveries of one test and starts at 0 in the next, as googletest builds a
    // new fixture for each test.
    int32_t calls = 0;
    std::string tplText;
    DecoderContext *ctx = nullptr;
};

// The literal is split after \x1e because a hex escape takes in all hex digits that follow, and
// the "a" of "an" would become part of it. The same holds for kPause and the sequences in
// KeyboardTemplate.
const std::string kEnter = "\x01Y\x1e"
                           "an//n\x04";
const std::string kPause = "\x01Y\x1e"
                           "an//,\x04";

// After four leading characters a template is read as three-digit codes. "0000032832030" gives 032
// for DOE, 832 for a space and 030 for JOHN. The codes 832 and 865 stand for characters 32 and 65,
// a space and "A". The XXXX case shows that the first four need not be digits.
TEST_F(IdDelivery, KeyboardTemplate) {
    const std::string licence = licenceSample();
    const struct {
        const char *tpl;
        std::string text;
        int32_t stage;
    } cases[] = {
        {"0000032832030", "DOE JOHN", 1},
        {"0000711950", kEnter + kPause, 1},
        {"0000952", kPause + kPause + kPause, 1},
        {"0000865", "A", 1},
        {"0000708740719",
         "\x01Y\x1e"
         "an//t\x04\x01Y\x1e"
         "an///\x04\x01Y\x1e"
         "an//1\x04",
         1},
        {"XXXX03310518475", "01/31", 1},
        {"0000", licence, 0},       // nothing to read: the data as it is
        {"0000042999", licence, 0}, // codes that yield nothing
        {"000003", licence, 0},     // a code cut short
    };
    // Stage 1 marks text made from a template and stage 0 data passed on unchanged. The status
    // stays 100 in both, so a template that yields nothing is no error.
    for (const auto &c : cases) {
        const FormattedResult got = deliver(licence, 0x1, c.tpl);
        EXPECT_EQ(got.text, c.text) << c.tpl;
        EXPECT_EQ(got.stage, c.stage) << c.tpl;
        EXPECT_EQ(got.status, 100) << c.tpl;
    }
    // Without a template the stage does nothing.
    const FormattedResult none = deliver(licence, 0x1);
    EXPECT_EQ(none.text, licence);
    EXPECT_EQ(none.stage, 0);
}

// The output is the birth date, a semicolon and the expiry, each as month, day and year. A
// document without an expiry gives 00000000, an expiry that is no real date is left out with its
// semicolon, and without a birth date the data passes through at stage 0. Mode 0x19 puts a length
// in front and the data behind: 8 + 1 + 8 characters make 0017.
TEST_F(IdDelivery, AgeCheck) {
    const std::string licence = licenceSample();
    const std::string noExpiry = licenceSample(false);
    std::string badExpiry = licence;
    // Month 13 makes the date impossible. The new text has the same 11 characters as the old, so
    // the length of the document does not change and the date is the one thing wrong.
    badExpiry.replace(badExpiry.find("DBA01312030"), 11, "DBA13312030");
    std::string noBirth = licence;
    // Renaming the field hides the birth date while its value and the length of the document stay
    // as they were.
    noBirth.replace(noBirth.find("DBB"), 3, "DXX");
    const struct {
        std::string data;
        uint32_t mode;
        std::string text;
        int32_t stage;
    } cases[] = {
        {licence, 0x9, "01311990;01312030", 3},
        {noExpiry, 0x9, "01311990;00000000", 3},
        {badExpiry, 0x9, "01311990", 3},
        {licence, 0x19, "001701311990;01312030" + licence, 6},
        {noBirth, 0x9, noBirth, 0},
        {ohioSample(), 0x9, "01311990;01312025", 3},
        {bcSample(), 0x9, "01311990;01312025", 3},
        {colombiaIdSample(), 0x9, "01311990;00000000", 3},
        {usidSample(), 0x9, "01311990;01312030", 3},
        {usidSample().substr(0, 100), 0x9, "01311990", 3},
        {usidSample().substr(0, 70), 0x9, usidSample().substr(0, 70), 0},
        {cacSample('1'), 0x9, "01012000;09182017", 3},
    };
    for (const auto &c : cases) {
        const FormattedResult got = deliver(c.data, c.mode);
        EXPECT_EQ(got.text, c.text) << c.data.substr(0, 12);
        EXPECT_EQ(got.stage, c.stage) << c.data.substr(0, 12);
    }
}

// Keys of a flat JSON object in order, and its values, read plainly (the
// writer emits one line of string values only).
std::vector<std::pair<std::string, std::string>> jsonPairs(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> out;
    // Starts at 1 to step over the opening brace; the loop ends when no quote stands where the
    // next key would begin.
    size_t i = 1;
    while (i < text.size() && text[i] == '"') {
        const size_t keyEnd = text.find('"', i + 1);
        const std::string key = text.substr(i + 1, keyEnd - i - 1);
        // Steps over the quote that closes the key, the colon and the quote that opens the value.
        // In {"a":"b"} the key ends at 3 and the value starts at 6.
        size_t v = keyEnd + 3;
        std::string value;
        while (v < text.size() && text[v] != '"') {
            // Copies the backslash and then the character after it unseen, so an escaped quote
            // does not end the value. Escapes stay in the value as written and are not decoded.
            if (text[v] == '\\') {
                value += text[v++];
            }
            value += text[v++];
        }
        out.emplace_back(key, value);
        // Skips the closing quote and the comma. After the last pair it skips the brace instead,
        // which puts i at the end of the text and stops the loop.
        i = v + 2;
    }
    return out;
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>> &pairs,
                    const std::string &key) {
    // The first match wins. The text returned for a missing key keeps it apart from a key with an
    // empty value: LicenceJson expects weight_lb to be empty but secondLastName to be absent.
    for (const auto &p : pairs) {
        if (p.first == key) {
            return p.second;
        }
    }
    return "<absent>";
}

TEST_F(IdDelivery, LicenceJson) {
    const FormattedResult got = deliver(licenceSample(), 0x3);
    EXPECT_EQ(got.stage, 2);
    ASSERT_EQ(got.text.front(), '{');
    ASSERT_EQ(got.text.back(), '}');
    const auto pairs = jsonPairs(got.text);
    // Stops the test if the list is short, since the checks below index the pairs directly.
    ASSERT_GT(pairs.size(), 80u);
    EXPECT_EQ(pairs[0].first, "documentType");
    EXPECT_EQ(pairs[0].second, "dl");
    const char *const order[] = {"documentType", "fullName",   "lastName",   "firstName",
                                 "middleName",   "nameSuffix", "namePrefix", "mailAddress1",
                                 "mailAddress2", "mailCity",   "mailState",  "mailZip",
                                 "resAddress1"};
    for (size_t k = 0; k < sizeof(order) / sizeof(order[0]); k++) {
        EXPECT_EQ(pairs[k].first, order[k]);
    }
    EXPECT_EQ(pairs.back().first, "subFile");
    // Spelling and spaces are compared exactly, as in the key comlianceType and the value " 70
    // in". The metric height is cut and not rounded: 70 x 2.54 is 177.8 and gives 177 cm.
    const std::pair<const char *, const char *> expect[] = {
        {"fullName", "DOE,JOHN,ALBERT"},
        {"mailAddress1", "123 MAIN ST"},
        {"mailZip", "123456789"},
        {"height", " 70 in"},
        {"height_cm", "177 cm"},
        {"eye_color", "BRO"},
        {"hair_color", "BRO"},
        {"expiration", "01312030"},
        {"birthDate", "01311990"},
        {"issueDate", "01312020"},
        {"sex", "1"},
        {"comlianceType", "F"},
        {"country", "USA"},
        {"commercialCodes", "NONE"},
        {"givenNames", "JOHN ALBERT"},
        {"iin", "636000"},
        {"aamvaVersionNumber", "08"},
        {"numberOfEntries", "02"},
        {"weight_lb", ""},
        {"secondLastName", "<absent>"},
    };
    for (const auto &[key, value] : expect) {
        EXPECT_EQ(valueOf(pairs, key), value) << key;
    }
}

TEST_F(IdDelivery, JsonOfEveryLayout) {
    // A version 01 document with both addresses: the expected JSON joins them, DAL before DAG, in
    // mailAddress1 and leaves resAddress1 empty. Its birth date is stored year first, so 19900131
    // must come out as 01311990.
    const std::string oregon = aamvaSample(
        "01", {"DAQ1234", "DAADOE,JOHN", "DAJOR", "DAG99 MAIL BOX", "DAL1 HOME RD", "DBB19900131"});
    const struct {
        std::string data;
        std::vector<std::pair<std::string, std::string>> expect;
        std::string last;
    } cases[] = {
        {oregon,
         {{"resAddress1", ""},
          {"mailAddress1", "1 HOME RD 99 MAIL BOX"},
          {"lastName", "DOE"},
          {"birthDate", "01311990"},
          {"aamvaVersionNumber", "01"}},
         "subFile"},
        {colombiaIdSample(),
         {{"fullName", "GARCIA LOPEZ,MARIA,ELENA"},
          {"secondLastName", "LOPEZ"},
          {"country", "CO"},
          {"aamvaVersionNumber", ""},
          {"ColombiaIDbloodType", "O+"}},
         "ColombiaIDbloodType"},
        {ohioSample(),
         {{"firstName", "JOHN"},
          {"middleName", "A"},
          {"licenseNumber", "AB345678"},
          {"height", " 70 in"},
          {"weight_kg", "82"},
          {"OH2000UnknownField", "00"}},
         "OH2000UnknownField"},
        {bcSample(),
         {{"firstName", "JOHN"},
          {"middleName", "ALBERT"},
          {"height_cm", "180 cm"},
          {"BCpersonalHealthNumber", "9876543210"},
          {"country", "CAN"}},
         "BCpersonalHealthNumber"},
        {cacSample('N'),
         {{"documentType", "dodCac"},
          {"personDesignatorIdentifier", "63"},
          {"birthDate", "01012000"},
          {"middleNameInitial", "Q"}},
         "middleNameInitial"},
        {cacSample('1'),
         {{"documentType", "dodCac"}, {"middleNameInitial", "<absent>"}},
         "cardInstanceIdentifier"},
        {usidSample(),
         {{"documentType", "dodUsid"},
          {"cardIssueDate", "02292020"},
          {"cardExpirationDate", "2030JAN31"},
          {"birthDate", "01311990"},
          {"weight_lb", "180"}},
         "bloodType"},
    };
    // The last key shows which layout was recognised and serves as the label on failure. The JSON
    // keeps the expiry of the usidSample card as 2030JAN31, though AgeCheck gets 01312030 from the
    // same sample.
    for (const auto &c : cases) {
        const FormattedResult got = deliver(c.data, 0x3);
        EXPECT_EQ(got.stage, 2) << c.last;
        const auto pairs = jsonPairs(got.text);
        ASSERT_FALSE(pairs.empty()) << got.text;
        EXPECT_EQ(pairs.back().first, c.last);
        for (const auto &[key, value] : c.expect) {
            EXPECT_EQ(valueOf(pairs, key), value) << c.last << " " << key;
        }
    }
}

// Bit 0x10 puts the length of the formatted text in four digits before it and the original data
// after it. Stages 1, 2 and 3 then become 4, 5 and 6.
TEST_F(IdDelivery, HeaderAndRawDataWithEveryOutput) {
    const std::string licence = licenceSample();
    const FormattedResult tpl = deliver(licence, 0x11, "0000032");
    EXPECT_EQ(tpl.text, "0003DOE" + licence);
    EXPECT_EQ(tpl.stage, 4);
    const FormattedResult json = deliver(licence, 0x13);
    EXPECT_EQ(json.stage, 5);
    const size_t close = json.text.find('}');
    ASSERT_NE(close, std::string::npos);
    char count[8];
    // The four digits shift the JSON, so its length is close - 4 + 1. An empty object after the
    // digits would have its brace at 5 and a length of 2.
    std::snprintf(count, sizeof(count), "%04d", static_cast<int>(close - 3));
    EXPECT_EQ(json.text.substr(0, 4), count);
    EXPECT_EQ(json.text.substr(close + 1), licence);
}

TEST_F(IdDelivery, LeftAlone) {
    const std::string licence = licenceSample();
    // A MicroPDF417 symbol, a document of another type, data of no layout.
    std::string other = licence;
    // The type stands in two places, the directory entry and the start of the subfile, and both
    // are changed so that they still agree. The lengths stay the same.
    other.replace(other.find("DL0041"), 2, "XX");
    other.replace(other.find("DLDAQ"), 2, "XX");
    const struct {
        std::string data;
        uint32_t symbology;
    } cases[] = {{licence, 1u << 6}, {other, kSymPdf417}, {std::string(200, 'x'), kSymPdf417}};
    for (const auto &c : cases) {
        const FormattedResult got = deliver(c.data, 0x3, nullptr, c.symbology);
        EXPECT_EQ(got.text, c.data);
        EXPECT_EQ(got.stage, 0);
        EXPECT_EQ(got.status, 100);
    }
}

TEST_F(IdDelivery, OutputBeyondTheBufferFails) {
    // Birth place (33 characters) 400 times passes the 7,100-byte output.
    const std::string licence = aamvaSample("08", {"DCI" + std::string(33, 'P'), "DCSDOE"});
    std::string tpl = "0000";
    for (int i = 0; i < 400; i++) {
        tpl += "077";
    }
    // 400 x 33 makes 13,200 characters. On overflow the original data is delivered with status
    // 286, and none of the partly built text.
    const FormattedResult got = deliver(licence, 0x1, tpl.c_str());
    EXPECT_EQ(got.status, 286);
    EXPECT_EQ(got.stage, 0);
    EXPECT_EQ(got.text, licence);
    // 200 times fits.
    tpl.resize(4 + 3 * 200);
    const FormattedResult fits = deliver(licence, 0x1, tpl.c_str());
    EXPECT_EQ(fits.status, 100);
    EXPECT_EQ(fits.text.size(), 6600u);
}

TEST_F(IdDelivery, JsonEscapesEveryValue) {
    // Quotes, a backslash, a tab and a Latin-1 e with acute accent.
    const std::string name = "O\"BR\\IEN\t\xE9J";
    const std::string licence = aamvaSample("08", {"DCS" + name, "DACJOHN", "DAG1 \"A\" ST"});
    const FormattedResult got = deliver(licence, 0x3);
    ASSERT_EQ(got.stage, 2);
    // The unsigned type matters, as a signed char would turn byte 0xE9 negative. The check demands
    // printable ASCII throughout, so the tab and the accented letter must leave as escapes.
    for (unsigned char c : got.text) {
        EXPECT_TRUE(c >= 0x20 && c < 0x80) << static_cast<int>(c);
    }
#ifdef KX_HAVE_JSON
    const nlohmann::json j = nlohmann::json::parse(got.text);
    // The parser returns UTF-8, so the single Latin-1 byte E9 comes back as the two bytes C3 A9.
    EXPECT_EQ(j.at("lastName").get<std::string>(), "O\"BR\\IEN\t\xC3\xA9J");
    EXPECT_EQ(j.at("mailAddress1").get<std::string>(), "1 \"A\" ST");
    EXPECT_EQ(j.at("documentType").get<std::string>(), "dl");
    EXPECT_EQ(j.at("comlianceType").get<std::string>(), "");
#else
    GTEST_SKIP() << "no JSON parser in this build";
#endif
}

} // namespace
