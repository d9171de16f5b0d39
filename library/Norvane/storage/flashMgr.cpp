#include "Norvane/storage/flashMgr.h"

#include <cstdio>
#include <cstring>

#include "Norvane/crc/crc.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "Norvane/storage/fileType.h"
#include "common/main/main.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/flash/flash_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "flashMgr";

#define FLASH_ASSERT(cond, text)                                                                   \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

constexpr uint32_t sectorSize = memmap_settingsBlockSize;
constexpr uint32_t checkedHeader = flashEntryHeaderSize + flashEntryCrcSize;
constexpr uint16_t checkedFormBit = 0x8000; // cleared in the type word of a checked entry

struct State {
    bool init = false;
    bool settingsBlockInitFlag = false;
    uint32_t flashSettingsSectorStartAddr = 0;
    uint32_t nextFlashSettingWriteAddr = 0;
    uint32_t numSwitchovers = 0;
    bool changing = false;
    // Bytes after the last entry are not erased (a write was cut or
    // failed there): the next append moves to the other sector first.
    bool switchPending = false;
};
State st;
FlashManager flashManager;
StorageModule flashModule;
int unprotectDepth = 0;

// A switchover copies these types first, in this order, then every other
// present entry in flash order.
const uint16_t copyOrder[] = {0xFF01, 0xFF03, 0xFF04, 0xFF09, 0xFF0A, 0xFF0B, 0xFF0C,
                              0xFF0D, 0xFF0E, 0xFF11, 0xFF12, 0xFF13, 0xFF14, 0xFF77};

// Where a switchover copies an entry's data through (the flash cannot be
// read while it programs).
uint8_t copyBuffer[sectorSize];

// Write protection lifted while at least one guard lives.
struct Unprotect {
    Unprotect() {
        if (unprotectDepth++ == 0)
            flash_enableWrite();
    }
    ~Unprotect() {
        if (--unprotectDepth == 0)
            flash_disableWrite();
    }
    Unprotect(const Unprotect &) = delete;
    Unprotect &operator=(const Unprotect &) = delete;
};

uint16_t readWord(uint32_t address) {
    return hw_read16(address);
}

// Flash bytes into RAM, in the widest reads the alignment allows.
void readFlash(uint32_t address, uint8_t *out, uint32_t count) {
    while (count && (address & 3)) {
        *out++ = hw_read8(address++);
        --count;
    }
    for (; count >= 4; count -= 4, address += 4, out += 4) {
        uint32_t w = hw_read32(address);
        out[0] = uint8_t(w);
        out[1] = uint8_t(w >> 8);
        out[2] = uint8_t(w >> 16);
        out[3] = uint8_t(w >> 24);
    }
    while (count--)
        *out++ = hw_read8(address++);
}

// Every byte of [at, end) reads 0xFF.
bool erasedFrom(uint32_t at, uint32_t end) {
    for (; at < end && (at & 3); ++at) {
        if (hw_read8(at) != 0xFF)
            return false;
    }
    for (; at + 4 <= end; at += 4) {
        if (hw_read32(at) != 0xFFFFFFFFu)
            return false;
    }
    for (; at < end; ++at) {
        if (hw_read8(at) != 0xFF)
            return false;
    }
    return true;
}

uint32_t otherSector(uint32_t base) {
    return base == memmap_settings0 ? memmap_settings1 : memmap_settings0;
}

int programBytes(uint32_t address, const void *source, uint32_t count) {
    return flash_write(address, static_cast<const uint8_t *>(source), count);
}

int programByte(uint32_t address, uint8_t value) {
    return flash_write(address, &value, 1);
}

void printAndLogError(const char *text) {
    utility_printStr(text);
    log_writeError(text);
}

// ---- entries ---------------------------------------------------------------

struct Entry {
    uint32_t at;     // header address
    uint32_t dataAt; // first data byte
    uint32_t next;   // where the next header would be
    uint16_t type;   // 0xFF00 | record type, in either form
    uint16_t length; // data bytes (even)
    uint8_t status;
    bool checked; // carries a CRC word
};

enum WalkStep { stepEnd, stepEntry, stepBroken };

uint16_t crcOfFlash(uint16_t crc, uint32_t address, uint32_t count) {
    uint8_t chunk[64];
    while (count) {
        uint32_t n = count < sizeof chunk ? count : uint32_t(sizeof chunk);
        readFlash(address, chunk, n);
        crc = crc_crc16(crc, chunk, n);
        address += n;
        count -= n;
    }
    return crc;
}

