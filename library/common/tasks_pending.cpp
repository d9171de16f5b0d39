// Test controls of the tasks' start-up: an init delay per task and the
// events each task took.
#include "common/main_pending.h"
#include "common/rtTasks/rtTasks.h"

namespace {

uint32_t initDelay[rtMaxTasks];
uint32_t eventsTaken[rtMaxTasks];

} // namespace

void tasksPending_setInitDelay(uint8_t priority, uint32_t ms) {
    if (priority < rtMaxTasks)
        initDelay[priority] = ms;
}
uint32_t tasksPending_initDelay(uint8_t priority) {
    return priority < rtMaxTasks ? initDelay[priority] : 0;
}
uint32_t tasksPending_eventsTaken(uint8_t priority) {
    return priority < rtMaxTasks ? eventsTaken[priority] : 0;
}
void tasksPending_countEvent(uint8_t priority) {
    if (priority < rtMaxTasks)
        ++eventsTaken[priority];
}
