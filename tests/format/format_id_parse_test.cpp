// ID documents: recognition and fields of AAMVA data, the older licence
// layouts and the military cards, and the value formats of the field codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/id_document.h"
#include "support/id_samples.h"

namespace {

// Feeds sample ID documents to the recognisers and readers, compares the record fields they fill,
// then checks how single values are written out. Licence samples go through parse, which clears an
// IdWork, asks preaaa00 for the layout and adds preapr00 for AAMVA data. The military tests bypass
// parse: they call preoaacc00 or preoaaui00 to recognise a card and preopr00 to fill its record.
// The last tests hand a filled IdWork to field, which runs one field code with an option string
// into a buffer.
const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}
int32_t len(const std::string &s) {
    return static_cast<int32_t>(s.size());
}

// Owns the work area on the heap, so a Parsed can be moved but not copied. References into
// work->doc, which the tests take, hold as long as the Parsed itself lives.
struct Parsed {
    std::unique_ptr<IdWork> work = std::make_unique<IdWork>();
    int32_t layout = 0;
};

// Recognises data and reads its elements, as the stage does.
Parsed parse(const std::string &data) {
    Parsed p;
    // Starts from zero bytes, so a text field that nothing writes reads as an empty string. The
    // cases that expect "" for an element that was dropped or is absent depend on this.
    std::memset(p.work.get(), 0, sizeof(IdWork));
    p.layout = preaaa00(p.work->doc, bytes(data), len(data));
    // The older layouts have their fields filled by preaaa00 alone; AAMVA data needs this second
    // pass, which reads the elements of the subfile.
    if (p.layout == IdLayoutAamva) {
        preapr00(p.work->doc, bytes(data), len(data));
    }
    return p;
}

TEST(IdAamva, HeaderAndDirectory) {
    const std::string data = aamvaSample("08", {"DAQD1234567", "DCSDOE"}, 278);
    // The fixed part takes 21 characters and each directory entry 10, so two entries end at 21 + 2
    // * 10 = 41, the offset that the DL entry names. The asserts below on offsets and lengths rest
    // on this layout, so it is checked first.
    ASSERT_EQ(data.substr(0, 41), "@\n\x1e\rANSI 636000080002DL00410278ZV03190008");
    const Parsed p = parse(data);
    const IdDocumentRecord &r = p.work->doc;
    ASSERT_EQ(p.layout, IdLayoutAamva);
    EXPECT_STREQ(r.issuerId, "636000");
    EXPECT_STREQ(r.aamvaVersion, "08");
    EXPECT_STREQ(r.jurisdictionVersion, "00");
    EXPECT_STREQ(r.numberOfEntries, "02");
    // The file type is five characters wide and keeps its trailing space.
    EXPECT_STREQ(r.fileType, "ANSI ");
    EXPECT_EQ(std::string(r.headerText), data.substr(0, 21));
    EXPECT_STREQ(r.subfileDirectory, "DL00410278ZV03190008");
    EXPECT_EQ(r.subfileOffset, 41);
    EXPECT_EQ(r.subfileLength, 278);
    EXPECT_STREQ(r.zSubfileType, "ZV");
    // The second subfile follows the first directly: 41 + 278 = 319.
    EXPECT_EQ(r.zSubfileOffset, 319);
    EXPECT_EQ(r.zSubfileLength, 8);
    // The data of the ZV subfile is its full 8 bytes, including the leading type letters and the
    // closing carriage return.
    EXPECT_STREQ(r.zSubfileData, "ZVZVA01\r");
    EXPECT_STREQ(r.licenseNumber, "D1234567");
    EXPECT_STREQ(r.familyName, "DOE");
}

TEST(IdAamva, OffsetPointingPastTheSubfileTypeIsRepaired) {
    for (const char *wrong : {"0042", "0043"}) {
        std::string data = aamvaSample("08", {"DAQD1234567", "DCSDOE"});
        // The DL entry starts at index 21 with its two type letters, so its four offset digits are
        // at index 23. The true value is 0041; 0042 points at the L and 0043 just behind the type.
        data.replace(23, 4, wrong);
        const Parsed p = parse(data);
        ASSERT_EQ(p.layout, IdLayoutAamva) << wrong;
        // The record must hold the corrected offset, not the one from the directory, and the
        // elements must still be found from it.
        EXPECT_EQ(p.work->doc.subfileOffset, 41) << wrong;
        EXPECT_STREQ(p.work->doc.licenseNumber, "D1234567") << wrong;
    }
}

