// A decoder context for tests that call the library's routines directly.
#pragma once

#include <memory>

#include "frame/context.h"

// A context on the heap (it is several megabytes) with every byte zero, and
// the fake clock held still at 1000 ms, so that the decoder's time checks
// never fire. Callers set what their routines read.
std::unique_ptr<DecoderContext> zeroedContext();
