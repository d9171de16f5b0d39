// The settings store on the parallel flash model: entries as written and
// read back, the typed calls and the types they refuse or ignore, the
// module's slots for the configuration's classes, entries of the older
// form, when and how a switchover moves the records, every status pair
// the start-up meets, failed flash steps, and the firmware image write.
#include "store_support.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "kxerrors.h"

namespace {

using namespace storetest;

class Store : public StoreBoard {
  protected:
    void SetUp() override {
        StoreBoard::SetUp();
        startStore();
        sim_clearDebugOutput();
        sim_flashClearLogs();
    }
    int write(uint8_t type, const std::string &data) {
        return flashMgr_write(type, reinterpret_cast<const uint8_t *>(data.data()),
                              uint32_t(data.size()));
    }
    int erase(uint8_t type, const std::string &data) {
        return flashMgr_delete(type, reinterpret_cast<const uint8_t *>(data.data()),
                               uint32_t(data.size()));
    }
    std::string read(uint8_t type, uint32_t capacity = 64) {
        std::vector<uint8_t> buf(capacity);
        int n = flashMgr_read(type, buf.data(), capacity);
        return n < 0 ? "error " + std::to_string(n) : std::string(buf.begin(), buf.begin() + n);
    }
    uint32_t live() const { return flashMgr_state().live; }
    std::string messages() const {
        uint32_t used = 0;
        const uint8_t *log = log_messageLog(&used);
        return std::string(reinterpret_cast<const char *>(log), used);
    }
};

TEST_F(Store, ANewReaderGetsSectorZeroValidAndEmptyWithoutAnErase) {
    // Set up by the fixture on erased chips.
    SectorView s0 = sector(sector0), s1 = sector(sector1);
    EXPECT_EQ(s0.status, 0x0000);
    EXPECT_TRUE(s0.records.empty());
    EXPECT_TRUE(s0.rest_erased);
    EXPECT_EQ(s1.status, 0xFFFF);
    EXPECT_TRUE(s1.rest_erased);
    FlashMgrState st = flashMgr_state();
    EXPECT_TRUE(st.usable);
    EXPECT_EQ(st.live, sector0);
    EXPECT_EQ(st.writeAt, sector0 + 2);
    EXPECT_FALSE(st.switchPending);
    EXPECT_TRUE(sim_norWriteProtected()); // protected again after the start
    // A second start finds the valid sector and changes nothing.
    restart();
    EXPECT_EQ(erasesIn(norTokens()), 0u);
    EXPECT_EQ(sim_flashOps(simFlashNor), 0u);
    EXPECT_EQ(live(), sector0);
}

TEST_F(Store, AnOddRecordIsStoredCheckedAndPaddedAndReadBackWithItsPad) {
    ASSERT_EQ(write(flashType_pin, "abcde"), 0);
    SectorView s = sector(sector0);
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_TRUE(s.records[0].checked);
    EXPECT_EQ(s.records[0].type, flashType_pin);
    EXPECT_EQ(s.records[0].text(), std::string("abcde\0", 6));
    // The header as bytes: type word 0x7F04, length 6 with status 3, then
    // the CRC word.
    EXPECT_EQ(word(nor.data(), 0x4002), 0x7F04);
    EXPECT_EQ(word(nor.data(), 0x4004), 0xC006);
    EXPECT_EQ(flashMgr_state().writeAt, 0x4002u + 6 + 6);
    EXPECT_EQ(read(flashType_pin), std::string("abcde\0", 6));
    EXPECT_EQ(read(flashType_pin, 3), "abc");
    EXPECT_EQ(flashMgr_getNumEntires(flashType_pin), 1);
    // The length word is the last program of the append.
    std::vector<std::string> log = norTokens();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "program 4004 c006");
    EXPECT_TRUE(sim_norWriteProtected());
    restart();
    EXPECT_EQ(read(flashType_pin), std::string("abcde\0", 6));
}

