// The AGC's test board: the capture path of the capture tests with the
// AGC, the scenes and the configuration as at start-up (the factory
// settings pushed into every owner), the main and decode tasks' queues
// kept for the events the scene manager posts, and fields of plain grey
// images for the measurements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcModes.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "capture_support.h"
#include "sim.h"

namespace agctest {

// Power-on with the AR0130, the configuration open, the capture path open
// (its connection test took the first capture); the capture log cleared
// unless `keepLog`.
void boot(bool keepLog = false);
// A configuration command as the host sends it (without "++++"); its
// result.
int run(const std::string &command);
// A number read with a get command ("AGFXGBP"): the answer's first quoted
// value; INT32_MIN when none came (a hidden row is not answered).
int32_t getNumber(const std::string &command);
// The events posted to the main task (group 1) and the decode task
// (group 3) since the last call, as type codes.
std::vector<uint32_t> takeEvents();

// A plain grey image with its field: the field's window over the whole
// image, its pixels the image's (the vector must outlive the field).
struct Frame {
    std::vector<uint8_t> pixels;
    AgcImageField_ field{};
    Frame(int width, int height, uint8_t grey);
    uint8_t &at(int x, int y) { return pixels[size_t(y) * size_t(field.width) + size_t(x)]; }
};

// The trace lines of the AGC ("agc ...") in the capture log from `from` on.
std::vector<std::string> agcLines(int from = 0);

} // namespace agctest
