// Stand-ins for the image records of the scenes and the AGC until those
// modules land: only the fields the decoder adapter's
// analyses read and write, in the modules' own order (delete each record
// when its module defines it).
#pragma once
#include <cstdint>

#include "common/rectangle.h"
#include "hal/camera.h"

// What the analyses of one field found.
typedef struct AgcResults_ {
    int edge, glareFactor, quality, percent, scalePercent, mid_percent;
    int imageBrightness, lightPercent, edgeCountV, edgeCountH;
    uint16_t exposure_us;
    uint8_t gain_percent, illum_percent;
} AgcResults;

// One field's view of a captured frame.
typedef struct AgcImageField_ {
    const ImageField_ *region; // the camera field
    Rectangle_ dwoi;           // decode window of interest
    uint8_t *pixels;           // the field's first pixel in the frame buffer
    uint32_t fullImageWidth;   // line stride in pixels
    uint16_t x, y, width, height;
    uint32_t size;
    AgcResults_ agcResults;
} AgcImageField;

// The AGC's settings that the analyses read (contrast window 13-17):
// ERR_NOTSUPP until the AGC lands, so the whole field is analysed.
int agc_getParam(int index, intptr_t *value);