TEST_F(Store, TypesTheTypedCallsRefuseOrLeaveAlone) {
    for (uint8_t type : {0, 1, 3, 255}) {
        sim_clearDebugOutput();
        EXPECT_EQ(read(type), "error -19") << int(type);
        char line[64];
        std::snprintf(line, sizeof line, "Unrecognized Flash Type During Read: %x", type);
        EXPECT_NE(console().find(line), std::string::npos) << console();
    }
    EXPECT_EQ(read(flashType_qualBits1), "error -10");
    const uint32_t ops = sim_flashOps(simFlashNor);
    for (uint8_t type : {0, 255}) {
        sim_clearDebugOutput();
        EXPECT_EQ(write(type, "data"), 0);
        EXPECT_NE(console().find("Unrecognized Flash Type During Write: "), std::string::npos);
    }
    EXPECT_EQ(write(flashType_pin, ""), 0); // nothing to write
    EXPECT_EQ(sim_flashOps(simFlashNor), ops);
    // Deleting leaves the types 0, 1, 8, 119 and 255 alone.
    for (uint8_t type : {1, 8, 119})
        ASSERT_EQ(write(type, "keep"), 0);
    for (uint8_t type : {0, 1, 8, 119, 255})
        EXPECT_EQ(erase(type, "keep"), 0);
    for (uint8_t type : {1, 8, 119})
        EXPECT_EQ(flashMgr_getNumEntires(type), 1) << int(type);
    // The lock PIN: deleted by its bytes and length, not by others.
    const std::string pin(20, '\x5A');
    ASSERT_EQ(write(flashType_pin, pin), 0);
    EXPECT_EQ(erase(flashType_pin, pin.substr(0, 19)), 0);
    EXPECT_EQ(erase(flashType_pin, std::string(20, 'x')), 0);
    EXPECT_EQ(flashMgr_getNumEntires(flashType_pin), 1);
    EXPECT_EQ(erase(flashType_pin, pin), 0);
    EXPECT_EQ(flashMgr_getNumEntires(flashType_pin), 0);
    EXPECT_EQ(read(flashType_pin), "error -10");
    // Serial number, qualification words: the first present entry of each.
    ASSERT_EQ(write(flashType_serialNumber, std::string("SN0001\0", 7)), 0);
    ASSERT_EQ(write(flashType_qualBits0, std::string("\1\0\0\0", 4)), 0);
    ASSERT_EQ(write(flashType_qualBits0, std::string("\2\0\0\0", 4)), 0);
    EXPECT_EQ(read(flashType_serialNumber, 16), "keep"); // written above
    EXPECT_EQ(flashMgr_getNumEntires(flashType_serialNumber), 2);
    EXPECT_EQ(read(flashType_qualBits0), std::string("\1\0\0\0", 4));
    EXPECT_EQ(flashMgr_getNumEntires(flashType_qualBits0), 2);
    EXPECT_EQ(erase(flashType_qualBits0, std::string("\1\0\0\0", 4)), 0);
    EXPECT_EQ(read(flashType_qualBits0), std::string("\2\0\0\0", 4));
}

TEST_F(Store, TheModuleServesTheConfigurationsClasses) {
    StorageModule *m = flashMgr_module();
    EXPECT_STREQ(m->name, "FLASH");
    EXPECT_EQ(storageMgr_findModule("FLASH"), m);
    auto id = [](const char *two) { return uint32_t(uint8_t(two[0])) << 8 | uint8_t(two[1]); };
    EXPECT_EQ(m->search_module(id("CM")), 0);
    EXPECT_EQ(m->search_module(id("PL")), 0);
    EXPECT_EQ(m->search_module(id("CF")), 0);
    EXPECT_EQ(m->search_module(id("XY")), ERR_NODEV);
    EXPECT_EQ(m->add_module(nullptr), ERR_INVAL);
    EXPECT_EQ(m->getType(id("CM")), 0xFF01);
    EXPECT_EQ(m->getType(id("CF")), 0xFF01);
    EXPECT_EQ(m->getType(id("PL")), 0xFF03);
    EXPECT_EQ(m->getType(id("XY")), 0xFF00);

    uint8_t savedBuf[2049] = {};
    StorageClass saved{};
    saved.name = "Saved";
    saved.id = id("CM");
    StorageClass platform{};
    platform.name = "Platform";
    platform.id = id("PL");
    StorageClass other{};
    other.name = "Other";
    other.id = id("XY");
    ASSERT_EQ(storageMgr_registerClass(&saved), 0);
    ASSERT_EQ(storageMgr_registerClass(&platform), 0);
    EXPECT_EQ(storageMgr_registerClass(&other), ERR_NODEV);
    EXPECT_EQ(saved.type, 0xFF01);
    EXPECT_EQ(platform.type, 0xFF03);
    EXPECT_EQ(saved.storage, m);

    auto put = [](StorageClass &c, const std::string &text) {
        std::string copy = text;
        c.data = reinterpret_cast<uint8_t *>(copy.data());
        c.len = uint32_t(copy.size());
        return c.ops.write(&c);
    };
    auto pattern = [&](StorageClass &c, const std::string &text) {
        std::memcpy(savedBuf, text.data(), text.size());
        c.data = savedBuf;
        c.len = uint32_t(text.size());
    };
    ASSERT_EQ(put(saved, "RDTCPMD0"), 0);
    ASSERT_EQ(put(saved, "RDTCPT21"), 0);
    ASSERT_EQ(put(platform, "RDTCPMD2"), 0);
    // The same record again: one present entry, the newer at the end.
    ASSERT_EQ(put(saved, "RDTCPMD0"), 0);
    SectorView s = sector(sector0);
    EXPECT_EQ(present(s), (std::vector<std::string>{"1:RDTCPT21", "3:RDTCPMD2", "1:RDTCPMD0"}));
    EXPECT_TRUE(s.records[0].deleted);

    // read: the oldest present record of the class.
    saved.data = savedBuf;
    saved.len = sizeof savedBuf;
    ASSERT_EQ(saved.ops.read(&saved), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(savedBuf), saved.len), "RDTCPT21");
    // match: partial (a prefix) and full; the whole stored record comes back.
    pattern(saved, "RDTCPMD");
    EXPECT_EQ(saved.ops.match(&saved, partialMatch), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(savedBuf), saved.len), "RDTCPMD0");
    pattern(saved, "RDTCPMD");
    EXPECT_EQ(saved.ops.match(&saved, fullMatch), 0);
    pattern(saved, "RDTCPMD2");
    EXPECT_EQ(saved.ops.match(&saved, fullMatch), 0); // only the platform class has it
    // restore: every record of the class in flash order.
    static std::vector<std::string> seen;
    seen.clear();
    saved.ops.restore = [](StorageClass *c) {
        seen.emplace_back(reinterpret_cast<char *>(c->data), c->len);
        c->len = 2048;
        return 0;
    };
    saved.data = savedBuf;
    saved.len = 2048;
    EXPECT_EQ(m->ops.restore(&saved), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"RDTCPT21", "RDTCPMD0"}));
    // remove by prefix; removeAll marks the class's valid entries only.
    pattern(saved, "RDTCPT");
    EXPECT_EQ(saved.ops.remove(&saved, partialMatch), 0);
    EXPECT_EQ(present(sector(sector0)), (std::vector<std::string>{"3:RDTCPMD2", "1:RDTCPMD0"}));
    EXPECT_EQ(m->ops.removeAll(&saved, 0), 0);
    EXPECT_EQ(present(sector(sector0)), (std::vector<std::string>{"3:RDTCPMD2"}));
    saved.data = savedBuf;
    saved.len = sizeof savedBuf;
    EXPECT_EQ(saved.ops.read(&saved), ERR_NODATA);
}

