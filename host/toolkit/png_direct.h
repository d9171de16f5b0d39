// Reading the common PNG layouts without libpng: 8-bit grey, grey with
// alpha, RGB and RGBA, not interlaced. The chunks are walked and checked
// here (every checksum, the header's fields, lengths and order), the image
// data is inflated in one call (libdeflate) straight into the image's own
// storage, and the rows are unfiltered and turned to grey in place: the same
// pixels libpng gives with the transforms codec_loadPng asks of it.
//
// Any other file, and any file with something unusual or wrong about it, is
// declined and left to libpng, which reads it or refuses it with its own
// message; so a file this reader takes is one libpng reads to the same
// pixels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image.h"

// Decodes `data` into `out` (reusing its storage) and returns true, or
// declines with false, `out` then holding no image.
bool pngdirect_load(const uint8_t *data, size_t size, GreyImage &out);
