/*
 * Gives each test a simulated board whose flash bytes live in the fixture's vectors, so a second
 * boot sees what the first one wrote. Halts are thrown as Halt for halts() to catch, and trace
 * lines reach the fixture through the file-level current.
 */
#include "support/flash_board.h"
#include "common/init/initCommon.h"

namespace flashtest {

namespace {
FlashBoard *current = nullptr;
}

void FlashBoard::SetUp() {
    current = this;
    SimFlashMemory m;
    m.nor = nor.data();
    m.spi = spi.data();
    m.otp = otp.data();
    sim_flashSetMemory(m);
    boot();
}

void FlashBoard::TearDown() {
    // The hooks and the vectors are detached from the simulator here, because the fixture's memory
    // goes away after the test.
    sim_setHaltHandler(nullptr);
    sim_setTraceSink(nullptr, nullptr);
    sim_flashSetMemory(SimFlashMemory{});
    current = nullptr;
}

void FlashBoard::boot(SimSpiFlashModel model) {
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.spiFlash = model;
    simtest::boot(cfg);
    sim_setHaltHandler([](SimHaltCause cause, const char *detail) {
        throw Halt{cause, detail ? detail : ""};
    });
    sim_setTraceSink(
        [](void *, const char *text) {
            if (current)
                current->traced.push_back(text);
        },
        nullptr);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    init_serialFlash();
    // Clearing last keeps the output of the bring-up out of what the test examines.
    sim_clearDebugOutput();
    sim_flashClearLogs();
    traced.clear();
}

void FlashBoard::openWatchdog() {
    wdt_open(nullptr, nullptr);
}

size_t FlashBoard::tracedCount(const std::string &line) const {
    size_t n = 0;
    for (const std::string &t : traced)
        n += t == line;
    return n;
}

std::vector<std::string> tokens(const std::string &log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        // "A, B" splits at 1 and resumes at 3; an empty log gives no tokens.
        size_t comma = log.find(", ", at);
        out.push_back(log.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? log.size() : comma + 2;
    }
    return out;
}

size_t countOf(const std::vector<std::string> &list, const std::string &token) {
    size_t n = 0;
    for (const std::string &t : list)
        n += t == token;
    return n;
}

} // namespace flashtest
