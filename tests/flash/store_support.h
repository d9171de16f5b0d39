// The settings store on the parallel flash model: the board of the flash
// tests with the store started on it (storage manager, store, module
// registered), restarts that keep the chips' bytes, and a reading of the
// settings sectors written here from the entry format alone (not from the
// store's code), with a CRC of its own.
#pragma once
#include <string>
#include <vector>

#include "Norvane/storage/flashMgr.h"
#include "Norvane/storage/storageMgr.h"
#include "support/flash_board.h"

namespace storetest {

constexpr uint32_t sector0 = 0x4000, sector1 = 0x6000, sectorBytes = 0x2000;

// CRC-16, polynomial 0x1021, most significant bit first, from 0xFFFF.
inline uint16_t crc16(const std::vector<uint8_t> &bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc = uint16_t(crc ^ uint16_t(b) << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

struct Record {
    uint32_t at = 0;
    uint8_t type = 0; // the low byte of the type word
    bool checked = false;
    bool deleted = false;
    std::vector<uint8_t> data; // as stored, pad included
    std::string text() const { return std::string(data.begin(), data.end()); }
};

struct SectorView {
    uint16_t status = 0;
    std::vector<Record> records; // in flash order, up to the first that does not read whole
    uint32_t end = 0;            // after the last record that reads whole
    bool rest_erased = false;    // every byte from `end` on is 0xFF
};

inline uint16_t word(const uint8_t *nor, uint32_t at) {
    return uint16_t(nor[at] | nor[at + 1] << 8);
}

// A sector read by the format: type word (bit 15 clear: a CRC word
// follows the header), length word (14 bits of length, 2 of status, 1 =
// deleted), data; a type word of 0xFFFF ends the records.
inline SectorView readSector(const uint8_t *nor, uint32_t base) {
    SectorView v;
    v.status = word(nor, base);
    uint32_t at = base + 2;
    const uint32_t end = base + sectorBytes;
    while (at + 4 <= end) {
        uint16_t type = word(nor, at);
        if (type == 0xFFFF)
            break;
        uint16_t ls = word(nor, at + 2);
        Record r;
        r.at = at;
        r.type = uint8_t(type);
        r.checked = !(type & 0x8000);
        r.deleted = (ls >> 14) == 1;
        uint32_t length = ls & 0x3FFF;
        uint32_t data = at + (r.checked ? 6 : 4);
        if ((length & 1) || data + length > end)
            break;
        r.data.assign(nor + data, nor + data + length);
        if (r.checked) {
            std::vector<uint8_t> covered = {uint8_t(type), uint8_t(type >> 8), uint8_t(length),
                                            uint8_t(length >> 8)};
            covered.insert(covered.end(), r.data.begin(), r.data.end());
            if (crc16(covered) != word(nor, at + 4))
                break;
        }
        v.records.push_back(r);
        at = data + length;
    }
    v.end = at;
    v.rest_erased = true;
    for (uint32_t a = at; a < end; ++a)
        v.rest_erased = v.rest_erased && nor[a] == 0xFF;
    return v;
}

// The present records of a sector as "type:text" lines.
inline std::vector<std::string> present(const SectorView &v) {
    std::vector<std::string> out;
    for (const Record &r : v.records) {
        if (!r.deleted)
            out.push_back(std::to_string(r.type) + ":" + r.text());
    }
    return out;
}

// Builds sector contents by hand.
struct SectorWriter {
    uint8_t *nor;
    uint32_t at;
    void status(uint32_t base, uint16_t value) {
        nor[base] = uint8_t(value);
        nor[base + 1] = uint8_t(value >> 8);
    }
    void put16(uint16_t value) {
        nor[at] = uint8_t(value);
        nor[at + 1] = uint8_t(value >> 8);
        at += 2;
    }
    // An entry of the older form: no CRC word.
    void legacy(uint8_t type, const std::string &data, uint8_t status = 3) {
        std::string d = data;
        if (d.size() & 1)
            d.push_back('\0');
        put16(uint16_t(0xFF00 | type));
        put16(uint16_t(d.size() | uint32_t(status) << 14));
        for (char c : d)
            nor[at++] = uint8_t(c);
    }
    // An entry of the checked form.
    void checked(uint8_t type, const std::string &data, uint8_t status = 3) {
        std::string d = data;
        if (d.size() & 1)
            d.push_back('\0');
        uint16_t typeWord = uint16_t(0x7F00 | type);
        std::vector<uint8_t> covered = {uint8_t(typeWord), uint8_t(typeWord >> 8),
                                        uint8_t(d.size()), uint8_t(d.size() >> 8)};
        covered.insert(covered.end(), d.begin(), d.end());
        put16(typeWord);
        put16(uint16_t(d.size() | uint32_t(status) << 14));
        put16(crc16(covered));
        for (char c : d)
            nor[at++] = uint8_t(c);
    }
};

class StoreBoard : public flashtest::FlashBoard {
  protected:
    // The store started as the start-up does it.
    void startStore() {
        storageMgr_init();
        flashMgr_init();
        flashMgr_open();
    }
    void SetUp() override {
        FlashBoard::SetUp();
        sim_flashClearLogs();
    }
    // A power cycle: the chips keep their bytes, the firmware starts anew.
    void restart() {
        boot();
        sim_flashClearLogs();
        startStore();
    }
    SectorView sector(uint32_t base) const { return readSector(nor.data(), base); }
    SectorWriter writer(uint32_t base) { return SectorWriter{nor.data(), base + 2}; }
    std::vector<std::string> norTokens() const { return flashtest::tokens(sim_norLog()); }
    size_t erasesIn(const std::vector<std::string> &log) const {
        size_t n = 0;
        for (const std::string &t : log)
            n += t.rfind("erase ", 0) == 0;
        return n;
    }
    std::string console() const { return sim_debugOutput(); }
};

} // namespace storetest
