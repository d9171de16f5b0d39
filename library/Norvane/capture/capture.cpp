/*
 * Runs image captures from a form to a finished image. A form becomes a request with an image
 * record and engine images; binding a scene and queueing it lends the image its pixel buffers and
 * starts the engine, which works on the head of the queue while later requests wait. On completion
 * the head moves to the completed list, its callback runs and the next head starts; freeing the
 * request files the image in a history with its buffers still attached. All of this state lives in
 * one set of intrusive lists, so moving a node from list to list is how a buffer, image or request
 * changes state. capture_init must run before anything that uses the lists, and capture_open
 * before a capture.
 */
#include "Norvane/capture/capture.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Norvane/agc/agcMode.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/qualData/qualData.h"
#include "common/os/osCommon.h"
#include "cpu/cpu_hv3310.h"
#include "kxerrors.h"
#include "hw_port.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char *const kFile = "capture.cpp";

// The private record around a public request. Its node sits on requests while idle or being
// prepared, on queue while waiting or running, and on completed afterwards. Because requests holds
// both idle and newly allocated records, inUse is what tells them apart.
struct CaptureReqs {
    int inUse;
    list_head node;
    CaptureRequest_ captureReq;
    CimceRequest *cimce;
};

// Buffers move between buffers (free) and the images list of the image they are lent to; tooSmall
// only parks candidates during one search. Image records move from available to inUse, then to
// history or savedHistory, and additions go to the tail, so the tail of history is the newest.
struct CaptureEngine {
    CIM *camera;
    void (*handler)(uint32_t, void *);
    void *pData;
    list_head tooSmall, buffers, inUse, available, history, savedHistory, requests, queue,
        completed;
};

CaptureEngine ce;
bool initialised = false;
// testResults collects one bit for each check that passed: 0xFF for the eight data pins, 0x100 for
// the line edge, 0x200 for both frame edges, 0x400 for the pixel clock check. It stays 0xFFFFFFFF
// until an open fails or a connection test starts; testStates then holds the data bits that read 1
// in every sample.
uint32_t testResults = 0xFFFFFFFF, testStates = 0xFFFFFFFF;
// Written by the callbacks and by capture_getImage, and read by the connection test; volatile
// makes the reader fetch them again each time.
volatile bool fvNEdge = false, fvPEdge = false, lvEdge = false, cimceTimedOut = false;
char imagerTestPixelStr[513];
// What capture_getImage waits on: 0 while the capture is pending, 1 after success, 2 after a
// failure.
volatile int getImageCompleted = 0;
CaptureDescriptor_ raw;
CaptureForm_ rawForm;
SceneRequest_ *testScene = nullptr;
uint32_t moduleNumber = 0;

// 0xFF + 0x100 + 0x200 + 0x400 = 0x7FF, so one missing bit is enough to count as a failure.
constexpr uint32_t allTestsPassed = 0x7FF;

// Only reports the broken condition. Callers that must not go on test the same condition again and
// return.
void check(bool ok, const char *expr, int line) {
    if (!ok)
        log_assertionFailure(expr, kFile, line, false);
}

// Steps back from the embedded captureReq to its enclosing record, so it is valid only for
// requests that capture_allocRequestImage handed out, never for a CaptureRequest_ built elsewhere.
CaptureReqs *recordOf(CaptureRequest_ *req) {
    return reinterpret_cast<CaptureReqs *>(reinterpret_cast<uint8_t *>(req) -
                                           offsetof(CaptureReqs, captureReq));
}

CaptureReqs *headOf(list_head *l) {
    return list_empty(l) ? nullptr : list_entry(l->next, CaptureReqs, node);
}

bool onList(list_head *l, const list_head *n) {
    return list_contains(l, n);
}

void raiseImagerFailure() {
    indicate_indicate("imagerFailure", false);
}

// ---- buffers and images ----------------------------------------------------------

// Files an image into a history; its buffers stay attached.
void freeImage(CaptureImage_ *img) {
    // One buffer of a type other than normal is enough to put the whole image in savedHistory.
    // That protects it, because reclaimNewestHistory takes buffers from history alone.
    bool saved = false;
    for (list_head *p = img->images.next; p != &img->images; p = p->next)
        if (list_entry(p, CaptureBuffer_, node)->camImage->imageType != camera_normalImage)
            saved = true;
    list_moveTail(&img->node, saved ? &ce.savedHistory : &ce.history);
}

// Gives the buffers of an image back to the free list.
void returnBuffers(CaptureImage_ *img) {
    while (!list_empty(&img->images)) {
        CaptureBuffer_ *b = list_entry(img->images.next, CaptureBuffer_, node);
        // A save buffer is locked again as it returns to the free list, so lendBuffers passes over
        // it until capture_unlockHighBuffers opens it.
        if (b->camImage->imageType == camera_saveImage)
            b->camImage->locked = 1;
        b->owner = nullptr;
        list_moveTail(&b->node, &ce.buffers);
    }
}

// Reclaims the newest history image: its buffers go back to the free list.
bool reclaimNewestHistory() {
    if (list_empty(&ce.history))
        return false;
    // freeImage appends at the tail, so prev of the list head is the image filed last. Older
    // history images therefore survive longer than newer ones when buffers run short.
    CaptureImage_ *img = list_entry(ce.history.prev, CaptureImage_, node);
    returnBuffers(img);
    list_moveTail(&img->node, &ce.available);
    return true;
}

// Drops the cached copies of a byte range in each buffer of the image, so that the CPU reads what
// the engine wrote to memory. The range runs from the start of the buffer and excludes its end.
void invalidate(CaptureImage_ *img, uint32_t from, uint32_t to) {
    for (list_head *p = img->images.next; p != &img->images; p = p->next) {
        CaptureBuffer_ *b = list_entry(p, CaptureBuffer_, node);
        // The ranges are clamped to the buffer: a line-match line below
        // the window's height or a window wider than requested must not
        // reach past it.
        uint32_t size = b->camImage->pixels.size;
        // With a buffer of 1000 bytes, a range of 900 to 1200 becomes 900 to 1000, and one of 1200
        // to 1500 collapses to 1000 to 1000 and is skipped.
        uint32_t start = from < size ? from : size;
        uint32_t end = to < size ? to : size;
        if (end > start) {
            uintptr_t base = reinterpret_cast<uintptr_t>(b->camImage->pixels.buf);
            cpu_invalidateDCacheRange(base + start, base + end);
        }
    }
}

