// Stand-ins for the point-of-sale payloads that the main task calls until
// they land: the formatting leaves the data as it is (a 3-byte placeholder
// suffix on the serial side).
#pragma once
#include <cstdint>

// The suffix written at `out` (or only measured when it is null): its length.
int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t symbology, int modifier);
int usbIbmPos_format(char *buffer, uint32_t symbology, int modifier, int length);