uint16_t headerCrc(uint16_t typeWord, uint16_t length) {
    const uint8_t head[4] = {uint8_t(typeWord), uint8_t(typeWord >> 8), uint8_t(length),
                             uint8_t(length >> 8)};
    return crc_crc16(0xFFFF, head, 4);
}

// The entry at `at` of a sector ending at `end`. An entry is broken when
// its header does not fit, its length is odd or runs past the sector, or
// (when verify is set) a checked entry's CRC differs.
WalkStep readEntry(uint32_t at, uint32_t end, bool verify, Entry *e) {
    if (at + 2 > end)
        return stepEnd;
    uint16_t typeWord = readWord(at);
    if (typeWord == 0xFFFF)
        return stepEnd;
    if (at + flashEntryHeaderSize > end)
        return stepBroken;
    uint16_t lengthStatus = readWord(at + 2);
    e->at = at;
    e->checked = (typeWord & checkedFormBit) == 0;
    e->type = uint16_t(typeWord | checkedFormBit);
    e->length = uint16_t(lengthStatus & flashEntryMaxLength);
    e->status = uint8_t(lengthStatus >> 14);
    e->dataAt = at + (e->checked ? checkedHeader : flashEntryHeaderSize);
    e->next = e->dataAt + e->length;
    if ((e->length & 1) || e->next > end)
        return stepBroken;
    if (verify && e->checked &&
        crcOfFlash(headerCrc(typeWord, e->length), e->dataAt, e->length) != readWord(at + 4))
        return stepBroken;
    return stepEntry;
}

bool isPresent(const Entry &e) {
    return e.status != entryDeleted;
}

// Every entry of a sector from its first to `limit` (entries before the
// write address were checked when they were written or at start-up). The
// visitor returns false to stop. A walk ends when the live sector changes
// under it (a switchover).
template <class Visit> void walkSector(uint32_t base, uint32_t limit, Visit visit) {
    const uint32_t live = st.flashSettingsSectorStartAddr;
    for (uint32_t at = base + settingsBlockHeaderSize; at < limit;) {
        Entry e;
        if (readEntry(at, base + sectorSize, false, &e) != stepEntry)
            return;
        if (!visit(e))
            return;
        if (st.flashSettingsSectorStartAddr != live)
            return;
        at = e.next;
    }
}

// The live sector's entries (none while the store is unusable); the limit
// follows the write address as entries are added.
template <class Visit> void walkLive(Visit visit) {
    if (!st.settingsBlockInitFlag)
        return;
    const uint32_t base = st.flashSettingsSectorStartAddr;
    const uint32_t live = base;
    for (uint32_t at = base + settingsBlockHeaderSize; at < st.nextFlashSettingWriteAddr;) {
        Entry e;
        if (readEntry(at, base + sectorSize, false, &e) != stepEntry)
            return;
        if (!visit(e))
            return;
        if (st.flashSettingsSectorStartAddr != live)
            return;
        at = e.next;
    }
}

// matchEntry: an entry shorter than len never matches; a full match is an
// entry of len bytes rounded up to even that holds data followed by zeros;
// a partial match begins with data.
bool matchEntry(const Entry &e, const uint8_t *data, uint32_t len, int fm) {
    if (e.length < len)
        return false;
    if (fm == fullMatch && e.length != ((len + 1) & ~1u))
        return false;
    // Word by word, to the first difference (most entries differ early).
    const uint32_t compare = fm == fullMatch ? e.length : len;
    for (uint32_t i = 0; i < compare; i += 2) {
        uint16_t w = readWord(e.dataAt + i);
        uint8_t want0 = i < len ? data[i] : 0;
        if (uint8_t(w) != want0)
            return false;
        if (i + 1 < compare) {
            uint8_t want1 = i + 1 < len ? data[i + 1] : 0;
            if (uint8_t(w >> 8) != want1)
                return false;
        }
    }
    return true;
}

// Marks an entry deleted: bit 15 of its length word cleared, one program.
int markDeleted(const Entry &e) {
    Unprotect guard;
    uint16_t lengthStatus = readWord(e.at + 2);
    uint16_t deleted = uint16_t(lengthStatus & 0x7FFF);
    uint8_t bytes[2] = {uint8_t(deleted), uint8_t(deleted >> 8)};
    return programBytes(e.at + 2, bytes, 2) == 0 ? 0 : ERR_FLASHPROG;
}

