/*
 * Carries out reads, programs, erases and OTP access on a serial NOR chip as requests to the SSP
 * controller. flashRead and flashWrite fill actions taken from the chip record's pool,
 * sendActionList queues them, and spiNor_complete puts them back and sets requestDone.
 * sendActionList expects that completion before ssp_queueRequest returns. Operations share the
 * record's command, status and page buffers, so only one may run on a chip at a time. spiNor_init
 * must come first, and the controller must be open before any transfer.
 */
#include "drivers/spiFlash/spiNorChip.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// Actions keep pointers to their bytes, so these commands live in static storage and outlast the
// functions that queue them.
const uint8_t readStatusCommand[1] = {spiNor_cmdReadStatus};
const uint8_t writeEnableCommand[1] = {spiNor_cmdWriteEnable};
const uint8_t writeDisableCommand[1] = {spiNor_cmdWriteDisable};
const uint8_t enterOtpCommand[1] = {spiNor_cmdEnterOtp};
const uint8_t exitOtpCommand[1] = {spiNor_cmdExitOtp};

void checkInit(const SpiNorChip *c, int line) {
    if (!c->init)
        log_assertionFailure("invariants()", c->file, line, true);
}

// Within the 16 MB chip: its 3-byte addresses would wrap past the end.
bool isValidAccess(uint32_t address, uint32_t size, uint32_t end) {
    // The sum is taken in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and pass.
    // With the 16 MB limit, 0x100 bytes at 0xFFFF00 just fit and 0x101 do not.
    return size != 0 && uint64_t(address) + size <= end;
}

// Reuses a pooled action and allocates only when the pool is empty. Actions return to the pool
// after use, so it grows to the largest number needed at once. Null when the allocation fails.
SPI_Action *takeAction(SpiNorChip *c, SPI_ActionType type) {
    SPI_Action *a = nullptr;
    if (!list_empty(&c->actionPool)) {
        list_head *n = c->actionPool.next;
        list_del(n);
        a = list_entry(n, SPI_Action, entry);
    } else {
        a = static_cast<SPI_Action *>(mallocWrap(sizeof(SPI_Action)));
        if (!a)
            return nullptr;
    }
    // A pooled action still holds the fields of its last use. The clearing also wipes its links,
    // so list_init has to follow it.
    std::memset(a, 0, sizeof *a);
    a->actionHandler = ssp_getActionHandler(type);
    list_init(&a->entry);
    return a;
}

// Builds a poll of the status register that waits for the bits under mask to equal value: 0x01 and
// 0x00 wait for bit 0 to clear. A null action is passed on as it is, since sendActionList checks
// the whole list.
SPI_Action *pollAction(SpiNorChip *c, uint8_t mask, uint8_t value, int timeout_ms) {
    SPI_Action *a = takeAction(c, SPI_ActionType_matchVal);
    if (a) {
        a->wrData = readStatusCommand;
        a->wrSize = 1;
        a->rdData = &c->status;
        a->rdSize = 1;
        a->matchValMask = mask;
        a->matchVal = value;
        a->timeout_ms = timeout_ms;
    }
    return a;
}

SPI_Action *writeAction(SpiNorChip *c, SPI_ActionType type, const uint8_t *data, uint32_t size) {
    SPI_Action *a = takeAction(c, type);
    if (a) {
        a->wrData = data;
        a->wrSize = size;
    }
    return a;
}

// The actions as one request to the controller; the request's completion
// gives them back to the pool. A request the controller did not run
// (refused while busy, or the controller closed) is taken back here.
int sendActionList(SpiNorChip *c, SPI_Action **actions, int count) {
    // All or nothing: if one action or the request itself could not be had, the actions that were
    // obtained go back to the pool and nothing is sent.
    bool complete = true;
    for (int i = 0; i < count; ++i)
        complete = complete && actions[i];
    SPI_Request *req = complete ? ssp_allocRequest() : nullptr;
    if (!req) {
        for (int i = 0; i < count; ++i)
            if (actions[i])
                list_moveTail(&actions[i]->entry, &c->actionPool);
        return ERR_NOMEM;
    }
    for (int i = 0; i < count; ++i)
        list_addTail(&actions[i]->entry, &req->actions);
    req->complete = c->complete;
    // Must be cleared before queueing, because the completion sets it during ssp_queueRequest.
    c->requestDone = false;
    int r = ssp_queueRequest(req);
    // Once the completion has run, the request is freed and req must not be touched. Only a
    // request that did not complete is emptied and freed here.
    if (!c->requestDone) {
        while (!list_empty(&req->actions))
            list_moveTail(req->actions.next, &c->actionPool);
        ssp_freeRequest(req);
        // A queue call that reports 0 without completing the request becomes an error, so callers
        // do not take it for a finished transfer.
        if (r == 0)
            r = ERR_NOTCONNECTED;
    }
    return r;
}

