// The capture queue and its buffers, window rules and the engine's faults
// (overflow, a frame that never ends, a DMA error), each completing its
// request once and leaving the engine ready for the next capture.
#include <gtest/gtest.h>

#include "Norvane/capture/capture.h"
#include "capture_support.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

#include <algorithm>
#include "common/os/osCommon.h"

namespace {

using captest::grab;

// The completion callback receives only the request, so the count lives outside the tests. The
// fixture zeroes it, and a test that loops over cases must zero it again itself.
int completions = 0;
void countCompletion(CaptureRequest_ *) {
    ++completions;
}

// A full-frame raw request with the boot's scene and a counting completion.
CaptureRequest_ *fullFrameRequest() {
    // Each step builds on the one before: the descriptor fills the form, the form sizes the
    // request, and only an allocated request can take a scene and a callback. The result is null
    // if the allocation fails, so callers check it.
    CaptureDescriptor_ d;
    capture_initCaptureDescriptor(&d, capture_typeRaw_bit, capture_Both_Fields);
    CaptureForm_ form{};
    capture_initCaptureForm(&form, &d, -1);
    CaptureRequest_ *req = capture_allocRequestImage(&form);
    if (req) {
        capture_bindScene(req, captest::scene());
        req->captureComplete = countCompletion;
    }
    return req;
}

// Boots the simulated board, opens the engine and restarts the completion count, so the absolute
// counts in the tests hold whatever ran earlier.
class Queue : public ::testing::Test {
  protected:
    void SetUp() override {
        captest::boot(simSensorAr0130);
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        completions = 0;
    }
};

TEST_F(Queue, QueuedRequestsAllCompleteInOrder) {
    CaptureRequest_ *a = fullFrameRequest(), *b = fullFrameRequest();
    ASSERT_TRUE(a && b);
    // The simulator's capture counter is compared as a difference, so captures made before this
    // point do not matter.
    uint32_t before = sim_cimceCaptures();
    EXPECT_EQ(capture_queueRequest(a), 0);
    // The second request is queued while the first has had no time to run, so it must wait and
    // then be started without further help from the test.
    EXPECT_EQ(capture_queueRequest(b), 0);
    captest::run(150);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(a->status, 0);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(sim_cimceCaptures() - before, 2u);
    EXPECT_EQ(cimce_isBusy(), 0);
    // Both requests are still held, so the engine may not have given the second one the buffer of
    // the first.
    EXPECT_NE(capture_firstBuffer(a->img)->camImage, capture_firstBuffer(b->img)->camImage);
    capture_freeRequest(a);
    capture_freeRequest(b);
}

TEST_F(Queue, OutOfBuffersCompletesTheRequestAndLetsTheNextRun) {
    // Three frame buffers, all held by completed requests, no history.
    CaptureRequest_ *held[3];
    // Each request runs to its end but is not freed, so it keeps its buffer; after three rounds no
    // buffer is left.
    for (CaptureRequest_ *&r : held) {
        r = fullFrameRequest();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(capture_queueRequest(r), 0);
        captest::run(60);
        ASSERT_EQ(r->status, 0);
    }
    CaptureRequest_ *fourth = fullFrameRequest();
    ASSERT_NE(fourth, nullptr);
    // No time passes between queueing and the checks: the failure is returned, stored in the
    // request and reported through the callback at once. The count is therefore 3 finished
    // captures plus this one, 4.
    EXPECT_EQ(capture_queueRequest(fourth), ERR_NOMEM);
    EXPECT_EQ(fourth->status, ERR_NOMEM);
    EXPECT_EQ(completions, 4);
    EXPECT_NE(captest::messages().find("Start capture request - ERR_NOMEM"), std::string::npos);
    capture_freeRequest(fourth);

    // One of them freed: its image goes to the history, whose buffers the
    // next request reclaims.
    CameraImage *reclaimed = capture_firstBuffer(held[1]->img)->camImage;
    // The image pointer is fetched before this call because the request must not be read once it
    // is freed. The pointer is only compared later, never followed.
    capture_freeRequest(held[1]);
    EXPECT_NE(capture_getLastImage(-1), nullptr);
    CaptureRequest_ *next = fullFrameRequest();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(capture_queueRequest(next), 0);
    captest::run(60);
    EXPECT_EQ(next->status, 0);
    // The other two buffers are still held, so the capture can only have succeeded with the one
    // just given back.
    EXPECT_EQ(capture_firstBuffer(next->img)->camImage, reclaimed);
    capture_freeRequest(next);
    capture_freeRequest(held[0]);
    capture_freeRequest(held[2]);
}

TEST_F(Queue, ALockedBufferIsNeverUsed) {
    CaptureImage_ *first = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
    ASSERT_NE(first, nullptr);
    CaptureBuffer_ *locked = capture_firstBuffer(first);
    // The lock is taken while the request still owns the buffer. After the free, the lock alone
    // keeps the buffer out of use.
    capture_lockBuffer(locked);
    capture_freeRequestFromImg(first);
    // Five captures are more than the three frame buffers, so a buffer that was not kept out would
    // come round again.
    for (int i = 0; i < 5; ++i) {
        CaptureImage_ *img = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
        ASSERT_NE(img, nullptr) << "capture " << i;
        EXPECT_NE(capture_firstBuffer(img)->camImage, locked->camImage) << "capture " << i;
        capture_freeRequestFromImg(img);
    }
}

// The rule applies to the area, not to each side. 100 x 33 = 3300 is no multiple of 32, but 100 x
// 32 = 3200 is, although the width stays 100. In the second row the odd height 859 means the width
// itself must go from 1240 to 1248; 40 + 1248 = 1288 would pass the right edge at 1280, so x moves
// to 32.
TEST_F(Queue, WindowsAreMadeMultiplesOf32) {
    struct Case {
        Rectangle asked, got;
    } cases[] = {
        {{100, 100, 100, 33}, {100, 100, 100, 32}},   // height cut
        {{40, 101, 1240, 859}, {32, 101, 1248, 859}}, // bottom-right corner: moves left
        {{0, 0, 640, 480}, {0, 0, 640, 480}},         // already whole
    };
    for (const Case &c : cases) {
        CaptureImage_ *img = grab(capture_typeRaw_bit, c.asked);
        ASSERT_NE(img, nullptr);
        // The window is read from the finished image, so the test sees what was captured and not
        // what was asked for.
        const Rectangle &w = img->capture.woi;
        EXPECT_EQ(w.x, c.got.x);
        EXPECT_EQ(w.y, c.got.y);
        EXPECT_EQ(w.width, c.got.width);
        EXPECT_EQ(w.height, c.got.height);
        capture_freeRequestFromImg(img);
    }
}

TEST_F(Queue, EngineFaultsCompleteOnceWithAnError) {
    struct Case {
        SimCimceFault fault;
        const char *name;
    } cases[] = {{simCimceOverflow, "overflow"}, {simCimceDmaError, "dma-error"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The count restarts for each fault, since the test wants exactly one completion per
        // request and not a total.
        completions = 0;
        sim_cimceFault(c.fault, 100);
        CaptureRequest_ *req = fullFrameRequest();
        ASSERT_NE(req, nullptr);
        ASSERT_EQ(capture_queueRequest(req), 0);
        // Time runs on after the fault, so a second completion of the same request would still be
        // counted.
        captest::run(120);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(req->status, ERR_DEVIO);
        EXPECT_EQ(cimce_isBusy(), 0);
        capture_freeRequest(req);
        // The engine takes the next capture.
        CaptureImage_ *img = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
        EXPECT_NE(img, nullptr);
        capture_freeRequestFromImg(img);
    }
}

TEST_F(Queue, AFrameThatNeverEndsTimesOutAfter100Ms) {
    sim_cimceFault(simCimceNoEnd, 0);
    CaptureRequest_ *req = fullFrameRequest();
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(capture_queueRequest(req), 0);
    // Taken straight after queueing with no simulated time in between, so it equals the engine's
    // own start time.
    uint32_t start = rtc_now_ms(); // the engine stamps its start last
    uint32_t waited = 0;
    // The timeout is polled once per simulated millisecond. The bound of 500 ends the loop if the
    // timeout never comes, and the elapsed-time check then fails.
    while (capture_processImageTimeout() != ERR_TIMEDOUT && waited < 500) {
        captest::run(1);
        ++waited;
    }
    // The time must exceed the limit, not just reach it: the poll at 100 ms still passes and the
    // one at 101 ms reports the timeout.
    EXPECT_EQ(rtc_now_ms() - start, 101u);
    // The poll reports ERR_TIMEDOUT to its caller, but the request itself ends with ERR_DEVIO,
    // once, and after the cancel the engine is idle.
    cimce_cancelCapture();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(req->status, ERR_DEVIO);
    EXPECT_EQ(cimce_isBusy(), 0);
    capture_freeRequest(req);
    CaptureImage_ *img = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
    // The lambda is called on the spot, but gtest evaluates the streamed message only on failure,
    // so the whole log is joined just when it is needed.
    EXPECT_NE(img, nullptr) << [] {
        std::string s;
        for (auto &l : captest::log())
            s += l + "\n";
        return s;
    }();
    EXPECT_FALSE(capture_timedOut());
    capture_freeRequestFromImg(img);
}

TEST_F(Queue, BufferSizesAndChainsAreChecked) {
    CimceRequest *req = cimce_allocRequest();
    ASSERT_NE(req, nullptr);
    CimceImageRequest *img = cimce_allocImage();
    ASSERT_NE(img, nullptr);
    list_addTail(&img->node, &req->images);
    static uint8_t buf[1024];
    // 1000 / 32 = 31.25 leaves a remainder, while 1024 is exactly 32 x 32. Both sizes fit the
    // array, so only the size rule decides.
    cimce_setBuffer(img, buf, 1000);
    EXPECT_EQ(cimce_verifySize(req), ERR_INVAL);
    cimce_setBuffer(img, buf, 1024);
    EXPECT_EQ(cimce_verifySize(req), 0);
    // Seven chained buffers after the first overflow the descriptor table.
    CimceFifo chain[7] = {};
    // Each entry points to the next and the last has a null link, which ends the chain. All seven
    // share one buffer because nothing is ever transferred.
    for (int i = 0; i < 7; ++i) {
        chain[i].address = buf;
        chain[i].size = 1024;
        chain[i].llp = i < 6 ? &chain[i + 1] : nullptr;
    }
    img->chMask = cimce_chRaw;
    img->fifo.mode = dmaMode_linkNoWrap;
    img->fifo.llp = chain;
    // The refusal must come before the hardware is started: the engine stays idle, and the timeout
    // check finds no request to watch.
    EXPECT_EQ(cimce_queueRequest(req), ERR_INVAL);
    EXPECT_EQ(cimce_isBusy(), 0);
    EXPECT_EQ(cimce_processImageTimeout(), ERR_NODATA);
    cimce_freeRequest(req);
}

} // namespace

namespace {

// Feeds a picture from memory through the engine and compares the output channel with a 3 x 3
// maximum filter computed here pixel by pixel.
TEST_F(Queue, AnImageInMemoryIsProcessedLikeAFrame) {
    const int w = 64, h = 32;
    uint8_t *src = static_cast<uint8_t *>(aligned_malloc(w * h, 32));
    uint8_t *dst = static_cast<uint8_t *>(aligned_malloc(w * h, 32));
    ASSERT_TRUE(src && dst);
    for (int i = 0; i < w * h; ++i) {
        // A repeatable pattern without flat areas, so that a wrong neighbourhood shows up. For i =
        // 10 it gives 370 ^ 1 = 371, which is 115 in eight bits.
        src[i] = uint8_t((i * 37) ^ (i >> 3));
        dst[i] = 0;
    }
    CimceRequest *req = cimce_allocRequest();
    CimceImageRequest *in = cimce_allocImage(), *out = cimce_allocImage();
    ASSERT_TRUE(req && in && out);
    in->chMask = cimce_chMem;
    in->fifo.width = w;
    in->fifo.height = h;
    cimce_setBuffer(in, src, w * h);
    out->chMask = cimce_chMax;
    cimce_setBuffer(out, dst, w * h);
    list_addTail(&in->node, &req->images);
    list_addTail(&out->node, &req->images);
    // A lambda without captures can reach this only because it is static. It is zeroed separately
    // because a static keeps its value when the test is repeated in one process.
    static int done = 0;
    done = 0;
    req->cimceComplete = [](CimceRequest *) { ++done; };
    uint32_t before = sim_cimceCaptures();
    ASSERT_EQ(cimce_queueRequest(req), 0);
    captest::run(5);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(req->status, 0);
    EXPECT_EQ(sim_cimceCaptures() - before, 1u);
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Coordinates are clamped at the border, so edge pixels stand in for their missing
            // neighbours: the pixel at (0, 0) takes the maximum of just (0, 0), (1, 0), (0, 1) and
            // (1, 1).
            uint8_t m = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    int xx = std::clamp(x + i, 0, w - 1), yy = std::clamp(y + j, 0, h - 1);
                    m = std::max(m, src[yy * w + xx]);
                }
            // Mismatches are counted rather than asserted one by one, so a broken filter gives one
            // failure with a number instead of up to 2048 messages.
            bad += dst[y * w + x] != m;
        }
    EXPECT_EQ(bad, 0);
    // The request refers to both pixel buffers, so it goes before they do.
    cimce_freeRequest(req);
    aligned_free(src);
    aligned_free(dst);
}

} // namespace

