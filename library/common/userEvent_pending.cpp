// Stand-in for the user events until the reader control lands: index 0
// records the event with the numbers of indexes 1 to 4 and the text of
// index 5 (test access below); the others keep their values.
#include "common/userEvent_pending.h"

#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "common/pending_calls.h"
#include "kxerrors.h"

namespace {
uint32_t moduleID = 0;
uintptr_t params[5];
char text[64];
UserEventRecord last;
uint32_t count = 0;
} // namespace

uint32_t userEvent_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

int userEvent_setParam(int index, uintptr_t value) {
    if (index == 0) {
        if (configMgr_isOpening())
            return 0;
        last.number = uint32_t(value);
        for (int i = 0; i < 4; ++i)
            last.params[i] = uint32_t(params[i + 1]);
        std::memcpy(last.text, text, sizeof text);
        ++count;
        pending_recordNum("userEvent", intptr_t(uint32_t(value)));
        return 0;
    }
    if (index >= 1 && index <= 4) {
        params[index] = value;
        return 0;
    }
    if (index == 5) {
        text[0] = 0;
        if (value && value != configMgr_noValue) {
            std::strncpy(text, reinterpret_cast<const char *>(value), sizeof text - 1);
            text[sizeof text - 1] = 0;
        }
        return 0;
    }
    return ERR_NOTSUPP;
}

int userEvent_getParam(int index, uintptr_t *out) {
    if (index >= 1 && index <= 4) {
        *out = params[index];
        return 0;
    }
    if (index == 5) {
        *out = reinterpret_cast<uintptr_t>(text);
        return 0;
    }
    return ERR_NOTSUPP;
}

uint32_t userEventPending_count(UserEventRecord *lastEvent) {
    if (lastEvent)
        *lastEvent = last;
    return count;
}

void userEventPending_reset() {
    count = 0;
    last = UserEventRecord{};
    std::memset(params, 0, sizeof params);
    text[0] = 0;
}