// The command byte, the 3-byte big-endian address when there is one and
// the dummy bytes, sent as the write part of one read action whose read
// part receives the data.
int flashRead(SpiNorChip *c, uint8_t command, bool hasAddress, uint32_t address, int dummies,
              uint8_t *data, uint32_t size) {
    // A read at 0x012345 sends 03 01 23 45, and the SFDP read at 0 with one dummy byte sends 5A 00
    // 00 00 FF. The command buffer holds 8 bytes, so an addressed command has room for at most 4
    // dummies.
    uint32_t n = 0;
    c->command[n++] = command;
    if (hasAddress) {
        c->command[n++] = uint8_t(address >> 16);
        c->command[n++] = uint8_t(address >> 8);
        c->command[n++] = uint8_t(address);
    }
    for (int i = 0; i < dummies; ++i)
        c->command[n++] = 0xFF;
    SPI_Action *a = takeAction(c, SPI_ActionType_read);
    if (a) {
        a->wrData = c->command;
        a->wrSize = n;
        a->rdData = data;
        a->rdSize = size;
    }
    return sendActionList(c, &a, 1);
}

// A program or erase: write enable, then one request of the command and
// address queued, the data in the same frame, the poll until the write
// is no longer in progress and the poll until the latch is clear.
int flashWrite(SpiNorChip *c, uint8_t command, bool hasAddress, uint32_t address,
               const uint8_t *data, uint32_t size, int timeout_ms) {
    // The chip drops its write-enable latch after each program or erase, so it is set anew every
    // time. If that fails, the command is not sent.
    int r = spiNor_enableWrite(c);
    if (r)
        return r;
    uint32_t n = 0;
    c->command[n++] = command;
    if (hasAddress) {
        c->command[n++] = uint8_t(address >> 16);
        c->command[n++] = uint8_t(address >> 8);
        c->command[n++] = uint8_t(address);
    }
    // An erase passes no data, so its second action has size 0. The caller's time limit covers the
    // first poll, which waits out the program or erase itself; the latch then gets only its own
    // short limit.
    SPI_Action *actions[4] = {
        writeAction(c, SPI_ActionType_txQData, c->command, n),
        writeAction(c, SPI_ActionType_write, data, size),
        pollAction(c, 0x01, 0x00, timeout_ms),
        pollAction(c, 0x02, 0x00, spiNor_latchDoneTimeout_ms),
    };
    return sendActionList(c, actions, 4);
}

// Sends a full page, so address must be a multiple of 256 and data must hold 256 bytes. A program
// that started inside a page would wrap round to that page's start.
int pageProgram(SpiNorChip *c, uint32_t address, const uint8_t *data) {
    return flashWrite(c, spiNor_cmdPageProgram, true, address, data, spiFlash_pageBytes,
                      c->pageTimeout_ms);
}

// A chip without a checkProtection function counts as unprotected. Callers pass check as false for
// the OTP area.
int protection(SpiNorChip *c, bool check, uint32_t address) {
    return check && c->checkProtection ? c->checkProtection(c, address) : 0;
}

