// A parameter database built as at start-up (without the kernel), and
// commands run through the command intake with their answers collected.
#pragma once
#include <string>

#include "Norvane/cmd/cmd.h"
#include "Norvane/keyboard/language.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/event/event.h"
#include "Norvane/notify/notify.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "../sim/simtest.h"

namespace configtest {

inline std::string answer;

inline void collect(const char *text, int len) {
    answer.append(text, size_t(len));
}

// A start of the database (as at power-on); with keepStore on the settings
// store as the flash holds it (a restart), else on erased settings sectors.
inline void freshDatabase(bool keepStore = false) {
    configMgr_testReset(); // frees its texts before the heap starts again
    simtest::bootWithConsole();
    event_testReset();
    event_init();
    notify_testReset();
    notify_init();
    cmd_testReset();
    simtest::openSettingsStore(keepStore);
    readerInfo_init();
    userEvent_init();
    readerEmitter_init();
    language_init();
    configMgr_init();
    indicate_init();
    feedback_init();
    power_init();
    feedback_open();
    decoder_open(); // the decoder settings reach the library
    configMgr_open(configMgr_normal);
}

// Runs a command; its answer text in `answer`.
inline int run(const std::string &command, int level = 1) {
    answer.clear();
    std::string copy = command;
    return cmd_processCommand(copy.data(), int(copy.size()), level, collect);
}

} // namespace configtest
