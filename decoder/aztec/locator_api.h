// Entry points of the bull's-eye test and the Aztec and MaxiCode locators
// that the search calls.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Bull's-eye validation along rays from the candidate point (x, y pixels)
// with the line direction (dx, dy). Fills the centre, three ring points,
// a direction (Q10) and a size. 999 stop, -1 or -3 none, else a class.
int32_t lctavl00(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre, FixPoint points[3],
                 int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 int32_t shifted);
// Aztec locating from a scan-line candidate (LocatorId 21): the probe and
// edge slot 1 hold the scan line along (scanX, scanY); (crossX, crossY)
// runs across it; the two run means in tenths; variant 1 for the
// polarity-reversed pattern.
int32_t lctavf00(DecoderContext *ctx, EdgeProbe *probe, int32_t *found, int32_t scanX,
                 int32_t scanY, int32_t crossX, int32_t crossY, int32_t runMean5, int32_t runMean4,
                 int32_t variant);
// Aztec locating from a bull's-eye region (LocatorId 21).
int32_t lctarf00(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx, int32_t dy,
                 int32_t size);
// MaxiCode locating and decoding (LocatorId 22, polarity 1).
int32_t lctmfo00(DecoderContext *ctx, FixPoint centre, int32_t size);