TEST_F(Store, EntriesOfTheOlderFormAreReadDeletedAndCarriedOver) {
    std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0xFF);
    SectorWriter w = writer(sector0);
    w.status(sector0, 0x0000);
    w.legacy(flashType_pin, "12345678");
    w.legacy(flashType_settings, "RDTCPMD0");
    w.legacy(flashType_qualBits2, "abcd", 1); // deleted
    w.legacy(flashType_qualBits2, "efgh");
    const uint32_t pinAt = sector0 + 2;
    restart();
    EXPECT_EQ(flashMgr_state().writeAt, w.at);
    EXPECT_FALSE(flashMgr_state().switchPending);
    EXPECT_EQ(read(flashType_pin), "12345678");
    EXPECT_EQ(read(flashType_qualBits2), "efgh");
    EXPECT_EQ(flashMgr_getNumEntires(flashType_qualBits2), 1);
    EXPECT_EQ(erase(flashType_pin, "12345678"), 0);
    EXPECT_EQ(nor[pinAt + 3] >> 6, 1); // status 1: bit 15 cleared in place
    EXPECT_EQ(read(flashType_pin), "error -10");
    // A switchover carries the present ones over in the checked form.
    ASSERT_EQ(write(flashType_deviceInfo, std::string(8150, 'd')), 0);
    EXPECT_EQ(live(), sector1);
    SectorView s = sector(sector1);
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(present(s),
              (std::vector<std::string>{"1:RDTCPMD0", "19:efgh", "20:" + std::string(8150, 'd')}));
    for (const Record &r : s.records)
        EXPECT_TRUE(r.checked);
}

// The last two bytes of a sector are never used: an entry that would end
// exactly at the sector's end moves to the other sector, one ending two
// bytes before does not.
TEST_F(Store, AnEntryEndingExactlyAtTheSectorsEndSwitchesSectors) {
    for (uint32_t shorter : {2u, 0u}) {
        SCOPED_TRACE(shorter);
        std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0xFF);
        restart();
        ASSERT_EQ(write(flashType_deviceInfo, std::string(4000, 'a')), 0);
        ASSERT_EQ(erase(flashType_deviceInfo, std::string(4000, 'a')), 0);
        const uint32_t at = flashMgr_state().writeAt; // 0x4002 + 6 + 4000
        const uint32_t fill = sector0 + sectorBytes - at - 6 - shorter;
        ASSERT_EQ(write(flashType_deviceInfo, std::string(fill, 'b')), 0);
        if (shorter) {
            EXPECT_EQ(live(), sector0);
            EXPECT_EQ(flashMgr_state().writeAt, sector0 + sectorBytes - 2);
            EXPECT_EQ(word(nor.data(), sector0 + sectorBytes - 2), 0xFFFF);
        } else {
            EXPECT_EQ(live(), sector1);
            EXPECT_EQ(present(sector(sector1)).size(), 1u);
        }
    }
}

