/*
 * Types text that may contain keystroke sequences. norvaneXML_parseSequences sets up the lock
 * keys, then alternates between plain runs, which go to hidKb_sendData, and sequences, whose tag
 * decides whether slash escapes are acted on; at the end it lets modifiers go and restores the
 * locks. The helpers share local_handle and lastTxStatus, both set at the start of a parse, so one
 * parse must finish before another begins. Held modifiers live in kbModifierByte, which the report
 * builders in hidKb read.
 */
#include "Norvane/keyboard/norvaneXML.h"

#include <cstring>

#include "Norvane/log/log.h"

namespace {

const char kFile[] = "library/Norvane/keyboard/norvaneXML";

const uint8_t norvaneXmlStartRs[] = {norvaneXmlStartChar, 'Y', norvaneXmlRs};
const uint8_t tagKeyStroke[] = {norvaneXmlRs, 'a', 'n', '/'};
const uint8_t tagRawKeyStroke[] = {norvaneXmlRs, 'a', 'x', '/'};

HidKbHandler local_handle = nullptr;
// Each send overwrites it, so the parse returns the outcome of the latest send made through these
// helpers.
int lastTxStatus = 0;

// The first position in [source, stop) where the whole pattern matches,
// or stop.
const uint8_t *findSubString(const uint8_t *source, const uint8_t *pattern, size_t patternLen,
                             const uint8_t *stop) {
    if (!source || !pattern || !stop)
        log_assertionFailure("source && pattern && stop", kFile, __LINE__, true);
    // A range shorter than the pattern never enters the loop and gives stop, which callers read as
    // not found.
    for (const uint8_t *p = source; p + patternLen <= stop; ++p) {
        if (std::memcmp(p, pattern, patternLen) == 0)
            return p;
    }
    return stop;
}

bool startsWith(const uint8_t *p, const uint8_t *end, const uint8_t *pattern, size_t n) {
    // The length test comes first so that memcmp stays inside the data; p must not lie beyond end.
    return size_t(end - p) >= n && std::memcmp(p, pattern, n) == 0;
}

// Held modifiers are let go: one report with none held.
void releaseModifiers() {
    if (kbModifierByte != 0) {
        // Cleared before sending, because hidKb_sendNorvaneXml adds this byte to its report.
        kbModifierByte = 0;
        lastTxStatus = hidKb_sendNorvaneXml(0, local_handle);
    }
}

void processNonNorvaneXmlSequence(const uint8_t *text, uint32_t length) {
    // An empty run must not release anything: between two adjoining sequences the run is empty,
    // and modifiers held by the first have to reach the second.
    if (length == 0)
        return;
    releaseModifiers();
    lastTxStatus = hidKb_sendData(text, length, local_handle);
}

void typeByte(uint8_t c) {
    lastTxStatus = hidKb_sendData(&c, 1, local_handle);
}

void key(uint32_t usage) {
    lastTxStatus = hidKb_sendNorvaneXml(usage, local_handle);
}

void toggle(uint8_t bit) {
    // The first use holds the modifier and the second lets it go. Usage 0 then reports the new
    // state without a key.
    kbModifierByte ^= bit;
    key(0);
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Raw reports: groups of four hex digits MMKK; the first position after
// the last whole group.
const uint8_t *rawReports(const uint8_t *p, const uint8_t *end) {
    // For 02040000 the first group sends modifier 0x02 with key 0x04 and the second an all-zero
    // report. No release is added, so the data has to bring its own. kbModifierByte is not mixed
    // in either.
    while (end - p >= 4) {
        int v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = hexValue(p[i]);
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
            break;
        uint16_t interScan = 0;
        hidKb_getScancodeDelays(nullptr, &interScan, nullptr);
        InputReport r{};
        r.data[0] = uint8_t(v[0] << 4 | v[1]);
        r.data[2] = uint8_t(v[2] << 4 | v[3]);
        r.delay_ms = interScan;
        lastTxStatus = local_handle(&r);
        p += 4;
    }
    // One to three leftover digits, or a group with a non-hex character, stay unread and are
    // handled as ordinary keystroke text.
    return p;
}

void keystrokeText(const uint8_t *p, const uint8_t *end) {
    static const struct {
        uint8_t selector;
        uint8_t usage;
    } keys[] = {{'b', NorvaneXML_bs},    {'d', NorvaneXML_down},     {'e', NorvaneXML_esc},
                {'h', NorvaneXML_home},  {'i', NorvaneXML_insert},   {'l', NorvaneXML_left},
                {'m', NorvaneXML_menu},  {'n', NorvaneXML_enter},    {'p', NorvaneXML_pageup},
                {'r', NorvaneXML_right}, {'t', NorvaneXML_tab},      {'u', NorvaneXML_up},
                {'v', NorvaneXML_end},   {'x', NorvaneXML_pagedown}, {'z', NorvaneXML_delete}};
    while (p < end) {
        uint8_t c = *p++;
        if (c != '/') {
            typeByte(c);
            continue;
        }
        if (p >= end)
            break; // a '/' that ends the text
        uint8_t s = *p++;
        if (s == '/') {
            typeByte('/');
        } else if (s == ',') {
            InputReport r{};
            // The report is all zero and serves for its delay. kbModifierByte is untouched, so
            // held modifiers return with the next report built from it.
            r.delay_ms = norvaneXml_pause_ms;
            lastTxStatus = local_handle(&r);
        } else if (isDigit(s)) {
            // Keypad 0 comes after 9 in the usage table, hence its own case; 5 gives 0x59 + 4 =
            // 0x5D.
            key(s == '0' ? NorvaneXML_numpad0 : NorvaneXML_numpad1 + (s - '1'));
        } else if (s == 'a') {
            // The toggled bits follow the HID modifier byte: 0x01 left Ctrl, 0x02 left Shift, 0x04
            // left Alt, 0x08 left Windows key, 0x40 right Alt.
            toggle(0x04);
        } else if (s == 'c') {
            toggle(0x01);
        } else if (s == 's') {
            toggle(0x02);
        } else if (s == 'w') {
            toggle(0x08);
        } else if (s == 'g') {
            toggle(0x40);
        } else if (s == 'k') {
            p = rawReports(p, end);
        } else if (s == 'f') {
            // Without a digit a capital F is typed, and the character after it is left for the
            // next pass.
            if (p >= end || !isDigit(*p)) {
                typeByte('F');
                continue;
            }
            uint32_t n = uint32_t(*p++ - '0');
            // Takes a second digit whenever there is one, so /f12 is F12, while /f012 is F1
            // followed by a typed 2.
            if (p < end && isDigit(*p))
                n = n * 10 + uint32_t(*p++ - '0');
            // F1 to F12 and F13 to F24 are separate usage ranges: 5 gives 0x3A + 4 = 0x3E and 13
            // gives 0x68. Numbers 0 and 25 to 99 type nothing.
            if (n >= 1 && n <= 12)
                key(NorvaneXML_f1 + (n - 1));
            else if (n >= 13 && n <= 24)
                key(NorvaneXML_f13 + (n - 13));
        } else {
            // A selector missing from the table types nothing, though both its characters are used
            // up.
            for (const auto &k : keys) {
                if (k.selector == s) {
                    key(k.usage);
                    break;
                }
            }
        }
    }
}

// One sequence, SOH 'Y' RS ... [EOT]. Held modifiers stay held when
// another sequence follows at once (`chained`); otherwise they are let go
// at its end. The sequence is read where it lies, whatever its length.
void processNorvaneXmlSequence(const uint8_t *seq, uint32_t length, bool chained) {
    const uint8_t *end = seq + length;
    if (length > 0 && end[-1] == norvaneXmlEndChar)
        --end;
    // Skips two bytes and not three, because both tags begin with the RS.
    const uint8_t *p = seq + 2; // SOH 'Y'
    if (p > end)
        p = end;
    if (startsWith(p, end, tagKeyStroke, sizeof tagKeyStroke)) {
        keystrokeText(p + sizeof tagKeyStroke, end);
        if (!chained)
            releaseModifiers();
    } else if (startsWith(p, end, tagRawKeyStroke, sizeof tagRawKeyStroke)) {
        // Slash escapes have no effect under this tag: the content is typed as plain text, after
        // held modifiers are let go.
        processNonNorvaneXmlSequence(p + sizeof tagRawKeyStroke,
                                     uint32_t(end - p - sizeof tagRawKeyStroke));
    } else {
        processNonNorvaneXmlSequence(p, uint32_t(end - p));
    }
}

} // namespace

int norvaneXML_parseSequences(const uint8_t *data, uint32_t length, HidKbHandler sink) {
    if (!sink || (!data && length))
        log_assertionFailure("data && sink", kFile, __LINE__, true);
    local_handle = sink;
    lastTxStatus = 0;
    kbModifierByte = 0;
    hidKb_setupLockState(sink);
    const uint8_t *end = data + length;
    const uint8_t *p = data;
    while (p < end) {
        const uint8_t *start = findSubString(p, norvaneXmlStartRs, sizeof norvaneXmlStartRs, end);
        processNonNorvaneXmlSequence(p, uint32_t(start - p));
        // A match needs three bytes before end, so start equals end only when no further sequence
        // exists.
        if (start == end)
            break;
        const uint8_t *eot = static_cast<const uint8_t *>(
            std::memchr(start, norvaneXmlEndChar, size_t(end - start)));
        // A sequence with no end character runs to the end of the data.
        const uint8_t *seqEnd = eot ? eot + 1 : end;
        // Looks for a start directly behind this sequence; a single byte in between breaks the
        // chain and the modifiers are let go.
        bool chained = startsWith(seqEnd, end, norvaneXmlStartRs, sizeof norvaneXmlStartRs);
        processNorvaneXmlSequence(start, uint32_t(seqEnd - start), chained);
        p = seqEnd;
    }
    // Catches modifiers still held after the last sequence, before the lock keys are restored.
    releaseModifiers();
    hidKb_restoreLockState(sink);
    return lastTxStatus;
}

bool norvaneXML_containsOnlyNorvaneXML(const char *text) {
    if (!text)
        log_assertionFailure("text", kFile, __LINE__, true);
    size_t n = std::strlen(text);
    // The length test comes first because text[1] and text[n - 1] are read after it.
    if (n < 2 || text[0] != norvaneXmlStartChar || text[1] != 'Y' ||
        text[n - 1] != norvaneXmlEndChar)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != norvaneXmlEndChar)
            continue;
        if (i + 1 == n)
            continue;
        // Each inner end character must be followed at once by a new start. SOH Y a EOT SOH Y b
        // EOT passes; SOH Y a EOT b EOT fails, because b lies outside a sequence.
        if (i + 2 >= n + 0 || text[i + 1] != norvaneXmlStartChar || text[i + 2] != 'Y')
            return false;
    }
    return true;
}