TEST(IdAamva, NotAnAamvaDocument) {
    const std::string good = aamvaSample("08", {"DAQD1234567", "DCSDOE"});
    std::string noAnsi = good;
    noAnsi.replace(4, 4, "ANZI");
    // The first sample is one byte short of the 41 that header and directory need, the second has
    // the wrong file type, and the third has the right first character but nothing else of a
    // header.
    for (const std::string &data : {good.substr(0, 40), noAnsi, std::string(60, '@')}) {
        IdDocumentRecord r;
        EXPECT_EQ(preaaa00(r, bytes(data), len(data)), IdLayoutNone);
    }
}

TEST(IdAamva, SpecialElements) {
    // Each case: elements, version, and the expected fields read back.
    const struct {
        // Each string is a three-letter element code followed by its value. Many cases end with
        // DCSDOE to show that reading goes on correctly after the unusual element before it.
        std::vector<std::string> elements;
        // The version decides what a code means: DBG fills medCode under 01 but akaFirstName under
        // 08, and DBN fills akaName or akaLastName in the same way.
        const char *version;
        // Names a field and the text it must hold; fields not listed are not checked. For example,
        // DAV5-11 is feet and inches in the centimetre element, so it must end up as 511 in height
        // and leave heightCm empty. A dashed DBB01-31-1990 is turned to 19900131, while an
        // undashed DBA01312030 is stored as it came.
        std::vector<std::pair<std::string, std::string>> expect;
    } cases[] = {
        {{"DAU5-11", "DCSDOE"}, "08", {{"height", "511"}, {"familyName", "DOE"}}},
        {{"DAV180", "DCSDOE"}, "08", {{"heightCm", "180 cm"}, {"familyName", "DOE"}}},
        {{"DAV5-11", "DCSDOE"}, "08", {{"height", "511"}, {"heightCm", ""}, {"familyName", "DOE"}}},
        {{"DBB01-31-1990", "DBA01312030"},
         "08",
         {{"birthDate", "19900131"}, {"expirationDate", "01312030"}}},
        {{"DCUNONE", "DADnone", "DAEUnavl", "DACJOHN"},
         "08",
         {{"nameSuffix", ""}, {"middleName", ""}, {"firstName", "JOHN"}}},
        {{"DBGMEDIC", "DBNSMITH", "DBSMR"},
         "01",
         {{"medCode", "MEDIC"}, {"akaName", "SMITH"}, {"akaPrefix", "MR"}, {"akaLastName", ""}}},
        {{"DBGJANE", "DBNSMITH", "DBSSR"},
         "08",
         {{"akaFirstName", "JANE"},
          {"akaLastName", "SMITH"},
          {"akaSuffix", "SR"},
          {"medCode", ""}}},
        {{"DAI" + std::string(30, 'C'), "DCSDOE"},
         "08",
         {{"mailCity", std::string(20, 'C')}, {"familyName", "DOE"}}},
        {{"DZZ123 unknown", "DCSDOE"}, "08", {{"familyName", "DOE"}}},
        {{"DAQ  D1  ", "DCS" + std::string(45, 'X')},
         "08",
         {{"licenseNumber", "D1"}, {"familyName", std::string(40, 'X')}}},
    };
    for (const auto &c : cases) {
        const Parsed p = parse(aamvaSample(c.version, c.elements));
        ASSERT_EQ(p.layout, IdLayoutAamva);
        const IdDocumentRecord &r = p.work->doc;
        // Maps the names used in the cases to the record's text arrays. The pointers lead into the
        // record of this pass, and a case that uses a further field needs a row here.
        const std::pair<std::string, const char *> fields[] = {
            {"height", r.height},
            {"heightCm", r.heightCm},
            {"familyName", r.familyName},
            {"birthDate", r.birthDate},
            {"expirationDate", r.expirationDate},
            {"nameSuffix", r.nameSuffix},
            {"middleName", r.middleName},
            {"firstName", r.firstName},
            {"medCode", r.medCode},
            {"akaName", r.akaName},
            {"akaPrefix", r.akaPrefix},
            {"akaLastName", r.akaLastName},
            {"akaFirstName", r.akaFirstName},
            {"akaSuffix", r.akaSuffix},
            {"mailCity", r.mailCity},
            {"licenseNumber", r.licenseNumber},
        };
        for (const auto &[name, value] : c.expect) {
            // Without this flag a misspelt field name in a case would match no row and the case
            // would pass unchecked.
            bool found = false;
            for (const auto &f : fields) {
                if (f.first == name) {
                    EXPECT_EQ(std::string(f.second), value) << name << " " << c.elements[0];
                    found = true;
                }
            }
            EXPECT_TRUE(found) << name;
        }
    }
}

