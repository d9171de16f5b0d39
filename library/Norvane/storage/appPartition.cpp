/*
 * Carries out a store of an application image and keeps the shared partitions table in step with
 * the state words in flash. A store reads both words, doubts those without an intact image,
 * settles leftovers by looking at the pair from each side, and then programs an erased partition:
 * header, image, CRC. Status changes go through setPartitionStatus, which writes flash before the
 * table, so a failed write leaves the table at the old state. The serial-number functions are
 * separate and use the one-time-programmable area alone.
 */
#include "Norvane/storage/appPartition.h"

#include <cstring>

#include "Norvane/crc/crc.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "drivers/spiFlash/spiFlash.h"
#include "kxerrors.h"
#include "utils/utility.h"

// The bases are 0, 0x200000 and 0x400000. The loops here stop at 2 and the erase takes 0 or 1, so
// the third region stays out of reach.
PartitionInfo partitions[3] = {
    {0, 0x000000, appPartition_bytes, partitionState_default},
    {1, appPartition_bytes, appPartition_bytes, partitionState_default},
    {2, 2 * appPartition_bytes, 0xC00000, 0},
};

namespace {

const char kFile[] = "appPartition";
const char deltaIndication[] = "fwuDeltaDownload";
const char eraseIndication[] = "fileDLErase";

enum : uint32_t {
    headerFixed = 10, // state, 0, header length, image length
    otpBytes = 512,
    otpSerialStart = 16,
    // The last index searched, not one past it.
    otpSerialEnd = 510,
    checkPiece = 4096,
};

bool initialised = false;

void setTable(int p) {
    partitions[p].id = p;
    partitions[p].baseAddress = uint32_t(p) * appPartition_bytes;
    partitions[p].size = appPartition_bytes;
}

// Low byte first. A failed read gives the same answer as blank flash.
uint16_t readState(int p) {
    uint8_t b[2] = {0xFF, 0xFF};
    if (spiFlash_read(partitions[p].baseAddress, b, 2) != 0)
        return partitionState_default;
    return uint16_t(b[0] | b[1] << 8);
}

// Rounds the fixed fields plus the name up to a multiple of 16: a name of 6 gives 31 / 16 * 16 =
// 16, one of 7 gives 32, the longest, 264, gives 288. A name that fills the header exactly has no
// zero after it.
uint32_t headerLength(uint32_t nameLength) {
    return (nameLength + headerFixed + 15) / 16 * 16;
}

// A partition whose state says valid or complete holds what its header
// says: a header length that fits its name, an image that fits, and the
// CRC-16 of the image at the partition's end.
bool imageIntact(int p) {
    const PartitionInfo &info = partitions[p];
    uint8_t head[headerFixed];
    if (spiFlash_read(info.baseAddress, head, headerFixed) != 0)
        return false;
    uint32_t h = uint32_t(head[4] | head[5] << 8);
    uint32_t length = uint32_t(head[6] | head[7] << 8 | head[8] << 16) | uint32_t(head[9]) << 24;
    // The upper bound, 288, also keeps the read of the name below within its buffer.
    if (head[2] || head[3] || h < 16 || h % 16 || h > headerLength(appPartition_maxNameLength))
        return false;
    // The length is tested alone first so that the sum cannot wrap: 0xFFFFFFFF + 16 + 2 would come
    // out as 17.
    if (length > info.size || h + length + 2 > info.size)
        return false;
    // the name: up to its first zero within the header
    uint8_t name[headerLength(appPartition_maxNameLength)];
    if (spiFlash_read(info.baseAddress + headerFixed, name, h - headerFixed) != 0)
        return false;
    uint32_t nameLength = 0;
    while (nameLength < h - headerFixed && name[nameLength])
        ++nameLength;
    // The name must need exactly this header: 32 bytes go with names of 7 to 22 characters.
    if (headerLength(nameLength) != h)
        return false;
    uint8_t stored[2];
    if (spiFlash_read(info.baseAddress + info.size - 2, stored, 2) != 0)
        return false;
    uint16_t crc = 0;
    uint8_t piece[checkPiece];
    for (uint32_t at = 0; at < length;) {
        uint32_t n = length - at < checkPiece ? length - at : uint32_t(checkPiece);
        if (spiFlash_read(info.baseAddress + h + at, piece, n) != 0)
            return false;
        // The CRC is carried from piece to piece, so 5000 bytes read as 4096 and 904 give what
        // writeApp computed in one go.
        crc = crc_crc16(crc, piece, n);
        at += n;
    }
    return crc == uint16_t(stored[0] | stored[1] << 8);
}

// Whether the bytes a store will program still read erased.
bool blank(uint32_t address, uint32_t length) {
    uint8_t piece[checkPiece];
    for (uint32_t at = 0; at < length;) {
        uint32_t n = length - at < checkPiece ? length - at : uint32_t(checkPiece);
        // A failed read counts as not blank, which makes the store erase.
        if (spiFlash_read(address + at, piece, n) != 0)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (piece[i] != 0xFF)
                return false;
        }
        at += n;
    }
    return true;
}

