// The product's ends of the debug task: two blank entries after the
// general commands; the phase hooks do nothing.
#include "common/debugTask/debugTask.h"

namespace {

void debug_null() {
    utility_printStrNoCR("\n\r*** debug_null ****\n\r");
}

const Cmds productSpecificDebugCmds[] = {
    {"                     ", debug_null, nullptr},
    {"                     ", debug_null, nullptr},
    {nullptr, nullptr, nullptr},
};

} // namespace

const Cmds *debug_getProductSpecificCommands() {
    return productSpecificDebugCmds;
}

void debug_initComplete() {}
void debug_openComplete() {}
void debug_runComplete() {}