TEST(IdOtherLayouts, OldOhio) {
    const Parsed p = parse(ohioSample());
    // Stops here when the layout is wrong, as the field comparisons below would then only add
    // noise.
    ASSERT_EQ(p.layout, IdLayoutOhio);
    const IdDocumentRecord &r = p.work->doc;
    EXPECT_STREQ(r.mailCity, "COLUMBUS");
    EXPECT_STREQ(r.familyName, "DOE");
    // This layout keeps the given names together in one field; firstName and middleName are not
    // filled in their place by this check.
    EXPECT_STREQ(r.givenNames, "JOHN A");
    EXPECT_STREQ(r.mailAddress1, "123 MAIN ST");
    EXPECT_STREQ(r.issuerId, "636023");
    EXPECT_STREQ(r.licenseNumber, "AB345678");
    // Held year first, unlike the undashed AAMVA date above, which stays month first.
    EXPECT_STREQ(r.birthDate, "19900131");
    EXPECT_STREQ(r.expirationDate, "20250131");
    EXPECT_STREQ(r.mailZip, "432151234");
    EXPECT_STREQ(r.licenseClass, "D");
    EXPECT_STREQ(r.restrictions, "A");
    EXPECT_STREQ(r.endorsements, "E");
    EXPECT_STREQ(r.sex, "M");
    EXPECT_STREQ(r.height, "510");
    EXPECT_STREQ(r.weightPounds, "180");
    EXPECT_STREQ(r.hairColor, "BRN");
    EXPECT_STREQ(r.eyeColor, "BLU");
    EXPECT_STREQ(r.mailState, "OH");
    EXPECT_STREQ(r.aamvaVersion, "00");
}

TEST(IdOtherLayouts, OhioSpansAreCutToTheirFields) {
    // A long family name (behind a city that ends early) is cut to its
    // field; a long city puts the separators too far back to be this layout.
    const Parsed longName = parse(ohioSample("COLUMBUS", std::string(1000, 'N')));
    ASSERT_EQ(longName.layout, IdLayoutOhio);
    // The same limit of 40 characters applies to a family name from AAMVA data.
    EXPECT_EQ(std::string(longName.work->doc.familyName), std::string(40, 'N'));
    const Parsed longCity = parse(ohioSample(std::string(1000, 'C')));
    EXPECT_EQ(longCity.layout, IdLayoutNone);
}

TEST(IdOtherLayouts, BritishColumbia) {
    const Parsed p = parse(bcSample());
    ASSERT_EQ(p.layout, IdLayoutBritishColumbia);
    const IdDocumentRecord &r = p.work->doc;
    EXPECT_STREQ(r.mailCity, "VICTORIA");
    EXPECT_STREQ(r.familyName, "DOE");
    EXPECT_STREQ(r.givenNames, "JOHN ALBERT");
    EXPECT_STREQ(r.mailZip, "V8W 1A1");
    EXPECT_STREQ(r.licenseNumber, "1234567");
    EXPECT_STREQ(r.birthDate, "19900131");
    EXPECT_STREQ(r.expirationDate, "20250131");
    EXPECT_STREQ(r.bcDocumentVersion, "1");
    EXPECT_STREQ(r.bcSecurityVersion, "2");
    EXPECT_STREQ(r.sex, "M");
    // Here the height is stored without a unit, whereas the AAMVA element DAV180 gives "180 cm".
    EXPECT_STREQ(r.heightCm, "180");
    // The leading zero is kept in the record.
    EXPECT_STREQ(r.weightKilograms, "082");
    EXPECT_STREQ(r.bcPersonalHealthNumber, "9876543210");
    EXPECT_STREQ(r.country, "CAN");
    // Passing VANCOUVER to the sample builder gives data that is not recognised, so the content
    // counts and not just the framing.
    EXPECT_EQ(parse(bcSample("VANCOUVER")).layout, IdLayoutNone);
}

