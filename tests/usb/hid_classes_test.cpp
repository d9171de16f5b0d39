// The HID vendor ("HidVendor"), HID point-of-sale ("HidPos") and IBM
// hand-held point-of-sale ("IbmPos") classes with the host model's HID
// class on the other end: enumeration and descriptors, reports both ways,
// control and terminal commands handed to the main task, lost reports.
#include <cstring>
#include <string>

#include "../config/config_support.h"
#include "Decoder/decoderParams.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/usb/usbHidStream.h"
#include "Norvane/usb/usbIbmPos.h"
#include "Norvane/usb/usbPos.h"
#include "Norvane/usb/usbVendor.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"
#include "rt/rt.h"
#include "usb_support.h"

namespace {

using usbtest::Answer;
using usbtest::bytesOf;
using usbtest::hex;

// Input reports in order of arrival, one entry per report. It sits at namespace scope because the
// callback is a plain function, and both fixtures share it, so their SetUp methods clear it.
std::vector<std::vector<uint8_t>> inputReports;

void takeReport(void *, const uint8_t *b, size_t n) {
    inputReports.emplace_back(b, b + n);
}

// Fixture for the three HID classes. It hooks the host model's report callback up before a test
// opens its class, and the tests pick the class and speed through openAndPlug. The helpers advance
// virtual time, so a wait that runs out is a real failure and not a slow machine.
class HidClasses : public usbtest::Usb {
  protected:
    CommDriver *driver = nullptr;
    void SetUp() override {
        comm_testReset();
        Usb::SetUp();
        inputReports.clear();
        sim_usbHidAttach(takeReport, nullptr);
    }
    // The report callback and the protocol mode outlive the fixture object. Without this a test
    // that chose the legacy mode would hand it on to the next one.
    void TearDown() override {
        sim_usbHidAttach(nullptr, nullptr);
        protocol_testSetMode(protocolMode_raw);
        Usb::TearDown();
    }
    // Opens the class first, then fixes the host's speed, then plugs, because enumeration starts
    // with the plug. The assertions return from this helper alone; the calling test goes on after
    // a failure.
    void openAndPlug(const char *name, SimUsbSpeed speed = simUsbHigh) {
        driver = open(name);
        ASSERT_NE(driver, nullptr) << name;
        sim_usbSetHostSpeed(speed);
        sim_usbPlug(true);
        ASSERT_TRUE(within(2000, [] { return sim_usbHidReady(); })) << name;
        afterMs(5);
    }
    // Waits until `n` input reports arrived.
    bool reports(size_t n) {
        // Accepts more than n reports, so a test that needs an exact number lets some more time
        // pass and then compares the size.
        return within(3000, [n] { return inputReports.size() >= n; });
    }
    // Sends one output report from the host. False means that the host model refused it or that
    // the device did not take it within 100 ms.
    bool out(const std::vector<uint8_t> &report) {
        if (!sim_usbHidOut(report.data(), report.size()))
            return false;
        // The comma expression adds 2 ms for the device to handle the report and still yields
        // true.
        return within(100, [] { return sim_usbHidOutPending() == 0; }) && (afterMs(2), true);
    }
    // Runs `scenario` on a task of its own beside the os task, in virtual
    // time.
    static void onTask(void (*scenario)()) {
        // Static, because the task's lambda must convert to a plain function pointer and so cannot
        // capture the scenario.
        static void (*fn)() = nullptr;
        fn = scenario;
        rtTaskCreate(taskFunc_os, os_osTaskPriority, 4096, nullptr, "os");
        rtTaskCreate(
            [](void *) -> void * {
                // Both sync points are passed before the scenario runs. A failed ASSERT in the
                // scenario returns from fn alone, so rtTest_stop is still reached.
                os_syncInit(os_initFinishedSet);
                os_syncOpen(os_openFinishedSet);
                fn();
                rtTest_stop();
                return nullptr;
            },
            1, 65536, nullptr, "test");
        simtest::run();
    }
    // Counts the events of one type but empties the queue of the others too, so a second call sees
    // just what was posted since the first.
    size_t events(EventType type) {
        size_t n = 0;
        for (const Event &e : mainEvents())
            n += e.type == type ? 1 : 0;
        return n;
    }
};

// ---- enumeration --------------------------------------------------------------------------

struct ClassCase {
    const char *name;
    uint16_t productId;
    uint16_t bcdDevice;
    // Expected byte 4 of the device qualifier, compared in the high-speed pass.
    uint8_t qualifierClass;
    // The whole report descriptor as lower-case hex, the form that hex() returns.
    const char *reportDesc;
};

// Expected identity of each class. The descriptors also fix the report sizes: "75 08 95 40" is 64
// fields of 8 bits, so vendor reports have 64 bytes both ways, while IbmPos takes 0x0B = 11 bytes
// and sends 64. HidPos report 2 is ID 1 + count 1 + identifier 3 + data 0x3A = 58 + flag byte 1 =
// 64 bytes; its output report 4 is the ID and one byte of flags.
const ClassCase classCases[] = {
    {"HidVendor", 0x8202, 0x0000, 0xFF,
     "06 45 ff 0a 00 4b a1 01 0a 01 4a 75 08 95 40 15 00 25 7f 91 02 0a 02 4a 95 40 81 02 c0"},
    {"HidPos", 0x8203, 0x0100, 0x00,
     "05 8c 09 02 a1 01 09 12 a1 02 85 02 15 00 26 ff 00 75 08 95 01 05 01 09 3b 81 02 05 8c "
     "95 03 09 fb 09 fc 09 fd 81 02 95 3a 09 fe 82 02 01 25 01 75 01 95 08 09 ff 81 02 c0 09 "
     "14 a1 02 85 04 15 00 25 01 75 01 95 08 09 00 09 5f 09 60 09 00 09 00 09 85 09 86 09 87 "
     "91 06 c0 c0"},
    {"IbmPos", 0x8253, 0x0000, 0x00,
     "06 45 ff 0a 00 4b a1 01 0a 01 4a 75 08 95 0b 15 00 26 ff 00 91 02 0a 02 4a 95 40 81 02 c0"},
};

TEST_F(HidClasses, EachClassEnumeratesAtBothSpeedsWithItsReportDescriptor) {
    for (const ClassCase &c : classCases) {
        for (SimUsbSpeed speed : {simUsbHigh, simUsbFull}) {
            SCOPED_TRACE(std::string(c.name) + (speed == simUsbHigh ? " high" : " full"));
            openAndPlug(c.name, speed);
            const SimUsbDeviceInfo &dev = sim_usbDevice();
            EXPECT_EQ(dev.idVendor, usb_vendorId);
            EXPECT_EQ(dev.idProduct, c.productId);
            EXPECT_EQ(dev.bcdDevice, c.bcdDevice);
            ASSERT_EQ(dev.interfaces.size(), 1u);
            EXPECT_EQ(dev.interfaces[0].cls, 3);
            EXPECT_EQ(dev.interfaces[0].endpoints.size(), 2u);
            EXPECT_EQ(hex(sim_usbHidReportDescriptor()), c.reportDesc);
            if (speed == simUsbHigh) {
                // Fatal, since the next line indexes into the qualifier.
                ASSERT_EQ(dev.qualifier.size(), 10u);
                EXPECT_EQ(dev.qualifier[4], c.qualifierClass); // bDeviceClass
            }
            // Unconfigured, the configuration reads 0.
            EXPECT_EQ(control(0x00, 0x09, 0, 0, 0).result, simUsbOk);
            EXPECT_EQ(hex(control(0x80, 0x08, 0, 0, 1).data), "00");
            // Closing here lets the next pass open its class afresh at the other speed.
            comm_close(driver);
            sim_usbPlug(false);
            afterMs(1100); // the registry's quiet second after a close
        }
    }
}

// Tests the checker itself: an empty list of breaches for the real descriptors means something
// only if the checker does report broken ones.
TEST_F(HidClasses, TheHostModelFindsFaultsInReportDescriptors) {
    struct Bad {
        const char *bytes;
        // Length announced for the descriptor. It differs from the real length in the first case
        // alone (10 against 9), so the other cases fail for their contents.
        uint16_t declared;
        const char *breach;
    } cases[] = {
        {"06 45 ff 0a 00 4b a1 01 c0", 10, "report descriptor of 9 bytes"},
        {"06 45 ff 0a 00 4b a1 01 81 02 c0", 11, "without Report Size and Report Count"},
        {"06 45 ff 0a 00 4b a1 01 75 08 95 01", 12, "collections left open"},
        {"06 45 ff 75 08 95 01 81 02", 9, "outside any collection"},
        {"06 45 ff c0", 4, "End Collection without a Collection"},
        {"09 01 a1 01 c0", 5, "before any Usage Page"},
        {"05 01 a1 01 85 00 c0", 7, "Report ID 0"},
        {"05 01 a1 01 15 05 25 01 75 08 95 01 81 02 c0", 15, "above Logical Maximum"},
        {"05 01 a1 01 0d c0", 6, "reserved item type"},
        {"05 01 a1 01 75", 5, "runs past the end"},
    };
    for (const Bad &c : cases) {
        std::vector<uint8_t> d = bytesOf(c.bytes);
        std::vector<std::string> b = sim_usbCheckHidReport(d.data(), d.size(), c.declared);
        // The breaches are joined because one bad descriptor may cause several, and the expected
        // one need not come first.
        std::string all;
        for (const std::string &s : b)
            all += s + "; ";
        EXPECT_NE(all.find(c.breach), std::string::npos) << c.bytes << ": " << all;
    }
    // The counterpart: the descriptors that the classes are expected to send must pass without a
    // breach.
    for (const ClassCase &c : classCases) {
        std::vector<uint8_t> d = bytesOf(c.reportDesc);
        EXPECT_TRUE(sim_usbCheckHidReport(d.data(), d.size(), uint16_t(d.size())).empty())
            << c.name;
    }
}

// ---- the vendor class ---------------------------------------------------------------------

std::string payload(size_t n) {
    std::string s;
    // The letters repeat every 26, and neither 63 nor 64 is a multiple of that, so neighbouring
    // reports start on different letters and a lost or swapped one shows.
    for (size_t i = 0; i < n; ++i)
        s += char('A' + i % 26);
    return s;
}

TEST_F(HidClasses, VendorCutsWritesIntoCountedReports) {
    openAndPlug("HidVendor");
    std::string text = payload(200);
    // Byte 0 of a report counts the data behind it, which leaves 63 bytes: 200 = 3 x 63 + 11.
    ASSERT_EQ(usbVendor_sendData(text.data(), text.size()), 0);
    ASSERT_TRUE(reports(4));
    // Gives a surplus report time to turn up before the exact count is checked.
    afterMs(20);
    ASSERT_EQ(inputReports.size(), 4u);
    std::string got;
    const uint8_t counts[] = {63, 63, 63, 11};
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t> &r = inputReports[i];
        ASSERT_EQ(r.size(), 64u);
        EXPECT_EQ(r[0], counts[i]);
        got.append(reinterpret_cast<const char *>(r.data() + 1), r[0]);
        // The rest of a short report must be zero and not left-over data from the report before
        // it.
        for (size_t k = 1u + r[0]; k < 64; ++k)
            EXPECT_EQ(r[k], 0) << i << " " << k;
    }
    EXPECT_EQ(got, text);
}

