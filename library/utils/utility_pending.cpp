// Stand-in for the console print routines until the console utilities land:
// text goes straight to the debug port, followed by CR LF.
#include "utils/utility_pending.h"

#include <cstring>

#include "hw_port.h"

void utility_printStr(const char *text) {
    hw_debugWrite(text, std::strlen(text));
    hw_debugWrite("\r\n", 2);
}
