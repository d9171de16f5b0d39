/*
 * Keeps the installed keyboard layouts in a linked list and looks up key sequences in the active
 * one. language_init empties the list, installs the built-in blocks and selects the default; until
 * a layout is selected, the look-ups answer null. A record holds pointers into its block instead
 * of copies, so a block must stay in place and unchanged as long as its record is in use. The
 * parameter functions select a layout by name and list the installed names.
 */
#include "Norvane/keyboard/language.h"

#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

namespace {

const char defaultLanguage[] = "USEnglish_Win";

list_head installedLanguages = {&installedLanguages, &installedLanguages};
LanguageBlock *currentLanguage = nullptr;
char installedLanguageNames[language_namesBufferSize];
uint32_t moduleNumber = 0;

uint16_t readBe16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The first layout of the list whose name is exactly `name`.
bool setCurrentLanguage(const char *name) {
    // New records go in at the head, so of two layouts with the same name the later one is found.
    // Without a match currentLanguage stays as it was.
    for (list_head *n = installedLanguages.next; n != &installedLanguages; n = n->next) {
        LanguageBlock *l = list_entry(n, LanguageBlock, entry);
        if (std::strcmp(l->name, name) == 0) {
            currentLanguage = l;
            return true;
        }
    }
    return false;
}

// The text lives in one static buffer, which the next call overwrites.
const char *listNames() {
    std::memset(installedLanguageNames, 0, sizeof installedLanguageNames);
    size_t at = 0;
    for (list_head *n = installedLanguages.next; n != &installedLanguages; n = n->next) {
        const char *name = list_entry(n, LanguageBlock, entry)->name;
        size_t len = std::strlen(name);
        size_t sep = at ? 1 : 0;
        // Keeps the last byte for the terminator, so the text is at most 511 characters. The list
        // ends before the first name that does not fit.
        if (at + sep + len >= sizeof installedLanguageNames)
            break;
        if (sep)
            installedLanguageNames[at++] = ',';
        std::memcpy(installedLanguageNames + at, name, len);
        at += len;
    }
    return installedLanguageNames;
}

// No name: 0, or a value that reads as a negative number (the reset -1).
bool noText(uintptr_t value) {
    // Where pointers have 64 bits, 0xFFFFFFFF is a positive number, so it needs a test of its own.
    // With 32-bit pointers, an address from 0x80000000 up counts as no name.
    return value == 0 || intptr_t(value) < 0 || value == 0xFFFFFFFFu;
}

} // namespace

bool language_install(const uint8_t *block) {
    if (!block)
        return false;
    // Marker and version are read high byte first, unlike the little-endian count that follows
    // them.
    if (readBe16(block) != 0x434C || readBe16(block + 2) != 0x3031)
        return false;
    auto *l = static_cast<LanguageBlock *>(mallocWrap(sizeof(LanguageBlock)));
    if (!l)
        return false;
    std::memset(l, 0, sizeof *l);
    l->fileMarker = readBe16(block);
    l->fileVersion = readBe16(block + 2);
    l->scancodeCount = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                       uint32_t(block[7]) << 24;
    l->name = reinterpret_cast<const char *>(block + 8);
    const uint8_t *p = block + 8 + std::strlen(l->name) + 1;
    // The walk relies on the block holding 288 terminated strings after the name; the stored count
    // does not steer it. An empty entry is a single 0 byte and moves p by one.
    for (int i = 0; i < language_totalCodepoints; ++i) {
        l->scancodes[i] = p;
        p += std::strlen(reinterpret_cast<const char *>(p)) + 1;
    }
    list_addHead(&l->entry, &installedLanguages);
    return true;
}

void language_init() {
    list_init(&installedLanguages); // the heap starts again with every boot
    currentLanguage = nullptr;
    for (const LanguageBuiltIn &b : language_builtIn)
        language_install(b.block);
    setCurrentLanguage(defaultLanguage);
}

const uint8_t *language_getScancode(uint32_t code) {
    if (!currentLanguage || code >= language_ctrlCharBase)
        return nullptr;
    return currentLanguage->scancodes[code];
}

// Code 32 lies just past the control characters: like every code above,
// it has no control-key entry.
const uint8_t *language_getCtrlCharScancode(uint32_t code) {
    if (!currentLanguage || code >= 32)
        return nullptr;
    // Control entries follow the 256 ordinary ones, so code 13 is entry 269.
    return currentLanguage->scancodes[language_ctrlCharBase + code];
}

const char *language_activeName() {
    return currentLanguage ? currentLanguage->name : nullptr;
}

uint32_t language_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int language_getParam(int index, uintptr_t *out) {
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case languageParam_activeLanguage:
        *out = reinterpret_cast<uintptr_t>(language_activeName());
        return 0;
    case languageParam_installedLanguages:
        *out = reinterpret_cast<uintptr_t>(listNames());
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int language_setParam(int index, uintptr_t value) {
    if (index != languageParam_activeLanguage)
        return ERR_NOTSUPP;
    const char *name = noText(value) ? defaultLanguage : reinterpret_cast<const char *>(value);
    // An unknown name is refused and the active layout stays selected.
    return setCurrentLanguage(name) ? 0 : ERR_NOTSUPP;
}

// The records live on the heap, which starts again with every boot.
void language_testReset() {
    list_init(&installedLanguages);
    currentLanguage = nullptr;
}
