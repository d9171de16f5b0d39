/*
 * Brings up the simulated board with the capture path and gives the tests one log, one scene and a
 * way to step time. boot has to come first: it resets and initialises the modules and forgets the
 * cached scene. After that the trace and PWM callbacks append to the shared log as things happen.
 * run moves virtual time and passes queued events to the engine, while grab captures with the
 * cached scene and pixels copies the image out.
 */
#include "capture_support.h"

#include <cstdio>
#include <cstdlib>

#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcModes.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/target/target.h"
#include "camera_support.h"
#include "common/illum/illum.h"
#include "common/os/osCommon.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "image_io.h"
#include "rt/rtCircBuf.h"
#include "support/temp_dir.h"

namespace captest {
namespace {

std::vector<std::string> lines;
SceneRequest_ *bypassScene = nullptr;
// The AR0130's exposure after its register set-up (233 rows of 6600/143000 µs).
constexpr int setUpExposure_us = 5050;
RTCircBuf decodeRing;
Event decodeStorage[maxQueuedEvents];

void traceLine(void *, const char *text) {
    lines.push_back(text);
}

void pwmChanged(void *, int channel, const SimPwmOutput &out) {
    const char *name = sim_pwmName(channel);
    std::string who = name ? name : std::to_string(channel);
    lines.push_back("pwm " + who + " " + sim_pwmOutputText(out));
}

// Drains group 3, which boot ties to decodeRing, until event_none comes back. Events of other
// types are taken out and dropped.
void serveDecodeQueue() {
    for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
        if (e.type == event_cimceNextCapture)
            cimce_doNextCapture();
}

} // namespace

void boot(SimSensorModel sensor) {
    camtest::boot(sensor);
    // Cleared after the board's own boot, so a test starts without those lines; whatever the
    // initialisations below trace stays in the log.
    lines.clear();
    sim_setTraceSink(traceLine, nullptr);
    sim_pwmObserve(pwmChanged, nullptr);
    sim_cimceClearFaults();
    log_testReset();
    event_testReset();
    event_init();
    rtCircBufInit(&decodeRing, decodeStorage, sizeof decodeStorage);
    event_addQueue(3, &decodeRing);
    periodic_init();
    target_testReset();
    target_open();
    illum_testResetLayer();
    illum_platformInit();
    cimce_testReset();
    cimce_init();
    agc_testReset();
    agc_init();
    agcMode_testReset();
    agcMode_init();
    sceneMgr_testReset();
    sceneMgr_init();
    // The scene belonged to the scene manager's state before its reset, so the next scene() has to
    // allocate a new one.
    bypassScene = nullptr;
    capture_testReset();
    capture_init();
}

const std::vector<std::string> &log() {
    return lines;
}
void clearLog() {
    lines.clear();
}

// rfind at position 0 can match only at the line's start. A negative `from` counts as 0, and one
// past the end gives -1.
int find(const std::string &prefix, int from) {
    for (size_t i = size_t(from < 0 ? 0 : from); i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return int(i);
    return -1;
}

void run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
        serveDecodeQueue();
        periodic_execute();
    }
}

std::string messages() {
    uint32_t used = 0;
    const uint8_t *p = log_messageLog(&used);
    return std::string(reinterpret_cast<const char *>(p), used);
}

namespace {
void bypassValues() {
    agcModeBypass_setParam(agcModeBypassParam_bypassIllumination, 100);
    agcModeBypass_setParam(agcModeBypassParam_bypassExposure, setUpExposure_us);
    agcModeBypass_setParam(agcModeBypassParam_bypassGain, 0);
}
} // namespace

SceneRequest_ *scene() {
    // One scene per boot: allocating a scene stops every capture request.
    if (!bypassScene) {
        bypassValues();
        bypassScene = sceneMgr_allocRequest(agcMode_bypass, agcMode_bypass);
    }
    return bypassScene;
}

void configureBypass() {
    bypassValues();
    sceneMgr_setParam(sceneMgrParam_setMode, reinterpret_cast<uintptr_t>("BY"));
}

SimImage zintImage(const std::string &args) {
    TempDir dir("kx_capture");
    std::string path = dir.file("symbol.png");
    // `args` stays unquoted so that the shell splits it into options; a caller must quote anything
    // special to the shell itself.
    std::string cmd = "zint " + args + " -o '" + path + "' >/dev/null";
    SimImage img;
    if (std::system(cmd.c_str()) != 0)
        return img;
    GreyImage grey;
    std::string err;
    if (!image_load(path, grey, err))
        return img;
    img.width = grey.width;
    img.height = grey.height;
    img.pixels = grey.pixels;
    return img;
}

// The request behind the image stays with the caller, who ends it with capture_freeRequestFromImg.
CaptureImage_ *grab(int type, Rectangle woi) {
    CaptureDescriptor_ d;
    capture_initCaptureDescriptor(&d, type, capture_Both_Fields);
    d.woi = woi;
    CaptureForm_ form{};
    capture_initCaptureForm(&form, &d, -1);
    return capture_getImage(&form, scene(), false);
}

std::vector<uint8_t> pixels(CaptureImage_ *img) {
    CaptureBuffer_ *b = capture_firstBuffer(img);
    if (!b)
        return {};
    size_t n = size_t(img->capture.woi.width) * size_t(img->capture.woi.height);
    // SSL halves both width and height: a 256 x 160 window gives 10240 bytes, not 40960.
    if (b->type & capture_typeSSL_bit)
        n /= 4;
    return std::vector<uint8_t>(b->camImage->pixels.buf, b->camImage->pixels.buf + n);
}

} // namespace captest
