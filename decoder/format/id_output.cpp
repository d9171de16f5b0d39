// The ID-document stage: a PDF417 result that carries a driver's licence, an
// identity card or a military identity card becomes keystrokes from a
// keyboard template (configuration string 803), one JSON object, or the birth
// and expiry dates for an age check.
#include <stdio.h>
#include <string.h>

#include "format/format_job.h"
#include "format/id_document.h"

namespace {

// Bits of resultFormatMode. Age is tested before JSON, so with both set (0xA) the dates are
// written and no object. The header bit picks no output itself; it only frames the one the other
// bits chose.
constexpr uint32_t kModeJson = 0x2;
constexpr uint32_t kModeAge = 0x8;
constexpr uint32_t kModeHeader = 0x10;
// Size of the scratch buffers for one value, the NUL included, so a value holds at most 255
// characters. add() and Fields::get() both count on their buffers having this size.
constexpr int32_t kText = 256;

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// ---- JSON ----

struct Json {
    IdSink &out;
    // True until the first pair is written: that pair then opens the brace, and close() can tell
    // an open object from an empty one.
    bool first = true;
};

// Appends text as the inside of a JSON string: quotes, backslashes and
// control characters escaped, bytes from 0x80 read as Latin-1.
void jsonEscaped(IdSink &out, const char *text) {
    for (const char *c = text; *c != '\0'; c++) {
        // The byte has to be unsigned: a negative char would miss the 0x80 test and print as
        // ffffffe9 instead of 00e9.
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b == '"' || b == '\\') {
            const char esc[2] = {'\\', static_cast<char>(b)};
            idSinkAdd(out, esc, 2);
        } else if (b < 0x20 || b >= 0x80) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\u%04x", b);
            idSinkAdd(out, esc, 6);
        } else {
            idSinkAdd(out, c, 1);
        }
    }
}

// The key goes out unescaped, so it must be a literal without quotes or backslashes. The value is
// written before the call returns, which lets callers reuse one scratch buffer for pair after
// pair.
void pair(Json &j, const char *key, const char *value) {
    idSinkText(j.out, j.first ? "{\"" : ",\"");
    j.first = false;
    idSinkText(j.out, key);
    idSinkText(j.out, "\":\"");
    jsonEscaped(j.out, value);
    idSinkText(j.out, "\"");
}

void close(Json &j) {
    idSinkText(j.out, j.first ? "{}" : "}");
}

// ---- Field values for the writers ----

struct Fields {
    const IdWork &work;
    int32_t kind;

    // The value of code shaped by opts into out (kText bytes).
    const char *get(int32_t code, const char *opts, char *out) const {
        // One byte less than the buffer is offered to the sink, so the NUL written at s.length
        // still fits when a value fills it.
        IdSink s{out, kText - 1, 0, false};
        // The options take the place of a template: frapgt00 gets them with position 0 and their
        // length as the end, where runTemplate passes its own text and the position behind the
        // code.
        IdFieldCall call{&work, kind, opts, static_cast<int32_t>(strlen(opts))};
        int32_t pos = 0;
        frapgt00(s, pos, call, code);
        out[s.length] = '\0';
        return out;
    }
    // A date normalised to MMDDYYYY, or unchanged when it is not a date.
    const char *date(int32_t code, char *out) const {
        get(code, "", out);
        // Eight digits and the NUL. The result goes to a buffer of its own, so the text in out
        // survives when it does not normalise.
        char d[9];
        const IdDocumentRecord &r = work.doc;
        if (idNormaliseDate(out, r.aamvaVersion, r.country, kind, d)) {
            memcpy(out, d, sizeof(d));
        }
        return out;
    }
};

bool isNoneText(const char *s) {
    return strcmp(s, "NONE") == 0 || strcmp(s, "None") == 0 || strcmp(s, "none") == 0;
}

void cutNone(char *s) {
    if (isNoneText(s)) {
        s[0] = '\0';
    }
}

