// Stand-ins for what the decoder adapter needs of modules that are not
// built yet (delete each with its definition when its module lands).
#pragma once
#include <cstdint>

#include "Norvane/decodeMgr/decodeMgr.h"
#include "common/decodeTask/decodeTask.h"

// Test hook: the decode manager's table as at power-on.
void decodeNeighbours_testReset();