// ---- engine callbacks (interrupt context) ------------------------------------------

void engineCallback(uint32_t event, void *data, void *context) {
    // The context is the request that startRequest stored in the engine request. It may be null,
    // for which the image steps are skipped while the edge flags and the forwarding still work.
    CaptureRequest_ *req = static_cast<CaptureRequest_ *>(context);
    CaptureImage_ *img = req ? req->img : nullptr;
    CimceRequest *cr = req ? recordOf(req)->cimce : nullptr;
    switch (event) {
    case 20:
        if (img && cr) {
            // captureTime_ms held the start time until now; from here on it is the time elapsed
            // since the start.
            img->capture.captureTime_ms = rtc_now_ms() - img->capture.initialCaptureTime_ms;
            // Only the lines up to the match line are made readable here, so scene calculation can
            // begin before the frame ends. With lineMatch 100 and a width of 1280 that is bytes 0
            // to 128000; event 2 then handles 128000 to the image size.
            uint32_t bytes = uint32_t(cr->lineMatch > 0 ? cr->lineMatch : 0) *
                             uint32_t(img->capture.winSizeReq.width);
            invalidate(img, 0, bytes);
            if (cr->lineMatch >= 1)
                event_post(event_sceneCalc, reinterpret_cast<uintptr_t>(img),
                           uint64_t(int64_t(int32_t(cimce_getCurrentLine()))));
        }
        break;
    case 2:
        if (img && cr) {
            img->capture.captureTime_ms = rtc_now_ms() - img->capture.initialCaptureTime_ms;
            uint32_t from = cr->lineMatch >= 1
                                ? uint32_t(cr->lineMatch) * uint32_t(img->capture.winSizeReq.width)
                                : 0;
            invalidate(img, from, img->capture.size);
            // With lineMatch 0 there was no early calculation, so it is posted here, once the
            // whole image is readable. A lineMatch of -1 posts it in neither case, which is what
            // capture_getImage uses.
            if (cr->lineMatch == 0)
                event_post(event_sceneCalc, reinterpret_cast<uintptr_t>(img), 0);
        }
        break;
    case 17:
        // Events 17, 18 and 19 only raise flags, which testImagerConnections clears before its
        // capture and examines afterwards.
        fvPEdge = true;
        break;
    case 18:
        fvNEdge = true;
        break;
    case 19:
        lvEdge = true;
        break;
    case 21:
        utility_printStrNoCR("OV");
        break;
    default:
        break;
    }
    (void)data;
    // The handler given to capture_open sees every event, also those ignored above, and sees it
    // after the cache and scene work is done.
    if (ce.handler)
        ce.handler(event, ce.pData);
}

int startRequest();

// Finishes the head of the queue with a status. The record is moved to completed before the
// callback runs, so the callback finds it on a list that capture_freeRequest accepts, and the
// record is not touched again afterwards, as the callback may have freed it.
void completeHead(int status) {
    CaptureReqs *r = headOf(&ce.queue);
    if (!r)
        return;
    list_moveTail(&r->node, &ce.completed);
    r->captureReq.status = status;
    if (r->captureReq.captureComplete)
        r->captureReq.captureComplete(&r->captureReq);
}

// Called by the engine when a request ends. It takes the ended request to be the head of the
// queue, which holds because only the head is handed to the engine, and then starts the next one.
void cimceComplete(CimceRequest *cr) {
    if (list_empty(&ce.queue)) {
        log_writeMessage("cimceComplete: captureEngine.queue is empty!");
        return;
    }
    completeHead(cr->status);
    if (!list_empty(&ce.queue) && startRequest() < 0)
        log_writeMessage("cimceComplete: startRequest() FAILED!");
}

// The engine's hook around a capture, installed by capture_bindScene: end 0 prepares the sensor
// and starts its stream, end 1 stops the stream first. Both program mirroring and window and then
// let the scene apply its own settings.
int captureSync(CimceRequest *cr, int end) {
    CIM *cam = ce.camera;
    if (!cam || !cam->attached) {
        raiseImagerFailure();
        return ERR_NODEV;
    }
    CaptureRequest_ *req = static_cast<CaptureRequest_ *>(cr->context);
    CaptureImage_ *img = req ? req->img : nullptr;
    SceneRequest_ *scene = static_cast<SceneRequest_ *>(cr->syncData);
    // Step results are OR-ed together, so the later steps still run after a failure; a non-zero
    // value says that something failed, not exactly which step.
    int r = 0;
    if (end == 1 && camera_streamOff(cam) != 0)
        r |= ERR_DEVIO;
    if (img) {
        r |= camera_setMirroring(cam, img->capture.mirrorMode);
        const Rectangle &w = img->capture.woi;
        r |= camera_setWindow(cam, w.x, w.y, w.width, w.height);
    }
    if (scene && scene->sceneSync) {
        int s = scene->sceneSync(scene, end);
        r |= s;
    }
    if (r != 0)
        return r;
    // Streaming starts last, after window and scene settings are in place. If it fails, the
    // scene's sync is called with end 1 to close what the end 0 call opened.
    if (end == 0 && camera_streamOn(cam) != 0) {
        if (scene && scene->sceneSync)
            scene->sceneSync(scene, 1);
        return ERR_DEVIO;
    }
    return 0;
}

// ---- starting the head --------------------------------------------------------------