// Cuts from the end back to the last ASCII letter or digit. Text without one, such as the single
// blank left by two empty names, becomes "".
void trimNonAlnum(char *s) {
    size_t n = strlen(s);
    while (n > 0) {
        const unsigned char c = static_cast<unsigned char>(s[n - 1]);
        if (isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            break;
        }
        n--;
    }
    s[n] = '\0';
}

// Appends text to out (kText bytes), cut to fit.
void add(char *out, const char *text) {
    // The text already in out must end within 255 characters, or the subtraction below would wrap
    // around. With 250 present and 10 to add, 5 are copied.
    const size_t have = strlen(out);
    size_t n = strlen(text);
    if (have + n > static_cast<size_t>(kText - 1)) {
        n = static_cast<size_t>(kText - 1) - have;
    }
    memcpy(out + have, text, n);
    out[have + n] = '\0';
}

// Joins a and b with one blank (either may be empty).
void join(char *out, const char *a, const char *b) {
    // out is emptied before a and b are read, so it must be neither of them. Callers therefore
    // join into t and copy back where needed.
    out[0] = '\0';
    add(out, a);
    if (a[0] != '\0' && b[0] != '\0') {
        add(out, " ");
    }
    add(out, b);
}

// Serves licences, identity cards and enhanced cards alike, with IdKindLicence passed on for all
// three. Most values go through frapgt00 by the same codes a template uses; the layout matters
// only for the extra pairs at the end. The order of the calls is the order of the keys in the
// output.
void licenceJson(IdSink &out, const IdWork &work, int32_t layout) {
    const IdDocumentRecord &r = work.doc;
    const Fields f{work, IdKindLicence};
    const bool colombia = strcmp(r.country, "CO") == 0;
    const bool v01 = strcmp(r.aamvaVersion, "01") == 0;
    const bool oregon01 = v01 && strcmp(r.mailState, "OR") == 0;
    char a[kText], b[kText], c[kText], d[kText], t[kText];
    Json j{out};
    pair(j, "documentType", "dl");

    // fullName: family, first, middle and suffix separated by commas.
    f.get(32, "", a);
    // Both surnames form the family part of a Colombian fullName. They are joined in t and copied
    // back because join cannot write over its own input.
    if (colombia) {
        join(t, a, r.secondLastName);
        memcpy(a, t, sizeof(t));
    }
    f.get(30, "", b);
    f.get(31, "", c);
    f.get(81, "", d);
    cutNone(d);
    t[0] = '\0';
    // The commas behind family and first name stay even when a part is empty; the last one depends
    // on the suffix. SMITH, JOHN and no more gives "SMITH,JOHN,", and with JR it gives
    // "SMITH,JOHN,,JR".
    const char *const parts[] = {a, ",", b, ",", c, d[0] != '\0' ? "," : "", d};
    for (const char *part : parts) {
        add(t, part);
    }
    pair(j, "fullName", t);
    // Read again, because for Colombia a now holds both surnames and this key takes the first
    // alone.
    pair(j, "lastName", f.get(32, "", a));
    if (colombia) {
        pair(j, "secondLastName", f.get(40, "", a));
    }
    pair(j, "firstName", f.get(30, "", a));
    pair(j, "middleName", f.get(31, "", a));
    f.get(81, "", a);
    cutNone(a);
    pair(j, "nameSuffix", a);
    f.get(106, "", a);
    cutNone(a);
    pair(j, "namePrefix", a);

    f.get(64, "", a);
    f.get(65, "", b);
    cutNone(a);
    cutNone(b);
    // In version 01 an empty mailing value is filled from the matching residence value. Codes 107
    // to 111 stand in for 64 to 68 in the same order, here and for city, state and ZIP below.
    if (v01 && a[0] == '\0') {
        f.get(107, "", a);
    }
    if (v01 && b[0] == '\0') {
        f.get(108, "", b);
    }
    // Version 01 cards from Oregon put the residence line in front of the first mailing line. Code
    // 64 is read afresh so that the fallback above does not repeat the residence line, and
    // resAddress1 further down stays empty because its text is used here.
    if (oregon01) {
        f.get(64, "", b);
        cutNone(b);
        join(t, f.get(107, "", c), b);
    } else if (strcmp(r.mailState, "ID") == 0) {
        // For mail state "ID" the second address line comes before the first.
        join(t, b, a);
    } else {
        join(t, a, b);
    }
    pair(j, "mailAddress1", t);
    // Stays empty because both lines have already gone into mailAddress1.
    pair(j, "mailAddress2", "");
    f.get(66, "", a);
    if (v01 && a[0] == '\0') {
        f.get(109, "", a);
    }
    pair(j, "mailCity", a);
    f.get(67, "", a);
    if (v01 && a[0] == '\0') {
        f.get(110, "", a);
    }
    pair(j, "mailState", a);
    f.get(68, "10201", a);
    if (v01 && a[0] == '\0') {
        f.get(111, "10201", a);
    }
    pair(j, "mailZip", a);
    pair(j, "resAddress1", oregon01 ? "" : f.get(107, "", a));
    pair(j, "resAddress2", f.get(108, "", a));
    pair(j, "resCity", f.get(109, "", a));
    pair(j, "resState", f.get(110, "", a));
    pair(j, "resZip", f.get(111, "10201", a));
    pair(j, "licenseNumber", f.get(60, "", a));
    pair(j, "licenseClass", f.get(71, "", a));
    pair(j, "licenseRestriction", f.get(75, "", a));
    pair(j, "endorsements", f.get(74, "", a));

    f.get(34, "1015", a);
    t[0] = '\0';
    if (a[0] != '\0') {
        // A two-character height gets a leading blank, so "64" becomes " 64 in" and lines up with
        // three-character values. An empty height gives an empty value without the unit.
        add(t, strlen(a) == 2 ? " " : "");
        add(t, a);
        add(t, " in");
    }
    pair(j, "height", t);
    t[0] = '\0';
    add(t, f.get(34, "1010", a));
    add(t, " cm");
    pair(j, "height_cm", t);
    pair(j, "weight_lb", f.get(35, "1", a));
    pair(j, "weight_kg", f.get(35, "2", a));
    pair(j, "eye_color", f.get(36, "0", a));
    pair(j, "hair_color", f.get(37, "0", a));
    pair(j, "expiration", f.date(39, a));
    pair(j, "birthDate", f.date(33, a));
    f.get(70, "1", a);
    // An empty sex is written as "0"; country and commercialCodes below have defaults of their
    // own, "USA" and "NONE".
    pair(j, "sex", a[0] != '\0' ? a : "0");
    pair(j, "issueDate", f.date(38, a));
    pair(j, "issueTimestamp", f.get(112, "", a));
    pair(j, "numberDuplicates", f.get(113, "", a));
    pair(j, "akaGivenNames", f.get(79, "", a));
    pair(j, "medCode", f.get(118, "", a));
    pair(j, "organDonor", f.get(72, "1", a));
    pair(j, "veteranIndicator", f.get(98, "", a));
    pair(j, "nonResident", f.get(114, "", a));
    pair(j, "custId", f.get(115, "", a));
    pair(j, "ssn", f.get(99, "103012", a));
    pair(j, "akaBirthdate", f.date(116, a));
    pair(j, "akaSsn", f.get(117, "103012", a));
    pair(j, "akaName", r.akaName);
    pair(j, "akaLastName", colombia ? "" : f.get(78, "", a));
    pair(j, "akaFirstName", f.get(79, "", a));
    pair(j, "akaMiddleName", r.akaMiddleName);
    pair(j, "akaNameSuffix", f.get(80, "", a));
    pair(j, "akaNamePrefix", f.get(119, "", a));
    pair(j, "weightRange", f.get(35, "0", a));
    pair(j, "docDiscriminator", f.get(73, "", a));
    f.get(69, "", a);
    pair(j, "country", a[0] != '\0' ? a : "USA");
    f.get(76, "", a);
    pair(j, "commercialCodes", a[0] != '\0' ? a : "NONE");
    pair(j, "birthPlace", f.get(77, "", a));
    pair(j, "auditInfo", f.get(86, "", a));
    pair(j, "inventoryControl", f.get(87, "", a));
    pair(j, "race", f.get(85, "", a));
    pair(j, "standardClass", f.get(88, "", a));
    pair(j, "standardEndorsement", f.get(89, "", a));
    pair(j, "standardRestriction", f.get(90, "", a));
    pair(j, "classDescription", f.get(94, "", a));
    pair(j, "endorsementDescription", f.get(95, "", a));
    pair(j, "restrictionDescription", f.get(96, "", a));
    // First and middle name with a blank between. The trim removes that blank when there is no
    // middle name: "ANNA " becomes "ANNA".
    t[0] = '\0';
    add(t, f.get(30, "", a));
    add(t, " ");
    add(t, f.get(31, "", b));
    trimNonAlnum(t);
    pair(j, "givenNames", t);
    pair(j, "comlianceType", f.get(93, "", a));
    pair(j, "cardRevisionDate", f.date(91, a));
    pair(j, "hazmatEndorsementExpirationDate", f.date(92, a));
    pair(j, "limitedDurationDocumentIndicator", f.get(97, "", a));
    pair(j, "familyNameTruncation", f.get(62, "", a));
    pair(j, "firstNameTruncation", f.get(61, "", a));
    pair(j, "middleNameTruncation", colombia ? "" : f.get(63, "", a));
    pair(j, "under18Until", f.date(82, a));
    pair(j, "under19Until", f.date(83, a));
    pair(j, "under21Until", f.date(84, a));
    pair(j, "permitClass", f.get(100, "", a));
    pair(j, "permitExpiration", f.date(101, a));
    pair(j, "permitId", f.get(102, "", a));
    pair(j, "permitIssue", f.date(103, a));
    pair(j, "permitRestriction", f.get(104, "", a));
    pair(j, "permitEndorsement", f.get(105, "", a));
    pair(j, "header", "");
    pair(j, "fileType", r.fileType);
    pair(j, "iin", r.issuerId);
    // The parsers of the older layouts store "00" themselves instead of reading a version from the
    // card, so it is not passed on as one.
    pair(j, "aamvaVersionNumber", strcmp(r.aamvaVersion, "00") == 0 ? "" : r.aamvaVersion);
    pair(j, "jurisdictionVersionNumber", r.jurisdictionVersion);
    pair(j, "numberOfEntries", r.numberOfEntries);
    pair(j, "subFile", "");
    // Pairs that exist for one layout only. Both Colombian cards share a layout value, and the
    // directory text set by their parsers tells the identity card from the licence.
    if (layout == IdLayoutOhio) {
        pair(j, "OH2000UnknownField", r.ohio2000Field);
    } else if (layout == IdLayoutBritishColumbia) {
        pair(j, "BCdocumentVersion", r.bcDocumentVersion);
        pair(j, "BCsecurityVersion", r.bcSecurityVersion);
        pair(j, "BCpersonalHealthNumber", r.bcPersonalHealthNumber);
    } else if (layout == IdLayoutColombia && strncmp(r.subfileDirectory, "ID", 2) == 0) {
        pair(j, "ColombiaIDbloodType", r.colombiaBloodType);
    } else if (layout == IdLayoutColombia) {
        pair(j, "ColombiaDLauthorizedCategories", r.colombiaAuthorizedCategories);
        pair(j, "ColombiaDLidentificationType", r.colombiaIdentificationType);
    }
    close(j);
}