// Programming flash clears bits and cannot set them, so a status must be reachable from the
// present one that way: 0xFFF8 to 0xFFF0 works, the way back needs an erase.
int setPartitionStatus(int partition, uint16_t status) {
    if (partition < 0 || partition > 1) {
        utility_printStr("setPartitionStatus(): ERROR: ERR_RANGE");
        return ERR_RANGE;
    }
    uint8_t b[2] = {uint8_t(status), uint8_t(status >> 8)};
    if (spiFlash_write(partitions[partition].baseAddress, b, 2) != 0) {
        utility_printStr("setPartitionStatus(): ERROR: ERR_FLASHPROG");
        return ERR_FLASHPROG;
    }
    partitions[partition].state = status;
    return 0;
}

int eraseRawPartition(int partition) {
    if (partition < 0 || partition > 1) {
        utility_printStr("erasePartition(): ERROR: ERR_NODEV erasing partition.");
        return ERR_NODEV;
    }
    indicate_indicate(eraseIndication, true);
    int r = spiFlash_blockEraseData(partitions[partition].baseAddress, partitions[partition].size,
                                    spiFlash_block64K);
    if (r == 0) {
        setTable(partition);
        // Erased flash reads as this value. If writing the mark below fails, the table keeps it
        // and the partition does not pass for erased.
        partitions[partition].state = partitionState_default;
        r = setPartitionStatus(partition, partitionState_erased);
    }
    indicate_haltIndication(eraseIndication);
    return r;
}

// Needs a partition that reads erased wherever it programs; the caller sees to that.
int writeApp(const char *name, const uint8_t *buffer, uint32_t size, int partition) {
    size_t nameLength = std::strlen(name);
    if (nameLength > appPartition_maxNameLength)
        return ERR_SIZE;
    const PartitionInfo &info = partitions[partition];
    uint32_t h = headerLength(uint32_t(nameLength));
    // The header, the image and the CRC all lie in the partition.
    if (size > info.size || h + uint64_t(size) + 2 > info.size)
        return ERR_SIZE;
    uint8_t header[headerLength(appPartition_maxNameLength)];
    std::memset(header, 0, h);
    // The started state goes out with the header in one write, so it needs no status call of its
    // own.
    header[0] = uint8_t(partitionState_started);
    header[1] = uint8_t(partitionState_started >> 8);
    header[4] = uint8_t(h);
    header[5] = uint8_t(h >> 8);
    header[6] = uint8_t(size);
    header[7] = uint8_t(size >> 8);
    header[8] = uint8_t(size >> 16);
    header[9] = uint8_t(size >> 24);
    std::memcpy(header + headerFixed, name, nameLength);
    uint16_t crc = crc_crc16(0, buffer, size);
    uint8_t crcBytes[2] = {uint8_t(crc), uint8_t(crc >> 8)};
    // A step runs only if the one before it succeeded, and the state moves on only after the bytes
    // it vouches for are written. After a power cut the word therefore tells how far the store
    // got.
    int r = spiFlash_write(info.baseAddress, header, h);
    if (r == 0)
        r = spiFlash_write(info.baseAddress + h, buffer, size);
    if (r == 0)
        r = setPartitionStatus(partition, partitionState_data);
    if (r == 0)
        r = spiFlash_write(info.baseAddress + info.size - 2, crcBytes, 2);
    if (r == 0)
        r = setPartitionStatus(partition, partitionState_valid);
    if (r != 0) {
        utility_printStr("writeApp(): ERROR Writing.");
        return ERR_FLASHPROG;
    }
    partitions[partition].state = partitionState_valid;
    return 0;
}

