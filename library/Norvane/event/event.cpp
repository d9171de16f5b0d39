/*
 * Routes fixed-size event records into ring buffers inside a critical section and then wakes the
 * tasks. A post is stamped with the time, and the top four bits of its type pick a registered
 * queue; the default queue takes events whose group has none, and group 15 goes to each registered
 * queue from 1 to 14. Readers take whole records back by group. event_init comes first, since
 * posting and reading assert it, and queues are registered after it because it empties the table.
 */
#include "Norvane/event/event.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"

uint64_t lastPostTime_ms = 0;

namespace {

const char kFile[] = "library/Norvane/event/event";

RTCircBuf defaultQueue;
Event buf[maxQueuedEvents];
RTCircBuf *eventQueues[event_numGroups];
bool init = false;

void checkInit(int line) {
    if (!init)
        log_assertionFailure("invariants()", kFile, line, true);
}

// Appends one event; with eventPriority_notPresent only when no equal event
// (type and both parameters; the time is not compared) is waiting.
int append(RTCircBuf *queue, const Event &e, EventPriority priority) {
    if (priority == eventPriority_notPresent) {
        Event waiting;
        // Peeking by offset looks at the waiting events without removing them; the loop ends at
        // the first offset that no longer yields a whole event.
        for (uint32_t offset = 0;
             rtCircBufPeek(queue, &waiting, sizeof waiting, offset) == sizeof waiting;
             offset += sizeof waiting) {
            if (waiting.type == e.type && waiting.wParam == e.wParam && waiting.lParam == e.lParam)
                return 0;
        }
    }
    return rtCircBufPutAll(queue, &e, sizeof e) ? 1 : 0;
}

} // namespace

void event_init() {
    rtCircBufInit(&defaultQueue, buf, sizeof buf);
    eventQueues[0] = &defaultQueue;
    for (uint32_t g = 1; g < event_numGroups; ++g)
        eventQueues[g] = nullptr;
    init = true;
}

int event_addQueue(uint32_t group, RTCircBuf *queue) {
    if (group < 1 || group >= event_numGroups)
        return ERR_INVAL;
    if (eventQueues[group])
        return ERR_BUSY;
    eventQueues[group] = queue;
    return ERR_NOERR;
}

int event_post(EventType type, uintptr_t wParam, uint64_t lParam) {
    return event_post_priority(type, wParam, lParam, eventPriority_default);
}

int event_post_priority(EventType type, uintptr_t wParam, uint64_t lParam, EventPriority priority) {
    os_enterCriticalSection();
    uint32_t now = rtc_now_ms();
    checkInit(__LINE__);
    Event e{type, wParam, lParam, now};
    lastPostTime_ms = now;
    int stored = 0;
    // For example 0x30000007 >> 28 is 3, the decode task's group.
    uint32_t group = type >> 28;
    if (group == event_broadcastGroup) {
        // The result is 1 when at least one queue took the event, even if others dropped it.
        for (uint32_t g = 1; g < event_numGroups; ++g) {
            if (eventQueues[g])
                stored |= append(eventQueues[g], e, priority);
        }
    } else {
        RTCircBuf *queue = eventQueues[group] ? eventQueues[group] : &defaultQueue;
        stored = append(queue, e, priority);
    }
    os_exitCriticalSection();
    rtSigBroadcast_(sig_event);
    return stored;
}

Event event_getGroup(uint32_t group) {
    Event e{};
    os_enterCriticalSection();
    checkInit(__LINE__);
    if (group < event_numGroups && eventQueues[group] &&
        !rtCircBufGetAll(eventQueues[group], &e, sizeof e))
        e = Event{};
    os_exitCriticalSection();
    return e;
}

Event event_get() {
    return event_getGroup(0);
}

// Goes to the default queue whatever group the type names, keeps the time of the first post and
// sends no sig_event.
int event_repost(Event event) {
    os_enterCriticalSection();
    checkInit(__LINE__);
    int stored = rtCircBufPutAll(&defaultQueue, &event, sizeof event) ? 1 : 0;
    os_exitCriticalSection();
    return stored;
}

void event_clear() {
    rtCircBufClear(&defaultQueue);
}

void event_testReset() {
    init = false;
    std::memset(static_cast<void *>(&defaultQueue), 0, sizeof defaultQueue);
    for (auto &q : eventQueues)
        q = nullptr;
    lastPostTime_ms = 0;
}
