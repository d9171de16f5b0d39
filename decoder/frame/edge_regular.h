// Edge-list regularisation: repairs the edge list of a timing-pattern probe
// (alternating dark and light modules) by estimating the module pitch,
// inserting missed edges and completing the ends.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

// derivative: the probe's derivative array (probe->length samples); T: the
// extremum threshold in derivative units; selector below 4 refines with
// 2T/3, otherwise 4T/5; endMode 0 or 1; expected: the module count of the
// side, 0 when not known. Returns the new width count; 0 when it declines
// (lists unchanged); the old count when it gives up (lists restored).
// Entries 256-511 of the slot's widths and edges hold the lists as they were
// at the start.
int32_t poemrv00(const int32_t *derivative, ProbeEdgeSlot *slot, const EdgeProbe *probe, int32_t T,
                 int32_t selector, int32_t endMode, int32_t expected);