// Finds and lends a buffer for each engine image of the head's request:
// 0, or ERR_NOMEM when the buffers (after reclaiming history) run out.
int lendBuffers(CaptureReqs *r) {
    CaptureImage_ *img = r->captureReq.img;
    // One byte per pixel of the window really captured, which may differ from the requested one
    // after validWindow.
    uint32_t need = uint32_t(img->capture.woi.width) * uint32_t(img->capture.woi.height);
    for (list_head *p = r->cimce->images.next; p != &r->cimce->images; p = p->next) {
        CimceImageRequest *ci = list_entry(p, CimceImageRequest, node);
        CaptureBuffer_ *found = nullptr;
        // Each pass searches the free list once. When nothing fits, the newest history image gives
        // up its buffers and the search is repeated, until a buffer is found or history is empty.
        for (;;) {
            list_head *n = ce.buffers.next;
            while (n != &ce.buffers) {
                // The successor is read before the node can move to tooSmall, because moving it
                // rewrites its links.
                list_head *next = n->next;
                CaptureBuffer_ *b = list_entry(n, CaptureBuffer_, node);
                // Locked buffers stay where they are and are skipped, whatever their size.
                if (!b->camImage->locked) {
                    if (b->camImage->pixels.size >= need) {
                        found = b;
                        break;
                    }
                    list_moveTail(&b->node, &ce.tooSmall);
                }
                n = next;
            }
            // Buffers set aside go back to the tail whether or not one was found, so tooSmall is
            // empty again before the next search and later searches start with other buffers.
            while (!list_empty(&ce.tooSmall))
                list_moveTail(ce.tooSmall.next, &ce.buffers);
            if (found || !reclaimNewestHistory())
                break;
        }
        if (!found) {
            // A request gets all its buffers or none: those already lent for its earlier engine
            // images are returned too.
            returnBuffers(img);
            return ERR_NOMEM;
        }
        list_moveTail(&found->node, &img->images);
        found->owner = img;
        found->type = ci->chMask;
        cimce_setBuffer(ci, found->camImage->pixels.buf, need);
        if (img->scene) {
            found->scene = img->scene;
            // Points each field at its first pixel inside the buffer, using the x offset that
            // setFieldWindow worked out. capture_bindScene must therefore have run before the
            // request is started.
            for (int f = 0; f < 2 && f < camera_getNumFields(); ++f)
                img->scene->fields[f].pixels =
                    found->camImage->pixels.buf + img->scene->fields[f].x;
        }
    }
    return 0;
}

// Starts the head of the queue. A head that cannot get its buffers is
// completed with ERR_NOMEM and taken off the queue, so that the requests
// behind it still run; the next head is tried in its place.
int startRequest() {
    int result = 0;
    while (CaptureReqs *r = headOf(&ce.queue)) {
        // Without an engine image there is nothing to lend a buffer to. The record goes to
        // completed without its callback, and the caller learns of it from ERR_INVAL.
        if (list_empty(&r->cimce->images)) {
            log_writeMessage("Start capture request - image list is empty");
            list_moveTail(&r->node, &ce.completed);
            return ERR_INVAL;
        }
        if (lendBuffers(r) == 0) {
            CaptureImage_ *img = r->captureReq.img;
            // Both times start equal; engineCallback later subtracts the initial one to turn
            // captureTime_ms into a duration.
            img->capture.captureTime_ms = rtc_now_ms();
            img->capture.initialCaptureTime_ms = img->capture.captureTime_ms;
            r->cimce->context = &r->captureReq;
            // The first head that gets its buffers ends the loop, and the engine's answer is
            // returned even if earlier heads were completed with ERR_NOMEM.
            return cimce_queueRequest(r->cimce);
        }
        log_writeError("Start capture request - ERR_NOMEM");
        completeHead(ERR_NOMEM);
        result = ERR_NOMEM;
    }
    return result;
}

// ---- field windows ---------------------------------------------------------------------

void setFieldWindow(AgcImageField_ *field, const Rectangle &woi, const Rectangle &physWoi) {
    // Here woi is the requested window and physWoi the one really captured; the request must lie
    // wholly inside it, or the field is given no width or height.
    bool fits = woi.x >= physWoi.x && woi.y >= physWoi.y &&
                woi.x + woi.width <= physWoi.x + physWoi.width &&
                woi.y + woi.height <= physWoi.y + physWoi.height;
    if (!fits) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: Requested WOI does not fit\r\n", "setFieldWindow");
        utility_printStrNoCR(text);
        std::snprintf(text, sizeof text,
                      "woi: x %d y %d w %d h %d\r\nphysWoi: x %d y %d w %d h %d\r\n", int(woi.x),
                      int(woi.y), int(woi.width), int(woi.height), int(physWoi.x), int(physWoi.y),
                      int(physWoi.width), int(physWoi.height));
        utility_printStrNoCR(text);
        field->width = 0;
        field->height = 0;
        return;
    }
    int32_t rx = field->region ? int32_t(field->region->x) : 0;
    int32_t rw = field->region ? int32_t(field->region->width) : woi.width;
    int32_t rEnd = rx + rw, wEnd = woi.x + woi.width;
    int32_t x, width;
    // The field is the horizontal overlap of the window with the sensor region of that field. A
    // window starting inside the region begins at offset 0 and is cut at the region's end: region
    // 0 to 640 and window 0 to 1280 give x 0, width 640.
    if (woi.x >= rx && woi.x < rEnd) {
        x = 0;
        width = wEnd <= rEnd ? woi.width : rEnd - woi.x;
    } else if (woi.x < rx) {
        // The window starts left of the region, so the field begins some pixels into each line.
        // For region 640 to 1280 and window 600 to 800, x is 40 and width 160.
        x = rx - woi.x;
        width = wEnd <= rEnd ? wEnd - rx : 0;
        if (wEnd <= rx)
            width = 0;
    } else {
        x = 0;
        width = 0;
    }
    if (width < 0)
        width = 0;
    // x counts from the window's left edge, not the sensor's. Lines of the field are
    // fullImageWidth pixels apart, while only width of them belong to the field.
    field->x = uint16_t(x);
    field->y = 0;
    field->width = uint16_t(width);
    field->height = uint16_t(width ? woi.height : 0);
    field->size = uint32_t(field->width) * field->height;
    field->fullImageWidth = uint32_t(woi.width);
}

// ---- the imager connection test --------------------------------------------------------