TEST_F(Store, ASwitchoverCopiesThePresentEntriesGroupedByTypeInTheCopyOrder) {
    // Mixed types, one of them deleted, then fillers (of a type outside the
    // copy list) that mostly go again.
    ASSERT_EQ(write(flashType_qualBits0, "q0"), 0);
    ASSERT_EQ(write(flashType_settings, "x1"), 0);
    ASSERT_EQ(write(flashType_serialNumber, "sn"), 0);
    ASSERT_EQ(write(200, "t200"), 0);
    ASSERT_EQ(write(flashType_pin, "pin1"), 0);
    ASSERT_EQ(write(flashType_settings, "x2"), 0);
    ASSERT_EQ(write(8, "t8"), 0);
    ASSERT_EQ(write(flashType_platform, "p1"), 0);
    ASSERT_EQ(write(flashType_btAddr, "bt"), 0);
    ASSERT_EQ(write(flashType_qualBits0, "q1"), 0);
    ASSERT_EQ(erase(flashType_qualBits0, "q0"), 0);
    for (int i = 0; flashMgr_state().writeAt < sector0 + sectorBytes - 600; ++i) {
        std::string filler = "filler" + std::to_string(i) + std::string(90, '.');
        ASSERT_EQ(write(21, filler), 0);
        if (i % 20 != 7) {
            ASSERT_EQ(erase(21, filler), 0);
        }
    }
    std::vector<std::string> fillers;
    for (const std::string &p : present(sector(sector0)))
        if (p.rfind("21:", 0) == 0)
            fillers.push_back(p);
    ASSERT_GE(fillers.size(), 2u);
    sim_clearDebugOutput();
    sim_flashClearLogs();
    ASSERT_EQ(write(flashType_pin, std::string(700, 'n')), 0);
    EXPECT_EQ(live(), sector1);
    EXPECT_EQ(flashMgr_state().switchovers, 1u);
    SectorView s = sector(sector1);
    EXPECT_EQ(s.status, 0x0000);
    EXPECT_TRUE(s.rest_erased);
    std::vector<std::string> expected = {"1:x1",  "1:x2",   "3:p1",     "4:pin1", "9:bt",
                                         "17:q1", "119:sn", "200:t200", "8:t8"};
    expected.insert(expected.end(), fillers.begin(), fillers.end());
    expected.push_back("4:" + std::string(700, 'n'));
    EXPECT_EQ(present(s), expected);
    EXPECT_EQ(s.records.size(), expected.size()); // nothing deleted carried over
    SectorView old = sector(sector0);
    EXPECT_EQ(old.status, 0xFFFF);
    EXPECT_TRUE(old.rest_erased);
    EXPECT_NE(console().find("Flash memory low, switching sectors"), std::string::npos);
    EXPECT_NE(console().find("changeover complete"), std::string::npos);
    EXPECT_NE(messages().find("Starting settings switchover process"), std::string::npos);
    // The new sector's status went 0xFFF0, 0xFF00, then (after the old
    // sector's erase) 0x0000.
    std::vector<std::string> log = norTokens();
    auto index = [&](const std::string &t) {
        return size_t(std::find(log.begin(), log.end(), t) - log.begin());
    };
    size_t transfer = index("program 6000 fff0"), complete = index("program 6000 ff00");
    size_t erased = index("erase 4000"), valid = index("program 6000 0000");
    EXPECT_LT(transfer, complete);
    EXPECT_LT(complete, erased);
    EXPECT_LT(erased, valid);
    EXPECT_LT(valid, log.size());
    restart();
    EXPECT_EQ(live(), sector1);
    EXPECT_EQ(present(sector(sector1)), expected);
}

// What the start-up does with each pair of status words: which sector is
// live afterwards, the status words it leaves, and whether the records of
// the sector that held them survive.
struct StartCase {
    const char *name;
    void (*setup)(SectorWriter &w0, SectorWriter &w1);
    uint32_t live;             // 0: unusable
    uint16_t status0, status1; // afterwards
    const char *kept;          // a record readable afterwards (type 4), or ""
    const char *note;          // in the console or the message log, or ""
};

// A sector whose erase was cut short: every byte with random bits set.
void halfErased(SectorWriter &w, uint32_t base, uint16_t status) {
    uint32_t x = 0x12345678;
    for (uint32_t a = base; a < base + sectorBytes; ++a) {
        x = x * 1103515245u + 12345u;
        w.nor[a] = uint8_t(0x11 | (x >> 16)); // some 0 bits set, never a whole 0xFF run
    }
    w.status(base, status);
}

