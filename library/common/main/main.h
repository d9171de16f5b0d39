// The main task: the reader's hub. It runs the main side of the two
// start-up phases, owns the main event queue (group 1), offers every event
// to the controls chain first and handles what no control takes, drives
// the 1 ms periodic scheduler and owns the host link: it chooses the comm
// mode, opens and closes the host comm driver and sends decoded data to
// the host. Its notifier is the last of the chain: decodes, configuration
// commands, raw host text, trigger actions and batch offloads that no
// reader application took end here.
#pragma once
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "Norvane/event/event.h"
#include "Norvane/notify/notify.h"

struct Decoder_Decodes_;

enum MainParam_ {
    mainParam_commMode = 0,           // CMMOCM
    mainParam_autoDetect = 1,         // CMMOAD
    mainParam_sendMsg = 2,            // RDFBSM
    mainParam_numParams = 3,          // none
    mainParam_forwardMode = 4,        // none
    mainParam_overrideValidation = 5, // RDFWOV
    mainParam_barcodeData = 6,        // RDCMBD
    mainParam_reboot = 7,             // RDCMRB
};

// Main-task signals besides sig_event and sig_periodic.
enum : uint32_t { sig_trafficProfile = 0x20000 };

void *taskFunc_main(void *argv);

uint32_t main_moduleID();
int main_setParam(int index, uintptr_t value);
int main_getParam(int index, uintptr_t *out);

// Decoded bytes to the host through the active comm mode: -6 (and
// "No active communications mode!") without one.
int sendResults(const char *string, int length, char symbology, int modifier);
// Feedback, configuration codes and data for each valid result.
int main_handleResults(struct Decoder_Decodes_ *decodes);
// Applies a comm mode: chooses, closes and opens the host driver.
void handleCommChange(CommMode mode);
// The driver name of a mode; an unknown mode answers the default's.
CommMode getDevName(const char **name, CommMode mode);
CommMode main_getCurrentCommMode();
// The key that RDFWOV must be given to set the validation-override flag.
// A provisioning setting of the product (kxreader --validation-key), not a
// host command; the factory value is kept until it is set.
void main_setValidationOverrideKey(uint32_t key);
int main_sendBarcodeDataToHost(const char *data, int length, char symbology, int modifier);
// The product's check of an upgrade before it is written: `buffer` holds
// the package header (a firmware package, fileType_kxvfw) or the image
// (fileType_bin), `size` bytes. 0 accepts; anything else stops the write.
// A package for the oldest hardware (minimum-hardware byte 0 or 1) first
// keeps the qualification results as saved settings.
int main_upgradeValidation(const uint8_t *buffer, int type, uint32_t size);
void main_indicateWakeup();
void main_wdtOpen();
void main_rtIdleHook();
// One main-group event through the controls chain and the main switch, as
// the main loop does (what a test drives without the task).
void main_handleEvent(const Event &event);

extern Notifier mainNotifier;

// Product hooks (the product layer): the end of each operation.
void main_initComplete();
void main_openComplete();
void main_runComplete(uint32_t sigs);
void main_rtIdleHookComplete();
void main_handleCommChangeComplete(CommMode mode);
CommMode main_getDefaultCommMode();
CommMode main_commChangeModeFilter(CommMode mode);
CommMode main_getCurrentCommModeComplete(CommMode r);
int main_handleResultsComplete(struct Decoder_Decodes_ *decodes, int r);
int main_handleEventComplete(const Event &event, int r);
int main_upgradeValidationComplete(const uint8_t *buffer, int type, uint32_t size, int r);

// Test hook: the main task's state as at power-on (no driver open).
void main_testReset();
