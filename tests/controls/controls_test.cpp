// The main task's event handling on the simulated board: the controls
// chain ahead of the main switch, the trigger, picture and upgrade
// controls, the comm change (cable detection, the wait for unacknowledged
// packets), the settings and the handling of decode results.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../board/board_support.h"
#include "Decoder/decoder.h"
#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/comm/comm.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/notify/notify.h"
#include "Norvane/packet/packet.h"
#include "Norvane/power/power.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "Norvane/storage/fileSystem.h"
#include "common/controls/controls.h"
#include "common/illum/illum.h"
#include "hal/camera.h"
#include "common/init/initCommon.h"
#include "common/main/main.h"
#include "common/os/osCommon.h"
#include "common/pending_calls.h"
#include "kxerrors.h"
#include "support/flash_volume.h"

namespace {

// A host driver that keeps what is sent through it.
struct FakeDriver {
    CommDriver driver{};
    std::string sent;
    int opens = 0, closes = 0;
};

FakeDriver *fakeOf(CommDriver *d) {
    return static_cast<FakeDriver *>(d->context);
}
int fakeOpen(CommDriver *d, RxHandler, void *) {
    ++fakeOf(d)->opens;
    return 0;
}
int fakeClose(CommDriver *d) {
    ++fakeOf(d)->closes;
    return 0;
}
int fakeFlush(CommDriver *) {
    return 0;
}
int fakeSend(CommDriver *d, const void *data, size_t len) {
    fakeOf(d)->sent.append(static_cast<const char *>(data), len);
    return 0;
}
int fakeConnected(CommDriver *) {
    return 1;
}
int fakeIoctl(CommDriver *, int, void *) {
    return ERR_NOTSUPP;
}
const commOps fakeOps = {fakeOpen, fakeClose,     fakeFlush, nullptr,   fakeSend, fakeSend,
                         fakeSend, fakeConnected, nullptr,   fakeIoctl, nullptr,  nullptr};

constexpr int cableDetectPin = 14; // active low: the serial cable is in

// The trace lines of the test, kept to count the patterns played.
std::vector<std::string> traceLines;
void collectTrace(void *, const char *text) {
    traceLines.emplace_back(text);
}
// How many times a pattern was asked to play ("indicate NAME").
uint32_t played(const char *name) {
    uint32_t n = 0;
    for (const std::string &l : traceLines)
        n += l == std::string("indicate ") + name ? 1 : 0;
    return n;
}

class Controls : public boardtest::Board {
  protected:
    FakeDriver uart, hidKb;

    void SetUp() override {
        Board::SetUp();
        main_testReset();
        indicate_init();
        feedback_init();
        feedback_open();
        power_init();
        traceLines.clear();
        sim_setTraceSink(collectTrace, nullptr);
        decodeMgr_testReset();
        packet_testReset();
        packet_init();
        pmHost = nullptr;
        comm_init();
        addDriver(uart, "Uart0", commMode_uart);
        addDriver(hidKb, "HidKb", commMode_usbHidKb);
        notify_testReset();
        notify_init();
        notify_registerNotifier(&mainNotifier);
        controls_testReset();
        controls_initAll();
        controls_openAll();
        pending_clear();
        sim_clearDebugOutput();
    }
    void TearDown() override {
        sim_setTraceSink(nullptr, nullptr);
        pmHost = nullptr;
        packet_testReset();
        main_testReset();
    }

    static void addDriver(FakeDriver &f, const char *name, CommMode mode) {
        f.driver.name = name;
        f.driver.mode = mode;
        f.driver.ops = &fakeOps;
        f.driver.context = &f;
        list_init(&f.driver.entry);
        comm_registerDriver(&f.driver);
    }

    static std::vector<std::string> chain() {
        const char *names[16] = {};
        int n = controls_testNames(names, 16);
        return std::vector<std::string>(names, names + n);
    }

    // Every waiting main-group event through the chain and the main switch.
    void drain() {
        for (const Event &e : mainEvents())
            main_handleEvent(e);
    }

    static Event event(EventType type, uintptr_t w = 0, uint64_t l = 0) {
        return Event{type, w, l, 0};
    }

