/*
 * Starts the firmware on a simulated board for the camera tests and records what the board does.
 * Trace lines and I2C transfers go through one collector into one shared list, which keeps them in
 * the order they happened. The query functions search that list, while the console text is kept by
 * the simulator and cleared separately. A test boots first, since booting resets the drivers and
 * empties both records.
 */
#include "camera_support.h"

#include <cctype>

#include "../sim/simtest.h"
#include "Norvane/output/output.h"
#include "common/io/ioCommon.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "common/pending_calls.h"

namespace camtest {
namespace {
std::vector<std::string> lines;
void collect(void *, const char *line) {
    lines.push_back(line);
}
} // namespace

void boot(SimSensorModel sensor) {
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.sensor = sensor;
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    gpio_init();
    pwm_init();
    i2c_init();
    io_init();
    // Pending calls, camera state, scene and noise are reset so that nothing carries over from an
    // earlier boot in the same process.
    pending_clear();
    camera_testReset();
    sim_sensorSetImages({});
    sim_sensorSetNoise(0, 0);
    // Emptied before the two start-up calls below, so their transfers stay in the trace; the
    // console is cleared after them.
    lines.clear();
    sim_setTraceSink(collect, nullptr);
    sim_i2cObserve(collect, nullptr);
    output_init();
    camera_init();
    sim_clearDebugOutput();
}

const std::vector<std::string> &trace() {
    return lines;
}
void clearTrace() {
    lines.clear();
}

namespace {
// The bus address of each device the tests name.
std::string addressOf(const std::string &device) {
    if (device == "ar0830")
        return "0x6c";
    if (device == "tc35874x")
        return "0x1c";
    // Any other name gets this address, so a device elsewhere on the bus needs its own case above.
    return "0x20";
}
} // namespace

// The bus trace "i2c 0x20 w 301a: 10 dc" becomes "30 1A 10 DC".
std::vector<std::string> writes(const std::string &device) {
    std::vector<std::string> out;
    std::string head = "i2c " + addressOf(device) + " w ";
    for (const std::string &l : lines) {
        if (l.rfind(head, 0) != 0)
            continue;
        std::string rest = l.substr(head.size());
        size_t colon = rest.find(':');
        // Only four-digit register addresses pass; a line without a colon is skipped too.
        if (colon != 4)
            continue;
        std::string bytes = rest.substr(0, 2) + " " + rest.substr(2, 2) + rest.substr(colon + 1);
        for (char &c : bytes)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        out.push_back(bytes);
    }
    return out;
}

bool touched(const std::string &address) {
    std::string lower = address;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string &l : lines)
        if (l.rfind("i2c 0x" + lower + " ", 0) == 0)
            return true;
    return false;
}

std::string console() {
    return sim_debugOutput();
}
void clearConsole() {
    sim_clearDebugOutput();
}

SimImage simImage(int width, int height, const std::vector<uint8_t> &pixels) {
    SimImage img;
    img.width = width;
    img.height = height;
    img.pixels = pixels;
    return img;
}

} // namespace camtest