// Deletes every present entry of the type that matches; the entry at
// `keep` (0: none) stays.
int deleteMatching(uint16_t type, const uint8_t *data, uint32_t len, int fm, uint32_t keep) {
    int r = 0;
    walkLive([&](const Entry &e) {
        if (e.type != type || !isPresent(e) || e.at == keep || !matchEntry(e, data, len, fm))
            return true;
        r = markDeleted(e);
        return r == 0;
    });
    return r;
}

bool firstPresent(uint16_t type, Entry *found) {
    bool any = false;
    walkLive([&](const Entry &e) {
        if (e.type != type || !isPresent(e))
            return true;
        *found = e;
        any = true;
        return false;
    });
    return any;
}

// ---- sectors ---------------------------------------------------------------

// Erased throughout: status 0xFFFF and every byte 0xFF.
bool sectorErased(uint32_t base) {
    return erasedFrom(base, base + sectorSize);
}

// Walks a sector's entries with their CRCs checked: the address after the
// last sound entry, how many there were, and whether everything after it
// is erased.
struct SectorScan {
    uint32_t end;
    uint32_t entries;
    bool clean;
};

SectorScan scanSector(uint32_t base) {
    SectorScan s{base + settingsBlockHeaderSize, 0, true};
    for (;;) {
        Entry e;
        WalkStep step = readEntry(s.end, base + sectorSize, true, &e);
        if (step == stepEnd)
            break;
        if (step == stepBroken) {
            s.clean = false;
            return s;
        }
        ++s.entries;
        s.end = e.next;
    }
    s.clean = erasedFrom(s.end, base + sectorSize);
    return s;
}

uint16_t sectorStatus(uint32_t base) {
    return readWord(base);
}

int eraseSector(uint32_t base) {
    Unprotect guard;
    return flash_eraseSector(base) == 0 ? 0 : ERR_FLASHERASE;
}

// ---- append and switchover -------------------------------------------------

bool fits(uint32_t padded) {
    return st.nextFlashSettingWriteAddr + checkedHeader + padded <
           st.flashSettingsSectorStartAddr + sectorSize;
}

int switchSectors();

