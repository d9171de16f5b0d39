// GS1 element strings: checks that a result is a GS1 element string, parses
// its AIs against the AI table, checks their values and writes them with
// labels, dates and separators as the configuration string asks.
#include <stdio.h>
#include <string.h>

#include "format/format_job.h"
#include "format/gs1_table.h"

namespace {

// A variable value runs up to this byte, and the parser in frag1aJob steps over one of them
// between element strings.
constexpr uint8_t kGs = 0x1D;

// Each text ends with a space because addError appends them one after another to the same error
// text.
const char kTextSymbologyNotMatch[] = "<ERROR:Symbology_Check_Not_Match> ";
const char kTextSymbologyBits[] = "<ERROR:Config_String-Symbology_Bits> ";
const char kTextToNumber[] = "<ERROR:Config_String-A_String_To_A_Number> ";
const char kTextAiListNoEnd[] = "<ERROR:Config_String-AI_List_Without_;> ";
const char kTextResultAction[] = "<ERROR:Config_String-Result_Actions_Out_Of_Range> ";
const char kTextDateFormat[] = "<ERROR:Config_String-Date_Format> ";
const char kTextSeparatorTooLong[] = "<ERROR:Config_String-Separator_Too_Long> ";
const char kTextConfigNoValidAi[] = "<ERROR:Config_String-No_Valid_AI> ";
const char kTextProgramming[] = "<ERROR:GS1-Programming issues without ','> ";
const char kTextNotCarrier[] = "<ERROR:GS1-Not_Data_Carrier> ";
const char kTextDataNoValidAi[] = "<ERROR:GS1_Data-No_Valid_AI> ";
const char kTextPartial[] = "<ERROR:GS1_Data-Partial_Valid_AI> ";
const char kTextNotMatchConfig[] = "<ERROR:GS1-Data_AI_Not_Match_With_Config_AI> ";
const char kTextTooLong[] = "<ERROR:GS1_Data-Too_Long> ";
const char kTextCheckDigit[] = "<ERROR:GS1_Data-AI01_Check_Digit> ";
const char kTextTooManyAis[] = "<ERROR:Config_String-Too_Many_AIs> ";
const char kTextTooManyElements[] = "<ERROR:GS1_Data-Too_Many_Elements> ";
const char kTextOutputFull[] = "<ERROR:GS1-Output_Too_Long> ";

// Texts of the value checks, one bit each so that each is added once per value.
const char *const kValueTexts[] = {
    "<ERROR:Data-Fixed_Digits_Non_0-9> ",    "<ERROR:Data-Fixed_Digits_Too_Short> ",
    "<ERROR:Data-Vary_Digits_Non_0-9> ",     "<ERROR:Data-Vary_Digits_Non_GS> ",
    "<ERROR:Data-Vary_Chars_Non_Char_Set> ", "<ERROR:Data-Vary_SubChars_Non_Char_Set> ",
    "<ERROR:Data-Vary_Chars_Non_GS> ",       "<ERROR:Data-Fixed_Chars> ",
    "<ERROR:Data-Fixed_Chars_Too_Short> ",
};
// Bit t belongs to kValueTexts[t], so both lists must keep the same order. checkPart sets the bits
// and frag1aJob turns them into texts.
enum {
    vtFixedDigits = 1 << 0,
    vtFixedDigitsShort = 1 << 1,
    vtVaryDigits = 1 << 2,
    vtVaryDigitsGs = 1 << 3,
    vtVaryChars = 1 << 4,
    vtVarySubChars = 1 << 5,
    vtVaryCharsGs = 1 << 6,
    vtFixedChars = 1 << 7,
    vtFixedCharsShort = 1 << 8,
};

// Takes int so that the negative results tested for after cfgAt, and an unset style of 0, simply
// count as no digit.
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

bool inGs1Set(int c) {
    return c >= 0x21 && c <= 0x7A && c != '#' && c != '$' && c != '[' && c != '\\' && c != ']' &&
           c != '^' && c != 0x60;
}

// Lower-case letters fail here although inGs1Set takes them. Only kind 3 parts use this set.
bool inRestrictedSet(int c) {
    return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '#' || c == '-' || c == '/';
}

// The state of one run of the stage.
struct Gs1Run {
    // The run only refers to the job, its state and its data, so it must not outlive the frag1aJob
    // call that builds it.
    FormatJob &job;
    FormatState &ws;
    const uint8_t *data;
    int32_t n;
    // The directive fields hold characters, not numbers, so '0' is a given value and differs from
    // 0 for an absent directive.
    int action = 0;  // result action letter, 0 none
    int style = 0;   // label style digit, 0 none
    int dateSep = 0; // date format digits, 0 none
    int dateOrder = 0;
    // readSeparator bounds its writes by this size with a literal 10, so change both together.
    uint8_t separator[10] = {};
    int32_t separatorLength = 0;
};

void addError(Gs1Run &run, const char *text) {
    if (!fmtErrorAppend(run.ws, text)) {
        run.job.decodeStatus = FmtStatusBufferFull; // the error text is full
    }
}

void addError(Gs1Run &run, const char *text, int32_t status) {
    // The status is set before the append, so that a full error text can still replace it with
    // FmtStatusBufferFull.
    run.job.decodeStatus = status;
    addError(run, text);
}

// The failure output: the result action applied to the error text and data.
int failureOutput(Gs1Run &run) {
    // Writes from length 0, so formatted output of an earlier step is replaced. The 0 it returns
    // is passed on by frag1aJob as its own result.
    int32_t length = 0;
    if (!faiytp00(run.job.formattedData, length, run.job.formattedCapacity, run.data, run.n,
                  run.ws.errorText, run.action)) {
        run.job.decodeStatus = FmtStatusBufferFull;
    }
    run.job.formattedLength = length;
    return 0;
}

// End of a variable value: the end of the data, or a carriage return (alone or
// followed by a line feed) as its last characters.
bool atDataEnd(const Gs1Run &run, int32_t q) {
    // With n = 10, a carriage return at 9 ends the value, and so does one at 8 with a line feed at
    // 9. A carriage return anywhere else is an ordinary character, which the character checks then
    // refuse.
    if (q >= run.n) {
        return true;
    }
    if (run.data[q] != '\r') {
        return false;
    }
    return q + 1 == run.n || (q + 2 == run.n && run.data[q + 1] == '\n');
}

// Checks one part of a value starting at pos. valueEnd is the position after
// the value's characters, next where parsing goes on; texts collects the check
// texts. Returns false when the part fails.
bool checkPart(Gs1Run &run, int32_t format, int32_t pos, bool second, int32_t &valueEnd,
               int32_t &next, uint32_t &texts) {
    // A format code is kind * 100 + width: 220 is kind 2 with up to 20 characters. Kinds 0, 4 and
    // 6 have a fixed width, the others a maximum.
    const uint8_t *d = run.data;
    int32_t n = run.n;
    int32_t kind = format / 100;
    int32_t width = format % 100;
    if (kind == 0 || kind == 4 || kind == 6) {
        // Kind 6 may be missing altogether, but once a character is there the full width is
        // required. At the data end next becomes n, which also consumes a closing carriage return
        // and line feed.
        if (kind == 6 && (pos >= n || d[pos] == kGs || atDataEnd(run, pos))) {
            valueEnd = pos;
            next = atDataEnd(run, pos) ? n : pos;
            return true;
        }
        // Comparing with n - pos keeps the reads below inside the data. A short part takes all
        // that is left, so parsing stops after it.
        if (width > n - pos) {
            texts |= kind == 4 ? vtFixedCharsShort : vtFixedDigitsShort;
            valueEnd = n;
            next = n;
            return false;
        }
        valueEnd = pos + width;
        next = valueEnd;
        if (kind == 4) {
            if (!inGs1Set(d[pos])) {
                texts |= vtFixedChars;
                return false;
            }
            return true;
        }
        // A wrong character fails the part but leaves next behind the full width, so the following
        // element string can still be parsed.
        for (int32_t i = pos; i < valueEnd; i++) {
            if (!isDigit(d[i])) {
                texts |= vtFixedDigits;
                return false;
            }
        }
        return true;
    }
    // Variable parts: 1 digits, 2 GS1 characters, 3 restricted set, 5 optional
    // digits, 7 optional characters.
    bool digits = kind == 1 || kind == 5;
    bool optional = kind == 5 || kind == 7;
    bool ok = true;
    int32_t q = pos;
    // A bad character does not stop the scan; the value is read to its end, so that the next AI is
    // looked for in the right place.
    while (q < n && d[q] != kGs && !atDataEnd(run, q) && q - pos < width) {
        int c = d[q];
        bool good = digits ? isDigit(c) : (kind == 3 ? inRestrictedSet(c) : inGs1Set(c));
        if (!good) {
            if (digits) {
                texts |= vtVaryDigits;
            } else {
                texts |= second ? vtVarySubChars : vtVaryChars;
            }
            ok = false;
        }
        q++;
    }
    valueEnd = q;
    // With width 6 and 1234567 before a GS, q stops at the 7. That is neither a GS nor the data
    // end, so the value is too long and is extended to the GS to keep the parser in step.
    if (q - pos == width && q < n && d[q] != kGs && !atDataEnd(run, q)) {
        // Longer than its maximum: the value runs on to the next GS.
        texts |= digits ? vtVaryDigitsGs : vtVaryCharsGs;
        ok = false;
        while (q < n && d[q] != kGs && !atDataEnd(run, q)) {
            q++;
        }
        valueEnd = q;
    }
    if (q == pos && !optional && !(q < n && d[q] == kGs)) {
        ok = false; // empty only before a GS
    }
    // valueEnd leaves out a closing carriage return and line feed, while next jumps past them.
    // This difference tells frag1aJob that the data is finished.
    next = atDataEnd(run, q) ? n : q;
    return ok;
}

// Needs 14 digits at v, as there is no check here. The first 13 are weighted 3, 1, 3 and so on
// from the left. For 00000000000017 the sum is 3, so the check digit must be 7; the outer % 10
// turns a result of 10 into 0.
bool gtinCheckOk(const uint8_t *v) {
    int sum = 0;
    for (int i = 0; i < 13; i++) {
        sum += (v[i] - '0') * ((i % 2 == 0) ? 3 : 1);
    }
    return (10 - sum % 10) % 10 == v[13] - '0';
}

// Compares code texts rather than row numbers, so reordering the AI table does not affect it.
bool isDateAi(int row) {
    for (int i = 0; i < kGs1DateAis; i++) {
        if (strcmp(gs1AiCode[row], gs1DateAi[i]) == 0) {
            return true;
        }
    }
    return false;
}

// Reads six digits as YYMMDD. The century is unknown here, so 29 February passes for every year,
// and day 00 passes too: 240200 is accepted, 240230 is not.
bool dateOk(const uint8_t *v) {
    for (int i = 0; i < 6; i++) {
        if (!isDigit(v[i])) {
            return false;
        }
    }
    if (v[2] > '1' || v[4] > '3') {
        return false;
    }
    int month = (v[2] - '0') * 10 + (v[3] - '0');
    int day = (v[4] - '0') * 10 + (v[5] - '0');
    static const int maxDay[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day <= maxDay[month];
}

// A length of 6 has no time and passes. Minutes and seconds need only their first digit tested,
// since 59 is the largest pair starting with 5, but hours also need the second digit once the
// first is 2.
bool timeOk(const uint8_t *v, int32_t length) {
    // Hour at 6-7, minute at 8-9, second at 10-11, as far as present.
    for (int32_t i = 6; i < length; i++) {
        if (!isDigit(v[i])) {
            return false;
        }
    }
    if (length >= 8 && (v[6] > '2' || (v[6] == '2' && v[7] > '3'))) {
        return false;
    }
    if (length >= 10 && v[8] > '5') {
        return false;
    }
    if (length >= 12 && v[10] > '5') {
        return false;
    }
    return true;
}

// The length is tested before dateOk reads six bytes, so a short value is refused without reading
// past it. The AIs named below allow more than the bare date; all others must be exactly six
// digits.
bool dateValueOk(int row, const uint8_t *v, int32_t length) {
    const char *code = gs1AiCode[row];
    if (length < 6 || !dateOk(v)) {
        return false;
    }
    if (strcmp(code, "7003") == 0) {
        return length == 10 && timeOk(v, length);
    }
    if (strcmp(code, "7011") == 0) {
        return (length == 6 || length == 10) && timeOk(v, length);
    }
    if (strcmp(code, "8008") == 0) {
        return (length == 8 || length == 10 || length == 12) && timeOk(v, length);
    }
    // Either one date or two dates in a row. Each is checked alone; their order is not compared.
    if (strcmp(code, "7007") == 0) {
        return length == 6 || (length == 12 && dateOk(v + 6));
    }
    return length == 6;
}

// Appends all or nothing. Comparing with the room left, instead of adding the lengths, avoids
// integer overflow for a large length.
bool appendOut(Gs1Run &run, const void *bytes, int32_t length) {
    FormatJob &job = run.job;
    if (length < 0 || length > job.formattedCapacity - job.formattedLength) {
        return false;
    }
    if (length > 0) {
        memcpy(job.formattedData + job.formattedLength, bytes, static_cast<size_t>(length));
        job.formattedLength += length;
    }
    return true;
}

bool appendText(Gs1Run &run, const char *text) {
    return appendOut(run, text, static_cast<int32_t>(strlen(text)));
}

// Expects six digits that dateOk has passed. faiyte00 fills the four-digit year from the two-digit
// one, and frag1l00 picks the form it needs.
bool writeDate(Gs1Run &run, const uint8_t *v) {
    char year2[3] = {static_cast<char>(v[0]), static_cast<char>(v[1]), 0};
    char month[3] = {static_cast<char>(v[2]), static_cast<char>(v[3]), 0};
    char day[3] = {static_cast<char>(v[4]), static_cast<char>(v[5]), 0};
    char year4[5];
    faiyte00(year4, year2);
    char text[32];
    int32_t position = 0;
    frag1l00(text, position, year4, year2, month, day, run.dateSep, run.dateOrder);
    return appendOut(run, text, position);
}

bool writeValue(Gs1Run &run, const Gs1Entry &e) {
    // Negative starts are marks, not positions, and must be handled before the pointer is formed:
    // -1 is a value that failed its check, -2 a requested AI absent from the data.
    if (e.start == -1) {
        return appendText(run, "<NON-STD>");
    }
    if (e.start == -2) {
        return appendText(run, "<NON-EXIST>");
    }
    const uint8_t *v = run.data + e.start;
    // last is inclusive, so an empty value has last = start - 1 and gives length 0.
    int32_t length = e.last - e.start + 1;
    if (!isDateAi(e.row)) {
        return appendOut(run, v, length);
    }
    // Dates are checked only when written. A value that passed checkPart as digits can therefore
    // still come out as non-standard, without an error text or a changed status.
    if (!dateValueOk(e.row, v, length)) {
        return appendText(run, "<NON-STD>");
    }
    if (run.dateSep == 0) {
        return appendOut(run, v, length);
    }
    if (!writeDate(run, v)) {
        return false;
    }
    // This AI holds two dates, not a date and a time, so it must leave before the time loop. With
    // separator '1' and order '4', 240101240131 becomes 24-01-01 | 24-01-31.
    if (strcmp(gs1AiCode[e.row], "7007") == 0) {
        if (length == 12) {
            return appendText(run, " | ") && writeDate(run, v + 6);
        }
        return true;
    }
    // Adds the hour, minute and second pairs as far as present: 2406151430 with separator '1' and
    // order '4' becomes 24-06-15:14:30.
    for (int32_t i = 6; i + 1 < length; i += 2) {
        char t[3] = {':', static_cast<char>(v[i]), static_cast<char>(v[i + 1])};
        if (!appendOut(run, t, 3)) {
            return false;
        }
    }
    return true;
}

bool writeEntry(Gs1Run &run, const Gs1Entry &e) {
    char label[64];
    // Must come before the table lookups: for last = -3 the row field holds the number asked for,
    // not a table row, and could index outside the table.
    if (e.last == -3) {
        snprintf(label, sizeof(label), "(%d)<INVALID>", static_cast<int>(e.row));
        return appendText(run, label);
    }
    const char *code = gs1AiCode[e.row];
    const char *title = gs1AiTitle[e.row];
    switch (run.style) {
    case '1':
        snprintf(label, sizeof(label), "(%s)", code);
        break;
    case '2':
        snprintf(label, sizeof(label), "(%s)", title);
        break;
    case '3':
        snprintf(label, sizeof(label), "(%s-%s)", code, title);
        break;
    case '4':
        snprintf(label, sizeof(label), "%s", code);
        break;
    // Style '5' ends here and writes the bare value. frag1aJob lets no style outside '1' to '5'
    // get this far.
    default:
        label[0] = '\0';
        break;
    }
    return appendText(run, label) && writeValue(run, e);
}

// Reads the separator directive after its '#'; false when it is too long.
bool readSeparator(Gs1Run &run, const CfgText &seg, int32_t &pos) {
    // A later separator directive replaces an earlier one, since the length starts again at 0.
    bool ok = true;
    run.separatorLength = 0;
    while (pos <= seg.last) {
        int c = cfgAt(seg, pos);
        int next = cfgAt(seg, pos + 1);
        int byte;
        // A doubled special character stands for itself once, so || puts one | into the separator.
        // This has to be tested before the single forms, which would end the directive.
        if ((c == '/' || c == '|' || c == '^' || c == '!' || c == '#') && next == c) {
            byte = c;
            pos += 2;
        } else if (c == '|' || c == '^' || c == '!') {
            // A single one of these starts the next directive. pos stays on it for the caller's
            // loop.
            break;
        } else if (c == '/' && next >= 0 && cfgAt(seg, pos + 2) >= 0) {
            // A slash and two hex digits give one byte: /1D|| yields the bytes 1D and |. If the
            // digits do not convert, the slash is kept as a plain character, and the status goes
            // to ignored so that this is not reported.
            int32_t q = pos + 1;
            uint32_t v = 0;
            int32_t ignored = 0;
            if (faiytn00(v, seg, q, 2, 16, ignored)) {
                byte = static_cast<int>(v);
                pos += 3;
            } else {
                byte = c;
                pos++;
            }
        } else {
            byte = c;
            pos++;
        }
        // Reading goes on after the tenth byte so that pos still ends behind the whole directive;
        // otherwise its remaining characters would be scanned as directives.
        if (run.separatorLength == 10) {
            ok = false;
            continue;
        }
        run.separator[run.separatorLength++] = static_cast<uint8_t>(byte);
    }
    return ok;
}

// Keeps at most four characters but the true length, so that an overlong entry can be refused
// later instead of matching by its first four.
struct RequestedText {
    char text[5];
    int length; // characters of the entry (may exceed 4)
};

} // namespace

void frag1l00(char *output, int32_t &position, const char *year4, const char *year2,
              const char *month, const char *day, int separator, int order) {
    static const char *const months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The name stays empty unless month is two digits from 01 to 12, which also keeps the index
    // inside months.
    const char *name = "";
    int m = (month[0] - '0') * 10 + (month[1] - '0');
    if (month[0] >= '0' && month[0] <= '9' && month[1] >= '0' && month[1] <= '9' && m >= 1 &&
        m <= 12) {
        name = months[m - 1];
    }
    char *out = output + position;
    int written = 0;
    // The caller must leave this many bytes free behind position. The terminator counts, so at
    // most 19 characters are written.
    const int room = 20;
    if (separator == '6') {
        written = snprintf(out, room, "%s-%s-%s", name, day, year4);
    } else if (separator == '7') {
        written = snprintf(out, room, "%s-%s-%s", year4, name, day);
    } else if (separator >= '0' && separator <= '3') {
        // Separator '0' joins the parts directly. With '1', order '4' gives 24-06-15 and order
        // '2', which has no day, gives 06-24.
        static const char seps[4][2] = {"", "-", "/", "."};
        const char *s = seps[separator - '0'];
        switch (order) {
        case '0':
            written = snprintf(out, room, "%s%s%s%s%s", month, s, day, s, year4);
            break;
        case '1':
            written = snprintf(out, room, "%s%s%s%s%s", month, s, day, s, year2);
            break;
        case '2':
            written = snprintf(out, room, "%s%s%s", month, s, year2);
            break;
        case '3':
            written = snprintf(out, room, "%s%s%s%s%s", year4, s, month, s, day);
            break;
        case '4':
            written = snprintf(out, room, "%s%s%s%s%s", year2, s, month, s, day);
            break;
        case '5':
            written = snprintf(out, room, "%s%s%s", year2, s, month);
            break;
        case '6':
            written = snprintf(out, room, "%s%s%s%s%s", day, s, month, s, year4);
            break;
        case '7':
            written = snprintf(out, room, "%s%s%s%s%s", day, s, month, s, year2);
            break;
        default:
            break;
        }
    }
    // A cut or failed text is dropped as a whole; the terminator written below then restores
    // output to what it held before.
    if (written < 0 || written >= room) {
        written = 0;
    }
    position += written;
    output[position] = '\0';
}

int frag1aJob(FormatJob &job, FormatState &ws) {
    // A negative length is treated as empty data.
    Gs1Run run{job, ws, job.data, job.dataLength < 0 ? 0 : job.dataLength};
    // Kept so that errors in elements nobody asked for can be undone once all requested AIs prove
    // valid.
    int32_t entryStatus = job.decodeStatus;

    int32_t lastIndex = -1;
    // The result decides where the configuration is read from: 0 ends the stage with empty output,
    // 2 selects the text in ws.scratch, and other values the original string.
    int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
    job.formattedLength = 0;
    if (r == 0) {
        return 0;
    }
    fmtErrorClear(ws);
    ws.gs1RequestedCount = 0;
    ws.gs1ElementCount = 0;
    const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);

