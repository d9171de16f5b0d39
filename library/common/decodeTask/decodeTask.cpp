// The decode task and its state machine (see decodeTask.h).
//
// Polling: a state that steps to itself (pacing, pause, a capture still
// outstanding) yields and burns one slice of virtual time per pass, as the
// loop takes time on the chip; without it virtual time would stand still.
#include "common/decodeTask/decodeTask.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Decoder/validate.h"
#include "Norvane/capture/capture.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/motion/motion.h"
#include "Norvane/notify/notify.h"
#include "Norvane/protocol/image.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/target/target.h"
#include "common/controls/controls.h"
#include "common/illum/illum.h"
#include "common/os/osCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "hal/camera.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

constexpr uint32_t pollSliceCycles = 66000 / 10; // 0.1 ms of the bus clock per polling pass
// Handed to both capture forms in decodeTask_open, so raw and phone-screen captures use the same
// analysis line.
constexpr int agcAnalysisLine = 800;
constexpr EventType event_sliceAnalyzeType = event_sliceAnalyze;

// How postVidazeRazuResults holds back repeats of the same symbol: not at all, until maxDecodeRate
// has passed since the last posted decode, or until the symbol has been out of view for that long.
// Changed results pass in each case.
enum RateLimit { rateNone = 0, rateWaitAfterDecoding = 1, rateWaitOutOfFOV = 2 };
// Decides whether stateNoResultStep reports an empty image as an attempt. The motion and
// quick-decode modes capture without a trigger and would otherwise report attempts constantly.
enum OdaStrategy { postODAOnAllAttempts = 0, postODAWhenSomethingHappens = 1 };
// Signed so that -1 can stand for a mode without a set-up. stateDetermineInitial then parks the
// machine until another mode arrives.
enum InitialSetup : int8_t {
    initialInvalid = -1,
    initialMotion = 0,
    initialQuickDecode = 1,
    initialMotionDimRed = 2,
    initialNormalMotion = 3,
    initialQuickDecodeDimRed = 4,
    initialTriggerMode = 5,
    initialContinuous = 6,
};

// The rules of the current run: what started it, how fast it may go and when it stops.
// runInitialSetup sets the pacing part for each mode.
struct ControlInfo {
    bool triggered;
    uint32_t triggerStartTime;
    int onDecAttemptStrat;
    bool captureAgainOnNonDecodes;
    // Limit for single-cycle mode; -1 means no limit.
    int32_t numCycles;
    // Although called a rate it is a time in milliseconds: the least distance between attempts or
    // between repeated posts, so a larger number means slower decoding.
    uint32_t maxDecodeRate;
    // Requests queued and not yet released. The path that gives up a request must count it down
    // once, or the machine waits for a capture that will not come.
    volatile int capturing;
    // Set and cleared by other tasks through decoder_pauseVidazeRazu and decoder_resumeVidazeRazu,
    // and looked at in the idle, capture and posting states.
    volatile bool pauseDecoding;
    // True while a trigger run may still capture. A successful decode clears it and
    // event_resetStopState sets it again, so one trigger does not run on after its decode.
    bool resetStop;
    int limitDecodeRate;
    bool barcodeHasLeftFOV;
    uint32_t timeBarcodeLeftFOV_ms, timeBarcodeDecoded_ms;
    bool firstCapture;
    // The state in which the machine waits for the capture. The completion callback also uses it,
    // through decodeState, to choose the event it posts.
    int postCaptureState;
};

// What the next capture uses, filled in by setCapture, and the request that completed last. The
// scenes and forms are owned by Task; these are just pointers to them.
struct CaptureInfo {
    CaptureRequest_ *vidazeRazuImgReq;
    CaptureForm_ *vidazeRazuForm;
    SceneRequest_ *vidazeRazuScene;
};

// The whole state of the decode task in one object, so that decodeTask_testReset can bring back
// power-on values with a single assignment.
struct Task {
    uint32_t decodeMode;
    // Volatile because decoder_pauseVidazeRazu polls it from another task while the decode task
    // changes it.
    volatile int decodeState;
    int handle;
    ControlInfo control;
    CaptureInfo capture;
    DecodeParams params;
    SceneRequest_ *detectScene, *decoderScene, *cellphoneScene, *decPlusScene;
    CaptureDescriptor_ raw, median, decimate;
    CaptureForm_ rawForm, cellForm;
    // Raised in isrCimce and acted upon later, when the request completes.
    volatile int cimceError;
    uint32_t frameCount;
    // An attempt time that arrived while a new run was still being prepared; stateDetermineInitial
    // arms it and clears it.
    uint32_t deferredAttemptTimeout;
    // State machine.
    uint32_t decodeResults;
    // The set-up chosen last. stateChooseSetup compares against it to alternate between normal and
    // phone-screen captures and to notice a decode that follows motion detection.
    uint8_t nextMode;
    int8_t nextInitialMode;
    bool firstImage;
    int32_t cycles;
    uint32_t pacingStart;
    uint32_t attemptTimeout, attemptStart;
    bool noAttemptLimit;
    uint32_t lastResults;
    // The first capture of a phone-screen pair. It still counts in capturing while it waits for
    // the second one.
    CaptureRequest_ *storedReq;
    uint16_t storedQuality;
    bool haveStored;
    // Motion modes: motion-detection captures since the last sticky
    // window (0 to 9), and the window.
    int motionCounter;
    bool stickyOpen;
    uint32_t stickyStart;
    // Request handed over by event_decode / event_sliceAnalyze.
    CaptureRequest_ *deliveredReq;
    // Texts of the last results seen, for the change test.
    uint8_t lastCount;
    char *lastTexts[decoder_maxDecodes];
    // Task plumbing.
    bool running; // the loop runs as a kernel task
    // Above zero while an event or a step is being handled, which lets decoder_pauseVidazeRazu
    // refuse a call that would wait for itself.
    int inTask;   // depth of decode-task code on the stack
    bool stepRequested, yielded;
    // Together they reveal a capture that fails while capture_queueRequest is still running, where
    // the callback must not step the machine itself.
    bool queueing, failedWhileQueueing;
    bool opened;
    int lastFoi;
    bool anyDecodes;
};

Task t;

RTCircBuf decodeRing;
Event decodeStorage[maxQueuedEvents];

uint32_t now() {
    return rtc_now_ms();
}

// The flag is the real request and the signal just wakes the task. Before the task loop runs no
// signal is sent, and decodeTask_stepPending lets an outside caller see the flag.
void requestStep() {
    t.stepRequested = true;
    if (t.running && task_decode)
        rtSigSend_(task_decode, sig_decodeAdvanceSM);
}

// Changes the state and asks for another pass. Code that assigns decodeState without this call
// parks the machine until an event requests a step.
void stepTo(int state) {
    t.decodeState = state;
    requestStep();
}

// Called after stepTo by states that have to wait, so that polling takes time and other tasks get
// to run.
void yieldNow() {
    t.yielded = true;
    hw_chargeCompute(pollSliceCycles);
    if (t.running)
        rtForceYield_();
}

// ---- captures ------------------------------------------------------------------------

void finishRequest(CaptureRequest_ *req) {
    capture_freeRequest(req);
    // Guarded because stateDetermineInitial may already have set the count to 0 after stopping the
    // outstanding requests; a late completion must not make it negative.
    if (t.control.capturing > 0)
        t.control.capturing = t.control.capturing - 1;
}

// Called when the request completes. A failed capture is released and the cycle restarted; a good
// one is posted to the decode task as an event, so that the decoding happens in a step of that
// task and not in this callback.
void completeRequestVidazeRazu(CaptureRequest_ *req) {
    if (t.cimceError || req->status < 0) {
        char text[96];
        uint32_t word = cimce_getLastError();
        std::snprintf(text, sizeof text, "completeHandleError() - isr 0x%08lX - sts 0x%08lX",
                      static_cast<unsigned long>(word & 0x87F0u), static_cast<unsigned long>(word));
        log_writeMessage(text);
        // The engine is synchronised and the error flag cleared before anything new can be queued,
        // so the next capture is not judged by this error.
        cimce_sync(0);
        t.cimceError = 0;
        finishRequest(req);
        // Without a step the run would wait for ever: start the next cycle.
        if (t.queueing)
            t.failedWhileQueueing = true;
        else
            stepTo(stateDecodeIdle);
        return;
    }
    ++t.frameCount;
    decode_settings.frameCount = t.frameCount;
    t.capture.vidazeRazuImgReq = req;
    // The state tells who is waiting. In any other state, for instance after a mode change, nobody
    // wants the image and it is released at once.
    switch (t.decodeState) {
    case stateAnalyzeSlice:
        event_post(event_sliceAnalyzeType, reinterpret_cast<uintptr_t>(req), 0);
        break;
    case stateHandleCellPhone:
    case stateNoAnalysis:
        event_post(event_decode, reinterpret_cast<uintptr_t>(req), 0);
        break;
    default:
        finishRequest(req);
        break;
    }
}

