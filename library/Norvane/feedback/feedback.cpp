// Feedback patterns: the standard indications, the one-off patterns, the
// settings that change their actions in place, and the generic
// configuration text.
#include "Norvane/feedback/feedback.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace {

// Ties the name used in the generic configuration text to the live action, so the numbered
// settings and the text change the same object in place.
struct IndicateTuple {
    const char *name;
    IndicateAction *action;
};

// These values index tuples, so their order must stay that of the table below.
enum Tuple {
    tupleVibrate,
    tupleGoodReadBeep,
    tupleGoodReadBlink,
    tupleErrorBeep,
    tupleErrorBlink,
    tupleConfigCodeBeep,
    tupleCount
};

IndicateTuple tuples[tupleCount] = {{"Vibrate", nullptr},       {"GoodReadBeep", nullptr},
                                    {"GoodReadBlink", nullptr}, {"ErrorBeep", nullptr},
                                    {"ErrorBlink", nullptr},    {"ConfigCodeBeep", nullptr}};
// Kept outside the table: the configuration text cannot reach it, only
// feedback_bootloaderBlinkColor changes it after opening.
IndicateAction *bootloaderBlink = nullptr;

// The stored names of the eight patterns (as the indicate module gave them).
const char *goodReadName = nullptr;
const char *errorName = nullptr;
const char *configName = nullptr;
const char *bootloaderName = nullptr;
const char *bootloaderGreenName = nullptr;
const char *recoverL0Name = nullptr;
const char *recoverL1Name = nullptr;
const char *recoverL2Name = nullptr;

bool isInit = false, isOpen = false;
bool quietScanMode = false;
bool goodReadEnabled = true;
bool goodReadBeepEnabled = true;
bool vibrateEnabled = true;
// Signed so that -1 can stand for a setting that was never made.
int32_t nightModeEnable = -1;
uint32_t nightModeHoldTime = 10;
uint32_t goodReadPinHoldTime = 100;
char *s_genericFeedbackConfig = nullptr;
// Room for 24 characters and the NUL. Written only after an indication was accepted, and read by
// playActivated.
char activatedName[25] = "";
uint32_t moduleID = 0;

// Counted in characters, and used both for the whole text and for each block. The shortest block
// that names a known tuple, {'name':'Vibrate'}, has 18.
constexpr size_t genericMinLength = 15; // shorter texts are ignored

// Null until feedback_open has attached the action, and also when attaching failed, so callers
// must test the result.
IndicateAction *tupleAction(Tuple t) {
    return tuples[t].action;
}

// The value is cut to 32 bits first and compared afterwards; 250 becomes 100, and 100 stays.
uint32_t capped(uintptr_t value) {
    uint32_t v = uint32_t(value);
    return v > 100 ? 100 : v;
}

// A field of a tuple's action: a value is stored, or read back.
int actionField(Tuple t, uint32_t IndicateAction::*field, uintptr_t value, bool isSet,
                uintptr_t *out) {
    IndicateAction *a = tupleAction(t);
    // Before feedback_open there is no action to hold the value: a set is refused, not remembered,
    // and a read leaves *out untouched.
    if (!a)
        return ERR_NODEV;
    // The member pointer picks the field, so one routine serves frequency, times, count and duty
    // cycle alike. The value is cut to 32 bits when stored.
    if (isSet)
        a->*field = uint32_t(value);
    else
        *out = a->*field;
    return 0;
}

// Switches an action on or off within its pattern without destroying it, so its settings survive.
// Before init or open it does nothing, as the name or the action is still null.
void attach(const char *name, IndicateAction *a, bool on) {
    if (name && a)
        indicate_modifyAttachment(name, a, on);
}

// The delay and the duty cycle are not set here and stay as the indicate module gave them; a
// caller that needs another duty cycle sets it on the returned action, after testing it for null.
IndicateAction *addAction(const char *name, OutputIndicator io, uint32_t freq, uint32_t on,
                          uint32_t off, uint32_t num, bool blocking) {
    IndicateAction *a = indicate_attachIndicateAction(name, io);
    if (a) {
        a->freq = freq;
        a->onTime_ms = on;
        a->offTime_ms = off;
        a->numIndications = num;
        a->blocking = blocking;
    }
    return a;
}

