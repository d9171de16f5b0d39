// What the adapter's two halves share: the library calls of the parameter
// map (decoder_vz.cpp holds the library's header; the settings' index names
// of decoderParams.h and the library's property names must not meet in one
// file), the adapter's copies of settings, and the hand-over of strings.
#pragma once
#include <cstdint>

#include "Decoder/decoder.h"

// KXD_Set / KXD_Get of one property on the adapter's handle.
int vz_setProperty(int property, intptr_t value);
int vz_getProperty(int property, int32_t *value);

// Adapter copies of settings that the decode and the capture setters use.
struct VzSettings {
    int stopDecodeOnDuplicateBarcode;
    int successAndRaw;
    bool skipNXMLOnlyFormatting;
    uint32_t focusTestEn;
    uint32_t horizontalMirroring, verticalMirroring;
    uint32_t horizontalBinning, bidirectionalBinning;
    int decPlusWindowX, decPlusWindowY, decPlusCornerX, decPlusCornerY;
    uint32_t pickListTargetTolerance;
    int prefixAimIdentifier;
    uint32_t positionedAimIdentifier;
    // The AIM override of the point-of-sale class.
    bool aimSet;
    uint32_t aimSetting, posSetting, upcSetting;
    int32_t newAimSetting, newPosSetting, newUPCSetting;
};
extern VzSettings vz;
void vz_resetSettings();

// Configuration strings of the library (properties 803 to 809). The
// library keeps the pointer it is given, so it gets a copy of its own; a
// new text (or null) replaces that copy only between decodes: at once
// when no decode runs, else when the running one has ended. The old copy
// is freed after the library holds the new one. ERR_NOMEM when no copy
// could be made (the library keeps its text).
int vz_handString(int property, const char *text);
// Hands over what waits (called with the library lock held).
void vz_flushStrings();
// Frees the library's copies (test reset).
void vz_forgetStrings();
// Frees the adapter's string copies (decoderParams.h).
void decoder_clearInternalCopies();

// The lock that serialises every KXD_Operate and every analysis.
void vz_lock();
bool vz_tryLock();
void vz_unlock();
