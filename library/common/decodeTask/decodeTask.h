// The decode task: turns the decode manager's orders (event_startDecode
// with a mode) into captures and decodes. Its state machine paces the
// capture cycles of the mode, chooses the capture set-up of each image,
// queues the capture, decodes the image through the decoder adapter and
// posts every read to the main task as event_decodeResults (a heap copy
// that the main task frees). Other tasks pause and resume it, ask its mode
// and decode a file through it.
#pragma once
#include <cstdint>

#include "Norvane/event/event.h"
#include "common/rectangle.h"

typedef enum VidazeRazuState_ : int {
    stateDetermineInitialSetup = 0,
    stateInitialSetup = 1,
    stateDecodeIdle = 2,
    stateDetermineSetup = 3,
    stateSetup = 4,
    stateInitiateCapture = 5,
    stateAnalyzeSlice = 6,
    stateHandleCellPhone = 7,
    stateNoAnalysis = 8,
    stateVidazeRazu = 9,
    statePostResults = 10,
    stateNonDecode = 11,
    stateNoResult = 12,
} VidazeRazuState;

typedef enum CaptureSetupType_ : uint8_t {
    decode_quickDecodeSetup = 0,
    decode_normalSetup = 1,
    decode_cellphoneSetup = 2,
    decode_motionSetup = 3,
    decode_dpmSetup = 4,
    decode_triggerModeSetup = 5,
    decode_triggerModeCellSetup = 6,
    decode_triggerModeDpmSetup = 7,
    decode_diffBrightSliceSetup = 8,
    decode_darkFieldSliceSetup = 9,
    decode_directFieldSliceSetup = 10,
    decode_setupFuncsCount = 11,
} CaptureSetupType;

// Test modes of event_setTestMode (wParam; lParam the value).
enum {
    testMode_unknown = 0,
    testMode_setPattern = 1,
    testMode_setFreq = 2,
    testMode_setSlew = 3,
    testMode_setCaptureMode = 5,
    testMode_enDecimate = 6,
    testMode_setSlewData = 7,
    testMode_getDatapathReg = 8,
};

// Configuration value <-> decode mode (11: invalid).
uint32_t decoder_configToMode(uint32_t value);
uint32_t decoder_modeToConfig(uint32_t mode);

// From another task: waits until the machine is idle or about to queue a
// capture; 0, or ERR_INVAL when called from the decode task itself.
int decoder_pauseVidazeRazu();
int decoder_resumeVidazeRazu();
bool decoder_isIdle();
// The main task has sent the image the decode task dumped (it keeps the
// image's request until then).
void decoder_imageDumped(const struct CaptureImage_ *img);
uint32_t decoder_getDecodeMode();
void decoder_modifyCaptureWOI(int x, int y, int width, int height);
// Decodes the file named by the file-decode setting as one whole image of
// the set width and height; results are posted like a read.
int decoder_decodeImageFromFileSystem();

// The task's pieces, for the task body and for tests that drive the task
// without the kernel: the open (camera, adapter, capture, scenes), one
// event, one step of the state machine (when one was asked for).
int decodeTask_open();
void decodeTask_handleEvent(const Event &e);
bool decodeTask_stepPending();
void decodeTask_step();
// Whether the last step gave the processor away (a poll that waits).
bool decodeTask_yielded();

// Test hooks: the current state, the field of interest of the last queued
// capture, the window of its raw captures, and the task's records as at
// power-on.
int decodeTask_testState();
int decodeTask_testLastFoi();
Rectangle decodeTask_testCaptureWindow();
void decodeTask_testReset();