// A self-freeing indication of one action, queued at once; nothing plays
// when it cannot be registered.
void oneOff(const char *name, OutputIndicator io, uint32_t freq, uint32_t delay, uint32_t on,
            uint32_t off, uint32_t num, uint32_t duty) {
    const char *stored = indicate_allocIndication(name, true);
    if (!stored)
        return;
    IndicateAction *a = indicate_attachIndicateAction(stored, io);
    if (!a) {
        // The pattern frees itself through being played, and this one will not be queued, so it
        // has to be given back by hand.
        indicate_freeIndication(stored);
        return;
    }
    a->freq = freq;
    a->delay_ms = delay;
    a->onTime_ms = on;
    a->offTime_ms = off;
    a->numIndications = num;
    a->dutyCycle = duty;
    // Queued last, once every field is filled in, so that it cannot start with half of its
    // settings.
    indicate_indicate(stored, false);
}

// A negative argument means "not given". Zero is a real value and is kept: with a fallback of 100,
// -1 gives 100 and 0 gives 0.
uint32_t orDefault(int32_t value, uint32_t fallback) {
    return value < 0 ? fallback : uint32_t(value);
}

// ---- the generic configuration text ------------------------------------------------

// The action field a property name selects; null for another name.
uint32_t IndicateAction::*propertyField(const char *name, size_t length) {
    struct Property {
        const char *name;
        uint32_t IndicateAction::*field;
    };
    // Only these five fields can be set from the text; the number of indications, the blocking
    // flag and the output are out of its reach.
    static const Property properties[] = {{"delay_ms", &IndicateAction::delay_ms},
                                          {"onTime_ms", &IndicateAction::onTime_ms},
                                          {"offTime_ms", &IndicateAction::offTime_ms},
                                          {"freq", &IndicateAction::freq},
                                          {"dutyCycle", &IndicateAction::dutyCycle}};
    for (const Property &p : properties) {
        // The name is a slice of the text with no NUL after it, so the lengths are compared too.
        // With strncmp alone, "fre" would match "freq".
        if (std::strlen(p.name) == length && std::strncmp(p.name, name, length) == 0)
            return p.field;
    }
    return nullptr;
}

// Also null for a known name whose action is not attached yet, so a text that arrives before
// feedback_open is stopped as an unknown indication.
IndicateAction *tupleByName(const char *name, size_t length) {
    for (const IndicateTuple &t : tuples) {
        if (std::strlen(t.name) == length && std::strncmp(t.name, name, length) == 0)
            return t.action;
    }
    return nullptr;
}

// Searches from `from` up to but not including `end`, which lets the parser keep each search
// inside one block.
const char *findIn(const char *from, const char *end, char c) {
    for (const char *p = from; p < end; ++p) {
        if (*p == c)
            return p;
    }
    return nullptr;
}

// A decimal integer at `p` (an optional '-' and at least one digit) that
// ends before `end`.
bool readInteger(const char *&p, const char *end, uint32_t *value) {
    bool negative = p < end && *p == '-';
    const char *q = negative ? p + 1 : p;
    uint32_t v = 0;
    const char *digits = q;
    // Unsigned arithmetic wraps modulo 2^32: 4294967296 reads as 0, and "-1" ends as 0xFFFFFFFF
    // after the negation below.
    while (q < end && *q >= '0' && *q <= '9')
        v = v * 10u + uint32_t(*q++ - '0');
    // A lone '-' or no digit at all fails, with the caller's position and value unchanged. The
    // position moves on only after success.
    if (q == digits)
        return false;
    *value = negative ? 0u - v : v;
    p = q;
    return true;
}

// The position counts from the start of the stored copy, which has lost its spaces and line
// breaks, so it can be smaller than in the text that was sent.
void parseStopped(const char *text, const char *at, const char *why) {
    char line[96];
    std::snprintf(line, sizeof line, "FBINGC: %s at character %ld", why, long(at - text));
    log_writeMessage(line);
}

