// Stand-in declarations of the modules that the start-up sequences call and
// that are not built yet (delete each line together with its definition in
// neighbours_pending.cpp when the module lands). Each init and open call
// only records itself (common/pending_calls.h).
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"
#include "common/controls/controls.h"

// Storage and reader information.
void readerInfo_init();
