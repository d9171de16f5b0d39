// The engine binding over SpiderMonkey 102: one engine start is a context
// with the self-hosted code and a global object in its realm (the standard
// classes resolved lazily), then the shell functions and the host objects.
// The engine heap is capped at what the engine holds after its own start
// plus the script room of the settings (jse_heapLimit); the native stack
// check is fitted to the script task's stack; every entry into the engine
// is watched by the run-time guard, whose helper thread interrupts a script
// that runs too long.
#include <js/BuildId.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/Warnings.h>
#include <jsapi.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "JSApp/engine/jsEngineInternal.h"
#include "JSApp/jse.h"
#include "JSApp/jsEngine.h"
#include "Norvane/crypt/crypt.h"
#include "Norvane/feedback/feedback.h"
#include "common/rtTasks/rtTasks.h"
#include "kxerrors.h"
#include "runGuard.h"
#include "utils/utility.h"

namespace {

// Room kept below the native stack check for the firmware's own frames
// between two checks of the engine.
constexpr size_t stackReserve = 512 * 1024;

const JSClass globalClass = {
    "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

JSContext *cx = nullptr;
JS::PersistentRootedObject *glob = nullptr;
JS::Realm *outerRealm = nullptr;
bool inRealm = false;
uint32_t heapCap = 0;
bool engineInitialised = false;

// The self-hosted code, parsed at the first engine start of the process
// and decoded from here at the next ones.
std::vector<uint8_t> selfHostedCache;

bool buildId(JS::BuildIdCharVector *id) {
    const char text[] = "kx4270-jse-102";
    return id->append(text, sizeof text - 1);
}

bool keepSelfHosted(JSContext *, JS::SelfHostedCache cache) {
    selfHostedCache.assign(cache.begin(), cache.end());
    return true;
}

// ---- the run-time guard ------------------------------------------------------------

// Set by the guard's helper thread when the running entry's time is up;
// the interrupt callback ends the script then.
std::mutex expiryLock;
bool expired = false;
bool guardActive = false;
int entryDepth = 0;

void onExpiry(void *) {
    std::lock_guard<std::mutex> held(expiryLock);
    expired = true;
    if (cx)
        JS_RequestInterruptCallback(cx);
}

void armGuard(uint32_t ms) {
    {
        std::lock_guard<std::mutex> held(expiryLock);
        expired = false;
    }
    guardActive = true;
    runGuard_set(ms, onExpiry, nullptr);
}

void disarmGuard() {
    guardActive = false;
    runGuard_cancel();
}

bool timeIsUp() {
    std::lock_guard<std::mutex> held(expiryLock);
    return expired;
}

void clearExpiry() {
    std::lock_guard<std::mutex> held(expiryLock);
    expired = false;
}

bool interruptCallback(JSContext *) {
    return !timeIsUp();
}

// The engine heap's peak: sampled when a collection starts (the heap is
// at its largest then) and after every entry.
void notePeak() {
    if (cx)
        jseMalloc_notePeak(JS_GetGCParameter(cx, JSGC_BYTES));
}

void gcCallback(JSContext *, JSGCStatus status, JS::GCReason, void *) {
    if (status == JSGC_BEGIN)
        notePeak();
}

void warningReporter(JSContext *, JSErrorReport *report) {
    jsEngine_errorReporter(report ? report->message().c_str() : "", report);
}

// The native stack check measured on the script task's own stack: the
// engine counts its quota down from the thread's stack base, so the quota
// is the distance from there to the lowest address scripts may reach.
bool fitStackCheck(JSContext *context) {
    RTTaskInfo info = rtGetTaskInfo(prio_jse);
    size_t bytes = size_t(info.stackSize) * 4 * KX_STACK_SCALE;
    uintptr_t top = reinterpret_cast<uintptr_t>(info.topOfStack);
    int here = 0;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (!info.valid || bytes <= stackReserve || sp > top || sp < top - bytes) {
        utility_printStr("jse: the engine runs only on the script task");
        return false;
    }
    uintptr_t lowest = top - bytes + stackReserve;
    JS_SetNativeStackQuota(context, 1);
    uintptr_t base = JS::RootingContext::get(context)->nativeStackLimit[JS::StackForSystemCode];
    if (base <= lowest) {
        utility_printStr("jse: the script task's stack lies outside the engine's reach");
        return false;
    }
    JS_SetNativeStackQuota(context, base - lowest + 1);
    return true;
}

void destroyContext() {
    if (!cx)
        return;
    delete glob;
    glob = nullptr;
    if (inRealm)
        JS::LeaveRealm(cx, outerRealm);
    inRealm = false;
    outerRealm = nullptr;
    JSContext *gone = cx;
    {
        std::lock_guard<std::mutex> held(expiryLock);
        cx = nullptr;
    }
    JS_DestroyContext(gone);
}

bool fail(const char *text) {
    utility_printStr(text);
    jsReader_finish();
    destroyContext();
    return false;
}

void printReportLine(const char *line) {
    jseDebugPrint(line);
}

} // namespace

// ---- start and stop ----------------------------------------------------------------

bool jsEngine_start() {
    if (cx)
        return true;
    if (!engineInitialised) {
        if (!JS_Init()) {
            utility_printStr("jse: JS_Init failed");
            return false;
        }
        JS::SetProcessBuildIdOp(buildId);
        engineInitialised = true;
    }
    JSContext *context = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!context) {
        utility_printStr("jse: JS_NewContext failed");
        return false;
    }
    {
        std::lock_guard<std::mutex> held(expiryLock);
        cx = context;
    }
    if (!fitStackCheck(cx))
        return fail("jse: no engine start");
    JS::SetWarningReporter(cx, warningReporter);
    JS_AddInterruptCallback(cx, interruptCallback);
    JS_SetGCCallback(cx, gcCallback, nullptr);
    bool selfHosted = selfHostedCache.empty()
                          ? JS::InitSelfHostedCode(cx, nullptr, keepSelfHosted)
                          : JS::InitSelfHostedCode(cx, JS::SelfHostedCache(selfHostedCache.data(),
                                                                           selfHostedCache.size()));
    if (!selfHosted)
        return fail("jse: the engine's self-hosted code failed");
    JS::RealmOptions options;
    JS::RootedObject global(
        cx, JS_NewGlobalObject(cx, &globalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global)
        return fail("jse: no global object");
    glob = new JS::PersistentRootedObject(cx, global);
    outerRealm = JS::EnterRealm(cx, global);
    inRealm = true;
    if (!jsShell_init(cx, global) || !jsReader_init(cx, global) || !jsComm_init(cx, global) ||
        !jsStorage_init(cx, global))
        return fail("jse: the host objects could not be defined");
    if (hook_onJsInit)
        hook_onJsInit(cx, global.get());
    uint32_t startup = JS_GetGCParameter(cx, JSGC_BYTES);
    uint32_t limit = jse_heapLimit(startup);
    if (limit <= startup) {
        char line[96];
        std::snprintf(line, sizeof line, "jse: engine heap limit %lu below its start-up heap %lu",
                      static_cast<unsigned long>(limit), static_cast<unsigned long>(startup));
        return fail(line);
    }
    JS_SetGCParameter(cx, JSGC_MAX_BYTES, limit);
    heapCap = limit;
    notePeak();
    return true;
}

void jsEngine_stop() {
    if (!cx)
        return;
    disarmGuard();
    entryDepth = 0;
    jsReader_finish();
    destroyContext();
}

bool jsEngine_isRunning() {
    return cx != nullptr;
}

void *jse_getContext() {
    return cx;
}

JSContext *jsEngine_context() {
    return cx;
}

JSObject *jsEngine_global() {
    return glob ? glob->get() : nullptr;
}

void jsShell_gc() {
    if (!cx)
        return;
    JsEntry entry;
    JS_GC(cx);
}

uint32_t jsEngine_heapCap() {
    return heapCap;
}

uint32_t jsEngine_heapBytes() {
    return cx ? JS_GetGCParameter(cx, JSGC_BYTES) : 0;
}

// ---- entries and the guard -----------------------------------------------------------

JsEntry::JsEntry() : outer_(entryDepth == 0 || !guardActive) {
    ++entryDepth;
    if (outer_)
        armGuard(jse_runLimit());
}

JsEntry::~JsEntry() {
    --entryDepth;
    notePeak();
    if (!outer_)
        return;
    // Back in a script that sleeps, or out of the engine: no limit runs.
    disarmGuard();
}

bool jsEngine_pauseGuard() {
    bool was = guardActive;
    disarmGuard();
    return was;
}

void jsEngine_resumeGuard(bool wasActive) {
    if (wasActive)
        armGuard(jse_runLimit());
}

void jsEngine_extendGuard(uint32_t seconds) {
    if (!guardActive)
        return;
    uint64_t ms = uint64_t(seconds) * 1000;
    if (ms < jse_runLimit())
        ms = jse_runLimit();
    armGuard(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ms));
}

