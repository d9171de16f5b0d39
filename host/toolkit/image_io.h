// Loading and saving grey images: PGM/PPM, PNG (libpng) and JPEG (libjpeg).
//
// The format is recognised from the file's first bytes, not its name. Colour
// images are converted to grey (ITU-R BT.601 weights); alpha is dropped;
// 16-bit samples keep their high byte. A missing, corrupt, truncated or
// unsupported file yields false and a one-line message in `err`; no input
// can crash the loader. Images above 30000 pixels a side or 200 million
// pixels are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

bool image_load(const std::string &path, GreyImage &out, std::string &err);
bool image_load_memory(const uint8_t *data, size_t size, GreyImage &out, std::string &err);

bool image_save_pgm(const std::string &path, const GreyImage &img, std::string &err);
bool image_save_png(const std::string &path, const GreyImage &img, std::string &err);
// Baseline JPEG at the given quality (1..100); for tests of the loader.
bool image_save_jpeg(const std::string &path, const GreyImage &img, int quality, std::string &err);
// Picks PGM or PNG (or JPEG for .jpg/.jpeg) from the file name's extension; PNG when unknown.
bool image_save(const std::string &path, const GreyImage &img, std::string &err);