void isrCimce(uint32_t event, void *) {
    // Just marks the error. The capture itself is given up in completeRequestVidazeRazu, which
    // sees the flag.
    if (event == 21) {
        utility_printStrNoCR("Ov");
        t.cimceError = 1;
    }
}

// Queues one capture with the set-up's scene and form: 0, 1 when the
// capture failed at once (the run goes on from the idle state), or an error.
int captureDefaultImage() {
    SceneRequest_ *scene = t.capture.vidazeRazuScene;
    CaptureForm_ *form = t.capture.vidazeRazuForm;
    // A scene can be null when sceneMgr had none to give, so both pointers are tested before a
    // request is allocated.
    if (!scene || !form) {
        log_assertionFailure(scene ? "form" : "scene", "decodeTask", __LINE__, false);
        return ERR_INVAL;
    }
    CaptureRequest_ *req = capture_allocRequestImage(form);
    if (!req) {
        log_writeMessage("capture_allocRequest() - FAILED");
        return ERR_DEVIO;
    }
    int preferred = decode_settings.preferredFoi;
    // The preferred field of interest is used only if the camera has a field with that number.
    // With preference 1, a camera with two fields uses 1 and one with a single field falls back to
    // the best one.
    scene->decodeFoi = camera_getNumFields() > preferred ? preferred : int(decode_foiBest);
    t.lastFoi = scene->decodeFoi;
    capture_bindScene(req, scene);
    req->captureComplete = completeRequestVidazeRazu;
    // Set before the queue call and cleared right after it, so the callback can tell a failure
    // within the call from a later one.
    t.queueing = true;
    t.failedWhileQueueing = false;
    // Counted before queuing, because the request may complete inside the call and finishRequest
    // counts it down.
    t.control.capturing = t.control.capturing + 1;
    int r = capture_queueRequest(req);
    t.queueing = false;
    if (t.failedWhileQueueing)
        return 1; // completed and released already
    // The callback has not released the request on this path, so it is freed and uncounted here.
    if (r < 0) {
        log_writeMessage("Failed to Q req");
        capture_freeRequest(req);
        t.control.capturing = t.control.capturing - 1;
        return r;
    }
    t.cimceError = 0;
    return 0;
}

// ---- set-ups ------------------------------------------------------------------------

void aimerIf(bool on) {
    if (on)
        target_enable();
}

void setCapture(SceneRequest_ *scene, CaptureForm_ *form, int postState) {
    t.capture.vidazeRazuScene = scene;
    t.capture.vidazeRazuForm = form;
    t.control.postCaptureState = postState;
}

// With phone-screen reading enabled, trigger captures pass through stateHandleCellPhone first;
// otherwise they go straight on to decoding.
int triggerPostState() {
    return decode_settings.enableCellphone ? stateHandleCellPhone : stateNoAnalysis;
}

// Prepares the decoder, the aimer and the capture source for one set-up. It does not capture:
// stateCapture uses what setCapture stored, so this must run before it.
void runSetup(uint8_t setup, bool firstImage) {
    bool pickList = t.decodeMode == decode_modePickList;
    bool decodeAimer = decode_settings.targetOnMotionDetected || motion_useTargeting();
    switch (setup) {
    // Quick decode and motion detection share the detection scene; they differ in the decoder mode
    // and in the aimer.
    case decode_quickDecodeSetup:
        decoder_setQuickDecodeMode(firstImage);
        setCapture(t.detectScene, &t.rawForm, stateNoAnalysis);
        break;
    case decode_normalSetup:
    case decode_dpmSetup:
    default:
        // No DPM illumination on this reader: the DPM set-ups capture as
        // the normal one.
        decoder_setNormalMode();
        aimerIf(decodeAimer);
        setCapture(t.decPlusScene, &t.rawForm, stateNoAnalysis);
        break;
    case decode_cellphoneSetup:
        decoder_setCellphoneMode();
        aimerIf(decodeAimer);
        setCapture(t.cellphoneScene, &t.cellForm, stateNoAnalysis);
        break;
    case decode_motionSetup:
        decoder_setDecPlusMotionMode(firstImage);
        aimerIf(motion_useTargeting());
        setCapture(t.detectScene, &t.rawForm, stateNoAnalysis);
        break;
    case decode_triggerModeSetup:
    case decode_triggerModeDpmSetup:
        decoder_setTriggerMode(pickList);
        // In pick-list mode the aimer is left alone here, because stateIdle and runInitialSetup
        // switch it on in that mode.
        if (setup == decode_triggerModeSetup)
            aimerIf(!pickList && !decode_settings.disableTargetLed);
        else
            aimerIf(decodeAimer);
        setCapture(t.decoderScene, &t.rawForm, triggerPostState());
        break;
    case decode_triggerModeCellSetup:
        decoder_setTriggerCellphoneMode(pickList);
        setCapture(t.cellphoneScene, &t.cellForm, triggerPostState());
        break;
    }
}

void runInitialSetup(int8_t which) {
    ControlInfo &c = t.control;
    // Defaults for the modes that do not set them below. They must be written on each run, or
    // limits from the previous mode would carry over.
    c.numCycles = -1;
    c.limitDecodeRate = rateNone;
    c.captureAgainOnNonDecodes = false;
    c.onDecAttemptStrat = postODAOnAllAttempts;
    switch (which) {
    case initialTriggerMode:
        decoder_setInitialTriggerMode();
        c.maxDecodeRate = decode_settings.captureDelay;
        // Only this mode limits the cycles: stateIdle stops the run when it comes back after the
        // first one.
        if (t.decodeMode == decode_modeSingleCycle)
            c.numCycles = 1;
        if (t.decodeMode == decode_modePickList)
            target_enable();
        break;
    case initialNormalMotion:
        decoder_setInitialDecPlusMotionMode();
        c.maxDecodeRate = motion_getDelay();
        // Motion mode may post the same symbol again once the motion delay has passed, even if the
        // symbol never left the view; the modes using rateWaitOutOfFOV wait for it to leave.
        c.limitDecodeRate = rateWaitAfterDecoding;
        c.captureAgainOnNonDecodes = true;
        c.onDecAttemptStrat = postODAWhenSomethingHappens;
        aimerIf(motion_useTargeting());
        break;
    case initialContinuous:
        decoder_setInitialDecPlusContMode();
        c.maxDecodeRate = decode_settings.continuousDelay;
        break;
    case initialQuickDecode:
    case initialQuickDecodeDimRed:
        decoder_setInitialQuickDecodeMode();
        c.maxDecodeRate = decode_settings.quickDecodeDelay;
        c.limitDecodeRate = rateWaitOutOfFOV;
        c.captureAgainOnNonDecodes = true;
        c.onDecAttemptStrat = postODAWhenSomethingHappens;
        break;
    case initialMotion:
    case initialMotionDimRed:
        decoder_setInitialDecPlusMotionMode();
        c.maxDecodeRate = decode_settings.quickDecodeDelay;
        c.limitDecodeRate = rateWaitOutOfFOV;
        c.captureAgainOnNonDecodes = true;
        c.onDecAttemptStrat = postODAWhenSomethingHappens;
        aimerIf(motion_useTargeting());
        break;
    default:
        break;
    }
    // Published for other code that reads the settings. The state machine itself paces by its own
    // copy in control, so a change must be made in both, as setTestMode does.
    decode_settings.maxDecodeRate = c.maxDecodeRate;
}

// Several modes share one initial set-up; what still differs between them is decided in
// runInitialSetup and stateIdle. An unlisted mode gives initialInvalid.
int8_t initialSetupOf(uint32_t mode) {
    switch (mode) {
    case decode_modeNormal:
    case decode_modePickList:
    case decode_modeTargetTrigger:
    case decode_modeSingleCycle:
        return initialTriggerMode;
    case decode_modeMotion:
        return initialNormalMotion;
    case decode_modeContinuousScan:
        return initialContinuous;
    case decode_modeQuickDecode:
        return initialQuickDecode;
    case decode_modeQuickDecodeDimRed:
        return initialQuickDecodeDimRed;
    case decode_modeDecPlusMotion:
        return initialMotion;
    case decode_modeDecPlusMotionDimRed:
        return initialMotionDimRed;
    default:
        return initialInvalid;
    }
}

