// The capture path on the simulated board: the camera tests' board set-up
// plus the event queue of the decode task, the periodic scheduler, the
// aimer, the illumination, the capture engine and the capture module, and
// one log of what the board shows (trace lines and PWM outputs by name).
#pragma once
#include <string>
#include <vector>

#include "Norvane/capture/capture.h"
#include "sim.h"

namespace captest {

// Power-on with `sensor`, every module of the capture path initialised;
// capture_open is left to the test. Faults of the engine model cleared.
void boot(SimSensorModel sensor);
// Trace lines ("capture start 1280x960 light 1.00", "capture end") and
// PWM changes ("pwm aimer off low", "pwm 2 25000 Hz 40 %") in order.
const std::vector<std::string> &log();
void clearLog();
// The index of the first log line at or after `from` that begins with
// `prefix`; -1 when none.
int find(const std::string &prefix, int from = 0);
// Lets virtual time run `ms`, serving the decode task's capture events
// and the periodic scheduler each millisecond.
void run(uint32_t ms);
// What the message log (and the error log, kept there without a file
// system) holds.
std::string messages();
// The boot's scene: the bypass mode at the sensor's set-up exposure, unity
// gain and full light on the default channel (allocated at the first call).
SceneRequest_ *scene();
// Scenes allocated from the configuration (pictures' scenes) in the bypass
// mode at the boot scene's values: their captures show the scene's grey
// levels as they are.
void configureBypass();
// A zint symbol's grey image (empty in a build without image codecs).
SimImage zintImage(const std::string &args);
// A capture of `type` over `woi` with the boot's scene, waited for.
CaptureImage_ *grab(int type, Rectangle woi);
// The bytes of an image's first buffer (width x height of its window).
std::vector<uint8_t> pixels(CaptureImage_ *img);

} // namespace captest
