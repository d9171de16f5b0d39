/*
 * Identifies, erases and programs the NOR flash by writing command sequences to its addresses.
 * Each such operation checks the protect bit and runs its commands with interrupts masked and the
 * caches off, until the chip reads as memory again. Erasing and programming poll through
 * flashGetStatus, and the caller confirms a ready verdict by reading the flash itself, under one
 * PollBudget per sector or word. A caller lifts the protection with flash_enableWrite first, or
 * gets ERR_FLASHLOCKED. flash_read sends no command and copies straight from the mapped memory.
 */
#include "drivers/flash/flash_hv3310.h"

#include "Norvane/log/log.h"
#include "cpu/cpu_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "kxerrors.h"

namespace {

const char kFile[] = "library/drivers/flash/flash_hv3310";

enum : uint32_t {
    unlockAddress1 = 0xAAA,
    unlockAddress2 = 0x554,
    cfiAddress = 0xAA,
    cmdUnlock1 = 0xAA,
    cmdUnlock2 = 0x55,
    cmdProgram = 0xA0,
    cmdEraseSetup = 0x80,
    cmdSectorErase = 0x30,
    cmdAutoselect = 0x90,
    cmdCfi = 0x98,
    cmdReset = 0xF0,
    statusRounds = 300000,
    // A poll round lets 5 us pass; the time limits count them.
    pollCycles = 330,
};
// At 330 cycles a poll this allows 660000 / 330 = 2000 polls for a word, and the limit below
// 1,000,000 polls for a sector.
constexpr uint64_t wordLimitCycles = uint64_t(10) * 66000;     // 10 ms
constexpr uint64_t sectorLimitCycles = uint64_t(5000) * 66000; // 5 s

bool initialised = false;
int32_t deviceId = -1;
// One saved pair serves every critical section, so the sections must not nest: a second enter
// would overwrite the state that the outer exit restores.
bool interruptsWereMasked = false;
bool cachesWereOn = false;

// The time left to a poll.
struct PollBudget {
    uint64_t left;
    // Pays for one wait, or returns false without waiting once less than a full poll is left.
    bool spend() {
        if (left < pollCycles)
            return false;
        hw_burn(pollCycles);
        left -= pollCycles;
        return true;
    }
};

bool isProtected() {
    return (hw_read32(flash_protectRegister) & flash_protectBit) != 0;
}

// Interrupts masked and the caches off: nothing may fetch from the flash
// while it runs a command.
void enterCriticalFlash() {
    interruptsWereMasked = cpu_disableInterrupts();
    cachesWereOn = cache_state != 0;
    cpu_disableAllCache();
}

// Restores what enterCriticalFlash found, so a caller that already had interrupts masked or the
// caches off keeps them so. The chip must be back in read mode by now, because code may be fetched
// from it again.
void exitCriticalFlash() {
    if (cachesWereOn)
        cpu_enableAllCache();
    if (!interruptsWereMasked)
        cpu_enableInterrupts();
}

void command(uint32_t address, uint16_t value) {
    hw_write16(address, value);
}

void reset() {
    command(0, cmdReset);
}

void unlock(uint32_t base) {
    command(base + unlockAddress1, cmdUnlock1);
    command(base + unlockAddress2, cmdUnlock2);
}

// Reads the status twice and judges the bits that toggle between them.
FlashStatus flashGetStatus(uint32_t sectorPointer, uint16_t expected, PollBudget &budget) {
    // This is the verdict if the polls run out with no other sign; an unexpected toggle replaces
    // it with flash_error.
    FlashStatus remembered = flash_timeout;
    for (uint32_t round = 0; round < statusRounds; ++round) {
        uint8_t d1 = uint8_t(hw_read16(sectorPointer));
        uint8_t d2 = uint8_t(hw_read16(sectorPointer));
        uint8_t toggling = uint8_t(d1 ^ d2);
        // While the chip works, bit 7 reads as the inverse of the final data and bit 6 toggles on
        // each read. A matching bit 7 or two equal reads therefore mean ready, though not yet that
        // the data is right, which the callers check.
        if (((d1 ^ expected) & 0x80) == 0 || toggling == 0)
            return flash_ready;
        if (toggling == 0x04) {
            // Only DQ2: keep polling.
        } else if (toggling & 0x40) {
            if (!(d1 & 0x20))
                return flash_busy;
            // DQ5: the chip's own time limit has passed; keep polling.
        } else {
            remembered = flash_error;
        }
        if (!budget.spend())
            break;
    }
    return remembered;
}

} // namespace

