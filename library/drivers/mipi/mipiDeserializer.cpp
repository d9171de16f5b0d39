// The bridge registry and the TC35874x CSI-2 to parallel bridge (I2C
// address 0x1C, 16-bit registers and data).
#include "drivers/mipi/mipiDeserializer.h"

#include <cstdio>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

constexpr const char *kFile = "library/drivers/mipi/mipiDeserializer";

// ---- registry -------------------------------------------------------------------
struct MipiDeserializerModule {
    // Links the devices through their own entry member. Nothing is copied, so a registered device
    // must stay alive as long as the registry is used.
    list_head devices;
    bool init;
    // The bridge chosen by mipiDeserializer_open(), or null while none is selected.
    MipiDeserializer *mipi;
};
MipiDeserializerModule module;

void requireInit() {
    if (!module.init)
        log_assertionFailure("init", kFile, __LINE__, true);
}

// ---- TC35874x ---------------------------------------------------------------------
struct RegSetting {
    uint16_t reg;
    uint16_t value;
    uint32_t delay_us;
};
// Start-up sequence, written from first to last by tc35874x_open(); delay_us is waited after the
// write of its row. The order matters: SysCtl bit 0 is raised and dropped before anything else is
// set, and PLLCtl1 gets 0x0003, then 1000 microseconds of waiting, then 0x0013, which adds bit 4.
constexpr RegSetting g_regSettings[12] = {
    {tc35874x_SysCtl, 0x0001, 10}, {tc35874x_SysCtl, 0x0000, 0},
    {tc35874x_PLLCtl0, 0xF116, 0}, {tc35874x_PLLCtl1, 0x0003, 1000},
    {tc35874x_PLLCtl1, 0x0013, 0}, {tc35874x_CLKCtrl, 0x0011, 0},
    {tc35874x_MclkCtl, 0x0403, 0}, {tc35874x_PHYTimDly, 0x8009, 0},
    {tc35874x_FiFoCtl, 0x0078, 0}, {tc35874x_DataFmt, 0x0001, 0},
    {tc35874x_ConfCtl, 0x0144, 0}, {tc35874x_WordCnt, 0x0780, 0},
};

struct ErrorFlag {
    uint16_t reg;
    uint16_t mask;
    const char *name;
};
// Rows are read and printed one by one in this order by tc35874x_dumpErrors(), so a register with
// several flags is read several times. A mask with one bit is shown as 0 or 1, a wider mask as the
// masked value.
constexpr ErrorFlag g_regs[25] = {
    {tc35874x_PHYSta, 0x80, "Rec. SyncByte error lane 3"},
    {tc35874x_PHYSta, 0x40, "UnRec. SyncByte error lane 3"},
    {tc35874x_PHYSta, 0x20, "Rec. SyncByte error lane 2"},
    {tc35874x_PHYSta, 0x10, "UnRec. SyncByte error lane 2"},
    {tc35874x_PHYSta, 0x08, "Rec. SyncByte error lane 1"},
    {tc35874x_PHYSta, 0x04, "UnRec. SyncByte error lane 1"},
    {tc35874x_PHYSta, 0x02, "Rec. SyncByte error lane 0"},
    {tc35874x_PHYSta, 0x01, "UnRec. SyncByte error lane 0"},
    {tc35874x_CSIStatus, 0x100, "MultData Lane SyncByte Error"},
    {tc35874x_CSIStatus, 0x80, "Frame Error"},
    {tc35874x_CSIStatus, 0x40, "CRC Error"},
    {tc35874x_CSIStatus, 0x20, "Rec. Packet header Error"},
    {tc35874x_CSIStatus, 0x10, "UnRec. Packet header Error"},
    {tc35874x_CSIStatus, 0x08, "Un-supported Packet ID Error"},
    {tc35874x_CSIStatus, 0x04, "Control Error"},
    {tc35874x_CtlErrCnt, 0xFF, "Control Error Cnt"},
    {tc35874x_CSIStatus, 0x02, "Rec. SyncByte error"},
    {tc35874x_CSIStatus, 0x01, "UnRec. SyncByte Error"},
    {tc35874x_CSI_ERR, 0x200, "INTERNAL_ERROR"},
    {tc35874x_CSI_ERR, 0x100, "WC_ERROR (word count)"},
    {tc35874x_CSI_ERR, 0x10, "CQ_UNKNOWN"},
    {tc35874x_CSI_ERR, 0x02, "HSTX_BROKEN"},
    {tc35874x_CSIDID, 0xFF, "DataTypeID"},
    {tc35874x_FIFOStatus, 0x02, "VB_UFLOW"},
    {tc35874x_FIFOStatus, 0x01, "VB_OFLOW"},
};

