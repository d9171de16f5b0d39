// The board's two flash chips: the serial NOR flash on the SSP controller
// (MX25L12855F or W25Q128JV) and the parallel NOR flash at address 0
// (EN29LV800C, bottom boot, 16-bit), with the write-protect register at
// 0x21000000. Their bytes live outside the chip's power (memory given by
// the test or the program, a mapped file, or the model's own), so they
// survive sim_powerOn; programs and erases take virtual time and can be
// cut or made to fail.
#include "sim.h"
#include "sim_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- memory --------------------------------------------------------------------

SimFlashMemory given;
// The model's own arrays are allocated by own() on first use, when no memory was given for that
// part, and stay allocated, so their contents carry over from one sim_powerOn to the next.
uint8_t *ownNor = nullptr;
uint8_t *ownSpi = nullptr;
uint8_t *ownOtp = nullptr;
// The mappings this file made (released when replaced).
void *mappedImage = nullptr;
void *mappedOtp = nullptr;
// munmap needs the length the mapping was made with, and that differs: sim_flashMapFile maps the
// image alone, sim_flashShareMemory one block that also holds the OTP bytes.
size_t mappedImageBytes = 0;

uint8_t *own(uint8_t *&p, size_t bytes) {
    // The 0xFF fill is the erased state of NOR flash. It happens once, at allocation; later calls
    // return the same pointer with whatever has been programmed since.
    if (!p) {
        p = static_cast<uint8_t *>(std::malloc(bytes));
        std::memset(p, 0xFF, bytes);
    }
    return p;
}

uint8_t *norMem() {
    return given.nor ? given.nor : own(ownNor, SIM_NOR_BYTES);
}
uint8_t *spiMem() {
    return given.spi ? given.spi : own(ownSpi, SIM_SPI_FLASH_BYTES);
}
uint8_t *otpMem() {
    return given.otp ? given.otp : own(ownOtp, SIM_SPI_OTP_BYTES);
}

void releaseMappings() {
    // `given` may still point into these mappings afterwards, so each caller follows up with
    // setGiven before anything reads the flash. mappedOtp stays null when the OTP area lies inside
    // the image mapping.
    if (mappedImage)
        munmap(mappedImage, mappedImageBytes);
    if (mappedOtp)
        munmap(mappedOtp, SIM_SPI_OTP_BYTES);
    mappedImage = mappedOtp = nullptr;
    mappedImageBytes = 0;
}

// ---- seeded half-done bits -----------------------------------------------------

