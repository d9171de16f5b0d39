// The I2C driver's synchronous path over the bus model: 1,000 writes of
// one 16-bit word to a 16-bit register at 400 kHz (the sensors' form).
#include <benchmark/benchmark.h>

#include "common/start.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "sim.h"

namespace {

I2C_Dev *openSensor() {
    static I2C_Dev *dev = nullptr;
    if (dev)
        return dev;
    SimConfig cfg;
    cfg.echoConsole = false;
    sim_powerOn(cfg);
    // The boot code sets up the heap the driver's device copies come from.
    start_setEntries(nullptr, nullptr);
    reset();
    sim_i2cAddDevice(0x20, 2, 2);
    i2c_init();
    static I2C_Dev desc{};
    desc.freq = 400000;
    desc.devWrAddress = 0x20;
    desc.devRdAddress = 0x21;
    desc.addressMode = i2c_addrMode16bit;
    desc.dataMode = i2c_dataMode16bit;
    dev = i2c_open(&desc);
    return dev;
}

void BM_I2cThousandWordWrites(benchmark::State &state) {
    I2C_Dev *dev = openSensor();
    uint16_t word = 0x1234;
    I2C_Request req{};
    req.data = reinterpret_cast<uint8_t *>(&word);
    req.len = 2;
    int failures = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 1000; ++i) {
            req.regAddress = 0x3000 + i;
            failures += i2c_write(dev, &req) != 0;
        }
        sim_i2cClearBusLog();
    }
    if (!dev || failures)
        state.SkipWithError("a write failed");
}
BENCHMARK(BM_I2cThousandWordWrites)->Unit(benchmark::kMillisecond);

} // namespace
