/*
 * Turns bytes into keyboard reports and hands each one to the caller's handler. hidKb_sendData
 * decodes a value with the converter picked by inputConversion and passes it to the function
 * picked by outputMethod, which types it through a layout entry or as Alt plus keypad digits. Both
 * paths go through sendReport and finish with a release report, so the next character starts with
 * no key down. The settings, the delays and kbModifierByte are shared state that the sending code
 * reads as it goes. hidKb_init has to run before hidKb_sendNorvaneXml, which asserts it.
 */
#include "Norvane/keyboard/hidKb.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/keyboard/convert.h"
#include "Norvane/keyboard/language.h"
#include "Norvane/log/log.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/utility.h"

uint8_t kbModifierByte = 0;

namespace {

const char kFile[] = "library/Norvane/keyboard/hidKb";

enum : uint8_t {
    modLeftAlt = 0x04,
    // Stands for 0 inside a layout entry, where a real 0 byte would end the string.
    noneByte = 0xFF,
    usageCapsLock = 57,
    usageNumLock = 83,
    lockSetupDelay_ms = 100,
};

bool initialised = false;
uint16_t interCharacterDelay = 0;
uint16_t interScanCodeDelay = 0;
uint16_t releaseDelay = 0;
uint32_t controlCharacterMode = 0;
uint32_t inputConversion = 0;
uint32_t outputMethod = 0;
uint32_t winExtAsciiCodepage = 0;
// True exactly while inputConversion is UTF-8 and outputMethod is 0; hidKb_setParam keeps it so in
// whichever order the two are set.
bool invalidDataConfiguration = false;
uint32_t moduleNumber = 0;

// Indexed by digit value. Keypad usages run from 1 to 9 and then 0, so digit 0 maps to 0x62 and
// digit 1 to 0x59.
const uint8_t keypadNumberScancodes[10] = {0x62, 0x59, 0x5A, 0x5B, 0x5C,
                                           0x5D, 0x5E, 0x5F, 0x60, 0x61};

// The report lives in this stack frame, so a handler that queues it must copy it before returning.
// Value-initialising it leaves data[1] and the five unused key slots at 0.
int sendReport(HidKbHandler handler, uint8_t modifier, uint8_t key, uint16_t delay,
               uint8_t flags = 0) {
    InputReport r{};
    r.data[0] = modifier;
    r.data[2] = key;
    r.delay_ms = delay;
    r.flags = flags;
    return handler(&r);
}

// A layout entry: one report per (modifier, key) pair, then the release.
int sendCompressedInputReport(const uint8_t *entry, HidKbHandler handler) {
    bool first = true;
    if (entry) {
        // A 0 in either place ends the entry. The bytes 02 04 00 give modifier 0x02 with key 0x04;
        // FF 04 00 give key 0x04 with no modifier of its own.
        for (const uint8_t *p = entry; p[0] && p[1]; p += hidKb_inCompressedReportSize_bytes) {
            uint8_t mod = p[0] == noneByte ? 0 : p[0];
            uint8_t key = p[1] == noneByte ? 0 : p[1];
            // The first report waits the gap between characters; further pairs of the same
            // character wait the gap between scan codes.
            sendReport(handler, mod | kbModifierByte, key,
                       first ? interCharacterDelay : interScanCodeDelay);
            first = false;
        }
    }
    // Also reached with a null or empty entry, so a code the layout cannot type yields this
    // release alone. It keeps kbModifierByte, so a modifier held by an escape outlasts the key.
    sendReport(handler, kbModifierByte, 0, releaseDelay);
    return 0;
}

// Left Alt held while the digits are typed on the keypad.
int sendStrAsAltSequence(const char *digits, HidKbHandler handler) {
    sendReport(handler, modLeftAlt, 0, interCharacterDelay);
    for (const char *d = digits; *d; ++d) {
        if (*d < '0' || *d > '9')
            continue;
        sendReport(handler, modLeftAlt, keypadNumberScancodes[*d - '0'], interScanCodeDelay);
        // Letting the digit go while Alt stays down makes a repeated digit count twice: 233 is
        // typed as 0x5A, 0x5B, 0x5B, each followed by this report.
        sendReport(handler, modLeftAlt, 0, interScanCodeDelay);
    }
    // Windows enters the character when Alt comes up, so this report must stay last.
    sendReport(handler, 0, 0, releaseDelay);
    return 0;
}

int sendAltNumber(const char *format, uint32_t value, HidKbHandler handler) {
    // A 32-bit value has at most 10 digits, so 16 bytes hold every format used here with its
    // terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, format, value);
    return sendStrAsAltSequence(digits, handler);
}

int sendCharPerLang(uint32_t code, HidKbHandler handler) {
    return sendCompressedInputReport(language_getScancode(code), handler);
}

int sendCtrlChar(uint32_t code, HidKbHandler handler) {
    // For code 13, mode 1 types the layout's Ctrl-key entry, mode 2 types Alt with 13, mode 3
    // types Alt with 013, and mode 0 types the layout's ordinary entry.
    switch (controlCharacterMode) {
    case 1:
        return sendCompressedInputReport(language_getCtrlCharScancode(code), handler);
    case 2:
        return sendAltNumber("%u", code, handler);
    case 3:
        return sendAltNumber("%03u", code, handler);
    default:
        return sendCharPerLang(code, handler);
    }
}

int sendKeycode(uint32_t code, HidKbHandler handler) {
    // Only the low 16 bits count. Codes above 255 have no layout entry and come out as a lone
    // release report.
    code &= 0xFFFF;
    return code > 31 ? sendCharPerLang(code, handler) : sendCtrlChar(code, handler);
}

int sendUnicodeAsXmlLookupData(uint32_t cp, HidKbHandler handler) {
    return sendKeycode(cp & 0xFFFF, handler);
}

int sendUnicodeAsAltSeqData(uint32_t cp, HidKbHandler handler) {
    if (cp <= 127)
        return sendKeycode(cp, handler);
    // On Windows a leading zero selects the ANSI code page and its absence the OEM one, so 233 is
    // typed as 0233 or as 233, depending on winExtAsciiCodepage.
    if (cp <= 255)
        return sendAltNumber(winExtAsciiCodepage == 0 ? "%04u" : "%u", cp, handler);
    return sendAltNumber("%u", cp, handler);
}

int sendUnicode8859_11Thai(uint32_t cp, HidKbHandler handler) {
    if (cp <= 31)
        return sendCtrlChar(cp, handler);
    // Printable ASCII takes the keypad route here too, unlike in the other Alt methods: the letter
    // A is typed as 65.
    uint32_t b = cp;
    convert_unicodeToThai(cp, &b);
    return sendAltNumber("%u", b, handler);
}

// Expects Shift-JIS values, not code points: 0x82A0 is typed as 33440.
int sendShiftJisAsAltSeqData(uint32_t value, HidKbHandler handler) {
    if (value <= 127)
        return sendKeycode(value, handler);
    return sendAltNumber("%u", value & 0xFFFFFF, handler);
}

int sendUnicodeAsShiftJisAltSeq(uint32_t cp, HidKbHandler handler) {
    uint32_t sj = convert_unicodeToShiftJis(cp & 0xFFFF);
    // With no table match the whole code point, not its low 16 bits, goes to the Unicode Alt
    // method.
    if (sj == 0)
        return sendUnicodeAsAltSeqData(cp, handler);
    if (sj <= 127)
        return sendKeycode(sj, handler);
    return sendAltNumber("%u", sj, handler);
}

typedef int (*OutputFunc)(uint32_t, HidKbHandler);
// Indexed by outputMethod, so the order gives the setting its meaning, and the limit of 4 in
// hidKb_setParam and hidKb_sendData has to match the length.
const OutputFunc outputFuncArray[5] = {sendUnicodeAsXmlLookupData, sendUnicodeAsAltSeqData,
                                       sendUnicode8859_11Thai, sendShiftJisAsAltSeqData,
                                       sendUnicodeAsShiftJisAltSeq};

// Both reports carry modifier 0, whatever kbModifierByte holds. The delay argument applies to the
// release only: 100 ms at set-up, releaseDelay at restore.
void sendLock(HidKbHandler handler, uint8_t key, uint8_t pressFlag, uint8_t releaseFlag,
              uint16_t delay) {
    sendReport(handler, 0, key, interCharacterDelay, pressFlag);
    sendReport(handler, 0, 0, delay, releaseFlag);
}

} // namespace

