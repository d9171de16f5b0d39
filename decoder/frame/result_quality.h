// The untouched quality figures of a decode result. Kept apart from
// result.h, which nearly every file of the library includes.
#pragma once

#include "frame/result.h"

// Puts the quality and the two correction counts back to their untouched
// values (100, -1, -1): a new result starts from them, and a failed attempt
// clears its own figures so that a reader of another symbology later in the
// decode does not deliver with them.
inline void result_resetQuality(DecodeResult &r) {
    r.quality = 100;
    r.auxWord1 = -1;
    r.auxWord2 = -1;
}
