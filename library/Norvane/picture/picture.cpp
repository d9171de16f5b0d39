// Pictures (see picture.h). The module runs on the main task; the sets
// that take pictures only post events, so pictures are taken in event
// order. Every way out of a picture resumes decoding.
#include "Norvane/picture/picture.h"

#include <cstring>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/notify/notify.h"
#include "Norvane/protocol/image.h"
#include "Norvane/target/target.h"
#include "common/decodeTask/decodeTask.h"
#include "Norvane/feedback/feedback.h"
#include "hal/camera.h"
#include "kxerrors.h"

namespace {

// The scene's capture mode while it takes pictures (the AGC modes analyse
// the picture's field of interest then).
enum { pictureCaptureMode = 1 };

uint32_t triggerEnable = 0;
uint32_t pictureWindowX = 0, pictureWindowY = 0;
// The all-ones defaults mean "up to the edge": picture_takePicture cuts the window to what the
// sensor has left.
uint32_t pictureWindowW = 0xFFFFFFFFu, pictureWindowH = 0xFFFFFFFFu;
uint32_t rotateBy = 0;
uint32_t agcBefore = 4;
uint32_t convertToBW = 0;
uint32_t preferredFOI = decode_foiBest;
uint32_t target_ms = 100;
IndicateAction *pictureBeep = nullptr;
bool init = false;
CaptureDescriptor_ raw, decimate, rawHD, rawWF;
CaptureForm_ rawForm, decimateForm, rawFormHD, rawFormWF;
SceneRequest_ *scene = nullptr;
// The held picture, its buffers locked. It is set between the capture and sendPicture, and this
// module leaves decoding paused for that time.
CaptureImage_ *img0 = nullptr;
uint32_t moduleNumber = 0;

// Beep settings kept while no indication action exists.
uint32_t beepFallback[5] = {2730, 35, 100, 20, 1};

// Paired with resumeDecoding: the decoder is switched directly, and the decode state follows
// through a posted event. A path that calls this must end in fail or sendPicture, or decoding
// stays paused.
void pauseDecoding() {
    decoder_pauseVidazeRazu();
    event_post(event_decodeSetState, decodePause, 0);
}

void resumeDecoding() {
    decoder_resumeVidazeRazu();
    event_post(event_decodeSetState, decodeResume, 0);
}

// A failure after decoding paused: the error feedback, and decoding goes on.
void fail() {
    feedback_error();
    resumeDecoding();
}

// Expects buffers that were locked after the capture. They are unlocked first, because the walk
// needs the image's list, which goes with the request.
void releaseImage(CaptureImage_ *img) {
    for (list_head *p = img->images.next; p != &img->images; p = p->next)
        capture_unlockBuffer(list_entry(p, CaptureBuffer_, node));
    capture_freeRequestFromImg(img);
}

// On failure `scene` is left null, so the next picture tries the allocation again.
bool allocScene() {
    scene = sceneMgr_allocRequest(agcMode_useSetting, agcMode_normal);
    if (!scene) {
        log_writeMessage("Could not get scene request!");
        return false;
    }
    return true;
}

// The picture's first buffer takes the content of `src` turned by
// `rotateBy`.
void rotateInto(CaptureImage_ *picture, CaptureImage_ *src, bool decimated) {
    CaptureBuffer_ *sb = capture_firstBuffer(src);
    CaptureBuffer_ *db = capture_firstBuffer(picture);
    if (!sb || !db || !sb->camImage || !db->camImage)
        return;
    const uint8_t *s = sb->camImage->pixels.buf;
    uint8_t *d = db->camImage->pixels.buf;
    uint32_t w = uint32_t(src->capture.woi.width), h = uint32_t(src->capture.woi.height);
    if (decimated) {
        // The subsampled image: half the window each way, as the picture.
        w /= 2;
        h /= 2;
    }
    // The 64-bit product cannot wrap, so the check against both buffer sizes holds for large
    // windows too.
    uint64_t n = uint64_t(w) * h;
    bool fits = n <= sb->camImage->pixels.size && n <= db->camImage->pixels.size;
    switch (rotateBy) {
    case 180:
        if (!fits)
            return;
        picture->capture.woi.width = int32_t(w);
        picture->capture.woi.height = int32_t(h);
        for (uint64_t i = 0; i < n; ++i)
            d[n - 1 - i] = s[i];
        return;
    case 90:
        if (!fits)
            return;
        picture->capture.woi.width = int32_t(h);
        picture->capture.woi.height = int32_t(w);
        // A quarter turn clockwise; the output rows are h pixels long. With w = 3 and h = 2,
        // source pixel 0 goes to index 1 and pixel 3 to index 0, so the first output row is 3, 0.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c)
                d[size_t(c) * h + (h - 1 - r)] = s[size_t(r) * w + c];
        return;
    case 270:
        if (!fits)
            return;
        picture->capture.woi.width = int32_t(h);
        picture->capture.woi.height = int32_t(w);
        // A quarter turn counter-clockwise. With w = 3 and h = 2, source pixel 2 goes to index 0
        // and pixel 5 to index 1, so the first output row is 2, 5.
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c)
                d[size_t(w - 1 - c) * h + r] = s[size_t(r) * w + c];
        return;
    // An angle other than 90, 180 or 270 copies the second capture unturned. If the picture's
    // buffer is smaller than the source, the picture keeps its own content.
    default:
        if (db->camImage->pixels.size >= sb->camImage->pixels.size)
            std::memcpy(d, s, sb->camImage->pixels.size);
        return;
    }
}