// ---- decoding one image ----------------------------------------------------------------

void decodeResetParams() {
    // The decoder writes into one shared results buffer. Clearing the count first keeps the
    // previous image's results from being taken for this one's.
    Decoder_Decodes *results = decoder_getResultsBuffer();
    results->count = 0;
    results->decodeBuffer[0].valid = false;
    // This also clears the image pointers, so a caller that has already set them must save them
    // first, as decodeVidazeRazu does.
    t.params = DecodeParams{};
    t.params.result = results;
    t.params.maxNewDecodes = decode_settings.maxDecodes;
    t.anyDecodes = false;
    t.params.anySymbolWasDecoded = &t.anyDecodes;
    t.params.field = decoder_foi0;
}

// ---- image dumps ---------------------------------------------------------------------------

// One of the dump flags (settings 220 to 231).
bool dumpFlag(int index) {
    intptr_t v = 0;
    decoder_getParam(index, &v);
    return v != 0;
}

// The image (or one buffer of it) to the host, in the dump format flag.
void dumpImage(CaptureImage_ *img, CaptureBuffer_ *buffer = nullptr) {
    protocol_sendImage(img, buffer, dumpFlag(decoderParam_dumpDF));
}

// A decoded (or undecoded) image goes to the host after its data: the main
// task sends it on event_sendDecodeImage, posted behind the results, and
// the decode task keeps its request, with the buffers locked, until then.
CaptureRequest_ *dumpReq = nullptr;
// Set through decoder_imageDumped and polled by stateIdle, which then frees the request.
volatile bool dumpSent = false;
// True while a decoded image waits for its results to be posted first; statePostResults then calls
// postDump.
bool dumpAfterResults = false;

// Needs a waiting request. The buffers locked in stateDecode are unlocked before the request is
// freed, so that they can be used for captures again.
void releaseDump() {
    CaptureImage_ *img = dumpReq->img;
    for (list_head *p = img->images.next; p != &img->images; p = p->next)
        capture_unlockBuffer(list_entry(p, CaptureBuffer_, node));
    capture_freeRequest(dumpReq);
    dumpReq = nullptr;
    dumpSent = false;
}

void postDump() {
    dumpAfterResults = false;
    if (!dumpReq)
        return;
    dumpSent = false;
    // If the event cannot be queued nobody will report the image as sent, and stateIdle would wait
    // for it without end. The request is released right away instead.
    if (!event_post(event_sendDecodeImage, reinterpret_cast<uintptr_t>(dumpReq->img),
                    dumpFlag(decoderParam_dumpDF) ? 1 : 0))
        releaseDump();
}

// Walks the image's buffers and hands each kind to the decoder parameter meant for it, sending a
// buffer to the host on the way when its dump flag is set. Buffers without a camera image are
// passed over.
void setImagePointers(CaptureImage_ *img) {
    for (list_head *p = img->images.next; p != &img->images; p = p->next) {
        CaptureBuffer_ *b = list_entry(p, CaptureBuffer_, node);
        if (!b->camImage)
            continue;
        const uint8_t *buf = b->camImage->pixels.buf;
        if (b->type & capture_typeRaw_bit) {
            t.params.pixels = buf;
            if (dumpFlag(decoderParam_dumpRI))
                dumpImage(img, b);
        } else if (b->type & capture_typeSSL_bit) {
            t.params.deciPixels = buf;
            if (dumpFlag(decoderParam_dumpSI)) {
                // The decimated buffer holds the window at half size.
                Capture_Info_ saved = img->capture;
                // The window is halved just for the dump and then restored, since decoding still
                // needs the full size. A window of 1280 by 800 is sent as 640 by 400, with a size
                // of 256000.
                img->capture.woi.width /= 2;
                img->capture.woi.height /= 2;
                img->capture.size =
                    uint32_t(img->capture.woi.width) * uint32_t(img->capture.woi.height);
                dumpImage(img, b);
                img->capture = saved;
            }
        } else {
            static const int kinds[] = {capture_typeMin_bit, capture_typeMax_bit,
                                        capture_typeMed_bit, capture_typeFil_bit};
            // Runs parallel to kinds and to the dump settings that follow decoderParam_dumpX1, so
            // the order of all three must stay the same.
            static const int convTypes[] = {2, 4, 8, 16};
            for (int k = 0; k < 4; ++k) {
                if (b->type & kinds[k]) {
                    t.params.convolution = buf;
                    t.params.convType = convTypes[k];
                    if (dumpFlag(decoderParam_dumpX1 + k))
                        dumpImage(img, b);
                }
            }
        }
    }
}

// The field a scene decodes: the one its AGC mode's analysis preferred
// (the better field when the scene asks for the best); before any analysis
// of the scene, the field of its field of interest, the first field for
// the best one.
AgcImageField_ *preferredField(SceneRequest_ *scene) {
    // May point to either entry of scene->fields; decodeVidazeRazu compares addresses to find out
    // which one it is.
    if (scene->preferredField)
        return scene->preferredField;
    int f = scene->decodeFoi == decode_foiWF ? 1 : 0;
    // A camera with a single field has no entry 1 to use, so the first field is taken.
    if (f >= camera_getNumFields())
        f = 0;
    return &scene->fields[f];
}

// 0 when the image was decoded, ERR_NODATA when there was nothing to decode.
int decodeVidazeRazu(CaptureImage_ *img) {
    // The pointers found by setImagePointers are saved across decodeResetParams, which wipes the
    // parameters. The raw pointer is put back last, after the fallback below.
    const uint8_t *pixels = t.params.pixels;
    const uint8_t *deci = t.params.deciPixels;
    const uint8_t *conv = t.params.convolution;
    int convType = t.params.convType;
    decodeResetParams();
    t.params.deciPixels = deci;
    t.params.convolution = conv;
    t.params.convType = convType;
    SceneRequest_ *scene = img->scene;
    AgcImageField_ *field = scene ? preferredField(scene) : nullptr;
    // Without a scene, a region or an area there is nothing to hand to the decoder, and
    // stateDecode treats the image as one without a result.
    if (!field || !field->region || field->width == 0 || field->height == 0)
        return ERR_NODATA;
    if (!pixels) {
        // No raw buffer was found, so the first buffer of the image is used if it has pixels.
        CaptureBuffer_ *b = capture_firstBuffer(img);
        pixels = b && b->camImage ? b->camImage->pixels.buf : nullptr;
    }
    if (!pixels || t.handle <= 0)
        return ERR_NODATA;
    t.params.pixels = pixels;
    t.params.x = field->x;
    t.params.y = field->y;
    t.params.width = field->width;
    t.params.height = field->height;
    // The step from row to row is the width of the captured window, not of the field, because the
    // field is a part of that larger image.
    t.params.lineDelta = img->capture.woi.width;
    t.params.field = field == &scene->fields[1] ? decoder_foi1 : decoder_foi0;
    decoder_vidazeRazu(t.handle, &t.params);
    // Kept with the image so that code which later handles it, such as a dump, can tell how it
    // decoded.
    img->decodeInfo.decodeStatus = decoder_getDecodeStatus();
    img->decodeInfo.decodeTime_ms = decoder_getLastDecodeTime();
    return 0;
}

// Reduces a decode to one status: 0 when the decoder did not run, the first result's status when
// there are results, otherwise the decoder's overall status, which can report a find that was not
// decoded.
int outcomeOf(int ran) {
    if (ran != 0)
        return 0;
    Decoder_Decodes *r = decoder_getResultsBuffer();
    if (r->count > 0)
        return r->decodeBuffer[0].resultStatus;
    return decoder_getDecodeStatus();
}

// ---- attempts, pacing and stops ------------------------------------------------------------

void armAttemptTimeout(uint32_t ms) {
    // A time of 0 means no limit, not an attempt that is over at once. Callers with no time left
    // must therefore pass at least 1.
    if (ms > 0) {
        t.attemptTimeout = ms;
        t.attemptStart = now();
        t.noAttemptLimit = false;
    } else {
        t.noAttemptLimit = true;
    }
}