    static int countOf(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// A control that takes every event, for the tests of the chain.
int takeAll(Event) {
    return event_handled;
}

TEST_F(Controls, ATakenEventNeverReachesTheMainSwitch) {
    // Nobody takes event_loadApp: the main switch reports it and plays the
    // error feedback.
    main_handleEvent(event(event_loadApp));
    EXPECT_EQ(countOf(console(), "handleEvent(): MAIN unhandled event: 1000001d"), 1);
    EXPECT_EQ(played("error"), 1u);

    // A control at the head that takes everything: the main switch and the
    // product hook see nothing, not even a comm change.
    Controls_ grab{};
    grab.name = "grab";
    list_init(&grab.node);
    controls_register(&grab);
    ASSERT_EQ(controls_eventHandler(event(event_setPriority, uintptr_t(&grab), 1)), 0);
    ASSERT_EQ(chain().front(), "grab");
    grab.eventHandler = takeAll;
    sim_clearDebugOutput();
    main_handleEvent(event(event_loadApp));
    main_handleEvent(event(event_commChange, commMode_uart));
    EXPECT_EQ(console(), "");
    EXPECT_EQ(played("error"), 1u);
    EXPECT_EQ(commHost, nullptr);
    EXPECT_EQ(pending_count(), 0u);
}

TEST_F(Controls, SetPriorityMovesAControlByItsName) {
    const std::vector<std::string> registered = {"comm_Ctrl",    "power_Ctrl",  "stand_Ctrl",
                                                 "trigger_Ctrl", "reader_Ctrl", "firmware_Ctrl",
                                                 "picture_Ctrl", "upgrade_Ctrl"};
    ASSERT_EQ(chain(), registered);
    // A second control under a used name is refused.
    Controls_ twin{};
    twin.name = "comm_Ctrl";
    list_init(&twin.node);
    EXPECT_EQ(controls_register(&twin), 0);
    EXPECT_EQ(chain(), registered);

    // The record names the control: a copy of the name serves as well.
    Controls_ byName{};
    char name[] = "trigger_Ctrl";
    byName.name = name;
    struct Case {
        const char *name;
        uint64_t where;
        int answer;
        const char *head, *tail;
    } cases[] = {
        {"trigger_Ctrl", 1, 0, "trigger_Ctrl", "upgrade_Ctrl"},
        {"trigger_Ctrl", 0, 0, "comm_Ctrl", "trigger_Ctrl"},
        {"trigger_Ctrl", 2, 1, "comm_Ctrl", "trigger_Ctrl"}, // no such place
        {"nobody_Ctrl", 1, 1, "comm_Ctrl", "trigger_Ctrl"},  // not in the chain
    };
    for (const Case &c : cases) {
        std::strcpy(name, c.name);
        EXPECT_EQ(controls_eventHandler(event(event_setPriority, uintptr_t(&byName), c.where)),
                  c.answer)
            << c.name << " " << c.where;
        std::vector<std::string> now = chain();
        ASSERT_EQ(now.size(), registered.size());
        EXPECT_EQ(now.front(), c.head) << c.name << " " << c.where;
        EXPECT_EQ(now.back(), c.tail) << c.name << " " << c.where;
    }
    // A move the chain refused ends as an unhandled main event.
    std::strcpy(name, "nobody_Ctrl");
    main_handleEvent(event(event_setPriority, uintptr_t(&byName), 1));
    EXPECT_EQ(countOf(console(), "MAIN unhandled event: 10000018"), 1);
}

TEST_F(Controls, TheTriggerStartsAndStopsDecodingByItsEnables) {
    uint16_t trigger = input_getPort(inputTrigger);
    uint16_t stand = input_getPort(inputStand);
    ASSERT_EQ(trigger, 11);
    // A press of the enabled trigger goes through the notifiers (the main
    // task's ends it) and starts the "trigger" source; its release stops it.
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger)), 0);
    EXPECT_TRUE(trigger_isTriggerPressed());
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateActive);
    EXPECT_EQ(controls_eventHandler(event(event_buttonHold, trigger)), 0);
    EXPECT_TRUE(trigger_isTriggerHeld());
    EXPECT_EQ(controls_eventHandler(event(event_buttonRelease, trigger)), 0);
    EXPECT_FALSE(trigger_isTriggerPressed());
    EXPECT_FALSE(trigger_isTriggerHeld());
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);

    // Disabled (RDTCT1 0): the press is taken and starts nothing.
    ASSERT_EQ(triggerCtrl_setParam(triggerCtrlParam_triggerOneEnable, 0), 0);
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger)), 0);
    EXPECT_FALSE(trigger_isTriggerPressed());
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    ASSERT_EQ(triggerCtrl_setParam(triggerCtrlParam_triggerOneEnable, 1), 0);

    // A release of an input that is no trigger stops the "trigger" source
    // all the same, and is left to the controls after it.
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger)), 0);
    ASSERT_EQ(decodeMgr_testState("trigger"), decodeTrigStateActive);
    EXPECT_EQ(controls_eventHandler(event(event_buttonRelease, 0x7F)), 1);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    // An event with lParam set is not the trigger control's.
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger, 1)), 1);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    (void)stand;
}