bool testImagerConnections(CIM *cam) {
    // Captures a tiny frame of the sensor's test pattern and checks that the frame, line and data
    // signals change. It goes through capture_getImage, so ce.camera must be set and the engine
    // open.
    check(cam != nullptr, "cam", __LINE__);
    if (camera_setTestPattern(cam, camera_marching1) != 0) {
        utility_printStrNoCR("ERROR: unable to set test pattern\r\n");
        return false;
    }
    fvNEdge = false;
    fvPEdge = false;
    lvEdge = false;
    cimceTimedOut = false;
    CaptureDescriptor_ d;
    capture_initCaptureDescriptor(&d, capture_typeRaw_bit, capture_Both_Fields);
    // 32 by 2 is exactly the 64 bytes copied out below, and a multiple of 32, so capture_getImage
    // leaves the window alone.
    d.woi = Rectangle{0, 0, 32, 2};
    CaptureForm_ form{};
    capture_initCaptureForm(&form, &d, -1);
    // Allocated on the first test and kept for later ones.
    if (!testScene)
        testScene = sceneMgr_allocRequest(0, 0);
    if (!testScene) {
        log_writeMessage("Could not get scene request!");
        return false;
    }
    testScene->pictureFoi = 2;
    uint8_t pixels[64] = {};
    CaptureImage_ *img = capture_getImage(&form, testScene, false);
    if (img) {
        // The pixels are copied before the request is freed, because from then on the buffer may
        // be reclaimed for another capture.
        if (CaptureBuffer_ *b = capture_firstBuffer(img))
            std::memcpy(pixels, b->camImage->pixels.buf, sizeof pixels);
        capture_freeRequestFromImg(img);
    }
    if (lvEdge)
        testResults |= 0x100;
    if (fvNEdge && fvPEdge)
        testResults |= 0x200;
    if (cimceTimedOut || !img) {
        // A missing edge explains the missing frame by itself, so the clock is not blamed and
        // 0x400 is set. Only when every edge arrived and still no frame came does that bit stay
        // clear.
        if (!fvNEdge || !fvPEdge || !lvEdge) {
            char text[48];
            std::snprintf(text, sizeof text, "FV_N_EDGE:\t%s\r\n", fvNEdge ? "true" : "false");
            utility_printStrNoCR(text);
            std::snprintf(text, sizeof text, "FV_P_EDGE:\t%s\r\n", fvPEdge ? "true" : "false");
            utility_printStrNoCR(text);
            std::snprintf(text, sizeof text, "LV_EDGE:\t%s\r\n", lvEdge ? "true" : "false");
            utility_printStrNoCR(text);
            testResults |= 0x400;
            return false;
        }
        utility_printStrNoCR("ERROR: PCLK is not functioning properly\r\n");
        return false;
    }
    testResults |= 0x400;
    // Over the eight samples at 10, 12 and so on to 24, low keeps the bits that were 1 every time
    // and high those that were 1 at least once. If the samples were 0x01, 0x02 up to 0x80, low
    // ends at 0 and high at 0xFF. With bit 3 stuck at 0, high would be 0xF7 and the reported
    // problem bits 0x08.
    uint8_t low = 0xFF, high = 0;
    for (int i = 10; i <= 24; i += 2) {
        low &= pixels[i];
        high |= pixels[i];
    }
    char text[96];
    if (low != 0) {
        std::snprintf(text, sizeof text,
                      "ERROR: CIMCE_DATA pins stuck HIGH (problem bits = 0x%02X)\r\n", low);
        utility_printStrNoCR(text);
    }
    if (high != 0xFF) {
        std::snprintf(text, sizeof text,
                      "ERROR: CIMCE_DATA pins stuck LOW (problem bits = 0x%02X)\r\n",
                      unsigned(~high & 0xFF));
        utility_printStrNoCR(text);
    }
    // A pin passes only if it was seen both as 0 and as 1, which is where high and low differ.
    testResults |= uint32_t(high ^ low);
    testStates = low;
    if (camera_setTestPattern(cam, camera_normal) != 0) {
        utility_printStrNoCR("ERROR: unable to set test pattern\r\n");
        return false;
    }
    size_t pos = 0;
    pos += size_t(std::snprintf(imagerTestPixelStr, sizeof imagerTestPixelStr, "Pixels: ["));
    // An entry takes five characters, and the bound keeps room for a whole one with its
    // terminator. The 64 entries and the heading come to 329 characters, well inside the buffer.
    for (int i = 0; i < 64 && pos + 6 < sizeof imagerTestPixelStr; ++i)
        pos += size_t(std::snprintf(imagerTestPixelStr + pos, sizeof imagerTestPixelStr - pos,
                                    "0x%02X,", pixels[i]));
    std::snprintf(imagerTestPixelStr + pos, sizeof imagerTestPixelStr - pos, "]\r\n");
    // A data pin that does not toggle fails the test (and so the open).
    return (high ^ low) == 0xFF;
}

// camera_open takes a handler; the events it would deliver are ignored here.
void isrCommands(uint32_t, void *) {}

// Moves a window whose area is not a multiple of 32 to one that is.
void validWindow(Rectangle &w, int32_t W, int32_t H) {
    char text[80];
    std::snprintf(text, sizeof text, "%s: Invalid window size, creating valid window\r\n",
                  "capture_getImage");
    utility_printStrNoCR(text);
    // The window reaches the right and bottom limits, so it cannot grow that way and its top left
    // corner is moved instead, the far edges staying put.
    if (w.x + w.width >= W && w.y + w.height >= H) {
        if (w.x <= 32 && w.y <= 32) {
            w.width -= 32 - w.x;
            w.height -= 32 - w.y;
            w.x = 32;
            w.y = 32;
        } else {
            // Moves the coordinate with the larger remainder back to a multiple of 32. With H 960,
            // x 64, y 100 and height 860, y becomes 96 and height 864, which is 27 times 32.
            int32_t rx = w.x % 32, ry = w.y % 32;
            if (rx < ry) {
                w.y -= ry;
                w.height += ry;
            } else {
                w.x -= rx;
                w.width += rx;
            }
        }
        return;
    }
    // One side that is a multiple of 32 makes the area one too, so only one side is changed.
    int32_t rw = w.width % 32, rh = w.height % 32;
    if (rw == 0 && rh == 0)
        return;
    if (rh < rw) {
        // Grows the width when that costs fewer pixels than the height would lose, or when both
        // remainders are above 16, provided it still fits in W. Width 60 and height 42 leave 28
        // and 10: growing by 4 beats cutting 10, so the width becomes 64.
        bool grow = ((rh < 16 && rw > 16 && 32 - rw < rh) || (rh > 16 && rw > 16)) &&
                    w.x + w.width + 32 - rw <= W;
        if (grow)
            w.width += 32 - rw;
        else
            w.height -= rh;
    } else {
        // The same choice with the sides exchanged. Width 100 and height 50 leave 4 and 18:
        // growing the height would take 14, more than 4, so the width is cut to 96.
        bool grow = ((rw < 17 && rh > 15 && 32 - rh <= rw) || (rh > 16 && rw > 16)) &&
                    w.y + w.height + 32 - rh <= H;
        if (grow)
            w.height += 32 - rh;
        else
            w.width -= rw;
    }
}

