// ISO/IEC 15434 messages: the envelope ("[)>" RS, format, GS, elements, RS
// EOT) and the data elements of formats 06 (data identifiers), 05 (GS1
// application identifiers) and 12 (text element identifiers). The UID stage
// collects the elements through the same checks.
#include <string.h>

#include "format/format_job.h"
#include "format/gs1_table.h"

namespace {

// Each text belongs to one failed step of fmtsci00, which hands it to fail together with a status
// code. The element checks further down set a status and no text.
const char kTextHeader[] = "<ERROR:ISO15434_Message_Header> ";
const char kTextFormat00_99[] = "<ERROR:ISO15434_Format_Indicator_Only_Support_BETWEEN_00_AND_99> ";
const char kTextFormatWrong[] = "<ERROR:ISO15434_Format_Indicator_Wrong> ";
const char kTextSeparator[] = "<ERROR:ISO15434_Data_Element_Separator> ";
const char kTextFormatTrailer[] = "<ERROR:ISO15434_Format_Trailer> ";
const char kTextMessageTrailer[] = "<ERROR:ISO15434_Message_Trailer> ";

// The smallest message: "[)>" RS, two format characters, GS, RS, EOT.
constexpr int32_t kEnvelopeMin = 9;
// Elements start after "[)>" RS, the format and its GS.
constexpr int32_t kFirstElement = 7;

// Each code in formats is kind * 100 + n: the kind picks the character set and length rule, and n
// is a count of characters. A second code of 0 means the value has one part. For 3P, {12, 102} is
// kind 0 with 12 digits, then kind 1 with up to 2 digits.
struct DataIdentifier {
    const char *name;
    int32_t formats[2];
};

// fmtscd00 returns an index into this table and checkElements reads the codes through it. Names
// are compared whole, so 1P and 11P do not clash and the order of the rows is free.
const DataIdentifier kIsoDataIdentifier[] = {
    {"18S", {205, 320}}, {"17V", {205, 0}}, {"25S", {207, 339}}, {"18V", {203, 316}},
    {"22S", {214, 0}},   {"3V", {9, 0}},    {"I", {217, 0}},     {"7L", {206, 0}},
    {"1P", {332, 0}},    {"30T", {332, 0}}, {"1T", {332, 0}},    {"49P", {332, 0}},
    {"30P", {332, 0}},   {"14D", {8, 0}},   {"15D", {8, 0}},     {"16D", {8, 0}},
    {"17D", {8, 0}},     {"S", {330, 0}},   {"3P", {12, 102}},   {"12V", {8, 105}},
    {"8P", {14, 0}},     {"11P", {210, 0}},
};
constexpr int kIsoDataIdentifiers = sizeof(kIsoDataIdentifier) / sizeof(kIsoDataIdentifier[0]);

const char kIsoTextElementId[][4] = {"UID", "USN", "UST", "MFR", "SPL", "CAG", "DUN", "EUC",
                                     "SER", "UCN", "PNO", "LTN", "SEQ", "LOT", "BII", "PNR"};

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isUpper(int c) {
    return c >= 'A' && c <= 'Z';
}
bool inRestrictedSet(int c) {
    return isUpper(c) || isDigit(c) || c == '-' || c == '#' || c == '/';
}
// The range leaves out the space and everything from '{' upward; the further tests take out
// characters that lie inside it.
bool inGs1Set(int c) {
    return c >= 0x21 && c <= 0x7A && c != '#' && c != '$' && c != '[' && c != '\\' && c != ']' &&
           c != '^' && c != 0x60;
}

void fail(FormatState &ws, int32_t &status, const char *text, int32_t code) {
    fmtStageError(ws, status, text, code);
}

// Appends one element to the list; false (286) when the list is full.
bool collect(IsoElementList *list, const char *name, const char *value, int32_t &status) {
    if (list == nullptr) {
        return true;
    }
    if (list->count >= kIsoMaxElements) {
        status = FmtStatusBufferFull;
        return false;
    }
    // Both copies take the whole array, however short the text is, so name and value must point to
    // buffers of at least kIsoNameSize and kIsoValueMax + 1 bytes.
    memcpy(list->names[list->count], name, kIsoNameSize);
    memcpy(list->values[list->count], value, kIsoValueMax + 1);
    list->count++;
    return true;
}

// The position of the trailer (RS before EOT): elements run up to it.
int32_t trailerAt(int32_t length) {
    return length - 2;
}

// One part of a value: the characters [0, take) must meet the part's code.
// Fixed parts take exactly n; variable parts take what is there up to n.
int checkChars(const char *v, int32_t take, int kind, int32_t &status) {
    for (int32_t i = 0; i < take; i++) {
        // The cast keeps bytes from 0x80 upward positive where char is signed, so they compare as
        // 128 to 255 and fall outside the sets.
        int c = static_cast<uint8_t>(v[i]);
        switch (kind) {
        case 0:
        case 1:
        case 5:
        case 6:
            if (!isDigit(c)) {
                status = FmtStatusIsoDataNonNumeric;
                return 0;
            }
            break;
        case 2:
        case 3:
            if (!inRestrictedSet(c)) {
                status = FmtStatusIsoDataNonAlphaNumericP;
                return 0;
            }
            break;
        case 4:
            // A fixed character part: its first character is held to the GS1 set.
            if (i == 0 && !inGs1Set(c)) {
                status = FmtStatusIsoAiCharSet82;
                return 0;
            }
            break;
        default: // 7: optional characters of the GS1 set
            if (!inGs1Set(c)) {
                status = FmtStatusIsoAiCharSet82;
                return 0;
            }
            break;
        }
    }
    return 1;
}

// Elements of one format: reads the name, the value and checks it.
enum ElementKind { ElementDi, ElementAi, ElementTei };

// The envelope must have passed fmtsci00 first: the start and end of the elements are taken from
// fixed offsets and not checked again here. With a null list the elements are checked but not
// kept.
int checkElements(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status,
                  ElementKind kind) {
    // Clearing the count lets a list be reused. When a later element fails, those collected before
    // it stay in the list, so the return value decides whether the list is complete.
    if (list != nullptr) {
        list->count = 0;
    }
    // At length 12 only three characters lie between header and trailer, one fewer than the name
    // step below needs. Such a message passes with an empty list.
    if (kind == ElementTei && length <= 12) {
        return 1;
    }
    const int32_t end = trailerAt(length);
    int32_t pos = kFirstElement;
    char name[kIsoNameSize];
    char value[kIsoValueMax + 1];
    // Each round moves pos past one name, its value and the separator after it. With 1PABC in
    // format 06 the length is 14 and end is 12: the name moves pos from 7 to 9, the value stops at
    // the RS at 12, and pos becomes 13, which ends the loop. A GS right before the trailer leaves
    // pos equal to end and also ends it.
    while (pos < end) {
        // Stays null for text elements, which have no format codes; their values are held only to
        // the length limit and separator search of fmtsgi00.
        const int32_t *codes = nullptr;
        if (kind == ElementDi) {
            if (!fmtsgd00(data, length, pos, name, status)) {
                return 0;
            }
            int row = fmtscd00(name, status);
            if (row < 0) {
                return 0;
            }
            codes = kIsoDataIdentifier[row].formats;
        } else if (kind == ElementAi) {
            int row = -1;
            for (int k = 0; k < kGs1AiRows; k++) {
                const int32_t n = static_cast<int32_t>(strlen(gs1AiCode[k]));
                // The length test keeps the comparison from running into the trailer. The first
                // row whose code starts the element wins, so where one code begins another, the
                // order of the table decides.
                if (n <= end - pos &&
                    memcmp(data + pos, gs1AiCode[k], static_cast<size_t>(n)) == 0) {
                    row = k;
                    break;
                }
            }
            if (row < 0) {
                status = FmtStatusIsoAiNameWrong;
                return 0;
            }
            memcpy(name, gs1AiCode[row], kIsoNameSize);
            pos += static_cast<int32_t>(strlen(gs1AiCode[row]));
            codes = gs1AiFormat[row];
        } else {
            // Three upper-case letters and the character after them.
            if (end - pos < 4 || !isUpper(data[pos]) || !isUpper(data[pos + 1]) ||
                !isUpper(data[pos + 2])) {
                status = FmtStatusIsoDiNameWrong;
                return 0;
            }
            memcpy(name, data + pos, 3);
            name[3] = '\0';
            bool known = false;
            for (const auto &tei : kIsoTextElementId) {
                known = known || strcmp(tei, name) == 0;
            }
            if (!known) {
                status = FmtStatusIsoDiNotSupported;
                return 0;
            }
            pos += 4;
        }
        // An empty value is allowed at this step and gives length 0; whether it is acceptable is
        // left to the format codes.
        int32_t valueLength = 0;
        if (!fmtsgi00(data, length, pos, value, valueLength, status)) {
            return 0;
        }
        if (codes != nullptr && !fmtscs00(value, valueLength, codes, status)) {
            return 0;
        }
        if (!collect(list, name, value, status)) {
            return 0;
        }
    }
    return 1;
}

} // namespace