void cacJson(IdSink &out, const CacRecord &c) {
    Json j{out};
    pair(j, "documentType", "dodCac");
    pair(j, "version", c.version);
    // The decimal forms are made by preopr00 from the card's base-32 text, so that call has to
    // come first. They are empty when the text does not convert.
    pair(j, "personDesignatorIdentifier", c.personDesignatorIdentifierDecimal);
    pair(j, "personDesignator", c.personDesignator);
    pair(j, "EDIpersonIdentifier", c.ediPersonIdentifierDecimal);
    pair(j, "firstName", c.firstName);
    pair(j, "lastName", c.lastName);
    pair(j, "birthDate", c.birthDateText);
    pair(j, "personalCategory", c.personalCategory);
    pair(j, "branch", c.branch);
    pair(j, "personalEntitlementCondition", c.personalEntitlementCondition);
    pair(j, "rank", c.rank);
    pair(j, "payPlan", c.payPlan);
    pair(j, "payPlanGrade", c.payPlanGrade);
    pair(j, "cardIssueDate", c.cardIssueDateText);
    pair(j, "cardExpirationDate", c.cardExpirationDateText);
    pair(j, "cardInstanceIdentifier", c.cardInstanceIdentifier);
    // Only the 'N' card has this byte: it is 89 bytes long against 88 for the '1' card.
    if (c.version[0] == 'N') {
        pair(j, "middleNameInitial", c.middleNameInitial);
    }
    close(j);
}

