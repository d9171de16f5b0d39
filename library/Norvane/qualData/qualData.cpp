/*
 * Keeps flags and byte values packed in 32-bit words and lets callers read or set a single one by
 * parameter index. The get and set calls look the index up in a table that gives the word,
 * position and width, then go through the word-level functions, which merge the change into the
 * stored word. Words live in a store that holds separate entries per type, so an update adds a new
 * entry and then removes the old one by its value. The store is reached through a table of
 * functions: RAM by default, replaceable at run time.
 */
#include "Norvane/qualData/qualData.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "hal/camera.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// ---- the store in RAM ---------------------------------------------------------------

// A few entries per type: a word is written before its old entry goes.
constexpr int ramTypes = 3, ramEntries = 4;
// The types served are 0x11 to 0x13, which convertQualToFlash makes from the words 1 to 3.
constexpr uint8_t firstRamType = 0x11;

struct RamEntry {
    uint32_t word;
    bool present;
};
RamEntry ramStore[ramTypes][ramEntries];

RamEntry *ramEntriesOf(uint8_t type) {
    if (type < firstRamType || type >= firstRamType + ramTypes)
        return nullptr;
    return ramStore[type - firstRamType];
}

// Copies at most `len` bytes of the first occupied slot and returns how many. Callers compare that
// count with 4 to tell a whole word from an error.
int ramRead(uint8_t type, void *data, uint32_t len) {
    RamEntry *e = ramEntriesOf(type);
    if (!e)
        return ERR_NOTSUPP;
    for (int i = 0; i < ramEntries; ++i) {
        if (e[i].present) {
            uint32_t n = len < sizeof e[i].word ? len : uint32_t(sizeof e[i].word);
            std::memcpy(data, &e[i].word, n);
            return int(n);
        }
    }
    return ERR_NODATA;
}

// Takes a free slot and never overwrites, so the caller must remove the old entry itself; with all
// four slots taken it answers ERR_NOMEM.
int ramWrite(uint8_t type, const void *data, uint32_t len) {
    RamEntry *e = ramEntriesOf(type);
    if (!e || len != sizeof(uint32_t))
        return ERR_INVAL;
    for (int i = 0; i < ramEntries; ++i) {
        if (!e[i].present) {
            std::memcpy(&e[i].word, data, sizeof e[i].word);
            e[i].present = true;
            return 0;
        }
    }
    return ERR_NOMEM;
}

// Entries are matched by value, so each one holding this word goes, and no match still answers 0.
int ramRemove(uint8_t type, const void *data, uint32_t len) {
    RamEntry *e = ramEntriesOf(type);
    if (!e)
        return ERR_INVAL;
    for (int i = 0; i < ramEntries; ++i) {
        if (e[i].present && len == sizeof e[i].word &&
            std::memcmp(&e[i].word, data, sizeof e[i].word) == 0)
            e[i].present = false;
    }
    return 0;
}

int ramCount(uint8_t type) {
    RamEntry *e = ramEntriesOf(type);
    int n = 0;
    for (int i = 0; e && i < ramEntries; ++i)
        n += e[i].present ? 1 : 0;
    return n;
}

const QualDataStore ramStoreOps = {ramRead, ramWrite, ramRemove, ramCount};
const QualDataStore *store = &ramStoreOps;

// ---- the rows -----------------------------------------------------------------------

enum Access : uint8_t {
    settable,
    readOnly,  // set by a test of its own: a set is ignored
    dualField, // only on a reader with two fields
};

struct Field {
    uint8_t index;
    uint8_t word; // QualDataType
    uint8_t shift;
    uint8_t width; // 1: a flag, 8: a byte
    Access access;
};