const StartCase startCases[] = {
    {"valid and erased",
     [](SectorWriter &w0, SectorWriter &) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
     },
     0x4000, 0x0000, 0xFFFF, "zero", ""},
    {"erased and valid",
     [](SectorWriter &, SectorWriter &w1) {
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x6000, 0xFFFF, 0x0000, "one", ""},
    {"valid and written by the programmer",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         w1.status(0x6000, 0xAAAA);
         w1.checked(4, "isp");
     },
     0x4000, 0x0000, 0xFFFF, "zero", ""},
    {"written by the programmer and valid",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0xAAAA);
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x6000, 0xFFFF, 0x0000, "one", ""},
    {"both erased", [](SectorWriter &, SectorWriter &) {}, 0x4000, 0x0000, 0xFFFF, "",
     "Intializing Settings Blocks"},
    {"both written by the programmer",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0xAAAA);
         w0.checked(4, "isp");
         w1.status(0x6000, 0xAAAA);
     },
     0x4000, 0x0000, 0xFFFF, "", "Intializing Settings Blocks"},
    {"programmer and erased", [](SectorWriter &w0, SectorWriter &) { w0.status(0x4000, 0xAAAA); },
     0x4000, 0x0000, 0xFFFF, "", "Intializing Settings Blocks"},
    // Two valid sectors: sector 1 goes (it would be appended over later).
    {"two valid",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x4000, 0x0000, 0xFFFF, "zero", "Flash Init Err: Two valid settings blocks"},
    // A copy begun (0xFFF0) or cut on its way there or on to 0xFF00: the
    // old sector is intact and stays; either sector alike.
    {"valid and copy begun",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         w1.status(0x6000, 0xFFF0);
         w1.checked(4, "half");
     },
     0x4000, 0x0000, 0xFFFF, "zero", "Partial settings copy detected"},
    {"copy begun and valid",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0xFFF0);
         w0.checked(4, "half");
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x6000, 0xFFFF, 0x0000, "one", "Partial settings copy detected"},
    {"copy mark cut on its way to 0xFFF0",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0xFFF6);
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x6000, 0xFFFF, 0x0000, "one", "Partial settings copy detected"},
    {"complete mark cut on its way to 0xFF00",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         w1.status(0x6000, 0xFF50);
         w1.checked(4, "zero");
     },
     0x4000, 0x0000, 0xFFFF, "zero", "Partial settings copy detected"},
    // The copy is complete (0xFF00): it survives whatever the old sector
    // shows (being erased, erased, valid but damaged by the erase).
    {"complete copy and old sector erased",
     [](SectorWriter &, SectorWriter &w1) {
         w1.status(0x6000, 0xFF00);
         w1.checked(4, "copy");
     },
     0x6000, 0xFFFF, 0x0000, "copy", "Finishing settings switchover"},
    {"complete copy and old sector half erased",
     [](SectorWriter &w0, SectorWriter &w1) {
         halfErased(w0, 0x4000, 0x5B31);
         w1.status(0x6000, 0xFF00);
         w1.checked(4, "copy");
     },
     0x6000, 0xFFFF, 0x0000, "copy", "Finishing settings switchover"},
    {"complete copy and old sector half erased still reading valid",
     [](SectorWriter &w0, SectorWriter &w1) {
         halfErased(w0, 0x4000, 0x0000);
         w1.status(0x6000, 0xFF00);
         w1.checked(4, "copy");
     },
     0x6000, 0xFFFF, 0x0000, "copy", "Finishing settings switchover"},
    {"complete copy in sector 0, old sector 1 half erased reading 0xFF00 too",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0xFF00);
         w0.checked(4, "copy");
         halfErased(w1, 0x6000, 0xFF00);
     },
     0x4000, 0x0000, 0xFFFF, "copy", "Finishing settings switchover"},
    // The new sector was being made valid (high byte on its way to 0x00).
    {"valid mark cut on its way to 0x0000",
     [](SectorWriter &w0, SectorWriter &) {
         w0.status(0x4000, 0x2900);
         w0.checked(4, "copy");
     },
     0x4000, 0x0000, 0xFFFF, "copy", "Finishing settings switchover"},
    // A whole valid sector beside an empty sector marked complete (the
    // diagnostic's mark): the valid one stays.
    {"whole valid sector and a complete mark",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         w1.status(0x6000, 0xFF00);
     },
     0x4000, 0x0000, 0xFFFF, "zero", "Partial settings copy detected"},
    // A complete copy beside its old sector still whole (the power went
    // before the erase began, or the erase left it reading whole): the
    // copy survives, as it does beside a damaged old sector.
    {"whole valid sector and a complete copy",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.legacy(4, "old");
         w1.status(0x6000, 0xFF00);
         w1.checked(4, "copy");
     },
     0x6000, 0xFFFF, 0x0000, "copy", "Finishing settings switchover"},
    // Anything else beside a valid sector is erased (either side).
    {"valid and unknown",
     [](SectorWriter &w0, SectorWriter &w1) {
         w0.status(0x4000, 0x0000);
         w0.checked(4, "zero");
         halfErased(w1, 0x6000, 0x12AB);
     },
     0x4000, 0x0000, 0xFFFF, "zero", "Flash recovery successful."},
    {"unknown and valid",
     [](SectorWriter &w0, SectorWriter &w1) {
         halfErased(w0, 0x4000, 0x12AB);
         w1.status(0x6000, 0x0000);
         w1.checked(4, "one");
     },
     0x6000, 0xFFFF, 0x0000, "one", "Flash recovery successful."},
    // No valid sector and no complete copy: nothing to keep.
    {"copy begun and erased",
     [](SectorWriter &w0, SectorWriter &) {
         w0.status(0x4000, 0xFFF0);
         w0.checked(4, "half");
     },
     0x4000, 0x0000, 0xFFFF, "", "Flash Init Err: Unknown Status B0:FFF0, B1:FFFF"},
    {"unknown and erased", [](SectorWriter &w0, SectorWriter &) { halfErased(w0, 0x4000, 0x12AB); },
     0x4000, 0x0000, 0xFFFF, "", "Flash Init Err: Unknown Status B0:12AB, B1:FFFF"},
};