int hidKb_sendData(const uint8_t *buf, uint32_t size, HidKbHandler handler) {
    if (!handler || (!buf && size))
        log_assertionFailure("buf && handler", kFile, __LINE__, true);
    ConvertFunc convert = convert_getInputConversionFunction(inputConversion);
    OutputFunc output = outputFuncArray[outputMethod <= 4 ? outputMethod : 0];
    int result = 0;
    const uint8_t *p = buf;
    const uint8_t *end = buf + size;
    while (p < end) {
        wdt_log("hidKb_sendData", 580, 1);
        // Petted once per character, so that typing long data does not let the watchdog expire.
        wdt_pet();
        // Without a converter each byte is a code of its own and outputMethod has no effect.
        if (!convert) {
            result |= sendKeycode(*p++, handler);
            continue;
        }
        uint32_t cp = 0;
        int r = convert(&p, uint32_t(end - p), &cp);
        if (r > 0) {
            result |= output(cp, handler);
        } else if (r < 0) {
            utility_printDecimal(r, "Input conversion failed! ret: ");
            // A failing converter uses nothing, so one byte is typed as it stands and decoding
            // resumes at the next. Without this step the loop would stay on the same byte.
            result |= sendKeycode(*p++, handler);
        } else {
            // A character cut short by the end of the data: its bytes are
            // typed one by one.
            while (p < end)
                result |= sendKeycode(*p++, handler);
        }
    }
    return result;
}