TEST(IdOtherLayouts, ColombianIdentityCard) {
    const Parsed p = parse(colombiaIdSample());
    ASSERT_EQ(p.layout, IdLayoutColombia);
    const IdDocumentRecord &r = p.work->doc;
    EXPECT_STREQ(r.subfileDirectory, "ID");
    EXPECT_STREQ(r.licenseNumber, "1234567890");
    EXPECT_STREQ(r.familyName, "GARCIA");
    // The two family names have fields of their own, as do the two given names.
    EXPECT_STREQ(r.secondLastName, "LOPEZ");
    EXPECT_STREQ(r.firstName, "MARIA");
    EXPECT_STREQ(r.middleName, "ELENA");
    EXPECT_STREQ(r.sex, "F");
    EXPECT_STREQ(r.birthDate, "19900131");
    EXPECT_STREQ(r.colombiaBloodType, "O+");
    // One lower case letter in the name is enough for the card to be refused.
    EXPECT_EQ(parse(colombiaIdSample("GARCiA")).layout, IdLayoutNone);
}

TEST(IdMilitary, Base32AndDayCounts) {
    const struct {
        const char *text;
        bool ok;
        // Digits run from 0 to 9 and then A to V, so 1V is 1 * 32 + 31 = 63 and W is refused. B4LQ
        // is 11 * 32768 + 4 * 1024 + 21 * 32 + 26 = 365242. Zero succeeds but gives empty text.
        // For refused input the value here is not compared.
        const char *decimal;
    } cases[] = {{"1V", true, "63"},
                 {"00", true, ""},
                 {"W1", false, ""},
                 {"B4LQ", true, "365242"},
                 {"VVVVVVVVVVVVV", false, ""},
                 {"FVVVVVVVVVVVV", true, "18446744073709551615"}};
    for (const auto &c : cases) {
        // Room for the 20 digits of the largest 64-bit value and a terminator. F and twelve V give
        // exactly that value; thirteen V would need 65 bits and must fail instead of wrapping.
        char out[21];
        EXPECT_EQ(preob2o100(c.text, static_cast<int32_t>(std::strlen(c.text)), out), c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_STREQ(out, c.decimal) << c.text;
        }
    }
    const struct {
        int64_t days;
        // Day 365242 is 1 January 2000, and the result is month first. 371712 lies 6470 days
        // later, on 18 September 2017. Adding 59 days to the start of 2000 reaches 29 February,
        // which shows that the year counts as a leap year.
        const char *date;
    } dates[] = {{365242, "01012000"}, {371712, "09182017"}, {365242 + 59, "02292000"}};
    for (const auto &d : dates) {
        char out[12];
        preocnet00(d.days, out);
        EXPECT_STREQ(out, d.date) << d.days;
    }
}

