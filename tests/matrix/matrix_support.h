// Helpers shared by the matrix toolbox tests.
#pragma once

#include <memory>

#include "frame/context.h"

// A zeroed decoder context on the heap (it is several megabytes).
inline std::unique_ptr<DecoderContext> makeMatrixContext() {
    return std::unique_ptr<DecoderContext>(new DecoderContext());
}
