// The virtual COM class ("Vcom0") through the registry and the comm
// switch, enumerated by the host model: its descriptors at both speeds, the
// transmit ring and its packets, the receive transfers and their reading,
// the configuration requests, suspend and resume.
#include "usb_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Norvane/usb/usbVcom.h"
#include "kxerrors.h"
#include "utils/heapArena.h"

namespace {

using usbtest::Answer;
using usbtest::hex;
using usbtest::Usb;

// Repeats the 23 letters A to W. Since 23 divides neither 64 nor 512, a lost or swapped packet
// changes the text. `from` continues an earlier pattern: pattern(300, 300) starts with B, because
// 300 % 23 is 1.
std::string pattern(size_t n, size_t from = 0) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('A' + (from + i) % 23);
    return s;
}

class Vcom : public Usb {
  protected:
    CommDriver *driver = nullptr;
    void SetUp() override {
        Usb::SetUp();
        // The class is open before the cable is plugged, so a test can queue data first and
        // enumerate later.
        driver = open("Vcom0");
        ASSERT_NE(driver, nullptr);
    }
    int send(const std::string &s) { return usbVcom_sendData(s.data(), uint32_t(s.size())); }
    // Counts the requests waiting on one endpoint. The list is circular and its head carries no
    // request, so the walk ends on returning to the head and an empty queue gives 0.
    static size_t queued(int ep) {
        hv3310_udcEp &e = udc_controller()->ep[ep];
        size_t n = 0;
        for (list_head *l = e.queue.next; l != &e.queue; l = l->next)
            ++n;
        return n;
    }
    void hostSends(const std::string &s) {
        sim_usbSerialWrite(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
};

TEST_F(Vcom, EnumeratesAtHighSpeedWithAVendorInterfaceAndTwoBulkEndpoints) {
    ASSERT_TRUE(plugAndEnumerate());
    const SimUsbDeviceInfo &dev = sim_usbDevice();
    EXPECT_EQ(dev.speed, simUsbHigh);
    EXPECT_EQ(dev.deviceClass, 0);
    EXPECT_EQ(dev.idVendor, usb_vendorId);
    EXPECT_EQ(dev.idProduct, 0x8210);
    EXPECT_EQ(dev.bcdDevice, 0x0000);
    // One configuration and one interface descriptor of 9 bytes each, plus two endpoint
    // descriptors of 7.
    EXPECT_EQ(dev.config.size(), 32u);
    ASSERT_EQ(dev.interfaces.size(), 1u);
    EXPECT_EQ(dev.interfaces[0].cls, 0xFF);
    ASSERT_EQ(dev.interfaces[0].endpoints.size(), 2u);
    for (const SimUsbEndpointInfo &ep : dev.interfaces[0].endpoints) {
        EXPECT_EQ(ep.type, 2);
        EXPECT_EQ(ep.maxPacket, 512);
        EXPECT_EQ(ep.interval, 10);
    }
    EXPECT_EQ(sim_usbSerialKind(), simUsbSerialVendor);
    std::vector<std::pair<uint8_t, std::string>> strings = {
        {1, "Norvane"}, {2, "KX4270"}, {3, "0000000000"}, {4, "vcom"}, {5, "Control Interface"}};
    for (const auto &want : strings)
        EXPECT_NE(std::find(dev.strings.begin(), dev.strings.end(), want), dev.strings.end())
            << int(want.first) << " " << want.second;
    // 0x0306 asks for descriptor type 3 (string) at index 6, in language 0x0409. The answer is 10
    // bytes, a two-byte header and four UTF-16 characters, although 255 were allowed.
    Answer six = control(0x80, usbReq_getDescriptor, 0x0306, 0x0409, 255);
    EXPECT_EQ(hex(six.data), "0a 03 76 00 63 00 6f 00 6d 00"); // "vcom"
    comm_checkConnection(driver);
    EXPECT_TRUE(driver->isConnected);
}

TEST_F(Vcom, AtFullSpeedBulkEndpointsTakeSixtyFourBytePackets) {
    ASSERT_TRUE(plugAndEnumerate(simUsbFull));
    const SimUsbDeviceInfo &dev = sim_usbDevice();
    EXPECT_EQ(dev.speed, simUsbFull);
    for (const SimUsbEndpointInfo &ep : dev.interfaces[0].endpoints)
        EXPECT_EQ(ep.maxPacket, 64);
    std::string text = pattern(200);
    ASSERT_EQ(send(text), 0);
    ASSERT_TRUE(within(100, [&] { return received.size() == text.size(); }));
    EXPECT_EQ(received, text);
    // 200 is three packets of 64 and a rest of 8; the short packet ends the transfer, so no empty
    // one follows.
    EXPECT_EQ(packets, (std::vector<size_t>{64, 64, 64, 8}));
    // And the host's 100 bytes arrive in packets of 64.
    sim_usbSerialWrite(reinterpret_cast<const uint8_t *>(text.data()), 100);
    afterMs(5);
    uint8_t buf[512];
    // The packets of 64 and 36 bytes form one transfer, and a single read returns it whole.
    EXPECT_EQ(usbVcom_read(buf, sizeof buf), 100);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 100), text.substr(0, 100));
}