class StartUp : public Store, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, EachPairOfStatusWords) {
    const StartCase &c = GetParam();
    std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0xFF);
    SectorWriter w0 = writer(sector0), w1 = writer(sector1);
    c.setup(w0, w1);
    boot();
    sim_clearDebugOutput();
    startStore();
    FlashMgrState st = flashMgr_state();
    EXPECT_EQ(st.usable, c.live != 0);
    EXPECT_EQ(st.live, c.live);
    SectorView s0 = sector(sector0), s1 = sector(sector1);
    EXPECT_EQ(s0.status, c.status0);
    EXPECT_EQ(s1.status, c.status1);
    // The sector that is not live reads erased throughout.
    SectorView &other = c.live == sector0 ? s1 : s0;
    EXPECT_TRUE(other.records.empty());
    EXPECT_TRUE(other.rest_erased);
    std::string found = read(flashType_pin);
    std::string kept = c.kept;
    if (kept.size() % 2)
        kept.push_back('\0');
    EXPECT_EQ(found, kept.empty() ? "error -10" : kept);
    if (*c.note) {
        EXPECT_TRUE(console().find(c.note) != std::string::npos ||
                    messages().find(c.note) != std::string::npos)
            << console() << messages();
    }
    // The store is usable and a second start leaves everything as it is.
    ASSERT_EQ(write(flashType_qualBits0, "next"), 0);
    restart();
    EXPECT_EQ(flashMgr_state().live, c.live);
    EXPECT_EQ(sim_flashOps(simFlashNor), 0u);
    EXPECT_EQ(read(flashType_qualBits0), "next");
}

