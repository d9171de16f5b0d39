// The cycle test (see cycle.h).
#include "Norvane/cycle/cycle.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/focus/focus.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Records one line of evidence per cycle of a repeated input and keeps it in a log file that rolls
// into numbered parts. cycle_startTest picks the first free part number and creates or resumes the
// log. A press posts the open entry and opens the next, while the decode and sent hooks complete
// the open one and may post it earlier. The posted 64-bit record comes back through
// cycle_writeRecord, which does the file work outside the interrupt. The entry and its time base
// are changed under the critical section, and s_testStarted gates the hooks and the writer.
const char logName[] = ".cycleTest.log";
const char rebootName[] = ".cycleTestReboots.csv";

InputID s_cycleTestInput = inputNone;
uint32_t s_maxFileSize = cycle_factoryMaxFileSize;
// The part number the open log takes when it is next renamed, by a roll or by the end of the test.
uint32_t s_partCount = 0;
bool s_testStarted = false;
bool s_skipFirstPress = false;
uint32_t s_timeStampStart_ms = 0;
uint32_t s_timeStampOffset_ms = 0;
// The cycle now open. A time stamp of 0 stands for no open cycle, so the decode and sent hooks do
// not post it.
CycleLogEntry entry{};
uint32_t moduleNumber = 0;

// Parts of the log together hold about one mebibyte of records. The limit
// is at least one record (set refuses less).
uint32_t partLimit() {
    // At the factory size a file holds 750000 / 6 = 125000 records, and 1048575 / 125000 + 1 gives
    // 9 parts. A size below one record would make the inner quotient 0 and the outer division
    // fail.
    return 0xFFFFFu / (s_maxFileSize / cycle_recordSize) + 1;
}

// The name of part n, false when it does not fit its buffer.
bool partName(uint32_t n, char (&name)[cycle_partNameSize]) {
    int length = std::snprintf(name, sizeof name, "%s%s%lu", logName, ".part",
                               static_cast<unsigned long>(n));
    // snprintf returns the full length without the terminator, so a length equal to the buffer
    // size already means a cut name.
    if (length < 0 || length >= int(sizeof name)) {
        utility_printStr("Tried getting a cycle part name that was too big");
        return false;
    }
    return true;
}

bool partExists(uint32_t n) {
    char name[cycle_partNameSize];
    return partName(n, name) && fileSystem_doesFileExist(name);
}

// The time stamp of the log's last record; 0 (and an error-log line) when
// there is none.
uint32_t lastTimeStamp() {
    uint32_t size = 0;
    if (fileSystem_getFileSize(logName, &size) != 0 || size < cycle_recordSize) {
        log_writeError("Tried to get a timestamp without a previous file.\r\n");
        return 0;
    }
    uint8_t record[cycle_recordSize] = {};
    uint32_t n = sizeof record;
    // Only the last six bytes are read. Bytes 00 01 E2 40 at the front of that record give 123456
    // ms.
    if (fileSystem_readFile(logName, record, &n, size - cycle_recordSize) != 0 ||
        n != sizeof record) {
        log_writeError("Tried to get a timestamp without a previous file.\r\n");
        return 0;
    }
    return uint32_t(record[0]) << 24 | uint32_t(record[1]) << 16 | uint32_t(record[2]) << 8 |
           uint32_t(record[3]);
}

void clearEntry() {
    entry = CycleLogEntry{};
}

// The entry's record goes to the main task, once per entry. Called with
// interrupts masked.
void postEntry() {
    if (entry.written)
        return;
    // Set before the post, so a record the full queue refuses is lost and not tried again.
    entry.written = true;
    // Layout that cycle_writeRecord unpacks: stamp from bit 16, decoded at bit 8, sent at bit 0.
    // Stamp 1000 with both flags gives 0x3E80101.
    uint64_t record = uint64_t(entry.data.currentTimeStamp) << 16 |
                      uint64_t(entry.data.decoded ? 1 : 0) << 8 | uint64_t(entry.data.sent ? 1 : 0);
    if (!event_post(event_cycleLogRecord, 0, record))
        log_writeMessage("Cycle test record dropped: the main queue is full");
}

} // namespace