struct PclkSetting {
    uint16_t PLLCtl0;
    uint8_t FRS;
    uint8_t SclkDiv;
};
// One row per whole MHz from 66 to 100, without gaps, because menuPclk() uses the frequency minus
// 66 as the index. Inserting or dropping a row shifts all the later ones.
constexpr PclkSetting g_pclkSettings[35] = {
    {0x003F, 2, 1}, {0x0040, 2, 1}, {0x0041, 2, 1}, {0x0042, 2, 1}, {0x0043, 2, 1}, {0xD0F0, 1, 2},
    {0x0045, 2, 1}, {0x4161, 2, 1}, {0x0047, 2, 1}, {0xA0C7, 1, 2}, {0x3126, 2, 1}, {0x20DF, 2, 1},
    {0xA0CF, 1, 2}, {0x20E5, 2, 1}, {0xE122, 1, 2}, {0xA0D7, 1, 2}, {0x20EE, 2, 1}, {0x10A0, 2, 1},
    {0xA0DF, 1, 2}, {0x10A4, 2, 1}, {0x41A0, 2, 1}, {0xA0E7, 1, 2}, {0x203F, 1, 2}, {0x406B, 1, 2},
    {0xA0EF, 1, 2}, {0xF160, 1, 2}, {0xC121, 1, 2}, {0xA0F7, 1, 2}, {0x4071, 1, 2}, {0xF170, 1, 2},
    {0xA0FF, 1, 2}, {0xC131, 1, 2}, {0xC134, 1, 2}, {0x0017, 1, 2}, {0x3060, 1, 2},
};

// Filled by position, so the order must match MipiDeserializerOps. The generic sleep operations
// map to the PLL functions: sleeping through the registry clears PLLCtl1 bits, while
// tc35874x_enterSleep() sets a SysCtl bit instead.
MipiDeserializerOps tcOps = {tc35874x_open,       tc35874x_close,     tc35874x_setNumDataLanes,
                             tc35874x_disablePll, tc35874x_enablePll, tc35874x_probe};

struct Tc35874x {
    bool init;
    // Handle from i2c_open(); set while the bridge is open and null otherwise.
    I2C_Dev *dev;
    // The registry links to this very object, so it has to live in static storage.
    MipiDeserializer record;
};
Tc35874x tc;
uint32_t tcModuleID = 0;

void tcRequireInit() {
    if (!tc.init)
        log_assertionFailure("init", kFile, __LINE__, true);
}

// Read-modify-write of one register. Bits in clear are dropped before those in set are added, so a
// field is replaced by passing its whole mask as clear. With 0x0144 in the register, clear 0x0008
// and set 0x0008 give 0x014C. If the read fails, nothing is written and its error is returned.
int modify(uint16_t reg, uint16_t clear, uint16_t set) {
    uint16_t v = 0;
    int r = tc35874x_read16(reg, &v);
    if (r)
        return r;
    return tc35874x_write16(reg, uint16_t((v & ~clear) | set));
}

void print(const char *text) {
    utility_printStrNoCR(text);
}

} // namespace

// ---- registry ---------------------------------------------------------------------

void mipiDeserializer_init() {
    // A repeated call must not reset the list, or the devices registered so far would be lost.
    if (module.init)
        return;
    list_init(&module.devices);
    module.mipi = nullptr;
    module.init = true;
}

