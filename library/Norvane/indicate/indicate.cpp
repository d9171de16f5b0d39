// Indications: registration by name, the play queue and its player on the
// timer-1 interrupt, and the clean-up of played self-freeing indications
// on the main task's periodic pass.
#include "Norvane/indicate/indicate.h"

#include <cstdio>
#include <cstring>

#include "Norvane/log/log.h"
#include "Norvane/periodic/periodic.h"
#include "common/os/osCommon.h"
#include "drivers/timer/timer_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

constexpr uint32_t indicateTimer = 1;
constexpr uint32_t timerReload_1ms = 66000;
constexpr uint32_t nameCounterMask = 0x1F; // generated names "_0_" .. "_31_"

// An item hangs in two lists at once: its node in indicationQueue while it waits to play, and its
// registerNode in either registeredIndications or queuedForFree. The two links are independent, so
// an item can be unlinked from one list and stay in the other.
struct IndicateModule {
    bool isOpen;
    bool isInit;
    list_head indicationQueue;
    list_head registeredIndications;
    list_head queuedForFree;
};

// The list heads point to themselves from the start, so a lookup before indicate_init walks an
// empty list instead of following null links.
IndicateModule module = {false,
                         false,
                         {&module.indicationQueue, &module.indicationQueue},
                         {&module.registeredIndications, &module.registeredIndications},
                         {&module.queuedForFree, &module.queuedForFree}};
// The item being played, chosen and released by the timer handler. A one-shot item leaves the
// queue when it becomes current; a periodic one is put back at the tail and is then both current
// and queued.
IndicateItem *current = nullptr;
uint32_t nameCounter = 0;
Periodic cleanUp;

// Valid for nodes of registeredIndications and queuedForFree; nodes of indicationQueue need
// itemOfQueue, because the offset inside the item differs.
IndicateItem *itemOfRegister(list_head *n) {
    return list_entry(n, IndicateItem, registerNode);
}
IndicateItem *itemOfQueue(list_head *n) {
    return list_entry(n, IndicateItem, node);
}
IndicateAction *actionOf(list_head *n) {
    return list_entry(n, IndicateAction, node);
}

IndicateItem *findIn(list_head *list, const char *name) {
    for (list_head *n = list->next; n != list; n = n->next) {
        IndicateItem *i = itemOfRegister(n);
        if (std::strcmp(i->name, name) == 0)
            return i;
    }
    return nullptr;
}

// Items waiting in queuedForFree are not searched, so once a self-freeing item has played, the
// functions that take a name report it as not found.
IndicateItem *find(const char *name) {
    return name ? findIn(&module.registeredIndications, name) : nullptr;
}

// A name is in use while an item of that name is registered or waits to be
// freed.
bool nameInUse(const char *name) {
    return findIn(&module.registeredIndications, name) || findIn(&module.queuedForFree, name);
}

void printNotFound(const char *name, const char *operation) {
    char line[96];
    std::snprintf(line, sizeof line, "Could not find %s! %s\r\n", name ? name : "(null)",
                  operation);
    utility_printStrNoCR(line);
}

// The name must not be null; both callers test it first.
void trace(const char *what, const char *name, const char *suffix) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %s%s", what, name, suffix);
    hw_traceLine(line);
}

void writeAction(const IndicateAction *a, bool on) {
    output_setIndicators(on ? 1 : 0, a->ioType, a->freq, a->dutyCycle);
}

// Unlinks and frees the item and its actions (it must not be playing).
void freeItem(IndicateItem *item) {
    // Once both nodes are unlinked, neither the handler nor a lookup can reach the item, so its
    // actions are freed outside the critical section. The item's node may already be out of the
    // queue here, so this relies on list_del accepting an unlinked node.
    os_enterCriticalSection();
    list_del(&item->node);
    list_del(&item->registerNode);
    os_exitCriticalSection();
    while (!list_empty(&item->actions)) {
        list_head *n = item->actions.next;
        list_del(n);
        freeWrap(actionOf(n));
    }
    freeWrap(item);
}