void usidJson(IdSink &out, const IdWork &work) {
    const UsidRecord &u = work.usid;
    const Fields f{work, IdKindUsid};
    char a[kText];
    // Returns the shared buffer a with the date normalised, or with the card's own text when it is
    // no date. Each pair must be written before the next call overwrites a.
    auto date = [&](const char *value) {
        char d[9];
        if (idNormaliseDate(value, "", "", IdKindUsid, d)) {
            memcpy(a, d, sizeof(d));
        } else {
            a[0] = '\0';
            add(a, value);
        }
        return a;
    };
    Json j{out};
    pair(j, "documentType", "dodUsid");
    pair(j, "header", u.header);
    pair(j, "idCode", u.idCode);
    pair(j, "version", u.version);
    pair(j, "sponsorFlag", u.sponsorFlag);
    pair(j, "name", u.name);
    pair(j, "pdIdentifier", u.pdIdentifier);
    pair(j, "familySequenceNumber", u.familySequenceNumber);
    pair(j, "reserved", u.reserved);
    pair(j, "DEERSDependentSuffix", u.deersDependentSuffix);
    pair(j, "height", u.height);
    pair(j, "weight_lb", f.get(35, "1", a));
    pair(j, "hair_color", u.hairColor);
    pair(j, "eye_color", u.eyeColor);
    pair(j, "birthDate", date(u.birthDate));
    pair(j, "directCareFlag", u.directCareFlag);
    pair(j, "champusFlag", u.champusFlag);
    pair(j, "commissaryFlag", u.commissaryFlag);
    pair(j, "mwrFlag", u.mwrFlag);
    pair(j, "exchangeFlag", u.exchangeFlag);
    pair(j, "champusEffectiveDate", date(u.champusEffectiveDate));
    pair(j, "champusExpirationDate", date(u.champusExpirationDate));
    pair(j, "formNumber", u.formNumber);
    pair(j, "cardIssueDate", date(u.cardIssueDate));
    pair(j, "cardExpirationDate", u.cardExpirationDate);
    pair(j, "securityCode", u.securityCode);
    pair(j, "serviceComponentCode", u.serviceComponentCode);
    pair(j, "status", u.status);
    pair(j, "branchService", u.branchService);
    pair(j, "rank", u.rank);
    pair(j, "payGrade", u.payGrade);
    pair(j, "genevaCode", u.genevaCode);
    pair(j, "bloodType", u.bloodType);
    close(j);
}

