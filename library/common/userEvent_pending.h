// Stand-in declarations of the user events until the reader control lands
// (delete together with userEvent_pending.cpp).
#pragma once
#include <cstdint>

typedef struct UserEventRecord_ {
    uint32_t number;
    uint32_t params[4];
    char text[64];
} UserEventRecord;

uint32_t userEvent_moduleID();
int userEvent_setParam(int index, uintptr_t value);
int userEvent_getParam(int index, uintptr_t *out);
// The number of user events posted and the last one.
uint32_t userEventPending_count(UserEventRecord *last);
void userEventPending_reset();