// The clean-up: every played self-freeing item is freed. The item itself
// is freed, not the first one that bears its name.
void indicatePeriodic(Periodic *, uint32_t, uint32_t) {
    // One item is taken per round, which keeps each critical section short and also picks up items
    // the handler adds between rounds.
    for (;;) {
        os_enterCriticalSection();
        IndicateItem *item = nullptr;
        if (!list_empty(&module.queuedForFree)) {
            item = itemOfRegister(module.queuedForFree.next);
            // Moving the item takes it off queuedForFree, so the next round sees its successor;
            // freeItem then unlinks it from the registered list.
            list_moveTail(&item->registerNode, &module.registeredIndications);
        }
        os_exitCriticalSection();
        if (!item)
            return;
        freeItem(item);
    }
}

// Tells whether a one-shot item is waiting, which makes a periodic one give way. The queue must
// not change during the walk.
bool anyNonPeriodicQueued() {
    for (list_head *n = module.indicationQueue.next; n != &module.indicationQueue; n = n->next) {
        if (!itemOfQueue(n)->periodic)
            return true;
    }
    return false;
}

// One tick of the current item's actions; true while some action still has
// repetitions left.
bool playActions(IndicateItem *item, uint32_t now, bool yielding) {
    list_head *head = &item->actions;
    // The successor is saved before the body runs, because a finished action is moved to the tail.
    // Met again there, it has no repetitions left and is skipped.
    for (list_head *n = head->next, *next = n->next; n != head; n = next, next = n->next) {
        IndicateAction *a = actionOf(n);
        if (a->indicationsLeft == 0)
            continue;
        // Giving way switches off the outputs of the unfinished actions and ends this play. The
        // periodic item is still queued and later starts from its first repetition.
        if (yielding) {
            writeAction(a, false);
            continue;
        }
        // A repetition that has run its delay, on and off times ends here,
        // and the next one (delay first) starts on this same tick: every
        // repetition lasts its on-time and the gap between two is its
        // off-time.
        uint32_t t = now - a->startTime_ms;
        // With delay 10, on 100, off 50 and two repetitions, the output is on from 10 up to 110.
        // At 160 one repetition is left and t restarts at 0, so it is on again from 170 up to 270,
        // and the action finishes at 320. The unsigned difference above stays right when the clock
        // wraps.
        if (t >= a->delay_ms + a->onTime_ms + a->offTime_ms) {
            --a->indicationsLeft;
            a->startTime_ms = now;
            t = 0;
        }
        // The count is tested too, so the tick that ends the last repetition switches the output
        // off. Testing t against the delay first keeps the subtraction from going below zero.
        writeAction(a,
                    a->indicationsLeft != 0 && t >= a->delay_ms && t - a->delay_ms < a->onTime_ms);
        if (a->indicationsLeft == 0) {
            // Finished actions go to the tail so that the next one comes to the front. Three
            // blocking actions A, B, C become B, C, A, then C, A, B, and end as A, B, C again,
            // ready for another play.
            list_moveTail(&a->node, head);
            // All start times were set when the play began. Without a new start time, an action
            // held back for 150 ms would count those 150 ms as already run.
            if (a->blocking && !list_empty(head))
                actionOf(head->next)->startTime_ms = now;
            continue;
        }
        // An unfinished blocking action holds back everything behind it: those actions are not
        // touched on this tick.
        if (a->blocking)
            break;
    }
    if (yielding)
        return false;
    // A separate pass is needed because the loop above may have stopped at a blocking action
    // before reaching the others.
    for (list_head *n = head->next; n != head; n = n->next) {
        if (actionOf(n)->indicationsLeft != 0)
            return true;
    }
    return false;
}

} // namespace

