// The scene task: one event_analyzeDone per image that has a scene (with
// or without an AGC mode, with or without the mode's optional operations),
// none for an image without one; the analysis runs in order on the line
// the capture layer asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/event/event.h"
#include "common/sceneTask/sceneTask.h"
#include "kxerrors.h"
#include "sim.h"

namespace {

// Shared log the three fakes append to, in call order. Comparing it whole with an expected list
// checks which operations ran, in what sequence and with which arguments. It outlives a test, so
// SetUp and each table case clear it.
std::vector<std::string> calls;

int fakeAnalyze(SceneRequest_ *, AgcAnalyzeType_ type, int line) {
    calls.push_back("analyze " + std::to_string(type) + " " + std::to_string(line));
    return 0;
}
// Writes 42 into the image's info so that a later "hint 42" entry proves the hint was asked for
// after the save and was given the saved info.
void fakeSave(SceneRequest_ *, AGC_Info_ *info) {
    calls.push_back("save");
    info->percent = 42;
}
void fakeHint(AGC_Info_ info, AGC_Hint_ *hint) {
    calls.push_back("hint " + std::to_string(info.percent));
    *hint = AGC_Hint_{true, 1234, 56};
}

// The three slots the scene task uses (any may be empty).
struct Ops {
    int (*analyze)(SceneRequest_ *, AgcAnalyzeType_, int);
    void (*save)(SceneRequest_ *, AGC_Info_ *);
    void (*hint)(AGC_Info_, AGC_Hint_ *);
};

class SceneTask : public ::testing::Test {
  protected:
    RTCircBuf ring;
    Event storage[maxQueuedEvents];
    SceneRequest_ scene{};
    CaptureImage_ img{};
    AgcMode_ mode{};
    void setOps(const Ops &ops) {
        mode.agcAnalyze = ops.analyze;
        mode.saveInfo = ops.save;
        mode.provideAgcHint = ops.hint;
    }
    void SetUp() override {
        simtest::boot();
        event_testReset();
        event_init();
        // The ring works on the fixture's own storage, so both must live as long as the queue is
        // in use; each test gets a new fixture.
        rtCircBufInit(&ring, storage, eventQueueBytes);
        ASSERT_EQ(event_addQueue(3, &ring), ERR_NOERR);
        calls.clear();
        img.scene = &scene;
    }
    // Empties group 3 while counting, so a second call without new events returns 0. Every event
    // met must be an event_analyzeDone with both parameters zero.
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
    // The line is widened through int64_t first, so a negative line would arrive sign-extended in
    // the 64-bit parameter.
    void calc(CaptureImage_ *image, int line) {
        sceneTask_handleEvent(
            Event{event_sceneCalc, reinterpret_cast<uintptr_t>(image), uint64_t(int64_t(line)), 0});
    }
};

struct ModeCase {
    const char *name;
    bool hasMode;
    Ops ops;
    std::vector<std::string> expected;
};

TEST_F(SceneTask, EachImageWithASceneIsAnalysedOnceAndReportedOnce) {
    const ModeCase cases[] = {
        {"no mode", false, {fakeAnalyze, fakeSave, fakeHint}, {}},
        {"all operations",
         true,
         {fakeAnalyze, fakeSave, fakeHint},
         {"analyze 3 77", "save", "hint 42"}},
        {"empty slots", true, {fakeAnalyze, nullptr, nullptr}, {"analyze 3 77"}},
        {"no operations", true, {nullptr, nullptr, nullptr}, {}},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // A value no case asks for: reading 77 afterwards shows the task stored the line, even
        // when the scene has no mode.
        scene.line = -1;
        img.agcInfo = AGC_Info_{};
        // In the "no mode" case the slots of mode are still filled, but the scene doesn't point to
        // it, so the log must stay empty.
        scene.agcMode = c.hasMode ? &mode : nullptr;
        setOps(c.ops);
        calc(&img, 77);
        EXPECT_EQ(scene.line, 77);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(analyzeDonePosted(), 1);
    }
}

TEST_F(SceneTask, AnImageWithoutASceneOrNoImageIsNotReported) {
    scene.agcMode = &mode;
    setOps({fakeAnalyze, fakeSave, fakeHint});
    img.scene = nullptr;
    calc(&img, 5);
    calc(nullptr, 5); // an assertion, and the task goes on
    // All three slots were filled, so an empty log means neither call got as far as the mode.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(analyzeDonePosted(), 0);
    // Other events are ignored; the next image is reported again.
    sceneTask_handleEvent(Event{event_analyzeDone, 0, 0, 0});
    img.scene = &scene;
    calc(&img, 0);
    EXPECT_EQ(analyzeDonePosted(), 1);
}

TEST_F(SceneTask, TheModesHintIsKeptUntilTheNextSceneStart) {
    scene.agcMode = &mode;
    // With analyze and save empty, the hint must still be fetched and kept.
    setOps({nullptr, nullptr, fakeHint});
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