// ---- Age check ----

// The date behind the first id ("DBB", "DBA") of AAMVA data: 1 found and
// valid (date set), 0 not found, -1 found but not usable.
int aamvaDate(const IdDocumentRecord &r, const uint8_t *data, int32_t length, const char *id,
              char *date) {
    // The raw data is searched because the age check runs without preapr00, so the record's date
    // fields are still empty for this layout.
    int32_t at = -1;
    for (int32_t i = 0; i + 3 <= length; i++) {
        if (memcmp(data + i, id, 3) == 0) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return 0;
    }
    const int32_t value = at + 3;
    const int64_t subfileEnd = static_cast<int64_t>(r.subfileOffset) + r.subfileLength;
    // More than eight bytes must remain between the value and the end of the subfile. With the
    // subfile at 31 and 200 long it ends at 231: a value at 222 passes, one at 223 does not.
    if (value >= subfileEnd - 8 || length - value < 8) {
        return -1;
    }
    // Ten bytes have room for a date with two separators, such as 01-31-1990. Near the end of the
    // data eight are taken, which is enough for plain digits.
    const int32_t take = length - value < 10 ? 8 : 10;
    char digits[9];
    int n = 0;
    for (int32_t i = value; i < value + take; i++) {
        if (isDigit(data[i])) {
            // A ninth digit in the window means the value is not a plain date, and it is refused
            // rather than cut.
            if (n == 8) {
                return -1;
            }
            digits[n++] = static_cast<char>(data[i]);
        }
    }
    digits[n] = '\0';
    if (n != 8 || !idNormaliseDate(digits, r.aamvaVersion, "", IdKindLicence, date)) {
        return -1;
    }
    return 1;
}

