// This product's hooks at the end of the board map's operations: it takes
// the common results as they are.
#include "common/io/ioCommon.h"

void io_initComplete() {}
void io_setupInputComplete(InputID) {}
void io_setupOutputComplete(OutputID) {}
uint32_t io_getHardwareRevisionComplete(uint32_t v) {
    return v;
}
bool io_isCabledComplete(bool v) {
    return v;
}
io_WakeType io_getWakeupTypeComplete(io_WakeType v) {
    return v;
}