INSTANTIATE_TEST_SUITE_P(StatusPairs, StartUp, ::testing::ValuesIn(startCases),
                         [](const ::testing::TestParamInfo<StartCase> &i) {
                             std::string n;
                             for (const char *p = i.param.name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

// A cut append leaves bytes after the last whole entry: the store opens
// with the entries before them, and the next append moves to the other
// sector without the damage.
TEST_F(Store, BytesAfterTheLastEntryMakeTheNextAppendSwitchSectors) {
    ASSERT_EQ(write(flashType_pin, "kept"), 0);
    const uint32_t end = flashMgr_state().writeAt;
    // A type word and some data of an entry whose length word never came.
    nor[end] = 0x04;
    nor[end + 1] = 0x7F;
    nor[end + 8] = 0x00;
    restart();
    FlashMgrState st = flashMgr_state();
    EXPECT_EQ(st.writeAt, end);
    EXPECT_TRUE(st.switchPending);
    EXPECT_EQ(read(flashType_pin), "kept");
    ASSERT_EQ(write(flashType_qualBits0, "new!"), 0);
    EXPECT_EQ(live(), sector1);
    EXPECT_EQ(present(sector(sector1)), (std::vector<std::string>{"4:kept", "17:new!"}));
    EXPECT_TRUE(sector(sector1).rest_erased);
    EXPECT_FALSE(flashMgr_state().switchPending);
}

// Each program of an append failing in turn (type, CRC, three data words,
// pad, length): -33 with its line, nothing half-written counted as an
// entry, and the next append goes past the damage.
TEST_F(Store, AFailedProgramOfAnAppendIsReportedAndLeavesNoEntry) {
    const char *tags[] = {"FE1", "FE3", "FE3", "FE3", "FE3", "FE4", "FE1"};
    for (uint32_t step = 1; step <= 7; ++step) {
        SCOPED_TRACE(step);
        std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0xFF);
        restart();
        ASSERT_EQ(write(flashType_pin, "before"), 0);
        sim_clearDebugOutput();
        sim_flashFail(simFlashNor, step);
        EXPECT_EQ(write(flashType_qualBits0, "abcde"), ERR_FLASHPROG);
        EXPECT_NE(console().find(tags[step - 1]), std::string::npos) << console();
        EXPECT_TRUE(flashMgr_state().switchPending);
        EXPECT_EQ(flashMgr_getNumEntires(flashType_qualBits0), 0);
        EXPECT_TRUE(sim_norWriteProtected());
        sim_flashClearFaults();
        // In the same run the next append moves to the other sector.
        ASSERT_EQ(write(flashType_qualBits0, "again"), 0);
        EXPECT_EQ(live(), sector1);
        const std::vector<std::string> expected = {"4:before", std::string("17:again\0", 9)};
        EXPECT_EQ(present(sector(sector1)), expected);
        // And after a restart as well (when the damage shows).
        std::fill(nor.begin() + sector1, nor.begin() + sector1 + sectorBytes, 0xFF);
        std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0xFF);
        restart();
        ASSERT_EQ(write(flashType_pin, "before"), 0);
        sim_flashFail(simFlashNor, step);
        EXPECT_EQ(write(flashType_qualBits0, "abcde"), ERR_FLASHPROG);
        sim_flashClearFaults();
        restart();
        EXPECT_EQ(read(flashType_qualBits0), "error -10");
        ASSERT_EQ(write(flashType_qualBits0, "again"), 0);
        SectorView s = sector(live());
        EXPECT_EQ(present(s), expected);
        EXPECT_TRUE(s.rest_erased);
    }
}

TEST_F(Store, AFailedDeletionIsReported) {
    ASSERT_EQ(write(flashType_pin, "pin!"), 0);
    sim_flashFail(simFlashNor, 1);
    EXPECT_EQ(erase(flashType_pin, "pin!"), ERR_FLASHPROG);
}

class Switchover : public Store {
  protected:
    std::vector<std::string> fill() {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(write(flashType_deviceInfo, std::string(1000, char('a' + i))), 0);
        EXPECT_EQ(erase(flashType_deviceInfo, std::string(1000, 'b')), 0);
        EXPECT_EQ(erase(flashType_deviceInfo, std::string(1000, 'd')), 0);
        std::vector<std::string> out;
        for (int i = 0; i < 8; ++i)
            if (i != 1 && i != 3)
                out.push_back("20:" + std::string(1000, char('a' + i)));
        EXPECT_EQ(present(sector(sector0)), out);
        return out;
    }
    // Programs of the switchover before the old sector's erase: the 0xFFF0
    // mark, six records of type, CRC, 500 data words and length each, the
    // 0xFF00 mark.
    static constexpr uint32_t eraseOp = 1 + 6 * 503 + 1 + 1;
};

// A failure while the records are copied leaves the old sector live with
// everything in it; the next start erases the half copy.
TEST_F(Switchover, AFailedCopyKeepsTheOldSectorLive) {
    std::vector<std::string> before = fill();
    sim_clearDebugOutput();
    sim_flashFail(simFlashNor, 20); // a data word of the first record copied
    EXPECT_EQ(write(flashType_deviceInfo, std::string(1000, 'z')), ERR_FLASHPROG);
    EXPECT_NE(console().find("Failed switchover"), std::string::npos);
    EXPECT_NE(console().find("fes err -33"), std::string::npos);
    EXPECT_EQ(live(), sector0);
    EXPECT_EQ(present(sector(sector0)), before);
    EXPECT_EQ(flashMgr_getNumEntires(flashType_deviceInfo), 6);
    sim_flashClearFaults();
    restart();
    EXPECT_EQ(live(), sector0);
    EXPECT_EQ(sector(sector1).status, 0xFFFF);
    EXPECT_TRUE(sector(sector1).rest_erased);
    EXPECT_EQ(present(sector(sector0)), before);
    // The next try switches.
    ASSERT_EQ(write(flashType_deviceInfo, std::string(1000, 'z')), 0);
    EXPECT_EQ(live(), sector1);
}

// A failure after the copy was marked complete: the new sector holds
// everything and stays live; the next start finishes the switchover.
TEST_F(Switchover, AFailedEraseOfTheOldSectorLeavesTheCompleteCopyLive) {
    std::vector<std::string> before = fill();
    const uint32_t ops = sim_flashOps(simFlashNor);
    sim_flashFail(simFlashNor, eraseOp);
    EXPECT_EQ(write(flashType_deviceInfo, std::string(1000, 'z')), ERR_FLASHPROG);
    EXPECT_EQ(sim_flashOps(simFlashNor) - ops, eraseOp); // nothing after the failed erase
    EXPECT_EQ(live(), sector1);
    EXPECT_EQ(sector(sector1).status, 0xFF00);
    EXPECT_EQ(present(sector(sector1)), before);
    sim_flashClearFaults();
    // (The chip hangs in the failed erase until the power cycle.)
    restart();
    EXPECT_EQ(live(), sector1);
    EXPECT_EQ(sector(sector1).status, 0x0000);
    EXPECT_EQ(sector(sector0).status, 0xFFFF);
    EXPECT_TRUE(sector(sector0).rest_erased);
    EXPECT_EQ(present(sector(sector1)), before);
    ASSERT_EQ(write(flashType_qualBits0, "more"), 0);
    EXPECT_EQ(read(flashType_qualBits0), "more");
}

TEST_F(Store, AStoreWithoutALiveSectorRefusesWritesAndFindsNothing) {
    // Both sectors unknown, and the first program of the start-up (the
    // valid status of sector 0) failing.
    std::fill(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes, 0x33);
    boot();
    sim_flashFail(simFlashNor, 3); // two erases, then the status program
    startStore();
    EXPECT_FALSE(flashMgr_state().usable);
    EXPECT_NE(messages().find("Flash Init Err: Flash Address Never Set"), std::string::npos);
    sim_flashClearFaults();
    EXPECT_EQ(write(flashType_pin, "pin"), ERR_FLASHDATA);
    EXPECT_EQ(read(flashType_pin), "error -10");
    EXPECT_EQ(flashMgr_getNumEntires(flashType_pin), 0);
    // The module's slots are there all the same.
    EXPECT_STREQ(flashMgr_module()->name, "FLASH");
    EXPECT_EQ(storageMgr_findModule("FLASH"), flashMgr_module());
}

TEST_F(Store, TheDiagnosticsMarkASectorAndPrintBothStatusWords) {
    sim_clearDebugOutput();
    flashMgr_getBlockStatus();
    EXPECT_NE(console().find("0:0, 1:ffff\r\n"), std::string::npos) << console();
    flashMgr_setPartialCopy(2);
    EXPECT_NE(console().find("flashMgr_setPartialCopy: Invalid Block Address"), std::string::npos);
    flashMgr_setPartialCopy(1);
    EXPECT_EQ(word(nor.data(), sector1), 0xFF00);
    // The live sector is whole: the mark is a copy that never became live.
    ASSERT_EQ(write(flashType_pin, "kept"), 0);
    restart();
    EXPECT_EQ(live(), sector0);
    EXPECT_EQ(read(flashType_pin), "kept");
    EXPECT_EQ(word(nor.data(), sector1), 0xFFFF);
}

// ---- the firmware image ----------------------------------------------------

class Firmware : public Store {
  protected:
    std::vector<uint8_t> image(uint32_t size) {
        std::vector<uint8_t> img(size);
        for (uint32_t i = 0; i < size; ++i)
            img[i] = uint8_t(i * 7 + (i >> 9));
        std::memcpy(img.data() + 32, "VRON", 4);
        return img;
    }
    static bool interruptsOpen() { return (hw_getCpsr() & HW_PSR_I) == 0; }
};

TEST_F(Firmware, ImagesTooLargeOrWithoutTheSignatureAreRefusedBeforeAnyErase) {
    const uint32_t ops = sim_flashOps(simFlashNor);
    std::vector<uint8_t> big = image(0x100001);
    EXPECT_EQ(flashMgr_upgradeFirmware(big.data(), uint32_t(big.size()), nullptr), ERR_SIZE);
    EXPECT_NE(console().find("Firmware too large to fit flash"), std::string::npos);
    std::vector<uint8_t> img = image(0x20000);
    img[34] = 'X';
    EXPECT_EQ(flashMgr_upgradeFirmware(img.data(), uint32_t(img.size()), nullptr), ERR_INVAL);
    EXPECT_NE(console().find("Signature mismatch"), std::string::npos);
    EXPECT_EQ(sim_flashOps(simFlashNor), ops);
}

TEST_F(Firmware, AnImageGoesOverBootFirmwareAndBootExtraWithTheVectorsLast) {
    ASSERT_EQ(write(flashType_pin, "kept"), 0);
    std::vector<uint8_t> settings(nor.begin() + sector0, nor.begin() + sector0 + 2 * sectorBytes);
    const uint32_t size = 0x2A345;
    std::vector<uint8_t> img = image(size);
    ASSERT_TRUE(interruptsOpen());
    sim_flashClearLogs();
    ASSERT_EQ(flashMgr_upgradeFirmware(img.data(), size, nullptr), 0);
    EXPECT_EQ(std::memcmp(nor.data(), img.data(), 0x4000), 0);
    EXPECT_EQ(std::memcmp(nor.data() + 0x8000, img.data() + 0x8000, size - 0x8000), 0);
    for (uint32_t a = size; a < 0x30000; ++a)
        ASSERT_EQ(nor[a], 0xFF) << a;
    // The settings sectors are not touched.
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), nor.begin() + sector0));
    EXPECT_EQ(read(flashType_pin), "kept");
    // Erases: boot vectors, boot extra, then each 64 KB sector with its
    // programs; the boot vectors' programs are the last.
    std::vector<std::string> log = norTokens();
    std::vector<std::string> erases;
    for (const std::string &t : log)
        if (t.rfind("erase ", 0) == 0)
            erases.push_back(t);
    EXPECT_EQ(erases,
              (std::vector<std::string>{"erase 0000", "erase 8000", "erase 10000", "erase 20000"}));
    std::string lastProgram;
    for (const std::string &t : log)
        if (t.rfind("program ", 0) == 0)
            lastProgram = t;
    EXPECT_EQ(lastProgram.substr(0, 13), "program 3ffe ");
    EXPECT_TRUE(interruptsOpen());
    EXPECT_TRUE(sim_norWriteProtected());
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 66000000u); // the fail-safe timer restored
}

TEST_F(Firmware, TheFirstFailedStepEndsTheWriteWithTheBootVectorsUnwritten) {
    const uint32_t size = 0x30000;
    std::vector<uint8_t> img = image(size);
    // The third erase (the first firmware sector) fails.
    sim_flashFail(simFlashNor, 3);
    EXPECT_EQ(flashMgr_upgradeFirmware(img.data(), size, nullptr), ERR_FLASHPROG);
    sim_flashClearFaults();
    std::vector<std::string> log = norTokens();
    EXPECT_EQ(erasesIn(log), 3u); // nothing after the failure
    for (uint32_t a = 0; a < 0x4000; ++a)
        ASSERT_EQ(nor[a], 0xFF) << a;
    EXPECT_TRUE(interruptsOpen());
    EXPECT_TRUE(sim_norWriteProtected());
    EXPECT_EQ(hw_read32(WDT_BASE + WDT_LOAD), 66000000u);
}

} // namespace
