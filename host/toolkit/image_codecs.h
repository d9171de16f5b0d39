// PNG and JPEG coding for the image file functions (image_io.cpp). A build
// without libpng and libjpeg (the 32-bit ARM user-space build) links
// nocodecs/image_codecs_none.cpp instead, whose functions refuse with a
// message, so PGM and PPM files still load there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image.h"

constexpr long kImageMaxSide = 30000;
constexpr long long kImageMaxPixels = 200LL * 1000 * 1000;

// ITU-R BT.601 grey of an RGB sample.
inline uint8_t image_greyOf(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Whether this build reads and writes PNG and JPEG files.
extern const bool image_codecsAvailable;

// Decode a whole file into `out`, reusing its pixel storage; a PNG file that
// fails leaves `out` empty.
bool codec_loadPng(const uint8_t *data, size_t size, GreyImage &out, std::string &err);
// codec_loadPng through libpng alone, as it reads every file the direct
// reader (png_direct.h) declines; for tests that compare the two.
bool codec_loadPngWithLibpng(const uint8_t *data, size_t size, GreyImage &out, std::string &err);
bool codec_loadJpeg(const uint8_t *data, size_t size, GreyImage &out, std::string &err);
// Write `img` to the open file `f`; false with a message (possibly empty) on failure.
bool codec_writePng(FILE *f, const GreyImage &img, std::string &message);
bool codec_writeJpeg(FILE *f, const GreyImage &img, int quality, std::string &message);