void mipiDeserializer_register(MipiDeserializer *device) {
    if (!module.init || !device) {
        log_assertionFailure("init && device", kFile, __LINE__, true);
        return;
    }
    // A device whose id is already listed is ignored without an error, so registering twice is
    // harmless to the list.
    for (list_head *n = module.devices.next; n != &module.devices; n = n->next)
        if (list_entry(n, MipiDeserializer, entry)->id == device->id)
            return;
    // A zeroed device has null links. They are made to point to the node itself first, so that the
    // move works on a valid list node.
    if (!device->entry.next)
        list_init(&device->entry);
    list_moveTail(&device->entry, &module.devices);
}

// Tries the devices in the order of registration and keeps the first that answers. One that is
// already open is probed without opening it again, since tc35874x_open() refuses a second call. A
// device that fails its probe is closed before the next is tried. If none is left, the selection
// is cleared, so later forwarded calls return ERR_NODEV.
int mipiDeserializer_open() {
    requireInit();
    for (list_head *n = module.devices.next; n != &module.devices; n = n->next) {
        MipiDeserializer *d = list_entry(n, MipiDeserializer, entry);
        if (!d->ops || !d->ops->probe)
            continue;
        if (!d->isOpen && (!d->ops->open || d->ops->open() != 0))
            continue;
        uint32_t id = 0;
        if (d->ops->probe(&id) == 0) {
            module.mipi = d;
            d->inUse = true;
            return 0;
        }
        if (d->ops->close)
            d->ops->close();
    }
    module.mipi = nullptr;
    return ERR_NODEV;
}

MipiDeserializer *mipiDeserializer_selected() {
    return module.init ? module.mipi : nullptr;
}

// Without a selected bridge (none answered) there is nothing to forward to.
#define MIPI_FORWARD(call)                                                                         \
    requireInit();                                                                                 \
    if (!module.mipi || !module.mipi->ops)                                                         \
        return ERR_NODEV;                                                                          \
    return call

// The macro expands to several statements ending in a return, so it can only stand as the whole
// body of a function. An operation missing from the table also gives ERR_NODEV.
int mipiDeserializer_setNumLanes(uint8_t lanes) {
    MIPI_FORWARD(module.mipi->ops->setNumLanes ? module.mipi->ops->setNumLanes(lanes) : ERR_NODEV);
}
int mipiDeserializer_enterSleep() {
    MIPI_FORWARD(module.mipi->ops->enterSleep ? module.mipi->ops->enterSleep() : ERR_NODEV);
}
int mipiDeserializer_exitSleep() {
    MIPI_FORWARD(module.mipi->ops->exitSleep ? module.mipi->ops->exitSleep() : ERR_NODEV);
}

namespace {
void menuInit() {
    mipiDeserializer_init();
    const MipiDeserializer *d = module.mipi;
    // The verdict covers the selected bridge, not just the initialisation: it stays FAILED until
    // mipiDeserializer_open() has selected one with a complete operation table.
    bool complete = d && d->ops && d->ops->open && d->ops->close && d->ops->setNumLanes &&
                    d->ops->enterSleep && d->ops->exitSleep && d->ops->probe;
    print(complete ? "mipiDeserializer_init()\tPASSED\r\n" : "mipiDeserializer_init()\tFAILED\r\n");
}
void menuOpen() {
    print(mipiDeserializer_open() == 0 ? "mipi open()\tPASSED\r\n" : "mipi open()\tFAILED\r\n");
}
void menuLanes() {
    print("Testing mipiDeserializer_setNumLanes(n)...");
    for (int n = 0; n <= 5; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "\tn = %d:\t", n);
        print(text);
        int r = mipiDeserializer_setNumLanes(uint8_t(n));
        // 0 and 5 lie just outside the valid range and must be refused with -1, the value
        // tc35874x_setNumDataLanes() returns for them; 1 to 4 must succeed.
        bool pass = (n == 0 || n == 5) ? r == -1 : r == 0;
        print(pass ? "PASS" : "FAIL");
    }
    print("\r\n");
}
void menuEnterSleep() {
    print(mipiDeserializer_enterSleep() == 0 ? "mipiDeserializer_enterSleep()\tPASSED\r\n"
                                             : "mipiDeserializer_enterSleep()\tFAILED\r\n");
}
void menuExitSleep() {
    print(mipiDeserializer_exitSleep() == 0 ? "mipiDeserializer_exitSleep()\tPASSED\r\n"
                                            : "mipiDeserializer_exit()\tFAILED\r\n");
}
const Cmds mipiCmds[] = {
    {"Init          ", menuInit, nullptr},      {"Open          ", menuOpen, nullptr},
    {"SetNumLanes   ", menuLanes, nullptr},     {"ClearErrors   ", menuEnterSleep, nullptr},
    {"DumpErrors    ", menuExitSleep, nullptr}, {nullptr, nullptr, nullptr},
};
} // namespace

