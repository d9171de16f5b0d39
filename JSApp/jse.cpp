// The JavaScript task: its settings, its loop (idle, engine start, script
// library, application, serving callbacks, engine stop), the notifier that
// bridges the reader's notifications to its queue, and the bookkeeping of
// the engine allocator. The engine itself is behind jsEngine.h.
#include "JSApp/jse.h"

#include <cstdio>
#include <cstring>

#include "JSApp/jsEngine.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/input/input.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/feedback/feedback.h"
#include "common/os/osCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "kxerrors.h"
#include "rt/rtCircBuf.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Carries work from other tasks onto the one task that enters the script engine. The notify
// functions check a notification and post its pointer or a copy as an event. The script task wakes
// in jse_sleepCode, drains the queue through handleEvent, calls the matching jsReader function and
// reports the outcome with complete, so the firmware can go on with what the script left.
// runJavaScript decides whether the task idles or runs an engine, and currentScript holds the text
// the next run takes. A change of script or setting therefore takes effect when the current sleep
// ends, and runEngine then stops the engine on its own task.
void (*hook_onJsInit)(void *context, void *global) = nullptr;

namespace {

const char kFile[] = "JSApp/jse";
const char startupFileName[] = ".startup.js";
const char defaultFileName[] = ".default.js";
const char libraryFileName[] = ".jseLib.js";
// The place holder is filled with startupFileName in taskFunc_jse. The room reserved there depends
// on the length of this text, so the two must change together.
const char startupFormat[] =
    "if(!include(\"%s\")){alert('Installation problem: bad or missing startup script.');}";
// Follows an application that failed under a name other than the two built-in ones, or under no
// name. It asks for .default.js by name, so a failure of that file is then recognised by its name
// in runEngine.
const char recoveryScript[] = "alert('The script contained an error and failed to run. The "
                              "default application will be restarted now.');"
                              "reader.runScript('.default.js');";
const char failureScript[] = "alert('Installation problem: bad or missing default application.');";
const char libraryProblem[] = "\nInstallation problem:\r\nbad or missing JS library";

// Both waits of the task, idle and in jse_sleepCode, use this one set and clear what they took
// from it. A new signal must be added here, or it will not wake the task.
constexpr RTSignals jseSignals = RTSignals(sig_event) | RTSignals(sig_jsePeriodic) |
                                 RTSignals(sig_jseRestart) | RTSignals(sig_jseTimeout) |
                                 RTSignals(sig_jseTick10Hz);

// sleepForever_ms is about 24.8 days, and one more millisecond still fits the unsigned timer
// value. When it does run out, runEngine simply sleeps again. maxScriptBytes is exclusive: a file
// of exactly 0x1000000 bytes is refused.
enum : uint32_t {
    periodicStep_ms = 10,
    tenHertz_ms = 100,
    sleepForever_ms = 0x7FFFFFFF,
    maxScriptBytes = 0x1000000, // a script file larger than the chip's RAM is not read
};

// Settings (JseParam_).
uint32_t moduleID = 0;
uint32_t enableJavaScript = 1;
bool allowProcessing = true;
char startupIncludeFileName[jse_maxNameLength + 1] = ".default.js";
uint32_t jsRunTimeSize = 2048;
uint32_t periodicInterval = 1000;
int debugMode = jseDebug_messageLog;
bool skipConfigDecodes = true;
char scriptName[jse_maxNameLength + 1];

// The task.
volatile bool runJavaScript = false;
bool inited = false;
bool appRunning = false; // the notifier and the periodic item are registered
char *currentScript = nullptr;
char *currentScriptName = nullptr;
char *startupScript = nullptr;
// False just while the task waits for a signal, idle or inside jse_sleepCode; set again on each
// wake before events are served.
volatile bool isBusy = false;
int gExitCode = 0;
RTCircBuf jseQueue;
Event jseQueueStorage[maxQueuedEvents];
RTCircBuf decodesBuffer;
uint8_t *decodesBlock = nullptr;
Periodic periodFunc;
bool periodicStarted = false;
uint32_t lastPeriodic = 0;
uint32_t lastTenHertzTick = 0;
char errMsgBuf[256];
void (*phaseHook)(int) = nullptr;
uint32_t runLimitOverride = 0;

// The engine allocator's bookkeeping.
uint32_t maxMemory = 0;
uint32_t peakMemory = 0;
// Counts the four header bytes of each block too, so a request for 100 bytes adds 104.
uint32_t inUseMemory = 0;
// Keeps the over-limit report to one until jseMalloc_setMaxMemory sets a limit again.
bool limitReported = false;

void phase(int p) {
    if (phaseHook)
        phaseHook(p);
}

// Script messages with a formatted text.
void debugPrintf(const char *format, const char *a, const char *b = "") {
    std::snprintf(errMsgBuf, sizeof errMsgBuf, format, a, b);
    jseDebugPrint(errMsgBuf);
}

// A name the file system takes: 1 to 255 characters, no directory part.
bool validName(const char *name) {
    if (!name)
        return false;
    size_t n = 0;
    // The length test comes first, so no byte past index jse_maxNameLength is read from an
    // overlong name. With "a/b" the loop stops at n = 1 on the slash, which is not a terminator,
    // so the name is refused; an empty name stops at n = 0.
    while (n <= jse_maxNameLength && name[n] && name[n] != '/')
        ++n;
    return n >= 1 && n <= jse_maxNameLength && !name[n];
}

// The text must not be null. The caller owns the copy and releases it with freeWrap; null means
// that the allocation failed.
char *copyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mallocWrap(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// A whole file in a new heap block with a terminating zero; null when it
// cannot be sized, allocated or read.
char *readWholeFile(const char *name, uint32_t *size) {
    if (!validName(name))
        return nullptr;
    uint32_t n = 0;
    // The call without a buffer asks for the size alone. The upper bound also keeps n + 1 from
    // overflowing in the allocation below.
    if (fileSystem_readFile(name, nullptr, &n, 0) != 0 || n >= maxScriptBytes)
        return nullptr;
    char *text = static_cast<char *>(mallocWrap(size_t(n) + 1));
    if (!text)
        return nullptr;
    uint32_t got = n;
    // An empty file skips the second read and yields an empty string, not null. A count that
    // differs from the first answer means the text is not the one that was measured, so it is
    // dropped.
    if (n &&
        (fileSystem_readFile(name, reinterpret_cast<uint8_t *>(text), &got, 0) != 0 || got != n)) {
        freeWrap(text);
        return nullptr;
    }
    text[n] = 0;
    *size = n;
    return text;
}

// Frees the old text before copying, so the argument must not point into currentScript. The name
// is cleared because the new text comes from no file; it then runs as "anonymous". When the copy
// fails, runJavaScript is cleared and the task goes idle instead of starting an engine with no
// text.
int resetCurrentScript(const char *text) {
    freeWrap(currentScript);
    currentScript = copyText(text);
    freeWrap(currentScriptName);
    currentScriptName = nullptr;
    if (!currentScript) {
        runJavaScript = false;
        std::snprintf(errMsgBuf, sizeof errMsgBuf, "%s() ERR: Failed to strdup pScript\r\n",
                      "resetCurrentScript");
        utility_printStrNoCR(errMsgBuf);
        log_assertionFailure("currentScript", kFile, __LINE__, false);
        return ERR_NOMEM;
    }
    return 0;
}

// inited becomes true once runEngine has got through the library stage, whether or not that
// worked. It stays true between engine runs, so it does not tell that an engine is running now.
bool accepting() {
    return enableJavaScript && inited;
}

// ---- the notifier ----------------------------------------------------------------

// A notification the queue cannot take is left to the firmware: taken and
// never finished, it would be lost (and a decode set never freed).
int32_t postOrPass(EventType type, uintptr_t w, uint64_t l = 0) {
    return event_post(type, w, l) ? 0 : ERR_NOTHANDLED;
}

int32_t notifyDecode(NotificationParams p) {
    if (!accepting() || !allowProcessing)
        return ERR_NOTHANDLED;
    if (!p.param1) {
        utility_printStr("Unexpect JSE onDecodes input");
        return ERR_NOTHANDLED;
    }
    // The decode set is not copied: its address travels in the event and comes back in param1 when
    // handleEvent reports completion. Answering 0 here means the script task owes that report.
    return postOrPass(event_jseOnDecode, p.param1);
}

int32_t notifyDecodeAttempt(NotificationParams p) {
    if (!accepting() || !allowProcessing)
        return ERR_NOTHANDLED;
    return postOrPass(event_jseOnDecodeAttempt, p.param1);
}

int32_t notifyTrigger(NotificationParams p) {
    if (!accepting())
        return ERR_NOTHANDLED;
    return postOrPass(event_jseOnTrigger, p.param1, p.param2);
}

int32_t notifyConfigure(NotificationParams p) {
    if (!enableJavaScript)
        return ERR_NOTHANDLED;
    if (!p.param1) {
        utility_printStr("Unexpected JSE onConfigure input");
        return ERR_NOTHANDLED;
    }
    // An event has room for two values and a configure notification needs four, so the parameters
    // travel in a heap block. Once posted, the block belongs to handleEvent, which frees it; if
    // the queue refuses it, it is freed here. The text behind param1 is not copied with it.
    NotificationParams *copy = static_cast<NotificationParams *>(mallocWrap(sizeof p));
    if (!copy)
        return ERR_NOTHANDLED;
    *copy = p;
    if (!event_post(event_jseOnConfigure, reinterpret_cast<uintptr_t>(copy), 0)) {
        freeWrap(copy);
        return ERR_NOTHANDLED;
    }
    return 0;
}

int32_t notifyRawData(NotificationParams p) {
    if (!accepting())
        return ERR_NOTHANDLED;
    // The length is checked before posting, since the event carries it unchanged to the script
    // callback. A length equal to rawCommandBufSize is still accepted.
    if (!p.param1 || p.param2 > rawCommandBufSize) {
        utility_printStr("Unexpected JSE onRawData input");
        return ERR_NOTHANDLED;
    }
    return postOrPass(event_jseOnRawData, p.param1, p.param2);
}

int32_t notifyPowerChange(NotificationParams p) {
    if (!accepting())
        return ERR_NOTHANDLED;
    if (p.param1 > 3) {
        utility_printStr("Unexpect JSE onPowerChange input");
        return ERR_NOTHANDLED;
    }
    return postOrPass(event_jseOnPwrChng, p.param1);
}

int32_t notifyBatchOffload(NotificationParams p) {
    if (!accepting() || !allowProcessing)
        return ERR_NOTHANDLED;
    if (!p.param1) {
        utility_printStr("Unexpected JSE onBatchOffload input");
        return ERR_NOTHANDLED;
    }
    return postOrPass(event_jseOnBatchOffload, p.param1);
}

// Batch data to store always goes on to the firmware at once; the script
// sees a copy of the text later, on the script task (the engine is never
// entered from the notifying task).
int32_t notifyBatchStore(NotificationParams p) {
    if (!accepting() || !allowProcessing)
        return ERR_NOTHANDLED;
    const char *text = reinterpret_cast<const char *>(p.param1);
    if (!text) {
        utility_printStr("Unexpected JSE batchOnStore input");
        return ERR_NOTHANDLED;
    }
    char *copy = copyText(text);
    // A posted copy is freed by handleEvent after the script has seen it. A failed allocation or a
    // full queue costs just the script's view of the text; the answer to the firmware is the same
    // in each case.
    if (copy && !event_post(event_jseOnBatchStore, reinterpret_cast<uintptr_t>(copy), 0))
        freeWrap(copy);
    return ERR_NOTHANDLED;
}

// The inner braces fill the handler table by position, so a handler moved by one entry would
// receive the parameters of another kind. Registration, removal and completion all use the address
// of this one object.
Notifier jseNotifier = {{nullptr, notifyTrigger, notifyDecode, notifyDecodeAttempt,
                         notifyBatchStore, notifyBatchOffload, notifyConfigure, notifyRawData,
                         notifyPowerChange, nullptr, nullptr},
                        notify_priorityJse};

// ---- events ----------------------------------------------------------------------

void complete(NotifyType kind, NotificationParams p, int r) {
    // Each value except ERR_NOTHANDLED counts as taken, error codes of the callback included.
    p.handled = r != ERR_NOTHANDLED;
    notify_handlingComplete(kind, p, &jseNotifier);
}

// Turns a port into the trigger number the script sees. The first match wins if two inputs share a
// port. For a port that is none of the three, -1 keeps handleEvent from calling the script, yet
// the notification is still completed as not handled.
int triggerNumber(uint32_t port) {
    if (port == uint32_t(input_getPort(inputTrigger)))
        return 0;
    if (port == uint32_t(input_getPort(inputMainTrigger)))
        return 1;
    if (port == uint32_t(input_getPort(inputSecTrigger)))
        return 2;
    return -1;
}

int handleEvent(const Event &e) {
    NotificationParams p{};
    switch (e.type) {
    case event_jseRunScript:
        // Must come before the call below, because jse_runScriptCode refuses to load anything
        // while runJavaScript is false.
        runJavaScript = enableJavaScript != 0;
        jse_runScriptCode(reinterpret_cast<const char *>(e.wParam));
        return 0;
    // The setting is copied to runJavaScript here, on the script task, and not where it was
    // changed. Switching JavaScript off thus lets the callback in progress return first;
    // jse_sleepCode looks at the flag after the queue is drained and ends the run.
    case event_jseUpdateParams:
        if (e.wParam == 0)
            runJavaScript = enableJavaScript != 0;
        return 0;
    case event_jseUpgrade:
        jse_upgradeNotify(int(e.wParam));
        return 0;
    case event_jseUserEvent:
        event_post(event_userCommand, e.wParam, e.lParam);
        return 0;
    case event_jseOnDecode: {
        int r = jsReader_onDecodes(reinterpret_cast<Decoder_Decodes_ *>(e.wParam));
        p.param1 = e.wParam;
        complete(notify_decode, p, r);
        return 0;
    }
    case event_jseOnDecodeAttempt:
        jsReader_onDecodeAttempt(uint32_t(e.wParam));
        return 0;
    case event_jseOnRawData: {
        int r = jsReader_onRawData(reinterpret_cast<const uint8_t *>(e.wParam), uint32_t(e.lParam));
        p.param1 = e.wParam;
        p.param2 = uintptr_t(e.lParam);
        complete(notify_rawData, p, r);
        return 0;
    }
    case event_jseOnTrigger: {
        int number = triggerNumber(uint32_t(e.wParam));
        int r = ERR_NOTHANDLED;
        if (number >= 0 && e.lParam <= 2)
            r = jsReader_onTrigger(number, int(e.lParam));
        p.param1 = e.wParam;
        p.param2 = uintptr_t(e.lParam);
        complete(notify_trigger, p, r);
        return 0;
    }
    case event_jseOnPwrChng: {
        int r = jsReader_onPowerChange(uint32_t(e.wParam));
        p.param1 = e.wParam;
        // Stricter than complete(): 0 alone counts as handled. A callback result of 5 would be
        // handled for the other kinds, but is not handled for a power change.
        p.handled = r == 0;
        notify_handlingComplete(notify_powerChange, p, &jseNotifier);
        return 0;
    }
    case event_jseOnConfigure: {
        NotificationParams *block = reinterpret_cast<NotificationParams *>(e.wParam);
        if (!block)
            return 0;
        // The block is copied and freed before the script is called, so nothing has to be released
        // after the callback, however long it sleeps.
        p = *block;
        freeWrap(block);
        int r = jsReader_onConfigure(reinterpret_cast<const char *>(p.param1), int(p.param2),
                                     int(intptr_t(p.param3)), reinterpret_cast<Emitter>(p.param4));
        complete(notify_configure, p, r);
        return 0;
    }
    case event_jseOnBatchOffload: {
        // The script may replace the text in place, so the same pointer goes back in param1 with
        // the result. param2 repeats whether the script took it.
        int r = jsReader_onBatchOffload(reinterpret_cast<char *>(e.wParam));
        p.param1 = e.wParam;
        p.param2 = r != ERR_NOTHANDLED;
        complete(notify_batchOffload, p, r);
        return 0;
    }
    // No completion is reported, because notifyBatchStore has already answered that the firmware
    // should go on. The text is the private copy made there, and its life ends here.
    case event_jseOnBatchStore: {
        char *text = reinterpret_cast<char *>(e.wParam);
        if (text)
            jsReader_onBatchStore(text);
        freeWrap(text);
        return 0;
    }
    default: {
        char line[48];
        std::snprintf(line, sizeof line, "unhandled jse_event: %lx",
                      static_cast<unsigned long>(e.type & 0xF));
        utility_printStr(line);
        return 1;
    }
    }
}

void drainEvents() {
    // One signal can stand for several queued events, so the queue is emptied on each wake. A
    // callback that sleeps enters this loop again from inside handleEvent; the inner loop then
    // takes the later events, and the outer one goes on with what is left.
    for (Event e = event_getGroup(jse_queueGroup); e.type != event_none;
         e = event_getGroup(jse_queueGroup)) {
        handleEvent(e);
        jse_handleEventComplete(e);
    }
}

// ---- periodic work ---------------------------------------------------------------

void jsePeriodic(Periodic *item, uint32_t now, uint32_t) {
    // When scripts are off, the item removes itself. Otherwise this function just sends signals,
    // and the callbacks run later on the script task. The first call after a start sets the
    // reference time, so the first periodic callback waits a full interval.
    if (!runJavaScript) {
        periodicStarted = false;
        periodic_unregister(item);
        return;
    }
    if (!periodicStarted) {
        periodicStarted = true;
        lastPeriodic = now;
    } else if (now - lastPeriodic > periodicInterval) {
        // Restarts the interval at the present time. With an interval of 1000 and calls 10 ms
        // apart, a reference of 5000 does not fire at 6000, since the test is "greater than", but
        // fires at 6010, which becomes the new reference.
        lastPeriodic = now;
        jsCodePeriodic();
    }
    if (now - lastTenHertzTick > tenHertz_ms) {
        // Advances by the nominal step instead of to now, so delays do not add up. From 5000 the
        // tick fires at 5110 and the reference becomes 5100; the next fires at 5210, which keeps
        // 100 ms on average.
        lastTenHertzTick += tenHertz_ms;
        jsCodeTick10Hz();
    }
}

// ---- the task --------------------------------------------------------------------

void stopEngine() {
    utility_printStr("jsQuit");
    jsEngine_stop();
}

// One engine run: library, application, serving, stop. The library is
// read before the engine starts: without it there is nothing to start.
void runEngine() {
    uint32_t libSize = 0;
    char *library = readWholeFile(libraryFileName, &libSize);
    if (!library) {
        log_writeError(libraryProblem);
        jsReader_print(libraryProblem);
        // With the flag still set, the task loop would call runEngine again at once and repeat the
        // failure without end. Cleared, it sends the task back to waiting for an event.
        runJavaScript = false;
        inited = true;
        return;
    }
    if (!jsEngine_start()) {
        freeWrap(library);
        runJavaScript = false;
        inited = true;
        return;
    }
    if (hook_onJsInit)
        hook_onJsInit(jse_getContext(), nullptr);
    bool libraryRan = jse_runScript(library, libSize, libraryFileName);
    freeWrap(library);
    if (!libraryRan) {
        runJavaScript = false;
        inited = true;
        stopEngine();
        return;
    }
    // Must precede the registration below: accepting() turns most notifications away until this is
    // set.
    inited = true;
    // Starts the 10 Hz reference at the present. An old value would make jsePeriodic send a tick
    // on each call until the reference had caught up.
    lastTenHertzTick = rtc_now_ms();
    periodicStarted = false;
    periodic_register(&periodFunc, false);
    // Registered before the application runs, so notifications that arrive while its top-level
    // code is running are queued, and can be served if that code sleeps.
    notify_registerNotifier(&jseNotifier);
    appRunning = true;
    if (jse_runScript(currentScript, currentScript ? std::strlen(currentScript) : 0,
                      currentScriptName)) {
        // Serving happens inside jse_sleepCode, which gives false on a restart or when scripts
        // were switched off. In the restart case runJavaScript is still true, so the task loop
        // starts a fresh engine with whatever currentScript then holds.
        while (runJavaScript && jse_sleepCode(sleepForever_ms))
            jse_runComplete();
        notify_unregisterNotifier(&jseNotifier);
        periodic_unregister(&periodFunc);
    } else {
        notify_unregisterNotifier(&jseNotifier);
        // Chooses what the next run shows. After a failed "shop.js" the recovery script asks for
        // .default.js. If .default.js itself failed under its name, asking for it again would go
        // round in a circle, so the failure script just reports the problem.
        bool builtIn = currentScriptName && (std::strcmp(currentScriptName, startupFileName) == 0 ||
                                             std::strcmp(currentScriptName, defaultFileName) == 0);
        resetCurrentScript(builtIn ? failureScript : recoveryScript);
    }
    appRunning = false;
    stopEngine();
}

} // namespace

// ---- settings --------------------------------------------------------------------

uint32_t jse_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int jse_setParam(int index, uintptr_t value) {
    int r = 0;
    switch (index) {
    case jseParam_enableJavaScript:
        enableJavaScript = uint32_t(value);
        event_post(event_jseUpdateParams, 0, 0);
        break;
    case jseParam_startupInclude: {
        const char *name = reinterpret_cast<const char *>(value);
        // Both a null pointer and the "no value" mark select the default name; testing for them
        // first keeps the mark from being read as a string address.
        if (!name || value == configMgr_noValue)
            name = defaultFileName;
        std::snprintf(startupIncludeFileName, sizeof startupIncludeFileName, "%s", name);
        break;
    }
    case jseParam_allowProcessing:
        allowProcessing = value != 0;
        break;
    case jseParam_runtimeSizeKb:
        jsRunTimeSize = uint32_t(value);
        break;
    case jseParam_periodicInterval:
        periodicInterval = uint32_t(value);
        break;
    case jseParam_maxMemory:
        jseMalloc_setMaxMemory(uint32_t(value));
        break;
    case jseParam_peakMemory:
        jseMalloc_setPeakMemory(0);
        break;
    case jseParam_debugMode:
        // Keeps the low 32 bits as a signed number, so a negative mode stays negative and
        // jse_setDebugMode ignores it. An ignored mode still answers 0 here.
        jse_setDebugMode(int(int32_t(uint32_t(value))));
        break;
    case jseParam_skipConfigDecodes:
        skipConfigDecodes = value != 0;
        break;
    case jseParam_restartJavaScript:
        if (uint32_t(value) == 1)
            event_post(event_jseRestart, 0, 0);
        break;
    case jseParam_executeScript: {
        if (value == configMgr_noValue)
            break;
        const char *name = reinterpret_cast<const char *>(value);
        if (!name || !*name) {
            r = ERR_INVAL;
            break;
        }
        // handleEvent copies this setting to runJavaScript before it loads the script, so asking
        // for a script by name also turns JavaScript on.
        enableJavaScript = 1;
        // The event carries an address that is read later on the script task, so the name is kept
        // in a static buffer that outlives this call. The copy may be cut short; the check below
        // looks at the full name, so a 300-character name cannot match a file named by its first
        // part.
        std::snprintf(scriptName, sizeof scriptName, "%s", name);
        uint32_t size = 0;
        // A name the file system could not hold is not found either.
        if (!validName(name) || fileSystem_readFile(scriptName, nullptr, &size, 0) != 0) {
            debugPrintf("ERROR: Script '%.200s' not found.\r\n", scriptName);
            feedback_error();
            r = ERR_NODATA;
            break;
        }
        event_post(event_jseRunScript, reinterpret_cast<uintptr_t>(scriptName), 0);
        break;
    }
    default:
        r = ERR_INVAL;
        break;
    }
    return jse_setParamComplete(index, value, r);
}

int jse_getParam(int index, uintptr_t *out) {
    int r = 0;
    // Text settings are given as the address of the live buffer, not as a copy. The restart and
    // execute settings are actions with nothing to read, so they end in the default case, which
    // leaves *out untouched.
    switch (index) {
    case jseParam_enableJavaScript:
        *out = enableJavaScript;
        break;
    case jseParam_startupInclude:
        *out = reinterpret_cast<uintptr_t>(startupIncludeFileName);
        break;
    case jseParam_allowProcessing:
        *out = allowProcessing ? 1 : 0;
        break;
    case jseParam_runtimeSizeKb:
        *out = jsRunTimeSize;
        break;
    case jseParam_periodicInterval:
        *out = periodicInterval;
        break;
    case jseParam_maxMemory:
        *out = jseMalloc_getMaxMemory();
        break;
    case jseParam_peakMemory:
        *out = jseMalloc_getPeakMemory();
        break;
    case jseParam_debugMode:
        *out = uintptr_t(debugMode);
        break;
    case jseParam_skipConfigDecodes:
        *out = skipConfigDecodes ? 1 : 0;
        break;
    default:
        r = ERR_INVAL;
        break;
    }
    return jse_getParamComplete(index, out, r);
}

const char *jse_getStartupInclude() {
    return startupIncludeFileName;
}

int jse_getDebugMode() {
    return debugMode;
}

void jse_setDebugMode(int mode) {
    if (mode >= jseDebug_messageLog && mode <= jseDebug_console)
        debugMode = mode;
}

bool jse_skipConfigDecodes() {
    return skipConfigDecodes;
}

bool jse_isBusy() {
    return jse_isBusyComplete(isBusy);
}

uint32_t jse_heapLimit(uint32_t startupBytes) {
    uint64_t room = uint64_t(jsRunTimeSize < jse_minRuntimeKb ? jse_minRuntimeKb : jsRunTimeSize);
    // Worked in 64 bits because kilobytes times 1024 can pass 32 bits. With 500000 startup bytes
    // and 2048 KB (if not below the minimum) the limit is 500000 + 2097152 = 2597152; a maxMemory
    // of 1000000 lowers it to 1000000, and a maxMemory of 0 means no cap.
    uint64_t limit = uint64_t(startupBytes) + room * 1024;
    if (maxMemory && maxMemory < limit)
        limit = maxMemory;
    return limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(limit);
}

uint32_t jse_runLimit() {
    return runLimitOverride ? runLimitOverride : uint32_t(jse_runLimitMs);
}

// ---- messages --------------------------------------------------------------------

void jseDebugPrint(const char *text) {
    if (!text)
        return;
    switch (debugMode) {
    case jseDebug_hostMessage:
        protocol_sendMessage(text, uint32_t(std::strlen(text)));
        break;
    case jseDebug_console:
        utility_printStr(text);
        break;
    default:
        log_writeMessage(text);
        break;
    }
}

void jsReader_print(const char *text) {
    jseDebugPrint(text);
}

void jse_scriptError() {
    feedback_error();
    // Stops by way of the setting and an event, so the engine is not torn down under the script
    // code that is still on the stack. JavaScript then stays off until the setting is turned on
    // again.
    enableJavaScript = 0;
    event_post(event_jseUpdateParams, 0, 0);
    gExitCode = 3;
}

// ---- applications and waiting ------------------------------------------------------

bool jse_runScriptCode(const char *name) {
    if (!runJavaScript) {
        debugPrintf("%s: Failed to run script: '%.200s', ERR: JavaScript disabled.\r\n",
                    "jsCodeRunScript", name ? name : "");
        return jse_runScriptCodeComplete(false);
    }
    // Copied before the old name is freed, since the argument may be currentScriptName itself. A
    // null name stays null and fails in readWholeFile.
    char *copy = name ? copyText(name) : nullptr;
    freeWrap(currentScriptName);
    currentScriptName = copy;
    uint32_t size = 0;
    char *text = readWholeFile(currentScriptName, &size);
    if (!text) {
        debugPrintf("%s: Failed to run script: '%.200s'\r\n", "jsCodeRunScript",
                    currentScriptName ? currentScriptName : "");
        return jse_runScriptCodeComplete(false);
    }
    // Replaced only after the new file was read in full, so a missing file leaves the present text
    // in place. The restart signal then ends the sleep, and the next engine run takes the new
    // text.
    freeWrap(currentScript);
    currentScript = text;
    rtSigSend_(task_jse, sig_jseRestart);
    return jse_runScriptCodeComplete(true);
}

// Sleeps nest (a callback served while a script sleeps may sleep too):
// each has its own timer, and each checks its own time after every wake,
// also after the callbacks it served, so a wake taken by an inner sleep is
// never lost to the outer one.
bool jse_sleepCode(uint32_t ms) {
    uint32_t start = rtc_now_ms();
    RTPeriod sleepTimer;
    rtPeriodInit(&sleepTimer, 0, task_jse, sig_jseTimeout);
    // One millisecond more than asked, so that the elapsed time has reached ms when the timer
    // wakes the task: a sleep of 100 starts a timer of 101. The timer is not started again in the
    // loop, so a wake that came too early would leave nothing to end the sleep.
    rtPeriodStart_(&sleepTimer, ms + 1);
    bool result = true;
    for (;;) {
        isBusy = false;
        RTSignals s = rtSigWait_(jseSignals);
        // Cleared before the work is done: a signal sent while events are being served stays
        // pending for the next wait. Clearing afterwards would lose it.
        rtSigReset_(s & jseSignals);
        isBusy = true;
        if (s & sig_event)
            drainEvents();
        // Tested after the drain, because an event may just have switched scripts off, and before
        // the tick callbacks, so they are not called in a run that is ending.
        if (!runJavaScript || (s & sig_jseRestart)) {
            result = false;
            break;
        }
        if (s & sig_jseTick10Hz)
            jsReader_tick10Hz();
        if (s & sig_jsePeriodic)
            jsReader_periodic();
        // The unsigned difference stays right when the millisecond clock wraps. Earlier wakes
        // serve their signals and go back to waiting for the rest of the time.
        if (rtc_now_ms() - start >= ms)
            break;
    }
    rtPeriodStop(&sleepTimer);
    return jse_sleepCodeComplete(result);
}

void jse_upgradeNotify(int type) {
    // Type 1 takes the notifier out and type 0 puts it back, but only while an application is
    // being served; otherwise notifications would be queued with no engine to answer them. Other
    // types are just passed on.
    if (type == 1)
        notify_unregisterNotifier(&jseNotifier);
    else if (type == 0 && appRunning)
        notify_registerNotifier(&jseNotifier);
    jse_upgradeNotifyComplete(type);
}

void jsCodeTick10Hz() {
    if (task_jse)
        rtSigSend_(task_jse, sig_jseTick10Hz);
}

void jsCodePeriodic() {
    if (task_jse)
        rtSigSend_(task_jse, sig_jsePeriodic);
}

void *taskFunc_jse(void *) {
    utility_printStr("Starting Jse Task");
    periodFunc = Periodic{};
    list_init(&periodFunc.node);
    periodFunc.period_ms = periodicStep_ms;
    periodFunc.func = jsePeriodic;
    // The queue is set up and added to its group before os_syncInit reports the end of
    // initialisation, so tasks that wait for that point find it ready.
    rtCircBufInit(&jseQueue, jseQueueStorage, eventQueueBytes);
    event_addQueue(jse_queueGroup, &jseQueue);
    decodesBlock = static_cast<uint8_t *>(mallocWrap(jse_decodesBufferBytes));
    if (!decodesBlock)
        log_assertionFailure("decodesBuffer", kFile, __LINE__, true);
    rtCircBufInit(&decodesBuffer, decodesBlock, jse_decodesBufferBytes);
    freeWrap(currentScriptName);
    currentScriptName = nullptr;
    jse_initComplete();
    phase(0);
    os_syncInit(sig_jseTaskInitFinished);

    // 83 is the size of startupFormat with its terminator and the two characters of the place
    // holder. With the 11 characters of ".startup.js" this reserves 94 bytes, of which 92 are
    // used.
    size_t room = std::strlen(startupFileName) + 83;
    startupScript = static_cast<char *>(mallocWrap(room));
    if (startupScript) {
        std::snprintf(startupScript, room, startupFormat, startupFileName);
    } else {
        utility_printStr("MALLOC Failed! Cannot allocate memory for startup script!");
        runJavaScript = false;
    }
    jse_openComplete();
    phase(1);
    os_syncOpen(sig_jseTaskOpenFinished);
    phase(2);

    for (;;) {
        if (!runJavaScript) {
            isBusy = false;
            RTSignals s = rtSigWait_(jseSignals);
            rtSigReset_(s & jseSignals);
            isBusy = true;
            if (s & sig_event) {
                drainEvents();
                // Leaving idle loads a fresh copy of the startup text. startupScript itself is
                // kept as the master, since running a text may change its buffer.
                if (runJavaScript) {
                    if (!startupScript || resetCurrentScript(startupScript) != 0) {
                        utility_printStr(
                            "CRITICAL ERROR: Could not allocate memory for startup script");
                        runJavaScript = false;
                    }
                }
            }
            if (!runJavaScript)
                continue;
        }
        runEngine();
    }
}

// ---- the engine allocator ------------------------------------------------------------

void *jse_safeMalloc(size_t size) {
    // Four bytes in front of each block hold its total size, which free and realloc need for the
    // count. With a limit of 1000 and 900 in use, a request for 96 reaches exactly 1000 and
    // passes; 97 is refused.
    uint64_t want = uint64_t(inUseMemory) + size + 4;
    if ((maxMemory && want > maxMemory) || want > 0xFFFFFFFFu) {
        if (!limitReported) {
            // Set before the report, because the report runs the garbage collector, and a refusal
            // during that collection must not start another report. The request itself is refused
            // even if the collection released memory.
            limitReported = true;
            log_writeMessage("jse: jse_safeMalloc above limit\n");
            jse_writeAllocStatsWithGc();
            log_writeMessage("wrote .allocStats\n");
        }
        return nullptr;
    }
    uint8_t *block = static_cast<uint8_t *>(mallocWrap(size + 4));
    if (!block)
        return nullptr;
    uint32_t total = uint32_t(size + 4);
    std::memcpy(block, &total, 4);
    inUseMemory += total;
    jseMalloc_notePeak(inUseMemory);
    return block + 4;
}

void *jse_safeCalloc(size_t count, size_t size) {
    // Refuses a product that does not fit 32 bits before it is formed. For 65536 times 65536 the
    // quotient is 65535, so the count is too large; a 32-bit product would have wrapped to 0. A
    // size of 0 skips the division.
    if (size && count > size_t(0xFFFFFFFFu) / size)
        return nullptr;
    void *p = jse_safeMalloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void *jse_safeRealloc(void *block, size_t size) {
    if (!block)
        return jse_safeMalloc(size);
    // The block must come from this allocator: its header lies four bytes before the address given
    // out.
    uint8_t *base = static_cast<uint8_t *>(block) - 4;
    uint32_t old = 0;
    std::memcpy(&old, base, 4);
    // The old total is taken off first, so just the growth counts against the limit. With 1000 in
    // use and a block of total 104 resized to 200, the new count is 1000 - 104 + 204 = 1100. Both
    // failure exits leave the count as it was.
    uint64_t want = uint64_t(inUseMemory) - old + size + 4;
    if ((maxMemory && want > maxMemory) || want > 0xFFFFFFFFu) {
        log_writeMessage("jse: jse_safeRealloc above limit\n");
        return nullptr;
    }
    uint8_t *moved = static_cast<uint8_t *>(reallocWrap(base, size + 4));
    if (!moved)
        return nullptr;
    uint32_t total = uint32_t(size + 4);
    // The moved block still carries the old total in its header; without this line a later free
    // would take the wrong amount off the count.
    std::memcpy(moved, &total, 4);
    inUseMemory = uint32_t(want);
    jseMalloc_notePeak(inUseMemory);
    return moved + 4;
}

void jse_safeFree(void *block) {
    if (!block)
        return;
    uint8_t *base = static_cast<uint8_t *>(block) - 4;
    uint32_t size = 0;
    std::memcpy(&size, base, 4);
    // Stops at zero instead of wrapping. After jse_testReset the count is 0 while older blocks may
    // still be freed, and a wrapped count would make later requests look far above the limit.
    inUseMemory -= size <= inUseMemory ? size : inUseMemory;
    freeWrap(base);
}

uint32_t jseMalloc_getMaxMemory() {
    return maxMemory;
}
void jseMalloc_setMaxMemory(uint32_t bytes) {
    // 0 removes the limit. Blocks already given out stay valid even when the new limit is below
    // the present use; further requests are refused until enough is freed.
    maxMemory = bytes;
    limitReported = false;
}
uint32_t jseMalloc_getPeakMemory() {
    return peakMemory;
}
void jseMalloc_setPeakMemory(uint32_t bytes) {
    // The present use is not looked at, so after a reset to 0 the peak stays 0 until the next
    // successful allocation or resize records it.
    peakMemory = bytes;
}
void jseMalloc_notePeak(uint32_t bytes) {
    if (bytes > peakMemory)
        peakMemory = bytes;
}
uint32_t jseMalloc_inUse() {
    return inUseMemory;
}

void jse_writeAllocStats(const char *) {
    char line[64];
    std::snprintf(line, sizeof line, "jseMalloc inUse: %d, peak: %ld\n", int(inUseMemory),
                  long(peakMemory));
    jsReader_print(line);
}

void jse_writeAllocStatsWithGc() {
    jse_writeAllocStats("before gc");
    jsShell_gc();
    jse_writeAllocStats("after gc");
}

// ---- test hooks ------------------------------------------------------------------

void jse_setPhaseHook(void (*hook)(int phase)) {
    phaseHook = hook;
}

void jse_setRunLimitMs(uint32_t ms) {
    runLimitOverride = ms;
}

bool jse_engineRunning() {
    return jsEngine_isRunning();
}

// Puts variables back to their starting values and does nothing else: heap blocks are not freed,
// the notifier and the periodic item are not unregistered, and moduleID and hook_onJsInit keep
// their values.
void jse_testReset() {
    enableJavaScript = 1;
    allowProcessing = true;
    std::snprintf(startupIncludeFileName, sizeof startupIncludeFileName, "%s", defaultFileName);
    jsRunTimeSize = 2048;
    periodicInterval = 1000;
    debugMode = jseDebug_messageLog;
    skipConfigDecodes = true;
    scriptName[0] = 0;
    runJavaScript = false;
    inited = false;
    appRunning = false;
    currentScript = nullptr;
    currentScriptName = nullptr;
    startupScript = nullptr;
    isBusy = false;
    gExitCode = 0;
    maxMemory = peakMemory = inUseMemory = 0;
    limitReported = false;
    phaseHook = nullptr;
    runLimitOverride = 0;
}
