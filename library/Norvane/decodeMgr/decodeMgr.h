// The decode manager: arbitrates among the reader's decode sources (the
// trigger, user events and scripts, the stand, a USB host, the debug
// console and the default behaviour) with a fixed priority table. Exactly
// one source is active; a higher one preempts a lower one, which waits (or
// drops out) and resumes when the higher one stops. The manager tells the
// decode task which mode to run by events; the decode task reports back
// when a run may stop (a decode, an attempt timeout, a cycle count).
#pragma once
#include <cstdint>

typedef enum DecodeMode_ : uint32_t {
    decode_stop = 0,
    decode_modeNormal = 1,
    decode_modeMotion = 2,
    decode_modeContinuousScan = 3,
    decode_modeQuickDecode = 4,
    decode_modeDecPlusMotion = 5,
    decode_modeQuickDecodeDimRed = 6,
    decode_modeDecPlusMotionDimRed = 7,
    decode_modePickList = 8,
    decode_modeTargetTrigger = 9,
    decode_modeSingleCycle = 10,
    decode_modeInvalid = 11,
} DecodeMode;

typedef enum DecodeTrigState_ : uint8_t {
    decodeTrigStateNone = 0,
    decodeTrigStateWaiting = 1,
    decodeTrigStateActive = 2,
    decodeTrigNumStates = 3,
} DecodeTrigState;

typedef enum DecodeTrigStopCondition_ : uint32_t {
    decodeMgr_stopOnTrig = 0,
    decodeMgr_stopOnAttempt = 1,
    decodeMgr_stopOnDecode = 2,
    decodeMgr_stopOnCycles = 3,
    decodeMgr_stopWhenSuperseded = 4,
    decodeMgr_numStops = 5,
} DecodeTrigStopCondition;

typedef struct DecodeTrigger_ {
    const char *name;
    DecodeTrigState state;
    bool preserveDecodeStop; // next start keeps the decode task's stop-on-decode
    bool fromTrigger;        // the run was started by a physical trigger
    uint32_t mode;
    bool stopConditions[decodeMgr_numStops];
    bool supportsAttemptTimeout;
    uint32_t activeAttemptTimeout; // ms of the current run, 0 none
    uint32_t savedAttemptTimeout;  // configured ms
} DecodeTrigger;

void decodeMgr_init();
void decodeMgr_open();
int decodeMgr_startDecoding(const char *source, bool triggered);
int decodeMgr_stopDecoding(const char *source, uint32_t condition);
int decodeMgr_resetDecodeMode();
int decodeMgr_setMode(const char *source, uint32_t mode);
uint32_t decodeMgr_getMode(const char *source);
int decodeMgr_setAttemptTimeout(const char *source, uint32_t ms);
int decodeMgr_setAttemptTimeoutAll(uint32_t ms);
uint32_t decodeMgr_getAttemptTimeout(const char *source);
const char *decodeMgr_getActiveTrigSrc();
uint32_t decodeMgr_getMotionAttemptTime();
void decodeMgr_setMotionAttemptTime(uint32_t ms);

// Test hooks: the state of a source (decodeTrigNumStates for an unknown
// name), and the table as at power-on.
DecodeTrigState decodeMgr_testState(const char *source);
void decodeMgr_testReset();