    // The segment for this symbology, its options and its directives.
    int32_t segStart = 0;
    int longSelector = 0;
    int m = faiyhc00(segStart, CfgText{base, lastIndex}, lastIndex, job.decodeStatus, longSelector,
                     job.symbology, job.symbologyEx);
    if (m == 0) {
        addError(run, kTextSymbologyBits);
        return failureOutput(run);
    }
    // Only noted at this point. The directives are still read so that the failure output can use
    // the result action; the test of errorTextLength after the loop then stops the run.
    if (m == 2) {
        addError(run, kTextSymbologyNotMatch);
    }
    CfgText seg{base, lastIndex};
    uint32_t options = 0;
    int32_t pos = segStart;
    if (!faiytn00(options, seg, pos, 2, 16, job.decodeStatus)) {
        addError(run, kTextToNumber);
    }
    // Mode 0 fails on an error, 1 leaves out the marked entries, 2 writes them with their marks.
    // The value 3 is treated as 0.
    int mode = static_cast<int>(options & 3);
    if (mode == 3) {
        mode = 0;
    }
    // The directives start at a fixed distance from the segment start, whatever faiytn00 did to
    // pos.
    pos = segStart + (longSelector ? 32 : 12);

    RequestedText requested[kGs1MaxEntries];
    int requestedCount = 0;
    bool emptyEntry = false;
    while (pos <= lastIndex) {
        int c = cfgAt(seg, pos);
        if (c == '|') {
            // An empty list cancels an earlier one, so all AIs are wanted again.
            if (cfgAt(seg, pos + 1) == ';') {
                requestedCount = 0;
                emptyEntry = false;
                pos += 2;
                continue;
            }
            int32_t q = pos + 1;
            while (isDigit(cfgAt(seg, q)) || cfgAt(seg, q) == ',') {
                q++;
            }
            // Scanning goes on at the character that broke the list, which may itself start a
            // directive.
            if (cfgAt(seg, q) != ';') {
                addError(run, kTextAiListNoEnd, FmtStatusCfgStrAiListNoEnd);
                pos = q;
                continue;
            }
            // The last list wins. For |01,17; the loop meets ',' and then ';' and stores 01 and
            // 17, each entry being closed by the delimiter behind it.
            requestedCount = 0;
            emptyEntry = false;
            bool tooMany = false;
            int32_t entryStart = pos + 1;
            for (int32_t i = pos + 1; i <= q; i++) {
                int ch = cfgAt(seg, i);
                if (ch != ',' && ch != ';') {
                    continue;
                }
                int32_t length = i - entryStart;
                if (length == 0) {
                    // ",," or a leading ','; a ',' just before the ';' is allowed
                    if (!(ch == ';' && i > pos + 1)) {
                        emptyEntry = true;
                    }
                } else if (requestedCount == kGs1MaxEntries) {
                    // Further entries are counted as an error but not stored, which keeps
                    // requested within its bounds.
                    tooMany = true;
                } else {
                    RequestedText &t = requested[requestedCount++];
                    t.length = length;
                    for (int32_t k = 0; k < 4 && k < length; k++) {
                        t.text[k] = static_cast<char>(cfgAt(seg, entryStart + k));
                    }
                    t.text[length < 4 ? length : 4] = '\0';
                }
                entryStart = i + 1;
            }
            if (tooMany) {
                addError(run, kTextTooManyAis, FmtStatusBufferFull);
            }
            pos = q + 1;
        } else if (c == '^') {
            // One directive sets either the label style or the result action, so giving both takes
            // two. On a wrong character only the ^ is skipped and scanning resumes right after it.
            int d = cfgAt(seg, pos + 1);
            if (isDigit(d)) {
                run.style = d;
                pos += 2;
            } else if (d >= 'A' && d <= 'J') {
                run.action = d;
                pos += 2;
            } else {
                addError(run, kTextResultAction, FmtStatusCfgStrResActOutRange);
                pos++;
            }
        } else if (c == '!') {
            int d1 = cfgAt(seg, pos + 1);
            int d2 = cfgAt(seg, pos + 2);
            if (isDigit(d1) && isDigit(d2)) {
                run.dateSep = d1;
                run.dateOrder = d2;
                pos += 3;
            } else {
                addError(run, kTextDateFormat, FmtStatusCfgStrDateFmt);
                pos++;
            }
        } else if (c == '#') {
            pos++;
            if (!readSeparator(run, seg, pos)) {
                addError(run, kTextSeparatorTooLong, FmtStatusCfgStrSeparatorTooLong);
            }
        } else {
            // Characters outside a directive are passed over without an error.
            pos++;
        }
    }
    // Configuration errors are collected over the whole scan and end the run here, before the data
    // is looked at.
    if (ws.errorTextLength != 0) {
        return failureOutput(run);
    }
    // An empty entry must not pass for an empty list, or a faulty list would write every AI.
    bool allWanted = requestedCount == 0 && !emptyEntry;

