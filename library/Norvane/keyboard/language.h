// Keyboard layouts: 20 built-in layout blocks, each the key sequences a
// host keyboard of that layout needs for the codes 0 to 255 and for the
// control characters typed as Ctrl keys; one is active.
//
// A layout block: "CL", "01", a 32-bit little-endian count, the layout's
// name (NUL-terminated), then 288 NUL-terminated entries (codes 0 to 255,
// then control characters 0 to 31 as Ctrl keys). An entry is a string of
// (modifier bits, key usage) pairs, 0xFF meaning none in either place;
// each pair is one keyboard report. An empty entry: the layout cannot
// type the code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "list.h"

enum {
    language_totalCodepoints = 288,
    language_ctrlCharBase = 256,
    language_builtInCount = 20,
    language_namesBufferSize = 512,
};

enum LanguageParam_ {
    languageParam_activeLanguage = 0,
    languageParam_installedLanguages = 1,
};

typedef struct LanguageBlock_ {
    uint16_t fileMarker;
    uint16_t fileVersion;
    const char *name;
    uint32_t scancodeCount;
    const uint8_t *scancodes[language_totalCodepoints];
    list_head entry;
} LanguageBlock;

typedef struct LanguageBuiltIn_ {
    const uint8_t *block;
    size_t size;
} LanguageBuiltIn;

// The blocks in the order they are installed (languageBlocks.cpp).
extern const LanguageBuiltIn language_builtIn[language_builtInCount];

// Installs the built-in blocks and selects "USEnglish_Win".
void language_init();
// Installs one block at the head of the list; false when its marker or
// version is wrong or no memory is left.
bool language_install(const uint8_t *block);
// The active layout's entry for a code 0 to 255 (none for other codes or
// without an active layout).
const uint8_t *language_getScancode(uint32_t code);
// The control-key entry of a control character 0 to 31; none above.
const uint8_t *language_getCtrlCharScancode(uint32_t code);
// The active layout's name (null when none is active).
const char *language_activeName();

uint32_t language_moduleID();
int language_getParam(int index, uintptr_t *out);
int language_setParam(int index, uintptr_t value);

// Test hook: forget every installed layout.
void language_testReset();
