// User events: the host (or a script through configuration commands) makes
// the reader do one thing now: start or stop an event-driven decode,
// switch the aimer, reboot, play a test pattern, post a button or wake
// event, run the illumination test. A command is a group of execute-only
// parameters (RD CM): the event number (EV) first, then up to four
// numbers (P1 to P4) or one keyword (S1). It waits in a pool of at most
// 20 work items, passes through the JavaScript task's queue
// (event_jseUserEvent, sent back as event_userCommand) and is carried out
// by the reader control on the main task.
#pragma once
#include <cstdint>

#include "list.h"

typedef enum UserEventNumber_ : int32_t {
    usrEvnt_triggerDecode = 1,
    usrEvnt_enableTarget = 2,
    usrEvnt_reboot = 3,
    usrEvnt_test = 4,
    usrEvnt_jsEvent = 5,
    usrEvnt_illumTest = 6,
} UserEventNumber;

enum UserEventParam_ {
    userEventParam_postEvent = 0, // RDCMEV
    userEventParam_param1 = 1,    // RDCMP1 .. RDCMP4
    userEventParam_param4 = 4,
    userEventParam_paramS1 = 5, // RDCMS1 (text)
};

enum { userEvent_maxItems = 20 };

typedef struct WorkerItemCmd_ {
    int32_t cmd; // the user event number, 0 = free
    int32_t param1, param2, param3, param4;
    bool fromConfig; // came from a configuration barcode (passed on only)
} WorkerItemCmd;

typedef struct WorkerItem_ {
    WorkerItemCmd sCmd;
    list_head node;
} WorkerItem;

void userEvent_init();
uint32_t userEvent_moduleID();
// EV: 0 does nothing; otherwise a free item is posted (ERR_NOMEM when all
// 20 wait, ERR_BUSY when the JavaScript task's queue is full). P1 to P4 and
// S1 fill the item just posted ("TRIG", "WAKE", "STND", "INP0", "INP1" give
// P2 0 to 4 for event 5; anything else, or another event, ERR_INVAL).
int userEvent_setParam(int index, uintptr_t value);
int userEvent_getParam(int index, uintptr_t *out);
// Carries out a posted item and returns it to the pool (the reader control,
// for event_userCommand); an item not waiting is ignored.
void userEvent_postEvent(WorkerItem *item);
// The decode start of the "event" source: mode 0 stop, 1 normal, 2 and 3
// the other modes, above 3 a single cycle; timeout the attempt time, ms.
void postTriggerDecodeMode(uint32_t mode, uint32_t timeout, bool fromConfig);

// Test hooks: items waiting to be carried out; the module as at power-on.
uint32_t userEvent_testWaiting();
void userEvent_testReset();