// Returns 6, 5 or 12, or -1 with text and status set. The length test comes first because the
// fixed offsets up to data[6] and the trailer are read without further bounds checks.
int fmtsci00(const uint8_t *data, int32_t length, FormatState &ws, int32_t &status) {
    if (length < kEnvelopeMin || memcmp(data, "[)>", 3) != 0 || data[3] != kIsoRs) {
        fail(ws, status, kTextHeader, FmtStatusIso15434MsgHeader);
        return -1;
    }
    const int f0 = data[4];
    const int f1 = data[5];
    int format = -1;
    if (f0 == '0' && f1 == '6') {
        format = 6;
    } else if (f0 == '0' && f1 == '5') {
        format = 5;
    } else if ((f0 == '1' && f1 == '2') || (f0 == 'D' && f1 == 'D')) {
        // DD gives the same result as 12, so callers need no case of their own for it.
        format = 12;
    } else if (isDigit(f0) && isDigit(f1)) {
        fail(ws, status, kTextFormat00_99, FmtStatusIso15434FmtId00_99);
        return -1;
    } else {
        fail(ws, status, kTextFormatWrong, FmtStatusIso15434FmtIdWrong);
        return -1;
    }
    if (data[6] != kIsoGs) {
        fail(ws, status, kTextSeparator, FmtStatusIso15434DataElmSeparator);
        return -1;
    }
    // The message trailer first: a message that lost its EOT reports that,
    // not the RS before it.
    if (data[length - 1] != kIsoEot) {
        fail(ws, status, kTextMessageTrailer, FmtStatusIso15434MsgTrailer);
        return -1;
    }
    if (data[length - 2] != kIsoRs) {
        fail(ws, status, kTextFormatTrailer, FmtStatusIso15434FmtTrailer);
        return -1;
    }
    return format;
}

