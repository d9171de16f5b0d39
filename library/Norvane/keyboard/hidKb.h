// The keyboard wedge: types text as boot-keyboard reports handed one by
// one to a report sink. Each character is decoded with the selected input
// conversion and typed through the active keyboard layout or as an Alt +
// numeric keypad sequence; control characters have a mode of their own.
// Also single keys by usage, and the Caps Lock / Num Lock set-up and
// restore sequences around a transmission. Settings: module "hid".
#pragma once
#include <cstddef>
#include <cstdint>

#include "list.h"

// Lock-key handling bits of a report (the keyboard class acts on them).
enum : uint8_t {
    inReportFlag_capslockPress = 0x01,
    inReportFlag_capslockRelease = 0x02,
    inReportFlag_restoreCapslockPress = 0x04,
    inReportFlag_restoreCapslockRelease = 0x08,
    inReportFlag_capslockMask = 0x0F,
    inReportFlag_numlockPress = 0x10,
    inReportFlag_numlockRelease = 0x20,
    inReportFlag_restoreNumlockPress = 0x40,
    inReportFlag_restoreNumlockRelease = 0x80,
    inReportFlag_numlockMask = 0xF0,
};

enum HidKb_Consts {
    hidKb_inReportSize_bytes = 8,
    hidKb_inCompressedReportSize_bytes = 2,
    hidKb_outReportSize_bytes = 1,
    hidKb_maxKeycodeSize_bytes = 10,
};

// One keyboard report: data[0] modifier bits, data[1] 0, data[2..7] key
// usages; delay_ms the least pause after the previous report's transfer.
typedef struct InputReport_ {
    uint8_t reportId;
    uint8_t data[hidKb_inReportSize_bytes];
    uint16_t delay_ms;
    int status;
    uint8_t flags;
    list_head entry;
} InputReport;

typedef int (*HidKbHandler)(InputReport *report);

enum HidParam_ {
    hidParam_interCharacterDelay = 0,
    hidParam_interScancodeDelay = 1,
    hidParam_releaseDelay = 2,
    hidParam_ctrlCharMode = 3,
    hidParam_inputConversion = 4,
    hidParam_outputMethod = 5,
    hidParam_winExtAsciiCodepage = 6,
};

// Keyboard-page usages the keystroke escapes type.
enum NorvaneXML_ {
    NorvaneXML_none = 0,
    NorvaneXML_enter = 0x28,
    NorvaneXML_esc = 0x29,
    NorvaneXML_bs = 0x2A,
    NorvaneXML_tab = 0x2B,
    NorvaneXML_f1 = 0x3A,
    NorvaneXML_f12 = 0x45,
    NorvaneXML_insert = 0x49,
    NorvaneXML_home = 0x4A,
    NorvaneXML_pageup = 0x4B,
    NorvaneXML_delete = 0x4C,
    NorvaneXML_end = 0x4D,
    NorvaneXML_pagedown = 0x4E,
    NorvaneXML_right = 0x4F,
    NorvaneXML_left = 0x50,
    NorvaneXML_down = 0x51,
    NorvaneXML_up = 0x52,
    NorvaneXML_numpad1 = 0x59,
    NorvaneXML_numpad9 = 0x61,
    NorvaneXML_numpad0 = 0x62,
    NorvaneXML_f13 = 0x68,
    NorvaneXML_f24 = 0x73,
    NorvaneXML_menu = 0x76,
    NorvaneXML_ctrl_press = 224,
    NorvaneXML_shift_press = 225,
    NorvaneXML_alt_press = 226,
    NorvaneXML_windows_press = 227,
};

// The modifier bits the keystroke escapes hold; added to every report the
// wedge builds from a layout entry or a usage.
extern uint8_t kbModifierByte;

int hidKb_sendData(const uint8_t *buf, uint32_t size, HidKbHandler handler);
int hidKb_sendNorvaneXml(uint32_t usage, HidKbHandler handler);
void hidKb_setupLockState(HidKbHandler handler);
void hidKb_restoreLockState(HidKbHandler handler);
int hidKb_validateConfig();
void hidKb_getScancodeDelays(uint16_t *interchar, uint16_t *interscan, uint16_t *release);
void hidKb_init();

uint32_t hid_moduleID();
int hid_getParam(int index, uintptr_t *out);
int hid_setParam(int index, uintptr_t value);
int hidKb_getParam(int index, uintptr_t *out);
int hidKb_setParam(int index, uintptr_t value);

// Test hook: factory settings, not initialised.
void hidKb_testReset();
