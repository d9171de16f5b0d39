// ID documents: the values behind the numeric field codes of a keyboard
// template (names filled in by jurisdiction, height, weight, dates) and the
// option characters that shape them (date layouts, units, colour codes, sex
// and donor styles, ZIP and social security number parts).
#include <stdio.h>
#include <string.h>

#include "format/id_document.h"

// Appends up to the sink's remaining room and cuts the rest. With 3 bytes free and 5 to add, 3 are
// copied and full is set. An exact fit leaves full clear, so the flag means that bytes were
// dropped, not that the buffer has no room. Zero or negative lengths change nothing.
void idSinkAdd(IdSink &s, const char *bytes, int32_t length) {
    if (length <= 0) {
        return;
    }
    const int32_t room = s.capacity - s.length;
    if (length > room) {
        s.full = true;
        length = room;
    }
    if (length > 0) {
        memcpy(s.p + s.length, bytes, static_cast<size_t>(length));
        s.length += length;
    }
}

// Takes a terminated string, so it cannot carry a zero byte. walkFormat calls idSinkAdd directly
// for its literals, where code 800 yields exactly that byte.
void idSinkText(IdSink &s, const char *text) {
    idSinkAdd(s, text, static_cast<int32_t>(strlen(text)));
}

namespace {

// Size of each value and name-part buffer, terminator included, so the longest text held is 255
// characters. The helpers below assume this size and take no length of their own.
constexpr int32_t kValueMax = 256;

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Plain ASCII tests, independent of the locale. Callers cast to unsigned char first, so bytes
// above 127 arrive as positive numbers and count as neither letter nor digit.
bool isAlnum(int c) {
    return isDigit(c) || isLetter(c);
}

// Copies text into out (kValueMax bytes), cut to fit.
void setValue(char *out, const char *text) {
    size_t n = strlen(text);
    if (n > static_cast<size_t>(kValueMax - 1)) {
        n = static_cast<size_t>(kValueMax - 1);
    }
    // memmove rather than memcpy, so text may overlap out.
    memmove(out, text, n);
    out[n] = '\0';
}

// Needs out to hold a terminated string of at most 255 characters already. Only the new text is
// cut: with 250 characters present and 10 to add, 5 are taken.
void appendValue(char *out, const char *text) {
    const size_t have = strlen(out);
    size_t n = strlen(text);
    if (have + n > static_cast<size_t>(kValueMax - 1)) {
        n = static_cast<size_t>(kValueMax - 1) - have;
    }
    memcpy(out + have, text, n);
    out[have + n] = '\0';
}

// Cuts trailing blanks and punctuation, while leading ones stay: "ANN, " becomes "ANN". A text
// without a letter or digit becomes empty, which nameValue relies on to notice that a field holds
// no usable name and to try another source.
void trimNonAlnum(char *s) {
    size_t n = strlen(s);
    while (n > 0 && !isAlnum(static_cast<unsigned char>(s[n - 1]))) {
        n--;
    }
    s[n] = '\0';
}

// Leading digits (at most max) as a number; -1 when there are none.
int32_t leadingNumber(const char *s, int max) {
    int32_t v = -1;
    for (int i = 0; i < max && isDigit(static_cast<unsigned char>(s[i])); i++) {
        // -1 marks "no digit seen yet", so the first digit starts from 0. "070 in" gives 70, while
        // "0" gives 0, which differs from the -1 of an empty text.
        v = (v < 0 ? 0 : v * 10) + (s[i] - '0');
    }
    return v;
}

// ---- Names ----

bool isSuffix(const char *w) {
    static const char *const kSuffixes[] = {
        "JR",  "Jr",  "jr",  "SR",  "Sr",  "sr",  "II",  "ii",  "III", "iii", "IV",    "iv",
        "2ND", "2nd", "3RD", "3rd", "4TH", "4Th", "4th", "5TH", "5Th", "5th", "6TH",   "6Th",
        "6th", "7TH", "7Th", "7th", "8TH", "8Th", "8th", "9TH", "9Th", "9th", "SUFFIX"};
    for (const char *s : kSuffixes) {
        if (strcmp(w, s) == 0) {
            return true;
        }
    }
    return false;
}

// A reading position over a text of n characters. pos is the next unread character, and the
// functions below move it forward as they take words, so the order in which they are called
// decides which word becomes which name part.
struct Words {
    const char *s;
    int32_t n;
    int32_t pos;
};

// The next word: from its first letter (or digit) up to a ',' or a blank;
// returns the character that ended it (0 at the end).
int nextWord(Words &w, char *out) {
    // Skips the separator that ended the previous word, since pos is left on it rather than after
    // it. Leading punctuation goes the same way.
    while (w.pos < w.n && !isAlnum(static_cast<unsigned char>(w.s[w.pos]))) {
        w.pos++;
    }
    int32_t k = 0;
    // Only a comma or a blank ends a word, so hyphens and apostrophes inside stay: "O'NEIL-LEE" is
    // one word.
    while (w.pos < w.n && w.s[w.pos] != ',' && w.s[w.pos] != ' ') {
        // A word that is too long is cut in out, but pos still runs to its end, so the next call
        // starts on a new word and not in the middle of this one.
        if (k < kValueMax - 1) {
            out[k++] = w.s[w.pos];
        }
        w.pos++;
    }
    out[k] = '\0';
    return w.pos < w.n ? w.s[w.pos] : 0;
}

// Looks ahead without moving pos. Trailing blanks and punctuation do not count as a word.
bool wordsLeft(const Words &w) {
    for (int32_t i = w.pos; i < w.n; i++) {
        if (isAlnum(static_cast<unsigned char>(w.s[i]))) {
            return true;
        }
    }
    return false;
}

// A middle name: a word not followed by a blank takes the next word too,
// unless that is a suffix.
void middleWord(Words &w, char *out) {
    const int end = nextWord(w, out);
    if (end == ',') {
        // The following word has to be read before it can be judged, so the position is kept for
        // putting it back. "ANN,MARIE" gives "ANN MARIE", whereas "ANN,JR" gives "ANN" and leaves
        // JR for suffixWord to read.
        const int32_t saved = w.pos;
        char next[kValueMax];
        nextWord(w, next);
        if (next[0] != '\0' && !isSuffix(next)) {
            appendValue(out, " ");
            appendValue(out, next);
        } else {
            w.pos = saved;
        }
    }
}

// Leaves out empty when the word is not a known suffix. The word is consumed either way, so a
// caller that reads on gets the one after it.
void suffixWord(Words &w, char *out) {
    nextWord(w, out);
    if (!isSuffix(out)) {
        out[0] = '\0';
    }
}

// Part of a full name: 0 first, 1 middle, 3 last, 4 suffix.
void splitName(const char *text, int part, char *out) {
    Words w{text, static_cast<int32_t>(strlen(text)), 0};
    char first[kValueMax] = "", middle[kValueMax] = "", last[kValueMax] = "",
         suffix[kValueMax] = "";
    const char *comma = strchr(text, ',');
    // A comma with text after it means the last name comes first. A comma as the very last
    // character says nothing about the order, so such a text is read as first, middle, last.
    if (comma != nullptr && comma[1] != '\0') {
        const int afterLast = nextWord(w, last);
        const int afterFirst = nextWord(w, first);
        // A blank after the first word and a comma after the second mean a last name of two words.
        // "DE SOTO,JOHN,PAUL" is first read as last DE and first SOTO, then corrected to last "DE
        // SOTO" and first JOHN, with PAUL left for the middle name.
        if (afterFirst == ',' && afterLast == ' ') {
            appendValue(last, " ");
            appendValue(last, first);
            nextWord(w, first);
        }
        middleWord(w, middle);
        suffixWord(w, suffix);
        char more[kValueMax];
        nextWord(w, more);
        // A further word is kept only behind a recognised suffix, so "JR" followed by "III" gives
        // "JR III". Without a suffix it is dropped.
        if (suffix[0] != '\0' && more[0] != '\0') {
            appendValue(suffix, " ");
            appendValue(suffix, more);
        }
    } else {
        nextWord(w, first);
        middleWord(w, middle);
        // With two words the second was read as the middle name but is really the last: "JOHN
        // SMITH" gives first JOHN, last SMITH and no middle. For a single word both middle and
        // last come out empty.
        if (!wordsLeft(w)) {
            setValue(last, middle);
            middle[0] = '\0';
        } else {
            nextWord(w, last);
            suffixWord(w, suffix);
            // What follows the suffix is copied as it stands, not word by word, so a final comma
            // can come along and is taken off below.
            int32_t rest = w.pos;
            while (rest < w.n && w.s[rest] == ' ') {
                rest++;
            }
            if (suffix[0] != '\0' && rest < w.n) {
                appendValue(suffix, " ");
                appendValue(suffix, w.s + rest);
            }
            size_t n = strlen(suffix);
            if (n > 0 && suffix[n - 1] == ',') {
                suffix[n - 1] = '\0';
            }
        }
    }
    const char *result = part == 0   ? first
                         : part == 1 ? middle
                         : part == 3 ? last
                         : part == 4 ? suffix
                                     : "";
    setValue(out, result);
}

// First (part 0) or second word (part 1, middle-name mode) of given names.
void givenName(const char *text, int part, char *out) {
    Words w{text, static_cast<int32_t>(strlen(text)), 0};
    nextWord(w, out);
    if (part == 1) {
        // Overwrites the first word, which was read only to move past it. "MARIE ANN" gives MARIE
        // for part 0 and ANN for part 1.
        middleWord(w, out);
    }
}

// Serves codes 30 (first), 31 (middle), 32 (last) and 81 (suffix). The field meant for the part is
// tried first. If nothing usable is left after trimming, the name is cut out of a field that holds
// the full name, and which field that is depends on the version and the state.
void nameValue(const IdDocumentRecord &r, int32_t code, char *out) {
    const char *state = r.mailState;
    const char *version = r.aamvaVersion;
    const bool v01 = strcmp(version, "01") == 0;
    const bool nebraska = strcmp(state, "NE") == 0;
    char full[sizeof(r.fullName)];
    // The record is const, so the separators are changed in a local copy. It has the size of the
    // field itself, so the copy fits whatever the field holds.
    memcpy(full, r.fullName, sizeof(full));
    for (char *c = full; *c != '\0'; c++) {
        // Brings the separators into the form splitName expects. For NY an '@' becomes a comma,
        // which selects the last-name-first reading if text follows it. For CO and AL commas
        // become blanks, so the text is read as first, middle, last.
        if (strcmp(state, "NY") == 0 && *c == '@') {
            *c = ',';
        } else if ((strcmp(state, "CO") == 0 || strcmp(state, "AL") == 0) && *c == ',') {
            *c = ' ';
        }
    }
    out[0] = '\0';
    if (code == 81) {
        setValue(out, r.nameSuffix);
        trimNonAlnum(out);
        if (out[0] == '\0') {
            // The suffix has fewer sources than the other parts: the full name for version "01",
            // or the family name field for NE. Otherwise the result stays empty.
            if (v01) {
                splitName(full, 4, out);
            } else if (nebraska) {
                splitName(r.familyName, 4, out);
            }
        }
        return;
    }
    // Translates the code into splitName's part number: 30 to 0, 31 to 1 and 32 to 3. Code 81 has
    // already returned.
    const int part = code == 30 ? 0 : code == 31 ? 1 : 3;
    if (code == 32) {
        // With no given names in an NE record, the family name field is taken to hold the complete
        // name, so the last name is cut out of it.
        if (nebraska && r.givenNames[0] == '\0') {
            splitName(r.familyName, 3, out);
        } else {
            setValue(out, r.familyName);
        }
    } else if (strcmp(version, "02") == 0 || strcmp(version, "03") == 0 ||
               ((strcmp(state, "OH") == 0 || strcmp(state, "BC") == 0) &&
                strcmp(version, "00") == 0)) {
        givenName(r.givenNames, part, out);
    } else {
        setValue(out, code == 30 ? r.firstName : r.middleName);
    }
    trimNonAlnum(out);
    if (out[0] == '\0') {
        // Version "01" comes here even with an empty full name, and the result is then empty. In
        // that case the NE branch is not tried.
        if (v01 || r.fullName[0] != '\0') {
            splitName(full, part, out);
        } else if (nebraska && part != 3) {
            splitName(r.familyName, part, out);
        }
        trimNonAlnum(out);
    }
}

// ---- Height and weight ----

void heightValue(const IdDocumentRecord &r, char *out) {
    // Selects the records whose height may be three bare digits. Besides versions "00" and "01"
    // this is one exact combination of issuer, version, jurisdiction version and number of
    // entries, and all four must match.
    const bool feetInches =
        strcmp(r.aamvaVersion, "00") == 0 || strcmp(r.aamvaVersion, "01") == 0 ||
        (strcmp(r.issuerId, "636001") == 0 && strcmp(r.aamvaVersion, "10") == 0 &&
         strcmp(r.jurisdictionVersion, "04") == 0 && strcmp(r.numberOfEntries, "02") == 0);
    out[0] = '\0';
    if (feetInches) {
        const char *h = r.height;
        if (strlen(h) == 3 && isDigit(h[0]) && isDigit(h[1]) && isDigit(h[2])) {
            // One digit of feet and two of inches: "511" gives 5 * 12 + 10 + 1, so "71 in".
            snprintf(out, kValueMax, "%d in", (h[0] - '0') * 12 + (h[1] - '0') * 10 + (h[2] - '0'));
        } else if (h[0] == '\0') {
            const int32_t cm = leadingNumber(r.heightCm, 6);
            if (cm >= 0) {
                snprintf(out, kValueMax, "%d cm", static_cast<int>(cm));
            }
        } else {
            setValue(out, h);
        }
        return;
    }
    // At most five leading zeros go.
    const char *h = r.height;
    // "070 in" becomes "70 in". The limit of five leaves part of a longer run of zeros in place.
    for (int i = 0; i < 5 && *h == '0'; i++) {
        h++;
    }
    setValue(out, h);
}

// Range digit, pounds and kilograms joined by commas.
void weightTriple(const char *range, const char *pounds, const char *kilograms, char *out) {
    int32_t p = leadingNumber(pounds, 6);
    int32_t k = leadingNumber(kilograms, 6);
    if (k < 0 && p >= 0) {
        // Works in tenths of a kilogram and then rounds: 180 pounds give 8164620 / 10000 = 816,
        // and (816 + 5) / 10 = 82 kilograms.
        k = (p * 45359 / 10000 + 5) / 10;
    }
    if (p < 0 && k >= 0) {
        // 2.2 pounds to the kilogram, rounded: 82 kilograms give (1804 + 5) / 10 = 180 pounds. p
        // is still negative here only if it was not given, so a known pair is not recalculated.
        p = (k * 22 + 5) / 10;
    }
    // Only the first character of the given range is used.
    char r[2] = {range[0], '\0'};
    if (r[0] == '\0' && p >= 0) {
        // Upper limits in pounds, each inclusive, for digits 0 to 8; heavier weights keep 9. 180
        // is above 160 and not above 190, so the digit is 4 and the whole value "4,180,82".
        static const int32_t kLimits[] = {70, 100, 130, 160, 190, 220, 250, 280, 320};
        int digit = 9;
        for (int i = 0; i < 9; i++) {
            if (p <= kLimits[i]) {
                digit = i;
                break;
            }
        }
        r[0] = static_cast<char>('0' + digit);
    }
    // Pounds still missing here means kilograms are missing too, since one would have supplied the
    // other.
    if (p < 0) {
        snprintf(out, kValueMax, "%s,0,0", r[0] != '\0' ? r : "N");
    } else {
        snprintf(out, kValueMax, "%s,%d,%d", r, static_cast<int>(p), static_cast<int>(k));
    }
}

// ---- Values by code ----

template <size_t N> void eightOnly(char *out, const char (&field)[N]) {
    setValue(out, strlen(field) == 8 ? field : "");
}

// Picks the raw text for a code from a card record. Unknown codes leave out empty, which frapgt00
// takes as nothing to write. The shaping by option characters happens later, so the text must be
// in the form the matching format function expects.
void docValue(const IdDocumentRecord &r, int32_t code, char *out) {
    out[0] = '\0';
    switch (code) {
    case 0:
        setValue(out, r.headerText);
        break;
    case 1:
        setValue(out, r.subfileDirectory);
        break;
    case 2:
        setValue(out, r.issuerId);
        break;
    case 3:
        // Version "00" is reported as no value, although nameValue and heightValue still tell it
        // apart.
        setValue(out, strcmp(r.aamvaVersion, "00") == 0 ? "" : r.aamvaVersion);
        break;
    case 4:
        setValue(out, r.jurisdictionVersion);
        break;
    case 7:
        setValue(out, r.fileType);
        break;
    case 30:
    case 31:
    case 32:
    case 81:
        nameValue(r, code, out);
        break;
    case 33:
        eightOnly(out, r.birthDate);
        break;
    case 38:
        eightOnly(out, r.issueDate);
        break;
    case 39:
        eightOnly(out, r.expirationDate);
        break;
    case 34:
        heightValue(r, out);
        break;
    case 35:
        // Gives three parts in one text; the option character later selects one of them in
        // formatWeight. Without an option the template gets the whole "range,pounds,kilograms"
        // text.
        weightTriple(r.weightRange, r.weightPounds, r.weightKilograms, out);
        break;
    case 36:
        setValue(out, r.eyeColor);
        break;
    case 37:
        setValue(out, r.hairColor);
        break;
    case 40:
        setValue(out, r.secondLastName);
        break;
    case 41:
        setValue(out, r.colombiaBloodType);
        break;
    case 42:
        setValue(out, r.bcPersonalHealthNumber);
        break;
    case 60:
        setValue(out, r.licenseNumber);
        break;
    case 61:
        setValue(out, r.firstNameTruncation);
        break;
    case 62:
        setValue(out, r.familyNameTruncation);
        break;
    case 63:
        setValue(out, r.middleNameTruncation);
        break;
    case 64:
        setValue(out, r.mailAddress1);
        break;
    case 65:
        setValue(out, r.mailAddress2);
        break;
    case 66:
        setValue(out, r.mailCity);
        break;
    case 67:
        setValue(out, r.mailState);
        break;
    case 68:
        setValue(out, r.mailZip);
        break;
    case 69:
        setValue(out, r.country);
        break;
    case 70:
        setValue(out, r.sex);
        break;
    case 71:
        setValue(out, r.licenseClass);
        break;
    case 72:
        setValue(out, r.organDonor);
        break;
    case 73:
        setValue(out, r.docDiscriminator);
        break;
    case 74:
        setValue(out, r.endorsements);
        break;
    case 75:
        setValue(out, r.restrictions);
        break;
    case 76:
        setValue(out, r.commercialCodes);
        break;
    case 77:
        setValue(out, r.birthPlace);
        break;
    case 78:
        setValue(out, r.akaLastName);
        break;
    case 79:
        setValue(out, r.akaFirstName);
        break;
    case 80:
        setValue(out, r.akaSuffix);
        break;
    case 82:
        eightOnly(out, r.under18Until);
        break;
    case 83:
        eightOnly(out, r.under19Until);
        break;
    case 84:
        eightOnly(out, r.under21Until);
        break;
    case 85:
        setValue(out, r.race);
        break;
    case 86:
        setValue(out, r.auditInfo);
        break;
    case 87:
        setValue(out, r.inventoryControl);
        break;
    case 88:
        setValue(out, r.standardClass);
        break;
    case 89:
        setValue(out, r.standardEndorsement);
        break;
    case 90:
        setValue(out, r.standardRestriction);
        break;
    case 91:
        eightOnly(out, r.cardRevisionDate);
        break;
    case 92:
        eightOnly(out, r.hazmatExpirationDate);
        break;
    case 93:
        setValue(out, r.complianceType);
        break;
    case 94:
        setValue(out, r.classDescription);
        break;
    case 95:
        setValue(out, r.endorsementDescription);
        break;
    case 96:
        setValue(out, r.restrictionDescription);
        break;
    case 97:
        setValue(out, r.limitedDurationIndicator);
        break;
    case 98:
        setValue(out, r.veteranIndicator);
        break;
    case 99:
        setValue(out, r.ssn);
        break;
    case 100:
        setValue(out, r.permitClass);
        break;
    case 101:
        eightOnly(out, r.permitExpiration);
        break;
    case 102:
        setValue(out, r.permitId);
        break;
    case 103:
        eightOnly(out, r.permitIssue);
        break;
    case 104:
        setValue(out, r.permitRestriction);
        break;
    case 105:
        setValue(out, r.permitEndorsement);
        break;
    case 106:
        setValue(out, r.namePrefix);
        trimNonAlnum(out);
        break;
    case 107:
        setValue(out, r.resAddress1);
        break;
    case 108:
        setValue(out, r.resAddress2);
        break;
    case 109:
        setValue(out, r.resCity);
        break;
    case 110:
        setValue(out, r.resState);
        break;
    case 111:
        setValue(out, r.resZip);
        break;
    case 112:
        setValue(out, r.issueTimestamp);
        break;
    case 113:
        setValue(out, r.numberDuplicates);
        break;
    case 114:
        setValue(out, r.nonResident);
        break;
    case 115:
        setValue(out, r.custId);
        break;
    case 116:
        eightOnly(out, r.akaBirthdate);
        break;
    case 117:
        setValue(out, r.akaSsn);
        break;
    case 118:
        setValue(out, r.medCode);
        break;
    case 119:
        setValue(out, r.akaPrefix);
        break;
    case 120:
        setValue(out, r.colombiaAuthorizedCategories);
        break;
    case 121:
        setValue(out, r.colombiaIdentificationType);
        break;
    case 122:
        setValue(out, r.bcDocumentVersion);
        break;
    case 123:
        setValue(out, r.bcSecurityVersion);
        break;
    default:
        break;
    }
}

// Same contract as docValue for the other record type. The codes it shares, such as 30 to 37, keep
// their meaning, but the sources differ: the name parts all come from a single name field, and
// dates are passed on without a length check.
void usidValue(const UsidRecord &r, int32_t code, char *out) {
    out[0] = '\0';
    switch (code) {
    case 0:
        setValue(out, r.header);
        break;
    case 5:
        setValue(out, r.idCode);
        break;
    case 6:
        setValue(out, r.version);
        break;
    case 30:
        splitName(r.name, 0, out);
        break;
    case 31:
        splitName(r.name, 1, out);
        break;
    case 32:
        splitName(r.name, 3, out);
        break;
    case 33:
        setValue(out, r.birthDate);
        break;
    case 34:
        setValue(out, r.height);
        break;
    case 35:
        // The record supplies just one weight, read as pounds, so the range digit and the
        // kilograms are worked out: "180" becomes "4,180,82".
        weightTriple("", r.weight, "", out);
        break;
    case 36:
        setValue(out, r.eyeColor);
        break;
    case 37:
        setValue(out, r.hairColor);
        break;
    case 150:
        setValue(out, r.sponsorFlag);
        break;
    case 151:
        setValue(out, r.pdIdentifier);
        break;
    case 152:
        setValue(out, r.familySequenceNumber);
        break;
    case 153:
        setValue(out, r.deersDependentSuffix);
        break;
    case 154:
        setValue(out, r.directCareFlag);
        break;
    case 155:
        setValue(out, r.champusFlag);
        break;
    case 156:
        setValue(out, r.commissaryFlag);
        break;
    case 157:
        setValue(out, r.mwrFlag);
        break;
    case 158:
        setValue(out, r.exchangeFlag);
        break;
    case 159:
        setValue(out, r.champusEffectiveDate);
        break;
    case 160:
        setValue(out, r.champusExpirationDate);
        break;
    case 161:
        setValue(out, r.formNumber);
        break;
    case 162:
        setValue(out, r.securityCode);
        break;
    case 163:
        setValue(out, r.serviceComponentCode);
        break;
    case 164:
        setValue(out, r.status);
        break;
    case 165:
        setValue(out, r.branchService);
        break;
    case 166:
        setValue(out, r.rank);
        break;
    case 167:
        setValue(out, r.payGrade);
        break;
    case 168:
        setValue(out, r.genevaCode);
        break;
    case 169:
        setValue(out, r.bloodType);
        break;
    case 170:
        setValue(out, r.reserved);
        break;
    case 171:
        setValue(out, r.cardIssueDate);
        break;
    case 172:
        setValue(out, r.cardExpirationDate);
        break;
    default:
        break;
    }
}

// Same contract again for the third record type. Dates are taken from text fields that formatDate
// reads as MMDDYYYY without converting them. Codes with no case here, for example height and
// weight (34 and 35), leave out empty.
void cacValue(const CacRecord &r, int32_t code, char *out) {
    out[0] = '\0';
    switch (code) {
    case 6:
        setValue(out, r.version);
        break;
    case 30:
        setValue(out, r.firstName);
        break;
    case 31:
        setValue(out, r.middleNameInitial);
        break;
    case 32:
        setValue(out, r.lastName);
        break;
    case 33:
        setValue(out, r.birthDateText);
        break;
    case 151:
        setValue(out, r.personDesignatorIdentifierDecimal);
        break;
    case 165:
        setValue(out, r.branch);
        break;
    case 166:
        setValue(out, r.rank);
        break;
    case 167:
        setValue(out, r.payPlanGrade);
        break;
    case 171:
        setValue(out, r.cardIssueDateText);
        break;
    case 172:
        setValue(out, r.cardExpirationDateText);
        break;
    case 173:
        setValue(out, r.personDesignator);
        break;
    case 174:
        setValue(out, r.ediPersonIdentifierDecimal);
        break;
    case 175:
        setValue(out, r.personalCategory);
        break;
    case 176:
        setValue(out, r.personalEntitlementCondition);
        break;
    case 177:
        setValue(out, r.payPlan);
        break;
    case 178:
        setValue(out, r.cardInstanceIdentifier);
        break;
    default:
        break;
    }
}

// ---- Options ----

bool inList(int32_t code, const int32_t *list, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (list[i] == code) {
            return true;
        }
    }
    return false;
}

