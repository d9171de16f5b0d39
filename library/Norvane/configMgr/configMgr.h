// Configuration manager: the parameter database of every setting. Until the
// configuration commands land only the module numbers: every owning module
// asks for its number through its MODULE_moduleID(), which is this call on
// a static word of its own.
#pragma once
#include <cstdint>

// A word holding 0 gets the next number of a counter that starts at 1;
// a word that holds a number keeps it. Returns the word's number.
uint32_t configMgr_handleModuleID(uint32_t *uniqueID);
