// The owning modules of the settings: each serves its own indexes through
// its set and get operations. Modules built so far (serial port, watchdog,
// configuration manager, reader emitter, command intake, main task, user
// events, comm switch, packet framing, protocols, named inputs and outputs,
// image encoder, pictures, script task, qualification results, optical
// self-tests, cycle test, reader information)
// serve their rows; the others are stand-ins that keep the last value per
// index (configOwners_pending.cpp).
#pragma once
#include "Norvane/configMgr/configMgr.h"

#define CONFIG_OWNERS(X)                                                                           \
    X(agc)                                                                                         \
    X(agcModeBypass)                                                                               \
    X(agcModeCellPhone)                                                                            \
    X(agcModeDecPlus)                                                                              \
    X(agcModeFixed)                                                                                \
    X(agcModeMotion) X(agcModeNormal) X(agcMode_config) X(camera) X(capture) X(cmd) X(comm)        \
        X(configMgr) X(cycle) X(decoder) X(encoder) X(feedback) X(fileCommands) X(firmware)        \
            X(focus) X(hid) X(illum) X(input) X(jse) X(language) X(main) X(motion) X(output)       \
                X(packet) X(picture) X(power) X(protocol) X(qualData) X(readerEmitter)             \
                    X(readerInfo) X(sceneMgr) X(serial) X(stand) X(target) X(tc35874x)             \
                        X(triggerCtrl) X(usb) X(usbIP) X(usbUC) X(usbUK) X(usbUN) X(usbUP)         \
                            X(usbUV) X(userEvent) X(validate) X(wdt)

#define CONFIG_DECLARE_OWNER(m) extern const ConfigOwner owner_##m;
CONFIG_OWNERS(CONFIG_DECLARE_OWNER)
#undef CONFIG_DECLARE_OWNER

// A setting's value as the settings store keeps it (records, CFS, the
// defaults check): the get accessor's, except where an owner answers a
// temporarily forced value that must not be stored (the decoder's AIM
// settings while the point-of-sale class forces them).
int configMgr_getStored(Parameter *p, uintptr_t *out);

// Test hook: the owners with texts or records of their own forget them.
void configOwners_testReset();