// The completion callback of capture_getImage. It only records the outcome; the waiting loop does
// the cleaning up.
void getImageComplete(CaptureRequest_ *req) {
    if (req->status < 0) {
        log_writeMessage("getCompleteRequest - cimce failed");
        cimce_sync(0);
        getImageCompleted = 2;
    } else {
        getImageCompleted = 1;
    }
}

} // namespace

// ---- module life ---------------------------------------------------------------------------

void capture_init() {
    // A second call does nothing, as rebuilding the list heads would lose every node on them.
    if (initialised)
        return;
    list_head *lists[] = {&ce.tooSmall,     &ce.buffers,  &ce.inUse, &ce.available, &ce.history,
                          &ce.savedHistory, &ce.requests, &ce.queue, &ce.completed};
    for (list_head *l : lists)
        list_init(l);
    ce.camera = nullptr;
    ce.handler = nullptr;
    ce.pData = nullptr;
    // Wraps each camera image buffer in a list record until the camera has no more or memory runs
    // out; in the latter case the module works with the buffers it has. Save buffers start locked,
    // so ordinary captures do not take them.
    while (CameraImage *cam = camera_getImageBuffer(0)) {
        CaptureBuffer_ *b = static_cast<CaptureBuffer_ *>(mallocWrap(sizeof *b));
        if (!b)
            break;
        std::memset(b, 0, sizeof *b);
        b->camImage = cam;
        cam->locked = cam->imageType == camera_saveImage ? 1 : 0;
        list_init(&b->node);
        list_addTail(&b->node, &ce.buffers);
    }
    initialised = true;
}

int capture_open(void (*handler)(uint32_t, void *), void *pData) {
    CIM *cam = camera_open(0, isrCommands, pData);
    ce.camera = cam;
    if (!cam || !cam->attached) {
        log_writeMessage("Camera open failed");
        raiseImagerFailure();
        testResults = 0x80000000u;
        return ERR_DEVIO;
    }
    // Handler and data are stored before the engine opens, since engineCallback may use them from
    // then on.
    ce.handler = handler;
    ce.pData = pData;
    if (cimce_open(engineCallback, pData) != 0) {
        log_writeMessage("cimce_open() ERR_NODEV");
        raiseImagerFailure();
        return ERR_NODEV;
    }
    int model = camera_getImagerModel();
    // The connection test runs for these two models only. The results are cleared first because
    // the test only ever adds bits.
    if (model == ar0130 || model == mt9m024) {
        testResults = 0;
        testStates = 0;
        if (!testImagerConnections(cam)) {
            log_writeMessage("Camera connection test failed");
            raiseImagerFailure();
            return ERR_DEVIO;
        }
    }
    return 0;
}

// A detached camera is reported as an imager failure, but the pointer is still returned; callers
// have to look at attached themselves. Before capture_open the result is null.
CIM *capture_getCamera() {
    check(initialised, "init", __LINE__);
    if (ce.camera && !ce.camera->attached) {
        log_writeMessage("capture_getCamera failed\r\n");
        raiseImagerFailure();
    }
    return ce.camera;
}

void capture_logTestResults() {
    if (testResults == allTestsPassed)
        return;
    char text[40];
    std::snprintf(text, sizeof text, "IMAGER FAILURE: 0x%08X\t0x%08X\r\n", unsigned(testResults),
                  unsigned(testStates));
    log_writeError(text);
    log_writeError(imagerTestPixelStr);
}

void capture_uninit() {
    if (!initialised)
        return;
    // Stopping first matters: it takes requests off the engine before the buffer records are
    // freed.
    capture_stopAllRequests();
    while (!list_empty(&ce.buffers)) {
        CaptureBuffer_ *b = list_entry(ce.buffers.next, CaptureBuffer_, node);
        list_del(&b->node);
        // Only the wrapper is freed here. The camera's own buffer record is marked unlocked and
        // not in use.
        b->camImage->locked = 0;
        b->camImage->pixels.inUse = 0;
        freeWrap(b);
    }
    initialised = false;
}

void capture_close() {
    reclaimNewestHistory();
    while (CaptureReqs *r = headOf(&ce.requests)) {
        list_del(&r->node);
        if (r->captureReq.img)
            returnBuffers(r->captureReq.img);
        freeWrap(r);
    }
    while (!list_empty(&ce.inUse))
        list_moveTail(ce.inUse.next, &ce.available);
    while (!list_empty(&ce.available)) {
        CaptureImage_ *img = list_entry(ce.available.next, CaptureImage_, node);
        list_del(&img->node);
        // Buffers hang on the image's own list, so they must be moved off before the image record
        // is freed.
        returnBuffers(img);
        freeWrap(img);
    }
    ce.camera = nullptr;
}

// ---- forms and descriptors -------------------------------------------------------------

void capture_initCaptureDescriptor(CaptureDescriptor_ *d, int type, int field) {
    check(d != nullptr, "d", __LINE__);
    if (!d)
        return;
    d->type = type;
    d->source = 0;
    // Starts from the full sensor frame and then halves it for a single field: the wide field is
    // the right half, the HD field the left. With 1280 columns the wide field gets x 640, width
    // 640.
    d->woi = Rectangle{0, 0, camera_getWidth(), camera_getHeight()};
    switch (field) {
    case capture_Both_Fields:
        break;
    case capture_Wide_Field:
        // x is taken from the full width, so it must be set before the width is halved.
        d->woi.x = d->woi.width / 2;
        d->woi.width /= 2;
        break;
    case capture_HD_Field:
        d->woi.width /= 2;
        break;
    default:
        utility_printStrNoCR("ERROR: unsupported CaptureField\r\n");
        break;
    }
}

