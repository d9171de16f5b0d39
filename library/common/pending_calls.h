// Record of the calls into modules that are not built yet: each stand-in
// (*_pending.cpp) notes its name (and argument) here, with the millisecond
// time and the calling task, so that the start-up order can be checked and
// followed. The record keeps the first pendingCalls_max calls.
#pragma once
#include <cstdint>

typedef struct PendingCall_ {
    const char *name;
    char arg[24]; // the argument as text, or empty
    uint32_t ms;  // rtc_now_ms at the call
    uint8_t task; // priority of the calling task; 0xFF before the kernel runs
} PendingCall;

enum { pendingCalls_max = 512 };

void pending_record(const char *name);
void pending_recordArg(const char *name, const char *arg);
void pending_recordNum(const char *name, intptr_t value);
uint32_t pending_count();
const PendingCall *pending_get(uint32_t index);
void pending_clear();
