// Notifier chain: slot order, taking and passing, completion through the
// next notifier, the per-kind completions (heap copies freed, decode sets
// unlocked, power state), and the bounds of the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/notify/notify.h"
#include "Decoder/decoder.h"
#include "Norvane/packet/packet.h"
#include "Norvane/power/power.h"
#include "common/pending_calls.h"
#include "kxerrors.h"
#include "utils/heapArena.h"

namespace {

std::vector<std::string> calls;
NotificationParams lastParams;
std::string lastText;
int32_t jseAnswer = ERR_NOTHANDLED;
int32_t mainAnswer = 0;

int32_t jseHandler(NotificationParams p) {
    calls.push_back("jse");
    lastParams = p;
    return jseAnswer;
}
int32_t mainHandler(NotificationParams p) {
    calls.push_back("main");
    lastParams = p;
    return mainAnswer;
}
// Configuration commands and raw data carry text in param1, param2.
int32_t mainTextHandler(NotificationParams p) {
    lastText.assign(reinterpret_cast<const char *>(p.param1), p.param2);
    return mainHandler(p);
}

Notifier makeNotifier(NotifyPriority slot, NotifyHandler h) {
    Notifier n{};
    for (auto &entry : n.notify)
        entry = h;
    if (h == mainHandler)
        n.notify[notify_configure] = n.notify[notify_rawData] = mainTextHandler;
    n.notify[notify_standChange] = nullptr;
    n.notify[notify_uiEvent] = nullptr;
    n.notify[notify_picture] = nullptr;
    n.priority = slot;
    return n;
}

class Notify : public ::testing::Test {
  protected:
    Notifier jse = makeNotifier(notify_priorityJse, jseHandler);
    Notifier main = makeNotifier(notify_priorityMain, mainHandler);
    int heapBefore = 0;
    void SetUp() override {
        SimConfig cfg;
        cfg.echoConsole = false;
        simtest::boot(cfg);
        notify_testReset();
        notify_init();
        pending_clear();
        calls.clear();
        lastText.clear();
        jseAnswer = ERR_NOTHANDLED;
        mainAnswer = 0;
        heapBefore = heapArena_mallinfo().uordblks;
    }
    int heapGrowth() const { return heapArena_mallinfo().uordblks - heapBefore; }
    static std::vector<std::string> pendingNames() {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < pending_count(); ++i)
            v.push_back(pending_get(i)->name);
        return v;
    }
    static NotificationParams configure(const char *text) {
        NotificationParams p{};
        p.param1 = reinterpret_cast<uintptr_t>(text);
        p.param2 = std::strlen(text);
        p.param3 = 2;
        return p;
    }
};

TEST_F(Notify, WithoutNotifiersEveryKindPassesAndIsCompletedAtOnce) {
    EXPECT_EQ(notify_onStandChange(), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onTrigger(11, 1), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onDecodeAttempt(3), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onBatchStore("abc", 3), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onBatchOffload("abc"), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onUiEvent(1, 2, 3), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onPicture(nullptr), ERR_NOTHANDLED);
    // The configure copy is freed by the completion at once.
    EXPECT_EQ(notify_onConfigure(configure("SYC128EN1")), ERR_NOTHANDLED);
    EXPECT_EQ(heapGrowth(), 0);
    // A heap copy of a decode set is unlocked and freed.
    auto *set = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
    set->isMalloced = true;
    set->locked = false;
    set->count = 1;
    EXPECT_EQ(notify_onDecodes(set), ERR_NOTHANDLED);
    EXPECT_EQ(heapGrowth(), 0);
    // A set that is not a heap copy is only unlocked.
    static Decoder_Decodes local;
    local.isMalloced = false;
    local.locked = false;
    local.count = 1;
    notify_onDecodes(&local);
    EXPECT_FALSE(local.locked);
    // An unconsumed power change lets the state's action run: the power
    // countdown enters it on its pass.
    power_init();
    EXPECT_EQ(notify_onPowerChange(0), ERR_NOTHANDLED);
    power_testPass(1000);
    EXPECT_EQ(power_lastEntered(), powerMode_active);
    EXPECT_TRUE(calls.empty());
}

// A command the heap cannot copy is refused with ERR_NOMEM, offered to
// nobody, and the chain goes on.
TEST_F(Notify, AConfigureCopyTheHeapCannotHoldIsRefused) {
    notify_registerNotifier(&main);
    NotificationParams p = configure("RDFWGMJ");
    p.param2 = 64u << 20; // more than the whole heap (the text is never read)
    EXPECT_EQ(notify_onConfigure(p), ERR_NOMEM);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(heapGrowth(), 0);
    EXPECT_EQ(notify_onConfigure(configure("CFG")), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"main"});
}