// A repeated call changes nothing, so items already registered survive it.
void indicate_init() {
    if (module.isInit)
        return;
    list_init(&module.indicationQueue);
    list_init(&module.registeredIndications);
    list_init(&module.queuedForFree);
    current = nullptr;
    list_init(&cleanUp.node);
    cleanUp.start_ms = 0;
    cleanUp.period_ms = 0;
    cleanUp.func = indicatePeriodic;
    module.isInit = true;
}

void indicate_open() {
    if (!module.isInit) {
        log_assertionFailure("isInit", "library/Norvane/indicate/indicate", __LINE__, true);
        return;
    }
    // A second open must not register the same cleanUp node again.
    if (module.isOpen)
        return;
    periodic_register(&cleanUp, false);
    module.isOpen = true;
}

bool indicate_isOpen() {
    return module.isOpen;
}

// Returns the name stored in the item, which can differ from the one asked for; callers must use
// the returned one. The pointer is valid until the item is freed. Null means that nothing was
// registered.
const char *indicate_allocIndication(const char *name, bool freeAfterCompletion) {
    if (!name)
        return nullptr;
    // A name of exactly indicate_nameLength characters is refused as well, since the terminator
    // needs a place.
    if (std::strlen(name) >= indicate_nameLength) {
        char line[96];
        // The name's first 48 characters are enough to tell it.
        std::snprintf(line, sizeof line, "Gave too long a name to alloc indication: %.48s\r\n",
                      name);
        utility_printStrNoCR(line);
        return nullptr;
    }
    char stored[indicate_nameLength];
    std::snprintf(stored, sizeof stored, "%s", name);
    if (nameInUse(stored)) {
        // A generated name, skipping those in use: with all of them taken
        // nothing is registered (the counter must never hand out a name
        // that is queued, playing or waiting to be freed).
        bool found = false;
        // The masked counter wraps from 31 to 0, so the 32 tries cover each number once, wherever
        // the counter stood.
        for (uint32_t tries = 0; tries <= nameCounterMask && !found; ++tries) {
            nameCounter = (nameCounter + 1) & nameCounterMask;
            char generated[80];
            std::snprintf(generated, sizeof generated, "_%lu_%s", (unsigned long)nameCounter, name);
            // The number stands in front so that cutting the text cannot remove it: "_12_" and a
            // name of 30 characters make 34, of which the last three are dropped.
            std::snprintf(stored, sizeof stored, "%.31s", generated);
            found = !nameInUse(stored);
        }
        if (!found) {
            char line[96];
            std::snprintf(line, sizeof line, "Failed to allocate indication item! %s\r\n", name);
            utility_printStrNoCR(line);
            return nullptr;
        }
    }
    IndicateItem *item = static_cast<IndicateItem *>(mallocWrap(sizeof(IndicateItem)));
    if (!item) {
        char line[96];
        std::snprintf(line, sizeof line, "Failed to allocate indication item! %s\r\n", name);
        utility_printStrNoCR(line);
        return nullptr;
    }
    std::memset(item, 0, sizeof *item);
    std::memcpy(item->name, stored, sizeof item->name);
    // The nodes are linked to themselves after the memset, which would wipe the links. A new item
    // can then go through list_del before it was ever queued.
    list_init(&item->node);
    list_init(&item->registerNode);
    list_init(&item->actions);
    item->freeAfterCompletion = freeAfterCompletion;
    os_enterCriticalSection();
    list_addTail(&item->registerNode, &module.registeredIndications);
    os_exitCriticalSection();
    return item->name;
}