// Rows of one word must not share bits. Bits without a row, such as bit 20 of qualData_qualData1,
// keep their stored value when a neighbour is set.
constexpr Field fields[] = {
    {qualDataParam_foi2wfFarWmag, qualData_qualData0, 0, 1, settable},
    {qualDataParam_foi1NearQual, qualData_qualData1, 0, 1, settable},
    {qualDataParam_foi1FarQual, qualData_qualData1, 1, 1, settable},
    {qualDataParam_foi0NearQual, qualData_qualData1, 2, 1, dualField},
    {qualDataParam_foi0FarQual, qualData_qualData1, 3, 1, dualField},
    {qualDataParam_rs232Mode, qualData_qualData1, 4, 1, settable},
    {qualDataParam_usbMode, qualData_qualData1, 5, 1, settable},
    {qualDataParam_targeting, qualData_qualData1, 6, 1, settable},
    {qualDataParam_feedbackLed, qualData_qualData1, 7, 1, settable},
    {qualDataParam_illumination, qualData_qualData1, 8, 1, settable},
    {qualDataParam_speaker, qualData_qualData1, 9, 1, settable},
    {qualDataParam_standDetection, qualData_qualData1, 10, 1, settable},
    {qualDataParam_trigger, qualData_qualData1, 11, 1, settable},
    {qualDataParam_button1, qualData_qualData1, 12, 1, readOnly},
    {qualDataParam_button2, qualData_qualData1, 13, 1, readOnly},
    {qualDataParam_bluetooth, qualData_qualData1, 14, 1, readOnly},
    {qualDataParam_motor, qualData_qualData1, 15, 1, settable},
    {qualDataParam_wirelessChargingTest, qualData_qualData1, 16, 1, readOnly},
    {qualDataParam_batteryTest, qualData_qualData1, 17, 1, readOnly},
    {qualDataParam_dataLED, qualData_qualData1, 18, 1, readOnly},
    {qualDataParam_wirelessLed, qualData_qualData1, 19, 1, readOnly},
    {qualDataParam_foi0CleanlinessTest, qualData_qualData1, 21, 1, settable},
    {qualDataParam_foi1CleanlinessTest, qualData_qualData1, 22, 1, settable},
    {qualDataParam_processorRtcTest, qualData_qualData1, 26, 1, settable},
    {qualDataParam_imagerSignals, qualData_qualData1, 31, 1, settable},
    {qualDataParam_foi0Focus, qualData_qualData2, 0, 8, settable},
    {qualDataParam_foi1Focus, qualData_qualData2, 8, 8, settable},
    {qualDataParam_foi0Presc, qualData_qualData2, 16, 8, settable},
    {qualDataParam_foi1Presc, qualData_qualData2, 24, 8, settable},
};

const Field *fieldOf(int index) {
    for (const Field &f : fields) {
        if (f.index == index)
            return &f;
    }
    return nullptr;
}

// The mask is in place within the word: a byte at shift 16 gives 0x00FF0000, a flag at shift 31
// gives 0x80000000, which is why the constants are unsigned.
uint32_t maskOf(const Field &f) {
    return (f.width == 8 ? 0xFFu : 1u) << f.shift;
}

bool oneField() {
    return camera_getNumFields() < 2;
}

// `format` must hold exactly one %d, which receives the word number and not the store type.
void report(const char *format, uint32_t word, bool toErrorLog) {
    char text[64];
    std::snprintf(text, sizeof text, format, int(word));
    utility_printStrNoCR(text);
    if (toErrorLog)
        log_writeError(text);
}

uint32_t moduleID = 0;

} // namespace

uint32_t qualData_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

uint8_t convertQualToFlash(uint32_t word) {
    return uint8_t((word & 0xFu) | 0x10u);
}

// An absent word, a failed read and a short read all give 0, so callers can't tell them from a
// stored 0.
uint32_t qualData_getQualData(uint32_t word) {
    uint32_t value = 0;
    if (store->read(convertQualToFlash(word), &value, sizeof value) != int(sizeof value))
        return 0;
    return value;
}