TEST_F(Notify, MainAloneIsReachedPastTheEmptySlots) {
    notify_registerNotifier(&main);
    EXPECT_EQ(notify_onConfigure(configure("CFG")), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"main"});
    EXPECT_EQ(lastText, "CFG");
    EXPECT_EQ(lastParams.param3, 2u); // the caller's parameters travel on
    EXPECT_FALSE(lastParams.handled);
    // Taken: the copy lives until the taker completes.
    EXPECT_GT(heapGrowth(), 0);
    NotificationParams done = lastParams;
    done.handled = true;
    notify_handlingComplete(notify_configure, done, &main);
    EXPECT_EQ(heapGrowth(), 0);
}

TEST_F(Notify, TriggerNotificationsOnlyForTheThreeTriggerPorts) {
    // The board's inputs as the start-up sets them up: the trigger on
    // GPIO 11; the main and second triggers are not fitted (port 0x400),
    // and an input that is not fitted is never a trigger.
    interrupt_init();
    gpio_init();
    input_init();
    notify_registerNotifier(&main);
    struct Case {
        uint32_t port;
        bool offered;
    };
    for (Case c : {Case{11, true}, Case{0x411, false}, Case{0x412, false}, Case{0x400, false},
                   Case{12, false}, Case{0, false}}) {
        calls.clear();
        int32_t r = notify_onTrigger(c.port, 1);
        EXPECT_EQ(r, c.offered ? 0 : ERR_NOTHANDLED) << c.port;
        EXPECT_EQ(calls.size(), c.offered ? 1u : 0u) << c.port;
        if (c.offered) {
            EXPECT_EQ(lastParams.param1, c.port);
            EXPECT_EQ(lastParams.param2, 1u);
        }
    }
}

TEST_F(Notify, JavaScriptFirstThenMainWhenTheScriptDoesNotConsume) {
    notify_registerNotifier(&main);
    notify_registerNotifier(&jse);
    jseAnswer = 0; // the script task takes it and finishes later
    EXPECT_EQ(notify_onConfigure(configure("CFS")), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"jse"});
    NotificationParams p = lastParams;
    // Finished without consuming: the main notifier handles it next.
    notify_handlingComplete(notify_configure, p, &jse);
    EXPECT_EQ(calls, (std::vector<std::string>{"jse", "main"}));
    EXPECT_EQ(lastText, "CFS");
    EXPECT_GT(heapGrowth(), 0);
    notify_handlingComplete(notify_configure, lastParams, &main);
    EXPECT_EQ(heapGrowth(), 0);

    // Consumed by the script: only the completion runs.
    calls.clear();
    notify_onConfigure(configure("CFX"));
    p = lastParams;
    p.handled = true;
    notify_handlingComplete(notify_configure, p, &jse);
    EXPECT_EQ(calls, std::vector<std::string>{"jse"});
    EXPECT_EQ(heapGrowth(), 0);

    // The script passes at once: main takes it in the same raise.
    calls.clear();
    jseAnswer = ERR_NOTHANDLED;
    notify_onBatchOffload("x");
    EXPECT_EQ(calls, (std::vector<std::string>{"jse", "main"}));
}

TEST_F(Notify, KindsWithoutHandlersPassTheWholeChain) {
    notify_registerNotifier(&main);
    notify_registerNotifier(&jse);
    EXPECT_EQ(notify_onStandChange(), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onUiEvent(1, 2, 3), ERR_NOTHANDLED);
    EXPECT_EQ(notify_onPicture(nullptr), ERR_NOTHANDLED);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Notify, RegistrationKeepsTheFirstNotifierOfASlot) {
    Notifier other = makeNotifier(notify_priorityMain, jseHandler);
    notify_registerNotifier(&main);
    notify_registerNotifier(&other);
    notify_onDecodeAttempt(1);
    EXPECT_EQ(calls, std::vector<std::string>{"main"});
    notify_unregisterNotifier(&main);
    calls.clear();
    EXPECT_EQ(notify_onDecodeAttempt(1), ERR_NOTHANDLED);
    EXPECT_TRUE(calls.empty());
    notify_registerNotifier(nullptr);
    notify_unregisterNotifier(nullptr);
    EXPECT_NE(sim_debugOutput().find("Attempted to register a NULL notifier"), std::string::npos);
    EXPECT_NE(sim_debugOutput().find("Attempted to unregister a NULL notifier"), std::string::npos);
}

