#include "camera_support.h"

#include "../sim/simtest.h"
#include "Norvane/output/output.h"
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
    pending_clear();
    camera_testReset();
    sim_sensorSetImages({});
    sim_sensorSetNoise(0, 0);
    lines.clear();
    sim_setTrace(collect, nullptr);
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

std::vector<std::string> writes(const std::string &device) {
    std::vector<std::string> out;
    std::string head = " " + device + " w ";
    for (const std::string &l : lines) {
        size_t at = l.find(head);
        if (at == std::string::npos || l.find(" r", at + head.size()) != std::string::npos)
            continue;
        out.push_back(l.substr(at + head.size()));
    }
    return out;
}

bool touched(const std::string &address) {
    for (const std::string &l : lines)
        if (l.rfind("i2c " + address + " ", 0) == 0)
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