// Adds an action with default settings at the tail, so actions are visited in the order of
// attachment. The caller adjusts the fields through the returned pointer; the item's clean-up
// frees the action while it is attached.
IndicateAction *indicate_attachIndicateAction(const char *name, OutputIndicator ioType) {
    IndicateItem *item = find(name);
    if (!item) {
        printNotFound(name, "indicate_attachIndicateAction");
        return nullptr;
    }
    IndicateAction *a = static_cast<IndicateAction *>(mallocWrap(sizeof(IndicateAction)));
    if (!a) {
        char line[64];
        std::snprintf(line, sizeof line, "Failed to allocate action item! %lu\r\n",
                      (unsigned long)ioType);
        utility_printStrNoCR(line);
        return nullptr;
    }
    // This also leaves indicationsLeft at zero, so an action added to an item that is playing
    // stays silent until that item's next play.
    std::memset(a, 0, sizeof *a);
    list_init(&a->node);
    a->ioType = ioType;
    a->numIndications = io_defaultNumIndications;
    a->delay_ms = io_defaultDelay_ms;
    a->onTime_ms = io_defaultOnTime_ms;
    a->offTime_ms = io_defaultOffTime_ms;
    a->freq = io_defaultFreq;
    a->dutyCycle = io_defaultDutyCycle;
    a->blocking = false;
    os_enterCriticalSection();
    list_addTail(&a->node, &item->actions);
    os_exitCriticalSection();
    return a;
}

bool indicate_isAttached(const char *name, const IndicateAction *action) {
    IndicateItem *item = find(name);
    return item && action && list_contains(&item->actions, &action->node);
}

// False for a one-shot item that is playing, since the handler has taken it out of the queue; a
// periodic one still counts as queued.
bool indicate_isInQueue(const char *name) {
    IndicateItem *item = find(name);
    return item && list_contains(&module.indicationQueue, &item->node);
}

// Asking for the state the action is already in gives ERR_ABORT. A detached action is not freed
// here and no longer goes with the item; an action to attach must not be in another item's list.
int indicate_modifyAttachment(const char *name, IndicateAction *action, bool attach) {
    if (!name || !action)
        return ERR_INVAL;
    IndicateItem *item = find(name);
    if (!item) {
        printNotFound(name, "indicate_modifyAttachment");
        return ERR_NODATA;
    }
    bool attached = list_contains(&item->actions, &action->node);
    if (attached == attach)
        return ERR_ABORT;
    os_enterCriticalSection();
    if (attach)
        list_addTail(&action->node, &item->actions);
    else
        list_del(&action->node);
    os_exitCriticalSection();
    // The player no longer visits a detached action, so an output that was on would stay on
    // without this.
    if (!attach)
        writeAction(action, false);
    return 0;
}

int indicate_indicate(const char *name, bool periodic) {
    if (name)
        trace("indicate", name, periodic ? " periodic" : "");
    IndicateItem *item = find(name);
    if (!item) {
        printNotFound(name, "indicate_indicate");
        return ERR_NODATA;
    }
    // Closing the timer keeps the handler away while the queue is relinked; opening it again below
    // also starts an idle player.
    timer_close(indicateTimer);
    item->periodic = periodic;
    // Unlinking first moves an item that is already queued instead of linking it twice: indicating
    // A with A, B queued gives B, A.
    list_del(&item->node);
    list_addTail(&item->node, &module.indicationQueue);
    timer_open(indicateTimer, timerReload_1ms, timer_countDown, indicateHandlerISR, nullptr);
    return 0;
}

// Takes the item out of the queue but leaves current alone, so a play under way runs to its end
// and a periodic item does not come round again.
int indicate_haltIndication(const char *name) {
    if (name)
        trace("indicate-halt", name, "");
    IndicateItem *item = find(name);
    if (!item) {
        printNotFound(name, "indicate_haltIndication");
        return ERR_NODATA;
    }
    // Remembered so that halting an item while the player is idle does not start the timer.
    bool running = timers[indicateTimer].running != 0;
    timer_close(indicateTimer);
    list_del(&item->node);
    if (running)
        timer_open(indicateTimer, timerReload_1ms, timer_countDown, indicateHandlerISR, nullptr);
    return 0;
}

