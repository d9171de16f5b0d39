/*
 * Carries each event through the registered notifiers in slot order, stopping at the first handler
 * that returns anything but ERR_NOTHANDLED. The raising functions pack their arguments into a
 * NotificationParams and go through raise into offer; a taker comes back later through
 * notify_handlingComplete, which resumes above its slot. Completions sit in a table that
 * notify_init fills, so it has to run before the first raise, or blocks allocated for the handlers
 * are not freed. Both tables are plain globals used without a lock here.
 */
#include "Norvane/notify/notify.h"

#include <cstdint>
#include <cstring>

#include "Norvane/log/log.h"
#include "Norvane/packet/packet.h"
#include "Decoder/decoder.h"
#include "Norvane/input/input.h"
#include "Norvane/power/power.h"
#include "common/init/neighbours_pending.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/notify/notify";

// Indexed by priority. The pointer itself is stored, so a Notifier must stay alive for as long as
// it is registered.
Notifier *notifierList[notify_numNotifies];
NotifyCompletion notifyComplete[notify_numHandlers];
bool notifyInit = false;

// Undoes the lock set by notify_onDecodes. The flag is cleared before the free, because a
// heap-allocated set must not be written afterwards.
void completeDecode(NotificationParams p) {
    Decoder_Decodes *decodes = reinterpret_cast<Decoder_Decodes *>(p.param1);
    if (!decodes)
        return;
    decodes->locked = false;
    if (decodes->isMalloced)
        freeWrap(decodes);
}
void completeBatchOffload(NotificationParams) {}
// Serves the two kinds whose raisers put a mallocWrap block in param1. A taker must therefore hand
// param1 back unchanged when it completes.
void completeHeapBlock(NotificationParams p) {
    freeWrap(reinterpret_cast<void *>(p.param1));
}
// When every slot passes, handled is still false from raise, so the action is unlocked; a taker
// that consumed the change gets the state skipped instead.
void completePowerChange(NotificationParams p) {
    if (p.handled)
        power_skipState();
    else
        power_unlockAction();
}

bool validKind(int kind) {
    return kind >= 0 && kind < notify_numHandlers;
}
// The priority indexes notifierList directly, so negative values are refused as well as those from
// notify_numNotifies up.
bool validSlot(const Notifier *n) {
    return n && int(n->priority) >= 0 && int(n->priority) < notify_numNotifies;
}

void runCompletion(NotifyType kind, NotificationParams params) {
    if (notifyComplete[kind])
        notifyComplete[kind](params);
}

// The chain core: offer from `slot` up; the first taker owns the
// notification; when every slot passed, the kind's completion runs.
int32_t offer(NotifyType kind, NotificationParams params, int slot) {
    for (; slot < notify_numNotifies; ++slot) {
        Notifier *n = notifierList[slot];
        if (!n || !n->notify[kind])
            continue;
        // The params go by value: what one handler changes in them does not reach the next slot.
        int32_t r = n->notify[kind](params);
        // An error code also counts as taking. No completion runs on this path, so the taker owes
        // a call to notify_handlingComplete.
        if (r != ERR_NOTHANDLED)
            return r;
    }
    runCompletion(kind, params);
    return ERR_NOTHANDLED;
}

int32_t raise(NotifyType kind, NotificationParams params) {
    params.handled = false;
    return offer(kind, params, 0);
}

} // namespace

void notify_init() {
    // A repeated call must not wipe the registrations made since the first one.
    if (notifyInit)
        return;
    for (auto &n : notifierList)
        n = nullptr;
    for (auto &c : notifyComplete)
        c = nullptr;
    notifyComplete[notify_decode] = completeDecode;
    notifyComplete[notify_batchOffload] = completeBatchOffload;
    notifyComplete[notify_configure] = completeHeapBlock;
    notifyComplete[notify_rawData] = completeHeapBlock;
    notifyComplete[notify_powerChange] = completePowerChange;
    notifyInit = true;
}

void notify_registerNotifier(Notifier *notifier) {
    if (!notifier) {
        utility_printStr("Attempted to register a NULL notifier");
        return;
    }
    if (!validSlot(notifier)) {
        utility_printStr("Attempted to register a notifier with an invalid priority");
        return;
    }
    // The first notifier in a slot stays; a later one with the same priority is ignored without a
    // message.
    if (!notifierList[notifier->priority])
        notifierList[notifier->priority] = notifier;
}

void notify_unregisterNotifier(Notifier *notifier) {
    if (!notifier) {
        utility_printStr("Attempted to unregister a NULL notifier");
        return;
    }
    if (!validSlot(notifier)) {
        utility_printStr("Attempted to unregister a notifier with an invalid priority");
        return;
    }
    notifierList[notifier->priority] = nullptr;
}