// Codes followed by one option character in the template. This list and the next decide how many
// characters readOptions consumes, so a code missing from both would leave its option unread and
// reach the output unformatted.
const int32_t kOneOption[] = {31, 35, 36, 37, 70, 72, 169};
// Codes whose option '1' is followed by a two-digit length and a format. Other option characters
// stand alone.
const int32_t kFormatOption[] = {33,  34,  38,  39,  68,  82,  83,  84,  91,  92, 99,
                                 101, 103, 111, 116, 117, 151, 159, 160, 171, 172};
// The codes that go to formatDate. Each is also in kFormatOption, which it must be for its format
// to be read.
const int32_t kDateCodes[] = {33, 38, 39, 82, 83, 84, 91, 92, 101, 103, 116, 159, 160, 171, 172};

struct Options {
    int option = -1;         // the option character, -1 when none
    // Half-open range: formatEnd is the position after the last unit. Equal values mean an empty
    // format, for which walkFormat succeeds without writing anything.
    int32_t formatStart = 0; // units of the format, in opts
    int32_t formatEnd = 0;
};

// Reads a code's option part and moves pos past it, never beyond call.end. For "10518475" the
// option is '1', the length 05, and the format "18475": unit 1, literal 847, unit 5. For a date in
// code 33 that prints the month, a slash and the day, as in "03/15".
Options readOptions(const IdFieldCall &call, int32_t &pos, int32_t code) {
    Options o;
    const bool one = inList(code, kOneOption, sizeof(kOneOption) / sizeof(kOneOption[0]));
    const bool format =
        inList(code, kFormatOption, sizeof(kFormatOption) / sizeof(kFormatOption[0]));
    if ((!one && !format) || pos >= call.end) {
        return o;
    }
    // The cast keeps the option within 0 to 255, so it cannot be confused with the -1 that stands
    // for no option.
    o.option = static_cast<unsigned char>(call.opts[pos++]);
    if (!format || o.option != '1') {
        return o;
    }
    int32_t units = 0;
    if (pos + 2 <= call.end && isDigit(call.opts[pos]) && isDigit(call.opts[pos + 1])) {
        units = (call.opts[pos] - '0') * 10 + (call.opts[pos + 1] - '0');
    }
    // The two length characters are skipped even if they are not digits. The length is then 0 and
    // the format empty.
    pos = pos + 2 > call.end ? call.end : pos + 2;
    o.formatStart = pos;
    for (int32_t u = 0; u < units && pos < call.end;) {
        // The length counts characters, so a literal, which starts with 8 or 9, uses up three of
        // them. A literal that begins within the length is taken whole even if it runs past it,
        // though not past call.end.
        const int step = call.opts[pos] == '8' || call.opts[pos] == '9' ? 3 : 1;
        pos = pos + step > call.end ? call.end : pos + step;
        u += step;
    }
    o.formatEnd = pos;
    return o;
}

