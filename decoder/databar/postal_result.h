// Helpers shared by the postal symbology decoders.
#pragma once

#include <cstdint>

#include "databar/postal.h"
#include "kxd.h"

struct DecoderContext;

constexpr int32_t KXD_STOP_CODE = KXD_STOP;

// Exchanges ascender and descender states (a string read upside down).
void postal_swapAscDesc(PostalBarStates &s);
// Reverses the bar order.
void postal_reverse(PostalBarStates &s);
// Writes the text, symbology bit and AIM identifier ]X<modifier>.
void postal_setResult(DecoderContext *ctx, const char *text, int32_t length, uint32_t symbologyEx,
                      char modifier);