    // Carrier check.
    uint32_t sym = job.symbology;
    // Bits 7 to 9 are masked out for the comparisons with a label, while the carrier test below
    // also looks at the full value.
    uint32_t linear = sym & ~0x380u;
    const char *label = nullptr;
    if (linear == (1u << 16)) {
        label = "(UPC-E)";
    } else if (linear == (1u << 15)) {
        label = "(UPC-A)";
    } else if (linear == (1u << 17)) {
        label = "(EAN-13)";
    } else if (linear == (1u << 18)) {
        label = "(EAN-8)";
    } else if (linear == (1u << 11) && run.n == 14) {
        label = "(ITF-14)";
    }
    int mod = job.aimModifier;
    if (label != nullptr) {
        // Without requested AIs these symbologies are not parsed: the data is written behind the
        // label if the option and style ask for it, otherwise the output stays empty.
        if (allWanted) {
            if (isDigit(run.style) && run.style != '0' && run.style != '5' &&
                (options & 0x4) != 0) {
                if (!appendText(run, label) || !appendOut(run, run.data, run.n)) {
                    job.formattedLength = 0;
                    addError(run, kTextOutputFull, FmtStatusBufferFull);
                    return failureOutput(run);
                }
            }
            return 1;
        }
    } else {
        // True for exactly one bit inside 0xF80000: linear & (linear - 1) clears the lowest set
        // bit, so a second one would leave a non-zero rest.
        bool databar = linear != 0 && (linear & ~0xF80000u) == 0 && (linear & (linear - 1)) == 0 &&
                       (sym & 0x200u) == 0;
        bool carrier = (sym == 0x2 && mod == '2') || (sym == 0x2000 && mod == '1') ||
                       (sym == 0x4 && mod == '3') || (sym == 0x10000000 && mod == '1') ||
                       (databar && mod == '0');
        if (!carrier) {
            addError(run, kTextNotCarrier, FmtStatusGS1NotDataCarrier);
            return failureOutput(run);
        }
    }