TEST_F(Vcom, TheProductIdAndSerialNumberComeFromTheSettingsAtOpen) {
    // The settings take effect at open, so the class opened by SetUp has to be closed first.
    comm_close(driver);
    EXPECT_EQ(usbUV_setParam(usbUVParam_productId, 0x1234), 0);
    EXPECT_EQ(usbUV_setParam(usbUVParam_useSerialNum, 1), 0);
    uintptr_t v = 0;
    EXPECT_EQ(usbUV_getParam(usbUVParam_productId, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(usbUV_setParam(usbUCParam_productId, 1), ERR_NOTSUPP);
    afterMs(1000); // the quiet time after a close
    driver = open("Vcom0");
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(sim_usbDevice().idProduct, 0x1234);
    // The reader's 28-bit ID from the fused chip identification (its high
    // word is 0 here): low-word bits 6-0, 14-8, 20-16 and 25-24 from bit 27
    // down.
    uint32_t lo = sim_config().chipId | (sim_config().chipIdWord << 24);
    // The ID computed below leaves out the high word, which holds only while that word is 0.
    ASSERT_EQ(sim_config().chipIdWord >> 8, 0u);
    // The four fields fill bits 27 to 7 and the lowest seven bits stay 0. For example, a low word
    // of 1 gives 1 << 21, or 2097152, and the serial number "0002097152".
    uint32_t id = (lo & 0x7F) << 21 | ((lo >> 8) & 0x7F) << 14 | ((lo >> 16) & 0x1F) << 9 |
                  ((lo >> 24) & 0x3) << 7;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%010lu", static_cast<unsigned long>(id));
    bool found = false;
    for (const auto &s : sim_usbDevice().strings)
        found = found || (s.first == 3 && s.second == serial);
    EXPECT_TRUE(found) << serial;
}

TEST_F(Vcom, AFullRingRefusesTheNextByteAndSendsNothingUntilConfigured) {
    // 4864 bytes is the ring's whole capacity: this write fits and one more byte is refused.
    // Nothing drains the ring while the cable is out.
    std::string ring = pattern(4864);
    EXPECT_EQ(send(ring), 0);
    EXPECT_EQ(send("x"), ERR_NOMEM);
    afterMs(50);
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_TRUE(within(100, [&] { return received.size() == ring.size(); }));
    EXPECT_EQ(received, ring);
    // Sending has freed the space, so the byte refused earlier is now accepted.
    EXPECT_EQ(send("x"), 0);
}

TEST_F(Vcom, WritesLeaveInPacketsOfTheEndpointAndAFullLastPacketIsEndedEmpty) {
    ASSERT_TRUE(plugAndEnumerate());
    ASSERT_EQ(send(pattern(1000)), 0);
    ASSERT_TRUE(within(100, [&] { return received.size() == 1000; }));
    EXPECT_EQ(packets, (std::vector<size_t>{512, 488}));
    packets.clear();
    ASSERT_EQ(send(pattern(512)), 0);
    // Waits on the packet count, because the closing empty packet adds nothing to `received`. A
    // transfer of exactly 512 bytes needs it, as a full packet alone does not tell the host that
    // the data has ended.
    ASSERT_TRUE(within(100, [&] { return packets.size() == 2; }));
    EXPECT_EQ(packets, (std::vector<size_t>{512, 0}));
    EXPECT_EQ(received, pattern(1000) + pattern(512));
}

TEST_F(Vcom, UnreadTransfersAreReadWholeAndTheRestIsAnnouncedAgain) {
    ASSERT_TRUE(plugAndEnumerate());
    // Drops the events left from enumeration, so the counts below cover received data alone.
    mainEvents();
    hostSends(pattern(300));
    // The pause lets the first 300 bytes finish as a transfer of their own before the second
    // write.
    afterMs(2);
    hostSends(pattern(300, 300));
    afterMs(2);
    std::vector<Event> e = mainEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, uint32_t(event_rxUsbData));
    char buf[512];
    // The buffer has room for 512 bytes, yet the read stops at the end of one transfer instead of
    // filling up from the next.
    EXPECT_EQ(usbVcom_read(buf, sizeof buf), 300);
    EXPECT_EQ(std::string(buf, 300), pattern(300));
    e = mainEvents();
    ASSERT_EQ(e.size(), 1u); // the second one waits: announced again
    EXPECT_EQ(e[0].type, uint32_t(event_rxUsbData));
    EXPECT_EQ(comm_read(driver, buf, sizeof buf), 300);
    EXPECT_EQ(std::string(buf, 300), pattern(300, 300));
    EXPECT_TRUE(mainEvents().empty());
    EXPECT_EQ(usbVcom_read(buf, sizeof buf), 0);
    EXPECT_EQ(queued(2), 16u); // both went back to the OUT endpoint
}

TEST_F(Vcom, ConfigurationRequestsQueueSixteenReceiveTransfersOnce) {
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(queued(2), 16u);
    EXPECT_EQ(hex(control(0x80, usbReq_getConfiguration, 0, 0, 1).data), "01");
    // Selecting the active configuration again must not queue the receive requests a second time.
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 1, 0, 0).result, simUsbOk);
    EXPECT_EQ(queued(2), 16u); // not 32 sharing 16 buffers
    // Configuration 0 takes the device back to the addressed state; 1 is accepted again
    // afterwards, while 2 does not exist and stalls.
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 0, 0, 0).result, simUsbOk);
    EXPECT_EQ(hex(control(0x80, usbReq_getConfiguration, 0, 0, 1).data), "00");
    EXPECT_EQ(udc_getState(), udcState_addressed);
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 2, 0, 0).result, simUsbStall);
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 1, 0, 0).result, simUsbOk);
    EXPECT_EQ(udc_getState(), udcState_configured);
    EXPECT_EQ(queued(2), 16u);
    ASSERT_EQ(send("again"), 0);
    EXPECT_TRUE(within(100, [&] { return received == "again"; }));
}