bool attemptTimeLeft() {
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    if (t.noAttemptLimit || now() - t.attemptStart < t.attemptTimeout)
        return true;
    // Asking has an effect: once the time is over the decode manager is told to stop, with the
    // attempt limit as the reason.
    decodeMgr_stopDecoding(decodeMgr_getActiveTrigSrc(), decodeMgr_stopOnAttempt);
    return false;
}

bool handleTriggerStopConditions(uint32_t results, bool go) {
    // A success ends the run. Clearing resetStop makes later passes take the next branch, so no
    // further capture starts until event_resetStopState arrives.
    if (results >= uint32_t(StatusDecodeSuccess)) {
        t.control.resetStop = false;
        decodeMgr_stopDecoding(decodeMgr_getActiveTrigSrc(), decodeMgr_stopOnDecode);
        return false;
    }
    if (!t.control.resetStop) {
        decodeMgr_stopDecoding(decodeMgr_getActiveTrigSrc(), decodeMgr_stopOnDecode);
        return false;
    }
    // Paces the attempts. The wait must be longer than maxDecodeRate, so with 100 the next capture
    // may start after 101 ms, not at 100.
    if (!go || now() - t.pacingStart <= t.control.maxDecodeRate)
        return false;
    t.pacingStart = now();
    return true;
}

void notifyOnDecodeAttempt(uint32_t count) {
    decoder_updateTriggerCount(false);
    notify_onDecodeAttempt(count);
}

// ---- result posting ----------------------------------------------------------------------

bool resultsChanged(const Decoder_Decodes *r) {
    // An empty result does not touch the remembered texts, so the same symbol read again after an
    // empty image still counts as unchanged.
    if (r->count == 0)
        return false;
    // Compares the number of results, then the texts in order. The same symbols in another order
    // count as changed.
    bool changed = r->count != t.lastCount;
    for (uint8_t i = 0; !changed && i < r->count; ++i)
        changed = !t.lastTexts[i] || std::strcmp(t.lastTexts[i], r->decodeBuffer[i].string) != 0;
    if (!changed)
        return false;
    for (char *&text : t.lastTexts) {
        freeWrap(text);
        text = nullptr;
    }
    for (uint8_t i = 0; i < r->count && i < decoder_maxDecodes; ++i) {
        size_t n = std::strlen(r->decodeBuffer[i].string) + 1;
        t.lastTexts[i] = static_cast<char *>(mallocWrap(n));
        // If there is no memory the slot stays null, and the next comparison treats that result as
        // changed.
        if (t.lastTexts[i])
            std::memcpy(t.lastTexts[i], r->decodeBuffer[i].string, n);
    }
    t.lastCount = r->count;
    return true;
}

// Copies the results, keeps what the selection keeps and posts the copy to
// the main task; false when nothing was posted.
bool postCopy(const Decoder_Decodes *r, int32_t width, int32_t height) {
    if (r->count == 0)
        return false;
    // The decoder's buffer is reused for the next image, while the main task reads the results
    // later. It therefore gets a heap copy of its own.
    auto *copy = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
    if (!copy)
        return false;
    std::memcpy(copy, r, sizeof *copy);
    // The selection works on the copy, so the decoder's own results stay whole. When it keeps
    // nothing the copy is freed and nothing is posted.
    if (select_select(copy, 0, 0, 0, 0) <= 0) {
        freeWrap(copy);
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        decode_settings.lastReadBounds[i][0] = copy->decodeBuffer[0].bounds[i].x;
        decode_settings.lastReadBounds[i][1] = copy->decodeBuffer[0].bounds[i].y;
    }
    decode_settings.lastReadWidth = width;
    decode_settings.lastReadHeight = height;
    // Marks the copy as heap memory for the receiver, which takes it over with the event. Only
    // when posting fails is it freed here.
    copy->isMalloced = true;
    copy->locked = false;
    if (!event_post(event_decodeResults, reinterpret_cast<uintptr_t>(copy), 0)) {
        freeWrap(copy);
        return false;
    }
    return true;
}

// A normal decode capture at once (the quick-decode modes while the symbol
// stays in view).
int setupNormalCapture() {
    runSetup(decode_normalSetup, t.firstImage);
    return stateInitiateCapture;
}

void postVidazeRazuResults(int32_t width, int32_t height) {
    ControlInfo &c = t.control;
    Decoder_Decodes *r = decoder_getResultsBuffer();
    // Called on each pass, even when no rate limit applies, because it also updates the remembered
    // texts.
    bool changed = resultsChanged(r);
    uint32_t n = now();
    // With rateWaitAfterDecoding and a delay of 500 ms, the same text read 300 ms after the last
    // post is dropped and at 500 ms it is posted again. With rateWaitOutOfFOV the symbol must have
    // left the view, and the time counts from then.
    bool mayPost =
        c.limitDecodeRate == rateNone ||
        (c.limitDecodeRate == rateWaitAfterDecoding &&
         (changed || n - c.timeBarcodeDecoded_ms >= c.maxDecodeRate)) ||
        (c.limitDecodeRate == rateWaitOutOfFOV &&
         (changed || (c.barcodeHasLeftFOV && n - c.timeBarcodeLeftFOV_ms >= c.maxDecodeRate)));
    // A symbol is in view now. This may be cleared only after mayPost has looked at the old value.
    c.barcodeHasLeftFOV = false;
    // While a quick mode watches for the symbol to leave, it captures again at once with the
    // normal set-up and skips the idle state.
    int next = c.limitDecodeRate == rateWaitOutOfFOV ? setupNormalCapture() : stateDecodeIdle;
    if (!mayPost) {
        stepTo(next);
        return;
    }
    // A pause that came during decoding wins over the results: they are not posted, and the idle
    // state waits for the resume.
    if (c.pauseDecoding) {
        stepTo(stateDecodeIdle);
        return;
    }
    // Updated only for results that may be posted. Doing it for suppressed repeats would push the
    // next post back for as long as the symbol stayed in view.
    c.timeBarcodeDecoded_ms = n;
    notifyOnDecodeAttempt(r->count);
    postCopy(r, width, height);
    stepTo(next);
}

// ---- the states --------------------------------------------------------------------------

bool found(uint32_t r) {
    return (r >= 1 && r <= 19) || (r >= 30 && r <= 99);
}
bool phone(uint32_t r) {
    return r >= 20 && r <= 29;
}

void stateDetermineInitial() {
    ControlInfo &c = t.control;
    // Released before the count is examined, because the stored request is included in capturing
    // and the machine would otherwise wait here for itself.
    if (t.haveStored) {
        // The first capture of a phone-screen pair of the run that ended.
        t.haveStored = false;
        finishRequest(t.storedReq);
        t.storedReq = nullptr;
    }
    if (c.capturing > 0) {
        // A new run starts only after earlier captures are finished. While they are in progress
        // this state repeats itself; if the engine reports a problem, the requests are stopped and
        // the count is cleared.
        if (capture_processImageTimeout() != 0) {
            capture_stopAllRequests();
            c.capturing = 0;
        }
        stepTo(stateDetermineInitialSetup);
        yieldNow();
        return;
    }
    t.decodeResults = 0;
    t.nextMode = 0;
    t.firstImage = true;
    c.barcodeHasLeftFOV = true;
    c.timeBarcodeDecoded_ms = c.timeBarcodeLeftFOV_ms = now();
    c.firstCapture = true;
    t.cycles = 0;
    // An attempt time received during preparation takes effect now. If none came the value is 0
    // and the run has no limit.
    armAttemptTimeout(t.deferredAttemptTimeout);
    t.deferredAttemptTimeout = 0;
    // Illumination and aimer start each run switched off, and the set-ups turn on what the new
    // mode needs.
    illum_off();
    target_disable();
    t.nextInitialMode = initialSetupOf(t.decodeMode);
    if (t.nextInitialMode != initialInvalid)
        stepTo(stateInitialSetup);
    else
        t.decodeState = stateDetermineInitialSetup; // waits for a mode
}

