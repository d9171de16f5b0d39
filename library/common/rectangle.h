// A rectangle of the image in pixels: the crop of an uploaded image and the
// decode window of a camera field.
#pragma once

#include <cstdint>

typedef struct Rectangle_ {
    int32_t x, y, width, height;
} Rectangle;
