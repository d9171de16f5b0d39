// The flash chips on a powered board: the test's own memory behind both
// chips (kept across power-on), the interrupt layer with its 1 ms tick,
// the console, and the serial flash drivers registered as the low-level
// start-up registers them. Halts (a flash cut, the watchdog) come back to
// the test as their cause.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/simtest.h"
#include "drivers/flash/flash_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "sim.h"

namespace flashtest {

constexpr uint64_t ms = SIM_CYCLES_PER_MS;

struct Halt {
    SimHaltCause cause = simHaltPowerOff;
    std::string detail;
};

class FlashBoard : public ::testing::Test {
  protected:
    std::vector<uint8_t> nor = std::vector<uint8_t>(SIM_NOR_BYTES, 0xFF);
    std::vector<uint8_t> spi = std::vector<uint8_t>(SIM_SPI_FLASH_BYTES, 0xFF);
    std::vector<uint8_t> otp = std::vector<uint8_t>(SIM_SPI_OTP_BYTES, 0xFF);
    std::vector<std::string> traced; // the trace lines of the models and drivers

    void SetUp() override;
    void TearDown() override;
    // Power on (the chips keep their bytes) and bring up the drivers up to
    // the serial flash's registration.
    void boot(SimSpiFlashModel model = simSpiFlashMx25l12855f);
    // The watchdog running as the firmware runs it (5 s); a reset halts.
    void openWatchdog();
    // Runs `f`; true when the run halted meanwhile (its cause in *halt).
    template <class F> bool halts(F f, Halt *halt) {
        try {
            f();
        } catch (const Halt &h) {
            if (halt)
                *halt = h;
            return true;
        }
        return false;
    }
    size_t tracedCount(const std::string &line) const;
    static uint64_t now() { return sim_now(); }
};

// Tokens of a model's command log.
std::vector<std::string> tokens(const std::string &log);
size_t countOf(const std::vector<std::string> &list, const std::string &token);

} // namespace flashtest