TEST_F(Controls, PictureModeAndAnUpgradeSwallowTheButtons) {
    uint16_t trigger = input_getPort(inputTrigger);
    // Picture mode on: the picture control moves to the head and a trigger
    // press takes a picture instead of decoding.
    EXPECT_EQ(controls_eventHandler(event(event_takePicture, 1, 1)), 0);
    drain();
    EXPECT_TRUE(pictureCtrl_testPictureMode());
    EXPECT_EQ(chain().front(), "picture_Ctrl");
    // Without an open capture module the picture fails with the error
    // feedback (its scene needs the camera layer, the illumination, the AGC
    // modes and the scene manager, set up here, and the capture module's
    // lists, which it empties first).
    camera_testReset();
    camera_init();
    illum_testResetLayer();
    illum_platformInit();
    agc_init();
    agcMode_init();
    sceneMgr_init();
    capture_init();
    uint32_t errors = played("error");
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger)), 0);
    EXPECT_EQ(controls_eventHandler(event(event_buttonRelease, trigger)), 0);
    EXPECT_EQ(played("error"), errors + 1);
    // It plays out (an indication playing would hold back the power
    // countdown below).
    runMs(1000);
    EXPECT_FALSE(indicate_isBusy());
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    // Off again: back to the tail, and the trigger decodes.
    EXPECT_EQ(controls_eventHandler(event(event_takePicture, 1, 0)), 0);
    drain();
    EXPECT_EQ(chain().back(), "picture_Ctrl");
    EXPECT_EQ(controls_eventHandler(event(event_buttonPress, trigger)), 0);
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateActive);
    EXPECT_EQ(controls_eventHandler(event(event_buttonRelease, trigger)), 0);

    // An upgrade: the upgrade control goes to the head and every button
    // event ends there.
    main_handleEvent(event(event_upgrade, reader_enterUpgrade));
    drain();
    EXPECT_TRUE(upgradeCtrl_isUpgrading());
    EXPECT_EQ(chain().front(), "upgrade_Ctrl");
    // The power countdown has entered active and counts towards standby;
    // the press does not restart it (not even the power control sees it).
    power_setParam(powerParam_standbyTimeout, 5000);
    power_setParam(powerParam_standbyEnable, 1);
    power_testPass(1000);
    power_testPass(1010);
    ASSERT_EQ(power_currentState(), powerMode_standby);
    power_pause(); // a file save around the upgrade
    main_handleEvent(event(event_buttonPress, trigger));
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateNone);
    EXPECT_EQ(power_currentState(), powerMode_standby);
    // A protocol time-out ends it: back to the tail, the power countdown
    // resumes, and the trigger works again.
    main_handleEvent(event(event_protocol, 0));
    drain();
    EXPECT_FALSE(upgradeCtrl_isUpgrading());
    EXPECT_EQ(chain().back(), "upgrade_Ctrl");
    // The countdown runs again on the periodic pass: restarted, it counts
    // towards standby.
    power_pet();
    ASSERT_EQ(power_currentState(), powerMode_count);
    runMs(30);
    EXPECT_EQ(power_currentState(), powerMode_standby);
    main_handleEvent(event(event_buttonPress, trigger));
    EXPECT_EQ(decodeMgr_testState("trigger"), decodeTrigStateActive);
    EXPECT_EQ(power_currentState(), powerMode_count); // restarted by the press
}