// Bytes in pages of 256: the first and last pages are read and merged
// with the data, the pages between programmed from the data. Nothing is
// erased: the target must read 0xFF for the data to land unchanged.
int writePages(SpiNorChip *c, uint32_t address, const uint8_t *data, uint32_t size,
               bool checkProtection) {
    // For 0x220 bytes at 0x1F0, first is 1, last is 4 and offset is 0xF0. Page 1 takes 0x10 bytes,
    // pages 2 and 3 are programmed straight from data, and page 4 takes the last 0x10. The size
    // must not be 0, or the subtraction would give a wrong last page; the callers return before
    // that.
    const uint32_t page = spiFlash_pageBytes;
    uint32_t first = address / page;
    uint32_t last = uint32_t((uint64_t(address) + size - 1) / page);
    uint32_t offset = address % page;
    // The page is read first so that the bytes around the data are programmed with their own
    // values, which leaves them unchanged.
    int r = flashRead(c, spiNor_cmdRead, true, first * page, 0, c->pageBuffer, page);
    if (r)
        return r;
    uint32_t n = size < page - offset ? size : page - offset;
    std::memcpy(c->pageBuffer + offset, data, n);
    // The check may read registers, which overwrites the command buffer but leaves the merged page
    // alone. Each page is checked just before it is programmed, so an error on a later page leaves
    // the earlier ones written.
    if ((r = protection(c, checkProtection, first * page)) != 0)
        return r;
    if ((r = pageProgram(c, first * page, c->pageBuffer)) != 0)
        return r;
    for (uint32_t p = first + 1; p < last; ++p) {
        r = protection(c, checkProtection, p * page);
        if (!r)
            r = pageProgram(c, p * page, data + (p * page - address));
        if (r)
            return r;
    }
    // A write within one page is complete here. Going on would compute a source position before
    // the start of data.
    if (last == first)
        return 0;
    if ((r = flashRead(c, spiNor_cmdRead, true, last * page, 0, c->pageBuffer, page)) != 0)
        return r;
    // The tail is 1 to 256 bytes; in the example above, 0x410 - 0x400 gives 0x10, taken from data
    // + 0x210.
    uint32_t tail = uint32_t(uint64_t(address) + size - uint64_t(last) * page);
    std::memcpy(c->pageBuffer, data + (last * page - address), tail);
    if ((r = protection(c, checkProtection, last * page)) != 0)
        return r;
    return pageProgram(c, last * page, c->pageBuffer);
}

int eraseCommand(SpiNorChip *c, uint8_t command, uint32_t address, int timeout_ms) {
    return flashWrite(c, command, true, address, nullptr, 0, timeout_ms);
}

} // namespace

void spiNor_init(SpiNorChip *c, const SpiFlashOps &ops) {
    // A second call must not reset the pool or relink an entry that is already on a bus list.
    if (c->init)
        return;
    list_init(&c->actionPool);
    c->device.id = reinterpret_cast<unsigned long>(&c->device);
    c->device.ops = ops;
    c->device.inUse = false;
    c->device.isOpen = false;
    // The entry is linked to itself so that spiFlash_register can unlink it before adding it to
    // its list.
    list_init(&c->device.entry);
    c->init = true;
    spiFlash_register(&c->device);
}

int spiNor_open(SpiNorChip *c) {
    if (!c->init)
        return ERR_NOINIT;
    int r = ssp_open(nullptr, nullptr);
    // ERR_BUSY from the controller is accepted as already open, and the device is marked open all
    // the same.
    if (r && r != ERR_BUSY)
        return r;
    c->device.isOpen = true;
    return 0;
}

int spiNor_close(SpiNorChip *c) {
    checkInit(c, __LINE__);
    // The flag keeps a repeated close from closing the controller again.
    if (c->device.isOpen) {
        ssp_close();
        c->device.isOpen = false;
    }
    return 0;
}

int spiNor_read(SpiNorChip *c, uint32_t address, uint8_t *data, uint32_t size) {
    checkInit(c, __LINE__);
    // Tested first, so an empty read succeeds whatever the address or pointer.
    if (size == 0)
        return 0;
    if (!isValidAccess(address, size, spiFlash_chipBytes))
        return ERR_FLASHADDRESS;
    if (!data) {
        log_assertionFailure("data", c->file, __LINE__, true);
        return ERR_INVAL;
    }
    return flashRead(c, spiNor_cmdRead, true, address, 0, data, size);
}

int spiNor_write(SpiNorChip *c, uint32_t address, const uint8_t *data, uint32_t size) {
    checkInit(c, __LINE__);
    if (size == 0)
        return 0;
    if (!isValidAccess(address, size, spiFlash_chipBytes))
        return ERR_FLASHADDRESS;
    if (!data) {
        log_assertionFailure("data", c->file, __LINE__, true);
        return ERR_INVAL;
    }
    return writePages(c, address, data, size, true);
}

