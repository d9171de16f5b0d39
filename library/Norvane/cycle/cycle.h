// The cycle test: an endurance test in which an operator or a fixture
// presses one input over and over. Every press closes the previous cycle
// and opens the next; a cycle's record (6 bytes: its time stamp in ms since
// the test began, most significant byte first, whether a decode followed
// and whether the result reached the host) goes to ".cycleTest.log", which
// rolls into part files (".cycleTest.log.partN") at its size limit. A
// restart while a log exists adds the last time stamp to
// ".cycleTestReboots.csv" and the test goes on from it.
//
// Presses come from the input module's interrupt and the host sends from
// the USB classes' write completions: a finished record is posted to the
// main task (event_cycleLogRecord), which writes it; the firmware control
// hands the event to cycle_writeRecord.
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"

struct Decoder_Decodes_;

typedef enum CycleParam_ {
    cycleParam_cycleInput = 0,       // FCTSCI
    cycleParam_cycleDeleteFiles = 1, // FCTSCD
    cycleParam_cycleMaxFileSize = 2, // FCTSCM
} CycleParam;

enum {
    cycle_recordSize = 6,
    cycle_factoryMaxFileSize = 750000,
    cycle_partNameSize = 64,
};

typedef struct CycleLogData_ {
    uint32_t currentTimeStamp;
    bool decoded;
    bool sent;
} CycleLogData;

typedef struct CycleLogEntry_ {
    CycleLogData data;
    bool written;
    bool expectingDecode; // the cycle input is a trigger
} CycleLogEntry;

// Start-up (main task, the file system open): a log left by the last run
// gets its restart line and the test resumes (event_changeMode 5).
void cycle_open();
void cycle_startTest();
void cycle_endTest();
// A confirmed press of any input (interrupt or periodic poll).
void cycle_inputPressed(InputID input);
// The decode-result hook while the test runs.
void cycle_handleDecodeResults(Decoder_Decodes_ *decodes);
// A result reached the host (USB keyboard and vendor classes).
void cycle_resultsSent();
void cycle_clearCurrentEntry();
// Main task: writes one posted record (lParam of event_cycleLogRecord).
void cycle_writeRecord(uint64_t record);

uint32_t cycle_moduleID();
int cycle_getParam(int index, uintptr_t *out);
int cycle_setParam(int index, uintptr_t value);

// Test hooks: the current entry; whether the test runs; the module as at
// power-on (its settings at the factory values).
CycleLogEntry cycle_testCurrentEntry();
bool cycle_testStarted();
void cycle_testReset();
