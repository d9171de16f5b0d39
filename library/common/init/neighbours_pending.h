// Stand-in declarations of the modules that the start-up sequences call and
// that are not built yet (delete each line together with its definition in
// neighbours_pending.cpp when the module lands). Each init and open call
// only records itself (common/pending_calls.h).
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"
#include "common/controls/controls.h"

// Reader control: a confirmed press of any input (cycle test).
void cycle_inputPressed(InputID id);

// USB virtual COM port: not connected while the USB classes are missing.
int usbVcom_connected();
int usbVcom_sendData(const char *text, uint32_t length);

// Power states: what the power-change notification's completion calls.
void power_skipState();
void power_unlockAction();

// Image acquisition.
void agc_init();
void agcMode_init();
void sceneMgr_init();

// Storage and reader information.
void fileMgr_init();
void fileMgr_open();
void appPartition_init();
void appPartition_open();
void readerInfo_init();
void fileCommands_init();

// Reader control, indications, USB, crypt, language.
void userEvent_init();
void indicate_init();
void indicate_open();
void feedback_init();
void feedback_open();
void power_init();
void usb_init();
void crypt_init();
void language_init();
void cycle_open();
