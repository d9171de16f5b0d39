#include "utils/exceptionThumb.h"

#include "hw_access.h"
#include "hw_port.h"

namespace {
void enterThumb() {
    hw_setCpsr(hw_getCpsr() | HW_PSR_T);
}
} // namespace

void exceptionThumb_undefinedInstruction() {
    enterThumb();
    hw_undefinedInstruction();
}

void exceptionThumb_prefetchAbort() {
    enterThumb();
    hw_branchTo(exceptionThumb_unmappedAddress);
}

void exceptionThumb_dataAbort() {
    enterThumb();
    hw_write8(exceptionThumb_unmappedAddress, 1);
    // The store does not complete: the abort handler resets the reader.
    for (;;)
        hw_burn(64);
}