// Reads the blocks {'name':'<tuple>','<property>':<number>,...} one after
// the other; every name, property and number is read inside its block.
// The first malformed block, unknown tuple or unknown property stops the
// reading (noted in the message log); the values set before it stay.
void parseGenericConfiguration(const char *text) {
    // The name must be the first entry of a block. The key includes the opening quote of its
    // value, so the tuple's name starts right after the match.
    static const char nameKey[] = "'name':'";
    const char *end = text + std::strlen(text);
    const char *pos = text;
    for (;;) {
        // Whatever stands between two blocks, such as a comma or a bracket, is skipped. A text
        // with no further '{' is the normal end.
        const char *open = findIn(pos, end, '{');
        if (!open)
            return;
        const char *close = findIn(open + 1, end, '}');
        if (!close) {
            parseStopped(text, open, "block without its end");
            return;
        }
        // A block that passes has at least 13 characters between its braces, so the comparison
        // with the 8-character key below stays inside it.
        if (close - open < ptrdiff_t(genericMinLength - 1)) {
            parseStopped(text, open, "block too short");
            return;
        }
        if (std::strncmp(open + 1, nameKey, sizeof nameKey - 1) != 0) {
            parseStopped(text, open, "block without its name");
            return;
        }
        const char *name = open + 1 + (sizeof nameKey - 1);
        // Searched only up to the closing brace, so a missing quote cannot borrow one from the
        // next block.
        const char *nameEnd = findIn(name, close, '\'');
        if (!nameEnd) {
            parseStopped(text, name, "name without its end");
            return;
        }
        IndicateAction *action = tupleByName(name, size_t(nameEnd - name));
        if (!action) {
            parseStopped(text, name, "unknown indication");
            return;
        }
        const char *p = nameEnd + 1;
        // Each round takes one ,'property':number group and leaves p on the character after the
        // number. In {'name':'ErrorBeep','freq':2000} p starts at the comma, the slice "freq"
        // selects the field, 2000 is stored, and p lands on '}', which ends the loop. Anything
        // other than a comma and a quote at p is malformed.
        while (p < close) {
            if (close - p < 2 || p[0] != ',' || p[1] != '\'') {
                parseStopped(text, p, "malformed property");
                return;
            }
            const char *prop = p + 2;
            const char *propEnd = findIn(prop, close, '\'');
            // The test against close comes before the look at propEnd[1], so the colon has to lie
            // inside the block as well.
            if (!propEnd || propEnd + 1 >= close || propEnd[1] != ':') {
                parseStopped(text, prop, "malformed property");
                return;
            }
            // A null member pointer marks an unknown name; using it on the action would be
            // undefined, so it is tested before the number is read.
            uint32_t IndicateAction::*field = propertyField(prop, size_t(propEnd - prop));
            if (!field) {
                parseStopped(text, prop, "unknown property");
                return;
            }
            const char *number = propEnd + 2;
            uint32_t value = 0;
            if (!readInteger(number, close, &value)) {
                parseStopped(text, propEnd + 2, "malformed number");
                return;
            }
            action->*field = value;
            p = number;
        }
        pos = close + 1;
    }
}

int setGenericConfiguration(uintptr_t value) {
    // Clearing drops only the stored text. Values that an earlier text put into the actions stay
    // there.
    if (value == 0 || value == configMgr_noValue) {
        freeWrap(s_genericFeedbackConfig);
        s_genericFeedbackConfig = nullptr;
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(value);
    size_t length = std::strlen(text);
    // A text that is too short is accepted without effect, and the earlier copy is kept. The
    // length is taken before the spaces are removed.
    if (length < genericMinLength)
        return 0;
    // The copy can only shrink, so length + 1 is enough. It is made before the old one is freed:
    // when memory runs out the old text stays, and a caller may pass back the very pointer that
    // feedback_getParam handed out.
    char *copy = static_cast<char *>(mallocWrap(length + 1));
    if (!copy)
        return ERR_NOMEM;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        // Spaces and line breaks go everywhere, even between quotes, because the parser accepts no
        // blanks. Tabs are kept, and one inside a block stops the parser.
        if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r')
            copy[n++] = text[i];
    }
    copy[n] = 0;
    freeWrap(s_genericFeedbackConfig);
    s_genericFeedbackConfig = copy;
    // A malformed text still counts as set: the parser only logs where it stopped, and the whole
    // stripped text can be read back.
    parseGenericConfiguration(copy);
    return 0;
}

