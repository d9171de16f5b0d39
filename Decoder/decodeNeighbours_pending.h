// Stand-ins for what the decoder adapter needs of modules that are not
// built yet (delete each with its definition when its module lands): the
// keystroke-escape test.
#pragma once
#include <cstdint>

#include "Norvane/decodeMgr/decodeMgr.h"
#include "common/decodeTask/decodeTask.h"

// Keystroke escapes: data made only of escape sequences (false for now).
bool norvaneXML_containsOnlyNorvaneXML(const char *text);

// Test hook: the decode manager's table as at power-on.
void decodeNeighbours_testReset();