int spiNor_getDeviceID(SpiNorChip *c, uint32_t *id) {
    checkInit(c, __LINE__);
    if (!id)
        return ERR_INVAL;
    uint8_t b[3] = {};
    int r = flashRead(c, spiNor_cmdReadId, false, 0, 0, b, 3);
    // On failure the caller's id is left unchanged. On success the first byte received is the
    // highest: C2 26 18 gives 0xC22618.
    if (r)
        return r;
    *id = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    return 0;
}

int spiNor_probe(SpiNorChip *c, uint32_t *id) {
    uint32_t got = 0;
    int r = spiNor_getDeviceID(c, &got);
    if (r)
        return r;
    // The id is handed over even when it does not match, so the caller can see which chip replied
    // along with ERR_NODEV.
    if (id)
        *id = got;
    return got == c->jedecId ? 0 : ERR_NODEV;
}

int spiNor_getSFDPTable(SpiNorChip *c, JEDEC_JESD216_SFDP_Table *table) {
    checkInit(c, __LINE__);
    if (!table) {
        log_assertionFailure("table", c->file, __LINE__, true);
        return ERR_INVAL;
    }
    uint8_t bytes[spiFlash_sfdpBytesRead];
    int r = flashRead(c, spiNor_cmdReadSfdp, true, 0, 1, bytes, sizeof bytes);
    if (r)
        return r;
    // Assembles the least significant byte first: 53 46 44 50 becomes 0x50444653.
    auto dword = [&](uint32_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // Filled locally and copied at the end, so the caller's table stays unchanged on any error.
    JEDEC_JESD216_SFDP_Table t{};
    t.sfdpHeader[0] = dword(0);
    t.sfdpHeader[1] = dword(4);
    t.parameterHeader[0] = dword(8);
    t.parameterHeader[1] = dword(12);
    // The table must lie within the bytes read.
    uint32_t pointer = t.parameterHeader[1] & 0xFFFFFF;
    // The table takes 36 of the 257 bytes read, so a pointer up to 221 is accepted and 222 is
    // refused. It has only 24 bits, so the sum cannot overflow.
    if (pointer + sizeof t.basicTable > sizeof bytes)
        return ERR_INVAL;
    for (uint32_t i = 0; i < 9; ++i)
        t.basicTable[i] = dword(pointer + 4 * i);
    *table = t;
    return 0;
}

int spiNor_eraseSector(SpiNorChip *c, uint32_t address) {
    checkInit(c, __LINE__);
    if (address >= spiFlash_chipBytes)
        return ERR_FLASHADDRESS;
    // Checked before write enable is sent, so a locked sector costs no erase command.
    int r = protection(c, true, address);
    if (r)
        return r;
    return eraseCommand(c, spiNor_cmdSectorErase, address, c->sectorTimeout_ms);
}

int spiNor_eraseBlock(SpiNorChip *c, uint32_t address, int blockType) {
    checkInit(c, __LINE__);
    if (address >= spiFlash_chipBytes)
        return ERR_FLASHADDRESS;
    int r = protection(c, true, address);
    if (r)
        return r;
    // The two block sizes differ in command and in time limit.
    if (blockType == spiFlash_block64K)
        return eraseCommand(c, spiNor_cmdBlockErase64K, address, c->block64Timeout_ms);
    return eraseCommand(c, spiNor_cmdBlockErase32K, address, c->block32Timeout_ms);
}

// Both ends are checked: any protected range holds one of them, and the
// chip ignores a chip erase while any range is protected.
int spiNor_eraseChip(SpiNorChip *c) {
    checkInit(c, __LINE__);
    int r = protection(c, true, 0);
    if (!r)
        r = protection(c, true, spiFlash_chipBytes - 1);
    if (r)
        return r;
    return flashWrite(c, spiNor_cmdChipErase, false, 0, nullptr, 0, c->chipTimeout_ms);
}

int spiNor_blockEraseData(SpiNorChip *c, uint32_t address, uint32_t size, int blockType) {
    checkInit(c, __LINE__);
    if (uint64_t(address) + size > spiFlash_chipBytes)
        return ERR_FLASHADDRESS;
    // With 64 KB blocks, address 0x10000 and size 0x18000 give erases at 0x10000 and 0x20000.
    // Whole blocks go, so the second also clears the bytes from 0x28000 to 0x2FFFF. A size of 0
    // erases nothing and returns 0.
    const uint64_t step = blockType == spiFlash_block64K ? 0x10000 : 0x8000;
    const uint64_t end = uint64_t(address) + size;
    int result = 0;
    for (uint64_t a = address; a < end; a += step) {
        int r = spiNor_eraseBlock(c, uint32_t(a), blockType);
        if (r == ERR_FLASHLOCKED)
            utility_printStrNoCR("*** Flash controller configured as read-only ***\r\n");
        // The walk goes on; the first failure is the answer.
        if (r && !result)
            result = r;
    }
    return result;
}

// Sends the command and then polls until bit 1 of the status register reads 1, so success means
// the latch is really set. flashWrite depends on this before its own request.
int spiNor_enableWrite(SpiNorChip *c) {
    SPI_Action *actions[2] = {
        writeAction(c, SPI_ActionType_write, writeEnableCommand, 1),
        pollAction(c, 0x02, 0x02, spiNor_latchTimeout_ms),
    };
    return sendActionList(c, actions, 2);
}

int spiNor_disableWrite(SpiNorChip *c) {
    SPI_Action *actions[2] = {
        writeAction(c, SPI_ActionType_write, writeDisableCommand, 1),
        pollAction(c, 0x02, 0x00, spiNor_latchTimeout_ms),
    };
    return sendActionList(c, actions, 2);
}

// A flashRead with neither address nor dummy bytes; like any other, it overwrites the command
// buffer.
int spiNor_readRegister(SpiNorChip *c, uint8_t command, uint8_t *value) {
    return flashRead(c, command, false, 0, 0, value, 1);
}

namespace {

// Sends one command byte as a request of its own, with no status poll after it.
int otpMode(SpiNorChip *c, const uint8_t *command) {
    SPI_Action *a = writeAction(c, SPI_ActionType_write, command, 1);
    return sendActionList(c, &a, 1);
}

} // namespace

int spiNor_readOTP(SpiNorChip *c, uint32_t address, uint8_t *data, uint32_t size) {
    checkInit(c, __LINE__);
    if (size == 0)
        return 0;
    if (!isValidAccess(address, size, spiNor_otpBytes))
        return ERR_FLASHADDRESS;
    if (!data) {
        log_assertionFailure("data", c->file, __LINE__, true);
        return ERR_INVAL;
    }
    int r = otpMode(c, enterOtpCommand);
    if (r)
        return r;
    r = flashRead(c, spiNor_cmdRead, true, address, 0, data, size);
    // Exit is sent even after a failed read, because ordinary reads would otherwise go on reaching
    // the OTP area instead of the array. The read's error takes precedence over the exit's.
    int e = otpMode(c, exitOtpCommand);
    return r ? r : e;
}

// The array's protection bits do not cover the OTP area.
int spiNor_writeOTP(SpiNorChip *c, uint32_t address, const uint8_t *data, uint32_t size) {
    checkInit(c, __LINE__);
    if (size == 0)
        return 0;
    if (!isValidAccess(address, size, spiNor_otpBytes))
        return ERR_FLASHADDRESS;
    if (!data) {
        log_assertionFailure("data", c->file, __LINE__, true);
        return ERR_INVAL;
    }
    int r = otpMode(c, enterOtpCommand);
    if (r)
        return r;
    // The page reads that writePages merges with also come from the OTP area, as the chip is in
    // that mode throughout. The 512 bytes span two pages.
    r = writePages(c, address, data, size, false);
    int e = otpMode(c, exitOtpCommand);
    return r ? r : e;
}

void spiNor_complete(SpiNorChip *c, SPI_Request *request) {
    // The actions must leave the request before it is freed. requestDone then tells sendActionList
    // that the request no longer exists.
    while (!list_empty(&request->actions))
        list_moveTail(request->actions.next, &c->actionPool);
    ssp_freeRequest(request);
    c->requestDone = true;
}

// The id, time limits and callbacks stay. The pool's links are null until spiNor_init runs again.
void spiNor_testReset(SpiNorChip *c) {
    c->init = false;
    c->requestDone = false;
    c->device = SpiFlashDevice{};
    c->actionPool = list_head{};
}
