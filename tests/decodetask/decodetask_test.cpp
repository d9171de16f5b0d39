// The decode task on the simulated board, driven without the kernel: each
// simulated millisecond its queue is drained into the task and its state
// machine stepped until it waits or yields. Symbols from zint are what
// the sensor sees; the main task's queue collects the posted reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../config/config_support.h"
#include "Decoder/decoderParams.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/motion/motion.h"
#include "capture_support.h"
#include "common/controls/controls.h"
#include "common/decodeTask/decodeTask.h"
#include "Norvane/focus/focus.h"
#include "common/sceneTask/sceneTask.h"
#include "Norvane/target/target.h"
#include "kxerrors.h"
#include "support/flash_volume.h"
#include "utils/mallocWrap.h"

namespace {

struct Read {
    uint32_t atMs;
    std::string text;
    int32_t symbology, status;
};

RTCircBuf mainRing;
Event mainStorage[maxQueuedEvents];

// zint -b CODE128 -d ABC123 --scale=2 --notext
const SimImage &abc123() {
    static SimImage img = captest::zintImage("-b CODE128 -d ABC123 --scale=2 --notext");
    return img;
}
SimImage blank() {
    SimImage img;
    img.width = 200;
    img.height = 120;
    img.pixels.assign(size_t(img.width) * size_t(img.height), 200);
    return img;
}

class DecodeTask : public ::testing::Test {
  protected:
    std::vector<Read> reads;
    std::vector<uint32_t> attempts;
    // With the scene task: its queue drained into it each millisecond, and
    // the analysis reports that reached the decode task.
    bool sceneTaskRuns = false;
    uint32_t analyzeDoneSeen = 0;

    void SetUp() override { bootWith(simSensorAr0130); }
    void TearDown() override {
        configMgr_testReset();
        decodeTask_testReset();
    }

    void bootWith(SimSensorModel sensor) {
        configMgr_testReset();
        decodeTask_testReset();
        captest::boot(sensor);
        notify_testReset();
        notify_init();
        cmd_testReset();
        simtest::openSettingsStore();
        readerEmitter_init();
        configMgr_init();
        decoder_open();
        configMgr_open(configMgr_normal);
        rtCircBufInit(&mainRing, mainStorage, eventQueueBytes);
        event_addQueue(1, &mainRing);
        decodeMgr_testReset();
        decodeMgr_init();
        ASSERT_EQ(decodeMgr_setMode("default", decode_stop), 0);
        decodeMgr_open();
        ASSERT_EQ(decodeTask_open(), 0);
        run(5);
        reads.clear();
    }

    static uint32_t nowMs() { return rtc_now_ms(); }

    // Lets `ms` of virtual time pass with the decode task running.
    void run(uint32_t ms) {
        uint32_t end = nowMs() + ms;
        while (nowMs() < end) {
            sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
            if (sceneTaskRuns)
                for (Event e = event_getGroup(2); e.type != event_none; e = event_getGroup(2))
                    sceneTask_handleEvent(e);
            for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3)) {
                analyzeDoneSeen += e.type == event_analyzeDone ? 1 : 0;
                decodeTask_handleEvent(e);
            }
            for (int i = 0; i < 200 && decodeTask_stepPending(); ++i) {
                decodeTask_step();
                if (decodeTask_yielded())
                    break;
            }
            periodic_execute();
            collect();
        }
    }
    void collect() {
        for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1)) {
            if (e.type != event_decodeResults)
                continue;
            auto *d = reinterpret_cast<Decoder_Decodes *>(e.wParam);
            EXPECT_TRUE(d->isMalloced);
            for (uint8_t i = 0; i < d->count; ++i)
                if (d->decodeBuffer[i].valid)
                    reads.push_back({uint32_t(e.time_ms), d->decodeBuffer[i].string,
                                     d->decodeBuffer[i].symbology,
                                     d->decodeBuffer[i].resultStatus});
            freeWrap(d);
        }
    }
    // Runs until `source` is no longer active (at most `limitMs`); the
    // time it took.
    uint32_t runWhileActive(const char *source, uint32_t limitMs) {
        uint32_t start = nowMs();
        while (nowMs() - start < limitMs && decodeMgr_testState(source) == decodeTrigStateActive)
            run(1);
        return nowMs() - start;
    }
    static bool haveImages() { return !abc123().pixels.empty(); }
};

