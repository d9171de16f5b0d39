// The scene task: one event_analyzeDone per image that has a scene (with
// or without an AGC mode, with or without the mode's optional operations),
// none for an image without one; the analysis runs in order on the line
// the capture layer asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/capture/capture.h"
#include "Norvane/event/event.h"
#include "common/sceneTask/sceneTask.h"
#include "kxerrors.h"
#include "sim.h"

namespace {

std::vector<std::string> calls;

int fakeAnalyze(SceneRequest_ *, uint8_t type, int line) {
    calls.push_back("analyze " + std::to_string(type) + " " + std::to_string(line));
    return 0;
}
void fakeSave(SceneRequest_ *, CaptureImage_ *) {
    calls.push_back("save");
}
void fakeHint(CaptureImage_ *, AGC_Hint_ *hint) {
    calls.push_back("hint");
    *hint = AGC_Hint_{true, 1234, 56};
}

class SceneTask : public ::testing::Test {
  protected:
    RTCircBuf ring;
    Event storage[maxQueuedEvents];
    SceneRequest_ scene{};
    CaptureImage_ img{};
    void SetUp() override {
        simtest::boot();
        event_testReset();
        event_init();
        rtCircBufInit(&ring, storage, eventQueueBytes);
        ASSERT_EQ(event_addQueue(3, &ring), ERR_NOERR);
        calls.clear();
        agcOpsPending_set({});
        img.scene = &scene;
    }
    void TearDown() override { agcOpsPending_set({}); }
    static int analyzeDonePosted() {
        int n = 0;
        for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3)) {
            EXPECT_EQ(e.type, event_analyzeDone);
            EXPECT_EQ(e.wParam, 0u);
            EXPECT_EQ(e.lParam, 0u);
            ++n;
        }
        return n;
    }
    void calc(CaptureImage_ *image, int line) {
        sceneTask_handleEvent(
            Event{event_sceneCalc, reinterpret_cast<uintptr_t>(image), uint64_t(int64_t(line)), 0});
    }
};

struct ModeCase {
    const char *name;
    bool hasMode;
    AgcOpsPending ops;
    std::vector<std::string> expected;
};

TEST_F(SceneTask, EachImageWithASceneIsAnalysedOnceAndReportedOnce) {
    static struct AgcMode_ *const someMode = reinterpret_cast<struct AgcMode_ *>(&scene);
    const ModeCase cases[] = {
        {"no mode", false, {fakeAnalyze, fakeSave, fakeHint}, {}},
        {"all operations",
         true,
         {fakeAnalyze, fakeSave, fakeHint},
         {"analyze 3 77", "save", "hint"}},
        {"empty slots", true, {fakeAnalyze, nullptr, nullptr}, {"analyze 3 77"}},
        {"no operations", true, {nullptr, nullptr, nullptr}, {}},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        scene.line = -1;
        scene.agcMode = c.hasMode ? someMode : nullptr;
        agcOpsPending_set(c.ops);
        calc(&img, 77);
        EXPECT_EQ(scene.line, 77);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(analyzeDonePosted(), 1);
    }
}

TEST_F(SceneTask, AnImageWithoutASceneOrNoImageIsNotReported) {
    agcOpsPending_set({fakeAnalyze, fakeSave, fakeHint});
    img.scene = nullptr;
    calc(&img, 5);
    calc(nullptr, 5); // an assertion, and the task goes on
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(analyzeDonePosted(), 0);
    // Other events are ignored; the next image is reported again.
    sceneTask_handleEvent(Event{event_analyzeDone, 0, 0, 0});
    img.scene = &scene;
    calc(&img, 0);
    EXPECT_EQ(analyzeDonePosted(), 1);
}

TEST_F(SceneTask, TheModesHintIsKeptUntilTheNextSceneStart) {
    scene.agcMode = reinterpret_cast<struct AgcMode_ *>(&scene);
    agcOpsPending_set({nullptr, nullptr, fakeHint});
    calc(&img, 1);
    EXPECT_TRUE(sceneTask_hint().enabled);
    EXPECT_EQ(sceneTask_hint().nextExposure, 1234);
    EXPECT_EQ(sceneTask_hint().nextGain, 56);
    sceneTask_handleEvent(Event{event_sceneStart, 0, 0, 0});
    EXPECT_FALSE(sceneTask_hint().enabled);
    EXPECT_EQ(sceneTask_hint().nextExposure, 0);
    analyzeDonePosted();
}

} // namespace
