// The engine binding's shared helpers over SpiderMonkey 102: the context
// and global object of the running engine, entries into the engine under
// the run-time guard, the error reporter, callbacks of the reader object,
// and byte strings (one character per byte, as the reader's data travel).
#pragma once
#include <jsapi.h>

#include <js/CallArgs.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct JSErrorReport;

// The running engine (null when none).
JSContext *jsEngine_context();
JSObject *jsEngine_global();

// An entry into the engine from the task: while one runs, the run-time
// guard ends the engine's work after the limit (jse_runLimit) of host
// time. Entries nest (an include inside a script keeps the outer limit).
class JsEntry {
  public:
    JsEntry();
    ~JsEntry();
    JsEntry(const JsEntry &) = delete;
    JsEntry &operator=(const JsEntry &) = delete;

  private:
    bool outer_;
};
// A script waits (sleep_ms): the guard rests until jsEngine_resumeGuard,
// which gives the script a fresh limit.
bool jsEngine_pauseGuard();
void jsEngine_resumeGuard(bool wasActive);
// wdt_pet: the running entry may go on for `seconds` from now (at least
// the standard limit).
void jsEngine_extendGuard(uint32_t seconds);

// The engine heap's cap set at the start (scripts may lower it, not raise).
uint32_t jsEngine_heapCap();

// After a failed call into the engine: reports the pending exception
// through the error reporter, or the end of a script that ran too long;
// a failure without either (a native that failed) reports nothing.
void jsEngine_reportFailure(JSContext *cx);
// The reporter of the engine's errors and warnings (report null: a plain
// message).
void jsEngine_errorReporter(const char *message, const JSErrorReport *report);

// Calls the reader object's callback property `name` with the arguments.
// False when the property holds no function or the call failed (the failure
// is reported); true with the result otherwise.
bool jsEngine_callReader(const char *name, const JS::HandleValueArray &args,
                         JS::MutableHandleValue result);
// Whether a callback's result takes the event: anything but false, null or
// an integer from 0 to 3 (undefined takes it).
bool jsEngine_takes(JS::HandleValue result);

// Byte strings: a JS string's characters as bytes (a character above 0xFF
// keeps its low byte), and bytes as a string.
bool jsEngine_toBytes(JSContext *cx, JS::HandleValue value, std::string *out);
bool jsEngine_stringBytes(JSContext *cx, JSString *str, std::string *out);
JSString *jsEngine_newString(JSContext *cx, const char *bytes, size_t length);
JSString *jsEngine_newString(JSContext *cx, const char *text);

// A method this reader lacks: a console line, and the calling script ends.
bool jsEngine_notAvailable(JSContext *cx, const char *what);

// The host objects and the shell functions (defined at every engine start;
// released before it stops).
bool jsReader_init(JSContext *cx, JS::HandleObject global);
void jsReader_finish();
JSObject *jsReader_object();
bool jsComm_init(JSContext *cx, JS::HandleObject global);
bool jsStorage_init(JSContext *cx, JS::HandleObject global);
bool jsShell_init(JSContext *cx, JS::HandleObject global);