bool isErased(int p) {
    return partitions[p].state == partitionState_erased;
}
bool isComplete(int p) {
    return partitions[p].state == partitionState_complete;
}
bool isValid(int p) {
    return partitions[p].state == partitionState_valid;
}

// Judges the pair from the side of a, so the caller runs it as (0, 1) and then (1, 0). With 0
// complete and 1 valid, the first call stops in step 4; the second finds its a valid, erases
// partition 0 and marks 1 complete. Two started partitions are settled by neither call and left to
// the caller.
int resolvePartitionStates(int a, int b) {
    // 1. One complete, the other erased: as it should be.
    if ((isComplete(a) && isErased(b)) || (isErased(a) && isComplete(b)))
        return 0;
    // 2. Never set up.
    if (partitions[a].state == partitionState_default) {
        int r = eraseRawPartition(a);
        if (r)
            return r;
    }
    if (partitions[b].state == partitionState_default) {
        int r = eraseRawPartition(b);
        if (r)
            return r;
    }
    // 3.
    if (isErased(a) && isErased(b))
        return 0;
    if (isComplete(a) && isComplete(b))
        return eraseRawPartition(a);
    // 4. An interrupted store beside the current image.
    if (isComplete(a)) {
        // A valid b is spared: it holds a finished store, which step 5 promotes when the roles are
        // swapped.
        if (!isComplete(b) && !isValid(b) && !isErased(b))
            return eraseRawPartition(b);
        return 0;
    }
    // 5. A store that lost power after its CRC: it becomes the current one.
    if (isValid(a)) {
        // The old image goes before a is marked complete. A cut in between leaves a valid, and
        // this step simply runs again.
        if (!isErased(b)) {
            int r = eraseRawPartition(b);
            if (r)
                return r;
        }
        return setPartitionStatus(a, partitionState_complete);
    }
    // 6. Started, data or a value no step leaves, beside an erased one.
    if (isErased(b))
        return eraseRawPartition(a);
    return 0;
}

// The state words as the resolution may trust them: a cut erase can leave
// any value, so a valid or complete one must hold an intact image, else
// the store counts as interrupted.
void readStates() {
    for (int p = 0; p < 2; ++p) {
        uint16_t s = readState(p);
        // Only the table is changed here; the resolution then erases the partition.
        if ((s == partitionState_valid || s == partitionState_complete) && !imageIntact(p))
            s = partitionState_started;
        partitions[p].state = s;
    }
}

// Slots given up are zeroed, so the first non-zero byte starts the current one. The search begins
// at 16, which leaves 0 free to mean none.
uint32_t otpSlot(const uint8_t *otp) {
    for (uint32_t i = otpSerialStart; i <= otpSerialEnd; ++i) {
        if (otp[i])
            return i;
    }
    return 0;
}

} // namespace

void appPartition_init() {
    initialised = true;
}

void appPartition_open() {
    const char *name = indicate_allocIndication(deltaIndication, false);
    if (name) {
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioLedAmber)) {
            a->dutyCycle = 100;
            a->onTime_ms = 500;
            a->offTime_ms = 500;
            a->delay_ms = 1;
        }
    }
    // The words are only read here; cleaning up waits for the next store.
    for (int p = 0; p < 2; ++p)
        partitions[p].state = readState(p);
    fileSystem_open();
}