// A military date at data[first, first + n): 9 characters YYYYMMMDD, or
// four base-32 characters of a day count.
bool militaryDate(const uint8_t *data, int32_t length, int32_t first, int32_t kind, char *date) {
    // Nine characters for the identification card, four for the access cards; the longer one and
    // its NUL fill text exactly.
    const int32_t n = kind == IdKindUsid ? 9 : 4;
    if (first + n > length) {
        return false;
    }
    char text[10];
    memcpy(text, data + first, static_cast<size_t>(n));
    text[n] = '\0';
    if (kind == IdKindUsid) {
        return idNormaliseDate(text, "", "", IdKindUsid, date);
    }
    char decimal[21];
    if (!preob2o100(text, n, decimal)) {
        return false;
    }
    // Four base-32 characters reach at most 1048575, so the sum stays far inside 64 bits.
    int64_t days = 0;
    for (const char *c = decimal; *c != '\0'; c++) {
        days = days * 10 + (*c - '0');
    }
    preocnet00(days, date);
    return true;
}

// Writes "birth;expiry" or "birth" into out; false when there is no valid
// birth date.
bool ageCheck(IdSink &out, const IdWork &work, int32_t layout, int32_t kind, const uint8_t *data,
              int32_t length) {
    char birth[12], expiry[12];
    int expiryState = 1; // 1 valid, 0 absent, -1 invalid
    if (kind == IdKindUsid || kind == IdKindCac1 || kind == IdKindCacN) {
        const bool usid = kind == IdKindUsid;
        // Birth and expiry are read at the offsets of kUsidSpans (67 and 114) and kCacSpans (61
        // and 83), since preopr00 has not run here. A change to either table must be made here
        // too.
        if (!militaryDate(data, length, usid ? 67 : 61, kind, birth)) {
            return false;
        }
        expiryState = militaryDate(data, length, usid ? 114 : 83, kind, expiry) ? 1 : -1;
    } else if (layout == IdLayoutAamva) {
        if (aamvaDate(work.doc, data, length, "DBB", birth) != 1) {
            return false;
        }
        expiryState = aamvaDate(work.doc, data, length, "DBA", expiry);
    } else {
        const IdDocumentRecord &r = work.doc;
        // For the older layouts preaaa00 has already stored the dates. A Colombian licence has no
        // birth date in its record, so it ends here.
        if (r.birthDate[0] == '\0' ||
            !idNormaliseDate(r.birthDate, "00", "", IdKindLicence, birth)) {
            return false;
        }
        if (kind == IdKindIdentity && layout == IdLayoutColombia) {
            // The parser of the Colombian identity card stores no expiry date, which counts as
            // absent and not as invalid.
            expiryState = 0;
        } else if (!idNormaliseDate(r.expirationDate, "00", "", IdKindLicence, expiry)) {
            // For the other older layouts an unusable expiry fails the whole check, while AAMVA
            // and military cards still give their birth date.
            return false;
        }
    }
    // Nothing is written until both dates are settled. The three results look like
    // "01311990;02282030", "01311990;00000000" for an absent expiry and "01311990" for an invalid
    // one.
    idSinkText(out, birth);
    if (expiryState == 1) {
        idSinkText(out, ";");
        idSinkText(out, expiry);
    } else if (expiryState == 0) {
        idSinkText(out, ";00000000");
    }
    return true;
}