    // Requested AIs.
    for (int i = 0; i < requestedCount; i++) {
        if (requested[i].length > 4) {
            addError(run, kTextConfigNoValidAi, FmtStatusGS1NoValidAI);
            return failureOutput(run);
        }
    }
    if (emptyEntry) {
        addError(run, kTextProgramming, FmtStatusGS1ProgramAiIssues);
        return failureOutput(run);
    }
    for (int i = 0; i < requestedCount; i++) {
        Gs1Entry &e = ws.gs1Requested[i];
        int row = gs1FindRow(requested[i].text, requested[i].length);
        e.start = 0;
        e.last = 0;
        if (row < 0) {
            int number = 0;
            // The list scan let only digits and commas through, so the subtraction gives 0 to 9,
            // and the length test above keeps the number to four digits.
            for (int k = 0; k < requested[i].length; k++) {
                number = number * 10 + (requested[i].text[k] - '0');
            }
            e.row = number;
            e.last = -3;
            // The run goes on, so that modes 1 and 2 can still write the other AIs.
            addError(run, kTextConfigNoValidAi, FmtStatusCfgStrNoValidAi);
        } else {
            e.row = row;
        }
    }
    ws.gs1RequestedCount = requestedCount;

    // Parse the element strings.
    int32_t p = 0;
    int validCount = 0;
    int invalidCount = 0;
    // Two code characters and one value character are the least an element string can have. A rest
    // of one or two is reported after the loop.
    while (run.n - p >= 3) {
        int row = -1;
        // The first row whose code starts the data wins, so the row order decides if one code is
        // the beginning of another.
        for (int k = 0; k < kGs1AiRows; k++) {
            size_t length = strlen(gs1AiCode[k]);
            if (static_cast<int32_t>(length) <= run.n - p &&
                memcmp(run.data + p, gs1AiCode[k], length) == 0) {
                row = k;
                break;
            }
        }
        if (row < 0) {
            addError(run, kTextDataNoValidAi, FmtStatusGS1NoValidAI);
            return failureOutput(run);
        }
        if (ws.gs1ElementCount == kGs1MaxEntries) {
            addError(run, kTextTooManyElements, FmtStatusBufferFull);
            return failureOutput(run);
        }
        int32_t start = p + static_cast<int32_t>(strlen(gs1AiCode[row]));
        uint32_t texts = 0;
        int32_t valueEnd = start;
        int32_t next = start;
        bool ok = checkPart(run, gs1AiFormat[row][0], start, false, valueEnd, next, texts);
        // If next has moved past valueEnd, the first part met the closing carriage return and no
        // second part can follow.
        if (gs1AiFormat[row][1] != 0 && next == valueEnd) {
            int32_t end2 = valueEnd;
            // The call stands before && ok so that it runs even after a failed first part;
            // valueEnd and next must cover the whole value.
            ok = checkPart(run, gs1AiFormat[row][1], valueEnd, true, end2, next, texts) && ok;
            valueEnd = end2;
        }
        Gs1Entry &e = ws.gs1Elements[ws.gs1ElementCount++];
        e.row = row;
        e.start = start;
        e.last = valueEnd - 1;
        if (!ok) {
            // The start is replaced by the mark but last stays. The requested entries copy both
            // later.
            e.start = -1;
            invalidCount++;
            // The general text and its status are added once, and not at all if an earlier error
            // is already recorded. The detail texts below leave the status alone.
            if (ws.errorTextLength == 0) {
                addError(run, kTextPartial, FmtStatusGS1PartialValidAI);
            }
            for (size_t t = 0; t < sizeof(kValueTexts) / sizeof(kValueTexts[0]); t++) {
                if ((texts & (1u << t)) != 0) {
                    addError(run, kValueTexts[t]);
                }
            }
        } else if (row == 0 && !gtinCheckOk(run.data + start)) {
            e.start = -1;
            invalidCount++;
            addError(run, kTextCheckDigit, FmtStatusGS1AI01CheckDigit);
        } else {
            validCount++;
        }
        p = next;
        if (p < run.n && run.data[p] == kGs) {
            p++;
        }
    }
    if (run.n - p == 1 || run.n - p == 2) {
        addError(run, kTextTooLong, FmtStatusGS1OtherError);
        return failureOutput(run);
    }
    if (validCount == 0) {
        addError(run, kTextDataNoValidAi, FmtStatusGS1NoValidAI);
        return failureOutput(run);
    }

