// Data-match rules: conditions on symbology, length and characters decide
// whether a rule applies; action groups search a range of the data and insert,
// replace, append, truncate, keep or cut; failure actions decide what the host
// receives when nothing applies.
#include <string.h>

#include "format/format_job.h"

namespace {

// These messages are appended to ws.errorText, and letter 'B' in letterOutput writes them directly
// in front of the input, so the trailing blank is what separates message and data.
const char kTextSymbologyNotMatch[] = "<ERROR:Condition-Symbology_Not_Match> ";
const char kTextLengthNotMatch[] = "<ERROR:Condition-Data_Length_Not_Match> ";
const char kTextDataCondition[] = "<ERROR:Condition-Data_Not_Match> ";
const char kTextDataNotMatch[] = "<ERROR:Data_Not_Match> ";

// How one rule ended.
enum class RuleEnd {
    done,            // an outcome with result 1
    conditionFailed, // failure action applied, result 1
    notFound,        // no group found anything (output holds the no-match output)
    malformed,       // result 0 for a single rule, next rule in a chain
    bufferFull,      // an output or text would pass its buffer
};

// Inclusive ranges low[i] to high[i], of which the first count entries are valid. A range whose
// low end is above its high end matches no byte.
struct ByteSet {
    uint8_t low[30];
    uint8_t high[30];
    int count;
};

// The ranges are alternatives, so one hit is enough; a set with count 0 contains no byte.
bool inSet(const ByteSet &set, uint8_t b) {
    for (int i = 0; i < set.count; i++) {
        if (b >= set.low[i] && b <= set.high[i]) {
            return true;
        }
    }
    return false;
}

// Reads a SET of 4-digit hexadecimal ranges from [a, b).
bool parseSet(const CfgText &t, int32_t a, int32_t b, ByteSet &set) {
    int32_t length = b - a;
    // Four digits make one range and the arrays hold 30, so 120 digits is the limit. An empty SET
    // is refused here; leaving the SET out altogether is how a rule accepts any byte.
    if (length <= 0 || length % 4 != 0 || length / 4 > 30) {
        return false;
    }
    set.count = 0;
    for (int32_t p = a; p < b; p += 4) {
        int d[4];
        for (int k = 0; k < 4; k++) {
            d[k] = fmt_hexDigit(cfgAt(t, p + k));
            if (d[k] < 0) {
                return false;
            }
        }
        // The first two digits are the low end and the last two the high end: "30394146" gives
        // 0x30-0x39 and 0x41-0x46, the characters '0'-'9' and 'A'-'F'.
        set.low[set.count] = static_cast<uint8_t>(d[0] * 16 + d[1]);
        set.high[set.count] = static_cast<uint8_t>(d[2] * 16 + d[3]);
        set.count++;
    }
    return true;
}

// Decodes a text of [a, b) with '/' hexadecimal escapes into out (capacity
// bytes, NUL kept). wild, when given, marks each unescaped '*'. False when it
// does not fit.
bool decodeText(const CfgText &t, int32_t a, int32_t b, uint8_t *out, int32_t capacity,
                int32_t &length, uint8_t *wild) {
    length = 0;
    int32_t p = a;
    while (p < b) {
        int c = cfgAt(t, p);
        uint8_t byte = static_cast<uint8_t>(c);
        bool isWild = false;
        // Both digits must lie before b for an escape to count. "/41" becomes the byte 0x41, while
        // "/4" at the end, or "/G1", leaves '/' as an ordinary character and the rest is read on
        // its own.
        int hi = p + 2 < b ? fmt_hexDigit(cfgAt(t, p + 1)) : -1;
        int lo = p + 2 < b ? fmt_hexDigit(cfgAt(t, p + 2)) : -1;
        if (c == '/' && hi >= 0 && lo >= 0) {
            byte = static_cast<uint8_t>(hi * 16 + lo);
            p += 3;
        } else {
            // An escaped star, "/2A", takes the branch above and so stays a literal '*' that is
            // not marked as a wildcard.
            isWild = wild != nullptr && c == '*';
            p++;
        }
        // One byte is reserved for the closing NUL, so at most capacity - 1 decoded bytes fit. An
        // escape counts as one byte, not three.
        if (length >= capacity - 1) {
            return false;
        }
        if (wild != nullptr) {
            wild[length] = isWild ? 1 : 0;
        }
        out[length++] = byte;
    }
    out[length] = 0;
    return true;
}

// Byte comparison that accepts an empty range (and so a data pointer of an
// empty result).
bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t n) {
    return n <= 0 || memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// Scans [a, b) for the raw character and gives -1 when it is absent or the range is empty. Escapes
// are not decoded here, so a separator that belongs to a text has to be written as an escape, such
// as "/7C" for '|', or it splits the text.
int32_t findChar(const CfgText &t, int32_t a, int32_t b, int c) {
    for (int32_t p = a; p < b; p++) {
        if (cfgAt(t, p) == c) {
            return p;
        }
    }
    return -1;
}

// What the steps of one call share. runRule narrows text to the rule it is running, so positions
// stay relative to the start of the whole configuration while the end is that of the rule.
struct MatchRun {
    FormatJob &job;
    FormatState &ws;
    CfgText text;
    // In a chain a rule that does not apply gives way to the next one, which also changes the
    // default failure letter and how an unsuccessful search is reported.
    bool chain;
};

// Appends pieces to a caller's buffer. A piece that does not fit is refused whole and leaves buf
// and length as they were.
struct Out {
    uint8_t *buf;
    int32_t length;
    int32_t capacity;
    bool add(const uint8_t *bytes, int32_t n) {
        // Comparing with the remaining space, instead of adding n to length, keeps the test from
        // overflowing for a large n.
        if (n < 0 || n > capacity - length) {
            return false;
        }
        if (n > 0) {
            memcpy(buf + length, bytes, static_cast<size_t>(n));
            length += n;
        }
        return true;
    }
};

// The output of a failure letter or no-match letter on the given input.
bool letterOutput(MatchRun &run, int letter, const uint8_t *text, int32_t textLength,
                  const uint8_t *input, int32_t inputLength) {
    Out out{run.job.formattedData, 0, run.job.formattedCapacity};
    bool ok = true;
    switch (letter) {
    case 'B':
        ok = out.add(reinterpret_cast<const uint8_t *>(run.ws.errorText), run.ws.errorTextLength) &&
             out.add(input, inputLength);
        break;
    case 'C':
        ok = out.add(text, textLength) && out.add(input, inputLength);
        break;
    case 'D':
        ok = out.add(text, textLength);
        break;
    // Any other letter, 'A' among them, gives an empty output, which counts as success and not as
    // a full buffer.
    default:
        break;
    }
    run.job.formattedLength = ok ? out.length : 0;
    return ok;
}

// Evaluates one data-condition alternative of [a, b): 1 holds, 0 does not,
// -1 malformed.
int dataAlternative(MatchRun &run, int32_t a, int32_t b) {
    const CfgText &t = run.text;
    // The SETs start at the first raw '#', so the stars are looked for only in front of it. At
    // least one and at most two are accepted: "AB*" has a prefix, "AB*-*9" a prefix, a middle and
    // a suffix.
    int32_t hash = findChar(t, a, b, '#');
    int32_t textEnd = hash < 0 ? b : hash;
    int32_t star1 = findChar(t, a, textEnd, '*');
    if (star1 < 0) {
        return -1;
    }
    int32_t star2 = findChar(t, star1 + 1, textEnd, '*');
    if (star2 >= 0 && findChar(t, star2 + 1, textEnd, '*') >= 0) {
        return -1;
    }
    int stars = star2 < 0 ? 1 : 2;
    uint8_t prefix[kMatchTextMax], middle[kMatchTextMax], suffix[kMatchTextMax];
    int32_t pl = 0, ml = 0, sl = 0;
    if (!decodeText(t, a, star1, prefix, kMatchTextMax, pl, nullptr)) {
        return -1;
    }
    if (stars == 2) {
        if (!decodeText(t, star1 + 1, star2, middle, kMatchTextMax, ml, nullptr) ||
            !decodeText(t, star2 + 1, textEnd, suffix, kMatchTextMax, sl, nullptr)) {
            return -1;
        }
    } else if (!decodeText(t, star1 + 1, textEnd, suffix, kMatchTextMax, sl, nullptr)) {
        return -1;
    }
    ByteSet sets[2];
    int setCount = 0;
    while (hash >= 0) {
        int32_t nextHash = findChar(t, hash + 1, b, '#');
        int32_t setEnd = nextHash < 0 ? b : nextHash;
        // There may be no more SETs than stars. Testing setCount first also keeps parseSet from
        // writing beyond sets[1].
        if (setCount == stars || !parseSet(t, hash + 1, setEnd, sets[setCount])) {
            return -1;
        }
        setCount++;
        hash = nextHash;
    }
    const uint8_t *d = run.job.data;
    int32_t n = run.job.dataLength;
    // The length test comes first because it keeps d + n - sl inside the data. It also stops
    // prefix and suffix from sharing bytes: "A*A" does not hold for the single byte "A".
    if (n < pl + sl || !sameBytes(d, prefix, pl) || !sameBytes(d + n - sl, suffix, sl)) {
        return 0;
    }
    int32_t innerStart = pl;
    int32_t innerEnd = n - sl; // exclusive
    // Checks the bytes that star number s stands for against its SET. A star without a SET accepts
    // any bytes, and an empty stretch always passes.
    auto allIn = [&](int s, int32_t from, int32_t to) {
        if (s >= setCount) {
            return true;
        }
        for (int32_t i = from; i < to; i++) {
            if (!inSet(sets[s], d[i])) {
                return false;
            }
        }
        return true;
    };
    // With "AB*#3039" and the data "AB12", pl is 2 and sl is 0, so bytes 2 and 3 are tested
    // against '0'-'9' and the alternative holds; "AB1X" fails at the 'X'.
    if (stars == 1) {
        return allIn(0, innerStart, innerEnd) ? 1 : 0;
    }
    // The first occurrence of the middle text fixes the split, and the SETs are judged on that
    // split alone. An empty middle matches at innerStart, which leaves the first star with no
    // bytes.
    for (int32_t i = innerStart; i + ml <= innerEnd; i++) {
        if (sameBytes(d + i, middle, ml)) {
            return (allIn(0, innerStart, i) && allIn(1, i + ml, innerEnd)) ? 1 : 0;
        }
    }
    return 0;
}

// The search of one group over input[first..last]; returns false when a
// 501st place was found.
bool search(FormatState &ws, const ByteSet *sets, int setCount, const uint8_t *input, int32_t first,
            int32_t last, bool firstOnly) {
    ws.placeCount = 0;
    int32_t length = ws.patternLength;
    // An empty pattern, or a range shorter than the pattern, finds nothing. The second test also
    // covers a range that ends before it starts, such as last being -1 for empty data.
    if (length == 0 || last - first + 1 < length) {
        return true;
    }
    int32_t p = first;
    while (p + length - 1 <= last) {
        bool match = true;
        int wildIndex = 0;
        for (int32_t k = 0; k < length && match; k++) {
            if (ws.patternWild[k]) {
                // Wildcards take the SETs in order: the first star uses sets[0], the second
                // sets[1]. A star beyond the last SET accepts any byte, but still stands for
                // exactly one.
                if (wildIndex < setCount && !inSet(sets[wildIndex], input[p + k])) {
                    match = false;
                }
                wildIndex++;
            } else if (input[p + k] != ws.pattern[k]) {
                match = false;
            }
        }
        if (!match) {
            p++;
            continue;
        }
        if (ws.placeCount == kMatchMaxPlaces) {
            return false;
        }
        ws.places[ws.placeCount].first = p;
        ws.places[ws.placeCount].last = p + length - 1;
        ws.placeCount++;
        if (firstOnly) {
            break;
        }
        // Continuing behind the match keeps the places in ascending order without overlap, which
        // the replace action relies on. "AA" in "AAAA" gives the places 0-1 and 2-3.
        p += length;
    }
    return true;
}

// Builds the output of an action on input; false when it does not fit.
bool actionOutput(MatchRun &run, int action, int32_t rangeFirst, int32_t rangeLast,
                  const uint8_t *input, int32_t inputLength) {
    FormatState &ws = run.ws;
    Out out{run.job.formattedData, 0, run.job.formattedCapacity};
    const uint8_t *text = ws.actionText;
    int32_t textLength = ws.actionTextLength;
    bool ok = true;
    switch (action) {
    case '0':
        ok = out.add(text, textLength) && out.add(input, inputLength);
        break;
    // Copies the stretch before each place, then the text in its stead, and finally the rest. For
    // "A-B-C" with '-' at 1 and 3 and the text "+", p moves from 0 to 2 to 4 and the output is
    // "A+B+C".
    case '1': {
        int32_t p = 0;
        for (int i = 0; i < ws.placeCount && ok; i++) {
            ok = out.add(input + p, ws.places[i].first - p) && out.add(text, textLength);
            p = ws.places[i].last + 1;
        }
        ok = ok && out.add(input + p, inputLength - p);
        break;
    }
    case '2':
        ok = out.add(text, textLength);
        break;
    case '3':
        ok = out.add(input, inputLength) && out.add(text, textLength);
        break;
    // Keeps what lies before the first place and puts the text after it. places[0] is valid
    // because runGroups calls this function only when the search found something.
    case '4':
        ok = out.add(input, ws.places[0].first) && out.add(text, textLength);
        break;
    // The cut range is independent of the place found; the search only decides whether the cut
    // happens.
    case '5':
        ok = out.add(input + rangeFirst, rangeLast - rangeFirst + 1);
        break;
    // The digits '6' to '9' are accepted by runGroups and pass the input on unchanged.
    default:
        ok = out.add(input, inputLength);
        break;
    }
    run.job.formattedLength = ok ? out.length : 0;
    return ok;
}

// Runs the action groups of a rule from position pos; the search range is
// [first, last] of the decoded data.
RuleEnd runGroups(MatchRun &run, int32_t pos, int32_t segEnd, int32_t first, int32_t last,
                  int flags) {
    FormatJob &job = run.job;
    FormatState &ws = run.ws;
    const CfgText &t = run.text;
    // segEnd is the last character of the rule, whereas findChar takes an exclusive end, hence the
    // + 1.
    int32_t groupStart = findChar(t, pos, segEnd + 1, '|');
    if (groupStart < 0) {
        return RuleEnd::done; // no action groups: the data unchanged
    }
    const uint8_t *input = job.data;
    int32_t inputLength = job.dataLength;
    bool foundAny = false;
    bool firstGroup = true;
    while (groupStart >= 0) {
        int32_t a = groupStart + 1;
        int32_t next = findChar(t, a, segEnd + 1, '|');
        int32_t b = next < 0 ? segEnd + 1 : next;
        if (!firstGroup) {
            // A later group works on the output of the group before it, its
            // range end moved by the change of length.
            int32_t n = job.formattedLength < kFormatDataMax ? job.formattedLength : kFormatDataMax;
            if (n > 0) {
                // The previous output must leave formattedData before this group runs, because the
                // group writes its own output there while still reading its input.
                memcpy(ws.work, job.formattedData, static_cast<size_t>(n));
            }
            // If a group turned 10 bytes into 12, a range end of 9 becomes 11, so the range still
            // reaches equally close to the end of the data. first stays where it was.
            last += n - inputLength;
            input = ws.work;
            inputLength = n;
            if (last > inputLength - 1) {
                last = inputLength - 1;
            }
        }
        firstGroup = false;
        // Clearing the message for each group makes letter 'B' report this group's failed search
        // and not those of earlier groups.
        fmtErrorClear(ws);
        job.formattedLength = 0;

        // SEARCH, its SETs and the '^' items.
        int32_t caret = findChar(t, a, b, '^');
        int32_t itemsStart = caret < 0 ? b : caret;
        int32_t hash = findChar(t, a, itemsStart, '#');
        int32_t searchEnd = hash < 0 ? itemsStart : hash;
        if (!decodeText(t, a, searchEnd, ws.pattern, kMatchTextMax, ws.patternLength,
                        ws.patternWild)) {
            return RuleEnd::bufferFull;
        }
        ByteSet sets[kMatchTextMax / 4];
        int setCount = 0;
        while (hash >= 0) {
            int32_t nextHash = findChar(t, hash + 1, itemsStart, '#');
            int32_t setEnd = nextHash < 0 ? itemsStart : nextHash;
            // The array bound is tested before parseSet writes to the next entry. Unlike in a data
            // condition, the number of SETs is not compared with the number of stars.
            if (setCount == static_cast<int>(sizeof(sets) / sizeof(sets[0])) ||
                !parseSet(t, hash + 1, setEnd, sets[setCount])) {
                job.decodeStatus = FmtStatusCfgStrMatchStringWildcard;
                return RuleEnd::malformed;
            }
            setCount++;
            hash = nextHash;
        }
        // A group without '^' items changes nothing: action '0' puts an empty text in front of the
        // input, and letter 'C' does the same when the search fails.
        int action = '0';
        int letter = 'C';
        ws.actionTextLength = 0;
        // This buffer held the failure text of the rule until now. The conditions have been passed
        // by this point, so that text is no longer needed.
        ws.letterTextLength = 0;
        while (caret >= 0) {
            int32_t nextCaret = findChar(t, caret + 1, b, '^');
            int32_t itemEnd = nextCaret < 0 ? b : nextCaret;
            int c = cfgAt(t, caret + 1);
            // A digit selects the action and a letter from 'A' to 'J' the output for a failed
            // search, in either order. If one kind is repeated, the last item counts, since both
            // the choice and its text are overwritten.
            if (caret + 1 < b && c >= '0' && c <= '9') {
                action = c;
                if (!decodeText(t, caret + 2, itemEnd, ws.actionText, kMatchTextMax,
                                ws.actionTextLength, nullptr)) {
                    return RuleEnd::bufferFull;
                }
            } else if (caret + 1 < b && c >= 'A' && c <= 'J') {
                letter = c;
                if (!decodeText(t, caret + 2, itemEnd, ws.letterText, kMatchTextMax,
                                ws.letterTextLength, nullptr)) {
                    return RuleEnd::bufferFull;
                }
            } else {
                job.decodeStatus = FmtStatusCfgStrResActFmt;
                return RuleEnd::malformed;
            }
            caret = nextCaret;
        }
        int32_t rangeFirst = 0;
        int32_t rangeLast = -1;
        if (action == '5') {
            // The text of action '5' is itself a range. The second member of CfgText is the index
            // of the last character, hence the - 1, and the range is resolved against this group's
            // input, not the original data.
            CfgText rangeText{ws.actionText, ws.actionTextLength - 1};
            int32_t rpos = 0;
            int32_t count = 0;
            rangeFirst = -1;
            if (!faiyts00(rangeFirst, rangeLast, count, rpos, rangeText, inputLength, 1)) {
                job.decodeStatus = FmtStatusCfgStrSubStrOrLenZero;
                return RuleEnd::malformed;
            }
        }
        // Append and truncate need one place only, and flag 8 asks for the same with any action,
        // so a replace then changes just the first place.
        bool firstOnly = action == '3' || action == '4' || (flags & 8) != 0;

        if (!search(ws, sets, setCount, input, first, last, firstOnly)) {
            job.decodeStatus = FmtStatusCfgStrMatchOver500Loc;
            return RuleEnd::malformed;
        }
        if (ws.placeCount == 0) {
            // The message has to be added before letterOutput runs, because letter 'B' copies it
            // from ws.errorText.
            fmtErrorAppend(ws, kTextDataNotMatch);
            int useLetter = letter;
            int32_t textLength = ws.letterTextLength;
            // Letter 'A' would hand an empty input to the next group. With another group to come
            // it is therefore treated as 'C' without text, which passes the input on unchanged.
            if (letter == 'A' && next >= 0) {
                useLetter = 'C';
                textLength = 0;
            }
            if (!letterOutput(run, useLetter, ws.letterText, textLength, input, inputLength)) {
                return RuleEnd::bufferFull;
            }
        } else {
            foundAny = true;
            // Rules tried earlier in the chain may have left a failure status, which a successful
            // search has to replace.
            if (run.chain) {
                job.decodeStatus = FmtStatusDecodeSuccess;
            }
            if (!actionOutput(run, action, rangeFirst, rangeLast, input, inputLength)) {
                return RuleEnd::bufferFull;
            }
            if (job.formattedLength == 0) {
                job.decodeStatus = FmtStatusMSSucessActionNoData;
            }
            // Stopping at the first place also ends the rule, so the groups behind this one do not
            // run.
            if (firstOnly) {
                return RuleEnd::done;
            }
        }
        groupStart = next;
    }
    // One successful group is enough for the rule to count as found, even if later groups find
    // nothing. Otherwise a single rule ends here with result 1 and the last no-match output, while
    // a chain lets its next rule try.
    if (!foundAny) {
        if (!run.chain) {
            job.decodeStatus = FmtStatusMSDataNotMatch;
            return RuleEnd::done;
        }
        return RuleEnd::notFound;
    }
    return RuleEnd::done;
}

// Runs one rule of [segStart, segEnd]. symbologyOk is false when its selector
// does not name the result's symbology (its failure action then applies).
RuleEnd runRule(MatchRun &run, int32_t segStart, int32_t segEnd, int longSelector,
                bool symbologyOk) {
    FormatJob &job = run.job;
    FormatState &ws = run.ws;
    // Ending the text at segEnd confines the parsing to this rule. run.text keeps this end after
    // the return, but the next rule sets its own from the same start pointer.
    CfgText t{run.text.p, segEnd};
    run.text = t;
    fmtErrorClear(ws);
    job.formattedLength = 0;

    uint32_t flags = 0;
    int32_t pos = segStart;
    if (!faiytn00(flags, t, pos, 2, 16, job.decodeStatus)) {
        return RuleEnd::malformed;
    }
    // The fixed part in front of the conditions takes 32 characters with a long selector and 12
    // otherwise.
    int32_t body = segStart + (longSelector ? 32 : 12);
    // The '!' is required even without conditions: conditions and failure action stand before it,
    // search range and groups after it. Since the first raw '!' counts, one inside a condition
    // text has to be written "/21".
    int32_t bang = findChar(t, body, segEnd + 1, '!');
    if (bang < 0) {
        job.decodeStatus = FmtStatusCfgStrSubStrOrLenZero;
        return RuleEnd::malformed;
    }
    // Failure action.
    int letter = run.chain ? 'C' : 'A';
    int32_t condEnd = bang;
    ws.letterTextLength = 0;
    int32_t caret = findChar(t, body, bang, '^');
    if (caret >= 0) {
        int c = cfgAt(t, caret + 1);
        if (caret + 1 >= bang || c < 'A' || c > 'J') {
            job.decodeStatus = FmtStatusCfgStrResActFmt;
            return RuleEnd::malformed;
        }
        letter = c;
        if (!decodeText(t, caret + 2, bang, ws.letterText, kMatchTextMax, ws.letterTextLength,
                        nullptr)) {
            return RuleEnd::bufferFull;
        }
        condEnd = caret;
    }
    // Used for each of the three conditions. The caller sets the status first; the message is
    // added before letterOutput because letter 'B' prints it.
    auto fail = [&](const char *text) {
        fmtErrorAppend(ws, text);
        if (!letterOutput(run, letter, ws.letterText, ws.letterTextLength, job.data,
                          job.dataLength)) {
            return RuleEnd::bufferFull;
        }
        return RuleEnd::conditionFailed;
    };
    // This test waits until the failure action has been parsed, since fail needs its letter and
    // text. A malformed failure action is therefore reported even when the symbology differs.
    if (!symbologyOk) {
        job.decodeStatus = FmtStatusMSSymbologyNotMatch;
        return fail(kTextSymbologyNotMatch);
    }

    // Conditions.
    int32_t q = body;
    if (q < condEnd) {
        if (cfgAt(t, q) != '|' || cfgAt(t, q + 1) != '|') {
            job.decodeStatus = FmtStatusCfgStrConditionCharacters;
            return RuleEnd::malformed;
        }
        // A '$' right behind the bars marks a length condition, so a data condition whose prefix
        // starts with that character has to write it as "/24".
        if (cfgAt(t, q + 2) == '$') {
            int32_t lenEnd = condEnd;
            // The length condition ends at the next "||", where the data condition starts, or at
            // condEnd when there is none.
            for (int32_t p = q + 3; p + 1 < condEnd; p++) {
                if (cfgAt(t, p) == '|' && cfgAt(t, p + 1) == '|') {
                    lenEnd = p;
                    break;
                }
            }
            bool holds = false;
            int32_t p = q + 3;
            // Using <= lets a trailing '$' produce an alternative of width 0, which is refused
            // below. The loop goes on after a hit so that each alternative is checked for its
            // form.
            while (p <= lenEnd) {
                int32_t dollar = findChar(t, p, lenEnd, '$');
                int32_t altEnd = dollar < 0 ? lenEnd : dollar;
                int32_t width = altEnd - p;
                uint32_t v1 = 0, v2 = 0;
                int32_t r = p;
                if (width != 3 && width != 6) {
                    job.decodeStatus = FmtStatusCfgStrConditionCharacters;
                    return RuleEnd::malformed;
                }
                if (!faiytn00(v1, t, r, 3, 16, job.decodeStatus) ||
                    (width == 6 && !faiytn00(v2, t, r, 3, 16, job.decodeStatus))) {
                    return RuleEnd::malformed;
                }
                uint32_t n = static_cast<uint32_t>(job.dataLength);
                // Three characters give an exact length, six an inclusive range: "$005$002003"
                // holds for 5 bytes and for 2 or 3 bytes.
                if ((width == 3 && n == v1) || (width == 6 && n >= v1 && n <= v2)) {
                    holds = true;
                }
                p = altEnd + 1;
            }
            if (!holds) {
                job.decodeStatus = FmtStatusMSDataLengthNotMatch;
                return fail(kTextLengthNotMatch);
            }
            q = lenEnd;
        }
        if (q < condEnd) {
            if (cfgAt(t, q) != '|' || cfgAt(t, q + 1) != '|') {
                job.decodeStatus = FmtStatusCfgStrConditionCharacters;
                return RuleEnd::malformed;
            }
            bool holds = false;
            int32_t p = q + 2;
            // Unlike the length alternatives, these stop at the first one that holds, so a
            // malformed alternative behind it is not noticed. An empty alternative has no star and
            // makes the rule malformed.
            while (p <= condEnd && !holds) {
                int32_t bar = findChar(t, p, condEnd, '|');
                int32_t altEnd = bar < 0 ? condEnd : bar;
                int r = dataAlternative(run, p, altEnd);
                if (r < 0) {
                    job.decodeStatus = FmtStatusCfgStrConditionCharacters;
                    return RuleEnd::malformed;
                }
                holds = r == 1;
                p = altEnd + 1;
            }
            if (!holds) {
                job.decodeStatus = FmtStatusConditionCharacters;
                return fail(kTextDataCondition);
            }
        }
    }

    // Search range, always strict.
    int32_t first = -1;
    int32_t last = -1;
    int32_t count = 0;
    int32_t rpos = bang + 1;
    if (!faiyts00(first, last, count, rpos, t, job.dataLength, 1)) {
        job.decodeStatus = FmtStatusCfgStrSubStrOrLenZero;
        return RuleEnd::malformed;
    }
    // The groups are looked for from where rpos stands after the range has been read. The range
    // itself was resolved against the original data, which is the input of the first group.
    return runGroups(run, rpos, segEnd, first, last, static_cast<int>(flags));
}

// An output or text would pass its buffer: the data unchanged (or nothing
// when even the data does not fit), status 286.
int bufferFull(FormatJob &job) {
    job.decodeStatus = FmtStatusBufferFull;
    job.formattedLength = 0;
    if (job.dataLength > 0 && job.dataLength <= job.formattedCapacity) {
        memcpy(job.formattedData, job.data, static_cast<size_t>(job.dataLength));
        job.formattedLength = job.dataLength;
    }
    return 0;
}

} // namespace