// flashWriteType: appends one checked entry; *where gets its address.
int appendEntry(uint16_t type, const uint8_t *data, uint32_t length, uint32_t *where) {
    if (!st.settingsBlockInitFlag)
        return ERR_FLASHDATA;
    if (type == flash_type_none || type == flash_type_erased || length == 0)
        return 0;
    const uint32_t padded = (length + 1) & ~1u;
    char line[192];
    if (checkedHeader + padded + settingsBlockHeaderSize >= sectorSize) {
        // Not even an empty sector holds it: no switchover for nothing.
        std::snprintf(line, sizeof line, "FE2 %8lX %8lX %8lX %d %d %d",
                      (unsigned long)st.nextFlashSettingWriteAddr,
                      (unsigned long)uint32_t(uintptr_t(data)), 4ul, 1, int(st.numSwitchovers),
                      int(padded));
        printAndLogError(line);
        return ERR_FLASHPROG;
    }
    Unprotect guard;
    if (st.switchPending || !fits(padded)) {
        int r = switchSectors();
        if (r != 0) {
            std::snprintf(line, sizeof line, "fes err %d\r\n", r);
            utility_printStrNoCR(line);
            return r;
        }
    }
    if (!fits(padded)) {
        char fe2[64];
        std::snprintf(fe2, sizeof fe2, "FE2 %8lX %8lX %8lX %d %d %d",
                      (unsigned long)st.nextFlashSettingWriteAddr,
                      (unsigned long)uint32_t(uintptr_t(data)), 4ul, int(st.settingsBlockInitFlag),
                      int(st.numSwitchovers), int(padded));
        std::snprintf(line, sizeof line,
                      "%s, flash copy for sector change likely filled up the new sector\r\n", fe2);
        utility_printStrNoCR(line);
        log_writeError(fe2);
        return ERR_FLASHPROG;
    }
    const uint32_t at = st.nextFlashSettingWriteAddr;
    const uint16_t typeWord = uint16_t(type & ~checkedFormBit);
    const uint16_t lengthWord = uint16_t(padded | uint32_t(entryValid) << 14);
    uint16_t crc = crc_crc16(headerCrc(typeWord, uint16_t(padded)), data, length);
    if (length & 1) {
        const uint8_t pad = 0;
        crc = crc_crc16(crc, &pad, 1);
    }
    const uint8_t typeBytes[2] = {uint8_t(typeWord), uint8_t(typeWord >> 8)};
    const uint8_t crcBytes[2] = {uint8_t(crc), uint8_t(crc >> 8)};
    const uint8_t lengthBytes[2] = {uint8_t(lengthWord), uint8_t(lengthWord >> 8)};
    auto failed = [&](const char *tag, uint32_t address, const void *source, uint32_t count) {
        std::snprintf(line, sizeof line, "%s %8lX %8lX %8lX", tag, (unsigned long)address,
                      (unsigned long)uint32_t(uintptr_t(source)), (unsigned long)count);
        printAndLogError(line);
        // Whatever the failed step left there is no entry; the next
        // append starts in the other sector.
        st.switchPending = true;
        return ERR_FLASHPROG;
    };
    // The type first, then the CRC and the data, the length last: until
    // the length word is in, the entry runs past the sector and is none.
    if (programBytes(at, typeBytes, 2) != 0)
        return failed("FE1", at, typeBytes, flashEntryHeaderSize);
    if (programBytes(at + flashEntryHeaderSize, crcBytes, 2) != 0)
        return failed("FE3", at + flashEntryHeaderSize, crcBytes, 2);
    if (programBytes(at + checkedHeader, data, length) != 0)
        return failed("FE3", at + checkedHeader, data, length);
    if (length & 1) {
        if (programByte(at + checkedHeader + length, 0) != 0)
            return failed("FE4", at + checkedHeader + length, data + length, 1);
    }
    if (programBytes(at + 2, lengthBytes, 2) != 0)
        return failed("FE1", at + 2, lengthBytes, flashEntryHeaderSize);
    st.nextFlashSettingWriteAddr = at + checkedHeader + padded;
    if (where)
        *where = at;
    return 0;
}

int copyEntry(const Entry &e) {
    readFlash(e.dataAt, copyBuffer, e.length);
    return appendEntry(e.type, copyBuffer, e.length, nullptr);
}

bool inCopyOrder(uint16_t type) {
    for (uint16_t t : copyOrder) {
        if (t == type)
            return true;
    }
    return false;
}

int switchoverFailed() {
    st.changing = false;
    printAndLogError("Failed switchover");
    return ERR_FLASHPROG;
}

// The live sector's present entries move to the other sector, which
// becomes live; the old one is erased. Until the copy is complete and
// marked so (0xFF00) the old sector stays live; from then on the new one.
int switchSectors() {
    utility_printStr("Flash memory low, switching sectors");
    log_writeMessage("Flash memory low, switching sectors");
    if (st.changing) {
        utility_printStr("already changing sector");
        return ERR_INPROGRESS;
    }
    Unprotect guard;
    st.changing = true;
    const uint32_t oldBase = st.flashSettingsSectorStartAddr;
    const uint32_t oldEnd = st.nextFlashSettingWriteAddr;
    const bool oldPending = st.switchPending;
    if (oldBase != memmap_settings0 && oldBase != memmap_settings1) {
        char line[48];
        std::snprintf(line, sizeof line, "invalid sector address %p\r\n",
                      reinterpret_cast<void *>(uintptr_t(oldBase)));
        utility_printStrNoCR(line);
        return switchoverFailed();
    }
    const uint32_t newBase = otherSector(oldBase);
    // The target must be erased throughout, whatever its status says (an
    // erase cut short can leave 0xFFFF over old bytes).
    if (!sectorErased(newBase) && eraseSector(newBase) != 0)
        return switchoverFailed();
    log_writeMessage("Starting settings switchover process");
    ++st.numSwitchovers;
    auto revert = [&]() {
        st.flashSettingsSectorStartAddr = oldBase;
        st.nextFlashSettingWriteAddr = oldEnd;
        st.switchPending = oldPending;
        return switchoverFailed();
    };
    st.flashSettingsSectorStartAddr = newBase;
    st.nextFlashSettingWriteAddr = newBase + settingsBlockHeaderSize;
    st.switchPending = false;
    if (programByte(newBase, 0xF0) != 0)
        return revert();
    int r = 0;
    for (uint16_t type : copyOrder) {
        walkSector(oldBase, oldEnd, [&](const Entry &e) {
            if (e.type == type && isPresent(e))
                r = copyEntry(e);
            return r == 0;
        });
        if (r != 0)
            return revert();
    }
    walkSector(oldBase, oldEnd, [&](const Entry &e) {
        if (!inCopyOrder(e.type) && isPresent(e))
            r = copyEntry(e);
        return r == 0;
    });
    if (r != 0)
        return revert();
    if (programByte(newBase, 0x00) != 0)
        return revert();
    // The new sector holds every entry now: it stays live whatever
    // follows; a start-up finishes what is left undone.
    if (eraseSector(oldBase) != 0 || programByte(newBase + 1, 0x00) != 0)
        return switchoverFailed();
    st.changing = false;
    utility_printStr("changeover complete");
    return 0;
}