void capture_initCaptureForm(CaptureForm_ *form, CaptureDescriptor_ *d, int agcLine) {
    // Sets up a form with a single descriptor, which the form points to and does not copy, so the
    // descriptor must live as long as the form is used. The mirrored field is not touched, so a
    // form on the stack has to be zeroed first.
    check(form && d, "form && d", __LINE__);
    if (!form || !d)
        return;
    form->capDesImgs[0] = d;
    form->capDesImgs[1] = nullptr;
    form->capDesImgs[2] = nullptr;
    form->useTrigger = 0;
    // Becomes the engine's lineMatch: a line from 1 up starts scene calculation at that line, 0
    // starts it at the end of the frame, and -1 not at all.
    form->agcLine = agcLine;
    form->lineLen = camera_getWidth();
}

// ---- requests -------------------------------------------------------------------------------

CaptureRequest_ *capture_allocRequestImage(CaptureForm_ *form) {
    check(form != nullptr, "form", __LINE__);
    check(initialised, "init", __LINE__);
    if (!form)
        return nullptr;
    CaptureReqs *r = nullptr;
    // Reuses an idle record if there is one, and allocates only when all on this list are taken.
    // The record remains on requests until it is queued.
    for (list_head *p = ce.requests.next; p != &ce.requests; p = p->next)
        if (!list_entry(p, CaptureReqs, node)->inUse) {
            r = list_entry(p, CaptureReqs, node);
            list_moveTail(&r->node, &ce.requests);
            break;
        }
    if (!r) {
        r = static_cast<CaptureReqs *>(mallocWrap(sizeof *r));
        if (!r) {
            log_writeMessage("allocRequest failed");
            return nullptr;
        }
        std::memset(r, 0, sizeof *r);
        list_init(&r->node);
        list_addTail(&r->node, &ce.requests);
    }
    r->captureReq.id = -1;
    r->captureReq.status = 0;
    r->captureReq.img = nullptr;
    r->captureReq.captureComplete = nullptr;
    r->inUse = 1;

    CaptureImage_ *img = nullptr;
    if (!list_empty(&ce.available)) {
        img = list_entry(ce.available.next, CaptureImage_, node);
        list_moveTail(&img->node, &ce.inUse);
    } else {
        img = static_cast<CaptureImage_ *>(mallocWrap(sizeof *img));
        if (img) {
            std::memset(img, 0, sizeof *img);
            list_init(&img->node);
            list_addTail(&img->node, &ce.inUse);
        }
    }
    bool ok = img != nullptr;
    bool engineOk = false;
    if (ok) {
        // A recycled image record still carries the data of its last capture.
        std::memset(&img->capture, 0, sizeof img->capture);
        std::memset(&img->decodeInfo, 0, sizeof img->decodeInfo);
        std::memset(&img->agcInfo, 0, sizeof img->agcInfo);
        list_init(&img->images);
        r->captureReq.img = img;
        r->cimce = cimce_allocRequest();
        engineOk = r->cimce != nullptr;
    }
    bool imagesOk = false;
    if (engineOk) {
        r->cimce->lineMatch = form->agcLine;
        r->cimce->trigger = form->useTrigger;
        r->cimce->cimceComplete = cimceComplete;
        img->capture.mirrorMode = uint16_t(form->mirrored & 0xFFFF);
        bool first = true;
        imagesOk = true;
        for (CaptureDescriptor_ *d : form->capDesImgs) {
            if (!d)
                continue;
            uint32_t area = uint32_t(d->woi.width) * uint32_t(d->woi.height);
            CimceImageRequest *ci = nullptr;
            // Buffers are sized from the first descriptor alone, so a later one may not cover a
            // larger area. If the first is 640 by 480, a second of 800 by 480 makes the allocation
            // fail.
            if (first || area <= img->capture.size)
                ci = cimce_allocImage();
            if (!ci) {
                imagesOk = false;
                break;
            }
            if (first) {
                img->capture.size = area;
                // woi may later be adjusted to the window really captured, while winSizeReq keeps
                // what was asked for; capture_bindScene compares the two.
                img->capture.woi = d->woi;
                img->capture.winSizeReq = d->woi;
                first = false;
            }
            ci->chMask = d->type;
            ci->path.sslSrc = d->source;
            ci->path.convSrc = d->source;
            if (ci->path.roiMode && (d->type & 0x1E))
                ci->path.roiParms = d->woi;
            if (d->type & capture_typeMem_bit) {
                ci->fifo.width = d->woi.width;
                ci->fifo.height = d->woi.height;
            }
            list_addTail(&ci->node, &r->cimce->images);
        }
        // Still true when the form had no descriptor, which would leave a request with nothing to
        // capture.
        if (first)
            imagesOk = false;
    }
    if (imagesOk)
        return &r->captureReq;
    // Unwind in stages.
    if (engineOk) {
        // Each stage undoes its own step and then falls into the earlier ones, each with its
        // message. The first message in the log therefore names the step that failed; those after
        // it are consequences.
        log_writeMessage("cimce_allocImage failed");
        cimce_freeRequest(r->cimce);
        r->cimce = nullptr;
    }
    if (ok) {
        log_writeMessage("cimce_allocRequest failed");
        list_moveTail(&img->node, &ce.available);
    }
    log_writeMessage("allocImage failed");
    list_moveTail(&r->node, &ce.requests);
    r->inUse = 0;
    log_writeMessage("allocRequest failed");
    return nullptr;
}

// Ties a request to the scene whose settings it is taken with. Call it after the image window is
// final, because the field windows are computed here, and before queueing, because the buffer
// lending and the sensor sync both use the scene.
int capture_bindScene(CaptureRequest_ *req, SceneRequest_ *scn) {
    check(req && scn, "req && scn", __LINE__);
    if (!req || !scn)
        return ERR_INVAL;
    CaptureReqs *r = recordOf(req);
    req->img->scene = scn;
    r->cimce->cimceSync = captureSync;
    r->cimce->syncData = scn;
    for (int f = camera_getNumFields() - 1; f >= 0; --f)
        if (f < 2)
            setFieldWindow(&scn->fields[f], req->img->capture.winSizeReq, req->img->capture.woi);
    return 0;
}

