// Stand-in for the periodic scheduler until the serial-port and console
// issue lands: no jobs are registered yet, so a step only counts.
#include "Norvane/periodic/periodic_pending.h"

#include "common/pending_calls.h"

namespace {
uint32_t executeCount = 0;
}

void periodic_init() {
    pending_record("periodic_init");
}
void periodic_execute() {
    ++executeCount;
}
uint32_t periodicPending_executeCount() {
    return executeCount;
}
