// User events: the pool of work items, the RD CM parameters that fill
// them, and carrying them out.
#include "Norvane/userEvent/userEvent.h"

#include <cstdio>
#include <cstring>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/target/target.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace {

// An item stays in active from posting until release, then moves to available. The count rises
// with each allocation and does not fall on release, so it caps the pool's memory.
struct WorkerItemList {
    list_head active;    // posted, not yet carried out
    list_head available; // free
    uint32_t count;      // allocated so far
};

// Each head points at itself, which is an empty list, so the lists can be walked even before
// userEvent_init.
WorkerItemList items = {{&items.active, &items.active}, {&items.available, &items.available}, 0};
WorkerItem *currentEvent = nullptr;
uint32_t moduleID = 0;

WorkerItem *itemOf(list_head *n) {
    return list_entry(n, WorkerItem, node);
}

// Reuses a released item first and allocates only while fewer than 20 exist; null means the pool
// or the heap is used up. The item returned is in neither list, so the caller must link it.
WorkerItem *takeFreeItem() {
    if (!list_empty(&items.available)) {
        WorkerItem *w = itemOf(items.available.next);
        list_del(&w->node);
        return w;
    }
    if (items.count >= userEvent_maxItems)
        return nullptr;
    WorkerItem *w = static_cast<WorkerItem *>(mallocWrap(sizeof(WorkerItem)));
    if (!w)
        return nullptr;
    std::memset(w, 0, sizeof *w);
    list_init(&w->node);
    ++items.count;
    return w;
}

// The item must be linked in active. Forgetting it as the current one keeps late P1 to P4 values
// from being written into a free item.
void release(WorkerItem *w) {
    w->sCmd = WorkerItemCmd{};
    list_del(&w->node);
    list_addTail(&w->node, &items.available);
    if (currentEvent == w)
        currentEvent = nullptr;
}

int postEvent(uintptr_t value) {
    // The low 32 bits count: 0x100000005 posts event 5.
    int32_t number = int32_t(uint32_t(value));
    if (number == 0)
        return 0;
    WorkerItem *w = takeFreeItem();
    if (!w) {
        // Every item waits to be carried out: the command is refused, and
        // the parameters that follow it are ignored.
        currentEvent = nullptr;
        return ERR_NOMEM;
    }
    // Linked before it is posted, because userEvent_postEvent ignores an item it does not find in
    // active.
    list_addTail(&w->node, &items.active);
    w->sCmd = WorkerItemCmd{};
    w->sCmd.cmd = number;
    w->sCmd.fromConfig = cmd_fromConfig();
    currentEvent = w;
    // The item is queued before its parameters arrive; they are written into it in place. When the
    // queue refuses it, release undoes the linking and the current item together.
    if (!event_post(event_jseUserEvent, reinterpret_cast<uintptr_t>(w), 0)) {
        release(w);
        return ERR_BUSY;
    }
    return 0;
}

int32_t *paramField(WorkerItem *w, int index) {
    switch (index) {
    case 1:
        return &w->sCmd.param1;
    case 2:
        return &w->sCmd.param2;
    case 3:
        return &w->sCmd.param3;
    default:
        return &w->sCmd.param4;
    }
}

int setKeyword(uintptr_t value) {
    if (!currentEvent)
        return 0;
    // The item stays posted with its param2 unchanged.
    if (currentEvent->sCmd.cmd != usrEvnt_jsEvent)
        return ERR_INVAL;
    static const char *const keywords[] = {"TRIG", "WAKE", "STND", "INP0", "INP1"};
    const char *text =
        value && value != configMgr_noValue ? reinterpret_cast<const char *>(value) : "";
    // Four characters are compared, so a longer text with the same start matches too: "INP1" and
    // "INP1X" both give 4.
    for (int32_t i = 0; i < 5; ++i) {
        if (std::strncmp(text, keywords[i], 4) == 0) {
            currentEvent->sCmd.param2 = i;
            return 0;
        }
    }
    // The item is already queued; -1 lies outside 0 to 4, so postScriptEvent drops it later.
    currentEvent->sCmd.param2 = -1;
    return ERR_INVAL;
}

// Event 5: only the button and wake events, with the keyword's wParam
// (0 to 4), are posted; another type or wParam is dropped with a log line.
void postScriptEvent(const WorkerItemCmd &c) {
    uint32_t type = uint32_t(c.param1);
    bool allowed = type == event_buttonPress || type == event_buttonHold ||
                   type == event_buttonRelease || type == event_wake;
    if (!allowed || c.param2 < 0 || c.param2 > 4) {
        char line[80];
        std::snprintf(line, sizeof line, "User event 5: event 0x%08lX (%ld) dropped",
                      (unsigned long)type, long(c.param2));
        log_writeMessage(line);
        return;
    }
    // The lParam of 1 tells these events from real button events: the trigger control passes over
    // a button event whose lParam is not 0.
    event_post(type, uintptr_t(c.param2), 1);
}