int appPartition_storeFirmwareApp(const char *name, const uint8_t *buffer, uint32_t len) {
    if (!name || (!buffer && len))
        return ERR_INVAL;
    // Refused before anything is touched.
    if (std::strlen(name) > appPartition_maxNameLength ||
        headerLength(uint32_t(std::strlen(name))) + uint64_t(len) + 2 > appPartition_bytes)
        return ERR_SIZE;
    readStates();
    int r = resolvePartitionStates(0, 1);
    r |= resolvePartitionStates(1, 0);
    bool good = (isComplete(0) && isErased(1)) || (isErased(0) && isComplete(1)) ||
                (isErased(0) && isErased(1));
    // Whatever the two passes could not settle is wiped, and the store starts from two erased
    // partitions.
    if (!good) {
        r = eraseRawPartition(0);
        int r1 = eraseRawPartition(1);
        if (r1)
            r = r1;
    }
    // Partition 1 is chosen only beside a complete partition 0; otherwise the image goes to 0.
    int target = (r == 0 && isComplete(0) && isErased(1)) ? 1 : 0;
    int other = 1 - target;
    // A cut erase can leave the state word reading "erased" over old
    // bytes: what the store programs must read erased first.
    uint32_t h = headerLength(uint32_t(std::strlen(name)));
    const PartitionInfo &t = partitions[target];
    // The first two bytes are left out of the check because the erased mark, 0xFFFE, is already
    // programmed there.
    if (!isErased(target) || !blank(t.baseAddress + 2, h - 2 + len) ||
        !blank(t.baseAddress + t.size - 2, 2)) {
        int e = eraseRawPartition(target);
        if (e)
            return e;
    }
    r = writeApp(name, buffer, len, target);
    if (r) {
        utility_printStr("storeFirmwareApp(): ERROR returned from writeApp()");
        return r;
    }
    // The target is valid but not yet complete here, so a cut during this erase ends in step 5 of
    // the resolution.
    r = eraseRawPartition(other);
    if (r)
        return r;
    return setPartitionStatus(target, partitionState_complete);
}

int appPartition_erasePartition(int partitionNum) {
    return eraseRawPartition(partitionNum);
}

// Copies 10 bytes without a terminating zero. Without a slot that fits, the buffer stays as it is.
void appPartition_getSerial(char *serial) {
    if (!serial) {
        log_assertionFailure("serial", kFile, __LINE__, true);
        return;
    }
    uint8_t otp[otpBytes];
    if (spiFlash_readOTP(0, otp, otpBytes) != 0)
        return; // no OTP access: the buffer stays as it is
    uint32_t at = otpSlot(otp);
    if (at && at + appPartition_serialLength <= otpBytes)
        std::memcpy(serial, otp + at, appPartition_serialLength);
}

void appPartition_setSerial(const char *serial) {
    if (!serial) {
        log_assertionFailure("serial", kFile, __LINE__, true);
        return;
    }
    uint8_t otp[otpBytes];
    if (spiFlash_readOTP(0, otp, otpBytes) != 0)
        return;
    uint32_t at = otpSlot(otp);
    // The old slot and the new one must both fit, so the last usable start is 492; beyond it
    // nothing is written.
    if (!at || at + 2 * appPartition_serialLength > otpBytes)
        return;
    // Zeros go over the old slot and the new serial right behind it: with the old one at 16, bytes
    // 16 to 25 become zero and otpSlot next finds 26. The serial must therefore not begin with a
    // zero byte.
    uint8_t slot[2 * appPartition_serialLength] = {};
    std::memcpy(slot + appPartition_serialLength, serial, appPartition_serialLength);
    spiFlash_writeOTP(at, slot, sizeof slot);
}

int appPartition_loadApplication(const uint8_t *, uint8_t *) {
    return 0;
}

// Resets the table only; the flash keeps its contents.
void appPartition_testReset() {
    initialised = false;
    for (int p = 0; p < 2; ++p) {
        setTable(p);
        partitions[p].state = partitionState_default;
    }
}
