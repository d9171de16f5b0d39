// The reader object: the application's view of the reader. Its callback
// properties receive decodes, trigger actions, configuration commands, raw
// host data, power changes, batch data and timer ticks, and may change or
// take them; its methods play feedback, run configuration commands, switch
// applications; its information properties describe the reader. Decode
// results reach the application as an array of Decode objects, which it
// may edit and hand back.
#include <js/Array.h>
#include <js/Object.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Decoder/decoder.h"
#include "JSApp/engine/jsEngineInternal.h"
#include "JSApp/jse.h"
#include "JSApp/jsEngine.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/feedback/feedback.h"
#include "common/io/ioCommon.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "rt/rtCircBuf.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// Control runs two ways through one reader object. jsReader_init builds it inside the current
// realm, and jsReader_finish must drop its root before the context is destroyed. Firmware events
// enter through the jsReader_on functions, which turn their data into JS values, call the script's
// property through jsEngine_callReader and answer 0 when the script took the event or
// ERR_NOTHANDLED when the firmware should go on. Scripts enter through the native methods and
// accessors. The two directions meet in responseLevel and configureEmitter, which
// jsReader_onConfigure sets for the configure calls its callback makes.
enum ReaderSlot_ { slotGreen = 0, slotAmber, slotRed, slotBlack, readerSlots };

// The reserved slots hold the values scripts assign to green, amber, red and black. The collector
// traces them with the object, so they need no roots of their own.
const JSClass readerClass = {
    "Reader", JSCLASS_HAS_RESERVED_SLOTS(readerSlots), nullptr, nullptr, nullptr, nullptr};
const JSClass decodeClass = {"Decode", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass eventClass = {"Event", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass boundsClass = {"Bounds", 0, nullptr, nullptr, nullptr, nullptr};

enum : uint32_t {
    indicatorFreq = 2730,
    indicatorDuty = 35,
    // responseMax is one less than responseBytes, so that a full answer of 8192 bytes still leaves
    // index 8192 of responseBuffer for the closing zero.
    responseBytes = 8193,
    responseMax = 8192,
};

// Declared as undefined on the reader at start. jsEngine_callReader looks the same names up at
// each event, so a spelling changed here must change in the jsReader_on functions and the two tick
// functions too.
const char *const callbackNames[] = {
    "onTrigger",      "onDecodes", "onDecodeAttempt",      "onBatchStore",
    "onBatchOffload", "onRawData", "onPowerChange",        "onConfigure",
    "periodic",       "tick10Hz",  "onBatteryLevelChange", "onConfigureFinish"};

// The fields of the sample object reader.decode. makeDecode defines the same names one by one, so
// a field added there belongs here as well.
const char *const decodeNames[] = {"decoderType",
                                   "valid",
                                   "x",
                                   "y",
                                   "bounds",
                                   "time",
                                   "symbology",
                                   "quality_percent",
                                   "aimSymbology",
                                   "symbologyModifier",
                                   "aimModifier",
                                   "linkage",
                                   "saPosition",
                                   "saTotal",
                                   "saParity",
                                   "isConfig",
                                   "decodeOutputFormat",
                                   "data",
                                   "rawData"};

// Non-null from jsReader_init to jsReader_finish. The persistent root keeps the object alive even
// if a script deletes or replaces the global property.
JS::PersistentRootedObject *reader = nullptr;
// The name that runScript uses when called without a string. jsReader_init does not reset it or
// haveRunScript, so the name outlives an engine restart.
char lastRunScript[jse_maxNameLength + 1];
bool haveRunScript = false;

// The answers of configuration commands run by scripts.
uint8_t responseStore[responseBytes];
// collect fills this ring while a command runs, and readerConfigure empties it into responseBuffer
// afterwards.
RTCircBuf responseRing;
char responseBuffer[responseBytes];
// The level handed to cmd_processCommand: 0 for a script's own commands, the caller's level while
// an onConfigure callback runs.
int responseLevel = 0;
Emitter configureEmitter = nullptr; // an onConfigure call's emitter, else none
uint32_t lastPowerMode = 0;

// The output function given to cmd_processCommand; it may be called many times for one command,
// and the pieces join in the ring. When the ring takes fewer bytes than offered, the answer is cut
// and a log line is written, but the command still runs on.
void collect(const char *text, int length) {
    if (length <= 0)
        return;
    if (rtCircBufPut(&responseRing, text, uint32_t(length)) < uint32_t(length))
        log_writeMessage("Buffer too small!");
}

// A text of the reader information, or `fallback`.
const char *readerText(int index, const char *fallback) {
    uintptr_t v = 0;
    // The parameter is read as an integer and then used as a pointer, so a failed read, 0 and the
    // all-ones value must be caught before the cast.
    if (owner_readerInfo.getParam(index, &v) != 0 || v == 0 || v == uintptr_t(-1))
        return fallback;
    return reinterpret_cast<const char *>(v);
}

bool defineString(JSContext *cx, JS::HandleObject obj, const char *name, const char *bytes,
                  size_t length) {
    // The new string is rooted before the property is defined, since defining it can allocate and
    // so start a collection. The explicit length lets zero bytes inside decode data through.
    JS::RootedString s(cx, jsEngine_newString(cx, bytes, length));
    return s && JS_DefineProperty(cx, obj, name, s, JSPROP_ENUMERATE);
}

bool defineInt(JSContext *cx, JS::HandleObject obj, const char *name, int32_t value) {
    return JS_DefineProperty(cx, obj, name, value, JSPROP_ENUMERATE);
}

bool defineBool(JSContext *cx, JS::HandleObject obj, const char *name, bool value) {
    JS::RootedValue v(cx, JS::BooleanValue(value));
    return JS_DefineProperty(cx, obj, name, v, JSPROP_ENUMERATE);
}

// Gives each name an enumerable property with the value undefined, so scripts can list the names
// before anything is assigned. It stops at the first failure, leaving the earlier names defined.
bool declare(JSContext *cx, JS::HandleObject obj, const char *const *names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!JS_DefineProperty(cx, obj, names[i], JS::UndefinedHandleValue, JSPROP_ENUMERATE))
            return false;
    }
    return true;
}