// Follows the bottom-boot layout of one 16 KB, two 8 KB and one 32 KB sector before the 64 KB
// ones. For example 0x7000 gives 0x6000, 0x9000 gives 0x8000 and 0x12345 gives 0x10000. The
// address is not range-checked here.
uint32_t flashGetMemPtr(uint32_t address) {
    if (address < 0x4000)
        return address & ~0x3FFFu;
    if (address < 0x8000)
        return address & ~0x1FFFu;
    if (address < 0x10000)
        return address & ~0x7FFFu;
    return address & ~0xFFFFu;
}

void flash_init() {
    if (initialised)
        return;
    uint16_t id = 0;
    if (flash_getDeviceID(&id) == 0)
        deviceId = id;
    // Set even when the id could not be read, so a later call does not try again and
    // flash_deviceID stays at -1.
    initialised = true;
}

int32_t flash_deviceID() {
    return deviceId;
}

int flash_getDeviceID(uint16_t *id) {
    enterCriticalFlash();
    int r = 0;
    if (!id) {
        r = ERR_FLASHDATA;
    } else if (isProtected()) {
        *id = 0;
        r = ERR_FLASHLOCKED;
    } else {
        reset();
        unlock(0);
        command(unlockAddress1, cmdAutoselect);
        *id = hw_read16(2);
        // Without this reset the chip would go on answering reads with its identification instead
        // of its contents, and the code that follows could be fetched from that.
        reset();
    }
    exitCriticalFlash();
    return r;
}

int flash_getCFI(CFIData *buffer) {
    enterCriticalFlash();
    if (isProtected() || !buffer) {
        exitCriticalFlash();
        // A null buffer is reported ahead of the protection when both apply.
        return buffer ? ERR_FLASHLOCKED : ERR_FLASHDATA;
    }
    reset();
    command(cfiAddress, cmdCfi);
    // Each 16-bit word of the table gives its low byte.
    auto byte = [](uint32_t word) { return uint8_t(hw_read16(word * 2)); };
    // Joins two table bytes, low byte first: 0x02 at a word and 0x00 at the next give 0x0002.
    auto half = [&](uint32_t word) { return uint16_t(byte(word) | byte(word + 1) << 8); };
    // Collected in a local and copied out after the critical section; the zeroed start leaves a
    // terminating 0 behind the three letters of query and extQuery.
    CFIData c{};
    for (uint32_t i = 0; i < 3; ++i)
        c.query[i] = byte(0x10 + i);
    c.priAlgID = half(0x13);
    c.priAlgExtAddr = half(0x15);
    c.AltAlgID = half(0x17);
    c.altAlgExtAddr = half(0x19);
    uint8_t *timing[12] = {&c.vccLogicMin,  &c.vccLogicMax,  &c.vppSupplyMin, &c.vppSupplyMax,
                           &c.timeoutSWTyp, &c.timeoutMBTyp, &c.timeoutBKTyp, &c.timeoutFCTyp,
                           &c.timeoutSWMax, &c.timeoutMBMax, &c.timeoutBKMax, &c.timeoutFCMax};
    for (uint32_t i = 0; i < 12; ++i)
        *timing[i] = byte(0x1B + i);
    c.deviceSize = byte(0x27);
    c.description = half(0x28);
    c.maxBytePerMB = half(0x2A);
    c.numEraseBlocks = byte(0x2C);
    // Each region takes four table bytes, so region 0 starts at word 0x2D and region 1 at 0x31.
    for (uint32_t r = 0; r < 4; ++r)
        c.eraseBlkRgnInfo[r] = uint32_t(half(0x2D + 4 * r)) | uint32_t(half(0x2F + 4 * r)) << 16;
    for (uint32_t i = 0; i < 3; ++i)
        c.reserved[i] = byte(0x3D + i);
    for (uint32_t i = 0; i < 3; ++i)
        c.extQuery[i] = byte(0x40 + i);
    uint8_t *ext[10] = {&c.major,     &c.minor,      &c.unlock,       &c.suspend, &c.protect,
                        &c.tmpUnlock, &c.protScheme, &c.simultaneous, &c.burst,   &c.pageMode};
    for (uint32_t i = 0; i < 10; ++i)
        *ext[i] = byte(0x43 + i);
    reset();
    exitCriticalFlash();
    *buffer = c;
    return 0;
}