TEST_F(HidClasses, VendorInTheLegacyModeSendsFullReportsWithoutCounts) {
    openAndPlug("HidVendor");
    protocol_testSetMode(protocolMode_legacy);
    // Without a count byte all 64 bytes carry data, so 128 bytes fill exactly two reports and no
    // padding comes into the comparison.
    std::string text = payload(128);
    ASSERT_EQ(usbVendor_sendData(text.data(), text.size()), 0);
    ASSERT_TRUE(reports(2));
    afterMs(20);
    ASSERT_EQ(inputReports.size(), 2u);
    std::string got;
    for (const std::vector<uint8_t> &r : inputReports)
        got.append(r.begin(), r.end());
    EXPECT_EQ(got, text);
}

TEST_F(HidClasses, VendorRefusesAWriteTheRingCannotTakeWholeAndKeepsWhatWaitsForTheHost) {
    driver = open("HidVendor");
    ASSERT_NE(driver, nullptr);
    // No host yet: the ring keeps what is written.
    std::string first = payload(4000);
    // These 4000 bytes fit, but 1000 more do not. The second write must fail as a whole and not
    // store the part that would still fit.
    ASSERT_EQ(usbVendor_sendData(first.data(), first.size()), 0);
    std::string second = payload(1000);
    EXPECT_EQ(usbVendor_sendData(second.data(), second.size()), ERR_NOMEM);
    // The host configures the device: what waited goes (and nothing of the
    // refused write).
    sim_usbPlug(true);
    ASSERT_TRUE(within(2000, [] { return sim_usbHidReady(); }));
    // 4000 = 63 x 63 + 31, so 64 counted reports.
    ASSERT_TRUE(reports(64));
    afterMs(20);
    std::string got;
    for (const std::vector<uint8_t> &r : inputReports)
        got.append(reinterpret_cast<const char *>(r.data() + 1), r[0]);
    EXPECT_EQ(got, first);
}