// Only the build without image codecs has no symbol images; elsewhere a
// failing zint or PNG loader fails the test.
#ifdef KX_NO_IMAGE_CODECS
#define NEED_IMAGES() GTEST_SKIP() << "no image codecs in this build"
#else
#define NEED_IMAGES() ASSERT_TRUE(haveImages()) << "zint or the PNG loader failed"
#endif

TEST_F(DecodeTask, TriggerReadsOnceStopsOnTheDecodeAndAimsBeforeTheExposure) {
    NEED_IMAGES();
    sim_sensorSetImages({abc123()});
    uint32_t before = sim_cimceCaptures();
    captest::clearLog();
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    uint32_t took = runWhileActive("trigger", 3000);
    run(50);
    EXPECT_LT(took, 3000u);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].text, "ABC123");
    EXPECT_EQ(reads[0].symbology, symbol_Code128);
    EXPECT_EQ(sim_cimceCaptures() - before, 1u);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    EXPECT_STREQ(decodeMgr_getActiveTrigSrc(), "default");
    // The aimer lights in the trigger set-up and is dark for the exposure.
    int on = captest::find("pwm aimer 250000 Hz");
    int start = captest::find("capture start");
    ASSERT_GE(on, 0);
    ASSERT_GT(start, on);
    int off = captest::find("pwm aimer off", on);
    ASSERT_GE(off, 0);
    EXPECT_LT(off, start);
}

// A configuration code (status 101) is posted like any read.
TEST_F(DecodeTask, AConfigurationCodeIsPostedLikeAnyRead) {
    NEED_IMAGES();
    SimImage code = captest::zintImage(
        "-b CODE128 --esc -d '\\x01Y\\x1D\\x02ABC\\x03\\x04' --scale=2 --notext");
    ASSERT_FALSE(code.pixels.empty());
    sim_sensorSetImages({code});
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    runWhileActive("trigger", 3000);
    run(50);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].status, StatusConfigurationCode);
    EXPECT_NE(reads[0].text.find("ABC"), std::string::npos);
}

// The alternate phone mode captures in pairs and decodes the better of the
// two; a first capture without a quality word (low byte 0, as with the
// scenes of this reader) gives the second one the decode.
TEST_F(DecodeTask, AlternatePhoneModeDecodesOneOfEachPair) {
    NEED_IMAGES();
    sim_sensorSetImages({abc123()});
    decode_settings.enableCellphone = cellphoneModeAlternate;
    uint32_t before = sim_cimceCaptures();
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    runWhileActive("trigger", 3000);
    run(50);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].text, "ABC123");
    EXPECT_EQ(sim_cimceCaptures() - before, 2u);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
}