TEST_F(Vcom, ClassRequestsAreRefusedAndNamed) {
    ASSERT_TRUE(plugAndEnumerate());
    // 0x21 is a class request to an interface, 0xA0 one to the device and 0x22 one to an endpoint.
    // The console text accumulates from power-on, so each search looks for words that the earlier
    // requests do not print.
    EXPECT_EQ(control(0x21, 0x20, 0, 0, 7, std::vector<uint8_t>(7)).result, simUsbStall);
    EXPECT_NE(console().find("USB_RECIP_INTERFACE"), std::string::npos);
    EXPECT_EQ(control(0xA0, 0x01, 0x2200, 0, 8).result, simUsbStall);
    EXPECT_NE(console().find("USB_RECIP_DEVICE\r\nwV 0x2200"), std::string::npos) << console();
    EXPECT_EQ(control(0x22, 0x01, 0, 0x81, 0).result, simUsbStall);
    EXPECT_NE(console().find("USB_RECIP_ENDPOINT"), std::string::npos);
    EXPECT_EQ(control(0xC0, 0x01, 0, 0, 4).result, simUsbStall); // vendor
    // 0x81 is a standard request to an interface, here for descriptor type 0x22.
    EXPECT_EQ(control(0x81, usbReq_getDescriptor, 0x2200, 0, 64).result, simUsbStall);
    EXPECT_NE(console().find("interface - 0x2200"), std::string::npos);
    // Still running.
    ASSERT_EQ(send("ok"), 0);
    EXPECT_TRUE(within(100, [&] { return received == "ok"; }));
}

TEST_F(Vcom, SuspendAndResumeAreReportedAndTheReaderGoesOn) {
    ASSERT_TRUE(plugAndEnumerate());
    sim_usbSuspend();
    afterMs(5);
    EXPECT_NE(console().find("VCOM Suspend"), std::string::npos);
    // The write succeeds during suspend; the bytes wait in the device and leave after resume.
    ASSERT_EQ(send("held"), 0);
    afterMs(20);
    EXPECT_TRUE(received.empty()); // the host takes nothing while suspended
    sim_usbResume();
    afterMs(5);
    EXPECT_NE(console().find("resume_null"), std::string::npos);
    EXPECT_TRUE(within(100, [&] { return received == "held"; }));
}

TEST_F(Vcom, ClosingGivesEverythingBackAndTheHostSeesTheDeviceGo) {
    ASSERT_TRUE(plugAndEnumerate());
    // Measured with the class open and enumerated, the same state in which the loop ends.
    size_t before = heapArena_mallinfo().uordblks;
    for (int round = 0; round < 3; ++round) {
        comm_close(driver);
        afterMs(200);
        EXPECT_FALSE(sim_usbDevice().attached);
        afterMs(1000);
        driver = open("Vcom0");
        ASSERT_NE(driver, nullptr);
        // The cable was never unplugged, so opening the class is enough to make the host enumerate
        // again.
        ASSERT_TRUE(within(2000, [&] { return sim_usbSerialKind() == simUsbSerialVendor; }));
    }
    // The requests and blocks of a closed class are reused, not lost.
    EXPECT_LE(size_t(heapArena_mallinfo().uordblks), before + 256);
}

} // namespace