void notify_handlingComplete(NotifyType kind, NotificationParams params, Notifier *notifier) {
    if (!notifier) {
        utility_printStr("Attempted to complete a notification with a NULL notifier");
        return;
    }
    if (!validSlot(notifier)) {
        utility_printStr("Attempted to complete a notification with an invalid notifier priority");
        return;
    }
    if (!validKind(kind)) {
        utility_printStr("Attempted to complete a notification of an invalid kind");
        return;
    }
    // Resume above the taker: for a taker in slot 0 with slot 1 empty and slot 2 filled, next
    // becomes 2.
    int next = notifier->priority + 1;
    while (next < notify_numNotifies && !notifierList[next])
        ++next;
    // offer runs the completion itself if the remaining slots pass, so it is not run a second time
    // here.
    if (!params.handled && next < notify_numNotifies)
        offer(kind, params, next);
    else
        runCompletion(kind, params);
}

int32_t notify_onStandChange() {
    return raise(notify_standChange, NotificationParams{});
}

int32_t notify_onTrigger(uint32_t triggerPort, uint32_t buttonAction) {
    // Inputs that are not fitted all share the port 0x400: none of them
    // is a trigger.
    if ((triggerPort & 0xF00) == 0x400)
        return ERR_NOTHANDLED;
    if (triggerPort != input_getPort(inputTrigger) &&
        triggerPort != input_getPort(inputMainTrigger) &&
        triggerPort != input_getPort(inputSecTrigger))
        return ERR_NOTHANDLED;
    NotificationParams p{};
    p.param1 = triggerPort;
    p.param2 = buttonAction;
    return raise(notify_trigger, p);
}

int32_t notify_onDecodes(Decoder_Decodes *decodes) {
    // Lock before offering, since the completion may already have unlocked or freed the set by the
    // time raise returns.
    if (decodes)
        decodes->locked = true;
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(decodes);
    return raise(notify_decode, p);
}

int32_t notify_onDecodeAttempt(uint32_t count) {
    NotificationParams p{};
    p.param1 = count;
    return raise(notify_decodeAttempt, p);
}

int32_t notify_onBatchStore(const char *text, uint32_t length) {
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(text);
    p.param2 = length;
    return raise(notify_batchStore, p);
}

int32_t notify_onBatchOffload(const char *text) {
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(text);
    return raise(notify_batchOffload, p);
}

int32_t notify_onConfigure(NotificationParams params) {
    const char *text = reinterpret_cast<const char *>(params.param1);
    // A length of SIZE_MAX is refused because length + 1 would wrap to 0.
    size_t length = params.param2;
    // A command the heap cannot copy is refused; the reader goes on.
    char *copy = length < SIZE_MAX ? static_cast<char *>(mallocWrap(length + 1)) : nullptr;
    if (!copy)
        return ERR_NOMEM;
    if (length && text)
        std::memcpy(copy, text, length);
    // For length 5 the block has 6 bytes and the terminator goes to index 5; param2 stays 5.
    copy[length] = '\0';
    // From here param1 is the copy, so the completion frees that and not the caller's text.
    params.param1 = reinterpret_cast<uintptr_t>(copy);
    return raise(notify_configure, params);
}

int32_t notify_onRawData(PacketModule *packetManager) {
    uint8_t *rawBuf = static_cast<uint8_t *>(mallocWrap(rawCommandBufSize));
    if (!rawBuf)
        log_assertionFailure("rawBuf", kFile, __LINE__, true);
    std::memset(rawBuf, 0, rawCommandBufSize);
    int32_t n = packet_getRawData(packetManager, rawBuf, rawCommandBufSize);
    // Nothing is raised in this case, so no completion would free the buffer; it is freed here.
    if (n <= 0) {
        freeWrap(rawBuf);
        return ERR_INVAL;
    }
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(rawBuf);
    p.param2 = uint32_t(n);
    return raise(notify_rawData, p);
}

int32_t notify_onPowerChange(uint32_t requestedMode) {
    NotificationParams p{};
    p.param1 = requestedMode;
    return raise(notify_powerChange, p);
}

int32_t notify_onUiEvent(uint32_t eventType, uintptr_t value1, uintptr_t value2) {
    NotificationParams p{};
    p.param1 = eventType;
    p.param2 = value1;
    p.param3 = value2;
    return raise(notify_uiEvent, p);
}

int32_t notify_onPicture(void *image) {
    NotificationParams p{};
    p.param1 = reinterpret_cast<uintptr_t>(image);
    return raise(notify_picture, p);
}

// The completions are cleared too, so notify_init has to run again before the next raise.
void notify_testReset() {
    notifyInit = false;
    for (auto &n : notifierList)
        n = nullptr;
    for (auto &c : notifyComplete)
        c = nullptr;
}