void flash_read(uint32_t address, uint8_t *data, uint32_t size) {
    if (!data) {
        log_assertionFailure("data", kFile, __LINE__, true);
        return;
    }
    if (int32_t(address) < int32_t(memmap_flashStart)) {
        log_assertionFailure("(int)address >= memmap_flashStart", kFile, __LINE__, true);
        return;
    }
    // The sum is taken in 64 bits, since a large size could wrap a 32-bit sum back below the end
    // of the flash.
    if (uint64_t(address) + size > memmap_flashEnd) {
        log_assertionFailure("(address + size) <= memmap_flashEnd", kFile, __LINE__, true);
        return;
    }
    for (uint32_t i = 0; i < size; ++i)
        data[i] = hw_read8(address + i);
}

int flash_eraseSector(uint32_t eraseAddress) {
    if (eraseAddress >= memmap_flashEnd)
        return ERR_FLASHADDRESS;
    enterCriticalFlash();
    if (isProtected()) {
        exitCriticalFlash();
        return ERR_FLASHLOCKED;
    }
    uint32_t base = flashGetMemPtr(eraseAddress);
    reset();
    unlock(0);
    command(unlockAddress1, cmdEraseSetup);
    unlock(0);
    command(base, cmdSectorErase);
    PollBudget budget{sectorLimitCycles};
    bool done = false;
    for (;;) {
        // An erased sector reads all ones, so the poll expects bit 7 set.
        FlashStatus s = flashGetStatus(base, 0x80, budget);
        // Ready counts once the first word really reads as erased; until then the loop keeps
        // polling within the budget.
        if (s == flash_ready && hw_read16(base) == 0xFFFF) {
            done = true;
            break;
        }
        if (s != flash_busy && s != flash_ready)
            break;
        if (!budget.spend())
            break;
    }
    if (!done)
        reset();
    exitCriticalFlash();
    return done ? 0 : ERR_FLASHPROG;
}

// Programming can turn ones into zeros but not back, so the target must have been erased wherever
// the data needs a 1; otherwise the result is ERR_FLASHPROG.
int flash_write(uint32_t address, const uint8_t *data, uint32_t size) {
    if (isProtected())
        return ERR_FLASHLOCKED;
    if (int32_t(address) < 0 || uint64_t(address) + size > memmap_flashEnd)
        return ERR_FLASHADDRESS;
    // The source must not lie in the flash: it cannot be read while it
    // programs.
    if (!data || reinterpret_cast<uintptr_t>(data) < memmap_flashEnd)
        return ERR_FLASHDATA;
    // Tested after the other arguments, so an empty write still reports a protected chip, a bad
    // address or a null source.
    if (size == 0)
        return 0;
    enterCriticalFlash();
    const uint32_t end = address + size;
    uint32_t word = address & ~1u;
    uint32_t next = address; // the next data byte's address
    bool ok = true;
    while (word < end && ok) {
        // Low byte at the even address; bytes outside the range keep
        // their values.
        uint16_t old = hw_read16(word);
        // Writing 2 bytes to 0x10001 programs two words: 0x10000 keeps its low byte and takes
        // data[0] as the high one, then 0x10002 takes data[1] as the low byte and keeps its high
        // one.
        uint8_t lo = next == word ? data[next++ - address] : uint8_t(old);
        uint8_t hi = next == word + 1 && next < end ? data[next++ - address] : uint8_t(old >> 8);
        uint16_t value = uint16_t(lo | hi << 8);
        uint32_t base = flashGetMemPtr(word);
        unlock(base);
        command(base + unlockAddress1, cmdProgram);
        command(word, value);
        PollBudget budget{wordLimitCycles};
        for (;;) {
            FlashStatus s = flashGetStatus(word, value, budget);
            if (s == flash_ready && hw_read16(word) == value)
                break;
            if ((s != flash_busy && s != flash_ready) || !budget.spend()) {
                ok = false;
                break;
            }
        }
        word += 2;
    }
    if (ok) {
        // Compares the whole range again while the caches are still off, so the bytes come from
        // the chip.
        for (uint32_t i = 0; i < size && ok; ++i)
            ok = hw_read8(address + i) == data[i];
    } else {
        reset();
    }
    exitCriticalFlash();
    return ok ? 0 : ERR_FLASHPROG;
}

void flash_enableWrite() {
    // Changes the one bit and writes the register's other bits back as read. Calls are not
    // counted: a single flash_disableWrite protects the chip again.
    hw_write32(flash_protectRegister, hw_read32(flash_protectRegister) & ~flash_protectBit);
}

void flash_disableWrite() {
    hw_write32(flash_protectRegister, hw_read32(flash_protectRegister) | flash_protectBit);
}

void flash_testReset() {
    initialised = false;
    deviceId = -1;
    interruptsWereMasked = false;
    cachesWereOn = false;
}
