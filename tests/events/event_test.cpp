// Event queues: groups and their queues, the broadcast group, duplicates,
// a full queue, the default queue, repost, and posts from an interrupt
// handler waking the receiving task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/event/event.h"
#include "kxerrors.h"

namespace {

// Gives each test a freshly reset event module and the memory for its queues. The reset comes
// before event_init, so a test starts without the registrations of an earlier one, which would
// make addQueue fail with ERR_BUSY.
class Events : public ::testing::Test {
  protected:
    RTCircBuf queues[6];
    Event storage[6][maxQueuedEvents];
    void SetUp() override {
        simtest::boot();
        event_testReset();
        event_init();
    }
    // The group number also indexes both arrays, so only 0 to 5 fit here. A failed ASSERT leaves
    // this helper but not the calling test.
    void addQueue(uint32_t group) {
        rtCircBufInit(&queues[group], storage[group], eventQueueBytes);
        ASSERT_EQ(event_addQueue(group, &queues[group]), ERR_NOERR);
    }
    // Takes events in queue order until the empty result, whose type is event_none, and so leaves
    // the queue empty for the next step of a test.
    static std::vector<EventType> drain(uint32_t group) {
        std::vector<EventType> got;
        for (Event e = event_getGroup(group); e.type != event_none; e = event_getGroup(group))
            got.push_back(e.type);
        return got;
    }
};

// Checks all four fields, since an empty queue must return a cleared event and not just a cleared
// type.
bool allZero(const Event &e) {
    return e.type == 0 && e.wParam == 0 && e.lParam == 0 && e.time_ms == 0;
}

// The top four bits of a type select its group, as in 0x40000001 for group 4. Here event_rxData
// goes to group 1 and event_decode to group 3.
TEST_F(Events, EventsGoToTheQueueOfTheirGroupWithTimeAndParameters) {
    addQueue(1);
    addQueue(3);
    // The clock is set by hand, so the event's stamp and lastPostTime_ms can be compared with an
    // exact value.
    tmrData.now_ms = 1234;
    EXPECT_EQ(event_post(event_rxData, 7, 0x1122334455667788ull), 1);
    EXPECT_EQ(event_post(event_decode, 9, 0), 1);
    EXPECT_EQ(lastPostTime_ms, 1234u);
    Event e = event_getGroup(1);
    EXPECT_EQ(e.type, event_rxData);
    EXPECT_EQ(e.wParam, 7u);
    EXPECT_EQ(e.lParam, 0x1122334455667788ull);
    EXPECT_EQ(e.time_ms, 1234u);
    EXPECT_TRUE(allZero(event_getGroup(1))); // empty queue: all fields 0
    EXPECT_EQ(drain(3), std::vector<EventType>{event_decode});
    // A pointer travels whole in the first parameter.
    static int target;
    event_post(event_decodeResults, reinterpret_cast<uintptr_t>(&target), 0);
    EXPECT_EQ(reinterpret_cast<int *>(event_getGroup(1).wParam), &target);
}

TEST_F(Events, GroupsWithoutQueueLandInTheDefaultQueue) {
    addQueue(1);
    struct Case {
        EventType type;
        bool toDefault;
    };
    const Case cases[] = {
        {0x40000001, true},      // group 4: nobody registers it
        {event_sceneCalc, true}, // group 2 before the scene task registers
        {0x00000007, true},      // group 0
        {event_buttonPress, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(event_post(c.type, 0, 0), 1);
        // Read after each post, so the default queue holds at most the event of the current case.
        // The button event stays in group 1 until the drain at the end.
        Event fromDefault = event_get();
        EXPECT_EQ(fromDefault.type, c.toDefault ? c.type : event_none) << std::hex << c.type;
        EXPECT_EQ(event_getGroup(0).type, event_none);
    }
    EXPECT_EQ(drain(1), std::vector<EventType>{event_buttonPress});
}

TEST_F(Events, BroadcastGroupReachesEveryRegisteredQueueButNotTheDefault) {
    for (uint32_t g : {1u, 2u, 3u, 5u})
        addQueue(g);
    EXPECT_EQ(event_post(0xF0000001, 1, 2), 1);
    for (uint32_t g : {1u, 2u, 3u, 5u})
        EXPECT_EQ(drain(g), std::vector<EventType>{0xF0000001}) << g;
    EXPECT_TRUE(allZero(event_get()));
    // Full everywhere but in one queue: still 1.
    for (int i = 0; i < maxQueuedEvents; ++i) {
        // These three types fill groups 1, 2 and 3 to capacity and leave group 5 empty, so the
        // broadcast below finds room in one queue only.
        event_post(event_buttonPress, i, 0);
        event_post(event_sceneCalc, i, 0);
        event_post(event_decode, i, 0);
    }
    EXPECT_EQ(event_post(0xF0000002, 0, 0), 1);
    EXPECT_EQ(drain(5), std::vector<EventType>{0xF0000002});
    // Full everywhere: 0.
    event_post(event_jseRestart, 0, 0);
    // The drain emptied group 5; the single post above and these maxQueuedEvents - 1 fill it
    // exactly, while groups 1 to 3 are still full.
    for (int i = 1; i < maxQueuedEvents; ++i)
        event_post(event_jseRestart, i, 0);
    EXPECT_EQ(event_post(0xF0000003, 0, 0), 0);
}

TEST_F(Events, FullQueueDropsTheNewEventAndKeepsTheOlderOnes) {
    addQueue(1);
    // The first parameter carries a running number, so a lost, overwritten or reordered event
    // would show when the queue is read back.
    for (int i = 0; i < maxQueuedEvents; ++i)
        ASSERT_EQ(event_post(event_buttonPress, uintptr_t(i), 0), 1) << i;
    EXPECT_EQ(event_post(event_buttonRelease, 999, 0), 0);
    for (int i = 0; i < maxQueuedEvents; ++i) {
        Event e = event_getGroup(1);
        ASSERT_EQ(e.type, event_buttonPress);
        ASSERT_EQ(e.wParam, uintptr_t(i));
    }
    EXPECT_TRUE(allZero(event_getGroup(1)));
}

// A return of 0 here means that an equal event is already waiting, not that the queue is full.
// Equality covers the type and both parameters.
TEST_F(Events, NotPresentPriorityStoresAnEqualEventOnce) {
    addQueue(1);
    struct Case {
        EventType type;
        uintptr_t w;
        uint64_t l;
        int stored;
    };
    const Case cases[] = {
        {event_rxData, 0, 0, 1},     {event_rxData, 0, 0, 0}, // equal: waits already
        {event_rxData, 1, 0, 1},                              // another first parameter
        {event_rxData, 0, 1, 1},                              // another second parameter
        {event_commChange, 0, 0, 1},
    };
    for (const Case &c : cases) {
        // The two equal events are posted 5 ms apart, so a comparison that included the time would
        // store both and fail the second case.
        tmrData.now_ms = tmrData.now_ms + 5; // the time is not compared
        EXPECT_EQ(event_post_priority(c.type, c.w, c.l, eventPriority_notPresent), c.stored);
    }
    // Four of the five cases were stored. Draining them also clears the way for the default
    // priority check below.
    EXPECT_EQ(drain(1).size(), 4u);
    // With the default priority the same event is stored twice.
    EXPECT_EQ(event_post(event_rxData, 0, 0), 1);
    EXPECT_EQ(event_post(event_rxData, 0, 0), 1);
    EXPECT_EQ(drain(1).size(), 2u);
    // Once taken, it may be posted again.
    EXPECT_EQ(event_post_priority(event_rxData, 0, 0, eventPriority_notPresent), 1);
}

TEST_F(Events, RepostKeepsTheEventAndItsTimeInTheDefaultQueue) {
    Event e{event_takePicture, 3, 4, 77};
    // The clock differs from the event's own time: a repost must keep 77, where event_post would
    // stamp 500.
    tmrData.now_ms = 500;
    EXPECT_EQ(event_repost(e), 1);
    Event back = event_get();
    EXPECT_EQ(back.type, event_takePicture);
    EXPECT_EQ(back.wParam, 3u);
    EXPECT_EQ(back.lParam, 4u);
    EXPECT_EQ(back.time_ms, 77u);
    // Group 4 has no queue, so this event waits in the default queue and gives event_clear
    // something to remove.
    event_post(0x40000009, 0, 0);
    event_clear();
    EXPECT_TRUE(allZero(event_get()));
}

TEST_F(Events, QueueRegistrationAndGroupBounds) {
    addQueue(1);
    RTCircBuf other;
    Event space[maxQueuedEvents];
    rtCircBufInit(&other, space, eventQueueBytes);
    // The refusal leaves the buffer unregistered, which is why group 14 can still take it at the
    // end.
    EXPECT_EQ(event_addQueue(1, &other), ERR_BUSY);
    event_post(event_buttonPress, 0, 0);
    EXPECT_EQ(drain(1).size(), 1u); // the first queue stayed
    // Outside groups 1 to 14 the table has no entry: refused, nothing read.
    for (uint32_t g : {0u, 15u, 16u, 0xFFFFFFFFu})
        EXPECT_EQ(event_addQueue(g, &other), ERR_INVAL) << g;
    for (uint32_t g : {15u, 16u, 1000u, 0xFFFFFFFFu})
        EXPECT_TRUE(allZero(event_getGroup(g))) << g;
    // Group 14 is the highest that accepts a queue; 15 is the number of the broadcast group.
    EXPECT_EQ(event_addQueue(14, &other), ERR_NOERR);
}

// Kept out of the Events fixture, whose SetUp would call event_init. The block runs in a child
// process, so the simulated halt ends that process with its exit code and the test program goes
// on.
TEST(EventsDeathTest, UseBeforeInitIsAFatalAssertion) {
    EXPECT_EXIT(
        {
            simtest::boot();
            event_testReset();
            event_post(event_rxData, 0, 0);
        },
        ::testing::ExitedWithCode(simHaltWatchdog), "library/Norvane/event/event:.*invariants");
}

// ---- posting wakes the tasks; an interrupt handler may post --------------

std::vector<std::string> seen;
// At file scope because the task is a lambda without captures and can reach only static data.
RTCircBuf mainQueue;
Event mainStorage[maxQueuedEvents];

// Lowers the line first, since the request would otherwise stay raised after the handler returns.
// The parameter 11 marks the event on which the receiver ends the run.
void gpioIsr(InterruptChannel src, void *) {
    sim_intcSetLine(src, false);
    seen.push_back(std::string("isr mode ") + std::to_string(sys_getMode()));
    event_post(event_buttonPress, 11, 0);
}

// Scheduled by address, so it has to outlive the call that schedules it.
SimEvent raiseLine;

TEST(EventWakeUp, PostFromAnInterruptHandlerWakesTheTaskAtTheNextSwitchPoint) {
    seen.clear();
    simtest::bootWithOsTick(200);
    event_testReset();
    event_init();
    interrupt_setIsr(intSrc_GPIO_IRQ, gpioIsr, nullptr);
    interrupt_enable(intSrc_GPIO_IRQ);
    raiseLine = SimEvent{};
    raiseLine.fire = [](void *) { sim_intcSetLine(intSrc_GPIO_IRQ, true); };
    // Fires 100 cycles after the 20 ms mark, so the event is stamped 20. By then the task has
    // registered its queue and is waiting.
    sim_eventSchedule(&raiseLine, 20 * SIM_CYCLES_PER_MS + 100);
    rtTaskCreate(
        [](void *) -> void * {
            rtCircBufInit(&mainQueue, mainStorage, eventQueueBytes);
            event_addQueue(1, &mainQueue);
            // A repost wakes nobody: the task waits for the interrupt.
            event_repost(Event{event_reboot, 0, 0, 0});
            for (;;) {
                rtSigWait_(sig_event);
                // The signal is reset before the queue is read. An event posted during the loop
                // below then sets it again; a reset after the loop could wipe out that signal and
                // leave the event waiting. One signal may stand for several events, so the queue
                // is read until empty.
                rtSigReset_(sig_event);
                for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1)) {
                    seen.push_back("got " + std::to_string(e.wParam) + " at " +
                                   std::to_string(e.time_ms));
                    if (e.wParam == 11)
                        rtTest_stop();
                }
            }
        },
        2, 1024, nullptr, "receiver");
    // Comes last, when the handler, the event module and the receiving task are all in place.
    cpu_enableInterrupts();
    simtest::run();
    // The order shows that the handler ran first and the task took the event afterwards, still
    // with the time of the post.
    EXPECT_EQ(seen, (std::vector<std::string>{"isr mode 18", "got 11 at 20"}));
    EXPECT_EQ(event_get().type, event_reboot); // reposted, never woke anybody
}

} // namespace
