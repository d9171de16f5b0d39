// Image analyses for the exposure control and the operation modes: the
// window they read, the spectrum and width-sequence tests of the region
// analysis, the specular-reflection detector and the motion detector.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecoderContext;

// A window of an image, clipped to it.
struct AnalysisWindow {
    int32_t x, y, width, height;
};

// The AGC window (properties 302-305) clipped to an image of the given
// size; a width or height of 0 reaches to the image's edge.
AnalysisWindow analysisWindow(const DecoderContext *ctx, int32_t imageWidth, int32_t imageHeight);

// Mean edge amplitude along `lines` parallel probe lines (see exposure.cpp).
int32_t meanEdgeAmplitude(DecoderContext *ctx, struct EdgeProbe *probe, int32_t startX,
                          int32_t startY, int32_t dx, int32_t dy, int32_t *countOut, int32_t length,
                          int32_t lines, int32_t ceiling);

// Region analysis helpers.
int32_t widthWindowsMatch(const int32_t *a, const int32_t *b);
int32_t widthSequencesMatch(const int32_t *a, int32_t countA, const int32_t *b, int32_t countB);
// Peak class of a spectrum bin (1 isolated, 2 on a ray to the centre, 4
// inside a broad area); the spectrum is 128 x 128, zero frequency at 64, 64.
int32_t classifySpectrumPeak(const int32_t *spectrum, int32_t x, int32_t y, int32_t value,
                             int32_t radius);
// Decision of the spectrum analysis on a 128 x 128 spectrum.
int32_t analyseSpectrum(const int32_t *spectrum);
// Spectrum of the analysis window (at most 128 x 128, inside the image,
// padded with its edge pixels to 128 x 128); null when refused.
const int32_t *ptengs00(DecoderContext *ctx);

// Specular-reflection detector. `work` holds the sampling map and its
// histogram in its first kSpecularMapBytes and the contour store behind
// them; with `secondWork` given, `work` is the contour store and
// `secondWork` the map. Result codes: -1 bad arguments, else 10..60.
int32_t detectSpecular_run(const uint8_t *image, int32_t width, int32_t height, int32_t stride,
                           uint8_t *work, size_t workBytes, uint8_t *secondWork, size_t secondBytes,
                           int32_t cameraProfile);

// Motion detector: mode -1 takes the current frame as reference (-1);
// 0-3 compare with it (1 motion, 0 none). A frame too small for the windows
// gives 0; a frame of another size than the reference becomes the new
// reference (-1).
int32_t vzMotion_detect(DecoderContext *ctx, int32_t mode);