TEST(IdMilitary, CacRecognitionAndFields) {
    const std::string one = cacSample('1', 'P');
    const std::string n = cacSample('N', 'P');
    EXPECT_TRUE(preoaacc00(bytes(one), len(one)));
    // Recognition wants the exact length: one byte too many is refused here, and one too few for
    // the N card below. The joined string is a temporary that lives until the whole expression
    // ends, so the pointer holds during the call.
    EXPECT_FALSE(preoaacc00(bytes(one + "Q"), len(one) + 1));
    EXPECT_TRUE(preoaacc00(bytes(n), len(n)));
    EXPECT_FALSE(preoaacc00(bytes(n), len(n) - 1));
    const std::string wrongType = cacSample('1', 'X');
    EXPECT_FALSE(preoaacc00(bytes(wrongType), len(wrongType)));

    auto work = std::make_unique<IdWork>();
    std::memset(work.get(), 0, sizeof(IdWork));
    // The caller passes both military records, and the kind says how the data is to be read.
    // Recognition is not repeated here.
    preopr00(work->usid, work->cac, bytes(n), len(n), IdKindCacN);
    const CacRecord &c = work->cac;
    EXPECT_STREQ(c.personDesignatorIdentifierDecimal, "63");
    EXPECT_STREQ(c.ediPersonIdentifierDecimal, "63");
    EXPECT_STREQ(c.firstName, "JOHN");
    EXPECT_STREQ(c.lastName, "DOE");
    // The field keeps the raw base 32 text; birthDateText has the date worked out from it, B4LQ
    // being day 365242.
    EXPECT_STREQ(c.birthDate, "B4LQ");
    EXPECT_STREQ(c.birthDateText, "01012000");
    EXPECT_STREQ(c.cardExpirationDateText, "09182017");
    EXPECT_STREQ(c.rank, "CPT");
    EXPECT_STREQ(c.middleNameInitial, "Q");
}

TEST(IdMilitary, UsidFieldsStopWhereTheDataEnds) {
    const std::string full = usidSample();
    ASSERT_EQ(full.size(), 155u);
    auto work = std::make_unique<IdWork>();
    // The shorter length ends after the CHAMPUS date but before the form number and blood type, so
    // those two must come out empty while the earlier fields stay the same.
    for (size_t length : {size_t{155}, size_t{100}}) {
        // The work area is reused, so it is cleared for each length; otherwise DD2A and AB+ from
        // the full card could remain and hide a missing bounds check.
        std::memset(work.get(), 0, sizeof(IdWork));
        const std::string data = full.substr(0, length);
        ASSERT_TRUE(preoaaui00(work->usid, bytes(data), len(data)));
        preopr00(work->usid, work->cac, bytes(data), len(data), IdKindUsid);
        const UsidRecord &u = work->usid;
        EXPECT_STREQ(u.header, "IDUS1AB12");
        EXPECT_STREQ(u.version, "1");
        EXPECT_STREQ(u.name, "DOE,JOHN A");
        EXPECT_STREQ(u.champusExpirationDate, "2030DEC31");
        EXPECT_STREQ(u.formNumber, length == 155 ? "DD2A" : "");
        EXPECT_STREQ(u.bloodType, length == 155 ? "AB+" : "");
    }
    // Only the fifth character differs from the valid card, which is enough for it to be refused.
    const std::string notUsid = "IDUS0" + full.substr(5);
    EXPECT_FALSE(preoaaui00(work->usid, bytes(notUsid), len(notUsid)));
}

TEST(IdDates, NormalisedMonthFirstWithGregorianLeapYears) {
    const struct {
        const char *value;
        // Both digit orders are accepted under versions 01 and 08, so 19900131 and 01311990 give
        // the same result with either.
        const char *version;
        const char *country;
        // With IdKindUsid the value is year, English month abbreviation and day, so 1990DEC05
        // becomes 12051990. An unknown abbreviation is invalid.
        int32_t kind;
        const char *out; // nullptr: invalid
    } cases[] = {
        {"01311990", "08", "", IdKindLicence, "01311990"},
        {"19900131", "08", "", IdKindLicence, "01311990"},
        {"19900131", "01", "", IdKindLicence, "01311990"},
        {"01311990", "01", "", IdKindLicence, "01311990"},
        {"19900131", "08", "CAN", IdKindLicence, "01311990"},
        {"02292000", "08", "", IdKindLicence, "02292000"},
        {"02292100", "08", "", IdKindLicence, nullptr},
        {"02291900", "08", "", IdKindLicence, nullptr},
        {"02292024", "08", "", IdKindIdentity, "02292024"},
        {"04312020", "08", "", IdKindLicence, nullptr},
        {"0131199", "08", "", IdKindLicence, nullptr},
        {"0131199X", "08", "", IdKindLicence, nullptr},
        {"1990DEC05", "", "", IdKindUsid, "12051990"},
        {"1990XYZ05", "", "", IdKindUsid, nullptr},
        {"2100FEB29", "", "", IdKindUsid, nullptr},
    };
    for (const auto &c : cases) {
        // Eight digits and a terminator. 29 February passes for 2000 and 2024 but not for 1900 or
        // 2100, since a century year must be divisible by 400.
        char out[9];
        const bool ok = idNormaliseDate(c.value, c.version, c.country, c.kind, out);
        EXPECT_EQ(ok, c.out != nullptr) << c.value;
        // The buffer is read only after success, because a refused date need not have written
        // anything to it.
        if (ok && c.out != nullptr) {
            EXPECT_STREQ(out, c.out) << c.value;
        }
    }
}