// `value` must already lie inside `mask`, since it is merged unmasked: old 0x5 with mask 0x2 and
// value 0x2 gives 0x7. The result is negative on failure, otherwise what the store's write
// returned.
int qualData_setQualData(uint32_t word, uint32_t mask, uint32_t value) {
    uint8_t type = convertQualToFlash(word);
    // Surplus entries (a write whose old entry was not deleted): the first
    // one's value goes, once per surplus entry.
    for (int surplus = store->count(type) - 1; surplus > 0; --surplus) {
        uint32_t first = 0;
        int r = store->read(type, &first, sizeof first);
        if (r >= 0)
            r = store->remove(type, &first, sizeof first);
        if (r < 0) {
            report("Error validating number of qual bit entries (%d)\r\n", word, true);
            break;
        }
    }
    uint32_t old = 0;
    bool stored = store->read(type, &old, sizeof old) == int(sizeof old);
    uint32_t next = value | (old & ~mask);
    // Needed for more than saving a write: removal goes by value, so writing an equal word and
    // then removing the old one would delete both.
    if (next == old)
        return 0; // an absent word reads 0
    // Writing first means an interruption leaves two entries rather than none; the surplus loop
    // above deals with them at the next set.
    int w = store->write(type, &next, sizeof next);
    if (w < 0) {
        report("Error writing new qual bit entry (%d)\r\n", word, true);
        return w;
    }
    if (!stored)
        return w;
    int d = store->remove(type, &old, sizeof old);
    // ERR_NODATA means the old entry is already gone, which is the state wanted. On other errors
    // the new word is stored although the call fails.
    if (d < 0 && d != ERR_NODATA) {
        report("Error deleting old qual bit entry (%d)\r\n", word, false);
        return d;
    }
    return w;
}

// Goes on to the remaining words after a failure and returns the first error; a word with no entry
// is not an error.
int qualData_clearQualData() {
    int first = 0;
    for (uint32_t word = qualData_qualData0; word <= qualData_qualData2; ++word) {
        uint8_t type = convertQualToFlash(word);
        uint32_t current = 0;
        int r = store->read(type, &current, sizeof current);
        if (r == ERR_NODATA)
            continue;
        if (r >= 0)
            r = store->remove(type, &current, sizeof current);
        if (r < 0 && first == 0)
            first = r;
    }
    return first;
}

int qualData_setParam(int index, uintptr_t value) {
    const Field *f = fieldOf(index);
    if (!f)
        return ERR_NOTSUPP;
    // Ignored sets answer 0 like successful ones. Tests that own a readOnly flag have to store it
    // through qualData_setQualData, which doesn't check access.
    if (f->access == readOnly || (f->access == dualField && oneField()))
        return 0;
    uint32_t v = uint32_t(value);
    // A byte keeps its low 8 bits (0x1A5 becomes 0xA5) and a flag turns any nonzero value into 1,
    // so the shifted bits stay within the mask.
    uint32_t bits = f->width == 8 ? (v & 0xFFu) : (v != 0 ? 1u : 0u);
    int r = qualData_setQualData(f->word, maskOf(*f), bits << f->shift);
    return r < 0 ? r : 0;
}

int qualData_getParam(int index, uintptr_t *out) {
    const Field *f = fieldOf(index);
    if (!f)
        return ERR_NOTSUPP;
    // The stored bit is hidden here, not cleared. `*out` is written in both successful paths but
    // left alone on ERR_NOTSUPP.
    if (f->access == dualField && oneField()) {
        *out = 0;
        return 0;
    }
    *out = (qualData_getQualData(f->word) & maskOf(*f)) >> f->shift;
    return 0;
}

// Only the pointer is kept, so the table must outlive its use; null goes back to the RAM store.
// Entries are not carried over between stores.
void qualData_useStore(const QualDataStore *s) {
    store = s ? s : &ramStoreOps;
}

void qualData_testReset() {
    std::memset(ramStore, 0, sizeof ramStore);
    store = &ramStoreOps;
}