// Takes an index from pictureParam_pictureBeepFreq to pictureParam_pictureBeepNum; callers check
// this, since the index also addresses the fallback array. Its order is frequency, volume, on
// time, off time, count. Once picture_open has attached an action, the same indices reach the
// action's fields.
uint32_t *beepField(int index) {
    if (!pictureBeep)
        return &beepFallback[index - pictureParam_pictureBeepFreq];
    switch (index) {
    case pictureParam_pictureBeepFreq:
        return &pictureBeep->freq;
    case pictureParam_pictureBeepVolume:
        return &pictureBeep->dutyCycle;
    case pictureParam_pictureBeepOnTime:
        return &pictureBeep->onTime_ms;
    case pictureParam_pictureBeepOffTime:
        return &pictureBeep->offTime_ms;
    default:
        return &pictureBeep->numIndications;
    }
}

// Gives the variable itself, so picture_getParam and picture_setParam share one mapping. The event
// and beep parameters yield null here and are handled by the callers beforehand.
uint32_t *settingOf(int index) {
    switch (index) {
    case pictureParam_triggerEnable:
        return &triggerEnable;
    case pictureParam_xCordinate:
        return &pictureWindowX;
    case pictureParam_yCordinate:
        return &pictureWindowY;
    case pictureParam_width:
        return &pictureWindowW;
    case pictureParam_height:
        return &pictureWindowH;
    case pictureParam_rotateBy:
        return &rotateBy;
    case pictureParam_agcBefore:
        return &agcBefore;
    case pictureParam_convertBW:
        return &convertToBW;
    case pictureParam_preferredFOI:
        return &preferredFOI;
    case pictureParam_targetTime:
        return &target_ms;
    default:
        return nullptr;
    }
}

// Finishes the held picture.
void sendPicture(bool send) {
    CaptureImage_ *picture = img0;
    if (!picture)
        return;
    int failed = 0;
    if (send)
        failed = protocol_sendImage(picture, nullptr, false);
    // The picture is released whether or not the transfer worked, so a failed one cannot be sent
    // again. Clearing img0 makes a second call return without touching freed data.
    releaseImage(picture);
    img0 = nullptr;
    if (send) {
        if (failed)
            feedback_error();
        else
            indicate_indicate("picture", false);
    }
    // The AGC log's end of a run; the scene's mode starts afresh for the
    // next picture.
    agcMode_sendLogData(nullptr, nullptr);
    // The scene lives on from picture to picture, so its exposure state is reset here. The capture
    // mode is set after init, so that it holds whatever init does.
    if (scene && scene->agcMode) {
        if (scene->agcMode->init)
            scene->agcMode->init();
        scene->agcCaptureMode = pictureCaptureMode;
    }
    // Ends the pause that picture_takePicture began, for a discarded picture as well as a sent
    // one.
    resumeDecoding();
}

} // namespace

void picture_init() {
    if (init)
        return;
    capture_initCaptureDescriptor(&raw, capture_typeRaw_bit, capture_Both_Fields);
    capture_initCaptureDescriptor(&decimate, capture_typeSSL_bit, capture_Both_Fields);
    capture_initCaptureDescriptor(&rawHD, capture_typeRaw_bit, capture_HD_Field);
    capture_initCaptureDescriptor(&rawWF, capture_typeRaw_bit, capture_Wide_Field);
    // Each form is tied to one descriptor. picture_takePicture picks a form by decimation and
    // field, and writes the window into `raw` before it uses rawForm.
    capture_initCaptureForm(&rawForm, &raw, 800);
    capture_initCaptureForm(&rawFormHD, &rawHD, 800);
    capture_initCaptureForm(&rawFormWF, &rawWF, 800);
    capture_initCaptureForm(&decimateForm, &decimate, 300);
    decimateForm.lineLen = camera_getWidth() / 2;
    init = true;
}