// The value of code with options opts for a parsed record.
std::string field(const IdWork &work, int32_t kind, int32_t code, const std::string &opts) {
    char buffer[512];
    IdSink sink{buffer, static_cast<int32_t>(sizeof(buffer)), 0, false};
    IdFieldCall call{&work, kind, opts.c_str(), static_cast<int32_t>(opts.size())};
    int32_t pos = 0;
    frapgt00(sink, pos, call, code);
    // The field code must consume its options exactly, or the reader of a longer option sequence
    // would go on at the wrong place. This holds even where the format is not applied.
    EXPECT_EQ(pos, static_cast<int32_t>(opts.size())) << code << " " << opts;
    // The text is taken by the sink's length, not up to a terminator.
    return std::string(buffer, static_cast<size_t>(sink.length));
}

TEST(IdFields, ValueFormats) {
    // The height of 70 inches is written as 70 or converted: 70 * 2.54 = 177.8, cut to 177. The
    // weight of 180 pounds is rounded instead, 81.6 kilograms becoming 82.
    const Parsed v08 = parse(
        aamvaSample("08", {"DBB01311990", "DAU070 in", "DAYBROWN", "DAZBRO", "DBC1", "DDKno",
                           "DAK123456789", "DBK123456789", "DAW180", "DCTJOHN ALBERT", "DCSDOE"}));
    // Holds the values that need other treatment. 178 cm is 70 inches, written as 510 for 5 feet
    // 10. The eight-digit DBK value does not fit the grouped format and DDKmaybe is no known
    // answer, so both are written unchanged.
    const Parsed v08f =
        parse(aamvaSample("08", {"DBCF", "DDKmaybe", "DAKK1A 0B1", "DBK12345678", "DAU178 cm"}));
    // The whole name is in one element: the comma ends the family name, and the rest is split into
    // JOHN, A and the suffix JR.
    const Parsed v01 = parse(aamvaSample("01", {"DBB19900131", "DAADOE,JOHN A JR"}));
    const Parsed v03 = parse(aamvaSample("03", {"DCTJOHN ALBERT", "DCSDOE"}));
    // For this state the family name element is split into words: code 32 gives the last word, A,
    // and code 30 the first, DOE.
    const Parsed ne = parse(aamvaSample("08", {"DCSDOE JOHN A", "DAJNE"}));
    auto usid = std::make_unique<IdWork>();
    std::memset(usid.get(), 0, sizeof(IdWork));
    const std::string u = usidSample();
    preopr00(usid->usid, usid->cac, bytes(u), len(u), IdKindUsid);

    // A leading 1 says that a format follows, 09 is its length in characters, and then come the
    // items. 1 writes the month as 01, 5 the day and 7 the four-digit year; 8 takes two more
    // digits as a decimal character code, so 847 writes a slash.
    const std::string mmddyyyy = "109"
                                 "1"
                                 "847"
                                 "5"
                                 "847"
                                 "7";
    const struct {
        const IdWork *work;
        // Tells the field code which record of the work area to use, so the same code serves
        // licences and USID cards.
        int32_t kind;
        int32_t code;
        // In the two-part formats the order of the digits is the order of the output: 10201 writes
        // 123456789, while 10210 puts the last four digits first and gives 678912345.
        std::string opts;
        std::string out;
    } cases[] = {
        {v08.work.get(), IdKindLicence, 33, mmddyyyy, "01/31/1990"},
        {v01.work.get(), IdKindLicence, 33, mmddyyyy, "01/31/1990"},
        {v08.work.get(), IdKindLicence, 33,
         "106"
         "3"
         "832"
         "4"
         "6",
         "JANUARY 3190"},
        {v08.work.get(), IdKindLicence, 33, "0", "01311990"},
        {v08.work.get(), IdKindLicence, 34, "1015", "70"},
        {v08.work.get(), IdKindLicence, 34, "1010", "177"},
        {v08f.work.get(), IdKindLicence, 34, "10213", "510"},
        {v08.work.get(), IdKindLicence, 36, "0", "BRO"},
        {v08.work.get(), IdKindLicence, 37, "1", "BROWN"},
        {usid.get(), IdKindUsid, 36, "0", "BL"},
        {usid.get(), IdKindUsid, 37, "1", "BROWN"},
        {v08f.work.get(), IdKindLicence, 70, "1", "2"},
        {v08.work.get(), IdKindLicence, 70, "0", "M"},
        {v08.work.get(), IdKindLicence, 72, "3", " "},
        {v08f.work.get(), IdKindLicence, 72, "3", "maybe"},
        {v08.work.get(), IdKindLicence, 68, "10201", "123456789"},
        {v08.work.get(), IdKindLicence, 68, "10210", "678912345"},
        {v08f.work.get(), IdKindLicence, 68, "10201", "K1A 0B1"},
        {v08.work.get(), IdKindLicence, 99,
         "109"
         "0"
         "845"
         "1"
         "845"
         "2",
         "123-45-6789"},
        {v08f.work.get(), IdKindLicence, 99,
         "109"
         "0"
         "845"
         "1"
         "845"
         "2",
         "12345678"},
        {v08.work.get(), IdKindLicence, 35, "2", "82"},
        {v08.work.get(), IdKindLicence, 35, "0", "4"},
        {v08.work.get(), IdKindLicence, 35, "1", "180"},
        {v08f.work.get(), IdKindLicence, 35, "1", ""},
        {v03.work.get(), IdKindLicence, 30, "", "JOHN"},
        {v03.work.get(), IdKindLicence, 31, "0", "ALBERT"},
        {v03.work.get(), IdKindLicence, 31, "1", "A"},
        {v01.work.get(), IdKindLicence, 32, "", "DOE"},
        {v01.work.get(), IdKindLicence, 30, "", "JOHN"},
        {v01.work.get(), IdKindLicence, 31, "0", "A"},
        {v01.work.get(), IdKindLicence, 81, "", "JR"},
        {ne.work.get(), IdKindLicence, 32, "", "A"},
        {ne.work.get(), IdKindLicence, 30, "", "DOE"},
        {usid.get(), IdKindUsid, 33, mmddyyyy, "01/31/1990"},
        {usid.get(), IdKindUsid, 32, "", "DOE"},
        {usid.get(), IdKindUsid, 30, "", "JOHN"},
        {usid.get(), IdKindUsid, 34, "10213", "510"},
        {usid.get(), IdKindUsid, 35, "2", "82"},
        {usid.get(), IdKindUsid, 169, "1", "AB POSITIVE"},
        {usid.get(), IdKindUsid, 151,
         "103"
         "0"
         "1"
         "2",
         "123456789"},
        // An unknown format digit leaves the value as it is.
        {v08.work.get(), IdKindLicence, 33, "1019", "01311990"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(field(*c.work, c.kind, c.code, c.opts), c.out) << c.code << " " << c.opts;
    }
}

TEST(IdFields, UsidDateWithAnUnknownMonthIsWrittenAsItIs) {
    auto work = std::make_unique<IdWork>();
    std::memset(work.get(), 0, sizeof(IdWork));
    // Written straight into the record, so that the formatter meets a month it cannot look up. It
    // then ignores the format but must still step over all of its options.
    std::strcpy(work->usid.birthDate, "1990XYZ05");
    EXPECT_EQ(field(*work, IdKindUsid, 33,
                    "1"
                    "09"
                    "1"
                    "847"
                    "5"
                    "847"
                    "7"),
              "1990XYZ05");
    std::strcpy(work->usid.birthDate, "1990DEC05");
    // The seven format characters give month 12, day 05, year 1990, a space from 832, and the
    // month abbreviation from 2.
    EXPECT_EQ(field(*work, IdKindUsid, 33,
                    "1"
                    "07"
                    "1"
                    "5"
                    "7"
                    "832"
                    "2"),
              "12051990 DEC");
}

} // namespace