// ---- start-up --------------------------------------------------------------

enum StatusKind { kindValid, kindErased, kindIsp, kindFinished, kindUnfinished, kindUnknown };

StatusKind kindOf(uint16_t status) {
    if (status == validSettingsBlockStatus)
        return kindValid;
    if (status == erasedSettingsBlockStatus)
        return kindErased;
    if (status == ispProgrammedBlockStatus)
        return kindIsp;
    // Low byte 0x00: the copy was complete (0xFF00), or its sector was
    // being made valid when the power went.
    if ((status & 0xFF) == 0x00)
        return kindFinished;
    // High byte 0xFF: on the way from 0xFFFF through 0xFFF0 to 0xFF00.
    if ((status >> 8) == 0xFF)
        return kindUnfinished;
    return kindUnknown;
}

void eraseAtStart(uint32_t base) {
    if (sectorErased(base))
        return;
    if (eraseSector(base) != 0) {
        char line[48];
        std::snprintf(line, sizeof line, "Flash Init Err: Erase failed %lX", (unsigned long)base);
        printAndLogError(line);
    }
}

// Both sectors erased, sector 0 valid and empty; 0 when that failed.
uint32_t initialiseBoth() {
    log_writeMessage("Intializing Settings Blocks");
    Unprotect guard;
    const uint32_t sectors[2] = {memmap_settings0, memmap_settings1};
    for (uint32_t base : sectors) {
        if (!sectorErased(base) && eraseSector(base) != 0)
            return 0;
    }
    const uint8_t valid[2] = {0, 0};
    return programBytes(memmap_settings0, valid, 2) == 0 ? uint32_t(memmap_settings0) : 0;
}

// The sector that finished a switchover copy (status low byte 0x00). Two
// of them: the one whose entries are sound and whose rest is erased (the
// other was being erased), else the one still at 0xFF00.
uint32_t survivorOf(uint16_t s0, uint16_t s1) {
    StatusKind k0 = kindOf(s0), k1 = kindOf(s1);
    if (k0 != k1)
        return k0 == kindFinished ? memmap_settings0 : memmap_settings1;
    bool c0 = scanSector(memmap_settings0).clean, c1 = scanSector(memmap_settings1).clean;
    if (c0 != c1)
        return c0 ? memmap_settings0 : memmap_settings1;
    if ((s0 == partialCopyErase) != (s1 == partialCopyErase))
        return s0 == partialCopyErase ? memmap_settings0 : memmap_settings1;
    return memmap_settings0;
}

// A valid sector beside one marked finished stays live only when the
// mark holds no entries (the diagnostic's mark on the erased sector) and
// the valid sector reads whole: sound entries and nothing but erased flash
// after them. Otherwise the mark is a complete copy and survives; the
// valid sector is the old one of that switchover (its erase cut short,
// or not yet begun).
bool validSectorStays(uint32_t base) {
    return scanSector(otherSector(base)).entries == 0 && scanSector(base).clean;
}

