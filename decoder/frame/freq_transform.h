// Amplitude spectrum of a grey window's gradient image, zero frequency at
// the centre: the MaxiCode locator and the frequency-based region analysis
// read module lattices from its peaks.
#pragma once

#include <cstdint>

struct DecoderContext;

// window: n x n grey bytes, row-major; n must be 128 (the transform size).
// On 0, *spectrum refers to n x n ints in the context's work area, row-major,
// the zero frequency at row n/2, column n/2. 999 when the time check fired
// (the reference is then left as it was); -1 for another n or no window.
int32_t lctmgs00(DecoderContext *ctx, const int32_t **spectrum, const uint8_t *window, int32_t n);

// As lctmgs00, but a window equal to the last one transformed here gets the
// stored spectrum again (the locator meets the same window from neighbouring
// scan lines). Without a time limit only: under one, every call transforms.
int32_t freq_spectrumReused(DecoderContext *ctx, const int32_t **spectrum, const uint8_t *window,
                            int32_t n);