// The gate before each capture. It first deals with a waiting image dump, a missing camera and a
// pause, then lets the mode decide whether to go on to stateDetermineSetup or to look again on the
// next pass.
void stateIdle() {
    ControlInfo &c = t.control;
    if (dumpReq) {
        // No new capture while an image waits to be sent.
        if (!dumpSent) {
            stepTo(stateDecodeIdle);
            yieldNow();
            return;
        }
        releaseDump();
    }
    if (!capture_getCamera()) {
        t.decodeResults = 0;
        // Assigned without a step, so the machine rests here and does not poll for a camera.
        t.decodeState = stateDecodeIdle;
        return;
    }
    if (c.pauseDecoding) {
        t.decodeResults = 0;
        stepTo(stateDecodeIdle);
        yieldNow();
        return;
    }
    // Asked before the mode is considered because it also stops the run when the attempt time is
    // over.
    bool go = attemptTimeLeft();
    uint32_t n = now();
    switch (t.decodeMode) {
    case decode_modeNormal:
        go = go && handleTriggerStopConditions(t.decodeResults, go);
        break;
    case decode_modeMotion:
    case decode_modeDecPlusMotion:
    case decode_modeDecPlusMotionDimRed:
        // Not before the light the motion AGC last set has had its time.
        go = go && motion_exceededDecPlusIllumTimeout();
        break;
    case decode_modeContinuousScan:
        // The pacing clock restarts only when a capture is allowed, so polling in between does not
        // lengthen the delay.
        if (n - t.pacingStart > c.maxDecodeRate)
            t.pacingStart = n;
        else
            go = false;
        break;
    case decode_modeQuickDecode:
    case decode_modeQuickDecodeDimRed:
        // The quick-decode modes do not let the attempt limit hold back the next capture.
        go = true;
        break;
    case decode_modePickList:
        // Without a trigger the aimer is kept on and nothing is captured, so the user can point at
        // one symbol first.
        if (go && c.triggered) {
            go = handleTriggerStopConditions(t.decodeResults, true);
        } else {
            target_enable();
            go = false;
        }
        break;
    case decode_modeTargetTrigger: {
        // The aimer must have shown for targetTime milliseconds since the trigger before the first
        // capture. Until then it is switched on and the state repeats.
        bool aimed = n - c.triggerStartTime >= decode_settings.targetTime;
        if (go && c.triggered && aimed) {
            go = handleTriggerStopConditions(t.decodeResults, true);
        } else {
            if (c.triggered && !aimed)
                target_enable();
            go = false;
        }
        break;
    }
    case decode_modeSingleCycle:
        // With a limit of 1 the first pass finds 0 cycles, counts to 1 and captures; the second
        // finds 1 and stops the run.
        if (c.numCycles >= 0 && t.cycles >= c.numCycles) {
            decodeMgr_stopDecoding(decodeMgr_getActiveTrigSrc(), decodeMgr_stopOnCycles);
            go = false;
        } else {
            ++t.cycles;
        }
        break;
    default:
        go = false;
        break;
    }
    // Counts a run once, on its first pass through this point, whether or not a capture follows.
    if (c.firstCapture) {
        c.firstCapture = false;
        decoder_updateTriggerCount(true);
    }
    if (go) {
        stepTo(stateDetermineSetup);
    } else {
        // The old result has been acted upon. Clearing it keeps a later pass from choosing its
        // set-up by it.
        t.decodeResults = 0;
        stepTo(stateDecodeIdle);
        yieldNow();
    }
}

// Motion found by a motion-detection capture opens a window of decode
// captures (the trigger's attempt timeout, else the motion attempt time);
// after it closes, motion leads only to single decode captures until nine
// motion-detection captures in a row have found nothing.
uint8_t stickyAfterMotion(uint8_t setup) {
    int &m = t.motionCounter;
    // The counter is 0 while a window may open and 1 to 9 while windows are barred. From 1, nine
    // motion-detection captures in a row take it through 9 to 10, which wraps to 0.
    if (setup == decode_motionSetup && m != 0)
        m = (m + 1) % 10;
    // Motion was found while windows are barred: the single capture goes ahead and the count of
    // empty captures starts again from 1.
    if (setup != decode_motionSetup && m != 0) {
        m = 1;
        return setup;
    }
    if (m != 0)
        return setup;
    uint32_t window = decodeMgr_getAttemptTimeout("trigger");
    if (window == 0)
        window = decodeMgr_getMotionAttemptTime();
    if (t.stickyOpen) {
        // Inside the window motion detection is replaced by a normal decode capture. Once the time
        // is over, the window closes, the counter starts at 1 and this pass goes back to motion
        // detection.
        if (now() - t.stickyStart < window) {
            if (setup == decode_motionSetup)
                setup = decode_normalSetup;
        } else {
            t.stickyOpen = false;
            m = 1;
            setup = decode_motionSetup;
        }
    }
    // A window opens only on the change from motion detection to a normal capture. nextMode still
    // holds the previous set-up here, so stateChooseSetup must not update it before this call.
    if (!t.stickyOpen && setup == decode_normalSetup && t.nextMode == decode_motionSetup) {
        t.stickyOpen = true;
        t.stickyStart = now();
    }
    return setup;
}

void stateChooseSetup() {
    // Only the low byte of the status takes part in the choice; found and phone sort it by range.
    uint32_t r = t.decodeResults & 0xFFu;
    uint32_t phoneMode = decode_settings.enableCellphone;
    uint8_t setup;
    switch (t.decodeMode) {
    case decode_modeNormal:
    case decode_modeContinuousScan:
    case decode_modePickList:
    case decode_modeTargetTrigger:
    case decode_modeSingleCycle:
        // In alternate mode each phone-screen capture is followed by a normal one and the other
        // way round. In normal phone mode a phone-screen capture follows only when one was
        // reported, and not twice in a row.
        if ((phoneMode == cellphoneModeAlternate ||
             (phoneMode == cellphoneModeNormal && phone(r))) &&
            t.nextMode != decode_triggerModeCellSetup)
            setup = decode_triggerModeCellSetup;
        else
            setup = decode_triggerModeSetup;
        break;
    case decode_modeMotion:
    case decode_modeDecPlusMotion:
    case decode_modeDecPlusMotionDimRed:
        // The last result picks the next set-up: a symbol found leads to a normal capture, a phone
        // screen to the phone set-up, and anything else back to motion detection.
        setup = found(r)   ? decode_normalSetup
                : phone(r) ? decode_cellphoneSetup
                           : decode_motionSetup;
        setup = stickyAfterMotion(setup);
        break;
    default:
        setup = found(r)   ? decode_normalSetup
                : phone(r) ? decode_cellphoneSetup
                           : decode_quickDecodeSetup;
        break;
    }
    t.nextMode = setup;
    stepTo(stateSetup);
}

void stateCapture() {
    ControlInfo &c = t.control;
    // In alternate mode one finished capture may be held in storedReq, so a count of 1 does not
    // yet mean that the engine is busy.
    int needed = decode_settings.enableCellphone == cellphoneModeAlternate ? 2 : 1;
    if (c.capturing >= needed) {
        int to = capture_processImageTimeout();
        // The engine did not finish in time. The capture is cancelled and this state runs again to
        // queue a new one.
        if (to == ERR_TIMEDOUT) {
            log_writeMessage("CIMCE Timed out");
            cimce_cancelCapture();
            stepTo(stateInitiateCapture);
            yieldNow();
            return;
        }
        if (to == ERR_NODATA) {
            cimce_cancelCapture();
            // There is no image to complete, so the last request is released here and counted down
            // by hand.
            if (CaptureImage_ *last = capture_getLastImage(-1))
                capture_freeRequestFromImg(last);
            if (c.capturing > 0)
                c.capturing = c.capturing - 1;
            stepTo(stateInitiateCapture);
            yieldNow();
            return;
        }
    }
    // No new capture starts during a pause. decoder_pauseVidazeRazu accepts this state as stopped,
    // so waiting here does not hold up its caller.
    if (c.pauseDecoding) {
        stepTo(stateInitiateCapture);
        yieldNow();
        return;
    }
    CaptureForm_ *form = t.capture.vidazeRazuForm;
    if (form) {
        // Slot 0 keeps the raw descriptor. The extra buffers are chosen anew for each capture, so
        // a changed setting works from the next image on.
        form->capDesImgs[1] = decode_settings.includeDecimate ? &t.decimate : nullptr;
        form->capDesImgs[2] = decode_settings.includeMedian ? &t.median : nullptr;
        // The slots are filled without a gap: with the median image alone, it moves from slot 2 to
        // slot 1.
        if (!form->capDesImgs[1] && form->capDesImgs[2]) {
            form->capDesImgs[1] = form->capDesImgs[2];
            form->capDesImgs[2] = nullptr;
        }
        // The decoder may change the mirroring it is given, so the value goes through a local
        // variable and is then written back to the form.
        uint32_t mirror = form->mirrored;
        decoder_updateMirr(&mirror);
        form->mirrored = mirror;
    }
    int posted = c.postCaptureState;
    // Must be cleared before queuing, or waitForCapture would take the previous request for the
    // new one.
    t.deliveredReq = nullptr;
    t.decodeState = posted; // the completion routes by the waiting state
    int r = captureDefaultImage();
    // 0 means the capture is under way and the posted state waits for it, 1 that it failed and is
    // already released, and a negative value that nothing was queued and this state tries again.
    if (r == 0) {
        // Waits for the capture: polls for the engine's time-out meanwhile.
        stepTo(posted);
        yieldNow();
    } else if (r == 1) {
        stepTo(stateDecodeIdle);
    } else {
        stepTo(stateInitiateCapture);
        yieldNow();
    }
}

