// Images and property access for the analysis tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "render.h"
#include "support/decoder_harness.h"

// A plain grey image.
GreyImage uniformImage(int width, int height, int level);
// Horizontal or vertical stripes of `period` pixels (a sine from 40 to 210).
GreyImage stripeImage(int width, int height, int period, bool vertical);
// A smooth random texture with grey levels in [low, high] (fixed seed).
GreyImage textureImage(int width, int height, int low, int high, uint32_t seed);
// A disc of `level` centred at (cx, cy) with radius r painted into img.
void paintDisc(GreyImage &img, double cx, double cy, double r, int level);
// A zint symbol rendered into a width x height image at its centre.
GreyImage symbolImage(const std::string &type, const std::string &data, int width, int height,
                      double module, double angle, double blur = 0, double noise = 0,
                      double illumination = 0, uint32_t seed = 1);
// A scene without a symbol: the toolkit's background texture, blur, noise
// and uneven light.
GreyImage blankScene(int width, int height, double texture, double blur, double noise,
                     double illumination, uint32_t seed);

// Hands the image to the library (properties 0-3).
void describeImage(TestDecoder &d, const GreyImage &img);
// The value of a property read through KXD_Get.
int32_t getInt(TestDecoder &d, int id);
// Sets the AGC window (302-305).
void setWindow(TestDecoder &d, int x, int y, int width, int height);