// The value is the address of a pattern's name. Zero is an error, while a value with the top bit
// set, such as all ones, is taken as "nothing to do" and is not followed as a pointer.
int activateIndication(uintptr_t value) {
    if (intptr_t(value) < 0 || value == 0)
        return value == 0 ? ERR_INVAL : 0;
    const char *name = reinterpret_cast<const char *>(value);
    if (indicate_indicate(name, false) != 0)
        return ERR_INVAL;
    // Remembered only after the indicate module accepted the name, so a failed request leaves the
    // earlier one in place for playActivated.
    std::snprintf(activatedName, sizeof activatedName, "%s", name);
    return 0;
}

int playActivated(uintptr_t value) {
    // While the configuration manager is opening, the setting is accepted but neither plays nor
    // halts anything.
    if (configMgr_isOpening())
        return 0;
    // Any value but zero plays the remembered indication, zero halts it. Each failure of the
    // indicate module is reported as ERR_INVAL.
    int r = value != 0 ? indicate_indicate(activatedName, true)
                       : indicate_haltIndication(activatedName);
    return r == 0 ? 0 : ERR_INVAL;
}

} // namespace

// Creates the eight patterns by name, without any actions; those follow in feedback_open, which
// does nothing until this has run. A second call returns at once, so no pattern is allocated
// twice.
void feedback_init() {
    if (isInit)
        return;
    goodReadName = indicate_allocIndication("goodRead", false);
    errorName = indicate_allocIndication("error", false);
    configName = indicate_allocIndication("config", false);
    bootloaderName = indicate_allocIndication("bootloader", false);
    bootloaderGreenName = indicate_allocIndication("bootloaderGreen", false);
    recoverL0Name = indicate_allocIndication("recoverL0", false);
    recoverL1Name = indicate_allocIndication("recoverL1", false);
    recoverL2Name = indicate_allocIndication("recoverL2", false);
    isInit = true;
}

// Attaches the actions and stores the adjustable ones in tuples, from which moment the settings
// can reach them. The isOpen guard matters: a second pass would attach another set to the same
// patterns.
void feedback_open() {
    if (!isInit || isOpen)
        return;
    tuples[tupleGoodReadBeep].action = indicate_attachIndicateAction(goodReadName, ioBeep);
    tuples[tupleGoodReadBlink].action = indicate_attachIndicateAction(goodReadName, ioLedGreen);
    // An attach may return null, so the duty cycle is set only on an action that exists. The other
    // tests of this kind below have the same reason.
    if (IndicateAction *a = tuples[tupleGoodReadBlink].action)
        a->dutyCycle = 100;
    tuples[tupleVibrate].action = indicate_attachIndicateAction(goodReadName, ioVibrateMotor);

    tuples[tupleErrorBeep].action = indicate_attachIndicateAction(errorName, ioBeep);
    // Three red blinks of 200 ms with 100 ms between them.
    tuples[tupleErrorBlink].action =
        addAction(errorName, ioLedRed, io_defaultFreq, 200, 100, 3, false);
    if (IndicateAction *a = tuples[tupleErrorBlink].action)
        a->dutyCycle = 100;

    tuples[tupleConfigCodeBeep].action = indicate_attachIndicateAction(configName, ioBeep);
    if (IndicateAction *a = tuples[tupleConfigCodeBeep].action)
        a->delay_ms = 50;

    // This entry has no on time, just 2500 ms off. It is blocking, like the tones added after it.
    addAction(bootloaderName, ioBeep, 0, 0, 2500, 1, true);
    struct Tone {
        uint32_t freq, on, off;
    };
    // Frequency, on time and off time. Each tone has five indications, so on plus off come to 875,
    // 625, 450, 300 and 250 ms, together 2500 ms, while the pitch rises and the beeps get shorter.
    const Tone tones[] = {
        {2500, 125, 50}, {2700, 100, 25}, {2900, 75, 15}, {3000, 50, 10}, {3100, 40, 10}};
    for (const Tone &t : tones)
        addAction(bootloaderName, ioBeep, t.freq, t.on, t.off, 5, true);

    bootloaderBlink =
        addAction(bootloaderGreenName, ioLedGreen, io_defaultFreq, 1400, 200, 1, false);
    if (bootloaderBlink)
        bootloaderBlink->dutyCycle = 100;

    // Three actions on one pattern, each with a single beep: high, low, high.
    for (uint32_t freq : {2800u, 2600u, 2800u})
        addAction(recoverL0Name, ioBeep, freq, 150, 50, 1, true);
    addAction(recoverL1Name, ioBeep, 2800, 300, 100, 1, false);
    addAction(recoverL2Name, ioBeep, 2800, io_defaultOnTime_ms, 50, 1, false);
    isOpen = true;
}

