#include "Norvane/configMgr/configMgr.h"

namespace {
uint32_t nextModuleID = 1;
}

uint32_t configMgr_handleModuleID(uint32_t *uniqueID) {
    if (*uniqueID == 0)
        *uniqueID = nextModuleID++;
    return *uniqueID;
}
