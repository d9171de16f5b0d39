// The named inputs over the GPIO model: the trigger (GPIO 11, active low)
// pressed, held, bouncing and let go, with the events and their virtual
// times, each within one periodic pass of when it is due; the settings;
// an input held at power-on; a released input.
#include "board_support.h"

#include "Norvane/configMgr/configOwners.h"
#include "Norvane/cycle/cycle.h"
#include "kxerrors.h"

namespace {

class Trigger : public boardtest::Board {
  protected:
    uint32_t t0 = 0;
    void SetUp() override {
        boot(SimConfig{});
        applyDefaults();
    }
    // What the settings' start-up push does: press 25 ms, release 50 ms.
    static void applyDefaults() {
        owner_input.setParam(inputParam_releaseDelay, 50);
        owner_input.setParam(inputParam_pressDelay, 25);
    }
    static void press() { sim_gpioDrive(11, simPinLow); }
    static void release() { sim_gpioDrive(11, simPinOpen); }
    struct Seen {
        EventType type;
        uint32_t at; // ms after the mark
    };
    // The events posted since the mark, with their times.
    std::vector<Seen> seen() {
        std::vector<Seen> v;
        for (const Event &e : mainEvents()) {
            EXPECT_EQ(e.wParam, 11u);
            EXPECT_EQ(e.lParam, 0u);
            v.push_back({e.type, uint32_t(e.time_ms) - t0});
        }
        return v;
    }
    void mark() {
        mainEvents();
        t0 = rtc_now_ms();
    }
    // An event due `due` ms after the mark came within one periodic pass
    // (two when only the passes see the line change).
    static void expectNear(const Seen &s, EventType type, uint32_t due, uint32_t passes = 1) {
        EXPECT_EQ(s.type, type);
        EXPECT_GE(s.at, due) << std::hex << type;
        EXPECT_LE(s.at, due + passes * periodic_slowInterval_ms) << std::hex << type;
    }
};

TEST_F(Trigger, AShortPressGivesPressAndReleaseWithoutHold) {
    // A cycle test on the trigger (without a file system: nothing is
    // written) hears of the press.
    cycle_testReset();
    ASSERT_EQ(cycle_setParam(cycleParam_cycleInput, inputTrigger), 0);
    // The start looks for its files first (the file system, not mounted,
    // says so on the console, which takes its time): the press comes after.
    const uint32_t starting = rtc_now_ms();
    cycle_startTest();
    mark();
    press();
    runMs(30);
    release();
    runMs(100);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 2u);
    expectNear(s[0], event_buttonPress, 25);
    expectNear(s[1], event_buttonRelease, 30 + 50);
    // The cycle test heard of the press first, from its start.
    CycleLogEntry entry = cycle_testCurrentEntry();
    EXPECT_GE(entry.data.currentTimeStamp, 25u);
    EXPECT_LE(entry.data.currentTimeStamp, s[0].at + (t0 - starting));
    EXPECT_TRUE(entry.expectingDecode);
    cycle_testReset();
}

TEST_F(Trigger, HoldingASecondGivesTheHoldSevenHundredMsAfterThePress) {
    mark();
    press();
    runMs(300);
    EXPECT_EQ(input_getStatus(inputTrigger), inputPressed);
    EXPECT_TRUE(input_isAnyTriggerPressed());
    runMs(700);
    EXPECT_EQ(input_getStatus(inputTrigger), inputHeld);
    release();
    runMs(100);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 3u);
    expectNear(s[0], event_buttonPress, 25);
    expectNear(s[1], event_buttonHold, s[0].at + 700);
    expectNear(s[2], event_buttonRelease, 1000 + 50);
    EXPECT_EQ(input_getStatus(inputTrigger), inputNotPressed);
}

TEST_F(Trigger, ABounceWhileWaitingForReleaseKeepsTheHoldTimedFromThePress) {
    mark();
    press();
    runMs(200);
    release();
    runMs(10);
    press();
    runMs(800);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 2u);
    expectNear(s[0], event_buttonPress, 25);
    expectNear(s[1], event_buttonHold, s[0].at + 700);
}