void mipiDeserializer_Test_Main() {
    ManualTesting("MIPI Deserializer Test Menu", mipiCmds, true);
}

// ---- TC35874x -----------------------------------------------------------------------

void tc35874x_init() {
    if (tc.init)
        return;
    tc.record = MipiDeserializer{};
    tc.record.ops = &tcOps;
    // The address of the static record serves as the id, which makes it differ from that of any
    // other live device.
    tc.record.id = reinterpret_cast<unsigned long>(&tc.record);
    list_init(&tc.record.entry);
    tc.init = true;
    // The registry must exist before the device is added, since mipiDeserializer_register()
    // rejects calls made earlier. Both steps tolerate having been done already.
    mipiDeserializer_init();
    mipiDeserializer_register(&tc.record);
}

// Returns ERR_NOINIT both before tc35874x_init() and when the bridge is already open, so a caller
// has to look at isOpen first, as mipiDeserializer_open() does.
int tc35874x_open() {
    if (!tc.init || tc.record.isOpen)
        return ERR_NOINIT;
    I2C_Dev desc{};
    desc.freq = tc35874x_i2c_maxFreq;
    desc.devWrAddress = tc35874x_i2c_writeAddr;
    desc.devRdAddress = tc35874x_i2c_readAddr;
    desc.addressMode = 2;
    desc.dataMode = 2;
    I2C_Dev *dev = i2c_open(&desc);
    if (!dev)
        return ERR_NODEV;
    // A handle can come back with an error status; it still has to be closed here, because tc.dev
    // has not taken it over yet.
    if (dev->status != 0) {
        i2c_close(dev);
        return ERR_NODEV;
    }
    // Has to be set before the loop, because tc35874x_write16() sends through tc.dev.
    tc.dev = dev;
    tc.record.isOpen = true;
    for (const RegSetting &e : g_regSettings) {
        if (tc35874x_write16(e.reg, e.value) != 0) {
            print("*** ERROR: setupRegs()\r\n");
            return ERR_TIMEDOUT;
        }
        // The spin count is 176 per microsecond, so the 10 microsecond row spins 1760 times.
        if (e.delay_us)
            hw_spin(e.delay_us * 176);
    }
    return 0;
}

// May be called repeatedly: once closed, it leaves the I2C layer alone and still returns 0.
int tc35874x_close() {
    if (tc.record.isOpen) {
        i2c_close(tc.dev);
        tc.dev = nullptr;
        tc.record.isOpen = false;
    }
    return 0;
}

// Transfers two bytes straight into value, which must therefore point to a full 16-bit variable.
// Uses tc.dev, which holds a handle only between tc35874x_open() and tc35874x_close().
int tc35874x_read16(uint16_t reg, uint16_t *value) {
    tcRequireInit();
    I2C_Request req{reg, reinterpret_cast<uint8_t *>(value), 2, requestQueued, nullptr};
    return i2c_read(tc.dev, &req);
}

int tc35874x_write16(uint16_t reg, uint16_t value) {
    tcRequireInit();
    I2C_Request req{reg, reinterpret_cast<uint8_t *>(&value), 2, requestQueued, nullptr};
    return i2c_write(tc.dev, &req);
}

