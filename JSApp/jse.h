// The JavaScript task: runs reader applications on the script engine. It
// starts the engine, defines the shell functions and the host objects
// (reader, comm, storage), runs the script library ".jseLib.js" and the
// application, then serves the application's callbacks from its event
// queue (group 5). Its notifier comes first in the chain, so decodes,
// trigger actions, configuration commands, raw host data, power changes
// and batch data reach the application before the main task sees them; a
// notification the script task took is finished later, from this task,
// through notify_handlingComplete.
//
// Only this task enters the engine. The engine's heap is bounded: the
// engine's own start-up heap plus max(JSPMRS, 256) KB, lowered by a
// non-zero JSPMMM; JSPMPM reports the peak. Every entry into the engine
// ends after jse_runLimitMs of host time (or what wdt_pet asked for) as a
// script error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/cmd/cmd.h"
#include "Norvane/event/event.h"

enum JseParam_ {
    jseParam_enableJavaScript = 0,   // JSPMEN
    jseParam_startupInclude = 1,     // JSPMSI (a file name)
    jseParam_allowProcessing = 2,    // JSPMAP
    jseParam_runtimeSizeKb = 3,      // JSPMRS
    jseParam_periodicInterval = 4,   // JSPMIT, ms
    jseParam_maxMemory = 5,          // JSPMMM, bytes (0: no limit of its own)
    jseParam_peakMemory = 6,         // JSPMPM, bytes (any set resets it)
    jseParam_debugMode = 7,          // JSPMDM: 0 message log, 1 host message, 2 console
    jseParam_skipConfigDecodes = 8,  // JSPMSC
    jseParam_restartJavaScript = 11, // JSCMRS (execute)
    jseParam_executeScript = 12,     // JSCMES (execute, a file name)
};

// Where script messages go (jseParam_debugMode).
enum JseDebugMode_ { jseDebug_messageLog = 0, jseDebug_hostMessage = 1, jseDebug_console = 2 };

enum : uint32_t {
    jse_decodesBufferBytes = 28632,
    jse_runLimitMs = 5000,    // the longest entry into the engine (host time)
    jse_minRuntimeKb = 256,   // JSPMRS below this counts as this
    jse_maxNameLength = 255,  // file names the file system takes
    jse_maxDataLength = 7099, // a result's or a batch text's characters
    jse_queueGroup = 5,
};

// Events of the script task besides those of event.h: batch data to store,
// posted by the notifier with a heap copy of the text (freed after the
// callback).
enum : EventType { event_jseOnBatchStore = 0x5000000B };

uint32_t jse_moduleID();
int jse_setParam(int index, uintptr_t value);
int jse_getParam(int index, uintptr_t *out);

// Makes the named file the next application (false when JavaScript is off
// or the file cannot be read) and tells the task.
bool jse_runScriptCode(const char *name);
// Lets a script wait `ms` while the task keeps serving events and
// callbacks: true when the time passed, false when the application is to
// end (JavaScript off, or a new application is ready).
bool jse_sleepCode(uint32_t ms);
const char *jse_getStartupInclude();
bool jse_isBusy();
int jse_getDebugMode();
void jse_setDebugMode(int mode);
bool jse_skipConfigDecodes();
// 1: an upgrade starts (the notifier leaves the chain); 0: it rejoins.
void jse_upgradeNotify(int type);
void jsCodeTick10Hz();
void jsCodePeriodic();
// A script message to where jseParam_debugMode sends it: the message log,
// a host message, or the console (with "\r\n"). The reader object's print
// is the same path.
void jseDebugPrint(const char *text);
void jsReader_print(const char *text);
// A script error: error feedback, JavaScript off, the engine stops.
void jse_scriptError();

// The engine allocator's bookkeeping: blocks carry a 4-byte header with
// their size; in-use bytes are held to the limit (0: none). The peak also
// takes the engine heap's samples (jseMalloc_notePeak).
void *jse_safeMalloc(size_t size);
void *jse_safeCalloc(size_t count, size_t size);
void *jse_safeRealloc(void *block, size_t size);
void jse_safeFree(void *block);
uint32_t jseMalloc_getMaxMemory();
void jseMalloc_setMaxMemory(uint32_t bytes);
uint32_t jseMalloc_getPeakMemory();
void jseMalloc_setPeakMemory(uint32_t bytes);
void jseMalloc_notePeak(uint32_t bytes);
uint32_t jseMalloc_inUse();
void jse_writeAllocStats(const char *name);
void jse_writeAllocStatsWithGc();

// The engine heap's limit for the next engine start: what the engine
// holds after its own start-up (`startupBytes`) plus max(JSPMRS, 256) KB,
// lowered to a non-zero JSPMMM.
uint32_t jse_heapLimit(uint32_t startupBytes);
// The longest entry into the engine, ms (a test shortens it).
uint32_t jse_runLimit();

// Product hooks (KX4270/App): the end of each operation.
void jse_initComplete();
void jse_openComplete();
void jse_runComplete();
void jse_handleEventComplete(const Event &event);
bool jse_runScriptComplete(bool result);
bool jse_runScriptCodeComplete(bool result);
bool jse_sleepCodeComplete(bool result);
bool jse_isBusyComplete(bool busy);
void jse_upgradeNotifyComplete(int type);
int jse_setParamComplete(int index, uintptr_t value, int result);
int jse_getParamComplete(int index, uintptr_t *out, int result);
// Called with the engine's context and global object after the host
// objects are defined (none in this product).
extern void (*hook_onJsInit)(void *context, void *global);

// Test hooks: a function the task calls on its own stack just before it
// reports the end of its init phase (0), of its open phase (1), and once
// running, before it takes events (2); a shorter limit of an entry into
// the engine (0: the standard one); whether the engine runs; forget the
// module's state.
void jse_setPhaseHook(void (*hook)(int phase));
void jse_setRunLimitMs(uint32_t ms);
bool jse_engineRunning();
void jse_testReset();
