// Decoding rendered images through the library's interface: every result
// delivered by one KXD_Decode with its text and corners, and the status
// reports of the decode.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "image.h"

namespace qrfittest {

struct DecodedSymbol {
    std::string text;
    uint32_t symbology = 0;
    std::array<int32_t, 8> corners{}; // x0, y0 ... x3, y3 in image pixels
};

struct DecodeRun {
    int32_t rc = -1;
    std::vector<DecodedSymbol> results;
    std::vector<int32_t> statuses; // the status of each status callback
};

// Creates the decoder (once per call), enables QR Code, Micro QR and QR
// Model 1 (and the extra properties given as id, value pairs) and decodes
// the image. With `defaults` the symbologies stay as the library starts.
DecodeRun decodeImage(const GreyImage &img, const std::vector<std::pair<int, int32_t>> &extra = {},
                      bool defaults = false);

// For each result corner, the distance (the larger of the x and y
// differences, in pixels) to the nearest of the truth corners.
std::array<double, 4> cornerErrorList(const DecodedSymbol &s, const std::array<double, 8> &truth);

} // namespace qrfittest