uint32_t decideLiveSector() {
    const uint16_t s0 = sectorStatus(memmap_settings0), s1 = sectorStatus(memmap_settings1);
    const StatusKind k0 = kindOf(s0), k1 = kindOf(s1);
    Unprotect guard;
    if (k0 == kindFinished || k1 == kindFinished) {
        uint32_t survivor;
        if (k0 == kindValid && validSectorStays(memmap_settings0))
            survivor = 0;
        else if (k1 == kindValid && validSectorStays(memmap_settings1))
            survivor = 0;
        else
            survivor = survivorOf(s0, s1);
        if (survivor) {
            // The copy is complete: the old sector goes, then the new one
            // is made valid.
            log_writeMessage("Finishing settings switchover");
            uint32_t old = otherSector(survivor);
            if (!sectorErased(old) && eraseSector(old) != 0) {
                printAndLogError("Flash Init Err: Old settings block not erased");
                return survivor; // stays at 0xFF00; the next start tries again
            }
            if (programByte(survivor + 1, 0x00) != 0)
                printAndLogError("Flash Init Err: Settings block status not set");
            return survivor;
        }
        // A whole valid sector beside an empty mark (the diagnostic's).
        uint32_t live = k0 == kindValid ? memmap_settings0 : memmap_settings1;
        log_writeMessage("Partial settings copy detected");
        eraseAtStart(otherSector(live));
        return live;
    }
    if (k0 == kindValid && k1 == kindValid) {
        printAndLogError("Flash Init Err: Two valid settings blocks");
        eraseAtStart(memmap_settings1);
        return memmap_settings0;
    }
    if (k0 == kindValid || k1 == kindValid) {
        const uint32_t live = k0 == kindValid ? memmap_settings0 : memmap_settings1;
        const uint32_t other = otherSector(live);
        switch (k0 == kindValid ? k1 : k0) {
        case kindErased:
            break;
        case kindIsp:
            eraseAtStart(other);
            break;
        case kindUnfinished:
            log_writeMessage("Partial settings copy detected");
            eraseAtStart(other);
            break;
        default:
            utility_printStr("Attempting flash recovery.");
            eraseAtStart(other);
            if (sectorErased(other))
                utility_printStr("Flash recovery successful.");
            break;
        }
        return live;
    }
    const bool blank = (k0 == kindErased || k0 == kindIsp) && (k1 == kindErased || k1 == kindIsp);
    if (!blank) {
        // Neither sector holds a live copy: nothing to keep.
        char line[64];
        std::snprintf(line, sizeof line, "Flash Init Err: Unknown Status B0:%lX, B1:%lX",
                      (unsigned long)s0, (unsigned long)s1);
        log_writeMessage(line);
        utility_printStr(line);
    }
    return initialiseBoth();
}

// ---- the module's slots ----------------------------------------------------

int flashRead(StorageClass *c) {
    FLASH_ASSERT(c, "c");
    Entry e;
    if (!firstPresent(c->type, &e))
        return ERR_NODATA;
    uint32_t n = e.length < c->len ? e.length : c->len;
    readFlash(e.dataAt, c->data, n);
    c->len = n;
    return 0;
}

int flashWrite(StorageClass *c) {
    FLASH_ASSERT(c, "c");
    uint32_t at = 0;
    int r = appendEntry(c->type, c->data, c->len, &at);
    if (r != 0 || at == 0)
        return r;
    if (c->type == flash_type_settings || c->type == flash_type_platform) {
        // The same record written before goes once this one is in: a cut
        // between leaves both, never neither.
        r = deleteMatching(c->type, c->data, c->len, fullMatch, at);
        if (r != 0)
            log_writeError("flashDeleteAllMatching() error");
    }
    return r;
}

int flashDeleteAllMatching(StorageClass *c, int fm) {
    FLASH_ASSERT(c, "c");
    return deleteMatching(c->type, c->data, c->len, fm, 0);
}

int flashDeleteAll(StorageClass *c, int) {
    FLASH_ASSERT(c, "c");
    int r = 0;
    walkLive([&](const Entry &e) {
        if (e.type != c->type || e.status != entryValid)
            return true;
        r = markDeleted(e);
        return r == 0;
    });
    return r;
}

int flashRestore(StorageClass *c) {
    FLASH_ASSERT(c, "c");
    FLASH_ASSERT(c && c->ops.restore, "c->ops.restore");
    if (!c || !c->ops.restore)
        return ERR_INVAL;
    walkLive([&](const Entry &e) {
        if (e.type != c->type || !isPresent(e))
            return true;
        uint32_t n = e.length < c->len ? e.length : c->len;
        readFlash(e.dataAt, c->data, n);
        c->len = n;
        c->ops.restore(c);
        return true;
    });
    return 0;
}

