#include "common/rtTasks/rtTasks.h"

#include "common/os/osCommon.h"

RTTask *task_sceneMgr = nullptr;
RTTask *task_decode = nullptr;
RTTask *task_main = nullptr;
RTTask *task_jse = nullptr;
RTTask *task_os = nullptr;
RTTask *task_debug = nullptr;

// Created in this order; the decode task, created last, receives what is
// left of the supervisor stack when the kernel carves the stacks.
const RTTaskTableEntry rtTaskTable[rtTaskTableSize] = {
    {"debug", taskFunc_debug, prio_debug, debugStackSize, &task_debug},
    {"main", taskFunc_main, prio_main, mainStackSize, &task_main},
    {"os", taskFunc_os, prio_os, osStackSize, &task_os},
    {"sceneMgr", taskFunc_sceneMgr, prio_sceneMgr, sceneMgrStackSize, &task_sceneMgr},
    {"jse", taskFunc_jse, prio_jse, jseStackSize, &task_jse},
    {"decode", taskFunc_decode, prio_decode, decodeStackSize, &task_decode},
};

void rtTasks_main() {
    for (const RTTaskTableEntry &t : rtTaskTable)
        *t.record = rtTaskCreate(t.entry, t.priority, t.stackSize, nullptr, t.name);
    rtRun();
}