// ---- Keyboard template ----

const char *const kKeyNames[] = {
    "a",  "c",  "s",  "w",  "u",  "l",  "r",  "d",  "t",  "z",   "e",   "n",   "v", "b",
    "i",  "p",  "x",  "h",  "0",  "1",  "2",  "3",  "4",  "5",   "6",   "7",   "8", "9",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "/"};

void escape(IdSink &out, const char *name) {
    // The literal is split because \x1e followed by the letter a would be read as one longer hex
    // escape. The seven bytes are 0x01, Y, 0x1e, a, n and two slashes; the name and 0x04 complete
    // the sequence.
    idSinkAdd(out,
              "\x01Y\x1e"
              "an//",
              7);
    idSinkText(out, name);
    idSinkAdd(out, "\x04", 1);
}

// Walks the template in groups of three. A group that is not three digits, or whose code lies in
// none of the ranges, is passed over without output. frapgt00 gets the position behind the code
// along with the whole template, for codes that carry options.
void runTemplate(IdSink &out, const IdWork &work, int32_t kind, const char *tpl, int32_t pos,
                 int32_t end) {
    const IdFieldCall call{&work, kind, tpl, end};
    while (pos + 3 <= end && !out.full) {
        int32_t code = -1;
        if (isDigit(tpl[pos]) && isDigit(tpl[pos + 1]) && isDigit(tpl[pos + 2])) {
            code = (tpl[pos] - '0') * 100 + (tpl[pos + 1] - '0') * 10 + (tpl[pos + 2] - '0');
        }
        pos += 3;
        if (code >= 0 && code <= 178) {
            frapgt00(out, pos, call, code);
        } else if (code >= 700 && code <= 740) {
            // The table has one name for each code from 700 to 740: 713 is "b", 728 is "f1" and
            // 740 is "/". Range and table must change together.
            escape(out, kKeyNames[code - 700]);
        } else if (code >= 800 && code <= 927) {
            // The code less 800 is the character itself, so 865 writes 'A' and 813 a carriage
            // return.
            const char c = static_cast<char>(code - 800);
            idSinkAdd(out, &c, 1);
        } else if (code >= 950 && code <= 959) {
            // Repeats the "," key: once for 950, up to ten times for 959.
            for (int32_t i = 949; i < code; i++) {
                escape(out, ",");
            }
        }
    }
}

// The decoded data as the output (the not-applicable outcome).
void rawData(FormatJob &job) {
    // Data larger than the output buffer is not cut; the length becomes 0 instead. memmove allows
    // the two buffers to overlap.
    const int32_t n = job.dataLength < 0 ? 0 : job.dataLength;
    if (n > job.formattedCapacity) {
        job.formattedLength = 0;
        return;
    }
    if (n > 0) {
        memmove(job.formattedData, job.data, static_cast<size_t>(n));
    }
    job.formattedLength = n;
}

} // namespace