// The attempt timeout counts from the start of the run and takes effect
// when the trigger is let go: decoding goes on until it has run out.
// The attempt timeout counts from the start of the run: a release before it
// leaves the run going until it ends; a trigger held past it ends the run at
// the timeout, still held.
TEST_F(DecodeTask, AttemptTimeoutsEndTheRunAfterTheRelease) {
    struct Case {
        uint32_t timeout, releaseAtMs;
        uint32_t stopAfterMin, stopAfterMax; // ms from the start of the run
        bool endsWhileHeld;
    };
    const Case cases[] = {
        {2000, 300, 1990, 2100, false},
        {3000, 1000, 2990, 3100, false},
        {3000, 3500, 2990, 3100, true},
        {2000, 3000, 1990, 2100, true},
    };
    sim_sensorSetImages({blank()});
    decode_settings.captureDelay = 250; // few captures: the stop comes from the pacing passes
    for (const Case &c : cases) {
        ASSERT_EQ(decodeMgr_setAttemptTimeout("trigger", c.timeout), 0);
        uint32_t start = nowMs();
        ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
        uint32_t took = 0;
        if (c.endsWhileHeld) {
            runWhileActive("trigger", c.releaseAtMs);
            took = nowMs() - start;
            EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
            if (nowMs() < start + c.releaseAtMs)
                run(start + c.releaseAtMs - nowMs());
            ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
        } else {
            run(c.releaseAtMs);
            ASSERT_EQ(decodeMgr_testState("trigger"), decodeTrigStateActive);
            ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
            runWhileActive("trigger", 5000);
            took = nowMs() - start;
        }
        EXPECT_GE(took, c.stopAfterMin) << c.timeout << " " << c.releaseAtMs;
        EXPECT_LE(took, c.stopAfterMax) << c.timeout << " " << c.releaseAtMs;
        run(50);
    }
    EXPECT_TRUE(reads.empty());
}

TEST_F(DecodeTask, ContinuousModePacesItsCapturesAndPostsEachRead) {
    NEED_IMAGES();
    sim_sensorSetImages({abc123()});
    decode_settings.continuousDelay = 100;
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeContinuousScan), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(1000);
    ASSERT_GE(reads.size(), 5u);
    for (size_t i = 1; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].text, "ABC123");
        EXPECT_GE(reads[i].atMs - reads[i - 1].atMs, 100u) << i;
    }
}

// Each captured image goes through the scene task, whose one analysis
// report per image reaches the decode task; reads go on as before.
TEST_F(DecodeTask, EachCaptureIsAnalysedOnceAndTheReportReachesTheDecodeTask) {
    NEED_IMAGES();
    static RTCircBuf sceneRing;
    static Event sceneStorage[maxQueuedEvents];
    rtCircBufInit(&sceneRing, sceneStorage, eventQueueBytes);
    ASSERT_EQ(event_addQueue(2, &sceneRing), 0);
    sceneTaskRuns = true;
    sim_sensorSetImages({abc123()});
    decode_settings.continuousDelay = 100;
    uint32_t before = sim_cimceCaptures();
    analyzeDoneSeen = 0;
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeContinuousScan), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(1000);
    ASSERT_EQ(decodeMgr_setMode("default", decode_stop), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(300);
    uint32_t captures = sim_cimceCaptures() - before;
    EXPECT_GE(captures, 5u);
    EXPECT_EQ(analyzeDoneSeen, captures);
    ASSERT_GE(reads.size(), 5u);
    for (const Read &r : reads)
        EXPECT_EQ(r.text, "ABC123");
}

TEST_F(DecodeTask, SingleCycleModeCapturesOnce) {
    sim_sensorSetImages({blank()});
    uint32_t before = sim_cimceCaptures();
    ASSERT_EQ(decodeMgr_setMode("trigger", decode_modeSingleCycle), 0);
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    runWhileActive("trigger", 2000);
    run(300);
    EXPECT_EQ(sim_cimceCaptures() - before, 1u);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
}