// Walks the format units: digits go to unit(digit), literal codes 800-927
// to the sink. False on a unit that is neither.
template <typename Unit>
bool walkFormat(const IdFieldCall &call, const Options &o, IdSink &out, Unit unit) {
    for (int32_t p = o.formatStart; p < o.formatEnd;) {
        const int c = static_cast<unsigned char>(call.opts[p]);
        if (c == '8' || c == '9') {
            if (p + 3 > o.formatEnd || !isDigit(call.opts[p + 1]) || !isDigit(call.opts[p + 2])) {
                return false;
            }
            const int v =
                (c - '0') * 100 + (call.opts[p + 1] - '0') * 10 + (call.opts[p + 2] - '0');
            // Up to 927 the result of v - 800 stays within 0 to 127, the ASCII range. 847 gives
            // 47, a slash, and 845 gives 45, a hyphen.
            if (v > 927) {
                return false;
            }
            const char ch = static_cast<char>(v - 800);
            idSinkAdd(out, &ch, 1);
            p += 3;
            continue;
        }
        if (!isDigit(c) || !unit(c - '0')) {
            return false;
        }
        p++;
    }
    return true;
}

// Width 2 pads with a zero, so 5 becomes "05". Other widths print the plain number.
void addNumber(IdSink &out, int32_t v, int width) {
    char text[16];
    snprintf(text, sizeof(text), width == 2 ? "%02d" : "%d", static_cast<int>(v));
    idSinkText(out, text);
}