    // Select the entries to write.
    Gs1Entry *list = ws.gs1Elements;
    int count = ws.gs1ElementCount;
    bool dropMarked = false;
    if (allWanted) {
        if (invalidCount > 0) {
            if (mode == 0) {
                job.decodeStatus = FmtStatusGS1OtherError;
                return failureOutput(run);
            }
            dropMarked = mode == 1;
        }
    } else {
        bool allValid = true;
        bool absent = false;
        for (int i = 0; i < requestedCount; i++) {
            Gs1Entry &e = ws.gs1Requested[i];
            // Skipped so that the -3 mark and the number in row survive for writeEntry.
            if (e.last == -3) {
                allValid = false;
                continue;
            }
            e.start = -2;
            e.last = -2;
            for (int k = 0; k < ws.gs1ElementCount; k++) {
                // Only the first element with this AI is used, even if a later one is valid where
                // this one failed. A failed element passes on its -1.
                if (ws.gs1Elements[k].row == e.row) {
                    e.start = ws.gs1Elements[k].start;
                    e.last = ws.gs1Elements[k].last;
                    break;
                }
            }
            if (e.start < 0) {
                allValid = false;
                absent = absent || e.start == -2;
            }
        }
        // Errors found so far can only concern elements that were not requested, so they are
        // cleared and the entry status comes back.
        if (allValid) {
            fmtErrorClear(ws);
            job.decodeStatus = entryStatus;
        }
        // An earlier error takes precedence, so this text appears only when an absent AI is the
        // sole problem.
        if (absent && ws.errorTextLength == 0) {
            addError(run, kTextNotMatchConfig, FmtStatusGS1DataAiNotMatchWithConfigAi);
        }
        if (ws.errorTextLength != 0) {
            if (mode == 0) {
                job.decodeStatus = FmtStatusGS1OtherError;
                return failureOutput(run);
            }
            dropMarked = mode == 1;
        }
        list = ws.gs1Requested;
        count = requestedCount;
    }

    // Write them.
    if (run.style < '1' || run.style > '5') {
        return 1; // no label style: the data stays unformatted
    }
    bool first = true;
    for (int i = 0; i < count; i++) {
        const Gs1Entry &e = list[i];
        // Both tests are needed: an unknown requested AI has start 0 and is recognised by its last
        // of -3.
        if (dropMarked && (e.start < 0 || e.last == -3)) {
            continue;
        }
        // The separator depends on first rather than on i, because dropped entries at the front
        // must not leave a leading separator.
        if ((!first && !appendOut(run, run.separator, run.separatorLength)) ||
            !writeEntry(run, e)) {
            job.formattedLength = 0;
            addError(run, kTextOutputFull, FmtStatusBufferFull);
            return failureOutput(run);
        }
        first = false;
    }
    return 1;
}