TEST_F(Controls, TheCommModeFollowsTheCableDetectInputUnderAutoDetect) {
    struct Case {
        SimPinDrive cable;
        CommMode requested;
        const char *opened;
        CommMode active;
    } cases[] = {
        {simPinLow, commMode_usbCdc, "Uart0", commMode_uart},    // cable in: serial side
        {simPinLow, commMode_uart, "Uart0", commMode_uart},      //
        {simPinHigh, commMode_uart, "HidKb", commMode_usbHidKb}, // cable out: USB side
        {simPinHigh, commMode_usbHidKb, "HidKb", commMode_usbHidKb},
        {simPinHigh, commMode_usbCdc, "Uart0", commMode_uart}, // no such class: default
        {simPinHigh, commMode_bt, "Uart0", commMode_uart},     // no radio: default
    };
    for (const Case &c : cases) {
        sim_gpioDrive(cableDetectPin, c.cable);
        main_handleEvent(event(event_commChange, c.requested));
        ASSERT_NE(commHost, nullptr);
        EXPECT_STREQ(commHost->name, c.opened) << std::hex << c.requested;
        EXPECT_EQ(commData, commHost);
        EXPECT_EQ(main_getCurrentCommMode(), c.active) << std::hex << c.requested;
        uintptr_t stored = 0;
        ASSERT_EQ(main_getParam(mainParam_commMode, &stored), 0);
        EXPECT_EQ(stored, c.active);
    }
    // The same USB mode again changes nothing; the serial link is always
    // reopened.
    sim_gpioDrive(cableDetectPin, simPinHigh);
    main_handleEvent(event(event_commChange, commMode_usbHidKb));
    int opens = hidKb.opens;
    main_handleEvent(event(event_commChange, commMode_usbHidKb));
    EXPECT_EQ(hidKb.opens, opens);
    sim_gpioDrive(cableDetectPin, simPinLow);
    main_handleEvent(event(event_commChange, commMode_uart));
    opens = uart.opens;
    main_handleEvent(event(event_commChange, commMode_uart));
    EXPECT_EQ(uart.opens, opens + 1);

    // A change of the cable-detect input itself asks for the stored mode
    // again, now on the other side.
    mainEvents();
    main_handleEvent(event(event_buttonPress, input_getPort(inputUartInvalid)));
    std::vector<Event> posted = mainEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, event_commChange);
    sim_gpioDrive(cableDetectPin, simPinHigh);
    main_handleEvent(posted[0]);
    EXPECT_STREQ(commHost->name, "HidKb");
}

TEST_F(Controls, ACommChangeWaitsUpTo1000MsForUnacknowledgedPackets) {
    sim_gpioDrive(cableDetectPin, simPinLow);
    main_handleEvent(event(event_commChange, commMode_uart));
    ASSERT_NE(commHost, nullptr);
    pmHost = packet_open();
    ASSERT_NE(pmHost, nullptr);
    // One packet waits for its acknowledgement (longer than the test runs).
    PacketInfo *waiting = packet_allocPacketInfo(pmHost, 4);
    ASSERT_NE(waiting, nullptr);
    waiting->resendTime = rtc_now_ms() + 100000;
    Packet *pkt =
        reinterpret_cast<Packet *>(reinterpret_cast<char *>(waiting) - offsetof(Packet, packet));
    list_moveTail(&pkt->node, &pmHost->resendPkts);
    ASSERT_FALSE(packet_resendListEmpty(pmHost));

    sim_gpioDrive(cableDetectPin, simPinHigh);
    pending_clear();
    main_handleEvent(event(event_commChange, commMode_usbHidKb));
    // Deferred: posted again while the packet waits, for 1000 ms.
    auto commChangesHandled = [this] {
        int n = 0;
        for (const Event &e : mainEvents()) {
            n += e.type == event_commChange ? 1 : 0;
            main_handleEvent(e);
        }
        return n;
    };
    for (int ms = 0; ms < 1000; ms += 100) {
        runMs(100);
        EXPECT_GE(commChangesHandled(), 1) << ms; // the cable's own change too
        EXPECT_STREQ(commHost->name, "Uart0") << ms;
        EXPECT_FALSE(packet_resendListEmpty(pmHost)) << ms;
    }
    runMs(2);
    EXPECT_GE(commChangesHandled(), 1);
    // Then the packet is dropped and the change goes ahead.
    EXPECT_TRUE(packet_resendListEmpty(pmHost));
    EXPECT_STREQ(commHost->name, "HidKb");
    EXPECT_EQ(hidKb.opens, 1);
}