int capture_queueRequest(CaptureRequest_ *req) {
    check(req != nullptr, "req", __LINE__);
    if (!req)
        return ERR_INVAL;
    CaptureReqs *r = recordOf(req);
    os_enterCriticalSection();
    // The emptiness test and the insertion form one critical section, because a completing capture
    // changes the same queue. Only the request that finds the queue empty starts the engine;
    // others are started by cimceComplete, so 0 for them means queued, not running.
    bool wasEmpty = list_empty(&ce.queue);
    list_moveTail(&r->node, &ce.queue);
    os_exitCriticalSection();
    return wasEmpty ? startRequest() : 0;
}

int capture_freeRequest(CaptureRequest_ *req) {
    check(req != nullptr, "req", __LINE__);
    if (!req)
        return 0;
    CaptureReqs *r = recordOf(req);
    // A request on none of the three lists is left alone and still answers 0.
    if (!onList(&ce.completed, &r->node) && !onList(&ce.queue, &r->node) &&
        !onList(&ce.requests, &r->node))
        return 0;
    os_enterCriticalSection();
    if (r->cimce)
        cimce_freeRequest(r->cimce);
    // The image goes to a history, not to available: it can still be read until a later capture
    // needs its buffers.
    if (req->img)
        freeImage(req->img);
    list_moveTail(&r->node, &ce.requests);
    r->cimce = nullptr;
    r->inUse = 0;
    os_exitCriticalSection();
    return 0;
}

// For callers that hold only the image, as after capture_getImage. Only completed requests are
// searched, and the walk stops at the match because freeing moves that node to another list.
void capture_freeRequestFromImg(CaptureImage_ *img) {
    if (!img)
        return;
    for (list_head *p = ce.completed.next; p != &ce.completed; p = p->next) {
        CaptureReqs *r = list_entry(p, CaptureReqs, node);
        if (r->captureReq.img == img) {
            capture_freeRequest(&r->captureReq);
            return;
        }
    }
}

void capture_stopAllRequests() {
    // capture_freeRequest moves each record off this list, which is what ends the loop.
    while (CaptureReqs *r = headOf(&ce.completed))
        capture_freeRequest(&r->captureReq);
    bool queued = !list_empty(&ce.queue);
    // Callbacks are removed before the flush, so the owners of the cancelled requests are not
    // called while everything is being torn down.
    for (list_head *p = ce.queue.next; p != &ce.queue; p = p->next)
        list_entry(p, CaptureReqs, node)->captureReq.captureComplete = nullptr;
    if (queued) {
        cimce_flushQueue();
        // Requests that never reached the engine are finished here.
        while (!list_empty(&ce.queue))
            completeHead(ERR_DEVIO);
    }
    if (ce.camera)
        camera_streamOff(ce.camera);
}

int capture_processImageTimeout() {
    return cimce_processImageTimeout();
}

// Takes one image and waits for it. The caller owns the result until it passes it to
// capture_freeRequestFromImg. A null form means the full frame; null comes back when there is no
// camera or scene, or the request fails.
CaptureImage_ *capture_getImage(CaptureForm_ *form, SceneRequest_ *scene, bool doAnalysis) {
    if (!ce.camera || !scene)
        return nullptr;
    // Rebuilt on each call, because the clamping below writes into the descriptors, the caller's
    // included.
    capture_initCaptureDescriptor(&raw, capture_typeRaw_bit, capture_Both_Fields);
    capture_initCaptureForm(&rawForm, &raw, -1);
    if (!form)
        form = &rawForm;
    Window win{};
    camera_getMaxWindow(&win);
    // The window's end is inclusive, so 0 to 1279 is a width of 1280.
    int32_t W = win.end.x - win.begin.x + 1, H = win.end.y - win.begin.y + 1;
    for (CaptureDescriptor_ *d : form->capDesImgs) {
        if (!d)
            break;
        Rectangle &w = d->woi;
        // The origin is clamped first because the size limits depend on it: with W 1280, x 1200
        // and width 200 the width becomes 80.
        w.x = w.x < 0 ? 0 : (w.x > W ? W : w.x);
        w.y = w.y < 0 ? 0 : (w.y > H ? H : w.y);
        w.width = w.width < 0 ? 0 : (w.width > W - w.x ? W - w.x : w.width);
        w.height = w.height < 0 ? 0 : (w.height > H - w.y ? H - w.y : w.height);
    }
    CaptureRequest_ *req = capture_allocRequestImage(form);
    if (!req) {
        log_writeMessage("capture_allocRequest() - FAILED");
        return nullptr;
    }
    CaptureImage_ *img = req->img;
    Rectangle &woi = img->capture.woi;
    if ((uint32_t(woi.width) * uint32_t(woi.height)) % 32) {
        validWindow(woi, W, H);
        img->capture.size = uint32_t(woi.width) * uint32_t(woi.height);
    }
    // Must follow validWindow, since the field windows are checked against the adjusted woi.
    capture_bindScene(req, scene);
    CimceRequest *cr = recordOf(req)->cimce;
    // Overrides the form's AGC line, so no scene calculation is posted for this image; analysis
    // happens below if asked for.
    cr->lineMatch = -1;
    cr->trigger = 0;
    cr->cimceComplete = cimceComplete;
    cr->syncData = scene;
    req->captureComplete = getImageComplete;
    // Cleared before queueing, because the callback can already run inside capture_queueRequest.
    getImageCompleted = 0;
    cimceTimedOut = false;
    // When buffers run out the callback has already set getImageCompleted to 2, and the request is
    // freed further down. This branch handles only failures that the callback did not report.
    if (capture_queueRequest(req) < 0 && getImageCompleted == 0) {
        log_writeMessage("capture_queueRequest Failed");
        capture_freeRequest(req);
        return nullptr;
    }
    while (getImageCompleted == 0) {
        if (cimce_processImageTimeout() == ERR_TIMEDOUT) {
            cimce_cancelCapture();
            log_writeMessage("CIMCE Timed out");
            // A timeout does not by itself give a null result: unless the callback reported a
            // failure, the image is still returned, and capture_timedOut tells the caller that it
            // may be incomplete.
            cimceTimedOut = true;
            break;
        }
        os_yield();
        hw_chargeCompute(66000 / 10); // each pass costs a slice of time
    }
    if (getImageCompleted == 2) {
        cimce_cancelCapture();
        capture_freeRequest(req);
        return nullptr;
    }
    if (doAnalysis && scene->agcMode && scene->agcMode->agcAnalyze)
        scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, 0);
    return img;
}