int fmtsgd00(const uint8_t *data, int32_t length, int32_t &pos, char *name, int32_t &status) {
    int32_t q = pos;
    while (q < length && q - pos < 3 && isDigit(data[q])) {
        q++;
    }
    if (q >= length || !isUpper(data[q])) {
        status = FmtStatusIsoDiNameWrong;
        return 0;
    }
    q++;
    const int32_t n = q - pos;
    memcpy(name, data + pos, static_cast<size_t>(n));
    name[n] = '\0';
    pos = q;
    return 1;
}

int fmtscd00(const char *name, int32_t &status) {
    for (int i = 0; i < kIsoDataIdentifiers; i++) {
        if (strcmp(kIsoDataIdentifier[i].name, name) == 0) {
            return i;
        }
    }
    status = FmtStatusIsoDiNotSupported;
    return -1;
}

// Copies up to the next GS or RS and sets pos after that separator. An RS ends a value just as a
// GS does, wherever it stands. On failure pos and value are left as they were.
int fmtsgi00(const uint8_t *data, int32_t length, int32_t &pos, char *value, int32_t &valueLength,
             int32_t &status) {
    int32_t q = pos;
    while (q < length && data[q] != kIsoGs && data[q] != kIsoRs) {
        // Tested before q moves on, so a value of exactly kIsoValueMax characters passes if a
        // separator follows, and the terminator still fits.
        if (q - pos >= kIsoValueMax) {
            status = FmtStatusIsoDataTooLong;
            return 0;
        }
        q++;
    }
    if (q >= length) {
        status = FmtStatusIsoNoRsAtEnd;
        return 0;
    }
    valueLength = q - pos;
    memcpy(value, data + pos, static_cast<size_t>(valueLength));
    value[valueLength] = '\0';
    pos = q + 1;
    return 1;
}