// Waiting for a queued capture (states 6 to 8): on to `next` with the
// delivered request, else watch the engine's time-out.
bool waitForCapture() {
    if (t.deliveredReq)
        return true;
    if (t.control.capturing > 0 && capture_processImageTimeout() == ERR_TIMEDOUT) {
        log_writeMessage("CIMCE Timed out");
        cimce_cancelCapture(); // completes the request as failed: a new cycle follows
        return false;
    }
    stepTo(t.decodeState);
    yieldNow();
    return false;
}

// Clearing the pointer makes a second call harmless and keeps a released request from being
// decoded.
void releaseDelivered() {
    if (t.deliveredReq) {
        finishRequest(t.deliveredReq);
        t.deliveredReq = nullptr;
    }
}

void stateAnalyze() {
    if (!waitForCapture())
        return;
    // No DPM slices on this reader: nothing to analyse.
    if (t.deliveredReq && t.deliveredReq->img && dumpFlag(decoderParam_dumpDD))
        dumpImage(t.deliveredReq->img);
    releaseDelivered();
    stepTo(stateDetermineSetup);
}

// Handles captures in the trigger modes when phone-screen reading is on. Alternate mode collects
// two captures and decodes the better one; normal mode looks for a phone screen and, on a find,
// asks for a capture with the phone set-up.
void stateCellPhone() {
    if (!waitForCapture())
        return;
    CaptureRequest_ *req = t.deliveredReq;
    uint32_t phoneMode = decode_settings.enableCellphone;
    SceneRequest_ *scene = req->img ? req->img->scene : nullptr;
    if (phoneMode == cellphoneModeAlternate && scene) {
        uint16_t q = uint16_t(decoder_getCombinedQuality(preferredField(scene)));
        // The first of the pair is only kept. It is taken out of deliveredReq without being
        // released, so it stays in capturing, and the machine goes back for the second.
        if (!t.haveStored) {
            t.storedReq = req;
            t.storedQuality = q;
            t.haveStored = true;
            t.deliveredReq = nullptr;
            stepTo(stateDetermineSetup);
            return;
        }
        t.haveStored = false;
        CaptureRequest_ *first = t.storedReq;
        t.storedReq = nullptr;
        // The first wins when the second's high byte times 100 is below the first's high byte
        // times 80 divided by its low byte. With 200 and 2 for the first the bound is 8000: a
        // second of 70 gives 7000 and loses, one of 90 gives 9000 and wins.
        uint32_t low = t.storedQuality & 0xFFu, high = t.storedQuality >> 8;
        // A first capture without quality cannot be weighed: the second wins.
        bool keepFirst = low != 0 && (uint32_t(q >> 8) * 100u) < high * 80u / low;
        // One of the pair is released now; the other must end up in deliveredReq, where
        // stateDecode looks for it.
        CaptureRequest_ *dropped = keepFirst ? req : first;
        if (dropped->img && dumpFlag(decoderParam_dumpTI))
            dumpImage(dropped->img);
        finishRequest(dropped);
        if (keepFirst)
            t.deliveredReq = first;
        stepTo(stateVidazeRazu);
        return;
    }
    // Skipped when the image was already taken with the phone set-up, since a further find would
    // only ask for the same set-up again.
    if (phoneMode == cellphoneModeNormal && t.nextMode != decode_triggerModeCellSetup && scene) {
        for (int f = 0; f < 2 && f < camera_getNumFields(); ++f) {
            if (scene->fields[f].width && decoder_detectCellphone(&scene->fields[f])) {
                if (dumpFlag(decoderParam_dumpTI))
                    dumpImage(req->img);
                releaseDelivered();
                // Passes the find to stateChooseSetup, which picks the next set-up from this
                // result. The image itself is given up without decoding.
                t.decodeResults = StatusFoundCellphone;
                stepTo(stateDetermineSetup);
                return;
            }
        }
    }
    stepTo(stateVidazeRazu);
}

void stateDecode() {
    CaptureRequest_ *req = t.deliveredReq;
    if (!req || !req->img) {
        t.decodeResults = 0;
        stepTo(stateNoResult);
        return;
    }
    CaptureImage_ *img = req->img;
    // setImagePointers sets a pointer only for buffers it finds, so leftovers from the previous
    // image have to be cleared first.
    t.params.pixels = t.params.deciPixels = t.params.convolution = nullptr;
    t.params.convType = 0;
    setImagePointers(img);
    int ran = decodeVidazeRazu(img);
    t.firstImage = false;
    int outcome = outcomeOf(ran);
    int32_t width = img->capture.woi.width, height = img->capture.woi.height;
    // A decoded image is dumped under one flag. One without a decode is dumped under the general
    // flag for those, or under a flag of its own when it came from the phone scene.
    if (outcome >= StatusDecodeSuccess
            ? dumpFlag(decoderParam_dumpDI)
            : (img->scene == t.cellphoneScene && dumpFlag(decoderParam_dumpCI)) ||
                  dumpFlag(decoderParam_dumpNI)) {
        if (dumpReq)
            releaseDump(); // one image waits at a time
        // The request moves from deliveredReq to dumpReq, so releaseDelivered below leaves it
        // alone and the image lives until it has been sent.
        dumpReq = t.deliveredReq;
        t.deliveredReq = nullptr;
        for (list_head *p = img->images.next; p != &img->images; p = p->next)
            capture_lockBuffer(list_entry(p, CaptureBuffer_, node));
        // The request is no longer a capture in progress. Leaving it in the count would block a
        // new run in stateDetermineInitial.
        if (t.control.capturing > 0)
            t.control.capturing = t.control.capturing - 1;
        // With results to come, the dump waits until they are posted; without them there is
        // nothing to wait for and it is posted now.
        if (outcome >= StatusDecodeSuccess)
            dumpAfterResults = true;
        else
            postDump();
    }
    releaseDelivered();
    t.decodeResults = uint32_t(outcome);
    // A change of outcome makes the next image count as a first image again, which the
    // quick-decode and motion set-ups pass on to the decoder.
    if (t.decodeResults != t.lastResults)
        t.firstImage = true;
    t.lastResults = t.decodeResults;
    // Three ways on: nothing found, something found but not decoded, and decoded. Only modes with
    // captureAgainOnNonDecodes treat the middle case separately.
    if (outcome == 0)
        stepTo(stateNoResult);
    else if (outcome < StatusDecodeSuccess)
        stepTo(t.control.captureAgainOnNonDecodes ? stateNonDecode : stateNoResult);
    else {
        // Stored for statePostResults, which runs as a separate step after the image has been
        // released.
        decode_settings.lastReadWidth = width;
        decode_settings.lastReadHeight = height;
        stepTo(statePostResults);
    }
}

void stateNonDecodeStep() {
    ControlInfo &c = t.control;
    // The symbol is still in view, or left it too recently, so the image is retaken at once with
    // the normal set-up and no attempt is reported.
    if (c.limitDecodeRate == rateWaitOutOfFOV &&
        (!c.barcodeHasLeftFOV || now() - c.timeBarcodeLeftFOV_ms < c.maxDecodeRate)) {
        stepTo(setupNormalCapture());
        return;
    }
    notifyOnDecodeAttempt(0);
    stepTo(stateDetermineSetup);
}

void stateNoResultStep() {
    ControlInfo &c = t.control;
    if (c.onDecAttemptStrat == postODAOnAllAttempts)
        notifyOnDecodeAttempt(0);
    // The time is taken only on the first empty image after a symbol. Later empty images must not
    // move it, or the wait in postVidazeRazuResults would keep starting again.
    if (!c.barcodeHasLeftFOV)
        c.timeBarcodeLeftFOV_ms = now();
    c.barcodeHasLeftFOV = true;
    stepTo(stateDecodeIdle);
}

