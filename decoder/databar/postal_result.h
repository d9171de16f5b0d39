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

// The scan driver dispatches the strings of many line sets of one
// candidate, most of them misread, until one decodes: `scanned` strings
// are corrected with a margin left for detection. Four check symbols
// correct two symbols and then detect nothing more: a string of 25
// symbols (Canada Post, 79 bars) misread anywhere lies within two symbols
// of some codeword once in 14, within one once in 10,000. Scanned strings
// with four check symbols (Australia Post, Canada Post but 56 bars) are
// corrected by one symbol at most. Canada Post's trailing number (56 bars)
// lies outside the check symbols: a scanned string that needed correction
// shows its bars misread, so the number is read only from one that needed
// none. A string given once is corrected as far as its check symbols go.
int32_t postal_australiaPost(DecoderContext *ctx, bool scanned);
int32_t postal_canadaPost(DecoderContext *ctx, bool scanned);
// postal_dispatchStates and psacdc00 (which dispatch strings given once)
// for scanned strings or not.
int32_t postal_dispatch(DecoderContext *ctx, int32_t twoState, bool scanned);
int32_t postal_decodeStates(DecoderContext *ctx, int32_t comparison, int32_t base, int32_t mode,
                            int32_t reuse, bool scanned);