// Integer arguments with their defaults: a missing one takes the default.
bool intArgs(JSContext *cx, const JS::CallArgs &args, int32_t *values, unsigned count) {
    // Values must have room for count entries. Only arguments that are absent keep their default:
    // an explicit undefined is converted and becomes 0. Arguments past count are ignored. The
    // conversion can run a script's valueOf, and a failure there is passed on as false.
    for (unsigned i = 0; i < count && i < args.length(); ++i) {
        if (!JS::ToInt32(cx, args[i], &values[i]))
            return false;
    }
    return true;
}

// ---- accessors ---------------------------------------------------------------------

bool getCabled(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(io_isCabled());
    return true;
}
bool getLocked(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(configMgr_checkConfigLock());
    return true;
}
bool getStartupInclude(JSContext *cx, unsigned argc, JS::Value *vp) {
    JSString *s = jsEngine_newString(cx, jse_getStartupInclude());
    if (!s)
        return false;
    JS::CallArgsFromVp(argc, vp).rval().setString(s);
    return true;
}
bool getDebug(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setInt32(jse_getDebugMode());
    return true;
}
bool setDebug(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // A value that is not a number leaves the mode as it is and raises no error, so an assignment
    // such as reader.debug = "2" has no effect.
    if (args.length() >= 1 && args[0].isNumber()) {
        int32_t level = 0;
        if (!JS::ToInt32(cx, args[0], &level))
            return false;
        jse_setDebugMode(level);
    }
    args.rval().setUndefined();
    return true;
}
// Properties whose value is computed at every read: writes are kept nowhere.
bool ignoreWrite(JSContext *, unsigned argc, JS::Value *vp) {
    // Having a setter at all matters: with only a getter, an assignment in strict mode would throw
    // a TypeError.
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// Reading an indicator property lights that LED; the value read is the
// one a script stored.
template <int Slot, OutputIndicator Led>
bool getIndicator(JSContext *, unsigned argc, JS::Value *vp) {
    output_setIndicators(1, Led, indicatorFreq, indicatorDuty);
    // The slot is read from the global reader root and not from the call's this value, so the
    // accessor also works when it is invoked on another object, which may have no such slots.
    JS::CallArgsFromVp(argc, vp).rval().set(JS::GetReservedSlot(reader->get(), Slot));
    return true;
}
template <int Slot> bool setIndicator(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // A setter called without an argument stores undefined, because args.get gives undefined past
    // the end.
    JS::SetReservedSlot(reader->get(), Slot, args.get(0));
    args.rval().setUndefined();
    return true;
}

// ---- methods -------------------------------------------------------------------------

bool readerRunScript(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // A string argument becomes the remembered name, cut to jse_maxNameLength bytes; any other
    // argument counts as none, and the last name is used again.
    if (args.length() >= 1 && args[0].isString()) {
        std::string name;
        if (!jsEngine_toBytes(cx, args[0], &name))
            return false;
        std::snprintf(lastRunScript, sizeof lastRunScript, "%s", name.c_str());
        haveRunScript = true;
    }
    // With no name from this or an earlier call there is nothing to start, and the script gets
    // false instead of an error.
    if (!haveRunScript) {
        args.rval().setBoolean(false);
        return true;
    }
    // The local copy keeps the name used in the call and in the comparison apart from
    // lastRunScript, which another runScript call may overwrite.
    char name[sizeof lastRunScript];
    std::memcpy(name, lastRunScript, sizeof name);
    // A start that fails normally comes back to the script as false. For .default.js the native
    // itself fails instead; with no exception pending, that ends the calling script and cannot be
    // caught.
    bool started = jse_runScriptCode(name);
    if (!started && std::strcmp(name, ".default.js") == 0)
        return false;
    args.rval().setBoolean(started);
    return true;
}

// Runs one configuration command and returns its answer as a string. The path is: argument to
// bytes, bytes to a writable copy, the command's output through collect into the ring, then the
// ring into responseBuffer, from which both the emitter and the script are served.
bool readerConfigure(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    // The conversion can run a script's own toString, which may call configure itself, so it is
    // finished before the shared ring and buffer are cleared. A missing argument is converted like
    // undefined and gives the command text "undefined".
    if (!jsEngine_toBytes(cx, args.get(0), &text))
        return false;
    // Clearing first keeps output left from an earlier command out of this answer.
    rtCircBufClear(&responseRing);
    responseBuffer[0] = 0;
    // The command gets its own writable, zero-terminated copy; the size passed on leaves the
    // terminator out. The copy is freed as soon as the command returns.
    char *command = static_cast<char *>(mallocWrap(text.size() + 1));
    if (!command) {
        JS_ReportOutOfMemory(cx);
        return false;
    }
    std::memcpy(command, text.data(), text.size());
    command[text.size()] = 0;
    cmd_processCommand(command, int(text.size()), responseLevel, collect);
    freeWrap(command);
    // At most responseMax bytes are taken, so n is 8192 at the highest and the terminator on the
    // next line stays inside the buffer.
    uint32_t n = rtCircBufGet(&responseRing, responseBuffer, responseMax);
    responseBuffer[n] = 0;
    // Set only while jsReader_onConfigure is calling its callback. The answer then goes to the
    // sender of that configuration text as well as to the script, even when it is empty.
    if (configureEmitter)
        configureEmitter(responseBuffer, int(n));
    JSString *answer = jsEngine_newString(cx, responseBuffer, n);
    if (!answer)
        return false;
    args.rval().setString(answer);
    return true;
}

// The PIN of lock and unlock: a string of 4 to 8 characters.
int pinCheck(JSContext *cx, const JS::CallArgs &args, const char *who, bool reportLength,
             std::string *pin) {
    char line[96];
    // Returns 0 with the PIN's bytes in pin, or an error code that lock and unlock hand to the
    // script as a number. Exactly one argument is accepted, and a number such as 1234 is refused
    // because only strings pass.
    if (args.length() != 1) {
        std::snprintf(line, sizeof line, "%s failed, invalid number of arguments", who);
        utility_printStr(line);
        return ERR_INVAL;
    }
    if (!args[0].isString()) {
        std::snprintf(line, sizeof line, "%s failed, passed pin is not a string", who);
        utility_printStr(line);
        return ERR_INVAL;
    }
    if (!jsEngine_toBytes(cx, args[0], pin))
        return ERR_NOMEM;
    // The length counts characters, one byte each: "123" gives ERR_INVAL and "1234" passes. Only
    // lock asks for the console line with the length; unlock refuses without one.
    if (pin->size() < 4 || pin->size() > 8) {
        if (reportLength) {
            std::snprintf(line, sizeof line, "%s failed, invalid length: %d", who,
                          int(pin->size()));
            utility_printStr(line);
        }
        return ERR_INVAL;
    }
    return 0;
}

bool readerLock(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string pin;
    int r = pinCheck(cx, args, "jsLockReader", true, &pin);
    // The configuration manager is called only with a PIN that passed the check. Its own result
    // then replaces r, so the script sees one number for either kind of failure.
    if (r == 0)
        r = configMgr_handleLockPin(pin.c_str(), uint32_t(pin.size()));
    args.rval().setInt32(r);
    return true;
}

bool readerUnlock(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string pin;
    int r = pinCheck(cx, args, "jsUnlockReader", false, &pin);
    if (r == 0)
        r = configMgr_handleUnlockPin(pin.c_str(), uint32_t(pin.size()));
    args.rval().setInt32(r);
    return true;
}

bool readerBeep(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // count, onTime, offTime, delay, volume, frequency
    int32_t v[6] = {1, 80, 20, 80, -1, -1};
    // With more than six arguments none is used and the defaults play. Otherwise the given ones
    // replace the defaults from the left.
    if (args.length() >= 1 && args.length() <= 6 && !intArgs(cx, args, v, 6))
        return false;
    // feedback_beep takes its values in another order than the script: frequency, delay, on, off,
    // count, volume. So beep(2) becomes feedback_beep(-1, 80, 80, 20, 2, -1).
    feedback_beep(v[5], v[3], v[1], v[2], v[0], v[4]);
    args.rval().setBoolean(true);
    return true;
}

bool readerBlink(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // color, count, onTime, offTime, delay
    int32_t v[5] = {ioLedGreen, 1, 80, 20, 80};
    if (args.length() >= 1 && args.length() <= 5 && !intArgs(cx, args, v, 5))
        return false;
    // Reordered to color, delay, on, off, count: blink(ioLedRed, 3) becomes
    // feedback_blink(ioLedRed, 80, 80, 20, 3). As with beep, too many arguments leave all the
    // defaults in force.
    feedback_blink(v[0], v[4], v[2], v[3], v[1]);
    args.rval().setBoolean(true);
    return true;
}

bool readerVibrate(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // count, offTime, onTime, delay, strength (off before on)
    int32_t v[5] = {1, 10, 100, 80, -1};
    // Unlike beep and blink, surplus arguments do not discard the rest: the first five are still
    // used.
    if (!intArgs(cx, args, v, 5))
        return false;
    // The script gives off before on, and the call needs delay, on, off, count, strength. So
    // vibrate(2, 50) becomes feedback_vibrate(80, 100, 50, 2, -1).
    feedback_vibrate(v[3], v[2], v[1], v[0], v[4]);
    args.rval().setBoolean(true);
    return true;
}

bool readerGoodRead(JSContext *, unsigned argc, JS::Value *vp) {
    feedback_goodRead();
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

bool readerError(JSContext *, unsigned argc, JS::Value *vp) {
    feedback_error();
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

// The age indications play their tones one after the other, then blink.
bool readerOverAge(JSContext *, unsigned argc, JS::Value *vp) {
    // Each tone takes 100 on and 100 off, so the delays 0, 200 and 400 put them end to end, and
    // the blink's delay of 600 is where the third one ends. A changed tone length needs all these
    // delays changed with it.
    const int32_t tones[] = {2093, 2349, 2637};
    for (int i = 0; i < 3; ++i)
        feedback_beep(tones[i], i * 200, 100, 100, 1, -1);
    feedback_blink(-1, 600, 450, -1, 1);
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

bool readerUnderAge(JSContext *, unsigned argc, JS::Value *vp) {
    feedback_beep(1000, 0, 1000, -1, 1, -1);
    // The delay of 1000 equals the tone's length, which places the blink after it.
    feedback_blink(ioLedRed, 1000, 1000, -1, 1);
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

bool readerBetweenAge(JSContext *, unsigned argc, JS::Value *vp) {
    // Three pairs of tones, each tone filling 150 + 100 = 250: they start at 0 and 250, 500 and
    // 750, 1000 and 1250. The blink's delay of 1500 is the end of the last pair.
    for (int i = 0; i < 3; ++i) {
        feedback_beep(2093, i * 500, 150, 100, 1, -1);
        feedback_beep(2637, i * 500 + 250, 150, 100, 1, -1);
    }
    feedback_blink(ioLedAmber, 1500, 300, 200, 3);
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

bool readerBatchData(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // A wrong call prints a console line and returns false without setting an exception, which
    // ends the calling script in a way it cannot catch.
    if (args.length() != 1) {
        utility_printStr("jsBatchData invalid number of args");
        return false;
    }
    if (!args[0].isString()) {
        utility_printStr("jsBatchData invalid parameter");
        return false;
    }
    args.rval().setBoolean(true);
    return true;
}

bool readerNow(JSContext *, unsigned argc, JS::Value *vp) {
    // A double carries a count of seconds above 2147483647, which a 32-bit integer value could
    // not.
    JS::CallArgsFromVp(argc, vp).rval().setNumber(double(rtc_now_sec()));
    return true;
}

// The keyboard's LED state: the USB keyboard class is not built yet.
bool readerKeyboardStatus(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setInt32(-1);
    return true;
}

bool readerTrue(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

// Makes a native that sets no return value and fails through jsEngine_notAvailable. As no
// exception is set, a script's try and catch does not hold it: the script ends at the call.
#define READER_LACKS(fn, text)                                                                     \
    bool fn(JSContext *cx, unsigned, JS::Value *) {                                                \
        return jsEngine_notAvailable(cx, text);                                                    \
    }
READER_LACKS(readerUnicodeToShiftJis, "reader.unicodeToShiftJis")
READER_LACKS(readerShiftJisToUnicode, "reader.shiftJisToUnicode")
READER_LACKS(readerIndicateData, "reader.indicateData")
READER_LACKS(readerIndicateWireless, "reader.indicateWireless")
READER_LACKS(readerGetBaseAddr, "reader.getBaseAddr")
READER_LACKS(readerSetBaseName, "reader.setBaseName")
READER_LACKS(readerGetBaseName, "reader.getBaseName")
#undef READER_LACKS

const JSFunctionSpec readerMethods[] = {JS_FN("runScript", readerRunScript, 1, 0),
                                        JS_FN("configure", readerConfigure, 1, 0),
                                        JS_FN("lock", readerLock, 1, 0),
                                        JS_FN("unlock", readerUnlock, 1, 0),
                                        JS_FN("beep", readerBeep, 6, 0),
                                        JS_FN("blink", readerBlink, 5, 0),
                                        JS_FN("vibrate", readerVibrate, 5, 0),
                                        JS_FN("indicateGoodRead", readerGoodRead, 0, 0),
                                        JS_FN("indicateError", readerError, 0, 0),
                                        JS_FN("indicateOverAge", readerOverAge, 0, 0),
                                        JS_FN("indicateUnderAge", readerUnderAge, 0, 0),
                                        JS_FN("indicateBetweenAge", readerBetweenAge, 0, 0),
                                        JS_FN("batchData", readerBatchData, 1, 0),
                                        JS_FN("nowInternal", readerNow, 0, 0),
                                        JS_FN("getKeyboardStatus", readerKeyboardStatus, 0, 0),
                                        JS_FN("unicodeToShiftJis", readerUnicodeToShiftJis, 1, 0),
                                        JS_FN("shiftJisToUnicode", readerShiftJisToUnicode, 1, 0),
                                        JS_FN("indicateBattery", readerTrue, 0, 0),
                                        JS_FN("indicateData", readerIndicateData, 0, 0),
                                        JS_FN("indicateWireless", readerIndicateWireless, 0, 0),
                                        JS_FN("getBaseAddr", readerGetBaseAddr, 0, 0),
                                        JS_FN("setBaseName", readerSetBaseName, 1, 0),
                                        JS_FN("getBaseName", readerGetBaseName, 0, 0),
                                        JS_FS_END};

// ---- decodes ---------------------------------------------------------------------------

JSObject *makeBounds(JSContext *cx, const Point &p) {
    // Returns null on failure, with the engine's exception left pending. The result is a bare
    // pointer, so the caller has to root it before the next allocation.
    JS::RootedObject b(cx, JS_NewObject(cx, &boundsClass));
    if (!b || !defineInt(cx, b, "x", p.x) || !defineInt(cx, b, "y", p.y))
        return nullptr;
    return b;
}

// Copies one decode into a new script object, so later edits by the script do not touch the
// decoder's buffer until takeBack reads them. Returns null on any failure, and a bare pointer
// otherwise, which the caller must root at once.
JSObject *makeDecode(JSContext *cx, const Decoder_DecodeBuffer &d) {
    JS::RootedObject o(cx, JS_NewObject(cx, &decodeClass));
    if (!o)
        return nullptr;
    // Corners: lower-left, upper-left, upper-right, lower-right.
    JS::RootedValueVector corners(cx);
    // Each corner object is stored twice, as a property from _bounds0 to _bounds3 and as an
    // element of the bounds array. Both refer to the same object, so a script's change to one
    // shows in the other.
    for (int i = 0; i < 4; ++i) {
        JS::RootedObject b(cx, makeBounds(cx, d.bounds[i]));
        char name[16];
        std::snprintf(name, sizeof name, "_bounds%d", i);
        if (!b || !JS_DefineProperty(cx, o, name, b, JSPROP_ENUMERATE) ||
            !corners.append(JS::ObjectValue(*b)))
            return nullptr;
    }
    JS::RootedObject bounds(cx, JS::NewArrayObject(cx, corners));
    // The lengths are limited to the result buffer before any byte is read. stringLength is
    // signed, so a negative one becomes 0; rawLength is unsigned and needs only the upper limit.
    int data = d.stringLength < 0 ? 0 : d.stringLength;
    if (data > decoder_maxResultBufferSize)
        data = decoder_maxResultBufferSize;
    uint32_t raw = d.rawLength > uint32_t(decoder_maxResultBufferSize)
                       ? uint32_t(decoder_maxResultBufferSize)
                       : d.rawLength;
    // The chain stops at the first property that fails, and the half-built object is then dropped.
    // Its order is also the order in which a script's for-in loop meets the fields.
    bool ok =
        bounds && defineInt(cx, o, "decoderType", d.decoderType) &&
        defineBool(cx, o, "valid", d.valid) && defineInt(cx, o, "x", d.center.x) &&
        defineInt(cx, o, "y", d.center.y) &&
        JS_DefineProperty(cx, o, "bounds", bounds, JSPROP_ENUMERATE) &&
        defineInt(cx, o, "time", int32_t(d.decodeTime_ms)) &&
        defineInt(cx, o, "symbology", int32_t(d.symbology)) &&
        defineInt(cx, o, "quality_percent", d.symbolQuality_percent) &&
        defineInt(cx, o, "aimSymbology", uint8_t(d.aimSymbology)) &&
        defineInt(cx, o, "symbologyModifier", d.modifier) &&
        defineInt(cx, o, "aimModifier", d.modifier) && defineInt(cx, o, "linkage", d.composite) &&
        defineInt(cx, o, "saPosition", d.saPosition) && defineInt(cx, o, "saTotal", d.saTotal) &&
        defineInt(cx, o, "saParity", d.saParity) && defineBool(cx, o, "isConfig", d.isConfig) &&
        defineInt(cx, o, "decodeOutputFormat", d.stringFormat) &&
        defineString(cx, o, "data", d.string, size_t(data)) &&
        defineString(cx, o, "rawData", d.rawString, raw);
    return ok ? o.get() : nullptr;
}

// An element handed back: its `valid` and a new `data` string.
void takeBack(JSContext *cx, JS::HandleObject element, Decoder_DecodeBuffer &d) {
    // Writes back two things only: the valid flag, and the text with its length. All other fields
    // a script edits are ignored. Either read can run a getter of the script, so a failure is
    // reported here and ends the work on this element.
    JS::RootedValue valid(cx), data(cx);
    if (!JS_GetProperty(cx, element, "valid", &valid)) {
        jsEngine_reportFailure(cx);
        return;
    }
    // True and whole numbers other than 0 count as valid: 1 and 2 do, 0 and 0.5 do not. Anything
    // else, such as a string or a deleted property, makes the decode invalid.
    bool on = valid.isTrue();
    if (valid.isNumber()) {
        double v = valid.toNumber();
        on = v != 0 && v == double(int64_t(v));
    }
    d.valid = on;
    if (!JS_GetProperty(cx, element, "data", &data)) {
        jsEngine_reportFailure(cx);
        return;
    }
    // The flag has been stored by now, so an element without a string in data keeps its old text
    // but still takes the new valid state.
    if (!data.isString())
        return;
    std::string bytes;
    if (!jsEngine_stringBytes(cx, data.toString(), &bytes))
        return;
    // Longer text is cut to jse_maxDataLength; d.string must have room for one byte more, for the
    // terminator. stringLength is the copied count, so zero bytes inside the text are kept.
    size_t n = std::min(bytes.size(), size_t(jse_maxDataLength));
    std::memcpy(d.string, bytes.data(), n);
    d.string[n] = 0;
    d.stringLength = int(n);
}

// Turns a callback's outcome into the firmware's answer: 0 when it ran and its result takes the
// event, ERR_NOTHANDLED when it is absent, failed or declined.
int takes(bool called, JS::HandleValue result) {
    return called && jsEngine_takes(result) ? 0 : ERR_NOTHANDLED;
}

} // namespace

// ---- setup -----------------------------------------------------------------------------

bool jsReader_init(JSContext *cx, JS::HandleObject global) {
    // Each engine start begins with an empty ring and no emitter, so nothing from a previous
    // engine's commands reaches the new one.
    rtCircBufInit(&responseRing, responseStore, responseBytes);
    responseLevel = 0;
    configureEmitter = nullptr;
    JS::RootedObject obj(cx, JS_NewObject(cx, &readerClass));
    if (!obj)
        return false;
    // From here on a failure may simply return false: jsEngine_start answers it by calling
    // jsReader_finish, which releases this root before the context goes.
    reader = new JS::PersistentRootedObject(cx, obj);
    if (!JS_DefineProperty(cx, global, "reader", obj, JSPROP_ENUMERATE) ||
        !JS_DefineFunctions(cx, obj, readerMethods) ||
        !declare(cx, obj, callbackNames, sizeof callbackNames / sizeof callbackNames[0]))
        return false;
    char hardware[16];
    uintptr_t revision = 0;
    if (owner_readerInfo.getParam(12, &revision) != 0)
        revision = 0;
    // Only the low byte is shown, with at least two digits: 7 gives "07", and 263 also gives "07"
    // because 263 & 0xFF is 7.
    std::snprintf(hardware, sizeof hardware, "%02u", unsigned(revision & 0xFF));
    const char *version = readerText(8, "");
    const char *baseModel = readerText(13, "KX4270DPM");
    const char *model = readerText(14, "");
    const char *readerId = readerText(1, "");
    // These texts are copied once, at engine start, into plain properties. A later change of the
    // reader's information shows only after the next start, and a script can overwrite them.
    if (!defineString(cx, obj, "softwareVersion", version, std::strlen(version)) ||
        !defineString(cx, obj, "baseModel", baseModel, std::strlen(baseModel)) ||
        !defineString(cx, obj, "model", model, std::strlen(model)) ||
        !defineString(cx, obj, "readerId", readerId, std::strlen(readerId)) ||
        !defineString(cx, obj, "hardwareVersion", hardware, std::strlen(hardware)))
        return false;
    // Properties with a getter are computed at each read. Those defined as undefined only reserve
    // the name; of these, decodes is filled by jsReader_onDecodes.
    bool ok =
        JS_DefineProperty(cx, obj, "cabled", getCabled, ignoreWrite, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "locked", getLocked, ignoreWrite, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "startupInclude", getStartupInclude, ignoreWrite,
                          JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "debug", getDebug, setDebug, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "decodes", JS::UndefinedHandleValue, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "green", getIndicator<slotGreen, ioLedGreen>,
                          setIndicator<slotGreen>, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "amber", getIndicator<slotAmber, ioLedAmber>,
                          setIndicator<slotAmber>, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "red", getIndicator<slotRed, ioLedRed>, setIndicator<slotRed>,
                          JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "black", getIndicator<slotBlack, ioLedBlack>,
                          setIndicator<slotBlack>, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "batteryLevel", JS::UndefinedHandleValue, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "charging", JS::UndefinedHandleValue, JSPROP_ENUMERATE) &&
        JS_DefineProperty(cx, obj, "bdAddr", JS::UndefinedHandleValue, JSPROP_ENUMERATE);
    if (!ok)
        return false;
    JS::RootedObject decode(cx, JS_NewObject(cx, &decodeClass));
    JS::RootedObject event(cx, JS_NewObject(cx, &eventClass));
    const char *const eventNames[] = {"type", "input"};
    return decode && event &&
           declare(cx, decode, decodeNames, sizeof decodeNames / sizeof decodeNames[0]) &&
           declare(cx, event, eventNames, 2) &&
           JS_DefineProperty(cx, obj, "decode", decode, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, obj, "event", event, JSPROP_ENUMERATE);
}

void jsReader_finish() {
    // Safe to repeat, since deleting null does nothing. It has to run while the context still
    // exists, because a persistent root must not outlive it.
    delete reader;
    reader = nullptr;
}

JSObject *jsReader_object() {
    // The bare pointer is good only until the next allocation in the engine; jsEngine_callReader
    // roots it before it uses it.
    return reader ? reader->get() : nullptr;
}

// ---- callbacks -----------------------------------------------------------------------------

int jsReader_onDecodes(Decoder_Decodes *decodes) {
    // Hands the decodes to the script as an array and, if the script returns that same array,
    // copies its edits into the decode buffers. Returns 0 when the script took the results and
    // ERR_NOTHANDLED when the firmware is to process them, edited or not.
    JSContext *cx = jsEngine_context();
    if (!cx || !reader || !decodes)
        return ERR_NOTHANDLED;
    // This entry covers the building of the objects and the reading back, where getters of the
    // script can run. The entry inside jsEngine_callReader nests in it and shares its time limit.
    JsEntry entry;
    JS::RootedObject obj(cx, reader->get());
    JS::RootedValue callback(cx);
    // Looked up before anything is built, so that a reader without an onDecodes function costs no
    // objects. jsEngine_callReader looks it up again for the call itself.
    if (!JS_GetProperty(cx, obj, "onDecodes", &callback)) {
        jsEngine_reportFailure(cx);
        return ERR_NOTHANDLED;
    }
    if (!callback.isObject() || !JS::IsCallable(&callback.toObject()))
        return ERR_NOTHANDLED;
    bool skipConfig = jse_skipConfigDecodes();
    JS::RootedValueVector elements(cx);
    // Maps an array position to its place in decodeBuffer. With three decodes of which the middle
    // one is skipped as configuration, passed holds 0 and 2, and the script's element 1 goes back
    // to decodeBuffer[2].
    int passed[decoder_maxDecodes];
    int count = 0;
    for (int i = 0; i < decodes->count && i < decoder_maxDecodes; ++i) {
        const Decoder_DecodeBuffer &d = decodes->decodeBuffer[i];
        if (skipConfig && d.isConfig)
            continue;
        JS::RootedObject o(cx, makeDecode(cx, d));
        char name[24];
        // Numbered by count and not by i, so the names have no gaps when configuration decodes are
        // left out.
        std::snprintf(name, sizeof name, "decode_%d", count);
        if (!o || !JS_DefineProperty(cx, obj, name, o, JSPROP_ENUMERATE) ||
            !elements.append(JS::ObjectValue(*o))) {
            jsEngine_reportFailure(cx);
            return ERR_NOTHANDLED;
        }
        passed[count++] = i;
    }
    // When every decode was skipped the script is not called at all, and the firmware handles
    // them.
    if (count == 0)
        return ERR_NOTHANDLED;
    JS::RootedObject array(cx, JS::NewArrayObject(cx, elements));
    if (!array || !JS_DefineProperty(cx, obj, "decodes", array, JSPROP_ENUMERATE)) {
        jsEngine_reportFailure(cx);
        return ERR_NOTHANDLED;
    }
    JS::RootedValueArray<1> args(cx);
    args[0].setObject(*array);
    JS::RootedValue result(cx);
    if (!jsEngine_callReader("onDecodes", args, &result))
        return ERR_NOTHANDLED; // a failed callback leaves the results to the firmware
    // Compared by identity: only the very array that was passed in counts as handed back. Anything
    // else takes the decodes, including undefined, a copy made with slice, and also false or null,
    // which decline an event in the callbacks that use jsEngine_takes.
    if (!result.isObject() || &result.toObject() != array.get())
        return 0;
    bool isArray = false;
    if (!JS::IsArrayObject(cx, result, &isArray) || !isArray) {
        utility_printStr("Decodes object is no longer an array");
        return ERR_NOTHANDLED;
    }
    uint32_t length = 0;
    // Elements are matched to decodes by position, so after a push or a removal the pairing no
    // longer holds and no edit is used.
    if (!JS::GetArrayLength(cx, array, &length) || length != uint32_t(count)) {
        utility_printStr("decodes array size has changed");
        return ERR_NOTHANDLED;
    }
    for (int k = 0; k < count; ++k) {
        JS::RootedValue element(cx);
        // A failed read or an element that is not an object leaves its decode as it was, and the
        // loop goes on with the others.
        if (!JS_GetElement(cx, array, uint32_t(k), &element)) {
            jsEngine_reportFailure(cx);
            continue;
        }
        if (!element.isObject())
            continue;
        JS::RootedObject e(cx, &element.toObject());
        // The position decides and not the object: if a script swaps two elements, each decode
        // receives the other's flag and text.
        takeBack(cx, e, decodes->decodeBuffer[passed[k]]);
    }
    // Handing the array back means the firmware should carry on with the edited decodes, so this
    // is not reported as taken.
    return ERR_NOTHANDLED;
}

int jsReader_onDecodeAttempt(uint32_t count) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<1> args(cx);
    // Passed as a double because an unsigned count can exceed the range of a 32-bit JS integer.
    // The callback's result is ignored, so it cannot stop the attempt.
    args[0].setNumber(double(count));
    JS::RootedValue result(cx);
    jsEngine_callReader("onDecodeAttempt", args, &result);
    return ERR_NOTHANDLED;
}

int jsReader_onTrigger(int number, int action) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(number);
    args[1].setInt32(action);
    JS::RootedValue result(cx);
    bool called = jsEngine_callReader("onTrigger", args, &result);
    // A handler that returns nothing takes the trigger, since undefined counts as taking it; one
    // that returns false, null or a number from 0 to 3 leaves it to the firmware.
    return takes(called, result);
}

int jsReader_onConfigure(const char *text, int length, int level, Emitter emitter) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader || !text)
        return ERR_NOTHANDLED;
    // A negative length is treated as an empty text, which still reaches the callback.
    JS::RootedString s(cx, jsEngine_newString(cx, text, length < 0 ? 0 : size_t(length)));
    if (!s)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<1> args(cx);
    args[0].setString(s);
    JS::RootedValue result(cx);
    // Set just around the call, so that reader.configure inside the callback runs at the sender's
    // level and answers through the sender's emitter. jsEngine_callReader returns normally even
    // when the script fails, so the reset below is reached and no later command uses an old
    // emitter.
    responseLevel = level;
    configureEmitter = emitter;
    bool called = jsEngine_callReader("onConfigure", args, &result);
    responseLevel = 0;
    configureEmitter = nullptr;
    return takes(called, result);
}

int jsReader_onRawData(const uint8_t *data, uint32_t length) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader || !data)
        return ERR_NOTHANDLED;
    // One character per byte, with the given length, so binary data with zero bytes arrives whole.
    JS::RootedString s(cx, jsEngine_newString(cx, reinterpret_cast<const char *>(data), length));
    if (!s)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<2> args(cx);
    args[0].setString(s);
    args[1].setNumber(double(length));
    JS::RootedValue result(cx);
    bool called = jsEngine_callReader("onRawData", args, &result);
    return takes(called, result);
}