// Used for a new mode at any moment, even in the middle of a cycle. A capture still outstanding is
// dealt with by stateDetermineInitial.
void changeMode(uint32_t mode) {
    t.decodeMode = mode;
    stepTo(stateDetermineInitialSetup);
}

// ---- events -----------------------------------------------------------------------------

void setTestMode(uintptr_t mode, uint64_t value) {
    CIM *cam = capture_getCamera();
    if (!cam)
        return;
    switch (mode) {
    case testMode_setPattern:
        camera_setTestPattern(cam, CameraTestPattern(value));
        break;
    case testMode_setFreq:
        camera_setFrequency(cam, uint32_t(value));
        break;
    case testMode_setSlew:
        camera_setSlewRate(cam, int(value));
        break;
    case testMode_setDecodeRate:
        // Changes both the pacing value in use and the published setting. The next run overwrites
        // them with the delay of its mode.
        t.control.maxDecodeRate = uint32_t(value);
        decode_settings.maxDecodeRate = uint32_t(value);
        break;
    case testMode_setCaptureMode:
        if (value) {
            camera_setWindow(cam, 0, 0, camera_getWidth(), camera_getHeight());
            camera_streamOn(cam);
        } else {
            camera_streamOff(cam);
        }
        break;
    case testMode_enDecimate:
        decode_settings.includeDecimate = value != 0;
        break;
    case testMode_decodeFile:
        decoder_decodeImageFromFileSystem();
        break;
    default:
        log_writeMessage("Unknown test wParam");
        break;
    }
}

void replaceScene(SceneRequest_ *&scene, uint32_t mode, uint32_t defaultMode) {
    // The old scene is released before a new one is requested. If none is available the pointer
    // becomes null, and captureDefaultImage tests for that.
    sceneMgr_freeRequest(scene);
    scene = sceneMgr_allocRequest(mode, defaultMode);
    if (!scene)
        log_writeMessageVal("Could not get scene request! %d", int(mode));
}

SceneRequest_ *initScene(uint32_t mode) {
    SceneRequest_ *s = sceneMgr_allocRequest(mode, mode);
    if (!s) {
        log_writeMessageVal("Could not get scene request! %d", int(mode));
        return nullptr;
    }
    // Remembered so that event_decPlusSceneChange can ask for another mode while keeping the
    // scene's original default.
    s->defaultMode = mode;
    return s;
}

} // namespace

// ---- the operations of other tasks --------------------------------------------------------

uint32_t decoder_configToMode(uint32_t value) {
    // Mode 1 has no configuration value, so the numbers shift by one: 0 stays 0, 1 becomes 2, 9
    // becomes 10, and from 10 on the value is invalid.
    return value < 10 ? (value == 0 ? 0 : value + 1) : uint32_t(decode_modeInvalid);
}

uint32_t decoder_modeToConfig(uint32_t mode) {
    // The reverse of decoder_configToMode: 2 gives 1 and 10 gives 9. Modes outside 2 to 10 are
    // shown as 0.
    return mode >= 2 && mode <= 10 ? mode - 1 : 0;
}

int decoder_pauseVidazeRazu() {
    // Code running inside the decode task would wait below for its own progress, so the call is
    // refused there.
    if (t.inTask > 0)
        return ERR_INVAL;
    if (t.control.pauseDecoding)
        return 0;
    t.control.pauseDecoding = true;
    // Waits until the cycle in progress has reached a state before the set-up or the point just
    // before a capture. The flag is set first, so the machine cannot slip into a new capture
    // meanwhile.
    while (t.decodeState >= stateDetermineSetup && t.decodeState != stateInitiateCapture) {
        hw_chargeCompute(pollSliceCycles);
        rtForceYield_();
    }
    return 0;
}

int decoder_resumeVidazeRazu() {
    if (t.decodeState >= 0)
        t.control.pauseDecoding = false;
    return 0;
}

bool decoder_isIdle() {
    // True in the states before a set-up is chosen. The other states belong to a cycle in
    // progress.
    return t.decodeState < stateDetermineSetup;
}

uint32_t decoder_getDecodeMode() {
    return t.decodeMode;
}

void decoder_modifyCaptureWOI(int x, int y, int width, int height) {
    // Both capture forms were set up with this raw descriptor.
    t.raw.woi = Rectangle{x, y, width, height};
}

int decoder_decodeImageFromFileSystem() {
    const char *name = decode_settings.fileNameToDecode;
    uint32_t size = 0;
    // The first call passes no buffer and only asks for the file's size; the second reads the
    // contents.
    int r = fileSystem_readFile(name, nullptr, &size, 0);
    if (r < 0) {
        log_writeMessageVal("Error is reading file: ", r);
        return ERR_NODATA;
    }
    // Multiplied in 64 bits, so large dimensions cannot wrap to a small number that would pass the
    // size check.
    uint64_t wanted = uint64_t(decode_settings.fileDecodeWidth) * decode_settings.fileDecodeHeight;
    char text[112];
    if (size == 0 || wanted == 0) {
        std::snprintf(text, sizeof text, "Error in file size: %lu",
                      static_cast<unsigned long>(size));
        utility_printStr(text);
        return ERR_SIZE;
    }
    if (wanted > size) {
        std::snprintf(
            text, sizeof text,
            "Image size based on dimensions (%llu) is greater than the file size (%u)\r\n",
            static_cast<unsigned long long>(wanted), static_cast<unsigned>(size));
        utility_printStrNoCR(text);
        return ERR_SIZE;
    }
    auto *buf = static_cast<uint8_t *>(mallocWrap(size));
    if (!buf)
        return ERR_NOMEM;
    uint32_t got = size;
    r = fileSystem_readFile(name, buf, &got, 0);
    if (r < 0 || got < wanted) {
        log_writeMessageVal("Error is reading file: ", r);
        freeWrap(buf);
        return ERR_NODATA;
    }
    const uint8_t *pixels = buf;
    // A PGM file starts with a text header of varying length, so the pixels are taken from the end
    // of the file. For 640 by 480, 307200 bytes are wanted; a file of 307215 bytes has its pixels
    // at offset 15.
    if (std::strstr(name, ".pgm"))
        pixels = buf + (got - wanted);
    if (t.handle <= 0) {
        freeWrap(buf);
        return ERR_NODATA;
    }
    decodeResetParams();
    t.params.pixels = pixels;
    t.params.width = int(decode_settings.fileDecodeWidth);
    t.params.height = int(decode_settings.fileDecodeHeight);
    // The file holds nothing but the image, so rows follow each other without a gap and the step
    // equals the width.
    t.params.lineDelta = t.params.width;
    t.params.field = decoder_foi0AndFoi1;
    decoder_vidazeRazu(t.handle, &t.params);
    // Posted directly, without the repeat limits and the attempt report that postVidazeRazuResults
    // applies to camera images.
    postCopy(decoder_getResultsBuffer(), t.params.width, t.params.height);
    freeWrap(buf);
    return 0;
}

// ---- the task ------------------------------------------------------------------------------

int decodeTask_open() {
    t.decodeState = stateDetermineInitialSetup;
    t.control.maxDecodeRate = 0;
    camera_powerOn();
    t.handle = decoder_open();
    // Only a handle of 0 ends the opening here; the two numbers tested next are logged.
    if (t.handle == 0) {
        log_writeMessage("Handle is NOT SET!");
        return ERR_NOMEM;
    }
    if (t.handle == 900)
        log_writeMessage("Invalid Handle(900)");
    else if (t.handle == 901)
        log_writeMessage("Insufficient Memory(901)");
    illum_enablePower();
    // Registers isrCimce, which from then on reports capture errors through cimceError.
    if (capture_open(isrCimce, nullptr) != 0) {
        log_writeMessage("Capture_open() FAILED!");
        return ERR_DEVIO;
    }
    t.detectScene = initScene(8);
    t.decoderScene = initScene(0);
    t.cellphoneScene = initScene(2);
    t.decPlusScene = initScene(10);
    capture_initCaptureDescriptor(&t.raw, capture_typeRaw_bit, capture_Both_Fields);
    capture_initCaptureDescriptor(&t.median, capture_typeMed_bit, capture_Both_Fields);
    capture_initCaptureDescriptor(&t.decimate, capture_typeSSL_bit, capture_Both_Fields);
    // Both forms start with the raw image alone; stateCapture adds the decimated and median
    // buffers as the settings ask.
    capture_initCaptureForm(&t.rawForm, &t.raw, agcAnalysisLine);
    capture_initCaptureForm(&t.cellForm, &t.raw, agcAnalysisLine);
    t.opened = true;
    return 0;
}