void runTest(const WorkerItemCmd &c) {
    switch (c.param1) {
    case 0:
        feedback_goodRead();
        break;
    // Tests 1 to 3 blink indicators 0 to 2.
    case 1:
    case 2:
    case 3:
        feedback_blink(c.param1 - 1, -1, c.param2, c.param3, c.param4);
        break;
    // Tests 8 to 10 go on with indicators 6 to 8, for example 8 - 2 = 6.
    case 8:
    case 9:
    case 10:
        feedback_blink(c.param1 - 2, -1, c.param2, c.param3, c.param4);
        break;
    case 4:
        feedback_beep(-1, -1, c.param2, c.param3, c.param4, -1);
        break;
    case 5:
        feedback_vibrate(-1, c.param2, c.param3, c.param4, -1);
        break;
    default:
        break;
    }
}

// Widening through int64_t keeps the sign: -1 becomes 0xFFFFFFFFFFFFFFFF, not 0x00000000FFFFFFFF.
uint64_t signExtended(int32_t v) {
    return uint64_t(int64_t(v));
}

} // namespace

void userEvent_init() {
    list_init(&items.active);
    list_init(&items.available);
    items.count = 0;
    currentEvent = nullptr;
}

uint32_t userEvent_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int userEvent_setParam(int index, uintptr_t value) {
    switch (index) {
    case userEventParam_postEvent:
        return postEvent(value);
    case 1:
    case 2:
    case 3:
    case 4:
        // With no current item, after a refused EV or once the item is released, the value is
        // dropped and the answer is still 0.
        if (currentEvent)
            *paramField(currentEvent, index) =
                currentEvent->sCmd.cmd != 0 ? int32_t(uint32_t(value)) : 0;
        return 0;
    case userEventParam_paramS1:
        return setKeyword(value);
    default:
        return ERR_NOTSUPP;
    }
}

int userEvent_getParam(int index, uintptr_t *out) {
    // EV and P1 to P4 read as 0, since nothing lasting is stored behind them; S1 (index 5) cannot
    // be read.
    if (index >= 0 && index <= 4) {
        *out = 0;
        return 0;
    }
    return ERR_NOTSUPP;
}

void postTriggerDecodeMode(uint32_t mode, uint32_t timeout, bool) {
    if (mode > 3) {
        decodeMgr_setMode("event", decode_modeSingleCycle);
        decodeMgr_setAttemptTimeout("event", timeout);
        decodeMgr_startDecoding("event", true);
        return;
    }
    decodeMgr_setMode("event", mode);
    decodeMgr_setAttemptTimeout("event", timeout);
    decodeMgr_startDecoding("event", true);
    // The trigger source's own timeout counts as well: mode 1 with timeout 0 still gets a stop
    // right after the start when that one is not 0. With both 0, normal decoding is left running.
    uint32_t t = decodeMgr_getAttemptTimeout("trigger");
    if ((mode == decode_modeNormal && (timeout != 0 || t != 0)) || mode == decode_stop)
        decodeMgr_stopDecoding("event", decodeMgr_stopOnTrig);
}

void userEvent_postEvent(WorkerItem *item) {
    // The pointer has travelled through queues, so it is looked up in active by address before its
    // contents are read.
    if (!item || !list_contains(&items.active, &item->node))
        return;
    const WorkerItemCmd c = item->sCmd;
    switch (c.cmd) {
    // P1 of 0 is a stop. Otherwise the mode is the lowest bit of P1 plus the lowest two bits of
    // P2: P1 1 and P2 0 give 1, P1 1 and P2 3 give 4, a single cycle.
    case usrEvnt_triggerDecode:
        if (c.param1 == 0)
            postTriggerDecodeMode(0, 0, c.fromConfig);
        else
            postTriggerDecodeMode(uint32_t((c.param1 & 1) + (c.param2 & 3)), uint32_t(c.param3),
                                  c.fromConfig);
        break;
    case usrEvnt_enableTarget:
        target_setParam(targetParam_leaveOn, uintptr_t(uint32_t(c.param1)));
        break;
    case usrEvnt_reboot:
        event_post(event_reboot, 0, 0);
        break;
    case usrEvnt_test:
        runTest(c);
        break;
    case usrEvnt_jsEvent:
        postScriptEvent(c);
        break;
    case usrEvnt_illumTest:
        event_post(event_focusTest, 2, signExtended(c.param1));
        break;
    case 7:
        postTriggerDecodeMode(decode_modeNormal, 0, c.fromConfig);
        break;
    case 8:
        event_post(event_wprTest, 0, signExtended(c.param1));
        break;
    case 9:
        postTriggerDecodeMode(decode_modeSingleCycle, 0, c.fromConfig);
        break;
    default:
        break;
    }
    // Unknown event numbers come here too; otherwise each would cost the pool an item for good.
    release(item);
}

uint32_t userEvent_testWaiting() {
    uint32_t n = 0;
    for (list_head *p = items.active.next; p != &items.active; p = p->next)
        ++n;
    return n;
}

void userEvent_testReset() {
    // The heap is started afresh by the caller: the items are forgotten.
    list_init(&items.active);
    list_init(&items.available);
    items.count = 0;
    currentEvent = nullptr;
    moduleID = 0;
}