// The value is handed out before it is judged, so a caller can see which id a foreign chip gave. A
// null id is allowed. A failed read returns the I2C error, a wrong id ERR_NODEV.
int tc35874x_probe(uint32_t *id) {
    uint16_t v = 0;
    int r = tc35874x_read16(tc35874x_ChipID, &v);
    if (id)
        *id = v;
    if (r)
        return r;
    return v == tc35874x_ic_id ? 0 : ERR_NODEV;
}
uint16_t tc35874x_getDeviceId() {
    uint16_t v = 0;
    tc35874x_read16(tc35874x_ChipID, &v);
    return v;
}
uint8_t tc35874x_getChipId() {
    // The high byte is the chip and the low byte the revision: 0x4401 splits into 0x44 and 0x01.
    return uint8_t(tc35874x_getDeviceId() >> 8);
}
uint8_t tc35874x_getRevId() {
    return uint8_t(tc35874x_getDeviceId());
}

int tc35874x_setNumDataLanes(uint8_t lanes) {
    // Checked before the register is touched, so a refused count leaves the current setting in
    // place.
    if (lanes < 1 || lanes > 4)
        return -1;
    return modify(tc35874x_ConfCtl, 0x0003, uint16_t(lanes & 3));
}
int tc35874x_enableAutoIncrement() {
    return modify(tc35874x_ConfCtl, 0, 0x0004);
}
int tc35874x_disableAutoIncrement() {
    return modify(tc35874x_ConfCtl, 0x0004, 0);
}
// The enum value is shifted to its bit in ConfCtl: tcActiveLow gives 0x0008 here, and 0x0010 and
// 0x0020 in the two functions below. The other bits keep their values.
int tc35874x_setPclockPolarity(TC35874x_Polarity p) {
    return modify(tc35874x_ConfCtl, 0x0008, uint16_t((p & 1) << 3));
}
int tc35874x_setHvalidPolarity(TC35874x_Polarity p) {
    return modify(tc35874x_ConfCtl, 0x0010, uint16_t((p & 1) << 4));
}
int tc35874x_setVvalidPolarity(TC35874x_Polarity p) {
    return modify(tc35874x_ConfCtl, 0x0020, uint16_t((p & 1) << 5));
}
int tc35874x_setParallelFormat(TC35874x_PeripheralDataFmt format) {
    return modify(tc35874x_ConfCtl, 0x0300, uint16_t((format & 3) << 8));
}
int tc35874x_enterSleep() {
    return modify(tc35874x_SysCtl, 0, 0x0002);
}
int tc35874x_exitSleep() {
    return modify(tc35874x_SysCtl, 0x0002, 0);
}
// The reset entries of the test menu drive the sleep bit, as the board's
// bridge expects (the start-up resets through bit 0).
int tc35874x_enterReset() {
    return modify(tc35874x_SysCtl, 0, 0x0002);
}
int tc35874x_exitReset() {
    return modify(tc35874x_SysCtl, 0x0002, 0);
}
int tc35874x_enablePll() {
    uint16_t v = 0;
    int r = tc35874x_read16(tc35874x_PLLCtl1, &v);
    if (r)
        return r;
    // Bit 0 goes on first and bit 4 only after the wait, the same two steps as in the start-up
    // table. v keeps bit 0, so the second write does not switch it off again: 0x0002 becomes
    // 0x0003, then 0x0013.
    v = uint16_t(v | 0x0001);
    if ((r = tc35874x_write16(tc35874x_PLLCtl1, v)) != 0)
        return r;
    hw_spin(154000);
    return tc35874x_write16(tc35874x_PLLCtl1, uint16_t(v | 0x0010));
}
// Clears both bits that tc35874x_enablePll() sets, in a single write.
int tc35874x_disablePll() {
    return modify(tc35874x_PLLCtl1, 0x0011, 0);
}
int tc35874x_setupMclk() {
    int r = tc35874x_write16(tc35874x_PLLCtl1, 0x0C53);
    // The second register is written only if the first write succeeded.
    return r ? r : tc35874x_write16(tc35874x_MclkCtl, 0x7FFF);
}
int tc35874x_setWordCount(uint16_t count) {
    return tc35874x_write16(tc35874x_WordCnt, count);
}
int tc35874x_setFifoDelay(uint32_t delay) {
    // The highest accepted delay is 511; larger values are refused rather than cut down to 16
    // bits.
    if (delay >= 512) {
        print("ERROR: FiFo_Level cannot exceed 511\r\n");
        return -1;
    }
    return tc35874x_write16(tc35874x_FiFoCtl, uint16_t(delay));
}
int tc35874x_clearErrors() {
    // The mask covers bits 0 to 8, the nine CSIStatus flags listed in g_regs. The flags read from
    // other registers are not written here.
    return tc35874x_write16(tc35874x_CSIStatus, 0x01FF);
}
int tc35874x_dumpErrors() {
    int r = 0;
    for (const ErrorFlag &f : g_regs) {
        uint16_t v = 0;
        char text[64];
        r = tc35874x_read16(f.reg, &v);
        if (r) {
            std::snprintf(text, sizeof text, "ERROR: reading %04X\r\n", unsigned(f.reg));
        } else {
            // A mask with a single bit has nothing in common with itself minus one: 0x80 & 0x7F is
            // 0, whereas 0xFF & 0xFE is not.
            bool oneBit = (f.mask & (f.mask - 1)) == 0;
            std::snprintf(text, sizeof text, "%s:\t%d\r\n", f.name,
                          oneBit ? ((v & f.mask) ? 1 : 0) : int(v & f.mask));
        }
        print(text);
    }
    return r;
}
int tc35874x_dumpRegs() {
    return tc35874x_dumpErrors();
}
void tc35874x_assertHwReset() {}
void tc35874x_deassertHwReset() {}