TEST_F(DecodeTask, QuickDecodeSendsAHeldSymbolAgainOnlyAfterItWasOutOfViewLongEnough) {
    NEED_IMAGES();
    sim_sensorSetImages({abc123()});
    ASSERT_EQ(decodeMgr_setMode("default", decoder_configToMode(3)), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(1500);
    ASSERT_EQ(reads.size(), 1u) << "held in view: sent once";
    struct Case {
        uint32_t outOfViewMs;
        size_t moreReads;
    };
    for (const Case &c : {Case{300, 0}, Case{700, 1}}) {
        size_t had = reads.size();
        sim_sensorSetImages({blank()});
        run(c.outOfViewMs);
        sim_sensorSetImages({abc123()});
        run(1000);
        EXPECT_EQ(reads.size() - had, c.moreReads) << c.outOfViewMs << " ms out of view";
    }
}

TEST_F(DecodeTask, TargetTriggerAimsForTheTargetTimeBeforeTheFirstCapture) {
    sim_sensorSetImages({blank()});
    decode_settings.targetTime = 1000;
    ASSERT_EQ(decodeMgr_setMode("trigger", decode_modeTargetTrigger), 0);
    uint32_t before = sim_cimceCaptures();
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    run(950);
    EXPECT_EQ(sim_cimceCaptures(), before);
    EXPECT_TRUE(target_isTargetOn());
    run(300);
    EXPECT_GT(sim_cimceCaptures(), before);
}

TEST_F(DecodeTask, CaptureFaultsEndOneCaptureAndTheRunGoesOn) {
    NEED_IMAGES();
    sim_sensorSetImages({abc123()});
    decode_settings.continuousDelay = 50;
    for (SimCimceFault fault : {simCimceNoEnd, simCimceOverflow}) {
        reads.clear();
        sim_cimceFault(fault, 300);
        ASSERT_EQ(decodeMgr_setMode("default", decode_modeContinuousScan), 0);
        ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
        run(1200);
        EXPECT_GE(reads.size(), 2u) << int(fault);
        ASSERT_EQ(decodeMgr_setMode("default", decode_stop), 0);
        ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
        run(300);
    }
    std::string log = captest::messages();
    EXPECT_NE(log.find("CIMCE Timed out"), std::string::npos);
    EXPECT_NE(log.find("completeHandleError()"), std::string::npos);
}

TEST_F(DecodeTask, ModeNumbersPauseAndTestModes) {
    EXPECT_EQ(decoder_configToMode(0), 0u);
    EXPECT_EQ(decoder_configToMode(1), 2u);
    EXPECT_EQ(decoder_configToMode(9), 10u);
    EXPECT_EQ(decoder_configToMode(10), 11u);
    EXPECT_EQ(decoder_modeToConfig(1), 0u);
    EXPECT_EQ(decoder_modeToConfig(10), 9u);

    captest::clearLog();
    event_post(event_setTestMode, testMode_getDatapathReg, 0);
    run(2);
    EXPECT_NE(captest::messages().find("Unknown test wParam"), std::string::npos);

    // Paused from another task: no capture until resumed.
    sim_sensorSetImages({blank()});
    EXPECT_EQ(decoder_pauseVidazeRazu(), 0);
    uint32_t before = sim_cimceCaptures();
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeContinuousScan), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(300);
    EXPECT_EQ(sim_cimceCaptures(), before);
    EXPECT_TRUE(decoder_isIdle());
    decoder_resumeVidazeRazu();
    run(300);
    EXPECT_GT(sim_cimceCaptures(), before);
}

// During the cleanliness test each frame goes to the controls chain, whose
// firmware control analyses and frees it: the decode task counts it
// released, decodes nothing (a readable symbol is in view) and captures
// the next frame. When the test ends, reading is as before.
TEST_F(DecodeTask, DuringTheCleanlinessTestFramesGoToTheTestAndAreNotDecoded) {
    NEED_IMAGES();
    controls_testReset();
    controls_initAll();
    controls_openAll();
    focus_testReset();
    sim_sensorSetImages({abc123()});
    ASSERT_EQ(focus_setParam(focusParam_testMode, reinterpret_cast<uintptr_t>("C0")), 0);
    ASSERT_EQ(controls_eventHandler(Event{event_changeMode, focusTest_cleanliness, 0, 0}),
              event_handled);
    uint32_t before = sim_cimceCaptures();
    captest::clearLog();
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    run(200);
    EXPECT_GE(sim_cimceCaptures() - before, 5u);
    EXPECT_GE(uint32_t(focus_testFrameCount()) + 1, sim_cimceCaptures() - before);
    EXPECT_GE(captest::find("capture start 640x960"), 0);
    // Twenty frames end the test: the window is the whole sensor's again.
    run(600);
    EXPECT_GT(sim_cimceCaptures() - before, 20u);
    EXPECT_EQ(decodeTask_testCaptureWindow().width, 1280);
    EXPECT_TRUE(reads.empty());
    ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
    runWhileActive("trigger", 1000);
    run(100);

    ASSERT_EQ(controls_eventHandler(Event{event_focusTest, focusTest_done, 0, 0}), event_handled);
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    runWhileActive("trigger", 3000);
    run(50);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].text, "ABC123");
    controls_testReset();
}

