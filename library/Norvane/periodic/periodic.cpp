/*
 * Runs registered jobs from a millisecond step, keeping them in two circular lists.
 * periodic_execute walks the fast list at each call and the normal list at each tenth, and runList
 * calls a job once its period has passed. The lists link the callers' own records, so a record
 * must stay alive until it is unregistered. periodic_init has to come before the first
 * periodic_execute.
 */
#include "Norvane/periodic/periodic.h"

#include "Norvane/log/log.h"
#include "common/os/osCommon.h"

namespace {

const char kFile[] = "library/Norvane/periodic/periodic";

list_head periodicList = {&periodicList, &periodicList};
list_head periodicListFast = {&periodicListFast, &periodicListFast};
uint32_t counter = 0;
bool init = false;

void runList(list_head *list) {
    list_head *next = nullptr;
    for (list_head *n = list->next; n != list; n = next) {
        next = n->next; // a job may unregister itself
        Periodic *job = list_entry(n, Periodic, node);
        uint32_t now = rtc_now_ms();
        uint32_t elapsed = now - job->start_ms;
        // The unsigned difference stays right when the clock wraps. A 25 ms job in the normal
        // list, examined every 10 ms, runs after about 30 ms.
        if (elapsed >= job->period_ms) {
            job->start_ms = rtc_now_ms();
            job->func(job, job->start_ms, elapsed);
        }
    }
}

} // namespace

void periodic_init() {
    if (init)
        return;
    list_init(&periodicList);
    list_init(&periodicListFast);
    counter = 0;
    init = true;
}

void periodic_register(Periodic *item, bool fast) {
    if (!item)
        log_assertionFailure("item", kFile, 66, true);
    list_head *list = fast ? &periodicListFast : &periodicList;
    list_head *other = fast ? &periodicList : &periodicListFast;
    if (list_contains(list, &item->node))
        return;
    // A job is in one list at a time: one in the other list moves over.
    if (list_contains(other, &item->node))
        list_del(&item->node);
    if (item->start_ms == 0)
        item->start_ms = rtc_now_ms();
    // Added at the head, a job registered from a running job of the same list waits for the next
    // pass.
    list_addHead(&item->node, list);
}

void periodic_unregister(Periodic *item) {
    if (!item)
        log_assertionFailure("item", kFile, 85, true);
    if (list_contains(&periodicList, &item->node) ||
        list_contains(&periodicListFast, &item->node)) {
        list_del(&item->node);
        item->start_ms = 0;
    }
}

void periodic_execute() {
    if (!init)
        log_assertionFailure("init", kFile, 52, true);
    counter = (counter + 1) % 10;
    if (counter == 0)
        runList(&periodicList);
    runList(&periodicListFast);
}

void periodic_testReset() {
    init = false;
    list_init(&periodicList);
    list_init(&periodicListFast);
    counter = 0;
}