namespace {

// During the cleanliness test an image goes first to the controls chain,
// whose firmware control analyses it. A request taken there is freed with
// it: the decode task counts it released and, without an image to decode,
// goes on to the next cycle.
bool cleanlinessTestTook(const Event &e) {
    intptr_t focus = focusDecode_off;
    // The controls are offered the image only while the cleanliness test is selected. In normal
    // operation the event goes straight on to decoding.
    if (decoder_getParam(decoderParam_focusQualEn, &focus) != 0 || focus != focusDecode_cleanliness)
        return false;
    if (controls_eventHandler(e) != event_handled)
        return false;
    // Only the count changes here. The request itself must not be freed again or kept as
    // deliveredReq.
    if (t.control.capturing > 0)
        t.control.capturing = t.control.capturing - 1;
    t.decodeResults = 0;
    stepTo(stateNoResult);
    return true;
}

} // namespace

void decodeTask_handleEvent(const Event &e) {
    ++t.inTask;
    switch (e.type) {
    case event_decode:
        if (cleanlinessTestTook(e))
            break;
        // Hands the request to the state that waits for it; waitForCapture sees it on the next
        // step.
        t.deliveredReq = reinterpret_cast<CaptureRequest_ *>(e.wParam);
        requestStep();
        break;
    case event_sliceAnalyze:
        t.deliveredReq = reinterpret_cast<CaptureRequest_ *>(e.wParam);
        requestStep();
        break;
    case event_setTestMode:
        setTestMode(e.wParam, e.lParam);
        break;
    case event_decodeSetState:
        break;
    case event_startDecode:
        t.control.triggered = e.lParam != 0;
        t.control.triggerStartTime = now();
        // The range is checked because the mode comes from the sender of the event. An invalid one
        // is reported, and the current mode goes on.
        if (e.wParam < decode_modeInvalid)
            changeMode(uint32_t(e.wParam));
        else
            utility_printStr("Invalid call to Decode Trigger");
        break;
    case event_startAttemptTimeout: {
        uint32_t ms = uint32_t(e.wParam);
        // A run still being prepared would overwrite a limit armed now, so the time is kept until
        // stateDetermineInitial arms it.
        if (t.decodeState == stateDetermineInitialSetup) {
            t.deferredAttemptTimeout = ms;
        } else {
            // The limit counts from the trigger, not from the arrival of this event. Of 1000 ms
            // with 300 already spent, 700 remain; with 1200 spent it becomes 1, because 0 would
            // mean no limit.
            uint32_t spent = now() - t.control.triggerStartTime;
            armAttemptTimeout(ms > spent ? ms - spent : 1);
        }
        break;
    }
    case event_resetStopState:
        t.control.resetStop = true;
        break;
    case event_sceneChange:
        replaceScene(t.decoderScene, 12, 0);
        replaceScene(t.cellphoneScene, 2, 2);
        break;
    case event_decodeCommMode:
        decoder_commModeChange(uint32_t(e.wParam));
        break;
    case event_cimceNextCapture:
    case event_analyzeDone:
        cimce_doNextCapture();
        break;
    case event_decPlusSceneChange: {
        // The default modes are read before the scenes are replaced, as the old scenes are freed.
        // Without a scene the numbers used in decodeTask_open serve instead.
        uint32_t detectDefault = t.detectScene ? t.detectScene->defaultMode : 8;
        uint32_t decPlusDefault = t.decPlusScene ? t.decPlusScene->defaultMode : 10;
        replaceScene(t.detectScene, uint32_t(e.wParam), detectDefault);
        replaceScene(t.decPlusScene, uint32_t(e.wParam), decPlusDefault);
        decodeMgr_resetDecodeMode();
        break;
    }
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "uevent: %08lX", static_cast<unsigned long>(e.type));
        utility_printStr(text);
        break;
    }
    }
    --t.inTask;
}

bool decodeTask_stepPending() {
    return t.stepRequested;
}

bool decodeTask_yielded() {
    return t.yielded;
}

void decodeTask_step() {
    // Both flags are cleared before the state runs, so a step or a yield requested during it is
    // still there afterwards.
    t.stepRequested = false;
    t.yielded = false;
    ++t.inTask;
    switch (t.decodeState) {
    case stateDetermineInitialSetup:
        stateDetermineInitial();
        break;
    case stateInitialSetup:
        // Choosing a set-up and applying it are separate steps, so events can be handled in
        // between.
        runInitialSetup(t.nextInitialMode);
        stepTo(stateDecodeIdle);
        break;
    case stateDecodeIdle:
        stateIdle();
        break;
    case stateDetermineSetup:
        stateChooseSetup();
        break;
    case stateSetup:
        runSetup(t.nextMode, t.firstImage);
        stepTo(stateInitiateCapture);
        break;
    case stateInitiateCapture:
        stateCapture();
        break;
    case stateAnalyzeSlice:
        stateAnalyze();
        break;
    case stateHandleCellPhone:
        stateCellPhone();
        break;
    case stateNoAnalysis:
        if (waitForCapture())
            stepTo(stateVidazeRazu);
        break;
    case stateVidazeRazu:
        stateDecode();
        break;
    case statePostResults: {
        // The results are posted before the waiting image, so the host receives the data first.
        postVidazeRazuResults(decode_settings.lastReadWidth, decode_settings.lastReadHeight);
        if (dumpAfterResults)
            postDump();
        break;
    }
    case stateNonDecode:
        stateNonDecodeStep();
        break;
    case stateNoResult:
        stateNoResultStep();
        break;
    default:
        log_writeMessageVal("Invalid State: ", t.decodeState);
        break;
    }
    --t.inTask;
}

void *taskFunc_decode(void *) {
    utility_printStr("Starting Decode Task");
    // Decoding is held until the task has been opened; the flag is cleared again further down.
    t.control.pauseDecoding = true;
    // The queue is ready before the init phase is reported, so other tasks can post events to this
    // one from then on.
    rtCircBufInit(&decodeRing, decodeStorage, eventQueueBytes);
    event_addQueue(3, &decodeRing);
    os_syncInit(sig_decodeTaskInitFinished);
    // A failed opening is logged and indicated, but the open phase is still reported and the task
    // goes on handling events.
    if (decodeTask_open() != 0) {
        log_writeMessage("decodeInit() FAILED!");
        indicate_indicate("imagerFailure", false);
    }
    os_syncOpen(sig_decodeTaskOpenFinished);
    t.control.pauseDecoding = false;
    // From here on requestStep sends signals. Earlier requests only set the flag.
    t.running = true;
    for (;;) {
        RTSignals s = rtSigWait_(RTSignals(sig_event) | RTSignals(sig_decodeAdvanceSM) |
                                 RTSignals(sig_decodePeriodic));
        rtSigReset_(s);
        if (s & sig_event) {
            // Takes all waiting events before the next step, so the state machine acts on the
            // latest mode, trigger and delivered request.
            for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
                decodeTask_handleEvent(e);
        }
        // One step for each wake-up; a step that wants another signals again. The flag is tested
        // as well because a signal may arrive for a step already done.
        if ((s & sig_decodeAdvanceSM) && t.stepRequested)
            decodeTask_step();
    }
}

int decodeTask_testState() {
    return t.decodeState;
}

Rectangle decodeTask_testCaptureWindow() {
    return t.raw.woi;
}

int decodeTask_testLastFoi() {
    return t.lastFoi;
}

void decoder_imageDumped(const CaptureImage_ *img) {
    // Only the image now waiting counts; a late report for one already released is ignored. The
    // request is not freed here but in stateIdle, which keeps the release in the decode task.
    if (dumpReq && dumpReq->img == img)
        dumpSent = true;
}

void decodeTask_testReset() {
    dumpReq = nullptr;
    dumpSent = false;
    dumpAfterResults = false;
    for (char *&text : t.lastTexts)
        text = nullptr; // the heap goes with the test's power-on
    // The texts and the dump request are not freed, so this must go together with a reset of the
    // heap.
    t = Task{};
}