// ---- start and end -------------------------------------------------------------------

void cycle_open() {
    if (!fileSystem_doesFileExist(logName))
        return;
    if (!fileSystem_doesFileExist(rebootName)) {
        const char header[] = "Time (ms)\n";
        fileSystem_writeFile(rebootName, reinterpret_cast<const uint8_t *>(header),
                             uint32_t(sizeof header - 1));
    }
    char line[16];
    int n = std::snprintf(line, sizeof line, "%lu\n", static_cast<unsigned long>(lastTimeStamp()));
    fileSystem_appendFile(rebootName, reinterpret_cast<const uint8_t *>(line), uint32_t(n));
    event_post(event_changeMode, focusTest_cycle, 0);
}

void cycle_startTest() {
    uint32_t limit = partLimit();
    uint32_t next = 0;
    // Stops at the first gap. The limit itself is tested too, because a test ended after the last
    // roll leaves its log under that number.
    while (next <= limit && partExists(next))
        ++next;
    if (next >= limit)
        return; // every part is used
    os_enterCriticalSection();
    s_partCount = next;
    s_timeStampStart_ms = rtc_now_ms();
    os_exitCriticalSection();
    if (fileSystem_doesFileExist(logName)) {
        // A test that goes on: the open cycle counts from the last record.
        uint32_t offset = lastTimeStamp();
        bool trigger = input_isTrigger(s_cycleTestInput);
        os_enterCriticalSection();
        s_timeStampOffset_ms = offset;
        s_skipFirstPress = false;
        clearEntry();
        entry.data.currentTimeStamp = offset + rtc_now_ms();
        entry.expectingDecode = trigger;
        os_exitCriticalSection();
    } else {
        static const uint8_t none = 0;
        fileSystem_writeFile(logName, &none, 0);
        os_enterCriticalSection();
        // A new log has no open cycle, so the first press only opens one. On a resumed log the
        // entry is already open and the first press posts it.
        s_skipFirstPress = true;
        s_timeStampOffset_ms = 0;
        clearEntry();
        os_exitCriticalSection();
    }
    // Set last: until then the hooks return early and cannot touch a half-prepared entry.
    s_testStarted = true;
}

// Clearing the flag first makes cycle_writeRecord drop records still in the queue. The open cycle
// is discarded, and the rename leaves no log for cycle_open to resume.
void cycle_endTest() {
    os_enterCriticalSection();
    bool started = s_testStarted;
    s_testStarted = false;
    clearEntry();
    os_exitCriticalSection();
    // Only a running test owns the log: a log left for the start-up to
    // resume keeps its name.
    char name[cycle_partNameSize];
    if (started && fileSystem_doesFileExist(logName) && partName(s_partCount, name))
        fileSystem_renameFile(logName, name);
}

// ---- cycles ---------------------------------------------------------------------------

void cycle_inputPressed(InputID input) {
    if (!s_testStarted || input != s_cycleTestInput)
        return;
    bool trigger = input_isTrigger(input);
    os_enterCriticalSection();
    if (s_skipFirstPress)
        s_skipFirstPress = false;
    else
        postEntry();
    clearEntry();
    // With an offset of 5000, a start at 200000 and a press at 203000, the stamp is 8000.
    entry.data.currentTimeStamp = s_timeStampOffset_ms + rtc_now_ms() - s_timeStampStart_ms;
    entry.expectingDecode = trigger;
    os_exitCriticalSection();
}

void cycle_handleDecodeResults(Decoder_Decodes_ *decodes) {
    if (!s_testStarted || !decodes || decodes->count == 0)
        return;
    os_enterCriticalSection();
    entry.data.decoded = true;
    // Handles a decode reported after the send; in the usual order cycle_resultsSent posts the
    // entry.
    if (entry.data.sent && entry.data.currentTimeStamp != 0)
        postEntry();
    os_exitCriticalSection();
}