int framthJob(FormatJob &job, FormatState &ws) {
    job.formattedLength = 0;
    if (job.dataLength < 0) {
        job.dataLength = 0;
    }
    int32_t lastIndex = -1;
    int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
    if (r == 0) {
        return 0;
    }
    // A result of 2 means the configuration to use is in ws.scratch; otherwise it is read in
    // place. All positions below refer to the chosen buffer.
    const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);
    CfgText whole{base, lastIndex};
    fmtErrorClear(ws);
    // A configuration that ends in '&' is a chain of rules; any other is run as one rule.
    MatchRun run{job, ws, whole, cfgAt(whole, lastIndex) == '&'};

    if (!run.chain) {
        int32_t segStart = 0;
        int longSelector = 0;
        int m = faiyhc00(segStart, whole, lastIndex, job.decodeStatus, longSelector, job.symbology,
                         job.symbologyEx);
        if (m == 0) {
            return 0;
        }
        // A selector that does not match is not an error for a single rule: runRule applies the
        // failure action and the call still returns 1.
        RuleEnd end = runRule(run, segStart, lastIndex, longSelector, m == 1);
        if (end == RuleEnd::bufferFull) {
            return bufferFull(job);
        }
        if (end == RuleEnd::malformed) {
            job.formattedLength = 0;
            return 0;
        }
        return 1;
    }

    int count = cfgSegmentCount(whole, job.decodeStatus);
    if (count == 0) {
        return 0;
    }
    int32_t segStart = 0;
    // Set when a rule ran but found nothing. Its no-match output is then the result of the call if
    // no later rule replaces it.
    bool outcome = false;
    for (int i = 0; i < count; i++) {
        bool lastRule = i + 1 == count;
        // Preset to the end of the configuration. If it is still there after a failed lookup,
        // there is no position from which to continue.
        int32_t segEnd = lastIndex;
        int longSelector = 0;
        int x = faiyhx00(segStart, whole, segEnd, job.decodeStatus, longSelector, i, job.symbology,
                         job.symbologyEx);
        if (x == 0) {
            if (job.decodeStatus == FmtStatusCfgStrSegmentLen || segEnd == lastIndex) {
                break; // the next rule cannot be found
            }
            segStart = segEnd + 1;
            continue;
        }
        // A rule for another symbology is skipped, except for the last one, which still runs so
        // that its failure action can decide the output.
        if (x == 2 && !lastRule) {
            job.decodeStatus = FmtStatusMSSymbologyNotMatch;
            segStart = segEnd + 1;
            continue;
        }
        RuleEnd end = runRule(run, segStart, segEnd, longSelector, x == 1);
        switch (end) {
        case RuleEnd::done:
            return 1;
        case RuleEnd::bufferFull:
            return bufferFull(job);
        case RuleEnd::conditionFailed:
            // Only the last rule's failure action reaches the host; for an earlier rule its output
            // is dropped and the next rule is tried.
            if (lastRule) {
                return 1;
            }
            job.formattedLength = 0;
            break;
        case RuleEnd::notFound:
            outcome = true;
            break;
        case RuleEnd::malformed:
            job.formattedLength = 0;
            outcome = false;
            break;
        }
        segStart = segEnd + 1;
    }
    if (!outcome) {
        job.formattedLength = 0;
    }
    return outcome ? 1 : 0;
}
