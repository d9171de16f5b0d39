// Stand-in declarations of the modules that the start-up sequences call and
// that are not built yet: none are left. The header still brings the input
// and controls interfaces to the files that include it.
#pragma once
#include <cstdint>

#include "Norvane/input/input.h"
#include "common/controls/controls.h"
