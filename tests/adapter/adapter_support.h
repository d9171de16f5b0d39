// The adapter on a booted simulated chip: frames with zint symbols, and a
// stand-in for the library's search that delivers made-up results.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "image.h"

namespace adaptertest {

// Whether zint's PNG files can be read (the image codecs are built).
bool zintPngAvailable();

// A 1280 x 960 frame (grey 200) with zint's PNG of the symbol (rendered
// by the zint command) at (x, y); the PNG's size in *w, *h when given.
// Without the codecs the frame stays plain.
GreyImage zintFrame(const std::vector<std::string> &zintArgs, int x = 560, int y = 420,
                    int *w = nullptr, int *h = nullptr);

// A result the stand-in search delivers.
struct FakeResult {
    int32_t status = 100;
    std::string raw;
    std::string formatted;
    uint32_t symbology = 0x2000;
    uint32_t symbologyEx = 0;
    int32_t corners[8] = {540, 520, 540, 440, 740, 440, 740, 520};
    int32_t saPosition = 0, saCount = 0, saParity = 0;
    int32_t quality = 100, focusQuality = 0;
};

// The stand-in search: each decode delivers `results` through the result
// callback, then calls the status and progress callbacks until the stop
// property is set or `maxTicks` rounds have passed. null: the library's
// own search.
struct FakeSearch {
    std::vector<FakeResult> results;
    int maxTicks = 0;
    int operateCalls = 0;
    int rounds = 0;
};
void useFakeSearch(FakeSearch *search);

// Decodes the frame's whole window into `out` (cleared first) with at
// most maxNewDecodes new results; the library's result.
int decodeFrame(const GreyImage &frame, Decoder_Decodes &out, uint32_t maxNewDecodes = 1);

// A library property as an integer, and a text property (803-809).
int32_t libraryInt(int id);
std::string libraryText(int id);

// The virtual milliseconds of the simulated chip.
uint32_t nowMs();

} // namespace adaptertest