uint32_t tc35874x_moduleID() {
    return configMgr_handleModuleID(&tcModuleID);
}

namespace {
// Maps a parameter index to its register. Register addresses are not negative, so -1 can mark an
// unknown index.
int paramRegister(int index) {
    switch (index) {
    case tc35874xParam_pllCtl0:
        return tc35874x_PLLCtl0;
    case tc35874xParam_pllCtl1:
        return tc35874x_PLLCtl1;
    case tc35874xParam_clkCtl:
        return tc35874x_CLKCtrl;
    default:
        return -1;
    }
}
} // namespace

// With the bridge closed this returns 0 and leaves out untouched, so a caller should preset its
// variable. Otherwise out must point to a uintptr_t, as the 16-bit value is stored at that full
// width. A failed read stores nothing.
int tc35874x_getParam(int index, void *out) {
    int reg = paramRegister(index);
    if (reg < 0)
        return ERR_INVAL;
    if (!tc.record.isOpen)
        return 0;
    uint16_t v = 0;
    int r = tc35874x_read16(uint16_t(reg), &v);
    if (r == 0 && out)
        *static_cast<uintptr_t *>(out) = v;
    return r;
}

int tc35874x_setParam(int index, uintptr_t value) {
    int reg = paramRegister(index);
    if (reg < 0)
        return ERR_INVAL;
    // All ones in the low 32 bits means "leave as it is". This is tested before isOpen, so it
    // succeeds on a closed bridge too, where any other value gives ERR_NODEV.
    if (uint32_t(value) == 0xFFFFFFFFu)
        return 0;
    if (!tc.record.isOpen)
        return ERR_NODEV;
    // Only the low 16 bits reach the register: 0x1F116 is written as 0xF116.
    return tc35874x_write16(uint16_t(reg), uint16_t(value));
}