bool formatDate(const IdFieldCall &call, const Options &o, const char *value, IdSink &out) {
    if (o.option != '1') {
        return false;
    }
    // Holds MMDDYYYY and a terminator, whichever source the date comes from. The units below pick
    // their digits by position in this layout.
    char date[9];
    const int32_t kind = call.kind;
    if (kind == IdKindCac1 || kind == IdKindCacN) {
        if (strlen(value) != 8) {
            return false;
        }
        // The length was just found to be 8, so the nine bytes copied include the terminator.
        memcpy(date, value, sizeof(date));
    } else {
        const IdDocumentRecord &r = call.work->doc;
        const bool military = kind == IdKindUsid;
        // Version and country are passed on only for card records. The other kind is read from its
        // own record, so the card record's fields say nothing about its date.
        if (!idNormaliseDate(value, military ? "" : r.aamvaVersion, military ? "" : r.country, kind,
                             date)) {
            return false;
        }
    }
    // Needed for the dates copied directly, where only the length has been checked so far.
    for (int i = 0; i < 8; i++) {
        if (!isDigit(date[i])) {
            return false;
        }
    }
    const int month = (date[0] - '0') * 10 + (date[1] - '0');
    const int day = (date[2] - '0') * 10 + (date[3] - '0');
    // The month is used below as an index into kMonths, so it must be within 1 to 12.
    if (month < 1 || month > 12) {
        return false;
    }
    static const char *const kMonths[] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                          "MAY",       "JUNE",     "JULY",     "AUGUST",
                                          "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
    // With 03052024 the units 0 to 7 give "3", "03", "MAR", "MARCH", "5", "05", "24" and "2024".
    return walkFormat(call, o, out, [&](int d) {
        switch (d) {
        case 0:
            addNumber(out, month, 1);
            return true;
        case 1:
            idSinkAdd(out, date, 2);
            return true;
        case 2:
            idSinkAdd(out, kMonths[month - 1], 3);
            return true;
        case 3:
            idSinkText(out, kMonths[month - 1]);
            return true;
        case 4:
            addNumber(out, day, 1);
            return true;
        case 5:
            idSinkAdd(out, date + 2, 2);
            return true;
        case 6:
            idSinkAdd(out, date + 6, 2);
            return true;
        case 7:
            idSinkAdd(out, date + 4, 4);
            return true;
        default:
            return false;
        }
    });
}