void picture_open() {
    indicate_allocIndication("picture", false);
    IndicateAction *beep = indicate_attachIndicateAction("picture", ioBeep);
    if (beep) {
        // Values set before the open are kept (the defaults are the same).
        beep->freq = beepFallback[0];
        beep->dutyCycle = beepFallback[1];
        beep->onTime_ms = beepFallback[2];
        beep->offTime_ms = beepFallback[3];
        beep->numIndications = beepFallback[4];
    }
    // With no action attached this stays null, and the beep settings go on living in beepFallback.
    pictureBeep = beep;
}

void picture_takePicture(bool send) {
    // At most one picture is held. An older one is dropped unsent, which also resumes decoding, so
    // the pause has to come after this.
    if (img0)
        sendPicture(false);
    pauseDecoding();
    // The scene is allocated at the first picture and then reused.
    if (!scene && !allocScene()) {
        fail();
        return;
    }
    scene->agcCaptureMode = pictureCaptureMode;
    indicate_indicate("picture", false);
    intptr_t decimation = 0;
    decoder_getParam(decoderParam_enDecimate, &decimation);
    CaptureForm_ *form;
    // With one field there is nothing to choose, so preferredFOI is ignored; a decimated picture
    // ignores it too.
    if (camera_getNumFields() < 2) {
        scene->pictureFoi = decode_foiBest;
        form = decimation ? &decimateForm : &rawForm;
    } else if (decimation) {
        form = &decimateForm;
        scene->pictureFoi = decode_foiBest;
    } else {
        // A preference other than HD or WF selects rawForm, which captures both fields and is the
        // one form the window settings apply to.
        scene->pictureFoi = int(preferredFOI);
        form = preferredFOI == decode_foiHD   ? &rawFormHD
               : preferredFOI == decode_foiWF ? &rawFormWF
                                              : &rawForm;
    }
    if (target_ms)
        target_targetDuration_ms(target_ms);
    if (form == &rawForm) {
        Window win{};
        camera_getMaxWindow(&win);
        uint32_t W = uint32_t(win.end.x - win.begin.x + 1),
                 H = uint32_t(win.end.y - win.begin.y + 1);
        // The origin is cut to the sensor first, so W - x and H - y cannot go below zero. With W =
        // 1280, x = 1000 and the default width, w becomes 280; an x of 1280 or more gives a width
        // of 0.
        uint32_t x = pictureWindowX < W ? pictureWindowX : W;
        uint32_t y = pictureWindowY < H ? pictureWindowY : H;
        uint32_t w = pictureWindowW < W - x ? pictureWindowW : W - x;
        uint32_t h = pictureWindowH < H - y ? pictureWindowH : H - y;
        raw.woi = Rectangle{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    }
    decoder_updateMirr(&form->mirrored);
    CaptureImage_ *picture = nullptr;
    // The first agcBefore captures let the exposure settle and are freed at once; the last one is
    // kept. The default of 4 makes five captures, and 0 makes one. When a capture fails, the
    // earlier ones are already freed, so fail has nothing to release.
    for (uint32_t i = 0; i <= agcBefore; ++i) {
        picture = capture_getImage(form, scene, true);
        if (!picture) {
            fail();
            return;
        }
        if (i < agcBefore) {
            capture_freeRequestFromImg(picture);
            picture = nullptr;
        }
    }
    // A decimated picture is described as 640 x 480 whatever window is set; the others take the
    // window of their form's descriptor.
    if (decimation) {
        picture->capture.woi.width = 640;
        picture->capture.woi.height = 480;
    } else {
        CaptureDescriptor_ *d = form->capDesImgs[0];
        picture->capture.woi.width = d->woi.width;
        picture->capture.woi.height = d->woi.height;
    }
    picture->capture.size =
        uint32_t(picture->capture.woi.width) * uint32_t(picture->capture.woi.height);
    // The locks keep the pixels for as long as the picture is held, which may be long after this
    // call returns. releaseImage undoes them.
    for (list_head *p = picture->images.next; p != &picture->images; p = p->next)
        capture_lockBuffer(list_entry(p, CaptureBuffer_, node));
    img0 = picture;
    if (rotateBy) {
        // Turning needs a source apart from the destination, so a second capture is taken and
        // written over the first. The rotated picture therefore shows the later exposure.
        CaptureImage_ *second = capture_getImage(form, scene, true);
        if (!second) {
            releaseImage(picture);
            img0 = nullptr;
            fail();
            return;
        }
        // Locked like the first picture, because releaseImage unlocks the buffers of whatever
        // image it gets.
        for (list_head *p = second->images.next; p != &second->images; p = p->next)
            capture_lockBuffer(list_entry(p, CaptureBuffer_, node));
        rotateInto(picture, second, decimation != 0);
        releaseImage(second);
    }
    if (convertToBW) {
        // Done after the rotation, so the rows scanned are those of the final picture, with width
        // and height already swapped for a quarter turn.
        CaptureBuffer_ *b = capture_firstBuffer(picture);
        uint64_t n =
            uint64_t(uint32_t(picture->capture.woi.width)) * uint32_t(picture->capture.woi.height);
        if (b && b->camImage && n <= b->camImage->pixels.size)
            picture_convertBW(b->camImage->pixels.buf, uint32_t(picture->capture.woi.width),
                              uint32_t(picture->capture.woi.height));
    }
    // Notifiers see the picture rotated and converted, but not yet sent. Without `send` it then
    // stays held until picture_sendPicture or the next picture_takePicture.
    notify_onPicture(picture);
    if (send)
        sendPicture(true);
}

void picture_sendPicture(bool send) {
    if (img0)
        sendPicture(send);
}

// Without a scene there is nothing to replace; the next picture allocates one with the settings of
// that time. If the new allocation fails, the next picture tries again.
void picture_sceneChange() {
    if (!scene)
        return;
    sceneMgr_freeRequest(scene);
    allocScene();
}

void picture_convertBW(uint8_t *pixels, uint32_t width, uint32_t height) {
    uint64_t total = uint64_t(width) * height;
    if (!pixels || total == 0)
        return;
    const uint8_t last = pixels[total - 1];
    // A pixel before its conversion; past the picture, its last pixel.
    auto p = [&](uint64_t i) -> int32_t { return i < total ? pixels[i] : last; };
    for (uint32_t r = 0; r < height; ++r) {
        uint64_t row = uint64_t(r) * width;
        // Each row starts white, so the state of one row does not run into the next.
        pixels[row] = 255;
        uint8_t state = 255;
        for (uint32_t k = 1; k < width; ++k) {
            uint64_t at = row + k;
            // Compares the mean of the pixels 3 and 4 ahead with the mean of this pixel and the
            // next. A pair of 200s followed by 100s gives -100 and turns black; 12 or more turns
            // white; -23 to 11 keeps the previous state. The reads start at the current pixel,
            // which is not yet converted, so working in place is sound. Near a row's end they run
            // on into the next row.
            int32_t d = (p(at + 3) + p(at + 4)) / 2 - (p(at) + p(at + 1)) / 2;
            if (d >= 12)
                state = 255;
            else if (d < -23)
                state = 0;
            pixels[at] = state;
        }
    }
}

uint32_t picture_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// An unknown index returns ERR_NOTSUPP and leaves `out` unwritten. The event parameter has no
// stored value and reads as 0.
int picture_getParam(int index, uintptr_t *out) {
    if (index == pictureParam_postEvent) {
        *out = 0;
        return 0;
    }
    if (index >= pictureParam_pictureBeepFreq && index <= pictureParam_pictureBeepNum) {
        *out = *beepField(index);
        return 0;
    }
    uint32_t *v = settingOf(index);
    if (!v)
        return ERR_NOTSUPP;
    *out = *v;
    return 0;
}

int picture_setParam(int index, uintptr_t value) {
    uint32_t v = uint32_t(value);
    switch (index) {
    case pictureParam_postEvent:
        // The picture is not taken here but when the posted event is handled; 0 is accepted and
        // does nothing.
        if (v)
            event_post(event_takePicture, picture_takePictureEvent, v);
        return 0;
    case pictureParam_triggerEnable:
        triggerEnable = v != 0;
        event_post(event_takePicture, picture_setTrigger, triggerEnable);
        return 0;
    // Needs its own case ahead of the general beep range below, which stores values uncapped: 150
    // is kept as 100.
    case pictureParam_pictureBeepVolume:
        *beepField(index) = v > 100 ? 100 : v;
        return 0;
    default:
        break;
    }
    if (index >= pictureParam_pictureBeepFreq && index <= pictureParam_pictureBeepNum) {
        *beepField(index) = v;
        return 0;
    }
    uint32_t *field = settingOf(index);
    if (!field)
        return ERR_NOTSUPP;
    *field = v;
    return 0;
}

CaptureImage_ *picture_testHeld() {
    return img0;
}

SceneRequest_ *picture_testScene() {
    return scene;
}

// The values repeat the initialisers at the top of the file, so a changed default has to be
// changed in both places.
void picture_testReset() {
    triggerEnable = 0;
    pictureWindowX = pictureWindowY = 0;
    pictureWindowW = pictureWindowH = 0xFFFFFFFFu;
    rotateBy = 0;
    agcBefore = 4;
    convertToBW = 0;
    preferredFOI = decode_foiBest;
    target_ms = 100;
    pictureBeep = nullptr;
    init = false;
    scene = nullptr;
    img0 = nullptr;
    moduleNumber = 0;
    const uint32_t beep[5] = {2730, 35, 100, 20, 1};
    std::memcpy(beepFallback, beep, sizeof beep);
}