// Splits the value by one or two codes and checks each part. A wrong length gives the same status
// whether the value is too short or too long.
int fmtscs00(const char *value, int32_t length, const int32_t *codes, int32_t &status) {
    int32_t at = 0;
    for (int part = 0; part < 2; part++) {
        const int32_t code = codes[part];
        if (part == 1 && code == 0) {
            break;
        }
        const bool last = part == 1 || codes[1] == 0;
        const int kind = code / 100;
        const int32_t n = code % 100;
        const int32_t left = length - at;
        // Kind 6 is both fixed and optional: as the last part it is either absent or exactly n
        // characters long.
        const bool fixed = kind == 0 || kind == 4 || kind == 6;
        const bool optional = kind >= 5;
        if (last) {
            if (optional && left == 0) {
                return 1;
            }
            // For 3V, code 9 is kind 0 with n 9, so exactly nine digits are needed. For 1P, code
            // 332 is kind 3 with n 32, so up to 32 characters pass.
            if (fixed ? left != n : left > n) {
                status = FmtStatusIsoDataTooLong;
                return 0;
            }
            return checkChars(value + at, left, kind, status);
        }
        // An earlier part: longer than n, unless an optional part follows,
        // which may be absent.
        const int nextKind = codes[1] / 100;
        // For 3P with {12, 102}, twelve digits alone fail because kind 1 is not optional; thirteen
        // or fourteen pass.
        if (left < n || (left == n && nextKind < 5)) {
            status = FmtStatusIsoDataTooLong;
            return 0;
        }
        if (!checkChars(value + at, n, kind, status)) {
            return 0;
        }
        at += n;
    }
    return 1;
}

int fmtsvd00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status) {
    return checkElements(list, data, length, status, ElementDi);
}

int fmtsva00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status) {
    return checkElements(list, data, length, status, ElementAi);
}

int fmtsvt00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status) {
    return checkElements(list, data, length, status, ElementTei);
}

int fmtsaaJob(FormatJob &job, FormatState &ws) {
    // A negative length becomes 0, which fmtsci00 then rejects as a header error before reading
    // any data.
    const int32_t n = job.dataLength < 0 ? 0 : job.dataLength;
    // Reset before the first exit, so a failed job does not keep the length of an earlier result.
    job.formattedLength = 0;
    fmtErrorClear(ws);
    const uint32_t mode = job.resultFormatMode & 0xFFFu;
    if (job.config != nullptr) {
        int32_t lastIndex = -1;
        int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
        if (r == 0) {
            return 0;
        }
        // A result of 2 means the configuration text is read from the scratch buffer; otherwise
        // the job's own text is used in place.
        const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);
        int32_t segStart = 0;
        int longSelector = 0;
        if (faiyhc00(segStart, CfgText{base, lastIndex}, lastIndex, job.decodeStatus, longSelector,
                     job.symbology, job.symbologyEx) != 1) {
            return 0;
        }
    }
    const int format = fmtsci00(job.data, n, ws, job.decodeStatus);
    if (format < 0) {
        return 0;
    }
    // This mode ends after the envelope check: success is returned with no element checked and
    // formattedLength still 0.
    if (mode == 0x500) {
        return 1;
    }
    int ok = 0;
    if (format == 6) {
        ok = fmtsvd00(nullptr, job.data, n, job.decodeStatus);
    } else if (format == 5) {
        ok = fmtsva00(nullptr, job.data, n, job.decodeStatus);
    } else {
        ok = fmtsvt00(nullptr, job.data, n, job.decodeStatus);
    }
    if (!ok) {
        return 0;
    }
    // The output is the input message unchanged, envelope included; the element checks only decide
    // whether it is passed on.
    if (!fmtOut(job, job.data, n)) {
        job.decodeStatus = FmtStatusBufferFull;
        return 0;
    }
    return 1;
}