bool formatHeight(const IdFieldCall &call, const Options &o, const char *value, IdSink &out) {
    if (o.option != '1') {
        return false;
    }
    char text[kValueMax];
    if (call.kind == IdKindUsid) {
        // This record type holds the height without a unit, so inches are added for the unit
        // search below.
        snprintf(text, sizeof(text), "%s in", value);
    } else {
        setValue(text, value);
    }
    int32_t inches, cm;
    const int32_t n = leadingNumber(text, 4);
    // The unit is accepted in all lower or all upper case. A height with no leading number or no
    // unit returns false and is then written as it stands.
    if (n >= 0 && (strstr(text, "in") != nullptr || strstr(text, "IN") != nullptr)) {
        inches = n;
        // Both conversions cut the fraction: 71 inches give 18034 / 100 = 180 centimetres, and 180
        // centimetres give 18000 / 254 = 70 inches.
        cm = inches * 254 / 100;
    } else if (n >= 0 && (strstr(text, "cm") != nullptr || strstr(text, "CM") != nullptr)) {
        cm = n;
        inches = cm * 100 / 254;
    } else {
        return false;
    }
    // 71 inches give "180" for unit 0, "5" and "05" feet for 1 and 2, "11" for both 3 and 4, and
    // "71" for unit 5.
    return walkFormat(call, o, out, [&](int d) {
        switch (d) {
        case 0:
            addNumber(out, cm, 1);
            return true;
        case 1:
            addNumber(out, inches / 12, 1);
            return true;
        case 2:
            addNumber(out, inches / 12, 2);
            return true;
        case 3:
            addNumber(out, inches % 12, 1);
            return true;
        case 4:
            addNumber(out, inches % 12, 2);
            return true;
        case 5:
            addNumber(out, inches, 1);
            return true;
        default:
            return false;
        }
    });
}

