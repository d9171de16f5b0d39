// The settings on a reader as it stands after start: the parameter
// database built with the factory defaults and the decode manager open,
// so that the default source is active (settings that restart the decode
// mode find it running).
#pragma once

#include "../config/config_support.h"
#include "Norvane/decodeMgr/decodeMgr.h"

namespace settingstest {

inline void freshReader() {
    decodeMgr_testReset();
    decodeMgr_init();
    configtest::freshDatabase();
    decodeMgr_open();
}

} // namespace settingstest
