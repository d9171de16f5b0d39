// The firmware's camera on the simulated board: a fresh power-on with the
// chosen sensor, the outputs and the camera layer initialised, and the
// board's trace (I2C transfers, trace lines) kept as lines.
#pragma once
#include <string>
#include <vector>

#include "hal/camera.h"
#include "sim.h"

namespace camtest {

// Power-on, console, outputs and camera_init on a board with `sensor`.
void boot(SimSensorModel sensor);
// The trace since boot (or the last clear).
const std::vector<std::string> &trace();
void clearTrace();
// The payloads ("30 12 00 2E") of the writes to the device of that name
// (register address first), without the address probes; reads leave out.
std::vector<std::string> writes(const std::string &device);
// Whether any transfer reached the device's address (acknowledged or not).
bool touched(const std::string &address);
// The console output since boot (or the last clear).
std::string console();
void clearConsole();
// A grey image as the sensor's scene.
SimImage simImage(int width, int height, const std::vector<uint8_t> &pixels);

} // namespace camtest