uint64_t mix(uint64_t x) {
    // These are the splitmix64 mixing steps: neighbouring inputs give unrelated outputs, and equal
    // inputs give equal outputs, which makes a seeded cut repeatable.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A plain counter run through mix(), so the whole sequence follows from the starting state.
struct Rng {
    uint64_t state;
    uint64_t next() { return mix(state++); }
};

// An operation of either chip: the bytes it changes and how.
struct Operation {
    bool active = false;
    // Set by startOperation for an injected failure. Such an operation has no completion event, so
    // `active` stays set and the chip reads as busy until something else clears it.
    bool failing = false;
    bool erase = false;
    uint8_t *mem = nullptr;
    uint32_t at = 0;   // first byte (offset into mem)
    uint32_t size = 0; // bytes
    uint8_t data[256]; // a program's bytes (ANDed in where `touched`)
    bool touched[256];
    uint32_t number = 0; // operation number since power-on
    uint64_t seed = 0;
};

void applyAll(Operation &op) {
    if (op.erase) {
        std::memset(op.mem + op.at, 0xFF, op.size);
        return;
    }
    // Programming can turn 1 bits into 0 but not back, hence the AND: a byte holding 0xF0
    // programmed with 0x3C ends as 0x30. Bytes that were not sent keep their value.
    for (uint32_t i = 0; i < op.size; ++i)
        if (op.touched[i])
            op.mem[op.at + i] &= op.data[i];
}

// A seeded subset of the change: a program clears some of the bits it
// would clear, an erase sets some of the 0 bits.
void applyPart(Operation &op) {
    Rng rng{op.seed};
    uint64_t bits = 0;
    for (uint32_t i = 0; i < op.size; ++i) {
        // One 64-bit draw serves eight bytes. It is taken whether or not a byte is touched, so the
        // random byte for a position does not depend on which other bytes are programmed. Example
        // with r = 0x35: programming 0x0F over 0xFF would clear 0xF0, of which 0x30 is cleared,
        // leaving 0xCF.
        if ((i & 7) == 0)
            bits = rng.next();
        uint8_t r = uint8_t(bits >> (8 * (i & 7)));
        uint8_t &b = op.mem[op.at + i];
        if (op.erase)
            b = uint8_t(b | (~b & r));
        else if (op.touched[i])
            b = uint8_t(b & ~(b & ~op.data[i] & r));
    }
}

// Faults armed for one chip. The numbers are absolute operation counts since power-on, and
// counting starts at 1, which leaves 0 free for "none". startOperation clears a number when it
// takes effect, so each fault strikes once.
struct Faults {
    uint32_t cutAt = 0; // operation number of the cut (0: none)
    uint32_t cutSeed = 0;
    uint32_t failAt = 0;
};

std::string hex(uint32_t v, int digits) {
    char t[16];
    std::snprintf(t, sizeof t, "%0*x", digits, unsigned(v));
    return t;
}

void logToken(std::string &log, std::string &last, const std::string &token) {
    // Dropping a token equal to the one before it folds a polling loop, such as repeated status
    // reads, into a single entry. The log is emptied once it exceeds 4 MiB, so a long run keeps
    // just the newest part.
    if (token == last)
        return;
    last = token;
    if (log.size() > (size_t(4) << 20))
        log.clear();
    if (!log.empty())
        log += ", ";
    log += token;
}

// ---- serial NOR flash ------------------------------------------------------------

constexpr uint32_t spiMask = SIM_SPI_FLASH_BYTES - 1;

struct SpiTimes {
    uint64_t pageUs, sector4kUs, block32kUs, block64kUs, chipUs;
};
constexpr SpiTimes macronixTimes{500, 40000, 200000, 400000, 50000000};
constexpr SpiTimes winbondTimes{400, 45000, 120000, 150000, 40000000};

// State of the serial chip, replaced as a whole at power-on: operation counter, armed faults,
// protection bits and log all start over, so faults and protection have to be set after
// sim_powerOn. The flash bytes are not in here.
struct SpiChip {
    SimSpiFlashModel model = simSpiFlashNone;
    // The frame under way.
    bool selected = false;
    uint32_t index = 0; // bytes of the frame so far
    uint8_t cmd = 0;
    uint32_t addr = 0;
    // Kept apart from `addr` because reads advance `addr`, while the log should show where the
    // frame began.
    uint32_t frameAddr = 0; // the address as the command gave it
    uint32_t sent = 0, received = 0;
    bool ignored = false; // a command while busy
    uint8_t page[256];
    bool touched[256];
    uint32_t idRead = 0;
    // Registers.
    bool wel = false;
    uint8_t bp = 0;
    bool bottom = false;
    bool otpMode = false;
    uint8_t sfdp[512];
    // Programs and erases.
    Operation op;
    SimEvent done, cut;
    uint32_t ops = 0;
    Faults faults;
    std::string log, last;
};
SpiChip spi;

bool macronix() {
    return spi.model == simSpiFlashMx25l12855f;
}

const SpiTimes &spiTimes() {
    return macronix() ? macronixTimes : winbondTimes;
}

uint8_t spiStatus() {
    // Bit 0 is busy, bit 1 the write-enable latch, bits 2 to 5 the protection field: a running
    // operation with bp = 3 reads 1 + 2 + 12 = 0x0F.
    return uint8_t((spi.op.active ? 1 : 0) | (spi.wel ? 2 : 0) | (spi.bp & 0xF) << 2);
}

// The data sheet's protected area of the Macronix chip.
bool spiProtected(uint32_t address) {
    if (!macronix() || spi.bp == 0)
        return false;
    if (spi.bp >= 9)
        return true;
    // The area doubles with each step: bp 1 covers 0x10000 bytes, bp 2 covers 0x20000, bp 8 covers
    // 0x800000. Values from 9 up mean the whole chip and are handled before this shift. `bottom`
    // picks which end of the chip is covered.
    uint32_t size = 0x10000u << (spi.bp - 1);
    return spi.bottom ? address < size : address >= SIM_SPI_FLASH_BYTES - size;
}

void buildSfdp() {
    std::memset(spi.sfdp, 0xFF, sizeof spi.sfdp);
    // The layout depends on the model, so spi.model must be set before this runs. The table offset
    // goes into the header as a single byte, and the nine words are stored low byte first.
    const uint32_t table = macronix() ? 0x30 : 0x80;
    const uint8_t header[16] = {
        'S',  'F',  'D',  'P', 0x06,           0x01, 0x00, 0xFF, // one parameter header
        0x00, 0x06, 0x01, 9,   uint8_t(table), 0x00, 0x00, 0xFF};
    std::memcpy(spi.sfdp, header, sizeof header);
    const uint32_t basic[9] = {
        0xFF8020E5, // 4 KB erase by 0x20, 3-byte addresses, no fast reads
        0x07FFFFFF, // density: 128 Mbit - 1
        0,          0, 0xFFFFFFEE, 0xFFFF0000, 0xFFFF0000,
        0x520F200C, // erase types 1 (4 KB, 0x20) and 2 (32 KB, 0x52)
        0xFF00D810, // erase type 3 (64 KB, 0xD8); no type 4
    };
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            spi.sfdp[table + 4 * i + b] = uint8_t(basic[i] >> (8 * b));
}

void spiOpDone(void *) {
    // Memory changes here, at the end of the operation time, not when the command arrives.
    // Dropping the latch means the next program or erase needs a new write enable.
    applyAll(spi.op);
    spi.op.active = false;
    spi.wel = false;
}

void cutNow(Operation &op, const char *chip) {
    // The partial change has to be made before sim_halt, which does not come back. Clearing
    // `active` keeps the next sim_flashPowerOn from applying a partial change a second time.
    applyPart(op);
    op.active = false;
    sim_trace("flash cut %s %u", chip, unsigned(op.number));
    sim_halt(simHaltPowerCycle, "flash cut");
}

void spiCutFire(void *) {
    cutNow(spi.op, "spi");
}

// Starts a program or erase of `op` lasting `us` microseconds.
void startOperation(Operation &op, uint32_t &ops, Faults &faults, SimEvent &done, SimEvent &cut,
                    uint64_t us, int chip) {
    uint64_t now = sim_now();
    op.active = true;
    op.failing = false;
    op.number = ++ops;
    // Chip, operation number and cut seed together fix both the moment of a cut and the bits it
    // leaves, so the same run with the same seed gives the same damage.
    op.seed = mix(uint64_t(chip) << 40 ^ uint64_t(op.number) << 8 ^ faults.cutSeed);
    uint64_t cycles = us * (SIM_CYCLES_PER_MS / 1000);
    if (faults.cutAt == op.number) {
        faults.cutAt = 0;
        // The factor runs from 1 to 999 thousandths, so the cut falls before the operation's
        // normal end. A short operation can round down to 0 (528 cycles x 1 / 1000), and then one
        // cycle is used to keep the cut after the start.
        uint64_t at = cycles * (1 + mix(op.seed) % 999) / 1000;
        sim_eventSchedule(&cut, now + (at ? at : 1));
    } else if (faults.failAt == op.number) {
        faults.failAt = 0;
        // No event is scheduled on this path. The damage is done at once and the operation remains
        // active; norStart looks at `failing` to work out when the error bit appears.
        op.failing = true;
        applyPart(op);
    } else {
        sim_eventSchedule(&done, now + cycles);
    }
}

void spiSelect(void *) {
    spi.selected = true;
    spi.index = 0;
    spi.cmd = 0;
    spi.addr = 0;
    spi.sent = spi.received = 0;
    spi.ignored = false;
    spi.idRead = 0;
    // Clearing the flags is enough, since bytes of `page` without a flag are not used. The
    // write-enable latch and OTP mode are left alone because they last across frames.
    std::memset(spi.touched, 0, sizeof spi.touched);
}

// Commands followed by three address bytes. spiExchange uses this to collect bytes 1 to 3 and
// spiLogFrame to split the address from the data, so a new addressed command must be listed here.
bool hasAddress(uint8_t cmd) {
    switch (cmd) {
    case 0x03:
    case 0x02:
    case 0x20:
    case 0x52:
    case 0xD8:
    case 0x5A:
        return true;
    default:
        return false;
    }
}

const uint8_t *idBytes() {
    static const uint8_t none[3] = {0xFF, 0xFF, 0xFF};
    static const uint8_t mx[3] = {0xC2, 0x26, 0x18};
    static const uint8_t wb[3] = {0xEF, 0x40, 0x18};
    return spi.model == simSpiFlashMx25l12855f ? mx : spi.model == simSpiFlashW25q128jv ? wb : none;
}

uint8_t spiExchange(void *, uint8_t out, bool receiving) {
    uint32_t i = spi.index++;
    if (receiving)
        ++spi.received;
    else
        ++spi.sent;
    if (i == 0) {
        spi.cmd = out;
        // While an operation runs, just the status read is answered. The decision is made on the
        // command byte and holds for the whole frame, even if the operation finishes before the
        // frame does.
        spi.ignored = spi.op.active && out != 0x05;
        return 0xFF;
    }
    if (spi.cmd == 0x9F && i <= 3 && !spi.ignored) {
        spi.idRead = i;
        return idBytes()[i - 1]; // all ones without a chip: MISO pulled up
    }
    if (spi.model == simSpiFlashNone || spi.ignored)
        return 0xFF;
    if (hasAddress(spi.cmd) && i <= 3) {
        // The address arrives high byte first: 0x01, 0x23, 0x45 build 0x012345.
        spi.addr = (spi.addr << 8 | out) & spiMask;
        spi.frameAddr = spi.addr;
        return 0xFF;
    }
    switch (spi.cmd) {
    case 0x03: {
        // Reads run on for as long as the host clocks and wrap to 0 at the end of the chip; the
        // masks keep the index inside the array and rely on power-of-two sizes.
        uint8_t v = spi.otpMode ? otpMem()[spi.addr & (SIM_SPI_OTP_BYTES - 1)] : spiMem()[spi.addr];
        spi.addr = (spi.addr + 1) & spiMask;
        return v;
    }
    case 0x02: {
        // Data begins at byte 4 of the frame and wraps inside its 256-byte page: with start
        // address 0x1FE the fourth data byte (i = 7) lands at offset 0x01. Past 256 bytes, later
        // ones replace earlier ones. `addr` does not move, since spiDeselect takes the page base
        // from it.
        uint32_t offset = (spi.addr + (i - 4)) & 0xFF;
        spi.page[offset] = out;
        spi.touched[offset] = true;
        return 0xFF;
    }
    case 0x05:
        return spiStatus();
    case 0x15:
        return macronix() ? uint8_t(spi.bottom ? 0x08 : 0x00) : 0x00;
    case 0x5A:
        if (i == 4)
            return 0xFF; // the dummy byte
        {
            uint8_t v = spi.addr < sizeof spi.sfdp ? spi.sfdp[spi.addr] : 0xFF;
            spi.addr = (spi.addr + 1) & spiMask;
            return v;
        }
    default:
        return 0xFF;
    }
}

void spiLogFrame() {
    char token[64];
    int n = std::snprintf(token, sizeof token, "%02x", unsigned(spi.cmd));
    uint32_t sent = spi.sent;
    // The command and address bytes are taken off the sent count, so a full page program reads "02
    // 001000 +256" and a 16-byte read "03 001000 r16".
    if (hasAddress(spi.cmd) && spi.index >= 4) {
        n += std::snprintf(token + n, sizeof token - size_t(n), " %06x", unsigned(spi.frameAddr));
        sent = sent > 4 ? sent - 4 : 0;
    } else if (sent > 0) {
        sent -= 1;
    }
    if (sent > 0)
        n += std::snprintf(token + n, sizeof token - size_t(n), " +%u", unsigned(sent));
    if (spi.received > 0)
        std::snprintf(token + n, sizeof token - size_t(n), " r%u", unsigned(spi.received));
    logToken(spi.log, spi.last, token);
}

void spiStartErase(uint32_t base, uint32_t size, uint64_t us, const char *what) {
    Operation &op = spi.op;
    op.erase = true;
    op.mem = spiMem();
    op.at = base;
    op.size = size;
    sim_trace("spi erase %s 0x%06x", what, unsigned(base));
    startOperation(op, spi.ops, spi.faults, spi.done, spi.cut, us, simFlashSpi);
}

// The end of the frame is where writes take effect, because only now is the length known. Latch,
// mode and erase commands with surplus bytes are ignored, as are erases whose address is
// incomplete.
void spiDeselect(void *) {
    spi.selected = false;
    if (spi.index == 0)
        return;
    spiLogFrame();
    if (spi.cmd == 0x9F && spi.idRead > 0) {
        const uint8_t *id = idBytes();
        sim_trace("spi id %02x%02x%02x", id[0], id[1], id[2]);
    }
    if (spi.model == simSpiFlashNone || spi.ignored)
        return;
    const SpiTimes &t = spiTimes();
    uint32_t bytes = spi.sent + spi.received;
    switch (spi.cmd) {
    case 0x06:
        if (bytes == 1)
            spi.wel = true;
        return;
    case 0x04:
        if (bytes == 1)
            spi.wel = false;
        return;
    case 0xB1:
        if (macronix() && bytes == 1)
            spi.otpMode = true;
        return;
    case 0xC1:
        if (macronix() && bytes == 1)
            spi.otpMode = false;
        return;
    case 0x02: {
        if (!spi.wel || spi.index < 5)
            return;
        uint32_t base = spi.addr & ~0xFFu;
        // A refused program drops the latch and starts nothing, so the status never shows busy.
        // Testing the page base is enough: protected areas begin and end on 64 KB boundaries.
        if (!spi.otpMode && spiProtected(base)) {
            spi.wel = false;
            return;
        }
        Operation &op = spi.op;
        op.erase = false;
        op.mem = spi.otpMode ? otpMem() : spiMem();
        op.at = spi.otpMode ? base & (SIM_SPI_OTP_BYTES - 1) : base;
        op.size = 256;
        // The operation gets its own copy, because the status polls that follow are frames too and
        // spiSelect clears the flags for each of them.
        std::memcpy(op.data, spi.page, 256);
        std::memcpy(op.touched, spi.touched, sizeof op.touched);
        uint32_t n = 0;
        for (bool b : spi.touched)
            n += b;
        sim_trace("spi program 0x%06x +%u", unsigned(spi.addr), unsigned(n));
        startOperation(op, spi.ops, spi.faults, spi.done, spi.cut, t.pageUs, simFlashSpi);
        return;
    }
    case 0x20:
    case 0x52:
    case 0xD8: {
        if (!spi.wel || bytes != 4 || spi.otpMode)
            return;
        uint32_t size = spi.cmd == 0x20 ? 0x1000 : spi.cmd == 0x52 ? 0x8000 : 0x10000;
        // Any address inside a block selects it: 0x52 with 0x012345 erases 0x8000 bytes from
        // 0x010000.
        uint32_t base = spi.addr & ~(size - 1);
        if (spiProtected(base) || spiProtected(base + size - 1)) {
            spi.wel = false;
            return;
        }
        uint64_t us = spi.cmd == 0x20   ? t.sector4kUs
                      : spi.cmd == 0x52 ? t.block32kUs
                                        : t.block64kUs;
        spiStartErase(base, size, us, spi.cmd == 0x20 ? "4K" : spi.cmd == 0x52 ? "32K" : "64K");
        return;
    }
    case 0x60:
    case 0xC7:
        if (!spi.wel || bytes != 1 || spi.otpMode)
            return;
        if (macronix() && spi.bp != 0) {
            spi.wel = false;
            return;
        }
        spiStartErase(0, SIM_SPI_FLASH_BYTES, t.chipUs, "chip");
        return;
    default:
        return;
    }
}

// ---- parallel NOR flash ------------------------------------------------------------

constexpr uint32_t NOR_PROGRAM_US = 8;
constexpr uint32_t NOR_ERASE_US = 500000;
// The most an operation may take (CFI: 2^5 x the typical word program,
// 2^4 x the typical sector erase); a failing one shows DQ5 from then on.
constexpr uint64_t NOR_PROGRAM_MAX_US = 256;
// This equals the CFI table's 2^9 ms times 2^4, that is 512 x 16 = 8192 ms. It is not a multiple
// of NOR_ERASE_US, which is the time a simulated erase takes.
constexpr uint64_t NOR_ERASE_MAX_US = 8192000;
constexpr uint32_t WP_BASE = 0x21000000;
// While this bit is set in the first register, norWrite turns down every write. Power-on sets it,
// so firmware has to clear it before any flash command gets through.
constexpr uint32_t WP_BIT = 0x800;

enum NorMode { norArray, norAutoselect, norCfi };
// Position in the command sequence. Program: AA to AAA, 55 to 554, A0 to AAA, then the data.
// Erase: the same two unlocks, 80 to AAA, the unlocks again, then 30 to the sector. What reads
// return is tracked separately by NorMode.
enum NorStep { stepIdle, stepUnlock1, stepUnlock2, stepProgram, stepErase, stepErase1, stepErase2 };

struct Nor {
    NorMode mode = norArray;
    NorStep step = stepIdle;
    bool toggle6 = false, toggle2 = false;
    bool failed = false;  // the operation never ends
    uint64_t dq5From = 0; // when a failing operation shows DQ5
    uint16_t expected = 0;
    Operation op;
    SimEvent done, cut;
    uint32_t ops = 0;
    Faults faults;
    std::string log, last;
    uint32_t wpRegs[0x100 / 4];
};
Nor nor;

uint8_t cfiByte(uint32_t word) {
    static const uint8_t query[] = {
        // 0x10: "QRY", primary command set 0x0002 at 0x0040, no alternative
        'Q', 'R', 'Y', 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00,
        // 0x1B: 2.7-3.6 V, no Vpp; typical 2^3 us word, 2^9 ms sector,
        // 2^14 ms chip; maxima 2^5, 2^4 and 2^4 times those
        0x27, 0x36, 0x00, 0x00, 0x03, 0x00, 0x09, 0x0E, 0x05, 0x00, 0x04, 0x04,
        // 0x27: 2^20 bytes, x8/x16, no multi-byte write, four regions
        0x14, 0x02, 0x00, 0x00, 0x00, 0x04,
        // 0x2D: 1 x 16 KB, 2 x 8 KB, 1 x 32 KB, 15 x 64 KB
        0x00, 0x00, 0x40, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0E, 0x00, 0x00,
        0x01,
        // 0x3D: reserved
        0xFF, 0xFF, 0xFF,
        // 0x40: "PRI" 1.0, no address-sensitive unlock, erase suspend
        // read/write, sector protection, temporary unprotect, scheme 4,
        // no simultaneous operation, burst or page mode, no Vacc, bottom boot
        'P', 'R', 'I', '1', '0', 0x00, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    // `word` is a word address and the array starts at 0x10, so entries are found by position;
    // inserting or removing one shifts all that follow.
    if (word < 0x10 || word >= 0x10 + sizeof query)
        return 0;
    return query[word - 0x10];
}

// Mirrors the boot-sector layout in the CFI regions: 0x6123 lies in the 8 KB sector at 0x6000,
// 0x23456 in the 64 KB sector at 0x20000.
void norSector(uint32_t address, uint32_t *base, uint32_t *size) {
    if (address < 0x4000) {
        *base = 0;
        *size = 0x4000;
    } else if (address < 0x8000) {
        *base = address & ~0x1FFFu;
        *size = 0x2000;
    } else if (address < 0x10000) {
        *base = 0x8000;
        *size = 0x8000;
    } else {
        *base = address & ~0xFFFFu;
        *size = 0x10000;
    }
}

uint16_t norStatus(uint32_t address) {
    // Reading has a side effect: bit 6 flips each time, and software sees "busy" by comparing two
    // reads. Bit 2 flips too, but just for addresses inside the sector being erased.
    nor.toggle6 = !nor.toggle6;
    uint16_t s = nor.toggle6 ? 0x40 : 0;
    if (nor.failed && sim_now() >= nor.dq5From)
        s |= 0x20;
    if (nor.op.erase) {
        s |= 0x08; // the erase has begun
        if (address >= nor.op.at && address - nor.op.at < nor.op.size) {
            nor.toggle2 = !nor.toggle2;
            s |= nor.toggle2 ? 0x04 : 0;
        }
    } else {
        // During a program, bit 7 shows the opposite of the data's bit 7: writing 0x1234 reads
        // back 0x80 here until the word is done. During an erase it stays 0, while erased memory
        // reads 1.
        s |= uint16_t(~nor.expected & 0x80);
    }
    return s;
}

uint16_t norWord(uint32_t address) {
    address &= SIM_NOR_BYTES - 2;
    // A running operation hides array, identification and CFI data alike, at any address.
    if (nor.op.active)
        return norStatus(address);
    switch (nor.mode) {
    case norAutoselect:
        switch (address & 0xFF) {
        case 0:
            return 0x001C;
        case 2:
            return 0x225B;
        default:
            return 0x0000;
        }
    case norCfi:
        return cfiByte((address >> 1) & 0xFF);
    default: {
        const uint8_t *m = norMem();
        return uint16_t(m[address] | m[address + 1] << 8);
    }
    }
}

uint32_t norRead(void *, uint32_t offset, int width) {
    // A 32-bit read makes two word accesses, so during an operation it flips the toggle bit twice
    // and leaves it as it was.
    if (width == 4)
        return norWord(offset) | uint32_t(norWord(offset + 2)) << 16;
    uint16_t w = norWord(offset);
    if (width == 1)
        return (offset & 1) ? w >> 8 : w & 0xFF;
    return w;
}

void norOpDone(void *) {
    applyAll(nor.op);
    nor.op.active = false;
    nor.mode = norArray;
}

void norCutFire(void *) {
    cutNow(nor.op, "nor");
}

void norStart(bool erase, uint32_t at, uint32_t size, uint64_t us, uint64_t maxUs) {
    Operation &op = nor.op;
    op.erase = erase;
    // The operation must be complete before startOperation is called, since an injected failure
    // applies its partial change inside that call. For a program, the caller has already filled
    // `data` and `touched`.
    op.mem = norMem();
    op.at = at;
    op.size = size;
    nor.failed = false;
    startOperation(op, nor.ops, nor.faults, nor.done, nor.cut, us, simFlashNor);
    if (op.failing) {
        nor.failed = true;
        nor.dq5From = sim_now() + maxUs * (SIM_CYCLES_PER_MS / 1000);
    }
}

void norWrite(void *, uint32_t offset, uint32_t value, int width) {
    offset &= SIM_NOR_BYTES - 1;
    // The check comes first, so a refused write, a reset included, moves neither the command
    // sequence nor a running operation.
    if (nor.wpRegs[0] & WP_BIT) {
        logToken(nor.log, nor.last, "refused " + hex(offset, 4));
        return;
    }
    // For a byte write the other half becomes 0xFF, which leaves the neighbouring byte unchanged
    // when ANDed in. At an odd address the program step moves the byte up: 0x12 to 0x0101 becomes
    // 0x12FF at 0x0100.
    uint16_t data = uint16_t(width == 1 ? (value & 0xFF) | 0xFF00 : value & 0xFFFF);
    uint8_t cmd = uint8_t(value);
    // Unlock addresses are compared on their low 12 bits, so a sequence works relative to any 4 KB
    // boundary.
    uint32_t low = offset & 0xFFF;
    if (nor.op.active) {
        // Only a reset is heard, and only once DQ5 shows.
        if (cmd == 0xF0 && !(nor.failed && sim_now() >= nor.dq5From)) {
            logToken(nor.log, nor.last, "reset (busy)");
        } else if (cmd == 0xF0) {
            nor.op.active = false;
            nor.failed = false;
            nor.mode = norArray;
            nor.step = stepIdle;
            logToken(nor.log, nor.last, "reset");
        }
        return;
    }
    // This must precede the reset test: the write after A0 is data, and a word ending in 0xF0 has
    // to be programmed, not taken as a reset.
    if (nor.step == stepProgram) {
        nor.step = stepIdle;
        uint32_t word = offset & ~1u;
        if (width == 1 && (offset & 1))
            data = uint16_t((value & 0xFF) << 8 | 0xFF);
        logToken(nor.log, nor.last, "program " + hex(word, 4) + " " + hex(data, 4));
        Operation &op = nor.op;
        std::memset(op.touched, 0, sizeof op.touched);
        op.data[0] = uint8_t(data);
        op.data[1] = uint8_t(data >> 8);
        op.touched[0] = op.touched[1] = true;
        nor.expected = data;
        sim_trace("nor program 0x%04x +2", unsigned(word));
        norStart(false, word, 2, NOR_PROGRAM_US, NOR_PROGRAM_MAX_US);
        return;
    }
    if (cmd == 0xF0) {
        nor.mode = norArray;
        nor.step = stepIdle;
        logToken(nor.log, nor.last, "reset");
        return;
    }
    switch (nor.step) {
    case stepIdle:
        if (low == 0xAAA && cmd == 0xAA) {
            nor.step = stepUnlock1;
        } else if ((offset & 0xFF) == 0xAA && cmd == 0x98) {
            // The CFI query needs no unlock sequence. The mode then lasts until a reset or the end
            // of an operation.
            nor.mode = norCfi;
            logToken(nor.log, nor.last, "cfi");
        }
        return;
    case stepUnlock1:
        nor.step = low == 0x554 && cmd == 0x55 ? stepUnlock2 : stepIdle;
        return;
    case stepUnlock2:
        // Going idle first means that any unexpected address or command ends the sequence, and the
        // host has to unlock again.
        nor.step = stepIdle;
        if (low != 0xAAA)
            return;
        if (cmd == 0xA0) {
            nor.step = stepProgram;
        } else if (cmd == 0x80) {
            nor.step = stepErase;
        } else if (cmd == 0x90) {
            nor.mode = norAutoselect;
            logToken(nor.log, nor.last, "id");
        }
        return;
    case stepErase:
        nor.step = low == 0xAAA && cmd == 0xAA ? stepErase1 : stepIdle;
        return;
    case stepErase1:
        nor.step = low == 0x554 && cmd == 0x55 ? stepErase2 : stepIdle;
        return;
    case stepErase2: {
        nor.step = stepIdle;
        if (cmd != 0x30)
            return;
        uint32_t base = 0, size = 0;
        norSector(offset, &base, &size);
        logToken(nor.log, nor.last, "erase " + hex(base, 4));
        sim_trace("nor erase 0x%04x", unsigned(base));
        norStart(true, base, size, NOR_ERASE_US, NOR_ERASE_MAX_US);
        return;
    }
    default:
        nor.step = stepIdle;
        return;
    }
}

uint32_t wpRead(void *, uint32_t offset, int) {
    // The device window is 0x1000 bytes but registers fill the first 0x100; beyond them reads give
    // 0 and writes are dropped. Access width is ignored, so a byte write replaces the whole
    // register.
    return offset < sizeof nor.wpRegs ? nor.wpRegs[offset / 4] : 0;
}

void wpWrite(void *, uint32_t offset, uint32_t value, int) {
    if (offset < sizeof nor.wpRegs)
        nor.wpRegs[offset / 4] = value;
}

// An operation still running when the power goes: cut there.
void cutAtPowerOff(Operation &op) {
    // A failing operation already received its partial change when it started, so it is skipped
    // here.
    if (op.active && !op.failing)
        applyPart(op);
    op.active = false;
}

// Other memory behind the chips: an operation under way belonged to the
// memory before.
void setGiven(const SimFlashMemory &m) {
    spi.op.active = false;
    nor.op.active = false;
    // A completion or cut event left in the queue would fire later and write through `op.mem` into
    // memory that may have been unmapped.
    sim_eventCancel(&spi.done);
    sim_eventCancel(&spi.cut);
    sim_eventCancel(&nor.done);
    sim_eventCancel(&nor.cut);
    given = m;
}

} // namespace

void sim_flashPowerOn() {
    // Both cuts must come before the structs are replaced, as the record of the running operation
    // is lost with them. The events inside the structs must not be queued at that point;
    // sim_powerOn empties the event list before it starts the models.
    cutAtPowerOff(spi.op);
    cutAtPowerOff(nor.op);
    spi = SpiChip{};
    spi.model = sim_config().spiFlash;
    spi.done.fire = spiOpDone;
    spi.cut.fire = spiCutFire;
    buildSfdp();
    nor = Nor{};
    nor.done.fire = norOpDone;
    nor.cut.fire = norCutFire;
    nor.wpRegs[0] = WP_BIT;
    sim_sspAttach(SimSpiDevice{spiSelect, spiExchange, spiDeselect, nullptr});
    sim_busMap(SimDevice{"nor", 0, SIM_NOR_BYTES, norRead, norWrite, nullptr});
    sim_busMap(SimDevice{"sysreg", WP_BASE, 0x1000, wpRead, wpWrite, nullptr});
}

void sim_flashSetMemory(const SimFlashMemory &memory) {
    // Memory passed in remains the caller's, since releaseMappings frees just what was mapped
    // here. A null member makes that part fall back to the model's own array.
    releaseMappings();
    setGiven(memory);
}

uint8_t *sim_norBytes() {
    return norMem();
}
uint8_t *sim_spiFlashBytes() {
    return spiMem();
}
uint8_t *sim_spiOtpBytes() {
    return otpMem();
}

void sim_flashEraseAll() {
    std::memset(norMem(), 0xFF, SIM_NOR_BYTES);
    std::memset(spiMem(), 0xFF, SIM_SPI_FLASH_BYTES);
    std::memset(otpMem(), 0xFF, SIM_SPI_OTP_BYTES);
}

bool sim_flashMapFile(const char *path, std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error)
            *error = std::string(path) + ": " + what;
        return false;
    };
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    // An empty or newly created file is grown to full size and filled with 0xFF; any other wrong
    // size is rejected and the file left as it is.
    bool fresh = st.st_size == 0;
    if (!fresh && uint64_t(st.st_size) != SIM_FLASH_FILE_BYTES) {
        close(fd);
        return fail(std::to_string(uint64_t(st.st_size)) + " bytes; a flash image holds " +
                    std::to_string(SIM_FLASH_FILE_BYTES));
    }
    if (fresh && ftruncate(fd, off_t(SIM_FLASH_FILE_BYTES)) != 0) {
        // close() may change errno, so the value is saved for the message.
        int e = errno;
        close(fd);
        return fail(std::strerror(e));
    }
    void *image = mmap(nullptr, SIM_FLASH_FILE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (image == MAP_FAILED)
        return fail(std::string("cannot map: ") + std::strerror(errno));
    void *otp =
        mmap(nullptr, SIM_SPI_OTP_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (otp == MAP_FAILED) {
        munmap(image, SIM_FLASH_FILE_BYTES);
        return fail("cannot map the OTP area");
    }
    // The old mappings go once both new ones exist, so a failure above leaves the current flash
    // memory in use.
    releaseMappings();
    mappedImage = image;
    mappedImageBytes = SIM_FLASH_FILE_BYTES;
    mappedOtp = otp;
    uint8_t *bytes = static_cast<uint8_t *>(image);
    if (fresh)
        std::memset(bytes, 0xFF, SIM_FLASH_FILE_BYTES);
    // The OTP area is not part of the file: it is anonymous memory that starts out erased at each
    // call.
    std::memset(otp, 0xFF, SIM_SPI_OTP_BYTES);
    SimFlashMemory m;
    m.nor = bytes;
    m.spi = bytes + SIM_NOR_BYTES;
    m.otp = static_cast<uint8_t *>(otp);
    setGiven(m);
    return true;
}

bool sim_flashShareMemory(std::string *error) {
    size_t bytes = SIM_FLASH_FILE_BYTES + SIM_SPI_OTP_BYTES;
    // A shared anonymous mapping stays common to parent and child after fork(), so both see the
    // same flash bytes. NOR, SPI and OTP lie in it one after another.
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        if (error)
            *error = std::string("cannot map shared memory for the flash: ") + std::strerror(errno);
        return false;
    }
    releaseMappings();
    mappedImage = p;
    mappedImageBytes = bytes;
    uint8_t *b = static_cast<uint8_t *>(p);
    std::memset(b, 0xFF, bytes);
    SimFlashMemory m;
    m.nor = b;
    m.spi = b + SIM_NOR_BYTES;
    m.otp = b + SIM_FLASH_FILE_BYTES;
    setGiven(m);
    return true;
}