int flashRetrieveMatching(StorageClass *c, int fm) {
    FLASH_ASSERT(c, "c");
    Entry found;
    bool any = false;
    walkLive([&](const Entry &e) {
        if (e.type != c->type || !isPresent(e) || e.length > flashMatchMaxLength ||
            !matchEntry(e, c->data, c->len, fm))
            return true;
        found = e;
        any = true;
        return false;
    });
    if (!any)
        return 0;
    readFlash(found.dataAt, c->data, found.length);
    c->len = found.length;
    return 1;
}

uint16_t id2Type(uint32_t id) {
    if (id == (uint32_t('C') << 8 | 'F') || id == (uint32_t('C') << 8 | 'M'))
        return flash_type_settings;
    if (id == (uint32_t('P') << 8 | 'L'))
        return flash_type_platform;
    return flash_type_none;
}

int addNewElement(const char *id) {
    if (!id)
        return ERR_INVAL;
    FlashNode *node = static_cast<FlashNode *>(callocWrap(1, sizeof(FlashNode)));
    if (!node)
        return ERR_NOMEM;
    node->name[0] = id[0];
    node->name[1] = id[0] ? id[1] : 0;
    node->name[2] = 0;
    node->id = uint16_t(uint8_t(node->name[0]) << 8 | uint8_t(node->name[1]));
    list_addTail(&node->node, &flashManager.nodes);
    return 0;
}

int searchElement(uint32_t id) {
    if (!flashManager.nodes.next || list_empty(&flashManager.nodes))
        return ERR_INVAL;
    for (list_head *n = flashManager.nodes.next; n != &flashManager.nodes; n = n->next) {
        if (list_entry(n, FlashNode, node)->id == id)
            return 0;
    }
    return ERR_NODEV;
}

void fillModule() {
    flashModule.name = "FLASH";
    flashModule.ops.read = flashRead;
    flashModule.ops.write = flashWrite;
    flashModule.ops.remove = flashDeleteAllMatching;
    flashModule.ops.removeAll = flashDeleteAll;
    flashModule.ops.restore = flashRestore;
    flashModule.ops.match = flashRetrieveMatching;
    flashModule.getType = id2Type;
    flashModule.add_module = addNewElement;
    flashModule.search_module = searchElement;
}

bool classType(uint8_t type) {
    return type == flashType_none || type == flashType_settings || type == flashType_platform ||
           type == flashType_erased;
}

void printType(const char *text, uint8_t type) {
    char line[64];
    std::snprintf(line, sizeof line, "%s%x", text, unsigned(type));
    utility_printStr(line);
}

} // namespace

void flashMgr_init() {
    if (st.init)
        return;
    st = State{};
    st.init = true;
    list_init(&flashManager.nodes);
    flashManager.add = addNewElement;
    uint32_t live = decideLiveSector();
    if (live) {
        FLASH_ASSERT(live == memmap_settings0 || live == memmap_settings1,
                     "(startingSectorAddress == memmap_settings0) || (startingSectorAddress == "
                     "memmap_settings1)");
        SectorScan s = scanSector(live);
        st.flashSettingsSectorStartAddr = live;
        st.nextFlashSettingWriteAddr = s.end;
        st.switchPending = !s.clean;
        st.settingsBlockInitFlag = true;
        if (!s.clean)
            log_writeMessage("Settings block damaged after its last entry");
    } else {
        log_writeMessage("Flash Init Err: Flash Address Never Set");
    }
    fillModule();
}

void flashMgr_open() {
    FLASH_ASSERT(st.init, "init");
    storageMgr_registerModule(&flashModule);
}

int flashMgr_read(uint8_t type, uint8_t *data, uint32_t len) {
    FLASH_ASSERT(st.init, "init");
    if (classType(type)) {
        printType("Unrecognized Flash Type During Read: ", type);
        return ERR_NOTSUPP;
    }
    Entry e;
    if (!firstPresent(uint16_t(0xFF00 | type), &e))
        return ERR_NODATA;
    uint32_t n = e.length < len ? e.length : len;
    if (n)
        readFlash(e.dataAt, data, n);
    return int(n);
}

