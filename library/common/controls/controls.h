// The controls: the main task's chain of named event handlers, each
// offered every main-group event in turn until one takes it, ahead of the
// main task's own switch. Eight exist: comm (host receive, ISP entry,
// deferred comm change), power (activity restarts the power countdown),
// stand (decoding in the stand), trigger (trigger buttons to decoding),
// reader (user commands, reboot, queued configuration commands), firmware
// (focus, cleanliness and cycle tests), picture (picture mode) and upgrade
// (an upgrade in progress swallows buttons). A control moves itself to the
// head or the tail of the chain with event_setPriority.
#pragma once
#include <cstdint>

#include "Norvane/event/event.h"
#include "list.h"

struct Decoder_Decodes_;
struct CaptureRequest_;

typedef struct Controls_ {
    const char *name;
    list_head node;
    int (*eventHandler)(Event event); // 0 taken, 1 offered on; may be null
} Controls;

void controls_init();
// Appends the control at the tail; a second control of a used name is
// ignored (0 either way).
int controls_register(Controls *ctl);
// 0 when a control took the event, 1 when none did.
int controls_eventHandler(const Event &event);

// The start-up of the chain: controls_init and every control's init (the
// main task's init phase), then every control's open, which registers the
// controls in the chain's order: comm, power, stand, trigger, reader,
// firmware, picture, upgrade (its open phase).
void controls_initAll();
void controls_openAll();

void triggerCtrl_init();
void triggerCtrl_open();
void commCtrl_init();
void commCtrl_open();
void powerCtrl_init();
void powerCtrl_open();
void pictureCtrl_init();
void pictureCtrl_open();
void readerCtrl_init();
void readerCtrl_open();
void standCtrl_init();
void standCtrl_open();
void firmwareCtrl_init();
void firmwareCtrl_open();
void upgradeCtrl_init();
void upgradeCtrl_open();

// Trigger control.
enum TriggerCtrlParam_ {
    triggerCtrlParam_triggerMode = 0,        // RDTCMD
    triggerCtrlParam_triggerOneEnable = 1,   // RDTCT1
    triggerCtrlParam_triggerTwoEnable = 2,   // RDTCT2
    triggerCtrlParam_triggerThreeEnable = 3, // RDTCT3
};
enum ButtonAction_ : uint32_t {
    buttonAction_press = 0,
    buttonAction_hold = 1,
    buttonAction_release = 2
};
bool trigger_isTriggerPressed();
bool trigger_isTriggerHeld();
void triggerCtrl_onTriggerComplete(uint16_t port, uint32_t buttonAction);
bool decodeModePosted(uint16_t port, bool stop);
uint32_t triggerCtrl_moduleID();
int triggerCtrl_setParam(int index, uintptr_t value);
int triggerCtrl_getParam(int index, uintptr_t *out);

// Stand control.
enum StandParam_ {
    standParam_standDetectEnable = 0,            // RDSTSE
    standParam_inStandBehavior = 1,              // RDSTSB
    standParam_onTablePresentationMode = 2,      // RDPMOT
    standParam_offTablePresentationMode = 3,     // none
    standParam_onTableDuplicateDelayTimeMs = 4,  // RDPMOD
    standParam_offTableDuplicateDelayTimeMs = 5, // RDPMFD
};
bool standCtrl_inStand();
int standCtrl_handleStandChange();
uint32_t stand_moduleID();
int stand_setParam(int index, uintptr_t value);
int stand_getParam(int index, uintptr_t *out);

// Reader control.
int readerCtrl_upgradeRadio();
int readerCtrl_markRadioFileForUpgrade();
bool readerCtrl_isRadioFile(const char *name);

// Upgrade control: 1 while an upgrade runs (wParam of event_upgrade).
enum { reader_exitUpgrade = 0, reader_enterUpgrade = 1 };
bool upgradeCtrl_isUpgrading();

// Test hooks: the chain's names from the head (up to `max`, the count
// answered); the upgrade flag; picture mode; every control's state as at
// power-on (the chain emptied).
int controls_testNames(const char **names, int max);
void upgradeCtrl_testSetUpgrading(bool upgrading);
bool pictureCtrl_testPictureMode();
void controls_testReset();
