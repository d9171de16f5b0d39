// ID documents: the AAMVA header, subfile directory and data elements, the
// older licence layouts (old Ohio, British Columbia, Colombia) and the two
// military cards. Every read stays inside the data; every copy is cut to its
// field.
#include <stddef.h>
#include <string.h>

#include "format/id_document.h"

namespace {

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isUpper(int c) {
    return c >= 'A' && c <= 'Z';
}

// Copies n bytes of src into dst (size bytes with its NUL), cut to fit.
void copyBytes(char *dst, int32_t size, const uint8_t *src, int32_t n) {
    // Negative lengths count as 0 and give "". Nothing is read from src then, so callers may pass
    // differences of positions unchecked. size must be at least 1 for the NUL.
    if (n < 0) {
        n = 0;
    }
    if (n > size - 1) {
        n = size - 1;
    }
    if (n > 0) {
        memcpy(dst, src, static_cast<size_t>(n));
    }
    dst[n] = '\0';
}

// The size comes from the array type, so it cannot disagree with the field; a plain pointer does
// not compile here.
template <size_t N> void put(char (&dst)[N], const uint8_t *src, int32_t n) {
    copyBytes(dst, static_cast<int32_t>(N), src, n);
}
template <size_t N> void putText(char (&dst)[N], const char *text) {
    copyBytes(dst, static_cast<int32_t>(N), reinterpret_cast<const uint8_t *>(text),
              static_cast<int32_t>(strlen(text)));
}

// Removes trailing blanks (and NULs when nul is set).
void trimRight(char *s, bool nul = false) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || (nul && s[n - 1] == '\0'))) {
        n--;
    }
    s[n] = '\0';
}

// Copies src[first, last) without leading and trailing blanks.
template <size_t N>
void putTrimmed(char (&dst)[N], const uint8_t *src, int32_t first, int32_t last) {
    while (first < last && src[first] == ' ') {
        first++;
    }
    while (last > first && src[last - 1] == ' ') {
        last--;
    }
    put(dst, src + first, last - first);
}