namespace {

// Refuses the call made with end 0, at the start of a capture, and accepts any other, so only
// starting fails.
int refuseStart(SceneRequest_ *, int end) {
    return end == 0 ? -1 : 0;
}

TEST_F(Queue, ARefusedStartCompletesItsRequestAndFreesTheQueue) {
    SceneRequest_ refusing{};
    refusing.sceneSync = refuseStart;
    CaptureRequest_ *bad = fullFrameRequest();
    ASSERT_NE(bad, nullptr);
    // Replaces the boot scene that fullFrameRequest has already bound. The scene object is a
    // local, so the request is freed before the test ends.
    capture_bindScene(bad, &refusing);
    // The callback's -1 is not passed on: caller and request both see ERR_DEVIO. The completion
    // has already happened when the call returns, as no time is run before the count is checked.
    EXPECT_EQ(capture_queueRequest(bad), ERR_DEVIO);
    EXPECT_EQ(bad->status, ERR_DEVIO);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(cimce_isBusy(), 0);
    EXPECT_EQ(capture_processImageTimeout(), ERR_NODATA); // nothing left queued
    capture_freeRequest(bad);
    CaptureRequest_ *good = fullFrameRequest();
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(capture_queueRequest(good), 0);
    captest::run(60);
    EXPECT_EQ(good->status, 0);
    // One completion for the refused request and one for the good one; the refused one must not be
    // reported again while the next runs.
    EXPECT_EQ(completions, 2);
    capture_freeRequest(good);
}

} // namespace