// Pausing from the decode task itself (here from a notifier that the
// decode attempt calls) is refused.
int pauseFromInside = 1;
int32_t pauseOnAttempt(NotificationParams) {
    pauseFromInside = decoder_pauseVidazeRazu();
    return ERR_NOTHANDLED;
}

TEST_F(DecodeTask, PausingFromTheDecodeTaskIsRefused) {
    static Notifier n{};
    n.priority = notify_priorityBatch;
    n.notify[notify_decodeAttempt] = pauseOnAttempt;
    notify_registerNotifier(&n);
    sim_sensorSetImages({blank()});
    ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
    run(200);
    notify_unregisterNotifier(&n);
    EXPECT_EQ(pauseFromInside, ERR_INVAL);
}

// A field of interest the sensor does not have (the two-field sensor
// here; a one-field sensor and field 0 alike) decodes the best field.
TEST_F(DecodeTask, AFieldTheSensorLacksDecodesTheBestField) {
    ASSERT_EQ(camera_getNumFields(), 2);
    sim_sensorSetImages({blank()});
    struct Case {
        int32_t preferred;
        int used;
    };
    for (const Case &c :
         {Case{decode_foiWF, decode_foiWF}, Case{decode_foiNative, decode_foiBest}}) {
        decode_settings.preferredFoi = c.preferred;
        ASSERT_EQ(decodeMgr_startDecoding("trigger", true), 0);
        run(150);
        ASSERT_EQ(decodeMgr_stopDecoding("trigger", decodeMgr_stopOnTrig), 0);
        run(100);
        EXPECT_EQ(decodeTask_testLastFoi(), c.used) << c.preferred;
    }
}

// The file decode reads its image from the flash file system.
void putImageFile(const std::vector<uint8_t> &bytes) {
    flashvolume::write("image.raw", std::string(bytes.begin(), bytes.end()));
}

TEST_F(DecodeTask, FileDecodeChecksTheSizeInSixtyFourBitsAndPostsTheRead) {
    flashvolume::mountFresh();
    std::strcpy(decode_settings.fileNameToDecode, "image.raw");
    std::vector<uint8_t> fileBytes(1000, 200);
    putImageFile(fileBytes);
    struct Case {
        uint32_t width, height;
        int result;
    };
    // 65536 x 65536 wraps to 0 in 32 bits; 0 x 10 is no image.
    for (const Case &c : {Case{65536, 65536, ERR_SIZE}, Case{0, 10, ERR_SIZE},
                          Case{100, 11, ERR_SIZE}, Case{100, 10, 0}}) {
        decode_settings.fileDecodeWidth = c.width;
        decode_settings.fileDecodeHeight = c.height;
        EXPECT_EQ(decoder_decodeImageFromFileSystem(), c.result) << c.width << "x" << c.height;
    }
    putImageFile({});
    EXPECT_EQ(decoder_decodeImageFromFileSystem(), ERR_SIZE);
#ifdef KX_NO_IMAGE_CODECS
    return; // the checks of the size above are all this build can make
#endif
    ASSERT_TRUE(haveImages()) << "zint or the PNG loader failed";
    // The symbol with a white margin, as a plain 8-bit image.
    const SimImage &img = abc123();
    const int margin = 40, w = img.width + 2 * margin, h = img.height + 2 * margin;
    fileBytes.assign(size_t(w) * size_t(h), 255);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(&fileBytes[size_t(y + margin) * size_t(w) + margin],
                    &img.pixels[size_t(y) * size_t(img.width)], size_t(img.width));
    putImageFile(fileBytes);
    decode_settings.fileDecodeWidth = uint32_t(w);
    decode_settings.fileDecodeHeight = uint32_t(h);
    event_post(event_setTestMode, testMode_decodeFile, 0);
    run(5);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].text, "ABC123");
}

} // namespace