TEST_F(Controls, RebootAndHostDataSettings) {
    mainEvents();
    // RDCMRB -1 (its default) does nothing; 0 or more reboots.
    EXPECT_EQ(main_setParam(mainParam_reboot, uintptr_t(intptr_t(-1))), 0);
    EXPECT_TRUE(mainEvents().empty());
    EXPECT_EQ(main_setParam(mainParam_reboot, 0), 0);
    std::vector<Event> posted = mainEvents();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, event_reboot);
    // RDCMBD: no text is an error; without a host driver nothing is sent.
    EXPECT_EQ(main_setParam(mainParam_barcodeData, 0), ERR_NODATA);
    EXPECT_EQ(main_setParam(mainParam_barcodeData, uintptr_t("hello")), 0);
    sim_gpioDrive(cableDetectPin, simPinLow);
    main_handleEvent(event(event_commChange, commMode_uart));
    EXPECT_EQ(main_setParam(mainParam_barcodeData, uintptr_t("hello")), 0);
    EXPECT_EQ(uart.sent, "hello");
    // Settings without a code.
    uintptr_t v = 0;
    EXPECT_EQ(main_setParam(mainParam_numParams, 1), ERR_NOTSUPP);
    EXPECT_EQ(main_getParam(mainParam_numParams, &v), ERR_NOTSUPP);
    EXPECT_EQ(main_setParam(mainParam_forwardMode, 7), 0);
    EXPECT_EQ(main_getParam(mainParam_forwardMode, &v), 0);
    EXPECT_EQ(v, 1u);
    // The validation override: only the key sets the flag; the key is a
    // provisioning setting with a factory value.
    struct KeyCase {
        uint32_t key;   // 0: the factory value
        uintptr_t sent; // what RDFWOV is given
        uintptr_t flag;
    };
    const KeyCase keys[] = {{0, 1234, 0},
                            {0, 0x5A3C96E1u, 1},
                            {0x00C0FFEE, 0x5A3C96E1u, 0},
                            {0x00C0FFEE, 0x00C0FFEE, 1}};
    for (const KeyCase &k : keys) {
        if (k.key != 0)
            main_setValidationOverrideKey(k.key);
        EXPECT_EQ(main_setParam(mainParam_overrideValidation, k.sent), 0);
        EXPECT_EQ(main_getParam(mainParam_overrideValidation, &v), 0);
        EXPECT_EQ(v, k.flag) << std::hex << k.key << " " << k.sent;
    }
    main_setValidationOverrideKey(0x5A3C96E1u);
}

class Results : public Controls {
  protected:
    Decoder_Decodes decodes{};

    void SetUp() override {
        Controls::SetUp();
        sim_gpioDrive(cableDetectPin, simPinLow);
        main_handleEvent(event(event_commChange, commMode_uart));
        ASSERT_NE(commHost, nullptr);
        comm_setIbmPosMode(false);
        uart.sent.clear();
    }
    void TearDown() override {
        comm_setIbmPosMode(false);
        Controls::TearDown();
    }
    Decoder_DecodeBuffer &add(const std::string &text, bool valid = true) {
        Decoder_DecodeBuffer &d = decodes.decodeBuffer[decodes.count++];
        d = Decoder_DecodeBuffer{};
        d.valid = valid;
        d.aimSymbology = 'C';
        std::memcpy(d.string, text.data(), text.size());
        d.stringLength = int(text.size());
        return d;
    }
};

TEST_F(Results, OnlyValidEntriesAreSentEachWithTheGoodReadFeedback) {
    add("one", false);
    add("two", false);
    EXPECT_EQ(main_handleResults(&decodes), 0);
    EXPECT_EQ(uart.sent, "");
    EXPECT_EQ(played("goodRead"), 0u);
    EXPECT_EQ(console(), "");

    add("three");
    add("four", false);
    add("five");
    EXPECT_EQ(main_handleResults(&decodes), 0);
    EXPECT_EQ(uart.sent, "threefive");
    EXPECT_EQ(played("goodRead"), 2u);
    EXPECT_EQ(played("error"), 0u);

    // Quiet scanning: no feedback, the data all the same.
    feedback_setParam(feedbackParam_quietScanMode, 1);
    uart.sent.clear();
    EXPECT_EQ(main_handleResults(&decodes), 0);
    EXPECT_EQ(uart.sent, "threefive");
    EXPECT_EQ(played("goodRead"), 2u);
    feedback_setParam(feedbackParam_quietScanMode, 0);

    // Without a host link the send fails with the error feedback.
    commHost = commData = nullptr;
    main_testReset();
    EXPECT_EQ(main_handleResults(&decodes), ERR_INVAL);
    EXPECT_EQ(countOf(console(), "No active communications mode!"), 2);
    EXPECT_EQ(played("error"), 2u);
}

