// Stand-ins for what the decoder adapter needs of modules that are not
// built yet (delete each with its definition when its module lands): the
// decode manager's mode and attempt-timeout table, the decode task's mode
// numbers, the keystroke-escape test and the AGC
// log mode.
#pragma once
#include <cstdint>

// Decode manager: each source keeps its mode and attempt timeout.
int decodeMgr_setMode(const char *source, uint32_t mode);
uint32_t decodeMgr_getMode(const char *source);
int decodeMgr_setAttemptTimeoutAll(uint32_t ms);
uint32_t decodeMgr_getAttemptTimeout(const char *source);
int decodeMgr_resetDecodeMode();
// Decode task: configuration value <-> decode mode.
uint32_t decoder_configToMode(uint32_t value);
uint32_t decoder_modeToConfig(uint32_t mode);
// Keystroke escapes: data made only of escape sequences (false for now).
bool norvaneXML_containsOnlyNorvaneXML(const char *text);
// AGC modes: the log mode.
void agcMode_setLogMode(uint32_t logMode);

// Test hook: the stand-ins' factory state.
void decodeNeighbours_testReset();