// An item that is not playing is freed at once. The playing one is marked instead, because the
// handler still uses it; it goes to queuedForFree when its play ends.
int indicate_freeIndication(const char *name) {
    IndicateItem *item = find(name);
    if (!item) {
        printNotFound(name, "indicate_freeIndication");
        return ERR_INVAL;
    }
    os_enterCriticalSection();
    list_del(&item->node);
    // An item allocated as self-freeing carries the mark from the start, so even a first call
    // during its play answers ERR_BUSY.
    if (item == current) {
        // Already marked, it is freed once, when its play ends.
        bool again = item->freeAfterCompletion;
        item->freeAfterCompletion = true;
        os_exitCriticalSection();
        if (!again)
            return 0;
        utility_printStr("Detected indication free infinite loop!");
        return ERR_BUSY;
    }
    os_exitCriticalSection();
    freeItem(item);
    return 0;
}

// Periodic items do not count, whether playing or queued. Both places are read in one critical
// section, so an item passing from the queue to current is not missed.
bool indicate_isBusy() {
    os_enterCriticalSection();
    bool busy = (current && !current->periodic) || anyNonPeriodicQueued();
    os_exitCriticalSection();
    return busy;
}

void indicateHandlerISR(void *) {
    uint32_t now = rtc_now_ms();
    // With nothing playing or queued the timer stops itself; indicate_indicate opens it again.
    if (!current && list_empty(&module.indicationQueue)) {
        timer_close(indicateTimer);
        return;
    }
    if (!current) {
        os_enterCriticalSection();
        current = itemOfQueue(module.indicationQueue.next);
        list_del(&current->node);
        // Back at the tail at once, a periodic item takes turns with the others until it is halted
        // or freed.
        if (current->periodic)
            list_addTail(&current->node, &module.indicationQueue);
        os_exitCriticalSection();
        for (list_head *n = current->actions.next; n != &current->actions; n = n->next) {
            IndicateAction *a = actionOf(n);
            // Playing uses up indicationsLeft, so it is refilled from numIndications at the start
            // of each play.
            a->indicationsLeft = a->numIndications;
            a->startTime_ms = now;
        }
    }
    // Checked on the first tick too. With periodic P1 and P2 queued ahead of one-shot N, each
    // gives way on its own tick and N starts on the third.
    bool yielding = current->periodic && anyNonPeriodicQueued();
    bool playing = playActions(current, now, yielding);
    os_enterCriticalSection();
    if (!playing) {
        if (current->freeAfterCompletion) {
            // A periodic item is still linked in the play queue, which would point to freed memory
            // after the clean-up. Giving way ends a play as well, so it also leads here.
            if (current->periodic)
                list_del(&current->node);
            // The handler frees nothing itself; indicatePeriodic does that later, outside the
            // interrupt.
            list_moveTail(&current->registerNode, &module.queuedForFree);
        }
        current = nullptr;
    }
    os_exitCriticalSection();
}

// Items waiting to be freed still count, so the number drops when the clean-up has run, not when
// the play ends.
uint32_t indicate_testRegisteredCount() {
    uint32_t n = 0;
    for (list_head *p = module.registeredIndications.next; p != &module.registeredIndications;
         p = p->next)
        ++n;
    for (list_head *p = module.queuedForFree.next; p != &module.queuedForFree; p = p->next)
        ++n;
    return n;
}

void indicate_testReset() {
    // The heap is started afresh by the caller: the items are forgotten,
    // not freed.
    module.isOpen = false;
    module.isInit = false;
    list_init(&module.indicationQueue);
    list_init(&module.registeredIndications);
    list_init(&module.queuedForFree);
    current = nullptr;
    nameCounter = 0;
    // Must come before cleanUp is overwritten, while its node still holds the links needed to take
    // it out of the periodic list.
    periodic_unregister(&cleanUp);
    cleanUp = Periodic{};
    list_init(&cleanUp.node);
}