// Returns 1 for a template, 2 for JSON and 3 for the age check, or 4 to 6 for the same with a
// header. 0 means not applicable, and formattedLength is then set only on the paths that go
// through rawData.
int frapstJob(FormatJob &job, FormatState &ws) {
    const uint32_t mode = job.resultFormatMode;
    const char *tpl = job.config;
    if (tpl == nullptr && (mode & (kModeJson | kModeAge)) == 0) {
        return 0;
    }
    IdWork &work = ws.id;
    // The workspace is used again for each job. Zeroing it makes every field that is not read an
    // empty string and keeps values of the last card out.
    memset(&work, 0, sizeof(work));
    const uint8_t *data = job.data;
    const int32_t length = data == nullptr || job.dataLength < 0 ? 0 : job.dataLength;

    int32_t kind;
    // The order matters: preaaa00 goes first and also fills the record for the older layouts, and
    // the military tests run only when it finds no layout.
    const int32_t layout = preaaa00(work.doc, data, length);
    if (layout != IdLayoutNone) {
        const char *type = work.doc.subfileDirectory;
        if (strncmp(type, "DL", 2) == 0) {
            kind = IdKindLicence;
        } else if (strncmp(type, "ID", 2) == 0) {
            kind = IdKindIdentity;
        } else if (strncmp(type, "EN", 2) == 0) {
            kind = IdKindEnhanced;
        } else {
            return 0;
        }
    } else if (preoaaui00(work.usid, data, length)) {
        kind = IdKindUsid;
    } else if (preoaacc00(data, length)) {
        kind = data[0] == '1' ? IdKindCac1 : IdKindCacN;
    } else {
        return 0;
    }

    const bool header = (mode & kModeHeader) != 0;
    IdSink out{reinterpret_cast<char *>(job.formattedData), job.formattedCapacity, 0, false};
    if (header) {
        // Holds the place of the four-digit length, which is known only after the content has been
        // written.
        idSinkAdd(out, "0000", 4);
    }
    int result;
    if ((mode & kModeAge) != 0) {
        if (!ageCheck(out, work, layout, kind, data, length)) {
            return 0;
        }
        result = 3;
    } else {
        // Only AAMVA and military data need this second pass; the older layouts were read in full
        // during recognition.
        if (layout == IdLayoutAamva) {
            preapr00(work.doc, data, length);
        } else if (layout == IdLayoutNone) {
            preopr00(work.usid, work.cac, data, length, kind);
        }
        if ((mode & kModeJson) != 0) {
            if (kind == IdKindUsid) {
                usidJson(out, work);
            } else if (kind == IdKindCac1 || kind == IdKindCacN) {
                cacJson(out, work.cac);
            } else {
                licenceJson(out, work, layout);
            }
            result = 2;
        } else {
            if (tpl == nullptr) {
                return 0;
            }
            // The first four characters of the template are skipped. A shorter template leaves an
            // empty range, which ends in the raw data below.
            int32_t begin = 4;
            int32_t end = static_cast<int32_t>(strlen(tpl));
            if (begin > end) {
                begin = end;
            }
            // A Colombian template holds the licence's part, a marker and the
            // identity card's part.
            const char *split = layout == IdLayoutColombia ? strstr(tpl, "835836837") : nullptr;
            // The marker would also run as the character codes for "#$%", so both ranges leave it
            // out: the licence stops before it and the identity card starts nine characters on.
            // Without a marker the whole template serves both.
            if (split != nullptr && split - tpl >= begin) {
                const int32_t at = static_cast<int32_t>(split - tpl);
                if (kind == IdKindLicence) {
                    end = at;
                } else {
                    begin = at + 9;
                }
            }
            runTemplate(out, work, kind, tpl, begin, end);
            // A template that wrote nothing beyond the four header bytes counts as not applicable.
            if (!out.full && out.length == (header ? 4 : 0)) {
                rawData(job);
                return 0;
            }
            result = 1;
        }
    }
    if (out.full) {
        // The output would pass its buffer: the data goes out unchanged.
        job.decodeStatus = FmtStatusBufferFull;
        rawData(job);
        return 0;
    }
    if (header) {
        // Counts the content alone, since the raw data is added later. 87 becomes "0087", and
        // 12345 wraps to "2345".
        const int32_t content = out.length - 4;
        char count[8];
        snprintf(count, sizeof(count), "%04d", static_cast<int>(content % 10000));
        memcpy(job.formattedData, count, 4);
        // The raw data follows, cut at the end of the buffer.
        const int32_t room = out.capacity - out.length;
        // No more than the free room is requested, so the appended data is cut instead of
        // overfilling the sink.
        idSinkAdd(out, reinterpret_cast<const char *>(data), length < room ? length : room);
        result += 3;
    }
    job.formattedLength = out.length;
    return result;
}