// Motion targeting (MDPMET) acts at once while the motion mode runs: on,
// the aimer lights and stays on (leave-on 2); off, it goes dark. In any
// other mode the setting waits for the motion mode's set-ups.
TEST_F(DecodeTask, MotionTargetingLightsTheAimerAtOnceInTheMotionMode) {
    uintptr_t leaveOn = 99;
    sim_sensorSetImages({blank()});
    ASSERT_EQ(configtest::run("MDPMPET1", 0), 0);
    ASSERT_EQ(target_getParam(targetParam_leaveOn, &leaveOn), 0);
    EXPECT_EQ(leaveOn, 0u) << "not in the motion mode";
    EXPECT_FALSE(target_isTargetOn());
    ASSERT_EQ(configtest::run("MDPMPET0", 0), 0);

    ASSERT_EQ(decodeMgr_setMode("default", decode_modeMotion), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(20);
    ASSERT_EQ(decoder_getDecodeMode(), uint32_t(decode_modeMotion));
    captest::clearLog();
    ASSERT_EQ(configtest::run("MDPMPET1", 0), 0);
    ASSERT_EQ(target_getParam(targetParam_leaveOn, &leaveOn), 0);
    EXPECT_EQ(leaveOn, 2u);
    EXPECT_TRUE(target_isTargetOn());
    EXPECT_GE(captest::find("pwm aimer 250000 Hz"), 0);
    // Dark only for each exposure: every capture's end lights it again
    // (from the first capture that starts after the setting; one under
    // way when it came may end with the aimer lit already).
    run(300);
    int ends = 0;
    for (int at = captest::find("capture end", captest::find("capture start")); at >= 0;
         at = captest::find("capture end", at + 1)) {
        int next = captest::find("capture start", at);
        int lit = captest::find("pwm aimer 250000 Hz", at);
        EXPECT_GE(lit, 0);
        if (next >= 0) {
            EXPECT_LT(lit, next);
        }
        ++ends;
    }
    EXPECT_GE(ends, 2);

    captest::clearLog();
    ASSERT_EQ(configtest::run("MDPMPET0", 0), 0);
    ASSERT_EQ(target_getParam(targetParam_leaveOn, &leaveOn), 0);
    EXPECT_EQ(leaveOn, 0u);
    EXPECT_FALSE(target_isTargetOn());
    run(200);
    EXPECT_GE(captest::find("capture end"), 0);
    EXPECT_LT(captest::find("pwm aimer 250000 Hz"), 0) << "stays dark";
}

// The motion mode starts no capture until the light the motion AGC last
// set has been off for the AGC's quick-decode light-off time (250 ms).
TEST_F(DecodeTask, MotionModeWaitsForTheQuickDecodeLightOffTime) {
    sim_sensorSetImages({blank()});
    ASSERT_EQ(decodeMgr_setMode("default", decode_modeMotion), 0);
    ASSERT_EQ(decodeMgr_resetDecodeMode(), 0);
    run(300);
    uint32_t before = sim_cimceCaptures();
    run(100);
    ASSERT_GT(sim_cimceCaptures(), before) << "the motion mode captures";
    run(100);
    motion_decPlusIllumSet();
    before = sim_cimceCaptures();
    run(230);
    EXPECT_LE(sim_cimceCaptures() - before, 1u) << "at most the capture under way";
    run(100);
    EXPECT_GT(sim_cimceCaptures() - before, 1u);
}