int hidKb_sendNorvaneXml(uint32_t usage, HidKbHandler handler) {
    if (usage > NorvaneXML_menu)
        log_assertionFailure("keyCode <= NorvaneXML_menu", kFile, __LINE__, true);
    if (!initialised)
        log_assertionFailure("invariants()", kFile, __LINE__, true);
    // The usage's row: a press report, then an all-zero release.
    const uint8_t row[2][2] = {{0, uint8_t(usage)}, {0, 0}};
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        uint16_t delay = i == 0                          ? interCharacterDelay
                         : (row[i][0] || row[i][1]) != 0 ? interScanCodeDelay
                                                         : releaseDelay;
        result = sendReport(handler, row[i][0] | kbModifierByte, row[i][1], delay);
        // Usage 0 makes the first row all zero, so a single report goes out carrying just
        // kbModifierByte; the escape parser announces modifier changes this way. Usage 0x28 sends
        // two, the key and then a release that keeps the modifiers. A non-zero answer from the
        // handler ends the pair early.
        if (result != 0 || (row[i][0] == 0 && row[i][1] == 0))
            break;
    }
    return result;
}

void hidKb_setupLockState(HidKbHandler handler) {
    sendLock(handler, usageCapsLock, inReportFlag_capslockPress, inReportFlag_capslockRelease,
             lockSetupDelay_ms);
    sendLock(handler, usageNumLock, inReportFlag_numlockPress, inReportFlag_numlockRelease,
             lockSetupDelay_ms);
}

void hidKb_restoreLockState(HidKbHandler handler) {
    sendLock(handler, usageCapsLock, inReportFlag_restoreCapslockPress,
             inReportFlag_restoreCapslockRelease, releaseDelay);
    sendLock(handler, usageNumLock, inReportFlag_restoreNumlockPress,
             inReportFlag_restoreNumlockRelease, releaseDelay);
}

// The setter accepts each value whatever the other setting is, so the refused pair, UTF-8 input
// with output method 0, is reported only here.
int hidKb_validateConfig() {
    return invalidDataConfiguration ? ERR_INVAL : 0;
}

void hidKb_getScancodeDelays(uint16_t *interchar, uint16_t *interscan, uint16_t *release) {
    if (interchar)
        *interchar = interCharacterDelay;
    if (interscan)
        *interscan = interScanCodeDelay;
    if (release)
        *release = releaseDelay;
}

void hidKb_init() {
    initialised = true;
}

int hidKb_setParam(int index, uintptr_t value) {
    uint32_t v = uint32_t(value);
    switch (index) {
    case hidParam_interCharacterDelay:
        // Delays keep their low 16 bits: 65535 is the largest, and 65536 is stored as 0.
        interCharacterDelay = uint16_t(v);
        return 0;
    case hidParam_interScancodeDelay:
        interScanCodeDelay = uint16_t(v);
        return 0;
    case hidParam_releaseDelay:
        releaseDelay = uint16_t(v);
        return 0;
    case hidParam_ctrlCharMode:
        if (v > 3)
            return ERR_INVAL;
        controlCharacterMode = v;
        return 0;
    case hidParam_inputConversion:
        if (v > 5)
            return ERR_INVAL;
        inputConversion = v;
        // With any other output method the flag is already false and stays so.
        if (outputMethod == 0)
            invalidDataConfiguration = v == convert_utf8;
        return 0;
    case hidParam_outputMethod:
        if (v > 4)
            return ERR_INVAL;
        outputMethod = v;
        // With any other conversion the flag is already false, so only UTF-8 needs the test.
        if (inputConversion == convert_utf8)
            invalidDataConfiguration = v == 0;
        return 0;
    case hidParam_winExtAsciiCodepage:
        if (v > 1)
            return ERR_INVAL;
        winExtAsciiCodepage = v;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int hidKb_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case hidParam_interCharacterDelay:
        *out = interCharacterDelay;
        return 0;
    case hidParam_interScancodeDelay:
        *out = interScanCodeDelay;
        return 0;
    case hidParam_releaseDelay:
        *out = releaseDelay;
        return 0;
    case hidParam_ctrlCharMode:
        *out = controlCharacterMode;
        return 0;
    case hidParam_inputConversion:
        *out = inputConversion;
        return 0;
    case hidParam_outputMethod:
        *out = outputMethod;
        return 0;
    case hidParam_winExtAsciiCodepage:
        *out = winExtAsciiCodepage;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int hid_setParam(int index, uintptr_t value) {
    if (index < 0 || index >= 7)
        return ERR_NOTSUPP;
    return hidKb_setParam(index, value);
}

int hid_getParam(int index, uintptr_t *out) {
    if (index < 0 || index > 6)
        return ERR_NOTSUPP;
    return hidKb_getParam(index, out);
}

uint32_t hid_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

void hidKb_testReset() {
    initialised = false;
    interCharacterDelay = interScanCodeDelay = releaseDelay = 0;
    controlCharacterMode = inputConversion = outputMethod = winExtAsciiCodepage = 0;
    invalidDataConfiguration = false;
    kbModifierByte = 0;
}
