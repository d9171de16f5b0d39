// The memory technology driver: the file-system region of the serial NOR
// flash (MX25L12855F or W25Q128JV) as the kit's medium. Geometry from the
// chip's JESD216 parameters; reads through a 64 KB window; every write is
// read back and compared.
#include <cstring>

#include "drivers/spiFlash/spiFlash.h"
#include "trueffs/flcustom.h"
#include "utils/utility.h"

MtdVars mtdVars;

namespace {

uint8_t map_buffer[mtdWindowBytes];
uint8_t write_buffer[mtdVerifyBytes];

uint32_t baseOf(const FLFlash *vol) {
    return vol && vol->socket ? vol->socket->baseAddress : flBaseAddress;
}

} // namespace

FLStatus flRegisterMXMTD() {
    return flRegisterMTD(mxMTDIdentify);
}

FLStatus mxMTDIdentify(FLFlash *vol) {
    if (!vol)
        return flBadParameter;
    mtdVars = MtdVars{};
    // 1. The chip answers its JEDEC id: manufacturer, type, capacity.
    uint32_t id = 0;
    spiFlash_getDeviceID(&id);
    if (id == 0)
        return flUnknownMedia;
    // 2. One chip, one byte wide; the driver's routines.
    vol->interleaving = 1;
    vol->type = (id >> 16) & 0xFF;
    vol->read = mxMTDRead32bit;
    vol->write = mxMTDWrite32bit;
    vol->erase = mxMTDErase32bit;
    vol->map = mxMTDMap32bit;
    if (vol->socket)
        vol->socket->window = 0;
    mtdVars.manufacturer = vol->type;
    // 3. The parameters: a known maker and the JEDEC basic table first.
    JEDEC_JESD216_SFDP_Table table{};
    if (spiFlash_getSFDPTable(&table) != 0)
        return flUnknownMedia;
    if (mtdVars.manufacturer != 0xC2 && mtdVars.manufacturer != 0xEF) {
        utility_printHex32(mtdVars.manufacturer, "Debug: did not recognize command set.");
        return flUnknownMedia;
    }
    mtdVars.parameterTableId = table.parameterHeader[0] & 0xFF;
    if (mtdVars.parameterTableId != 0)
        return flUnknownMedia;
    // 4. Geometry. The density word holds the bits less one (or, with its
    // top bit set, the exponent of the bits); the third erase type's size
    // exponent gives the erase unit.
    uint32_t density = table.basicTable[1];
    uint64_t chipBytes;
    if (density & 0x80000000u) {
        uint32_t n = density & 0x7FFFFFFFu;
        chipBytes = n >= 3 && n < 40 ? (uint64_t(1) << n) / 8 : 0;
    } else {
        chipBytes = (uint64_t(density) + 1) / 8;
    }
    for (uint32_t bit = 31; bit > 0; --bit) {
        if (density & (1u << bit)) {
            mtdVars.densityExponent = bit;
            break;
        }
    }
    uint32_t eraseExponent = table.basicTable[8] & 0xFF;
    uint32_t base = baseOf(vol);
    if (eraseExponent < 12 || eraseExponent > 24 || chipBytes <= base)
        return flUnknownMedia;
    uint64_t regionBytes = chipBytes - base;
    if (regionBytes > 0xFFFFFFFFu)
        regionBytes = 0xFFFFFFFFu;
    mtdVars.erasableBlockSize = 1u << eraseExponent;
    mtdVars.erasableBlockCount = uint32_t(regionBytes >> eraseExponent);
    vol->erasableBlockSize = mtdVars.erasableBlockSize;
    vol->noOfBlocks = mtdVars.erasableBlockCount;
    vol->noOfChips = 1;
    vol->chipSize = uint32_t(regionBytes);
    // 5. A serial NOR of a known maker.
    mtdVars.deviceInterface = 1;
    if (mtdVars.deviceInterface == 1 &&
        (mtdVars.manufacturer == 0xC2 || mtdVars.manufacturer == 0xEF)) {
        vol->mediaType = 6;
        return flOK;
    }
    utility_printDecimal(int32_t(mtdVars.deviceInterface), "Device Interface: ");
    return flUnknownMedia;
}

FLStatus mxMTDRead32bit(FLFlash *vol, uint32_t address, void *buffer, uint32_t length) {
    if (spiFlash_read(baseOf(vol) + address, static_cast<uint8_t *>(buffer), length) != 0)
        return flReadFault;
    return flOK;
}

FLStatus mxMTDWrite32bit(FLFlash *vol, uint32_t address, const void *buffer, uint32_t length) {
    if ((address & 1) || (length & 1))
        return flBadParameter;
    const uint8_t *data = static_cast<const uint8_t *>(buffer);
    uint32_t at = baseOf(vol) + address;
    if (spiFlash_write(at, data, length) != 0)
        return flWriteFault;
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = length - done < mtdVerifyBytes ? length - done : uint32_t(mtdVerifyBytes);
        if (spiFlash_read(at + done, write_buffer, piece) != 0 ||
            std::memcmp(write_buffer, data + done, piece) != 0)
            return flWriteFault;
        done += piece;
    }
    return flOK;
}

FLStatus mxMTDErase32bit(FLFlash *vol, uint32_t firstBlock, uint32_t count) {
    uint32_t size =
        vol && vol->erasableBlockSize ? vol->erasableBlockSize : mtdVars.erasableBlockSize;
    for (uint32_t b = firstBlock; b < firstBlock + count; ++b) {
        if (spiFlash_eraseBlock(baseOf(vol) + b * size, spiFlash_block64K) != 0)
            return flWriteFault;
    }
    return flOK;
}

const uint8_t *mxMTDMap32bit(FLFlash *vol, uint32_t address, uint32_t length) {
    uint32_t window = address & ~(mtdWindowBytes - 1);
    uint32_t offset = address - window;
    // A mapped range lies within one window.
    if (length > mtdWindowBytes - offset)
        return nullptr;
    if (vol && vol->socket && vol->socket->window != window)
        vol->socket->window = window;
    if (spiFlash_read(baseOf(vol) + address, map_buffer + offset, length) != 0)
        return nullptr;
    return map_buffer + offset;
}

int reallocateIdentify32bitRoutines() {
    return 0;
}

int reallocate32bitRoutines() {
    return 0;
}
