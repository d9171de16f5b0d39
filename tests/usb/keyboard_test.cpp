// The USB keyboard class ("HidKb") with a boot-keyboard host on the other
// end: enumeration and descriptors at both speeds, the connection modes,
// typed text as reports paced in virtual time, Caps Lock and Num Lock
// handling with a host that answers (or not) with LED reports, suspend,
// bus resets, feature reports and oversized report requests.
#include <cstring>

#include "Norvane/keyboard/hidKb.h"
#include "Norvane/keyboard/language.h"
#include "Norvane/usb/usbKb.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "rt/rt.h"
#include "usb_support.h"

namespace {

using usbtest::Answer;
using usbtest::hex;

struct HostReport {
    uint32_t ms;
    uint8_t mod;
    uint8_t key;
};

// A boot-keyboard host: reads the report descriptor, sets idle, sends its
// LED state and answers each Caps Lock or Num Lock press with the new LED
// state (unless silent).
struct KbHost {
    std::vector<HostReport> reports;
    uint8_t leds = 0x01; // Num Lock on
    bool silent = false;
    bool passive = false; // the test sends the host's requests itself
    bool ignore = false;  // claims nothing: nobody polls the keyboard
    uint8_t outEp = 0;
    uint8_t lastKey = 0;
} host;

void sendLeds() {
    if (host.outEp)
        sim_usbOut(host.outEp, &host.leds, 1);
    else {
        SimUsbSetup s;
        s.bmRequestType = 0x21;
        s.bRequest = 0x09;
        s.wValue = 0x0200;
        s.wLength = 1;
        sim_usbControl(s, &host.leds, 1);
    }
}

const SimUsbHostClass kbHostClass = {
    "test keyboard",
    [](const SimUsbDeviceInfo &, const SimUsbInterfaceInfo &itf) {
        if (itf.cls != 3 || host.ignore)
            return false;
        host.outEp = 0;
        for (const SimUsbEndpointInfo &e : itf.endpoints)
            if (!(e.address & 0x80))
                host.outEp = e.address;
        return true;
    },
    [](const SimUsbDeviceInfo &) {
        if (host.passive)
            return;
        SimUsbSetup s;
        s.bmRequestType = 0x81;
        s.bRequest = 0x06;
        s.wValue = 0x2200;
        s.wLength = 76;
        sim_usbControl(s, nullptr, 0);
        s = SimUsbSetup{};
        s.bmRequestType = 0x21;
        s.bRequest = 0x0A;
        sim_usbControl(s, nullptr, 0);
        sendLeds();
    },
    [](uint8_t, const uint8_t *b, size_t n) {
        if (n < 8)
            return;
        uint8_t key = b[2];
        host.reports.push_back({uint32_t(rtc_now_ms()), b[0], key});
        if (key != host.lastKey && (key == 57 || key == 83) && !host.silent) {
            host.leds ^= key == 57 ? 0x02 : 0x01;
            sendLeds();
        }
        host.lastKey = key;
    },
    [] {}};

class Keyboard : public usbtest::Usb {
  protected:
    CommDriver *driver = nullptr;
    void SetUp() override {
        static bool added = false;
        if (!added) {
            sim_usbHostAddClass(&kbHostClass);
            added = true;
        }
        host = KbHost{};
        Usb::SetUp();
        hidKb_testReset();
        hidKb_init();
        language_init();
    }
    void openAndPlug(SimUsbSpeed speed = simUsbHigh) {
        driver = open("HidKb");
        ASSERT_NE(driver, nullptr);
        sim_usbSetHostSpeed(speed);
        sim_usbPlug(true);
        ASSERT_TRUE(within(2000, [] { return sim_usbDevice().configured; }));
        afterMs(20);
    }
    // Runs `scenario` on a task of its own beside the os task (the class's
    // timers run there), in virtual time.
    static void onTask(void (*scenario)()) {
        static void (*fn)() = nullptr;
        fn = scenario;
        rtTaskCreate(taskFunc_os, os_osTaskPriority, 4096, nullptr, "os");
        rtTaskCreate(
            [](void *) -> void * {
                os_syncInit(os_initFinishedSet);
                os_syncOpen(os_openFinishedSet);
                fn();
                rtTest_stop();
                return nullptr;
            },
            1, 65536, nullptr, "test");
        simtest::run();
    }
    static int type(const char *text) { return usbKb_sendData(text, std::strlen(text)); }
    static bool waitFor(uint32_t ms, bool (*pred)()) {
        for (uint32_t t = 0; t < ms; ++t) {
            if (pred())
                return true;
            rtSleep_(1);
        }
        return pred();
    }
    // The reports the host got, as "MM:KK" from the first with a key or
    // modifier on.
    static std::string keys() {
        std::string s;
        char b[8];
        for (const HostReport &r : host.reports) {
            std::snprintf(b, sizeof b, "%02X:%02X ", r.mod, r.key);
            s += b;
        }
        return s;
    }
};

void expectBootKeyboard(SimUsbSpeed speed) {
    const SimUsbDeviceInfo &dev = sim_usbDevice();
    EXPECT_EQ(dev.speed, speed);
    EXPECT_EQ(dev.idVendor, usb_vendorId);
    EXPECT_EQ(dev.idProduct, 0x8201);
    EXPECT_EQ(dev.config.size(), 41u);
    ASSERT_EQ(dev.interfaces.size(), 1u);
    const SimUsbInterfaceInfo &itf = dev.interfaces[0];
    EXPECT_EQ(itf.cls, 3);
    EXPECT_EQ(itf.subclass, 1);
    EXPECT_EQ(itf.protocol, 1);
    ASSERT_EQ(itf.endpoints.size(), 2u);
    EXPECT_EQ(itf.endpoints[0].type, 3);
    // 1000 us: one frame at full speed, 2^(4-1) microframes at high.
    EXPECT_EQ(itf.endpoints[0].interval, speed == simUsbHigh ? 4 : 1);
    EXPECT_EQ(hex(std::vector<uint8_t>(dev.config.begin() + 18, dev.config.begin() + 27)),
              "09 21 11 01 21 01 22 4c 00");
    std::vector<std::pair<uint8_t, std::string>> strings = {{4, "keyboard"}, {5, "keyboard"}};
    for (const auto &want : strings)
        EXPECT_NE(std::find(dev.strings.begin(), dev.strings.end(), want), dev.strings.end());
}

TEST_F(Keyboard, EnumeratesAsABootKeyboardAtHighSpeed) {
    openAndPlug(simUsbHigh);
    expectBootKeyboard(simUsbHigh);
    Answer rd = control(0x81, 0x06, 0x2200, 0, 255);
    EXPECT_EQ(rd.result, simUsbOk);
    EXPECT_EQ(hex(rd.data),
              "05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 75 08 95 01 "
              "81 03 75 01 95 05 05 08 19 01 29 05 91 02 75 03 95 01 91 03 75 08 95 06 15 00 "
              "26 ff 00 05 07 19 00 2a ff 00 81 00 06 00 ff 09 01 75 08 95 08 b1 02 c0");
    // A reply shorter than wLength is ended by a zero-length packet.
    EXPECT_EQ(traced("usb setup 81 06 2200 0000 00ff -> 76"), 1u);
    EXPECT_EQ(hex(control(0x81, 0x06, 0x2100, 0, 8).data), "09 21 11 01 21 01 22 4c");
    EXPECT_EQ(usbKb_connected(), 1);
}

TEST_F(Keyboard, EnumeratesAsABootKeyboardAtFullSpeed) {
    openAndPlug(simUsbFull);
    expectBootKeyboard(simUsbFull);
    EXPECT_EQ(usbKb_connected(), 1);
}

TEST_F(Keyboard, OneEndpointAndTheConnectionModes) {
    ASSERT_EQ(usbUK_setParam(usbUKParam_numKbEndpoints, 1), 0);
    ASSERT_EQ(usbUK_setParam(usbUKParam_enableMode, enableMode_outReport), 0);
    openAndPlug();
    const SimUsbDeviceInfo &dev = sim_usbDevice();
    EXPECT_EQ(dev.config.size(), 34u);
    ASSERT_EQ(dev.interfaces.size(), 1u);
    EXPECT_EQ(dev.interfaces[0].endpoints.size(), 1u);
    // The LED state came by SET_REPORT on endpoint 0.
    EXPECT_EQ(usbKb_getKeyboardStatus(), 0x01);
    EXPECT_EQ(usbKb_connected(), 1);
    struct Mode {
        uint32_t mode;
        bool afterConfig, afterDesc, afterLeds;
    } modes[] = {{0, true, true, true},
                 {1, false, false, true},
                 {2, false, true, true},
                 {3, false, false, true},
                 {4, false, false, false}};
    for (const Mode &m : modes) {
        usbUK_setParam(usbUKParam_enableMode, m.mode);
        sim_usbAutoEnumerate(false); // the test plays the host
        host.passive = true;
        sim_usbReset();
        afterMs(50);
        Answer a = control(0x00, 0x05, 0x0011, 0, 0);
        EXPECT_EQ(a.result, simUsbOk);
        EXPECT_EQ(usbKb_connected(), 0) << m.mode; // not configured: the flags go
        EXPECT_EQ(control(0x00, 0x09, 1, 0, 0).result, simUsbOk);
        EXPECT_EQ(usbKb_connected(), m.afterConfig) << m.mode;
        control(0x81, 0x06, 0x2200, 0, 76);
        EXPECT_EQ(usbKb_connected(), m.afterDesc) << m.mode;
        control(0x21, 0x09, 0x0200, 0, 1, {0x01});
        EXPECT_EQ(usbKb_connected(), m.afterLeds) << m.mode;
        sim_usbAutoEnumerate(true);
    }
}

TEST_F(Keyboard, TypesTextAsPacedReports) {
    openAndPlug();
    ASSERT_EQ(hidKb_setParam(hidParam_interCharacterDelay, 50), 0);
    onTask([] {
        host.reports.clear();
        uint32_t start = rtc_now_ms();
        EXPECT_EQ(type("Ab"), 0);
        ASSERT_TRUE(waitFor(2000, [] { return usbKb_queuedReports() == 0; }));
        rtSleep_(20);
        // Num Lock on, Caps Lock off: no lock keys; each character's first
        // report 50 ms after the previous transfer.
        EXPECT_EQ(keys(), "02:04 00:00 00:05 00:00 ");
        ASSERT_EQ(host.reports.size(), 4u);
        EXPECT_LE(host.reports[0].ms, start + 3); // no transfer before it
        EXPECT_GE(host.reports[2].ms, host.reports[1].ms + 50);
        EXPECT_LE(host.reports[3].ms, host.reports[2].ms + 3);
    });
}

TEST_F(Keyboard, CapsLockOnAtTheHostIsTurnedOffAndRestored) {
    host.leds = 0x03; // Num Lock and Caps Lock on
    openAndPlug();
    onTask([] {
        host.reports.clear();
        type("a");
        ASSERT_TRUE(waitFor(2000, [] { return usbKb_queuedReports() == 0; }));
        rtSleep_(20);
        EXPECT_EQ(keys(), "00:39 00:00 00:04 00:00 00:39 00:00 ");
        EXPECT_EQ(host.leds, 0x03);
        // The text waited for the host's LED report, not for 100 ms.
        EXPECT_LT(host.reports[2].ms, host.reports[1].ms + 50);
    });
}

TEST_F(Keyboard, ASilentHostDelaysTheText100Ms) {
    host.leds = 0x00; // Num Lock off
    host.silent = true;
    openAndPlug();
    onTask([] {
        host.reports.clear();
        type("1");
        ASSERT_TRUE(waitFor(2000, [] { return usbKb_queuedReports() == 0; }));
        rtSleep_(20);
        EXPECT_EQ(keys(), "00:53 00:00 00:1E 00:00 00:53 00:00 ");
        ASSERT_EQ(host.reports.size(), 6u);
        EXPECT_GE(host.reports[2].ms, host.reports[1].ms + 100);
        EXPECT_LE(host.reports[2].ms, host.reports[1].ms + 115);
    });
}

TEST_F(Keyboard, SuspendDropsQueuedKeysAndRefusesDataUntilResume) {
    openAndPlug();
    ASSERT_EQ(hidKb_setParam(hidParam_interCharacterDelay, 100), 0);
    onTask([] {
        host.reports.clear();
        type("abcdef");
        rtSleep_(150);
        EXPECT_GT(usbKb_queuedReports(), 0u);
        sim_usbSuspend();
        rtSleep_(10);
        EXPECT_EQ(usbKb_queuedReports(), 0u);
        size_t got = host.reports.size();
        EXPECT_EQ(type("x"), ERR_DEVIO);
        rtSleep_(500);
        EXPECT_EQ(host.reports.size(), got);
        sim_usbResume();
        rtSleep_(10);
        EXPECT_EQ(type("x"), 0);
    });
}

TEST_F(Keyboard, FeatureReportsAndOversizedReportRequests) {
    openAndPlug();
    mainEvents();
    EXPECT_EQ(control(0x21, 0x09, 0x0300, 0, 2, {'C', 4}).result, simUsbOk);
    EXPECT_EQ(control(0x21, 0x09, 0x0300, 0, 2, {'C', 9}).result, simUsbOk); // names no mode
    std::vector<Event> ev = mainEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, event_commChange);
    EXPECT_EQ(ev[0].wParam, uintptr_t(commMode_usbHidPos));
    // Report requests longer than the 512-byte endpoint 0 buffer stall.
    EXPECT_EQ(control(0xA1, 0x01, 0x0300, 0, 600).result, simUsbStall);
    EXPECT_EQ(control(0x21, 0x09, 0x0300, 0, 600, std::vector<uint8_t>(600, 'x')).result,
              simUsbStall);
    EXPECT_EQ(hex(control(0xA1, 0x01, 0x0300, 0, 8).data), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(control(0xA1, 0x02, 0, 0, 1).result, simUsbStall); // GET_IDLE
    EXPECT_EQ(hex(control(0xA1, 0x03, 0, 0, 1).data), "00");     // GET_PROTOCOL
    expectChecksPass = false; // the stalls above are what a host sees as breaches
}

TEST_F(Keyboard, ABusResetDropsTheRestOfTheText) {
    openAndPlug();
    onTask([] {
        std::string text(200, 'x');
        usbKb_sendData(text.data(), text.size());
        rtSleep_(20);
        ASSERT_GT(usbKb_queuedReports(), 0u);
        sim_usbReset();
        ASSERT_TRUE(waitFor(500, [] { return usbKb_queuedReports() == 0; }));
        EXPECT_GT(usbKb_lostReports(), 0u);
    });
    EXPECT_NE(console().find("HidKb: keyboard report not sent (-17)"), std::string::npos);
}

// A host that stopped polling: the flush gives up after the connection-
// retry time and drops what is left (it used to wait for ever).
TEST_F(Keyboard, FlushGivesUpWhenTheHostStopsPolling) {
    host.ignore = true;
    ASSERT_EQ(usbUK_setParam(usbUKParam_enableMode, enableMode_addressed), 0);
    ASSERT_EQ(comm_setParam(commParam_connectionRetry, 300), 0);
    openAndPlug();
    onTask([] {
        ASSERT_EQ(usbKb_connected(), 1);
        type("abc");
        EXPECT_GT(usbKb_queuedReports(), 0u);
        uint32_t start = rtc_now_ms();
        EXPECT_EQ(usbKb_flush(), 0);
        uint32_t took = rtc_now_ms() - start;
        // The retry time, then the controller's FIFO flush ends the report
        // the host never fetched after 500 ms without progress.
        EXPECT_GE(took, 300u);
        EXPECT_LE(took, 300u + 500u + 50u);
        EXPECT_EQ(usbKb_queuedReports(), 0u);
        EXPECT_GT(usbKb_lostReports(), 0u);
    });
}

// The keys an ID keyboard template writes (codes 700-740, each its own
// escape sequence, and the pauses of 950-959) reach the computer as those
// keys, the pauses 500 ms apart in virtual time.
TEST_F(Keyboard, IdTemplateKeysArriveWithTheirPauses) {
    openAndPlug();
    onTask([] {
        static const char *const names[41] = {
            "a",  "c",  "s",  "w",  "u",  "l",  "r",  "d",  "t",  "z",   "e",   "n",   "v", "b",
            "i",  "p",  "x",  "h",  "0",  "1",  "2",  "3",  "4",  "5",   "6",   "7",   "8", "9",
            "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "/"};
        auto esc = [](const std::string &k) {
            return "\x01Y\x1E"
                   "an//" +
                   k + "\x04";
        };
        std::string data;
        for (int code = 700; code <= 703; ++code) // modifiers on, then off again
            data += esc(names[code - 700]);
        for (int code = 700; code <= 740; ++code)
            data += esc(names[code - 700]);
        data += "A" + esc(",") + esc(",") + esc(",") + "B"; // code 952: three pauses
        host.reports.clear();
        ASSERT_EQ(usbKb_sendData(data.data(), data.size()), 0);
        ASSERT_TRUE(waitFor(10000, [] { return usbKb_queuedReports() == 0; }));
        rtSleep_(20);
        std::string want = "04:00 05:00 07:00 0F:00 0B:00 0A:00 08:00 00:00 ";
        for (uint8_t key :
             {0x52, 0x50, 0x4F, 0x51, 0x2B, 0x4C, 0x29, 0x28, 0x4D, 0x2A, 0x49, 0x4B, 0x4E,
              0x4A, 0x62, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x3A, 0x3B,
              0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x38}) {
            char b[16];
            std::snprintf(b, sizeof b, "00:%02X 00:00 ", key);
            want += b;
        }
        want += "02:04 00:00 00:00 00:00 00:00 02:05 00:00 ";
        EXPECT_EQ(keys(), want);
        // The pauses: each empty report 500 ms after the transfer before it.
        size_t n = host.reports.size();
        ASSERT_GE(n, 7u);
        for (size_t i = n - 5; i < n - 2; ++i)
            EXPECT_GE(host.reports[i].ms, host.reports[i - 1].ms + 500) << i;
        EXPECT_LE(host.reports[n - 3].ms, host.reports[n - 6].ms + 1500 + 10);
    });
}

} // namespace
