// Event queues: the firmware's messages between interrupt handlers and
// tasks. An event is a type code with two parameters and the time it was
// posted; the type's top four bits name the group, and each receiving task
// registers one queue for its group. Posting copies the event into the
// group's queue and wakes every task with sig_event; each task drains its
// own queue.
#pragma once
#include <cstdint>

#include "rt/rt.h"
#include "rt/rtCircBuf.h"

typedef uint32_t EventType;

typedef struct Event_ {
    EventType type;   // bits 31 to 28: the group
    uintptr_t wParam; // first parameter (pointer-wide: it may carry a pointer)
    uint64_t lParam;  // second parameter
    uint64_t time_ms; // rtc_now_ms when posted
} Event;

typedef enum EventPriority_ : int32_t {
    eventPriority_low = 0,
    eventPriority_default = 0,
    eventPriority_notPresent = 1, // only if no equal event is waiting
} EventPriority;

enum : RTSignals { sig_event = 0x4 };

enum {
    event_numGroups = 15, // queues 0 (default) to 14; 15 broadcasts
    event_broadcastGroup = 15,
    maxQueuedEvents = 128,
    eventQueueBytes = maxQueuedEvents * sizeof(Event), // 3,072 on the chip
    event_handled = 0,
    event_notHandled = 1,
};

// Event type codes, one list per receiving group.
enum : EventType {
    event_none = 0,
    // group 1: main task
    event_buttonPress = 0x10000001,
    event_buttonHold = 0x10000002,
    event_buttonRelease = 0x10000003,
    event_decodeResults = 0x10000004,
    event_rxData = 0x10000005,
    event_outputTraffic = 0x10000006,
    event_enterISP = 0x10000007,
    event_rawData = 0x10000008,
    event_commChange = 0x1000000A,
    event_protocol = 0x1000000B,
    event_pwrModeChange = 0x1000000D,
    event_reboot = 0x1000000E,
    event_firmwareTest = 0x1000000F,
    event_userCommand = 0x10000011,
    event_commSettingChange = 0x10000012,
    event_focusTest = 0x10000013,
    event_changeMode = 0x10000014,
    event_takePicture = 0x10000015,
    event_processCmd = 0x10000016,
    event_standChange = 0x10000017,
    event_setPriority = 0x10000018,
    event_upgrade = 0x10000019,
    event_wake = 0x1000001A,
    event_loadApp = 0x1000001D,
    event_clearRadioConnHist = 0x1000001E,
    event_updateRadioParams = 0x10000020,
    event_btParamChange = 0x10000021,
    event_commConnect = 0x10000022,
    event_wprTest = 0x10000023,
    event_radioTests = 0x10000024,
    event_commReconnect = 0x10000025,
    event_connectionStatus = 0x10000026,
    event_rxUsbData = 0x10000027,
    event_coprocessorReady = 0x10000028,
    event_powerLatch = 0x10000029,
    event_sendAuth = 0x1000002B,
    event_supTimeout = 0x1000002E,
    event_setBatterySN = 0x1000002F,
    event_setBatteryDD = 0x10000030,
    event_pictureSceneChange = 0x10000032,
    event_sendDecodeImage = 0x10000034,
    event_ioSetColor = 0x10000035,
    event_chargerParamChange = 0x10000036,
    event_setDataLed = 0x10000038,
    event_sendBtKbToggle = 0x10000039,
    event_fipsGetEntropy = 0x1000003A,
    event_fipsSendString = 0x1000003B,
    event_fipsServerRsaPubKey = 0x1000003C,
    event_fipsSendPubKey = 0x1000003D,
    event_fipsKeyExchangeDone = 0x1000003E,
    event_batchProcess = 0x1000003F,
    event_setBatteryIndicationOnTime = 0x10000042,
    // a cycle-test record for the log file (lParam: the record)
    event_cycleLogRecord = 0x10000043,
    // Work a USB class hands from its interrupt to the main task: wParam a
    // void (*)(uint64_t), lParam its argument.
    event_usbAction = 0x10000044,
    // group 2: scene task
    event_sceneCalc = 0x20000001,
    event_sceneStart = 0x20000002,
    // group 3: decode task
    event_decode = 0x30000001,
    event_setSceneMode = 0x30000003,
    event_setTestMode = 0x30000004,
    event_decodeSetState = 0x30000006,
    event_startDecode = 0x30000007,
    event_startAttemptTimeout = 0x30000008,
    event_resetStopState = 0x30000009,
    event_sceneChange = 0x3000000A,
    event_decodeCommMode = 0x3000000C,
    event_cimceNextCapture = 0x3000000D,
    event_analyzeDone = 0x3000000E,
    event_decPlusSceneChange = 0x30000012,
    event_sliceAnalyze = 0x30000013,
    // group 5: JavaScript task
    event_jseRunScript = 0x50000000,
    event_jseRestart = 0x50000001,
    event_jseUpdateParams = 0x50000002,
    event_jseUpgrade = 0x50000003,
    event_jseUserEvent = 0x50000004,
    event_jseOnDecode = 0x50000005,
    event_jseOnDecodeAttempt = 0x50000006,
    event_jseOnRawData = 0x50000007,
    event_jseOnTrigger = 0x50000008,
    event_jseOnPwrChng = 0x50000009,
    event_jseOnConfigure = 0x5000000A,
    event_jseOnBatchOffload = 0x5000000D,
};

extern uint64_t lastPostTime_ms;

void event_init();
// Registers a task's queue (a ring of eventQueueBytes) for group 1 to 14:
// ERR_BUSY when the group has one already, ERR_INVAL outside 1 to 14.
int event_addQueue(uint32_t group, RTCircBuf *queue);
// 1 when stored, 0 when dropped (queue full, or an equal event waiting
// with eventPriority_notPresent). Every post wakes every task.
int event_post(EventType type, uintptr_t wParam, uint64_t lParam);
int event_post_priority(EventType type, uintptr_t wParam, uint64_t lParam, EventPriority priority);
// The oldest event of a group's queue (0 to 14); the all-zero event when
// there is none, the queue is empty or the group is out of range.
Event event_getGroup(uint32_t group);
Event event_get();
int event_repost(Event event);
void event_clear();

// Test hook: forget the queues and the initialisation.
void event_testReset();