// Option '0' selects the range, '1' pounds and '2' kilograms: for "4,180,82" option '1' writes
// "180". It returns true even when nothing is written, so a missing weight or another option
// leaves the output empty instead of showing the joined text.
bool formatWeight(const Options &o, const char *value, IdSink &out) {
    // value: range, pounds and kilograms joined by commas.
    char parts[3][kValueMax] = {};
    int part = 0, k = 0;
    for (const char *c = value; *c != '\0'; c++) {
        if (*c == ',') {
            // Stops at a third comma, before part could index beyond the array.
            if (++part == 3) {
                break;
            }
            k = 0;
        } else if (k < kValueMax - 1) {
            // The parts start out zeroed and k stops one short of the size, so each stays
            // terminated.
            parts[part][k++] = *c;
        }
    }
    const int which = o.option - '0';
    if (which < 0 || which > 2) {
        return true;
    }
    const char *text = parts[which];
    if ((which == 0 && strcmp(text, "N") == 0) || strcmp(text, "0") == 0) {
        return true;
    }
    idSinkText(out, text);
    return true;
}

// One colour with its short code, its full name and the spellings that count as it. code is null
// where there is no short code, and unused variant places are null, so both are tested before
// comparing. Four variants is the limit of the array.
struct Colour {
    const char *code;
    const char *name;
    const char *variants[4];
};

const Colour kColours[] = {
    {"BLK", "BLACK", {"BLACK", "BK"}},
    {"BLU", "BLUE", {"BLUE", "BL"}},
    {"BRO", "BROWN", {"BROWN", "BR", "BRN"}},
    {"GRY", "GRAY", {"GRAY", "GY", "GREY"}},
    {"GRN", "GREEN", {"GREEN", "GR"}},
    {"HAZ", "HAZEL", {"HAZEL", "HZ", "HZL", "HA"}},
    {"MAR", "MAROON", {"MAROON"}},
    {"PNK", "PINK", {"PINK", "PK"}},
    {"DIC", "DICHROMATIC", {"DICHROMATIC"}},
    {"BAL", "BALD", {"BALD", "BD"}},
    {"BLN", "BLOND", {"BLOND", "BLONDE", "BN"}},
    {"RED", "RED/AUBURN", {"RED/AUBURN", "RD"}},
    {"RED", "AUBURN", {"AUBURN", "AU"}},
    {"SDY", "SANDY", {"SANDY"}},
    {"WHI", "WHITE", {"WHITE", "WH"}},
    {nullptr, "VIOLET", {"VI"}},
    {"UNK", "UNKNOWN", {"UNKNOWN", "UN"}},
};

