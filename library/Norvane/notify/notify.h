// Notifier chain: reader-level happenings (decodes, trigger actions,
// configuration commands, raw host data, power changes, ...) offered to up
// to three registered notifiers in slot order, so that a reader application
// on the JavaScript task can see and take over what the main task would do.
// A handler passes (ERR_NOTHANDLED) or takes the notification; a taker
// finishes it later through notify_handlingComplete, which hands it on or
// runs the kind's completion (which frees what the raiser allocated).
#pragma once
#include <cstdint>

typedef enum NotifyType_ : int32_t {
    notify_standChange = 0,
    notify_trigger = 1,
    notify_decode = 2,
    notify_decodeAttempt = 3,
    notify_batchStore = 4,
    notify_batchOffload = 5,
    notify_configure = 6,
    notify_rawData = 7,
    notify_powerChange = 8,
    notify_uiEvent = 9,
    notify_picture = 10,
    notify_numHandlers = 11,
} NotifyType;

typedef enum NotifyPriority_ : int32_t {
    notify_priorityJse = 0,
    notify_priorityBatch = 1,
    notify_priorityMain = 2,
    notify_numNotifies = 3,
} NotifyPriority;

typedef struct NotificationParams_ {
    uintptr_t param1, param2, param3, param4, param5, param6, param7;
    bool handled; // set by a taker before it completes: consumed
} NotificationParams;

typedef int32_t (*NotifyHandler)(NotificationParams params);
typedef void (*NotifyCompletion)(NotificationParams params);

typedef struct Notifier_ {
    NotifyHandler notify[notify_numHandlers]; // null: the kind is ignored
    NotifyPriority priority;                  // the notifier's slot
} Notifier;

enum { rawCommandBufSize = 512 };

void notify_init();
void notify_registerNotifier(Notifier *notifier);
void notify_unregisterNotifier(Notifier *notifier);
void notify_handlingComplete(NotifyType kind, NotificationParams params, Notifier *notifier);

// Raising: each returns the first taker's result, or ERR_NOTHANDLED when
// nobody took the notification (its completion has run then).
int32_t notify_onStandChange();
int32_t notify_onTrigger(uint32_t triggerPort, uint32_t buttonAction);
struct Decoder_Decodes_;
int32_t notify_onDecodes(struct Decoder_Decodes_ *decodes);
int32_t notify_onDecodeAttempt(uint32_t count);
int32_t notify_onBatchStore(const char *text, uint32_t length);
int32_t notify_onBatchOffload(const char *text);
// param1 the command text, param2 its length, param3 onward the caller's;
// the text is copied to the heap for the notifiers (ERR_NOMEM, offered to
// nobody, when the heap cannot hold the copy).
int32_t notify_onConfigure(NotificationParams params);
struct PacketModule_;
int32_t notify_onRawData(struct PacketModule_ *packetManager);
int32_t notify_onPowerChange(uint32_t requestedMode);
int32_t notify_onUiEvent(uint32_t eventType, uintptr_t value1, uintptr_t value2);
int32_t notify_onPicture(void *image);

// Test hook: forget the registrations and the initialisation.
void notify_testReset();