TEST_F(Notify, RawDataIsCopiedForTheNotifiersAndFreedAtCompletion) {
    notify_registerNotifier(&main);
    packet_testReset();
    packet_init();
    PacketModule *link = packet_open();
    ASSERT_NE(link, nullptr);
    heapBefore = heapArena_mallinfo().uordblks;
    // Nothing waiting (or no link): -6, no buffer left behind.
    EXPECT_EQ(notify_onRawData(nullptr), ERR_INVAL);
    EXPECT_EQ(notify_onRawData(link), ERR_INVAL);
    EXPECT_EQ(heapGrowth(), 0);
    EXPECT_TRUE(calls.empty());
    const uint8_t bytes[] = "++++RDCMRB";
    rtCircBufPut(&link->parser.oobData, bytes, 10);
    EXPECT_EQ(notify_onRawData(link), 0);
    EXPECT_EQ(lastParams.param2, 10u);
    EXPECT_EQ(lastText, "++++RDCMRB");
    notify_handlingComplete(notify_rawData, lastParams, &main);
    EXPECT_EQ(heapGrowth(), 0);
    // More than one buffer's worth: 512 bytes per notification.
    std::vector<uint8_t> many(700, 'x');
    rtCircBufPut(&link->parser.oobData, many.data(), uint32_t(many.size()));
    mainAnswer = ERR_NOTHANDLED; // the main handler passes: completion frees
    EXPECT_EQ(notify_onRawData(link), ERR_NOTHANDLED);
    EXPECT_EQ(lastParams.param2, uint32_t(rawCommandBufSize));
    EXPECT_EQ(notify_onRawData(link), ERR_NOTHANDLED);
    EXPECT_EQ(lastParams.param2, 188u);
    EXPECT_EQ(heapGrowth(), 0);
    packet_testReset();
}

TEST_F(Notify, DecodeSetStaysLockedUntilItsCompletion) {
    notify_registerNotifier(&main);
    auto *set = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
    set->isMalloced = true;
    set->locked = false;
    set->count = 2;
    EXPECT_EQ(notify_onDecodes(set), 0);
    EXPECT_TRUE(set->locked);
    EXPECT_EQ(lastParams.param1, reinterpret_cast<uintptr_t>(set));
    notify_handlingComplete(notify_decode, lastParams, &main);
    EXPECT_EQ(heapGrowth(), 0);
}

// The power countdown offers each state to the chain; the taker's
// completion skips the state when consumed, else lets its action run.
TEST_F(Notify, PowerChangeCompletionFollowsTheConsumedFlag) {
    notify_registerNotifier(&main); // takes every notification
    power_init();
    power_setParam(powerParam_standbyTimeout, 5000);
    power_setParam(powerParam_standbyEnable, 1);
    power_testPass(1000);
    ASSERT_EQ(lastParams.param1, uintptr_t(powerMode_active));
    EXPECT_EQ(power_currentState(), powerMode_active); // held by the taker
    NotificationParams p = lastParams;
    p.handled = true;
    notify_handlingComplete(notify_powerChange, p, &main);
    power_testPass(1010);
    EXPECT_EQ(power_lastEntered(), powerMode_count); // active skipped, not entered
    EXPECT_EQ(power_currentState(), powerMode_standby);
    power_testPass(7000);
    ASSERT_EQ(lastParams.param1, uintptr_t(powerMode_standby));
    EXPECT_EQ(power_lastEntered(), powerMode_count);
    p = lastParams;
    p.handled = false;
    notify_handlingComplete(notify_powerChange, p, &main);
    power_testPass(7010);
    EXPECT_EQ(power_lastEntered(), powerMode_standby);
    EXPECT_TRUE(pendingNames().empty());
}

TEST_F(Notify, CompletionOutsideTheTablesIsIgnoredWithAConsoleLine) {
    notify_registerNotifier(&main);
    notify_onConfigure(configure("CFG"));
    NotificationParams p = lastParams;
    int held = heapGrowth();
    Notifier badSlot = main;
    struct Case {
        int kind;
        int slot;
        bool nullNotifier;
        const char *text;
    };
    const Case cases[] = {
        {notify_configure, 3, false, "invalid notifier priority"},
        {notify_configure, -1, false, "invalid notifier priority"},
        {notify_configure, 1000, false, "invalid notifier priority"},
        {11, notify_priorityMain, false, "invalid kind"},
        {-1, notify_priorityMain, false, "invalid kind"},
        {notify_configure, 0, true, "NULL notifier"},
    };
    for (const Case &c : cases) {
        sim_clearDebugOutput();
        badSlot.priority = NotifyPriority(c.slot);
        notify_handlingComplete(NotifyType(c.kind), p, c.nullNotifier ? nullptr : &badSlot);
        EXPECT_NE(sim_debugOutput().find(c.text), std::string::npos) << c.kind << " " << c.slot;
        EXPECT_EQ(heapGrowth(), held); // nothing completed, nothing freed
        EXPECT_TRUE(pending_count() == 0);
    }
    // Registering into a slot that does not exist is refused the same way.
    sim_clearDebugOutput();
    badSlot.priority = NotifyPriority(7);
    notify_registerNotifier(&badSlot);
    notify_unregisterNotifier(&badSlot);
    EXPECT_NE(sim_debugOutput().find("register a notifier with an invalid priority"),
              std::string::npos);
    notify_handlingComplete(notify_configure, p, &main);
    EXPECT_EQ(heapGrowth(), 0);
}

} // namespace