int jsReader_onPowerChange(uint32_t mode) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader)
        return ERR_NOTHANDLED;
    lastPowerMode = mode;
    JS::RootedValueArray<1> args(cx);
    args[0].setNumber(double(mode));
    JS::RootedValue result(cx);
    bool called = jsEngine_callReader("onPowerChange", args, &result);
    return takes(called, result);
}

// The text is both input and output: its buffer must hold jse_maxDataLength + 1 bytes, as a
// returned string is written over it whatever the old length was.
int jsReader_onBatchOffload(char *text) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader || !text)
        return ERR_NOTHANDLED;
    JS::RootedString s(cx, jsEngine_newString(cx, text));
    if (!s)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<1> args(cx);
    args[0].setString(s);
    JS::RootedValue result(cx);
    if (!jsEngine_callReader("onBatchOffload", args, &result))
        return ERR_NOTHANDLED;
    // A result that is no string takes the record, and here that includes false, null and
    // undefined. A returned string replaces the text, and ERR_NOTHANDLED lets the firmware go on
    // with it.
    if (!result.isString())
        return 0;
    std::string bytes;
    if (!jsEngine_stringBytes(cx, result.toString(), &bytes))
        return ERR_NOTHANDLED;
    size_t n = std::min(bytes.size(), size_t(jse_maxDataLength));
    std::memcpy(text, bytes.data(), n);
    // No length goes back to the caller, so the terminator alone marks the end, and a zero byte
    // within the script's string would shorten the text.
    text[n] = 0;
    return ERR_NOTHANDLED;
}

int jsReader_onBatchStore(const char *text) {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader || !text)
        return ERR_NOTHANDLED;
    JS::RootedString s(cx, jsEngine_newString(cx, text));
    if (!s)
        return ERR_NOTHANDLED;
    JS::RootedValueArray<1> args(cx);
    args[0].setString(s);
    JS::RootedValue result(cx);
    // Informs the script only: whatever it returns, the answer is ERR_NOTHANDLED and the firmware
    // goes on with the record.
    jsEngine_callReader("onBatchStore", args, &result);
    return ERR_NOTHANDLED;
}

void jsReader_tick10Hz() {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader)
        return;
    JS::RootedValue result(cx);
    // Each tick is an engine entry of its own with its own run limit, unless one is already
    // active. A missing handler is passed over silently.
    jsEngine_callReader("tick10Hz", JS::HandleValueArray::empty(), &result);
}

void jsReader_periodic() {
    JSContext *cx = jsEngine_context();
    if (!cx || !reader)
        return;
    JS::RootedValue result(cx);
    jsEngine_callReader("periodic", JS::HandleValueArray::empty(), &result);
}