// Before feedback_init the stored name is null, so the plain name is passed instead; the other
// players of fixed patterns do the same. Quiet scan mode is not looked at here.
void feedback_goodRead() {
    indicate_indicate(goodReadName ? goodReadName : "goodRead", false);
}

void feedback_error() {
    indicate_indicate(errorName ? errorName : "error", false);
}

void feedback_configCode() {
    indicate_indicate(configName ? configName : "config", false);
}

// Only reports the setting. None of the functions in this module hold back an indication because
// of it, so that is left to the caller.
bool feedback_isQuiet() {
    return quietScanMode;
}

void feedback_beep(int32_t freq, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                   int32_t numBeeps, int32_t dutyCycle) {
    IndicateAction *volume = tupleAction(tupleGoodReadBeep);
    // Without a duty cycle of its own, a generic beep takes the good-read beep's current one and
    // so follows that volume setting. The module default serves only while that action does not
    // exist.
    uint32_t duty = volume ? volume->dutyCycle : io_defaultDutyCycle;
    oneOff("genericBeep", ioBeep, orDefault(freq, io_defaultFreq),
           orDefault(delay_ms, io_defaultDelay_ms), orDefault(onTime_ms, io_defaultOnTime_ms),
           orDefault(offTime_ms, io_defaultOffTime_ms),
           orDefault(numBeeps, io_defaultNumIndications), orDefault(dutyCycle, duty));
}

void feedback_blink(int32_t color, int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms,
                    int32_t numBlinks) {
    // A negative colour means green; any other value is used as the output indicator as it stands,
    // without a range check.
    OutputIndicator io = color < 0 ? OutputIndicator(ioLedGreen) : OutputIndicator(color);
    oneOff("genericBlink", io, io_defaultFreq, orDefault(delay_ms, io_defaultDelay_ms),
           orDefault(onTime_ms, io_defaultOnTime_ms), orDefault(offTime_ms, io_defaultOffTime_ms),
           orDefault(numBlinks, io_defaultNumIndications), 100);
}

void feedback_vibrate(int32_t delay_ms, int32_t onTime_ms, int32_t offTime_ms, int32_t numVibs,
                      int32_t dutyCycle) {
    IndicateAction *strength = tupleAction(tupleVibrate);
    // The same rule as for beeps: the configured vibration strength is the default for one-off
    // vibrations.
    uint32_t duty = strength ? strength->dutyCycle : io_defaultDutyCycle;
    oneOff("genericVibrate", ioVibrateMotor, io_defaultFreq,
           orDefault(delay_ms, io_defaultDelay_ms), orDefault(onTime_ms, io_defaultOnTime_ms),
           orDefault(offTime_ms, io_defaultOffTime_ms),
           orDefault(numVibs, io_defaultNumIndications), orDefault(dutyCycle, duty));
}

void feedback_recover(int32_t level, int32_t count) {
    if (level == feedbackRecover_level1) {
        indicate_indicate(recoverL1Name ? recoverL1Name : "recoverL1", false);
    } else if (level == feedbackRecover_level2) {
        // Each beep is its own one-off, with the pitch alternating from the low one: a count of 3
        // gives 2100, 2800, 2100. Zero or a negative count plays nothing. The other levels ignore
        // the count.
        for (int32_t i = 0; i < count; ++i)
            oneOff("recoverL2", ioBeep, (i % 2) == 0 ? 2100 : 2800, 0, io_defaultOnTime_ms, 50, 1,
                   io_defaultDutyCycle);
    } else {
        indicate_indicate(recoverL0Name ? recoverL0Name : "recoverL0", false);
    }
}

