// What the script task asks of the engine binding: start and stop, run a
// script text, and hand the application the reader's events. Built over
// SpiderMonkey on this host (JSApp/engine/); builds without an engine
// (the chip, cross builds) take jsEngine_none.cpp, whose start fails.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Norvane/cmd/cmd.h"

struct Decoder_Decodes_;

// Engine start: context, self-hosted code, the global object, the shell
// functions and the host objects. False (with a console line) on failure.
bool jsEngine_start();
// Engine stop ("jsQuit" is the task's).
void jsEngine_stop();
bool jsEngine_isRunning();
// The engine's context (null when none runs).
void *jse_getContext();
// Runs the engine's garbage collector (nothing without an engine).
void jsShell_gc();
// The engine heap's bytes in use now (0 without an engine).
uint32_t jsEngine_heapBytes();

// Checks, compiles and runs one script text in the global object
// (`name` null: "anonymous"); the buffer may be changed in place by the
// script check. False when the check, the compilation or the run failed.
bool jse_runScript(char *buffer, size_t size, const char *name);

// The reader object's side of the events (Part of the script task's event
// handler): each answers ERR_NOTHANDLED when the application did not take
// the event (or has no callback for it), another value when it did.
int jsReader_onDecodes(struct Decoder_Decodes_ *decodes);
int jsReader_onDecodeAttempt(uint32_t count);
int jsReader_onTrigger(int number, int action);
int jsReader_onConfigure(const char *text, int length, int responseLevel, Emitter emitter);
int jsReader_onRawData(const uint8_t *data, uint32_t length);
int jsReader_onPowerChange(uint32_t mode);
// A string result replaces the text (room for jse_maxDataLength + 1).
int jsReader_onBatchOffload(char *text);
int jsReader_onBatchStore(const char *text);
void jsReader_tick10Hz();
void jsReader_periodic();