// ---- images and buffers -----------------------------------------------------------------

CaptureImage_ *capture_getLastImage(int offset) {
    check(offset <= 0, "offset <= 0", __LINE__);
    if (offset > 0)
        return nullptr;
    // Offset 0 takes the head of the images in use. A negative offset counts entries from the head
    // of history: -2 returns the second one, or null if there are fewer.
    if (offset == 0)
        return list_empty(&ce.inUse) ? nullptr : list_entry(ce.inUse.next, CaptureImage_, node);
    int n = -offset;
    for (list_head *p = ce.history.next; p != &ce.history; p = p->next)
        if (--n == 0)
            return list_entry(p, CaptureImage_, node);
    return nullptr;
}

// A locked buffer is passed over by lendBuffers. The lock is a flag, not a count, so one unlock
// cancels any number of locks.
void capture_lockBuffer(CaptureBuffer_ *buf) {
    if (buf)
        buf->camImage->locked = 1;
}
void capture_unlockBuffer(CaptureBuffer_ *buf) {
    if (buf)
        buf->camImage->locked = 0;
}

int capture_getNumSavedImgs() {
    int n = 0;
    for (list_head *p = ce.savedHistory.next; p != &ce.savedHistory; p = p->next)
        ++n;
    return n;
}

CaptureImage_ *capture_getSavedImg(uint16_t imgNum) {
    // Numbers start at 1. For 0 the countdown begins below zero and never meets it, so the result
    // is null.
    int n = imgNum;
    for (list_head *p = ce.savedHistory.next; p != &ce.savedHistory; p = p->next)
        if (--n == 0)
            return list_entry(p, CaptureImage_, node);
    return nullptr;
}

CaptureImage_ *capture_getNextHighBufImg() {
    return list_empty(&ce.savedHistory) ? nullptr
                                        : list_entry(ce.savedHistory.next, CaptureImage_, node);
}

// Gives up the protection of a trigger-saved image: its buffers become normal and it moves to
// history, where its memory can be reclaimed. Buffers of type camera_saveImage keep their type.
int capture_freeHighBufImage(CaptureImage_ *img) {
    if (!img)
        return 0;
    for (list_head *p = img->images.next; p != &img->images; p = p->next) {
        CaptureBuffer_ *b = list_entry(p, CaptureBuffer_, node);
        if (b->camImage->imageType == camera_triggerSaveImage)
            b->camImage->imageType = camera_normalImage;
    }
    if (onList(&ce.savedHistory, &img->node))
        list_moveTail(&img->node, &ce.history);
    return 0;
}

void capture_deleteSavedImages() {
    while (CaptureImage_ *img = capture_getNextHighBufImg()) {
        capture_freeHighBufImage(img);
        if (onList(&ce.savedHistory, &img->node))
            list_moveTail(&img->node, &ce.history); // a saved (not trigger-saved) buffer
    }
    // freeImage takes the head off inUse each time, which ends the loop.
    while (!list_empty(&ce.inUse))
        freeImage(list_entry(ce.inUse.next, CaptureImage_, node));
}

// Makes the save buffers on the free list available to lendBuffers; returnBuffers locks each one
// again after use. Moving every node to the head also reverses the list, so A B C becomes C B A.
// Buffers lent to images are not reached.
int capture_unlockHighBuffers() {
    list_head *p = ce.buffers.next;
    while (p != &ce.buffers) {
        list_head *next = p->next;
        CaptureBuffer_ *b = list_entry(p, CaptureBuffer_, node);
        list_del(p);
        list_addHead(p, &ce.buffers);
        if (b->camImage->imageType == camera_saveImage)
            b->camImage->locked = 0;
        p = next;
    }
    return 0;
}

CaptureBuffer_ *capture_firstBuffer(CaptureImage_ *img) {
    if (!img || list_empty(&img->images))
        return nullptr;
    return list_entry(img->images.next, CaptureBuffer_, node);
}

bool capture_timedOut() {
    return cimceTimedOut;
}

// ---- parameters -----------------------------------------------------------------------------

uint32_t capture_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int capture_getParam(int index, void *out) {
    // out must point to a full uintptr_t, since that many bytes are written. An index not served
    // here leaves it unchanged.
    uintptr_t *v = static_cast<uintptr_t *>(out);
    switch (index) {
    case captureParam_transformImage:
        *v = 0;
        return 0;
    case captureParam_testResults:
        *v = testResults;
        return 0;
    case captureParam_testStates:
        *v = testStates;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int capture_setParam(int index, uintptr_t value) {
    switch (index) {
    case captureParam_transformImage:
        return 0;
    case captureParam_testImager:
        // No new test is run: the value 1 only asks to pass on the result found at open. If the
        // model or the result does not qualify, the answer is still 0 and the quality data stays
        // as it was.
        if (value != 1)
            return ERR_INVAL;
        // Every line of an AR0130 or MT9M024 passed the connection test:
        // the imager-signals result is set.
        if ((camera_getImagerModel() == ar0130 || camera_getImagerModel() == mt9m024) &&
            testResults == allTestsPassed)
            return qualData_setParam(qualDataParam_imagerSignals, 1);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void capture_testReset() {
    initialised = false;
    // Zeroed list heads are not valid empty lists, so capture_init has to run again before any
    // other call. Records still on the lists are forgotten, not freed.
    std::memset(&ce, 0, sizeof ce);
    testResults = testStates = 0xFFFFFFFF;
    testScene = nullptr;
    getImageCompleted = 0;
    fvNEdge = false;
    fvPEdge = false;
    lvEdge = false;
    cimceTimedOut = false;
    imagerTestPixelStr[0] = 0;
}
