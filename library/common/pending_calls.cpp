/*
 * Appends each noted call to a fixed array, stamped with time and task, for later reading by
 * index.
 */
#include "common/pending_calls.h"

#include <cstdio>
#include <cstring>

#include "common/os/osCommon.h"
#include "rt/rt.h"

namespace {
PendingCall calls[pendingCalls_max];
uint32_t callCount = 0;
} // namespace

void pending_recordArg(const char *name, const char *arg) {
    uint32_t i = callCount++;
    // The count goes on past the limit, so pending_count may exceed 512 while pending_get answers
    // null from index 512 on.
    if (i >= pendingCalls_max)
        return;
    PendingCall &c = calls[i];
    // Only the pointer is kept, so the name must outlive the record; the argument is copied and
    // cut to 23 characters.
    c.name = name;
    std::snprintf(c.arg, sizeof c.arg, "%s", arg ? arg : "");
    c.ms = rtc_now_ms();
    c.task = rtCurrentTask ? rtCurrentTask->priority : 0xFF;
}

void pending_record(const char *name) {
    pending_recordArg(name, nullptr);
}

void pending_recordNum(const char *name, intptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", long(value));
    pending_recordArg(name, text);
}

uint32_t pending_count() {
    return callCount;
}

const PendingCall *pending_get(uint32_t index) {
    return index < callCount && index < pendingCalls_max ? &calls[index] : nullptr;
}

void pending_clear() {
    callCount = 0;
}