TEST_F(HidClasses, VendorOutputReportsWaitUntilTheReaderHasRoomForThem) {
    openAndPlug("HidVendor");
    // Clears the events of enumeration so that the count below is the report's own.
    mainEvents();
    ASSERT_TRUE(out(bytesOf("03 61 62 63")));
    EXPECT_EQ(events(event_rxUsbData), 1u);
    char buf[8] = {};
    // Two bytes of room for a report of three: nothing is copied and the report stays queued, so
    // the read with enough room gets it whole.
    EXPECT_EQ(usbVendor_read(buf, 2), 0);
    EXPECT_EQ(events(event_rxUsbData), 1u); // announced again
    EXPECT_EQ(usbVendor_read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // A report that was read is gone.
    EXPECT_EQ(usbVendor_read(buf, 3), 0);
}

// The number of bytes passed on is the smaller of the count byte and what arrived behind it: count
// 200 in a 5-byte report passes 4, count 10 in a 64-byte report passes 10.
TEST_F(HidClasses, VendorOutputReportCountsNeverReachPastWhatArrived) {
    openAndPlug("HidVendor");
    struct Case {
        uint8_t count;
        size_t sent; // bytes of the report the host sends
        int passed;
    } cases[] = {{200, 64, 63}, {255, 64, 63}, {63, 64, 63}, {200, 5, 4}, {10, 64, 10}, {0, 64, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> r(c.sent);
        r[0] = c.count;
        // Numbered from 1, so the bytes read back also show that the count byte itself was left
        // out.
        for (size_t i = 1; i < c.sent; ++i)
            r[i] = uint8_t(i);
        ASSERT_TRUE(out(r));
        uint8_t buf[256] = {};
        // The room of 256 bytes exceeds every count in the table, so the limit seen here comes
        // from the report and not from the buffer.
        EXPECT_EQ(usbVendor_read(buf, sizeof buf), c.passed) << int(c.count) << "/" << c.sent;
        for (int i = 0; i < c.passed; ++i)
            EXPECT_EQ(buf[i], uint8_t(i + 1));
    }
}

TEST_F(HidClasses, VendorBytesWrittenWhileUnconfiguredGoAtTheNextConfiguration) {
    openAndPlug("HidVendor");
    // Configuration 0 takes the device back to the addressed state, where the write is still
    // accepted but nothing may be sent.
    ASSERT_EQ(control(0x00, 0x09, 0, 0, 0).result, simUsbOk);
    std::string text = payload(70);
    ASSERT_EQ(usbVendor_sendData(text.data(), text.size()), 0);
    afterMs(20);
    EXPECT_TRUE(inputReports.empty());
    ASSERT_EQ(control(0x00, 0x09, 1, 0, 0).result, simUsbOk);
    // 70 = 63 + 7.
    ASSERT_TRUE(reports(2));
    EXPECT_EQ(inputReports[0][0], 63);
    EXPECT_EQ(inputReports[1][0], 7);
}

TEST_F(HidClasses, VendorReportsLostToABusResetAreLoggedNotCountedAsSent) {
    openAndPlug("HidVendor");
    // Twenty full reports. The reset follows without any time passing, so some are still unsent.
    std::string text = payload(63 * 20);
    ASSERT_EQ(usbVendor_sendData(text.data(), text.size()), 0);
    sim_usbReset();
    afterMs(200);
    // A lower bound, because how many reports are lost depends on how far sending had got.
    EXPECT_GE(usbVendor_lostReports(), 1u);
    EXPECT_NE(console().find("HidVendor: report not sent"), std::string::npos);
}

// A host that stopped polling (a suspended bus): the flush gives up after
// the connection-retry time and says so.
TEST_F(HidClasses, VendorFlushGivesUpWhenTheHostStopsPolling) {
    // Set before the class is opened; the lower bound on the flush time below is this value.
    ASSERT_EQ(comm_setParam(commParam_connectionRetry, 300), 0);
    openAndPlug("HidVendor");
    sim_usbSuspend();
    afterMs(20);
    // The flush blocks its caller, so it needs a task of its own while the simulation runs.
    onTask([] {
        std::string text = payload(2000);
        ASSERT_EQ(usbVendor_sendData(text.data(), text.size()), 0);
        uint32_t start = rtc_now_ms();
        // The result is 0 even though data was left unsent, so the console line checked at the end
        // is what shows that the flush gave up.
        EXPECT_EQ(usbVendor_flush(), 0);
        uint32_t took = rtc_now_ms() - start;
        // The retry time, then the controller's FIFO flush of the report
        // the host never fetched (it gives up after 500 ms without
        // progress).
        EXPECT_GE(took, 300u);
        // The last 200 ms are slack for scheduling.
        EXPECT_LE(took, 300u + 500u + 200u);
    });
    EXPECT_NE(console().find("HidVendor: flush gave up"), std::string::npos);
}

// ---- the point-of-sale class --------------------------------------------------------------

TEST_F(HidClasses, PosSendsEachResultAsScannedDataReports) {
    // The first three characters of a result are its identifier, which every report repeats. The
    // data is cut into pieces of 58, so 100 digits give 58 + 42 and 59 digits give 58 + 1.
    openAndPlug("HidPos");
    struct Case {
        size_t digits;
        std::vector<uint8_t> counts;
    } cases[] = {{100, {58, 42}}, {58, {58}}, {59, {58, 1}}, {1, {1}}};
    for (const Case &c : cases) {
        inputReports.clear();
        std::string data = "]E0";
        for (size_t i = 0; i < c.digits; ++i)
            data += char('0' + i % 10);
        ASSERT_EQ(usbPos_sendData(data.data(), data.size()), 0);
        ASSERT_TRUE(reports(c.counts.size()));
        afterMs(20);
        ASSERT_EQ(inputReports.size(), c.counts.size()) << c.digits;
        std::string got;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            const std::vector<uint8_t> &r = inputReports[i];
            ASSERT_EQ(r.size(), 64u);
            EXPECT_EQ(r[0], 0x02);
            EXPECT_EQ(r[1], c.counts[i]);
            EXPECT_EQ(std::string(r.begin() + 2, r.begin() + 5), "]E0");
            // The last byte is 1 while more reports of the same result follow and 0 in the final
            // one.
            EXPECT_EQ(r[63], i + 1 < c.counts.size() ? 1 : 0);
            got.append(r.begin() + 5, r.begin() + 5 + r[1]);
        }
        EXPECT_EQ(got, data.substr(3));
    }
    inputReports.clear();
    // An identifier without data is accepted but sends no report.
    ASSERT_EQ(usbPos_sendData("]E0", 3), 0);
    afterMs(20);
    EXPECT_TRUE(inputReports.empty());
}

TEST_F(HidClasses, PosControlReportsGoToTheMainTaskInTheirOrder) {
    openAndPlug("HidPos");
    // Drops earlier events, since the loop below insists that each event is a usbAction.
    mainEvents();
    for (const char *r : {"04 04", "04 44", "02 04", "04 00", "04 08"})
        ASSERT_TRUE(out(bytesOf(r))) << r;
    std::vector<uint64_t> args;
    for (const Event &e : mainEvents()) {
        ASSERT_EQ(e.type, event_usbAction);
        // The argument is the byte after report ID 4, so "04 44" arrives as 0x44.
        args.push_back(e.lParam);
    }
    // Another report ID is only queued again.
    EXPECT_EQ(args, (std::vector<uint64_t>{0x04, 0x44, 0x00, 0x08}));
}

// ---- the IBM point-of-sale class ----------------------------------------------------------

TEST_F(HidClasses, IbmFormatsResultsIntoBlocksWithTheLabelSuffix) {
    // Formatting works in place and makes the text longer, so the buffer must have room for the
    // result and not just for the code.
    std::vector<char> buf(decoder_maxResultBufferSize);
    std::string code39 = payload(100);
    std::memcpy(buf.data(), code39.data(), code39.size());
    // A block holds at most 64 bytes: length, three header bytes, up to 57 of data and the
    // three-byte suffix. 100 bytes give 4 + 57 + 3 = 64 and 4 + 43 + 3 = 50, together 114.
    ASSERT_EQ(usbIbmPos_format(buf.data(), 1u << 10, '0', 100), 114);
    EXPECT_EQ(uint8_t(buf[0]), 64);
    EXPECT_EQ(hex(std::vector<uint8_t>(buf.begin() + 1, buf.begin() + 4)), "10 03 00");
    EXPECT_EQ(std::string(buf.begin() + 4, buf.begin() + 61), code39.substr(0, 57));
    EXPECT_EQ(hex(std::vector<uint8_t>(buf.begin() + 61, buf.begin() + 64)), "00 0a 0b");
    EXPECT_EQ(uint8_t(buf[64]), 50);
    EXPECT_EQ(std::string(buf.begin() + 68, buf.begin() + 111), code39.substr(57));
    EXPECT_EQ(hex(std::vector<uint8_t>(buf.begin() + 111, buf.begin() + 114)), "00 0a 0b");

    std::memcpy(buf.data(), "012345678905", 12);
    // Bit 15 has a one-byte suffix, so the block is 4 + 12 + 1 = 17 = 0x11 bytes. The explicit
    // length in the next line keeps the header's zero byte in the expected string.
    ASSERT_EQ(usbIbmPos_format(buf.data(), 1u << 15, '0', 12), 17);
    EXPECT_EQ(std::string(buf.data(), 17), std::string("\x11\x10\x03\x00", 4) + "012345678905\r");

    // 6,323 bytes of Code 39 make 7,100 bytes; one more makes 7,101.
    ASSERT_EQ(usbIbmPos_format(buf.data(), 1u << 10, '0', 6323), 7100);
    // Both lengths need 111 blocks with 7 extra bytes each: 6323 + 777 = 7100 is accepted, while
    // 6324 + 777 = 7101 gives 0.
    EXPECT_EQ(usbIbmPos_format(buf.data(), 1u << 10, '0', 6324), 0);
}

TEST_F(HidClasses, IbmLabelSuffixesBySymbology) {
    struct Case {
        uint32_t bit;
        // Matters for bits 1 and 13, which appear with two modifiers and a different suffix for
        // each.
        int modifier;
        const char *suffix;
    } cases[] = {
        {15, '0', "0d"},       {16, '0', "0a"},       {17, '0', "16"},       {18, '0', "0c"},
        {1, '2', "00 36 0b"},  {1, '1', "00 32 0b"},  {2, '1', "00 33 0b"},  {25, '1', "00 33 0b"},
        {26, '1', "00 33 0b"}, {10, '0', "00 0a 0b"}, {11, '0', "00 0d 0b"}, {12, '0', "00 0e 0b"},
        {13, '1', "00 25 0b"}, {13, '0', "00 18 0b"}, {14, '0', "00 19 0b"}, {19, '0', "00 2a 0b"},
        {21, '0', "00 2a 0b"}, {22, '0', "00 2b 0b"}, {23, '0', "00 2b 0b"}, {3, '0', "00 ff 0b"},
    };
    for (const Case &c : cases) {
        // Filled with 0xEE so that a returned length larger than what was written shows up in the
        // comparison.
        uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        int n = usbIbmPos_setIbmPosSymbologySuffix(reinterpret_cast<char *>(out), 1u << c.bit,
                                                   c.modifier);
        EXPECT_EQ(hex(std::vector<uint8_t>(out, out + n)), c.suffix) << c.bit;
        // With a null buffer the call writes nothing and returns the length the suffix would take.
        EXPECT_EQ(usbIbmPos_setIbmPosSymbologySuffix(nullptr, 1u << c.bit, c.modifier), n);
    }
}

TEST_F(HidClasses, IbmSendsEachBlockAsOneReport) {
    openAndPlug("IbmPos");
    std::vector<char> buf(decoder_maxResultBufferSize);
    std::string code39 = payload(100);
    std::memcpy(buf.data(), code39.data(), code39.size());
    int n = usbIbmPos_format(buf.data(), 1u << 10, '0', 100);
    // Both blocks go in one call. Byte 0 of a block gives its length, which is how the second one
    // is found 64 bytes on.
    ASSERT_EQ(usbIbmPos_sendData(buf.data(), size_t(n)), 0);
    ASSERT_TRUE(reports(2));
    afterMs(20);
    ASSERT_EQ(inputReports.size(), 2u);
    EXPECT_EQ(inputReports[0][0], 64);
    EXPECT_EQ(inputReports[1][0], 50);
    // Offsets 111 to 113 of the formatted buffer, less the 64 bytes of the first block.
    EXPECT_EQ(hex(std::vector<uint8_t>(inputReports[1].begin() + 111 - 64,
                                       inputReports[1].begin() + 114 - 64)),
              "00 0a 0b");
    // The second block ends after 50 bytes; the other 14 of the report are padding.
    for (size_t k = 50; k < 64; ++k)
        EXPECT_EQ(inputReports[1][k], 0);
}

TEST_F(HidClasses, IbmAnswersTerminalCommandsAtOnceWithTheirStatusRecords) {
    openAndPlug("IbmPos");
    struct Case {
        const char *command;
        const char *passed; // bytes 1 on, as many as byte 0 counts
        size_t actions;     // settings changes handed to the main task
    } cases[] = {
        {"00 10", "00 03 00 00", 0},
        {"00 20", "10 03 00 00", 0},
        {"11", "10 03 00 00", 1},
        {"12", "10 01 00 00", 1},
        {"14", "10 03 00 00", 1},
        {"18", "00 03 00 00", 1},
        {"20 00 45 00 01 04 00 00 00 00 00", "10 01 03 00", 1},
        // Byte 0 of these records is stored data: 0x45 counts past the
        // buffer and passes 63 bytes; 0x01 passes one.
        {"21", nullptr, 1},
        {"23 00 01 02 03 04 05 06 07 08", "10 81 00 00", 0},
        {"30", "00 03 08 00", 0},
        {"34", "02", 0},
        {"03 61 62 63", "61 62 63", 0},
    };
    // The order of the table matters: "21" returns what "20" stored and "34" returns what "23"
    // stored.
    for (const Case &c : cases) {
        mainEvents();
        std::vector<uint8_t> command = bytesOf(c.command);
        // Padded with zeros to the full command length.
        command.resize(usbIbmPos_commandBytes);
        ASSERT_TRUE(out(command)) << c.command;
        // Checked before the read, so the action must already have been posted when the command
        // arrived.
        EXPECT_EQ(events(event_usbAction), c.actions) << c.command;
        uint8_t buf[128] = {};
        int n = usbIbmPos_read(buf, sizeof buf);
        // For "21" the stored record starts with 0x45 = 69, more than the 63 bytes behind it, so
        // 63 are passed: 00 01 04 and 60 zeros.
        std::string want = c.passed ? c.passed : "00 01 04";
        for (int k = 3; !c.passed && k < 63; ++k)
            want += " 00";
        EXPECT_EQ(hex(std::vector<uint8_t>(buf, buf + (n > 0 ? n : 0))), want) << c.command;
    }
    // The payloads of "20" and "23" are kept from their third byte on, without the command and the
    // byte after it.
    EXPECT_EQ(hex(std::vector<uint8_t>(usbIbmPos_configureData(), usbIbmPos_configureData() + 9)),
              "45 00 01 04 00 00 00 00 00");
    EXPECT_EQ(hex(std::vector<uint8_t>(usbIbmPos_twoLabelFlags(), usbIbmPos_twoLabelFlags() + 8)),
              "01 02 03 04 05 06 07 08");
}

TEST_F(HidClasses, IbmResetCommandRestartsTheReaderFromTheMainTask) {
    openAndPlug("IbmPos");
    mainEvents();
    std::vector<uint8_t> command = bytesOf("00 40");
    command.resize(usbIbmPos_commandBytes);
    ASSERT_TRUE(out(command));
    // The interrupt side posts an event for the main task, and the command leaves no status record
    // to read.
    EXPECT_EQ(events(event_reboot), 1u);
    uint8_t buf[64];
    EXPECT_EQ(usbIbmPos_read(buf, sizeof buf), 0);
}

TEST_F(HidClasses, IbmModeIsOnWhileTheClassIsOpen) {
    EXPECT_FALSE(comm_ibmPosModeEnabled());
    openAndPlug("IbmPos");
    EXPECT_TRUE(comm_ibmPosModeEnabled());
    // Closing alone must end the mode, with the cable still plugged.
    comm_close(driver);
    EXPECT_FALSE(comm_ibmPosModeEnabled());
}

// ---- terminal settings with the parameter database ----------------------------------------

class HidSettings : public ::testing::Test {
  protected:
    RTCircBuf mainQueue{};
    // Storage behind mainQueue, a member so that it lives as long as the queue that uses it.
    Event mainQueueBuf[maxQueuedEvents]{};
    void SetUp() override {
        comm_testReset();
        configtest::freshDatabase();
        rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
        // Group 1 is what the test later drains in place of the main task. The queue is registered
        // before the drivers start, so that events they post have somewhere to go.
        event_addQueue(1, &mainQueue);
        comm_init();
        udc_init();
        usb_init();
        inputReports.clear();
    }
    void TearDown() override { configMgr_testReset(); }
    // Runs a configuration command and returns its answer. The text also stays in
    // configtest::answer, which the failure messages print.
    static std::string get(const std::string &command) {
        configtest::run(command);
        return configtest::answer;
    }
};

TEST_F(HidSettings, TheConfigureCommandChangesSymbologiesAndBeeperOnTheMainTask) {
    ASSERT_NE(comm_open("IbmPos", nullptr, nullptr), nullptr);
    sim_usbPlug(true);
    // Steps virtual time by one millisecond, for at most 2000 steps.
    for (int t = 0; t < 2000 && !sim_usbHidReady(); ++t)
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
    ASSERT_TRUE(sim_usbHidReady());
    std::vector<uint8_t> command = bytesOf("20 00 45 00 01 04 00 00 00 00 00");
    ASSERT_TRUE(sim_usbHidOut(command.data(), command.size()));
    // Twenty milliseconds for the report to arrive and its action to be queued, but not run.
    for (int t = 0; t < 20; ++t)
        sim_advanceTo(sim_now() + SIM_CYCLES_PER_MS);
    // Nothing changed in the interrupt.
    EXPECT_NE(get("SYCO93GEN").find("EN=\"1\""), std::string::npos) << configtest::answer;
    int actions = 0;
    // Empties the queue and plays the main task: wParam holds the function's address and lParam
    // its argument.
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1)) {
        if (e.type != event_usbAction)
            continue;
        ++actions;
        reinterpret_cast<void (*)(uint64_t)>(e.wParam)(e.lParam);
    }
    // One command makes one action, however many settings it changes.
    EXPECT_EQ(actions, 1);
    // Settings expected after the action. SYCO93GEN read 1 before it and must read 0 now, which
    // shows that the action made the change.
    struct Want {
        const char *get;
        const char *value;
    } wants[] = {
        {"SYUPC0GEN", "EN=\"1\""}, {"SYCO39GEN", "EN=\"1\""}, {"SYC128GEN", "EN=\"1\""},
        {"SYI2O5GEN", "EN=\"0\""}, {"SYCBARGEN", "EN=\"0\""}, {"SYCO93GEN", "EN=\"0\""},
        {"SYUPC0GSU", "SU=\"0\""}, {"SYCO39GCS", "CS=\"0\""}, {"SYI2O5GCO", "CO=\"0\""},
        {"SYUPC0GEA", "EA=\"1\""}, {"SYUPC0GE8", "E8=\"1\""}, {"SYUPC0GAD", "AD=\"1\""},
        {"FBGRGVO", "VO=\"75\""},  {"FBGRGNT", "NT=\"50\""},
    };
    for (const Want &w : wants)
        EXPECT_NE(get(w.get).find(w.value), std::string::npos)
            << w.get << ": " << configtest::answer;
}

} // namespace