// ---- scripts -------------------------------------------------------------------

bool jse_runScript(char *buffer, size_t size, const char *name) {
    char shown[257];
    std::snprintf(shown, sizeof shown, "%s", name ? name : "anonymous");
    if (!cx || !buffer)
        return jse_runScriptComplete(false);
    JS_ClearPendingException(cx);
    size_t length = 0;
    char line[320];
    if (crypt_decryptJavaScript(buffer, size, &length) != crypt_ok) {
        std::snprintf(line, sizeof line, "%s: failed to authenticate/decrypt script '%s'\r\n",
                      "jse_runScript", shown);
        jseDebugPrint(line);
        return jse_runScriptComplete(false);
    }
    JsEntry entry;
    JS::CompileOptions options(cx);
    options.setFileAndLine(shown, 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedScript script(cx);
    if (source.init(cx, buffer, length, JS::SourceOwnership::Borrowed))
        script = JS::Compile(cx, options, source);
    if (!script) {
        jsEngine_reportFailure(cx);
        std::snprintf(line, sizeof line, "%s: failed to compile script '%s'\r\n", "jse_runScript",
                      shown);
        jseDebugPrint(line);
        return jse_runScriptComplete(false);
    }
    JS::RootedValue result(cx);
    bool ran = JS_ExecuteScript(cx, script, &result);
    if (!ran)
        jsEngine_reportFailure(cx);
    return jse_runScriptComplete(ran);
}

// ---- errors ------------------------------------------------------------------------

// A script error without the engine's report: the message on the console
// and through the script messages, then the error's effects.
static void reportPlainError(const char *text) {
    utility_printStr(text);
    jsReader_print(text);
    jse_scriptError();
}

void jsEngine_reportFailure(JSContext *context) {
    if (JS_IsExceptionPending(context)) {
        JS::ExceptionStack stack(context);
        if (!JS::StealPendingExceptionStack(context, &stack)) {
            JS_ClearPendingException(context);
            reportPlainError("uncaught exception");
            return;
        }
        JS::ErrorReportBuilder builder(context);
        if (!builder.init(context, stack, JS::ErrorReportBuilder::NoSideEffects) ||
            !builder.report()) {
            JS_ClearPendingException(context);
            reportPlainError("uncaught exception");
            return;
        }
        jsEngine_errorReporter(builder.toStringResult().c_str(), builder.report());
        return;
    }
    if (timeIsUp()) {
        // Reported once: an entry around this one ends with it, quietly.
        clearExpiry();
        char text[96];
        std::snprintf(text, sizeof text, "script ran longer than %lu ms and was stopped",
                      static_cast<unsigned long>(jse_runLimit()));
        reportPlainError(text);
    }
}

void jsEngine_errorReporter(const char *message, const JSErrorReport *report) {
    if (!message)
        message = "";
    if (!report) {
        feedback_error();
        utility_printStr(message);
        jsReader_print(message);
        return;
    }
    std::string prefix;
    char number[16];
    if (report->filename) {
        prefix += report->filename;
        prefix += ':';
    }
    if (report->lineno) {
        std::snprintf(number, sizeof number, "%u: ", report->lineno);
        prefix += number;
    }
    if (report->isWarning())
        prefix += "warning: ";
    std::string line = prefix;
    for (const char *c = message; *c; ++c) {
        if (*c != '\n')
            line += *c;
    }
    printReportLine(line.c_str());
    if (report->linebuf() && report->linebufLength()) {
        std::string source;
        for (size_t i = 0; i < report->linebufLength(); ++i)
            source += char(report->linebuf()[i] & 0xFF);
        std::string text = line + ":\r\n" + source;
        if (!source.empty() && source.back() == '\n')
            text += '\r';
        printReportLine(text.c_str());
        std::string marker;
        size_t column = 0;
        for (size_t i = 0; i < report->tokenOffset() && i < source.size(); ++i) {
            if (source[i] == '\t') {
                size_t next = (column + 8) & ~size_t(7);
                for (; column < next; ++column)
                    marker += '.';
            } else {
                marker += '.';
                ++column;
            }
        }
        marker += '^';
        utility_printStr(marker.c_str());
    } else {
        printReportLine(line.c_str());
    }
    if (!report->isWarning())
        jse_scriptError();
}

// ---- callbacks -----------------------------------------------------------------------

bool jsEngine_callReader(const char *name, const JS::HandleValueArray &args,
                         JS::MutableHandleValue result) {
    JSObject *readerObject = jsReader_object();
    if (!cx || !readerObject)
        return false;
    // The look-up is inside the entry too: a script may have put a getter
    // there.
    JsEntry entry;
    JS::RootedObject reader(cx, readerObject);
    JS::RootedValue callback(cx);
    if (!JS_GetProperty(cx, reader, name, &callback)) {
        jsEngine_reportFailure(cx);
        return false;
    }
    if (!callback.isObject() || !JS::IsCallable(&callback.toObject()))
        return false;
    if (!JS_CallFunctionValue(cx, reader, callback, args, result)) {
        jsEngine_reportFailure(cx);
        return false;
    }
    return true;
}

bool jsEngine_takes(JS::HandleValue result) {
    if (result.isNull() || (result.isBoolean() && !result.toBoolean()))
        return false;
    if (result.isNumber()) {
        double v = result.toNumber();
        if (v == 0 || v == 1 || v == 2 || v == 3)
            return false;
    }
    return true;
}

// ---- byte strings ----------------------------------------------------------------------

bool jsEngine_stringBytes(JSContext *context, JSString *str, std::string *out) {
    out->clear();
    if (!str)
        return false;
    size_t length = JS_GetStringLength(str);
    out->resize(length);
    if (length && !JS_EncodeStringToBuffer(context, str, out->data(), length)) {
        out->clear();
        return false;
    }
    return true;
}

bool jsEngine_toBytes(JSContext *context, JS::HandleValue value, std::string *out) {
    JS::RootedString str(context, JS::ToString(context, value));
    if (!str)
        return false;
    return jsEngine_stringBytes(context, str, out);
}

JSString *jsEngine_newString(JSContext *context, const char *bytes, size_t length) {
    return JS_NewStringCopyN(context, bytes ? bytes : "", bytes ? length : 0);
}

JSString *jsEngine_newString(JSContext *context, const char *text) {
    return jsEngine_newString(context, text, text ? std::strlen(text) : 0);
}

bool jsEngine_notAvailable(JSContext *, const char *what) {
    char line[96];
    std::snprintf(line, sizeof line, "%s: not available on this reader", what);
    utility_printStr(line);
    return false;
}