TEST_F(Results, AConfigurationCodeIsNoDataAndAShortOneIsRefused) {
    // The 4-byte header, then the commands (they fail here: no parameter
    // database is built): the configuration feedback, then the error
    // feedback of the command and of the result; nothing is sent.
    Decoder_DecodeBuffer &code = add(std::string("\x01Y\x1D\x02", 4) + "VZOPPPXB=\x03\x04");
    code.isConfig = true;
    EXPECT_NE(main_handleResults(&decodes), 0);
    EXPECT_EQ(played("config"), 1u);
    EXPECT_EQ(played("error"), 2u);
    EXPECT_EQ(played("goodRead"), 1u);
    EXPECT_EQ(countOf(uart.sent, "VZOPPPXB"), 0);

    // Shorter than its header: refused with the error feedback, nothing run.
    for (int length : {0, 3}) {
        decodes.count = 0;
        Decoder_DecodeBuffer &shortCode = add(std::string("\x01Y\x1D", size_t(length)));
        shortCode.isConfig = true;
        EXPECT_EQ(main_handleResults(&decodes), ERR_INVAL) << length;
    }
    EXPECT_EQ(played("config"), 1u);
    EXPECT_EQ(played("error"), 4u);
    EXPECT_EQ(uart.sent, "");
}

TEST_F(Results, ThePointOfSaleSuffixOnlyWhenItFits) {
    comm_setIbmPosMode(true);
    struct Case {
        int length;
        size_t sent;
    } cases[] = {
        {5, 8},
        {decoder_maxResultBufferSize - 3, size_t(decoder_maxResultBufferSize)},
        {decoder_maxResultBufferSize - 2, size_t(decoder_maxResultBufferSize - 2)},
        {decoder_maxResultBufferSize, size_t(decoder_maxResultBufferSize)},
    };
    for (const Case &c : cases) {
        decodes.count = 0;
        uart.sent.clear();
        add(std::string(size_t(c.length), 'x'));
        EXPECT_EQ(main_handleResults(&decodes), 0) << c.length;
        EXPECT_EQ(uart.sent.size(), c.sent) << c.length;
    }
}

// Over the serial port the IBM point-of-sale mode appends the symbology's
// label suffix to the data as it is.
TEST_F(Results, ThePointOfSaleSuffixOverTheSerialPortIsTheSymbologys) {
    comm_setIbmPosMode(true);
    struct Case {
        uint32_t symbol;
        int modifier;
        std::string sent;
    } cases[] = {
        {1u << 15, '0', std::string("012345678905\x0D")},
        {1u << 13, '0', std::string("012345678905\x00\x18\x0B", 15)},
        {1u << 13, '1', std::string("012345678905\x00\x25\x0B", 15)},
    };
    for (const Case &c : cases) {
        decodes.count = 0;
        uart.sent.clear();
        Decoder_DecodeBuffer &d = add("012345678905");
        d.decoderSymbol = c.symbol;
        d.modifier = c.modifier;
        EXPECT_EQ(main_handleResults(&decodes), 0);
        EXPECT_EQ(uart.sent, c.sent);
    }
}

// The radio's new firmware file becomes the step-one file: the old one is
// erased first, the answer is the rename's (the wrapper's ERR_DEVIO when
// there is no new file); without a file system, -7.
TEST_F(Controls, TheRadioFileTakesThePlaceOfTheStepOneFile) {
    EXPECT_EQ(readerCtrl_markRadioFileForUpgrade(), ERR_NODEV);
    using Files = std::map<std::string, std::string>;
    struct Case {
        Files before;
        int result;
        Files after;
    } cases[] = {
        {{{".radio.kxvfw", "new"}, {".radio.step1", "old"}}, 0, {{".radio.step1", "new"}}},
        {{{".radio.kxvfw", "new"}, {"other", "x"}}, 0, {{".radio.step1", "new"}, {"other", "x"}}},
        {{{".radio.step1", "old"}}, ERR_DEVIO, {}},
    };
    flashvolume::mountFresh();
    for (const Case &c : cases) {
        fileSystem_eraseAllFiles();
        for (const auto &[name, content] : c.before)
            flashvolume::write(name, content);
        EXPECT_EQ(readerCtrl_markRadioFileForUpgrade(), c.result);
        EXPECT_EQ(flashvolume::files(), c.after);
    }
    EXPECT_TRUE(readerCtrl_isRadioFile(".radio.step1"));
    EXPECT_FALSE(readerCtrl_isRadioFile(".radio.kxvfw"));
}

} // namespace