// Both the argument and the stored vibrateEnabled must be true; the argument itself is not
// remembered.
void feedback_setVibrate(bool enable) {
    attach(goodReadName, tupleAction(tupleVibrate), enable && vibrateEnabled);
}

void feedback_indicateBootloaderBlink() {
    const char *name = bootloaderGreenName ? bootloaderGreenName : "bootloaderGreen";
    // Halted first so that a blink already under way starts again from its beginning.
    indicate_haltIndication(name);
    indicate_indicate(name, true);
}

void feedback_bootloaderBlinkColor(OutputIndicator color) {
    // Changes the output of the existing action, so the colour holds for later blinks too. Before
    // feedback_open the call has no effect.
    if (bootloaderBlink)
        bootloaderBlink->ioType = color;
}

uint32_t feedback_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int feedback_setParam(int index, uintptr_t value) {
    // actionField needs somewhere to read back to, but it does not write there when setting.
    uintptr_t unused = 0;
    switch (index) {
    case feedbackParam_goodReadEnable:
        goodReadEnabled = uint32_t(value) != 0;
        attach(goodReadName, tupleAction(tupleGoodReadBeep), goodReadEnabled);
        attach(goodReadName, tupleAction(tupleGoodReadBlink), goodReadEnabled);
        // Goes through feedback_setVibrate and not attach, so enabling good reads does not bring
        // back a vibration that its own setting turned off.
        feedback_setVibrate(goodReadEnabled);
        return 0;
    case feedbackParam_goodReadBeepEnable:
        goodReadBeepEnabled = uint32_t(value) != 0;
        // With good reads off the beep is already detached, and only the flag is stored; attaching
        // it here would let it sound.
        if (goodReadEnabled)
            attach(goodReadName, tupleAction(tupleGoodReadBeep), goodReadBeepEnabled);
        return 0;
    case feedbackParam_goodReadBeepHoldTime:
        goodReadPinHoldTime = uint32_t(value);
        return 0;
    case feedbackParam_goodReadBeepFreq:
        return actionField(tupleGoodReadBeep, &IndicateAction::freq, value, true, &unused);
    case feedbackParam_goodReadBeepVolume:
        // Volumes and the vibration strength are duty cycles in percent, so they are capped at
        // 100; frequencies, times and counts are stored as given.
        return actionField(tupleGoodReadBeep, &IndicateAction::dutyCycle, capped(value), true,
                           &unused);
    case feedbackParam_goodReadBeepOnTime:
        return actionField(tupleGoodReadBeep, &IndicateAction::onTime_ms, value, true, &unused);
    case feedbackParam_goodReadBeepOffTime:
        return actionField(tupleGoodReadBeep, &IndicateAction::offTime_ms, value, true, &unused);
    case feedbackParam_goodReadBeepNum:
        return actionField(tupleGoodReadBeep, &IndicateAction::numIndications, value, true,
                           &unused);
    case feedbackParam_goodReadBeep:
        // Setting this plays the good-read pattern at once, also for 0; only -1 is passed over.
        // Narrowing to 32 bits first makes 0xFFFFFFFF count as -1 on a 64-bit build too.
        if (int32_t(uint32_t(value)) != -1)
            feedback_goodRead();
        return 0;
    case feedbackParam_goodReadBlinkDelay:
        return actionField(tupleGoodReadBlink, &IndicateAction::delay_ms, value, true, &unused);
    case feedbackParam_goodReadBlinkOnTime:
        return actionField(tupleGoodReadBlink, &IndicateAction::onTime_ms, value, true, &unused);
    case feedbackParam_goodReadBlinkOffTime:
        return actionField(tupleGoodReadBlink, &IndicateAction::offTime_ms, value, true, &unused);
    case feedbackParam_goodReadBlinkNum:
        return actionField(tupleGoodReadBlink, &IndicateAction::numIndications, value, true,
                           &unused);
    case feedbackParam_configBeepFreq:
        return actionField(tupleConfigCodeBeep, &IndicateAction::freq, value, true, &unused);
    case feedbackParam_configBeepVolume:
        return actionField(tupleConfigCodeBeep, &IndicateAction::dutyCycle, capped(value), true,
                           &unused);
    case feedbackParam_configBeepOnTime:
        return actionField(tupleConfigCodeBeep, &IndicateAction::onTime_ms, value, true, &unused);
    case feedbackParam_configBeepOffTime:
        return actionField(tupleConfigCodeBeep, &IndicateAction::offTime_ms, value, true, &unused);
    case feedbackParam_configBeepNum:
        return actionField(tupleConfigCodeBeep, &IndicateAction::numIndications, value, true,
                           &unused);
    case feedbackParam_errorBeepFreq:
        return actionField(tupleErrorBeep, &IndicateAction::freq, value, true, &unused);
    case feedbackParam_errorBeepVolume:
        return actionField(tupleErrorBeep, &IndicateAction::dutyCycle, capped(value), true,
                           &unused);
    case feedbackParam_errorBeepOnTime:
        return actionField(tupleErrorBeep, &IndicateAction::onTime_ms, value, true, &unused);
    case feedbackParam_errorBeepOffTime:
        return actionField(tupleErrorBeep, &IndicateAction::offTime_ms, value, true, &unused);
    case feedbackParam_errorBeepNum:
        return actionField(tupleErrorBeep, &IndicateAction::numIndications, value, true, &unused);
    case feedbackParam_vibrateEnable:
        vibrateEnabled = uint32_t(value) != 0;
        feedback_setVibrate(vibrateEnabled);
        return 0;
    case feedbackParam_vibrateOnTime:
        return actionField(tupleVibrate, &IndicateAction::onTime_ms, value, true, &unused);
    case feedbackParam_vibrateOffTime:
        return actionField(tupleVibrate, &IndicateAction::offTime_ms, value, true, &unused);
    case feedbackParam_vibrateNum:
        return actionField(tupleVibrate, &IndicateAction::numIndications, value, true, &unused);
    case feedbackParam_vibrateStrength:
        return actionField(tupleVibrate, &IndicateAction::dutyCycle, capped(value), true, &unused);
    case feedbackParam_nightModeEnable:
        nightModeEnable = int32_t(uint32_t(value));
        return 0;
    case feedbackParam_nightModeHoldTime:
        // Zero selects the default of 10, so a hold time of 0 is never stored.
        nightModeHoldTime = uint32_t(value) == 0 ? 10 : uint32_t(value);
        return 0;
    case feedbackParam_genericConfiguration:
        return setGenericConfiguration(value);
    case feedbackParam_activateIndication:
        return activateIndication(value);
    case feedbackParam_param1:
        return playActivated(value);
    case feedbackParam_quietScanMode:
        quietScanMode = uint32_t(value) != 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Mirrors feedback_setParam, reading the action fields from the live actions, so changes made by
// the configuration text show up here as well. The three settings that only trigger something
// (goodReadBeep, activateIndication and param1) cannot be read and give ERR_NOTSUPP.
int feedback_getParam(int index, uintptr_t *out) {
    switch (index) {
    case feedbackParam_goodReadEnable:
        *out = goodReadEnabled;
        return 0;
    case feedbackParam_goodReadBeepEnable:
        *out = goodReadBeepEnabled;
        return 0;
    case feedbackParam_goodReadBeepHoldTime:
        *out = goodReadPinHoldTime;
        return 0;
    case feedbackParam_goodReadBeepFreq:
        return actionField(tupleGoodReadBeep, &IndicateAction::freq, 0, false, out);
    case feedbackParam_goodReadBeepVolume:
        return actionField(tupleGoodReadBeep, &IndicateAction::dutyCycle, 0, false, out);
    case feedbackParam_goodReadBeepOnTime:
        return actionField(tupleGoodReadBeep, &IndicateAction::onTime_ms, 0, false, out);
    case feedbackParam_goodReadBeepOffTime:
        return actionField(tupleGoodReadBeep, &IndicateAction::offTime_ms, 0, false, out);
    case feedbackParam_goodReadBeepNum:
        return actionField(tupleGoodReadBeep, &IndicateAction::numIndications, 0, false, out);
    case feedbackParam_goodReadBlinkDelay:
        return actionField(tupleGoodReadBlink, &IndicateAction::delay_ms, 0, false, out);
    case feedbackParam_goodReadBlinkOnTime:
        return actionField(tupleGoodReadBlink, &IndicateAction::onTime_ms, 0, false, out);
    case feedbackParam_goodReadBlinkOffTime:
        return actionField(tupleGoodReadBlink, &IndicateAction::offTime_ms, 0, false, out);
    case feedbackParam_goodReadBlinkNum:
        return actionField(tupleGoodReadBlink, &IndicateAction::numIndications, 0, false, out);
    case feedbackParam_configBeepFreq:
        return actionField(tupleConfigCodeBeep, &IndicateAction::freq, 0, false, out);
    case feedbackParam_configBeepVolume:
        return actionField(tupleConfigCodeBeep, &IndicateAction::dutyCycle, 0, false, out);
    case feedbackParam_configBeepOnTime:
        return actionField(tupleConfigCodeBeep, &IndicateAction::onTime_ms, 0, false, out);
    case feedbackParam_configBeepOffTime:
        return actionField(tupleConfigCodeBeep, &IndicateAction::offTime_ms, 0, false, out);
    case feedbackParam_configBeepNum:
        return actionField(tupleConfigCodeBeep, &IndicateAction::numIndications, 0, false, out);
    case feedbackParam_errorBeepFreq:
        return actionField(tupleErrorBeep, &IndicateAction::freq, 0, false, out);
    case feedbackParam_errorBeepVolume:
        return actionField(tupleErrorBeep, &IndicateAction::dutyCycle, 0, false, out);
    case feedbackParam_errorBeepOnTime:
        return actionField(tupleErrorBeep, &IndicateAction::onTime_ms, 0, false, out);
    case feedbackParam_errorBeepOffTime:
        return actionField(tupleErrorBeep, &IndicateAction::offTime_ms, 0, false, out);
    case feedbackParam_errorBeepNum:
        return actionField(tupleErrorBeep, &IndicateAction::numIndications, 0, false, out);
    case feedbackParam_vibrateEnable:
        *out = vibrateEnabled;
        return 0;
    case feedbackParam_vibrateOnTime:
        return actionField(tupleVibrate, &IndicateAction::onTime_ms, 0, false, out);
    case feedbackParam_vibrateOffTime:
        return actionField(tupleVibrate, &IndicateAction::offTime_ms, 0, false, out);
    case feedbackParam_vibrateNum:
        return actionField(tupleVibrate, &IndicateAction::numIndications, 0, false, out);
    case feedbackParam_vibrateStrength:
        return actionField(tupleVibrate, &IndicateAction::dutyCycle, 0, false, out);
    // The unset value -1 is returned as 0xFFFFFFFF, without sign extension where uintptr_t is
    // wider.
    case feedbackParam_nightModeEnable:
        *out = uint32_t(nightModeEnable);
        return 0;
    case feedbackParam_nightModeHoldTime:
        *out = nightModeHoldTime;
        return 0;
    // Returns the module's own copy, or an empty string when there is none, so the pointer is not
    // null. It is valid only until the next text replaces or clears the copy.
    case feedbackParam_genericConfiguration:
        *out = reinterpret_cast<uintptr_t>(s_genericFeedbackConfig ? s_genericFeedbackConfig : "");
        return 0;
    case feedbackParam_quietScanMode:
        *out = quietScanMode;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Forgets the pointers without freeing the patterns or actions behind them. With both flags
// cleared, feedback_init and feedback_open run in full again.
void feedback_testReset() {
    for (IndicateTuple &t : tuples)
        t.action = nullptr;
    bootloaderBlink = nullptr;
    goodReadName = errorName = configName = bootloaderName = bootloaderGreenName = nullptr;
    recoverL0Name = recoverL1Name = recoverL2Name = nullptr;
    isInit = isOpen = false;
    quietScanMode = false;
    goodReadEnabled = goodReadBeepEnabled = vibrateEnabled = true;
    nightModeEnable = -1;
    nightModeHoldTime = 10;
    goodReadPinHoldTime = 100;
    s_genericFeedbackConfig = nullptr; // the heap is started afresh by the caller
    activatedName[0] = 0;
    moduleID = 0;
}