namespace {
void menuTcInit() {
    tc35874x_init();
    print(tc.init ? "tc35874x_init()\rsucceeded\r\n" : "tc35874x_init()\tfailed\r\n");
}
bool inputWord(const char *prompt, uint32_t *value) {
    *value = utility_getInput(prompt);
    // Refusing larger input here keeps the later cast to 16 bits exact; 65536 would otherwise turn
    // into 0.
    if (*value >= 65536) {
        print("ERROR: input must be in range 0 - 65535\r\n");
        return false;
    }
    return true;
}
void menuFifo() {
    uint32_t v;
    // This check only limits the input to 16 bits. A value such as 600 passes it and is then
    // refused by tc35874x_setFifoDelay().
    if (inputWord("Set FifoDelay (0-65535)...", &v))
        print(tc35874x_setFifoDelay(v) == 0 ? "tc35874x_setFifoDelay()\tsucceeded\r\n"
                                            : "tc35874x_setFifoDelay()\tfailed\r\n");
}
void menuWordCount() {
    uint32_t v;
    if (inputWord("Set WordCnt (0-65535)...", &v))
        print(tc35874x_setWordCount(uint16_t(v)) == 0 ? "tc35874x_setWordCount()\tsucceeded\r\n"
                                                      : "tc35874x_setWordCount()\tfailed\r\n");
}
void menuEnter() {
    print(tc35874x_enterSleep() == 0 ? "tc35874x_enterSleep()\tsucceeded\r\n"
                                     : "tc35874x_enterSleep()\tfailed\r\n");
}
void menuExit() {
    print(tc35874x_exitSleep() == 0 ? "tc35874x_exitSleep()\tsucceeded\r\n"
                                    : "tc35874x_exitSleep()\tfailed\r\n");
}
void menuEnterReset() {
    tc35874x_enterReset();
}
void menuExitReset() {
    tc35874x_exitReset();
}
void menuEnablePll() {
    tc35874x_enablePll();
}
void menuDisablePll() {
    tc35874x_disablePll();
}
void menuPclk() {
    uint32_t mhz = utility_getInput("Set PCLK frequency in MHz (66 - 100)...");
    // Keeps the index within the 35 rows: 66 selects row 0 and 100 selects row 34.
    if (mhz < 66 || mhz > 100) {
        print("setPclkFreq()\tfailed\r\n");
        return;
    }
    const PclkSetting &row = g_pclkSettings[mhz - 66];
    char text[32];
    std::snprintf(text, sizeof text, "** PLLCtl0 = 0x%04X\r\n", unsigned(row.PLLCtl0));
    print(text);
    // The writes stop at the first failure, and those already done stay in effect. For 71 MHz, row
    // 5 puts 0xD0F0 in PLLCtl0, 1 << 10 = 0x0400 in the PLLCtl1 field and 2 in the CLKCtrl field.
    // modify() keeps the PLLCtl1 enable bits as they were.
    bool ok = tc35874x_write16(tc35874x_PLLCtl0, row.PLLCtl0) == 0 &&
              modify(tc35874x_PLLCtl1, 0x0C00, uint16_t((row.FRS & 3) << 10)) == 0 &&
              modify(tc35874x_CLKCtrl, 0x0003, uint16_t(row.SclkDiv & 3)) == 0;
    print(ok ? "setPclkFreq()\tsucceeded\r\n" : "setPclkFreq()\tfailed\r\n");
}
const Cmds tcCmds[] = {
    {"Init          ", menuTcInit, nullptr},
    {"setFifoDelay  ", menuFifo, nullptr},
    {"setWordCount  ", menuWordCount, nullptr},
    {"enterSleep    ", menuEnter, nullptr},
    {"exitSleep     ", menuExit, nullptr},
    {"enterReset    ", menuEnterReset, nullptr},
    {"exitReset     ", menuExitReset, nullptr},
    {"enablePll     ", menuEnablePll, nullptr},
    {"disablePll    ", menuDisablePll, nullptr},
    {"setPclkFreq   ", menuPclk, nullptr},
    {nullptr, nullptr, nullptr},
};
} // namespace

void tc35874x_Test_Main() {
    ManualTesting("tc35874x Test Menu", tcCmds, true);
}

// Registry and driver are reset together because they depend on each other: the list links into
// tc.record, and with tc.init still set tc35874x_init() would return early and never register the
// bridge again. An open I2C handle is not closed here, so call tc35874x_close() first.
void mipiDeserializer_testReset() {
    module = MipiDeserializerModule{};
    tc = Tc35874x{};
    tcModuleID = 0;
}
