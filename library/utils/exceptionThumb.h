// Three tiny routines in Thumb state that provoke the processor
// exceptions for the debug menu's exception test; each ends in the
// exception handling of the boot code (report and reset).
#pragma once
#include <cstdint>

enum : uint32_t { exceptionThumb_unmappedAddress = 0x60000000 };

[[noreturn]] void exceptionThumb_undefinedInstruction();
[[noreturn]] void exceptionThumb_prefetchAbort();
[[noreturn]] void exceptionThumb_dataAbort();