// Option '1' writes the full name; any other option writes the short code, and that only for the
// three card kinds. A value that finds no match returns false and is written unchanged.
bool formatColour(const IdFieldCall &call, const Options &o, const char *value, IdSink &out) {
    if (o.option == '1') {
        for (const Colour &c : kColours) {
            bool match = c.code != nullptr && strcmp(value, c.code) == 0 &&
                         !(strcmp(c.name, "AUBURN") == 0); // "RED" names RED/AUBURN
            for (const char *v : c.variants) {
                match = match || (v != nullptr && strcmp(value, v) == 0);
            }
            if (match) {
                // The table has one name per colour, but this record kind uses the spelling
                // BLONDE.
                const bool blonde =
                    call.kind == IdKindUsid && c.code != nullptr && strcmp(c.code, "BLN") == 0;
                idSinkText(out, blonde ? "BLONDE" : c.name);
                return true;
            }
        }
        return false;
    }
    if (call.kind != IdKindLicence && call.kind != IdKindIdentity && call.kind != IdKindEnhanced) {
        return false;
    }
    for (const Colour &c : kColours) {
        if (c.code == nullptr) {
            continue;
        }
        // Only the variants are compared. A value that is already a short code, such as "BRO",
        // therefore finds no match and is written as it stands, which is the same result. Both
        // "RD" and "AU" give "RED".
        for (const char *v : c.variants) {
            if (v != nullptr && strcmp(value, v) == 0) {
                idSinkText(out, c.code);
                return true;
            }
        }
    }
    return false;
}

// Accepts letters or digits as input and writes letters for option '0' and digits for '1', so "2"
// becomes "F". It returns true in all cases: another value or option writes nothing rather than
// the raw text.
bool formatSex(const Options &o, const char *value, IdSink &out) {
    const bool male = strcmp(value, "M") == 0 || strcmp(value, "1") == 0;
    const bool female = strcmp(value, "F") == 0 || strcmp(value, "2") == 0;
    if (o.option == '0' && (male || female)) {
        idSinkText(out, male ? "M" : "F");
    } else if (o.option == '1' && (male || female)) {
        idSinkText(out, male ? "1" : "2");
    }
    return true;
}

bool formatDonor(const Options &o, const char *value, IdSink &out) {
    static const char *const kYes[] = {"1", "Y", "y", "donor", "YES", "yes", "Yes", "DONOR"};
    static const char *const kNo[] = {"0", "N", "n", "NO", "no", "No"};
    int answer = -1;
    // Exact spellings only. The two lists share no entry, so at most one comparison succeeds and
    // the order does not matter.
    for (const char *y : kYes) {
        answer = strcmp(value, y) == 0 ? 1 : answer;
    }
    for (const char *n : kNo) {
        answer = strcmp(value, n) == 0 ? 0 : answer;
    }
    // Also keeps the index into kStyles within its four rows. A value in neither list is then
    // written as it stands.
    if (answer < 0 || o.option < '0' || o.option > '3') {
        return false;
    }
    // Indexed by option and then by answer, no before yes. In styles 2 and 3 a "no" is a blank,
    // not an empty text.
    static const char *const kStyles[4][2] = {{"0", "1"}, {"N", "Y"}, {" ", "1"}, {" ", "Y"}};
    idSinkText(out, kStyles[o.option - '0'][answer]);
    return true;
}

// Splits the value into a main part (unit 0) and an extension (unit 1). "12345-6789" gives "12345"
// and "6789". A missing extension prints as nothing, though literals in the format around it are
// still written.
bool formatZip(const IdFieldCall &call, const Options &o, const char *value, IdSink &out) {
    const size_t n = strlen(value);
    if (o.option != '1' || n < 5) {
        return false;
    }
    char first[kValueMax] = "", second[kValueMax] = "";
    const auto u = [](int c) { return c >= 'A' && c <= 'Z'; };
    // Letter, digit, letter, blank, digit, letter, digit, as in "K1A 0B1", is the Canadian
    // pattern. It is kept whole as the main part with no extension, since cutting after five
    // characters would split it.
    if (n == 7 && u(value[0]) && isDigit(value[1]) && u(value[2]) && value[3] == ' ' &&
        isDigit(value[4]) && u(value[5]) && isDigit(value[6])) {
        setValue(first, value);
    } else {
        const char *p = value;
        while (*p == ' ') {
            p++;
        }
        // Checked again because the length test at the top counted leading blanks too. If too
        // little remains, both parts stay empty.
        if (strlen(p) >= 5) {
            memcpy(first, p, 5);
            first[5] = '\0';
            p += 5;
            // Steps over a hyphen or blanks. With nine digits in a row there is nothing to skip,
            // and the split is the same.
            while (*p != '\0' && !isDigit(static_cast<unsigned char>(*p))) {
                p++;
            }
            if (strlen(p) >= 4) {
                memcpy(second, p, 4);
                second[4] = '\0';
            }
        }
    }
    return walkFormat(call, o, out, [&](int d) {
        if (d > 1) {
            return false;
        }
        idSinkText(out, d == 0 ? first : second);
        return true;
    });
}

// Units 0, 1 and 2 give the groups of 3, 2 and 4 characters. The format "084518452" turns
// "123456789" into "123-45-6789". Only the length of 9 is checked, not that the characters are
// digits.
bool formatSsn(const IdFieldCall &call, const Options &o, const char *value, IdSink &out) {
    if (o.option != '1' || strlen(value) != 9) {
        return false;
    }
    static const int kStart[] = {0, 3, 5};
    static const int kLength[] = {3, 2, 4};
    return walkFormat(call, o, out, [&](int d) {
        if (d > 2) {
            return false;
        }
        idSinkAdd(out, value + kStart[d], kLength[d]);
        return true;
    });
}

bool formatBlood(const Options &o, const char *value, IdSink &out) {
    if (o.option != '1') {
        return false;
    }
    static const char *const kTypes[][2] = {
        {"A+", "A POSITIVE"}, {"A-", "A NEGATIVE"},   {"B+", "B POSITIVE"},
        {"B-", "B NEGATIVE"}, {"AB+", "AB POSITIVE"}, {"AB-", "AB NEGATIVE"},
        {"O+", "O POSITIVE"}, {"O-", "O NEGATIVE"},   {"UNK", "UNKNOWN"}};
    for (const auto &t : kTypes) {
        if (strcmp(value, t[0]) == 0) {
            idSinkText(out, t[1]);
            return true;
        }
    }
    // With option '1' a value outside the table is not written as it stands but replaced by this
    // text.
    idSinkText(out, "NON-STD UNKNOWN");
    return true;
}