void cycle_resultsSent() {
    if (!s_testStarted)
        return;
    os_enterCriticalSection();
    entry.data.sent = true;
    // A trigger's cycle waits for its decode as well, while for another input the send alone
    // completes it. A cycle that never completes is posted by the next press with its flags as
    // they stand.
    if ((!entry.expectingDecode || entry.data.decoded) && entry.data.currentTimeStamp != 0)
        postEntry();
    os_exitCriticalSection();
}

void cycle_clearCurrentEntry() {
    os_enterCriticalSection();
    clearEntry();
    os_exitCriticalSection();
}

void cycle_writeRecord(uint64_t record) {
    // A record that was on its way when the test ended belongs to no log.
    if (!s_testStarted)
        return;
    uint32_t stamp = uint32_t(record >> 16);
    const uint8_t bytes[cycle_recordSize] = {uint8_t(stamp >> 24),       uint8_t(stamp >> 16),
                                             uint8_t(stamp >> 8),        uint8_t(stamp),
                                             uint8_t((record >> 8) & 1), uint8_t(record & 1)};
    uint32_t size = 0;
    if (fileSystem_getFileSize(logName, &size) != 0)
        return;
    // The size is tested before the append, so the last record may pass the limit: with a limit of
    // 10, a file takes two records and ends at 12 bytes.
    if (size < s_maxFileSize) {
        fileSystem_appendFile(logName, bytes, sizeof bytes);
        return;
    }
    char name[cycle_partNameSize];
    if (s_partCount >= partLimit() || !partName(s_partCount, name))
        return; // every part is used: the record is dropped
    // After a failed rename the record is dropped and the part number stays, so the next record
    // tries the same roll again.
    if (fileSystem_renameFile(logName, name) != 0)
        return;
    ++s_partCount;
    fileSystem_writeFile(logName, bytes, sizeof bytes);
}

// ---- settings ---------------------------------------------------------------------------

uint32_t cycle_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int cycle_setParam(int index, uintptr_t value) {
    // Read as signed 32 bits, 0xFFFFFFFF is -1, which the delete command ignores and the size
    // setting refuses.
    int32_t v = int32_t(uint32_t(value));
    switch (index) {
    case cycleParam_cycleInput:
        if (uint32_t(value) > inputTaskLight)
            return ERR_INVAL;
        cycle_clearCurrentEntry();
        s_cycleTestInput = InputID(value);
        return 0;
    case cycleParam_cycleDeleteFiles: {
        if (v < 0)
            return 0;
        // Ending the test first stops the writer and may rename the log to a part, which the loop
        // below then erases.
        cycle_endTest();
        fileSystem_eraseFile(logName);
        char name[cycle_partNameSize];
        // The limit is included, since the end of a test can leave a part with that number.
        for (uint32_t n = 0, limit = partLimit(); n <= limit; ++n) {
            if (partName(n, name))
                fileSystem_eraseFile(name);
        }
        fileSystem_eraseFile(rebootName);
        return 0;
    }
    case cycleParam_cycleMaxFileSize:
        // Below one record the part limit would divide by zero.
        if (v < cycle_recordSize)
            return ERR_INVAL;
        s_maxFileSize = uint32_t(v);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int cycle_getParam(int index, uintptr_t *out) {
    switch (index) {
    case cycleParam_cycleInput:
        *out = s_cycleTestInput;
        return 0;
    case cycleParam_cycleMaxFileSize:
        *out = s_maxFileSize;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// ---- test hooks ------------------------------------------------------------------------

CycleLogEntry cycle_testCurrentEntry() {
    return entry;
}

bool cycle_testStarted() {
    return s_testStarted;
}

// Puts back the state in memory only: files stay, and so does moduleNumber.
void cycle_testReset() {
    s_cycleTestInput = inputNone;
    s_maxFileSize = cycle_factoryMaxFileSize;
    s_partCount = 0;
    s_testStarted = false;
    s_skipFirstPress = false;
    s_timeStampStart_ms = 0;
    s_timeStampOffset_ms = 0;
    entry = CycleLogEntry{};
}