TEST_F(Trigger, APulseShorterThanThePressTimeGivesNothing) {
    cycle_testReset();
    ASSERT_EQ(cycle_setParam(cycleParam_cycleInput, inputTrigger), 0);
    cycle_startTest();
    mark();
    press();
    runMs(10);
    release();
    runMs(200);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(cycle_testCurrentEntry().data.currentTimeStamp, 0u); // no cycle began
    cycle_testReset();
}

TEST_F(Trigger, ThePeriodicPassAloneConfirmsWithTheInterruptMasked) {
    hw_set32(GPIO_BASE + GPIO_INTMASK, 1u << 11);
    mark();
    press();
    runMs(300);
    release();
    runMs(100);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 2u);
    expectNear(s[0], event_buttonPress, 25, 2);
    expectNear(s[1], event_buttonRelease, 300 + 50, 2);
}

TEST_F(Trigger, TheConfirmationTimes) {
    // Before the settings' defaults: 50 ms press, 25 ms release.
    boot(SimConfig{});
    mark();
    press();
    runMs(100);
    release();
    runMs(100);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 2u);
    expectNear(s[0], event_buttonPress, 50);
    expectNear(s[1], event_buttonRelease, 100 + 25);
    // FWHWPD 100: the press is confirmed after 100 ms.
    applyDefaults();
    EXPECT_EQ(owner_input.setParam(inputParam_pressDelay, 100), 0);
    mark();
    press();
    runMs(150);
    release();
    runMs(100);
    s = seen();
    ASSERT_EQ(s.size(), 2u);
    expectNear(s[0], event_buttonPress, 100);
    // Negative values change nothing; other indexes are not the module's.
    EXPECT_EQ(input_setParam(inputParam_pressDelay, -5), 0);
    intptr_t v = 0;
    EXPECT_EQ(input_getParam(inputParam_pressDelay, &v), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(input_getParam(inputParam_releaseDelay, &v), 0);
    EXPECT_EQ(v, 50);
    EXPECT_EQ(input_setParam(2, 1), ERR_NOTSUPP);
    EXPECT_EQ(input_setPressTime(InputID(99), 5), ERR_INVAL);
}

TEST_F(Trigger, HeldWhileTheReaderStartsItGivesOnlyTheRelease) {
    SimConfig cfg;
    cfg.pinDrive[11] = simPinLow;
    boot(cfg);
    applyDefaults();
    mark();
    EXPECT_TRUE(input_areBootButtonsPressed());
    runMs(1000);
    EXPECT_TRUE(seen().empty());
    release();
    runMs(100);
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 1u);
    expectNear(s[0], event_buttonRelease, 1000 + 50);
    EXPECT_FALSE(input_areBootButtonsPressed());
}

TEST_F(Trigger, AReleasedInputIsNoLongerRead) {
    input_uninitializeInput(inputTrigger);
    EXPECT_EQ(input_getPort(inputTrigger), 0x400);
    // The released pin is pulled down, which would read as pressed.
    EXPECT_FALSE(sim_gpioLevel(11));
    mark();
    runMs(200);
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(input_getActive(inputTrigger));
    sim_clearDebugOutput();
    input_uninitializeInput(InputID(99));
    EXPECT_NE(console().find("Trying to uninit an input using an unknown id"), std::string::npos);
}

TEST_F(Trigger, OtherInputsAndQuestions) {
    EXPECT_TRUE(input_isTrigger(inputTrigger));
    EXPECT_FALSE(input_isTrigger(inputStand));
    EXPECT_FALSE(input_arePowerOffButtonsPressed());
    EXPECT_EQ(input_levelToPullType(0), gpio_pullUp);
    EXPECT_EQ(input_levelToPullType(1), gpio_pullDown);
    // The cable's sense line is held low on this board: active.
    EXPECT_TRUE(input_getActive(inputUartInvalid));
    EXPECT_EQ(input_setCallback(inputTrigger, nullptr, nullptr), ERR_INVAL);
    EXPECT_EQ(input_setCallback(InputID(99), nullptr, nullptr), ERR_NOTSUPP);
    // The stand posts with its own port.
    sim_gpioDrive(13, simPinLow);
    runMs(100);
    std::vector<Event> e = mainEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, event_buttonPress);
    EXPECT_EQ(e[0].wParam, 13u);
}

} // namespace