void sim_flashCut(SimFlashChip chip, uint32_t n, uint32_t seed) {
    Faults &f = chip == simFlashNor ? nor.faults : spi.faults;
    uint32_t ops = chip == simFlashNor ? nor.ops : spi.ops;
    // `n` counts from now: after 5 operations, n = 1 arms number 6, the next one. Zero disarms.
    f.cutAt = n ? ops + n : 0;
    f.cutSeed = seed;
}

void sim_flashFail(SimFlashChip chip, uint32_t n) {
    Faults &f = chip == simFlashNor ? nor.faults : spi.faults;
    uint32_t ops = chip == simFlashNor ? nor.ops : spi.ops;
    f.failAt = n ? ops + n : 0;
}

void sim_flashClearFaults() {
    nor.faults = Faults{};
    spi.faults = Faults{};
}

uint32_t sim_flashOps(SimFlashChip chip) {
    return chip == simFlashNor ? nor.ops : spi.ops;
}

std::string sim_flashOpsText() {
    return "flash ops nor " + std::to_string(nor.ops) + " spi " + std::to_string(spi.ops);
}

const std::string &sim_spiFlashLog() {
    return spi.log;
}
const std::string &sim_norLog() {
    return nor.log;
}
void sim_flashClearLogs() {
    spi.log.clear();
    // The last token is cleared along with the log; otherwise a first frame equal to the last one
    // logged would go missing from the new log.
    spi.last.clear();
    nor.log.clear();
    nor.last.clear();
}

void sim_spiFlashSetProtection(uint8_t bp, bool bottom) {
    spi.bp = uint8_t(bp & 0xF);
    spi.bottom = bottom;
}

uint8_t sim_spiFlashStatus() {
    return spiStatus();
}

void sim_spiFlashPatchSfdp(uint32_t offset, uint8_t value) {
    // The patch lasts until the next power-on, when buildSfdp fills the table again.
    if (offset < sizeof spi.sfdp)
        spi.sfdp[offset] = value;
}

bool sim_norWriteProtected() {
    return (nor.wpRegs[0] & WP_BIT) != 0;
}
