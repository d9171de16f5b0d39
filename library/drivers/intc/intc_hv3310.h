// HV3310 interrupt controller (0x22A00000): two banks of 32 sources.
#pragma once
#include <cstdint>

typedef struct IntSuspend_ {
    uint32_t ier, ierEx;   // enables of bank 0 and 1
    uint32_t mode, modeEx; // trigger modes (1 edge, 0 level)
    uint32_t lvl, lvlEx;   // trigger levels (1 active low / falling)
} IntSuspend;

enum : uint32_t {
    INTC_BASE = 0x22A00000,
    INTC_SOURCE = 0x00,
    INTC_ENABLE = 0x04,
    INTC_CLEAR = 0x08,
    INTC_MODE = 0x0C,
    INTC_LEVEL = 0x10,
    INTC_STATUS = 0x14,
    INTC_FIQ_SOURCE = 0x20,
    INTC_REVISION = 0x50,
    INTC_FEATURE = 0x54,
    INTC_BANK1 = 0x60,
    INTC_PLATFORM = 0x208,
    INTC_NONE = 511,
};

void intc_platformInit();
uint32_t intc_getIRQnumber();
void intc_clearIRQ(uint32_t irq);
void intc_maskIRQ(uint32_t irq);
void intc_unmaskIRQ(uint32_t irq);
void intc_disableAll();
void intc_enableAll();
void intc_setTriggerModeAll(int mode);
void intc_setTriggerLevelAll(int low);
uint32_t intc_getIRQSource();
uint32_t intc_getFIQSource();
uint32_t intc_getRevision();
uint32_t intc_getFeature();
void intc_suspend();
void intc_resume();