// True means that what is now in the sink is final, even if that is nothing. False means the value
// could not be shaped, and frapgt00 then discards any partial output and writes the raw value.
bool formatValue(const IdFieldCall &call, int32_t code, const Options &o, const char *value,
                 IdSink &out) {
    if (inList(code, kDateCodes, sizeof(kDateCodes) / sizeof(kDateCodes[0]))) {
        return formatDate(call, o, value, out);
    }
    switch (code) {
    case 31:
        if (o.option == '1') {
            // Writes the initial. frapgt00 has already turned away empty values, so there is a
            // first character.
            idSinkAdd(out, value, 1);
            return true;
        }
        return false;
    case 34:
        return formatHeight(call, o, value, out);
    case 35:
        return formatWeight(o, value, out);
    case 36:
    case 37:
        return formatColour(call, o, value, out);
    case 70:
        return formatSex(o, value, out);
    case 72:
        return formatDonor(o, value, out);
    case 68:
    case 111:
        return formatZip(call, o, value, out);
    case 99:
    case 117:
    case 151:
        return formatSsn(call, o, value, out);
    case 169:
        return formatBlood(o, value, out);
    default:
        return false;
    }
}

// Valid calendar date (Gregorian leap years).
bool validDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    if (month == 2) {
        // 2000 is a leap year and 1900 is not.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return day <= (leap ? 29 : 28);
    }
    if (month == 4 || month == 6 || month == 9 || month == 11) {
        return day <= 30;
    }
    return true;
}

// Does not check its input; idNormaliseDate tests the characters for digits before calling it.
int twoDigits(const char *s) {
    return (s[0] - '0') * 10 + (s[1] - '0');
}

// MMDDYYYY from a valid month and day and four year digits.
void writeDate(char *out, int month, int day, const char *year) {
    out[0] = static_cast<char>('0' + month / 10);
    out[1] = static_cast<char>('0' + month % 10);
    out[2] = static_cast<char>('0' + day / 10);
    out[3] = static_cast<char>('0' + day % 10);
    memcpy(out + 4, year, 4);
    out[8] = '\0';
}

} // namespace

// Turns a date into MMDDYYYY in out, which needs nine bytes. On failure out is left empty. The
// three card kinds expect eight digits in one of two orders, and any other kind nine characters
// with a named month.
bool idNormaliseDate(const char *value, const char *version, const char *country, int32_t kind,
                     char *out) {
    out[0] = '\0';
    const size_t n = strlen(value);
    if (kind == IdKindLicence || kind == IdKindIdentity || kind == IdKindEnhanced) {
        if (n != 8) {
            return false;
        }
        for (size_t i = 0; i < 8; i++) {
            if (!isDigit(static_cast<unsigned char>(value[i]))) {
                return false;
            }
        }
        // Version "01" or country "CAN" makes YYYYMMDD the order to try first; otherwise it is
        // MMDDYYYY.
        const bool yearFirst = strcmp(version, "01") == 0 || strcmp(country, "CAN") == 0;
        // The expected order wins if it gives a real date, and the other is a fallback. "20240315"
        // read month first has month 20 and fails, so the second attempt reads it year first and
        // gives "03152024".
        for (int attempt = 0; attempt < 2; attempt++) {
            const bool yf = attempt == 0 ? yearFirst : !yearFirst;
            const char *year = yf ? value : value + 4;
            const int month = twoDigits(yf ? value + 4 : value);
            const int day = twoDigits(yf ? value + 6 : value + 2);
            const int y = twoDigits(year) * 100 + twoDigits(year + 2);
            if (validDate(y, month, day)) {
                writeDate(out, month, day, year);
                return true;
            }
        }
        return false;
    }
    // YYYYMMMDD with the month in three letters.
    if (n != 9) {
        return false;
    }
    // Positions 4 to 6 hold the month letters and are left out. The rest must be digits before
    // twoDigits reads them.
    static const size_t kDigitPlaces[] = {0, 1, 2, 3, 7, 8};
    for (size_t i : kDigitPlaces) {
        if (!isDigit(static_cast<unsigned char>(value[i]))) {
            return false;
        }
    }
    static const char kMonths[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    int month = 0;
    for (int m = 0; m < 12; m++) {
        // Compares against the names in steps of three, in capitals only. "2024MAR15" matches at m
        // = 2, so month becomes 3 and the result "03152024". Without a match month stays 0, which
        // validDate rejects.
        if (memcmp(value + 4, kMonths + 3 * m, 3) == 0) {
            month = m + 1;
        }
    }
    const int day = twoDigits(value + 7);
    const int year = twoDigits(value) * 100 + twoDigits(value + 2);
    if (!validDate(year, month, day)) {
        return false;
    }
    writeDate(out, month, day, value);
    return true;
}

// Writes one field: fetches the raw text from the record that belongs to the document kind, reads
// the code's options, then shapes the text or writes it raw. pos enters at the option characters
// and leaves after them.
void frapgt00(IdSink &sink, int32_t &pos, const IdFieldCall &call, int32_t code) {
    char value[kValueMax];
    if (call.kind == IdKindUsid) {
        usidValue(call.work->usid, code, value);
    } else if (call.kind == IdKindCac1 || call.kind == IdKindCacN) {
        cacValue(call.work->cac, code, value);
    } else {
        docValue(call.work->doc, code, value);
    }
    // Must come before the test for an empty value. The options belong to the template and have to
    // be consumed even if the record has no such field, or the caller would go on reading in the
    // middle of them.
    const Options o = readOptions(call, pos, code);
    if (value[0] == '\0') {
        return;
    }
    // Length and flag are kept because a formatter can fail after writing part of its output, or
    // after filling the sink. Restoring both makes the raw value start where the field began, with
    // no trace of the failed attempt in the flag.
    const int32_t mark = sink.length;
    const bool wasFull = sink.full;
    if (o.option >= 0 && formatValue(call, code, o, value, sink)) {
        return;
    }
    sink.length = mark;
    sink.full = wasFull;
    idSinkText(sink, value);
}