int flashMgr_write(uint8_t type, const uint8_t *data, uint32_t len) {
    FLASH_ASSERT(st.init, "init");
    if (type == flashType_none || type == flashType_erased) {
        printType("Unrecognized Flash Type During Write: ", type);
        return 0;
    }
    if (len && !data)
        return ERR_INVAL;
    return appendEntry(uint16_t(0xFF00 | type), data, len, nullptr);
}

int flashMgr_delete(uint8_t type, const uint8_t *data, uint32_t len) {
    FLASH_ASSERT(st.init, "init");
    if (type == flashType_none || type == flashType_settings || type == 8 ||
        type == flashType_serialNumber || type == flashType_erased)
        return 0;
    if (len && !data)
        return ERR_INVAL;
    return deleteMatching(uint16_t(0xFF00 | type), data, len, fullMatch, 0);
}

int flashMgr_getNumEntires(uint8_t type) {
    FLASH_ASSERT(st.init, "init");
    int n = 0;
    const uint16_t want = uint16_t(0xFF00 | type);
    walkLive([&](const Entry &e) {
        n += e.type == want && isPresent(e);
        return true;
    });
    return n;
}

int flashMgr_upgradeFirmware(const uint8_t *image, uint32_t length, const uint8_t *) {
    if (length > memmap_flashEnd) {
        utility_printStr("Firmware too large to fit flash");
        return ERR_SIZE;
    }
    int r = main_upgradeValidation(image, fileType_bin, length);
    if (r != 0)
        return r;
    if (!image || length < 36 || std::memcmp(image + 32, "VRON", 4) != 0) {
        utility_printStr("Signature mismatch");
        return ERR_INVAL;
    }
    output_setIndicators(1, ioLedRed, 0, 100);
    wdt_enableFailSafeTimer(45);
    bool wasMasked = cpu_disableInterrupts();
    r = 0;
    {
        Unprotect guard;
        auto step = [&](int result) {
            if (r == 0 && result != 0)
                r = ERR_FLASHPROG;
            return r == 0;
        };
        if (step(flash_eraseSector(memmap_bootVectorStart)) &&
            step(flash_eraseSector(memmap_bootExtraStart))) {
            for (uint32_t at = memmap_firmwareStart; at < length; at += 0x10000) {
                uint32_t n = length - at < 0x10000 ? length - at : 0x10000;
                if (!step(flash_eraseSector(at)) || !step(flash_write(at, image + at, n)))
                    break;
            }
        }
        if (r == 0 && length > memmap_bootExtraStart) {
            uint32_t end = length < memmap_firmwareStart ? length : uint32_t(memmap_firmwareStart);
            step(flash_write(memmap_bootExtraStart, image + memmap_bootExtraStart,
                             end - memmap_bootExtraStart));
        }
        // The boot vectors last: an interrupted write leaves none.
        if (r == 0) {
            uint32_t n = length < memmap_settings0 ? length : uint32_t(memmap_settings0);
            step(flash_write(memmap_bootVectorStart, image, n));
        }
    }
    if (!wasMasked)
        cpu_enableInterrupts();
    wdt_restoreFailSafeTimer();
    output_setIndicators(0, ioLedRed, 0, 0);
    return r;
}

void flashMgr_setPartialCopy(int block) {
    if (block != 0 && block != 1) {
        utility_printStr("flashMgr_setPartialCopy: Invalid Block Address");
        return;
    }
    Unprotect guard;
    programByte(block == 0 ? memmap_settings0 : memmap_settings1, 0x00);
}

void flashMgr_getBlockStatus() {
    char line[32];
    std::snprintf(line, sizeof line, "0:%x, 1:%x\r\n", unsigned(sectorStatus(memmap_settings0)),
                  unsigned(sectorStatus(memmap_settings1)));
    utility_put_SWI(line);
}

FlashMgrState flashMgr_state() {
    return FlashMgrState{st.settingsBlockInitFlag, st.flashSettingsSectorStartAddr,
                         st.nextFlashSettingWriteAddr, st.numSwitchovers, st.switchPending};
}

StorageModule *flashMgr_module() {
    return &flashModule;
}

void flashMgr_testReset() {
    if (flashManager.nodes.next) {
        while (!list_empty(&flashManager.nodes)) {
            list_head *n = flashManager.nodes.next;
            list_del(n);
            freeWrap(list_entry(n, FlashNode, node));
        }
    }
    flashManager = FlashManager{};
    flashModule = StorageModule{};
    st = State{};
    unprotectDepth = 0;
}