// First position of text in data[from, to), or -1.
int32_t find(const uint8_t *data, int32_t from, int32_t to, const char *text) {
    // The match must lie wholly before to, which must not exceed the data length. A negative start
    // counts as 0.
    const int32_t n = static_cast<int32_t>(strlen(text));
    for (int32_t i = from < 0 ? 0 : from; i + n <= to; i++) {
        if (memcmp(data + i, text, static_cast<size_t>(n)) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t findByte(const uint8_t *data, int32_t from, int32_t to, int c) {
    for (int32_t i = from < 0 ? 0 : from; i < to; i++) {
        if (data[i] == c) {
            return i;
        }
    }
    return -1;
}

// Value of the digits at data[pos, pos + n); -1 when one is missing or not a
// digit.
int32_t number(const uint8_t *data, int32_t length, int32_t pos, int32_t n) {
    // Callers pass at most five digits, so the sum cannot overflow. "0041" gives 41, while "41"
    // followed by a blank gives -1.
    if (pos < 0 || pos + n > length) {
        return -1;
    }
    int32_t v = 0;
    for (int32_t i = 0; i < n; i++) {
        if (!isDigit(data[pos + i])) {
            return -1;
        }
        v = v * 10 + (data[pos + i] - '0');
    }
    return v;
}

bool startsWith(const uint8_t *data, int32_t length, int32_t pos, const char *text) {
    // False for a negative position or one too near the end, so a failed result of number() can be
    // tested without a check first.
    const int32_t n = static_cast<int32_t>(strlen(text));
    return pos >= 0 && pos + n <= length && memcmp(data + pos, text, static_cast<size_t>(n)) == 0;
}

bool isDocumentType(const uint8_t *data, int32_t length, int32_t pos) {
    return startsWith(data, length, pos, "DL") || startsWith(data, length, pos, "ID") ||
           startsWith(data, length, pos, "EN");
}

// An element identifier: 'D' and two upper-case letters.
bool isElementId(const uint8_t *data, int32_t length, int32_t pos) {
    return pos >= 0 && pos + 3 <= length && data[pos] == 'D' && isUpper(data[pos + 1]) &&
           isUpper(data[pos + 2]);
}

// ---- AAMVA data elements ----

struct ElementField {
    // An element identifier and the place of its value: the offset and the size of a field inside
    // IdDocumentRecord, the NUL included.
    char id[4];
    size_t offset;
    int32_t size;
};

// Offset and size are taken from the same field name, so a field can change its length in the
// record without an edit here.
#define ID_FIELD(id, field)                                                                        \
    { id, offsetof(IdDocumentRecord, field), static_cast<int32_t>(sizeof(IdDocumentRecord::field)) }

// Several identifiers share a field, such as DCS and DAB, or DBH and DDK; when data holds both,
// the later one in the data wins. DBG, DBN, DBS and DAV are missing because the code handles them
// separately.
const ElementField kElements[] = {
    ID_FIELD("DAQ", licenseNumber),
    ID_FIELD("DCS", familyName),
    ID_FIELD("DAB", familyName),
    ID_FIELD("DAC", firstName),
    ID_FIELD("DAD", middleName),
    ID_FIELD("DCT", givenNames),
    ID_FIELD("DDE", familyNameTruncation),
    ID_FIELD("DDF", firstNameTruncation),
    ID_FIELD("DDG", middleNameTruncation),
    ID_FIELD("DAG", mailAddress1),
    ID_FIELD("DAH", mailAddress2),
    ID_FIELD("DAI", mailCity),
    ID_FIELD("DAJ", mailState),
    ID_FIELD("DAK", mailZip),
    ID_FIELD("DCG", country),
    ID_FIELD("DBB", birthDate),
    ID_FIELD("DBC", sex),
    ID_FIELD("DAY", eyeColor),
    ID_FIELD("DAU", height),
    ID_FIELD("DBD", issueDate),
    ID_FIELD("DBA", expirationDate),
    ID_FIELD("DCF", docDiscriminator),
    ID_FIELD("DAR", licenseClass),
    ID_FIELD("DCA", licenseClass),
    ID_FIELD("DAS", restrictions),
    ID_FIELD("DCB", restrictions),
    ID_FIELD("DAT", endorsements),
    ID_FIELD("DCD", endorsements),
    ID_FIELD("DCH", commercialCodes),
    ID_FIELD("DAE", nameSuffix),
    ID_FIELD("DCU", nameSuffix),
    ID_FIELD("DAF", namePrefix),
    ID_FIELD("DAA", fullName),
    ID_FIELD("DCI", birthPlace),
    ID_FIELD("DDH", under18Until),
    ID_FIELD("DDI", under19Until),
    ID_FIELD("DDJ", under21Until),
    ID_FIELD("DCL", race),
    ID_FIELD("DAZ", hairColor),
    ID_FIELD("DCE", weightRange),
    ID_FIELD("DAW", weightPounds),
    ID_FIELD("DAX", weightKilograms),
    ID_FIELD("DCJ", auditInfo),
    ID_FIELD("DCK", inventoryControl),
    ID_FIELD("DCM", standardClass),
    ID_FIELD("DCN", standardEndorsement),
    ID_FIELD("DCO", standardRestriction),
    ID_FIELD("DCP", classDescription),
    ID_FIELD("DCQ", endorsementDescription),
    ID_FIELD("DCR", restrictionDescription),
    ID_FIELD("DDB", cardRevisionDate),
    ID_FIELD("DDC", hazmatExpirationDate),
    ID_FIELD("DDA", complianceType),
    ID_FIELD("DDD", limitedDurationIndicator),
    ID_FIELD("DBH", organDonor),
    ID_FIELD("DDK", organDonor),
    ID_FIELD("DDL", veteranIndicator),
    ID_FIELD("DBK", ssn),
    ID_FIELD("DBE", issueTimestamp),
    ID_FIELD("DBF", numberDuplicates),
    ID_FIELD("DBI", nonResident),
    ID_FIELD("DBJ", custId),
    ID_FIELD("DBL", akaBirthdate),
    ID_FIELD("DBM", akaSsn),
    ID_FIELD("DBO", akaLastName),
    ID_FIELD("DBP", akaFirstName),
    ID_FIELD("DBQ", akaMiddleName),
    ID_FIELD("DBR", akaSuffix),
    ID_FIELD("PAA", permitClass),
    ID_FIELD("PAB", permitExpiration),
    ID_FIELD("PAC", permitId),
    ID_FIELD("PAD", permitIssue),
    ID_FIELD("PAE", permitRestriction),
    ID_FIELD("PAF", permitEndorsement),
    ID_FIELD("DAL", resAddress1),
    ID_FIELD("DAM", resAddress2),
    ID_FIELD("DAN", resCity),
    ID_FIELD("DAO", resState),
    ID_FIELD("DAP", resZip),
};

#undef ID_FIELD

// Reads a value into dst (at most max characters): blanks skipped, up to the
// next CR or LF or the end, trailing blanks removed. Returns the position
// behind that CR or LF.
int32_t readField(char *dst, int32_t max, int32_t pos, const uint8_t *data, int32_t length) {
    // dst needs max + 1 bytes. Characters beyond max are dropped, but the position still moves to
    // the end of the line, so a long value cannot be taken for further elements.
    while (pos < length && data[pos] == ' ') {
        pos++;
    }
    int32_t n = 0;
    while (pos < length && data[pos] != '\r' && data[pos] != '\n') {
        if (n < max) {
            dst[n++] = static_cast<char>(data[pos]);
        }
        pos++;
    }
    while (n > 0 && dst[n - 1] == ' ') {
        n--;
    }
    dst[n] = '\0';
    // Steps over one line-end byte only. After a CR LF pair the LF is left, and the loop in
    // preapr00 skips it.
    return pos < length ? pos + 1 : pos;
}

bool isNone(const char *s) {
    // Compared as a whole and by these spellings, so a value that merely contains "None" is kept.
    static const char *const kNone[] = {"NONE", "none", "None", "unavl", "UNAVL", "Unavl"};
    for (const char *n : kNone) {
        if (strcmp(s, n) == 0) {
            return true;
        }
    }
    return false;
}

void clearNone(char *s) {
    if (isNone(s)) {
        s[0] = '\0';
    }
}

// MM-DD-YYYY becomes YYYYMMDD.
void reorderHyphenDate(char *s) {
    if (strlen(s) == 10 && s[2] == '-' && s[5] == '-') {
        // Built in a second buffer because the parts change places: "01-31-1990" becomes
        // "19900131". The result is two characters shorter, so it fits where the old text stood.
        char out[9] = {s[6], s[7], s[8], s[9], s[0], s[1], s[3], s[4], '\0'};
        memcpy(s, out, sizeof(out));
    }
}

void removeHyphens(char *s) {
    // Works in place, as the write position cannot pass the read position: "5-11" becomes "511".
    char *w = s;
    for (const char *r = s; *r != '\0'; r++) {
        if (*r != '-') {
            *w++ = *r;
        }
    }
    *w = '\0';
}

// Destination of an element by its identifier and the record's version;
// null for an identifier not read.
char *elementField(IdDocumentRecord &rec, const uint8_t *id, int32_t &size) {
    // Three identifiers mean something else in version 01, so preaaa00 must have stored the
    // version before. They are settled here ahead of the table, and size is set only when a field
    // is returned.
    const bool v01 = strcmp(rec.aamvaVersion, "01") == 0;
    if (memcmp(id, "DBG", 3) == 0) {
        size = v01 ? sizeof(rec.medCode) : sizeof(rec.akaFirstName);
        return v01 ? rec.medCode : rec.akaFirstName;
    }
    if (memcmp(id, "DBN", 3) == 0) {
        size = v01 ? sizeof(rec.akaName) : sizeof(rec.akaLastName);
        return v01 ? rec.akaName : rec.akaLastName;
    }
    if (memcmp(id, "DBS", 3) == 0) {
        size = v01 ? sizeof(rec.akaPrefix) : sizeof(rec.akaSuffix);
        return v01 ? rec.akaPrefix : rec.akaSuffix;
    }
    for (const ElementField &e : kElements) {
        if (memcmp(id, e.id, 3) == 0) {
            size = e.size;
            // Works because each table entry points at a char array inside the record.
            return reinterpret_cast<char *>(&rec) + e.offset;
        }
    }
    return nullptr;
}

// ---- Colombian field check ----

bool inClass(int c, int cls) {
    // Character classes of the fixed Colombian fields. Classes from 3 up also accept blanks and
    // NULs as padding, class 4 adds the signs of a blood type, and the default, reached with 5 for
    // names, adds a hyphen but no digits.
    switch (cls) {
    case 0:
        return isDigit(c);
    case 1:
        return isDigit(c) || isUpper(c);
    case 2:
        return isUpper(c);
    case 3:
        return isDigit(c) || isUpper(c) || c == ' ' || c == 0;
    case 4:
        return isUpper(c) || c == '+' || c == '-' || c == ' ' || c == 0;
    default:
        return isUpper(c) || c == ' ' || c == 0 || c == '-';
    }
}

// Checks data[first, last) against a class and copies it into dst (size
// bytes), without trailing blanks and NULs when trim is set.
bool checkedField(char *dst, int32_t size, const uint8_t *data, int32_t length, int32_t first,
                  int32_t last, int cls, bool trim) {
    // The span must lie wholly in the data, so a short message fails at the first field it does
    // not reach.
    if (last > length) {
        return false;
    }
    // Every byte of the span is tested, even those behind a NUL that are not copied. This
    // strictness is what recognises a layout without a marker of its own.
    for (int32_t i = first; i < last; i++) {
        if (!inClass(data[i], cls)) {
            return false;
        }
    }
    // NULs inside the span end the text: copy up to the first one.
    int32_t n = 0;
    while (first + n < last && data[first + n] != 0) {
        n++;
    }
    copyBytes(dst, size, data + first, n);
    if (trim) {
        trimRight(dst, true);
    }
    return true;
}

// Relies on rec, data and length of the function that uses it.
#define CHECKED(field, first, last, cls, trim)                                                     \
    checkedField(rec.field, static_cast<int32_t>(sizeof(rec.field)), data, length, first, last,    \
                 cls, trim)

} // namespace

// ---- Recognition and the AAMVA header ----

int32_t preaaa00(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    memset(&rec, 0, sizeof(rec));
    // Forty bytes or fewer are too short for any layout tried here, which also covers the fixed
    // header positions.
    if (data == nullptr || length <= 40) {
        return IdLayoutNone;
    }
    // AAMVA data starts with '@'. Anything else is offered to the older layouts, those with a text
    // prefix before the Colombian ones, which are known only by the characters in their fields.
    if (data[0] != '@') {
        // Each older layout starts from a clean record.
        if (old_OH_DL_parser(rec, data, length) == IdLayoutOhio) {
            return IdLayoutOhio;
        }
        // A parser may have filled fields before it gave up. The result is compared with the
        // layout value and not with zero, because the parsers also return other numbers from their
        // early exits.
        memset(&rec, 0, sizeof(rec));
        if (BC_DL_parser(rec, data, length) == IdLayoutBritishColumbia) {
            return IdLayoutBritishColumbia;
        }
        memset(&rec, 0, sizeof(rec));
        if (COLOMBIA_parserDL(rec, data, length) == IdLayoutColombia) {
            return IdLayoutColombia;
        }
        memset(&rec, 0, sizeof(rec));
        const int32_t r = COLOMBIA_parserID(rec, data, length);
        if (r != IdLayoutColombia) {
            memset(&rec, 0, sizeof(rec));
        }
        return r;
    }

    // All markers must lie within the first 25 bytes, so the same letters inside a later value are
    // not taken for a header.
    const int32_t head = length < 25 ? length : 25;
    const int32_t ansi = find(data, 0, head, "ANSI");
    const int32_t aamva = find(data, 0, head, "AAMVA");
    // DL is preferred to ID and ID to EN, whichever stands first in the header.
    int32_t designator = find(data, 0, head, "DL");
    if (designator < 0) {
        designator = find(data, 0, head, "ID");
    }
    if (designator < 0) {
        designator = find(data, 0, head, "EN");
    }
    // A designator must lie behind position 16; this also refuses the -1 of a failed search.
    if ((ansi < 0 && aamva < 0) || designator <= 16) {
        return IdLayoutNone;
    }
    put(rec.headerText, data, designator);

    const int32_t word = ansi >= 0 ? ansi : aamva;
    // Steps over the four letters of ANSI or the five of AAMVA. A following blank is kept in
    // fileType but is no part of the issuer number.
    int32_t pos = word + (ansi >= 0 ? 4 : 5);
    const bool blank = pos < length && data[pos] == ' ';
    put(rec.fileType, data + word, pos - word + (blank ? 1 : 0));
    if (blank) {
        pos++;
    }
    // Six characters of issuer number and two of version must follow.
    if (pos + 8 > length) {
        return IdLayoutNone;
    }
    put(rec.issuerId, data + pos, 6);
    put(rec.aamvaVersion, data + pos + 6, 2);
    pos += 8;
    // Version 01 has no jurisdiction version, and neither has a header with room for the entry
    // count alone. If the version ends at 17, a designator at 21 leaves four characters for both
    // values, while one at 19 leaves two for the count.
    if (strcmp(rec.aamvaVersion, "01") != 0 && designator != pos + 2) {
        put(rec.jurisdictionVersion, data + pos, 2);
        pos += 2;
    }
    if (pos + 2 > length) {
        return IdLayoutNone;
    }
    // Behind ANSI the two characters are taken as they are; behind AAMVA they must be digits, or
    // the count stays empty.
    if (ansi >= 0 || (isDigit(data[pos]) && isDigit(data[pos + 1]))) {
        put(rec.numberOfEntries, data + pos, 2);
    }
    // A missing count is treated as one entry. An entry has ten characters: type, four-digit
    // offset and four-digit length.
    const bool single = rec.numberOfEntries[0] == '\0' || strcmp(rec.numberOfEntries, "01") == 0;
    const int32_t dirLength = single ? 10 : 20;
    put(rec.subfileDirectory, data + designator,
        designator + dirLength <= length ? dirLength : length - designator);

    int32_t offset = number(data, length, designator + 2, 4);
    // The offset in the directory is trusted only if a document type stands there. Otherwise the
    // cases below look for the subfile or correct the offset.
    if (!isDocumentType(data, length, offset)) {
        int32_t found = find(data, designator + 2, length, "DL");
        if (found < 0) {
            found = find(data, designator + 2, length, "ID");
        }
        if (found < 0) {
            found = find(data, designator + 2, length, "EN");
        }
        // A type found this early is taken as the subfile's start; further back the letters may be
        // part of a value.
        if (found >= 0 && found < 46) {
            offset = found;
        } else if (isElementId(data, length, offset)) {
            // The offset points at the first element and not at the type before it. Two less makes
            // offset + 2 land on that element again, as for a regular subfile.
            offset -= 2;
        } else if (offset >= 0 && isElementId(data, length, offset + 1)) {
            // The same with the offset one byte short of the element. The test for offset >= 0
            // keeps the -1 of an unreadable number from being tried at position 0.
            offset -= 1;
        } else {
            return IdLayoutNone;
        }
    } else if (offset + 2 < length && data[offset + 2] == '\n') {
        // A line feed behind the type moves the offset by one: with "DL" at 41 and the line feed
        // at 43 it becomes 42, and the elements start at 44.
        offset += 1;
    }
    // From here on subfileOffset + 2 is the position of the first element; preapr00 depends on it.
    rec.subfileOffset = offset;

    // A digit where the next entry or the subfile should begin means that the length has five
    // digits. With the designator at 21 this is position 31.
    const bool fiveDigits = designator + 10 < length && isDigit(data[designator + 10]);
    const int32_t lengthDigits = fiveDigits ? 5 : 4;
    const int32_t subfileLength = number(data, length, designator + 6, lengthDigits);
    // An unreadable length becomes 0. preapr00 then reads no element, and the age check refuses
    // the date.
    rec.subfileLength = subfileLength < 0 ? 0 : subfileLength;

    // Position behind the first entry, 31 for a designator at 21 and a four-digit length. A 'Z'
    // there starts the second entry.
    const int32_t z = designator + 6 + lengthDigits;
    if (z < length && data[z] == 'Z') {
        put(rec.zSubfileType, data + z, z + 2 <= length ? 2 : 1);
        const int32_t zOffset = number(data, length, z + 2, 4);
        const int32_t zLength = number(data, length, z + 6, 4);
        rec.zSubfileOffset = zOffset < 0 ? 0 : zOffset;
        // Limits the second subfile to 1200 bytes; preapr00 cuts it further to what the data
        // holds.
        rec.zSubfileLength = zLength < 0 ? 0 : (zLength > 1200 ? 1200 : zLength);
    }
    return IdLayoutAamva;
}

// Needs the offsets, version and entry count that preaaa00 stored for the same data. Reads one
// element per line and stores each value by its identifier; a repeated element replaces the
// earlier value.
void preapr00(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    if (data == nullptr || length <= 0) {
        return;
    }
    int32_t end = rec.subfileOffset + rec.subfileLength;
    // A declared length beyond the data is cut, so a card with a wrong length is still read up to
    // its last byte.
    if (end > length - 1 || end < 0) {
        end = length - 1;
    }
    int32_t pos = rec.subfileOffset + 2;
    if (pos < 0) {
        pos = 0;
    }
    while (pos < end) {
        if (data[pos] == '\r' || data[pos] == '\n') {
            pos++;
            continue;
        }
        // Fewer than three bytes cannot hold an identifier, and the comparisons below read three.
        if (pos + 3 > length) {
            break;
        }
        const uint8_t *id = data + pos;
        if (memcmp(id, "DAV", 3) == 0) {
            // Feet and inches when it has a hyphen, else centimetres.
            char value[7];
            // At most six characters and the NUL.
            pos = readField(value, 6, pos + 3, data, length);
            if (strchr(value, '-') != nullptr) {
                // "5-11" is stored as height "511" and clears the centimetres, while "180" is
                // stored as "180 cm".
                removeHyphens(value);
                putText(rec.height, value);
                rec.heightCm[0] = '\0';
            } else {
                // Six characters, the unit with its blank and the NUL need ten bytes.
                char cm[12];
                strcpy(cm, value);
                strcat(cm, " cm");
                putText(rec.heightCm, cm);
            }
            continue;
        }
        int32_t size = 0;
        char *field = elementField(rec, id, size);
        if (field == nullptr) {
            // Not read: pass over the rest of its line.
            char skip[1];
            // With a limit of 0 only the NUL is stored, so one byte is enough.
            pos = readField(skip, 0, pos + 3, data, length);
            continue;
        }
        // size counts the NUL, hence one less for the characters.
        pos = readField(field, size - 1, pos + 3, data, length);
        if (memcmp(id, "DBA", 3) == 0 || memcmp(id, "DBB", 3) == 0 || memcmp(id, "DBD", 3) == 0) {
            reorderHyphenDate(field);
        } else if (memcmp(id, "DAU", 3) == 0) {
            removeHyphens(field);
        }
        // Placeholders are cleared only in middle names, suffixes and prefixes. Other elements
        // keep such a word, as it may be a real family name.
        static const char *const kNoneElements[] = {"DAD", "DAE", "DAF", "DBQ",
                                                    "DBR", "DBS", "DCU"};
        for (const char *n : kNoneElements) {
            if (memcmp(id, n, 3) == 0) {
                clearNone(field);
            }
        }
    }
    // The second digit decides, so "02" selects the second subfile.
    if (rec.numberOfEntries[1] == '2') {
        int32_t zLength = rec.zSubfileLength;
        const int32_t zOffset = rec.zSubfileOffset;
        // An offset behind the data leaves nothing to copy, and a subfile that runs past the end
        // is shortened. With 300 bytes, offset 280 and length 50, 20 bytes remain.
        if (zOffset >= length) {
            zLength = 0;
        } else if (zOffset + zLength > length) {
            zLength = length - zOffset;
        }
        rec.zSubfileLength = zLength;
        put(rec.zSubfileData, data + (zLength > 0 ? zOffset : 0), zLength);
    }
}

// ---- Old Ohio ----

int32_t old_OH_DL_parser(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    if (!startsWith(data, length, 0, "OH")) {
        return 0;
    }
    const int32_t caret = findByte(data, 0, length, '^');
    const int32_t dollar = findByte(data, 0, length, '$');
    // The '$' is required, and it or the '^' must stand within the first 31 bytes. Other text that
    // happens to start with "OH" is mostly turned away here.
    if (dollar < 0 || !((caret >= 0 && caret < 31) || dollar < 31)) {
        return 0;
    }
    // These three values are not in the data. They let the later steps treat the card as a licence
    // without an AAMVA version.
    putText(rec.aamvaVersion, "00");
    putText(rec.mailState, "OH");
    putText(rec.subfileDirectory, "DL");

    int32_t cityEnd = caret;
    // Without a '^' ahead of the '$', the city ends at the first blank instead.
    if (caret < 0 || dollar < caret) {
        cityEnd = findByte(data, 2, length, ' ');
    }
    if (cityEnd < 2 || cityEnd >= dollar) {
        return 0; // the '$' must lie behind the city
    }
    put(rec.mailCity, data + 2, cityEnd - 2);
    int32_t pos = cityEnd + 1;
    put(rec.familyName, data + pos, dollar - pos);
    pos = dollar + 1;
    const int32_t namesEnd = findByte(data, pos, length, '^');
    if (namesEnd < 0) {
        return 4;
    }
    put(rec.givenNames, data + pos, namesEnd - pos);
    // The given names are separated by '$': "JOHN$Q$" becomes "JOHN Q " and, with the last blank
    // cut, "JOHN Q".
    for (char *c = rec.givenNames; *c != '\0'; c++) {
        if (*c == '$') {
            *c = ' ';
        }
    }
    const size_t given = strlen(rec.givenNames);
    if (given > 0 && rec.givenNames[given - 1] == ' ') {
        rec.givenNames[given - 1] = '\0';
    }
    pos = namesEnd + 1;
    const int32_t addressEnd = findByte(data, pos, length, '^');
    if (addressEnd < 0) {
        return 4;
    }
    put(rec.mailAddress1, data + pos, addressEnd - pos);
    pos = addressEnd + 1;
    if (pos + 6 > length) {
        return 3;
    }
    put(rec.issuerId, data + pos, 6);
    pos += 6;
    const int32_t equals = findByte(data, pos, length, '=');
    if (equals < 0) {
        return 3;
    }
    // The first four digits are two letters ("01" is 'A').
    char licence[26];
    int32_t n = 0;
    for (int32_t i = pos; i < equals && n < 25; i++) {
        // Pairs start only at the first and third digit, and the extra i++ passes the second digit
        // of a pair. "1804123456" gives 18 + 64 = 'R' and 4 + 64 = 'D', so the number reads
        // "RD123456".
        if (i < pos + 4 && i + 1 < equals && isDigit(data[i]) && isDigit(data[i + 1]) &&
            (i - pos) % 2 == 0) {
            licence[n++] = static_cast<char>((data[i] - '0') * 10 + (data[i + 1] - '0') + 64);
            i++;
        } else {
            licence[n++] = static_cast<char>(data[i]);
        }
    }
    licence[n] = '\0';
    putText(rec.licenseNumber, licence);

    pos = equals + 1;
    // Fourteen characters follow the '=': year and month of expiry, the birth date as YYYYMMDD and
    // two more that are kept as they are.
    if (pos + 14 > length) {
        return 3;
    }
    put(rec.birthDate, data + pos + 4, 8);
    put(rec.ohio2000Field, data + pos + 12, 2);
    // The card gives only year and month of expiry, so the century is fixed as 20 and the day is
    // that of the birth date. "0706" and "19650415" give "20070615".
    const char expiry[9] = {'2',
                            '0',
                            static_cast<char>(data[pos]),
                            static_cast<char>(data[pos + 1]),
                            static_cast<char>(data[pos + 2]),
                            static_cast<char>(data[pos + 3]),
                            static_cast<char>(data[pos + 10]),
                            static_cast<char>(data[pos + 11]),
                            '\0'};
    putText(rec.expirationDate, expiry);
    pos += 14;

    // ZIP code up to the next blank, hyphens dropped.
    char zip[10];
    n = 0;
    // Characters beyond nine are passed over but not stored, so the position still reaches the
    // blank: "43215-1234" becomes "432151234".
    while (pos < length && data[pos] != ' ') {
        if (data[pos] != '-' && n < 9) {
            zip[n++] = static_cast<char>(data[pos]);
        }
        pos++;
    }
    zip[n] = '\0';
    putText(rec.mailZip, zip);
    auto skipBlanks = [&]() {
        while (pos < length && data[pos] == ' ') {
            pos++;
        }
    };
    skipBlanks();
    if (pos >= length) {
        return 0;
    }
    put(rec.licenseClass, data + pos++, 1);
    skipBlanks();
    if (pos >= length) {
        return 0;
    }
    put(rec.restrictions, data + pos++, 1);
    skipBlanks();
    // The endorsement is optional: an upper-case letter is taken as one, and anything else is left
    // to be read as the sex.
    if (pos < length && isUpper(data[pos])) {
        put(rec.endorsements, data + pos++, 1);
    }
    // One character of sex, three of height and three of weight must still be there.
    if (pos + 7 > length) {
        return 0;
    }
    put(rec.sex, data + pos, 1);
    put(rec.height, data + pos + 1, 3);
    put(rec.weightPounds, data + pos + 4, 3);
    pos += 7;
    skipBlanks();
    if (pos + 6 > length) {
        return 0;
    }
    put(rec.hairColor, data + pos, 3);
    put(rec.eyeColor, data + pos + 3, 3);
    return IdLayoutOhio;
}

// ---- British Columbia ----

int32_t BC_DL_parser(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    if (!startsWith(data, length, 0, "%BC")) {
        return 0;
    }
    const int32_t caret = findByte(data, 0, length, '^');
    // Allows a city of at most 20 characters between "%BC" and the '^'.
    if (caret < 3 || caret > 23) {
        return 0;
    }
    put(rec.mailCity, data + 3, caret - 3);
    putText(rec.aamvaVersion, "00");
    putText(rec.mailState, "BC");
    putText(rec.country, "CAN");
    putText(rec.subfileDirectory, "DL");

    int32_t pos = caret + 1;
    const int32_t comma = find(data, pos, length, ",$");
    // The limits here and below allow 40 characters for the family name, 80 for the given names
    // and 35 for the address.
    if (comma < 0 || comma - pos >= 41) {
        return 6;
    }
    put(rec.familyName, data + pos, comma - pos);
    pos = comma + 2;
    const int32_t namesEnd = findByte(data, pos, length, '^');
    if (namesEnd < 0 || namesEnd - pos >= 81) {
        return 6;
    }
    put(rec.givenNames, data + pos, namesEnd - pos);
    pos = namesEnd + 1;
    const int32_t addressEnd = findByte(data, pos, length, '$');
    if (addressEnd < 0 || addressEnd - pos >= 36) {
        return 6;
    }
    put(rec.mailAddress1, data + pos, addressEnd - pos);
    pos = addressEnd + 1;

    const int32_t cityEnd = findByte(data, pos, length, ' ');
    const int32_t cityLength = caret - 3;
    // The city stands in the data twice. The second copy must have the same length and the same
    // bytes as the first, which confirms the layout.
    if (cityEnd < 0 || cityEnd - pos != cityLength ||
        memcmp(data + pos, data + 3, static_cast<size_t>(cityLength)) != 0) {
        return 7;
    }
    pos = cityEnd + 1;
    // Fixed marks frame the postal code: "BC" at 0, seven characters from 4 to 10 and "^?;" at 11,
    // so the next part starts at 14.
    if (!startsWith(data, length, pos, "BC") || !startsWith(data, length, pos + 11, "^?;")) {
        return 7;
    }
    put(rec.mailZip, data + pos + 4, 7);
    pos += 14;
    if (pos + 6 > length) {
        return 7;
    }
    put(rec.issuerId, data + pos, 6);
    pos += 6;
    const int32_t equals = findByte(data, pos, length, '=');
    if (equals < 0 || equals - pos >= 26) {
        return 7;
    }
    put(rec.licenseNumber, data + pos, equals - pos);
    // Checks the start of the third part and, with it, the whole rest: the last field ends at
    // equals + 69, so the reads through e below need no check of their own.
    if (!startsWith(data, length, equals + 13, "=?_%") || equals + 69 > length) {
        return 7;
    }
    const uint8_t *e = data + equals;
    put(rec.birthDate, e + 5, 8);
    // Year and month come from e + 1 to e + 4 and the day from the birth date, whose last two
    // digits are e + 11 and e + 12.
    const char expiry[9] = {'2',
                            '0',
                            static_cast<char>(e[1]),
                            static_cast<char>(e[2]),
                            static_cast<char>(e[3]),
                            static_cast<char>(e[4]),
                            static_cast<char>(e[11]),
                            static_cast<char>(e[12]),
                            '\0'};
    putText(rec.expirationDate, expiry);
    put(rec.bcDocumentVersion, e + 17, 1);
    put(rec.bcSecurityVersion, e + 18, 1);
    put(rec.sex, e + 46, 1);
    put(rec.heightCm, e + 47, 3);
    put(rec.weightKilograms, e + 50, 3);
    put(rec.hairColor, e + 53, 3);
    put(rec.eyeColor, e + 56, 3);
    put(rec.bcPersonalHealthNumber, e + 59, 10);
    trimRight(rec.bcPersonalHealthNumber);
    return IdLayoutBritishColumbia;
}

// ---- Colombia ----

int32_t COLOMBIA_parserDL(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    // Recognition and reading are one step: the first span with a wrong character ends the chain
    // and refuses the card. The fixed values are stored only after all spans have passed.
    if (!CHECKED(licenseNumber, 3, 13, 0, false) ||
        !CHECKED(colombiaAuthorizedCategories, 13, 29, 3, true) ||
        !CHECKED(colombiaIdentificationType, 29, 30, 2, false) ||
        !CHECKED(familyName, 31, 55, 5, true) || !CHECKED(secondLastName, 56, 80, 5, true) ||
        !CHECKED(firstName, 81, 105, 5, true)) {
        return 0;
    }
    putText(rec.aamvaVersion, "00");
    putText(rec.subfileDirectory, "DL");
    putText(rec.country, "CO");
    return IdLayoutColombia;
}

int32_t COLOMBIA_parserID(IdDocumentRecord &rec, const uint8_t *data, int32_t length) {
    // Same method with other positions. The last span ends at 169, so shorter data is refused, and
    // digits in birthDate are required but not checked to be a real date.
    if (!CHECKED(licenseNumber, 48, 58, 0, false) || !CHECKED(familyName, 58, 81, 5, true) ||
        !CHECKED(secondLastName, 81, 104, 5, true) || !CHECKED(firstName, 104, 127, 5, true) ||
        !CHECKED(middleName, 127, 150, 5, true) || !CHECKED(sex, 151, 152, 2, false) ||
        !CHECKED(birthDate, 152, 160, 0, false) || !CHECKED(colombiaBloodType, 166, 169, 4, true)) {
        return 0;
    }
    putText(rec.aamvaVersion, "00");
    putText(rec.subfileDirectory, "ID");
    putText(rec.country, "CO");
    return IdLayoutColombia;
}

#undef CHECKED

// ---- Military cards ----

bool preoaaui00(UsidRecord &rec, const uint8_t *data, int32_t length) {
    // Needs the nine header bytes, "IDUS" and a version digit from 1 to 9. Only the header values
    // are stored here; preopr00 reads the rest.
    if (data == nullptr || length <= 8 || !startsWith(data, length, 0, "IDUS") || data[4] < '1' ||
        data[4] > '9') {
        return false;
    }
    put(rec.header, data, 9);
    put(rec.idCode, data, 4);
    put(rec.version, data + 4, 1);
    return true;
}

bool preoaacc00(const uint8_t *data, int32_t length) {
    // Length and first character must agree: 88 bytes with '1' or 89 with 'N'.
    if (data == nullptr ||
        !((length == 88 && data[0] == '1') || (length == 89 && data[0] == 'N'))) {
        return false;
    }
    // strchr also finds the terminating NUL of the list, so a zero byte has to be ruled out
    // separately.
    return strchr("SNDFPTI", data[7]) != nullptr && data[7] != 0;
}

// Converts base-32 text to decimal text. out needs 21 bytes, as 64 bits take up to 20 digits. "1A"
// is 1 * 32 + 10 and gives "42"; lower-case letters and those after V fail.
bool preob2o100(const char *text, int32_t length, char *out) {
    out[0] = '\0';
    uint64_t value = 0;
    for (int32_t i = 0; i < length; i++) {
        const int c = static_cast<unsigned char>(text[i]);
        int digit;
        if (isDigit(c)) {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'V') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Tested before the multiplication, because an overflow could not be seen afterwards.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / 32) {
            return false;
        }
        value = value * 32 + static_cast<uint64_t>(digit);
    }
    // Zero and empty text succeed with an empty result, so callers must not expect a "0".
    if (value == 0) {
        return true;
    }
    char digits[21];
    int n = 0;
    while (value > 0) {
        // Digits come out lowest first and are turned round below.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    for (int i = 0; i < n; i++) {
        out[i] = digits[n - 1 - i];
    }
    out[n] = '\0';
    return true;
}

void preocnet00(int64_t dayCount, char *out) {
    // Julian day number to calendar date, in integers (the divisors 36,524.25,
    // 365.25 and 30.6001 scaled to whole numbers).
    const int64_t z = dayCount + 2086303;
    // For a count of 367000, z is 2453303, a 2453316, b 2454840, c 6720, d 2454480 and e 11. That
    // leaves 360 - 336 = day 24, month 10 and year 2004, written as "10242004".
    int64_t a = z;
    // From day 2299161, 15 October 1582, the Gregorian calendar applies, and the leap days that it
    // leaves out at centuries are put back. Earlier days stay in the Julian calendar.
    if (z >= 2299161) {
        const int64_t alpha = (4 * z - 7468865) / 146097;
        a = z + 1 + alpha - alpha / 4;
    }
    const int64_t b = a + 1524;
    const int64_t c = (20 * b - 2442) / 7305;
    const int64_t d = 1461 * c / 4;
    const int64_t e = 10000 * (b - d) / 306001;
    const int64_t day = b - d - 306001 * e / 10000;
    // The months are counted from March, so e 14 and 15 are January and February. They belong to
    // the next calendar year, which is why the year below is then one higher.
    const int64_t month = e < 14 ? e - 1 : e - 13;
    int64_t year = month > 2 ? c - 4716 : c - 4715;
    // Keeps the year to four digits, since each one is written as a single character.
    if (year < 0 || year > 9999) {
        year = year < 0 ? 0 : 9999;
    }
    const int v[8] = {static_cast<int>(month / 10),     static_cast<int>(month % 10),
                      static_cast<int>(day / 10),       static_cast<int>(day % 10),
                      static_cast<int>(year / 1000),    static_cast<int>(year / 100 % 10),
                      static_cast<int>(year / 10 % 10), static_cast<int>(year % 10)};
    for (int i = 0; i < 8; i++) {
        out[i] = static_cast<char>('0' + v[i]);
    }
    out[8] = '\0';
}

namespace {

// One field of a fixed layout: its place and size in the record, and the bytes from first up to
// but not including last in the data.
struct Span {
    size_t offset;
    int32_t size;
    int32_t first;
    int32_t last;
};

#define USID(field, first, last)                                                                   \
    { offsetof(UsidRecord, field), static_cast<int32_t>(sizeof(UsidRecord::field)), first, last }
// The spans follow each other without gaps from 9, behind the header that preoaaui00 stores, to
// 155. Their order matters, because cutSpans stops at the first one the data does not reach.
const Span kUsidSpans[] = {
    USID(sponsorFlag, 9, 10),
    USID(name, 10, 37),
    USID(pdIdentifier, 37, 46),
    USID(familySequenceNumber, 46, 47),
    USID(reserved, 47, 56),
    USID(deersDependentSuffix, 56, 58),
    USID(height, 58, 60),
    USID(weight, 60, 63),
    USID(hairColor, 63, 65),
    USID(eyeColor, 65, 67),
    USID(birthDate, 67, 76),
    USID(directCareFlag, 76, 77),
    USID(champusFlag, 77, 78),
    USID(commissaryFlag, 78, 79),
    USID(mwrFlag, 79, 80),
    USID(exchangeFlag, 80, 81),
    USID(champusEffectiveDate, 81, 90),
    USID(champusExpirationDate, 90, 99),
    USID(formNumber, 99, 105),
    USID(cardIssueDate, 105, 114),
    USID(cardExpirationDate, 114, 123),
    USID(securityCode, 123, 127),
    USID(serviceComponentCode, 127, 128),
    USID(status, 128, 134),
    USID(branchService, 134, 139),
    USID(rank, 139, 145),
    USID(payGrade, 145, 149),
    USID(genevaCode, 149, 152),
    USID(bloodType, 152, 155),
};
#undef USID

#define CAC(field, first, last)                                                                    \
    { offsetof(CacRecord, field), static_cast<int32_t>(sizeof(CacRecord::field)), first, last }
// middleNameInitial must stay the last entry: preopr00 leaves out the final span for the '1' card,
// which does not have it.
const Span kCacSpans[] = {
    CAC(version, 0, 1),
    CAC(personDesignatorIdentifier, 1, 7),
    CAC(personDesignator, 7, 8),
    CAC(ediPersonIdentifier, 8, 15),
    CAC(firstName, 15, 35),
    CAC(lastName, 35, 61),
    CAC(birthDate, 61, 65),
    CAC(personalCategory, 65, 66),
    CAC(branch, 66, 67),
    CAC(personalEntitlementCondition, 67, 69),
    CAC(rank, 69, 75),
    CAC(payPlan, 75, 77),
    CAC(payPlanGrade, 77, 79),
    CAC(cardIssueDate, 79, 83),
    CAC(cardExpirationDate, 83, 87),
    CAC(cardInstanceIdentifier, 87, 88),
    CAC(middleNameInitial, 88, 89),
};
#undef CAC

// Copies the spans in turn, stopping at the first that the data does not
// reach; each without leading and trailing blanks.
void cutSpans(void *record, const Span *spans, size_t count, const uint8_t *data, int32_t length) {
    for (size_t i = 0; i < count; i++) {
        const Span &s = spans[i];
        // The fields not reached stay as the caller left them, empty after the zeroing in
        // frapstJob.
        if (length < s.last) {
            return;
        }
        int32_t first = s.first;
        int32_t last = s.last;
        // Trimming works on positions, so the size limit in copyBytes applies to the text without
        // its blanks.
        while (first < last && data[first] == ' ') {
            first++;
        }
        while (last > first && data[last - 1] == ' ') {
            last--;
        }
        copyBytes(static_cast<char *>(record) + s.offset, s.size, data + first, last - first);
    }
}

// A base-32 day count as a date; "" when it does not convert.
void cacDate(const char *text, char *out) {
    char decimal[21];
    out[0] = '\0';
    // Empty text is refused here because preob2o100 accepts it, and the result would be the date
    // of day 0.
    if (text[0] == '\0' || !preob2o100(text, static_cast<int32_t>(strlen(text)), decimal)) {
        return;
    }
    // The decimal text is turned back into a number for preocnet00. The card's date fields have
    // four characters, so it stays small.
    int64_t days = 0;
    for (const char *c = decimal; *c != '\0'; c++) {
        days = days * 10 + (*c - '0');
    }
    preocnet00(days, out);
}

} // namespace

// Fills one of the two records, chosen by kind, and leaves the other alone. kind must come from
// the recognition step, as the data is not tested again.
void preopr00(UsidRecord &usid, CacRecord &cac, const uint8_t *data, int32_t length, int32_t kind) {
    if (data == nullptr) {
        return;
    }
    if (kind == IdKindUsid) {
        cutSpans(&usid, kUsidSpans, sizeof(kUsidSpans) / sizeof(kUsidSpans[0]), data, length);
        return;
    }
    // One span less for the '1' card, whose 88 bytes end before the middle initial.
    const size_t count = sizeof(kCacSpans) / sizeof(kCacSpans[0]) - (kind == IdKindCacN ? 0 : 1);
    cutSpans(&cac, kCacSpans, count, data, length);
    // Makes the decimal form beside the raw text and leaves it empty when a character is not
    // base-32. cutSpans must run first, as it supplies the text without its blanks.
    auto decimal = [](const char *text, char *out) {
        if (!preob2o100(text, static_cast<int32_t>(strlen(text)), out)) {
            out[0] = '\0';
        }
    };
    decimal(cac.personDesignatorIdentifier, cac.personDesignatorIdentifierDecimal);
    decimal(cac.ediPersonIdentifier, cac.ediPersonIdentifierDecimal);
    // The dates become MMDDYYYY in fields of their own, and the four raw characters stay in the
    // record.
    cacDate(cac.birthDate, cac.birthDateText);
    cacDate(cac.cardIssueDate, cac.cardIssueDateText);
    cacDate(cac.cardExpirationDate, cac.cardExpirationDateText);
}
