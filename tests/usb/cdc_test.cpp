// The CDC ACM class ("Cdc0") through the registry, enumerated by the host
// model: its descriptors at both speeds, the configuration value, the line
// coding and control line state of endpoint 0, and its byte stream.
#include "usb_support.h"

#include <cstring>

#include "Norvane/usb/usbCdc.h"
#include "kxerrors.h"

namespace {

using usbtest::Answer;
using usbtest::bytesOf;
using usbtest::hex;
using usbtest::Usb;

// Each test starts with the class open but with no host attached, so it has to plug and enumerate
// before it uses endpoint 0 or the stream. A failed open is fatal in SetUp, which keeps the test
// body from running with a null driver.
class Cdc : public Usb {
  protected:
    CommDriver *driver = nullptr;
    void SetUp() override {
        Usb::SetUp();
        driver = open("Cdc0");
        ASSERT_NE(driver, nullptr);
    }
    static std::string lineCoding() {
        usb_cdc_line_coding lc = usbCdc_lineCoding();
        // Seven bytes is the line coding's length on the wire, so the text compares directly with
        // a GET_LINE_CODING answer.
        std::vector<uint8_t> b(7);
        std::memcpy(b.data(), &lc, 7);
        return hex(b);
    }
};

TEST_F(Cdc, EnumeratesAtBothSpeedsAsACommunicationsDevice) {
    for (SimUsbSpeed speed : {simUsbHigh, simUsbFull}) {
        ASSERT_TRUE(plugAndEnumerate(speed)) << int(speed);
        const SimUsbDeviceInfo &dev = sim_usbDevice();
        EXPECT_EQ(dev.speed, speed);
        EXPECT_EQ(dev.deviceClass, 2);
        EXPECT_EQ(dev.idProduct, 0x8211);
        EXPECT_EQ(dev.bcdDevice, 0x1023);
        // 9 configuration + 9 interface + 19 class descriptors + 7 interrupt endpoint + 9
        // interface + 2 x 7 bulk endpoints = 67.
        EXPECT_EQ(dev.config.size(), 67u);
        ASSERT_EQ(dev.interfaces.size(), 2u);
        EXPECT_EQ(dev.interfaces[0].cls, 2);
        EXPECT_EQ(dev.interfaces[0].subclass, 2);
        EXPECT_EQ(dev.interfaces[0].classDescriptors.size(), 4u);
        ASSERT_EQ(dev.interfaces[0].endpoints.size(), 1u);
        EXPECT_EQ(dev.interfaces[0].endpoints[0].type, 3);
        EXPECT_EQ(dev.interfaces[0].endpoints[0].maxPacket, 10);
        EXPECT_EQ(dev.interfaces[1].cls, 0x0A);
        // USB 2.0 fixes bulk packets at 512 bytes for high speed; 64 is the full-speed maximum.
        for (const SimUsbEndpointInfo &ep : dev.interfaces[1].endpoints)
            EXPECT_EQ(ep.maxPacket, speed == simUsbHigh ? 512 : 64);
        EXPECT_EQ(sim_usbSerialKind(), simUsbSerialCdc);
        // Bit 0 is DTR and bit 1 is RTS, so 3 means both are raised.
        EXPECT_EQ(usbCdc_handshake(), 3); // the host's SET_CONTROL_LINE_STATE
        // The next speed needs a new attach, so the host leaves first.
        sim_usbPlug(false);
        afterMs(10);
    }
}

TEST_F(Cdc, TheConfigurationDescriptorIsCutToWLength) {
    ASSERT_TRUE(plugAndEnumerate());
    Answer head = control(0x80, usbReq_getDescriptor, 0x0200, 0, 9);
    // The fields include 2 interfaces, configuration value 2 and 0xAF = 175 units of 2 mA, or 350
    // mA.
    EXPECT_EQ(hex(head.data), "09 02 43 00 02 02 04 80 af"); // wTotalLength 67
    Answer all = control(0x80, usbReq_getDescriptor, 0x0200, 0, 255);
    ASSERT_EQ(all.data.size(), 67u);
    // Skips the 9-byte header and takes the first interface (9 bytes) with its class descriptors
    // (5 + 5 + 4 + 5 = 19).
    EXPECT_EQ(hex(std::vector<uint8_t>(all.data.begin() + 9, all.data.begin() + 18 + 19)),
              "09 04 00 00 01 02 02 01 05 05 24 00 10 01 05 24 01 00 01 04 24 02 02 05 24 06 00 "
              "01");
    Answer dev = control(0x80, usbReq_getDescriptor, 0x0100, 0, 8);
    EXPECT_EQ(hex(dev.data), "12 01 00 02 02 00 00 40");
}

TEST_F(Cdc, LineCodingIsTakenFromEndpointZeroAndNeverFromTheStream) {
    ASSERT_TRUE(plugAndEnumerate());
    // The rate is little-endian: 0x0001C200 = 115200, then 1 stop bit, no parity, 8 data bits.
    EXPECT_EQ(hex(control(0xA1, 0x21, 0, 0, 7).data), "00 c2 01 00 00 00 08");
    EXPECT_EQ(hex(control(0xA1, 0x21, 0, 0, 4).data), "00 c2 01 00");
    // Drops the events of enumeration, so the check below sees just what the request caused.
    mainEvents();
    // 0x2580 = 9600 baud.
    Answer set = control(0x21, 0x20, 0, 0, 7, bytesOf("80 25 00 00 00 00 08"));
    EXPECT_EQ(set.result, simUsbOk);
    EXPECT_EQ(hex(control(0xA1, 0x21, 0, 0, 7).data), "80 25 00 00 00 00 08");
    afterMs(5);
    EXPECT_TRUE(mainEvents().empty()); // no bytes for the stream
    char buf[64];
    EXPECT_EQ(usbCdc_read(buf, sizeof buf), 0);
    // Seven bytes of data on the bulk pipe after a SET_LINE_CODING are data.
    ASSERT_EQ(control(0x21, 0x20, 0, 0, 7, bytesOf("00 4b 00 00 00 00 08")).result, simUsbOk);
    // Same length as a line coding, so a driver that told the two apart by size would swallow
    // these bytes. The rate set just before, 0x4B00 = 19200, must survive them.
    const uint8_t seven[7] = {'1', '2', '3', '4', '5', '6', '7'};
    ASSERT_TRUE(sim_usbSerialWrite(seven, 7));
    afterMs(5);
    EXPECT_EQ(usbCdc_read(buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "1234567");
    EXPECT_EQ(lineCoding(), "00 4b 00 00 00 00 08");
}

TEST_F(Cdc, ALineCodingOfAnotherLengthStallsAndChangesNothing) {
    ASSERT_TRUE(plugAndEnumerate());
    // One byte too many, one too few, and a length that would span several 64-byte packets of
    // endpoint 0.
    EXPECT_EQ(control(0x21, 0x20, 0, 0, 8, bytesOf("80 25 00 00 00 00 08 00")).result, simUsbStall);
    EXPECT_EQ(control(0x21, 0x20, 0, 0, 6, bytesOf("80 25 00 00 00 00")).result, simUsbStall);
    EXPECT_EQ(control(0x21, 0x20, 0, 0, 600, std::vector<uint8_t>(600, 0x55)).result, simUsbStall);
    // Read from the driver directly, before another control transfer could disturb the state.
    EXPECT_EQ(lineCoding(), "00 c2 01 00 00 00 08");
    // The next request goes on as usual.
    EXPECT_EQ(hex(control(0xA1, 0x21, 0, 0, 7).data), "00 c2 01 00 00 00 08");
}

TEST_F(Cdc, OnlyConfigurationTwoConfigures) {
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 0, 0, 0).result, simUsbOk);
    EXPECT_EQ(udc_getState(), udcState_addressed);
    // The descriptor offers value 2, so 1 must stall and leave the device addressed.
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 1, 0, 0).result, simUsbStall);
    EXPECT_EQ(udc_getState(), udcState_addressed);
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 2, 0, 0).result, simUsbOk);
    EXPECT_EQ(udc_getState(), udcState_configured);
    EXPECT_EQ(hex(control(0x80, usbReq_getConfiguration, 0, 0, 1).data), "02");
    // Nothing waits on endpoint 0 for the stream.
    EXPECT_TRUE(list_empty(&udc_controller()->ep[0].queue));
    ASSERT_EQ(usbCdc_sendData("up", 2), 0);
    EXPECT_TRUE(within(100, [&] { return received == "up"; }));
}

TEST_F(Cdc, OtherClassRequestsAreRefused) {
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(control(0x21, 0x23, 0, 0, 0).result, simUsbStall); // SEND_BREAK
    EXPECT_NE(console().find("default - 23"), std::string::npos) << console();
    // The request number stays 0x21; the recipient bits now name the device, then an endpoint,
    // instead of the interface.
    EXPECT_EQ(control(0xA0, 0x21, 0, 0, 7).result, simUsbStall); // to the device
    EXPECT_EQ(control(0xA2, 0x21, 0, 0x81, 7).result, simUsbStall);
    EXPECT_EQ(control(0x00, usbReq_setDescriptor, 0x0100, 0, 0).result, simUsbStall);
    EXPECT_EQ(hex(control(0xA1, 0x21, 0, 0, 7).data), "00 c2 01 00 00 00 08");
}

TEST_F(Cdc, TheStreamRunsBothWaysThroughTheCommSwitch) {
    ASSERT_TRUE(plugAndEnumerate());
    comm_checkConnection(driver);
    ASSERT_TRUE(driver->isConnected);
    // 3000 is no multiple of 64 or 512, so the transfer ends in a short packet. Neither packet
    // size is a multiple of 26, so a lost or repeated packet shifts the letters.
    std::string text(3000, ' ');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    EXPECT_EQ(comm_write(driver, text.data(), text.size()), 0);
    EXPECT_TRUE(within(100, [&] { return received == text; }));
    int32_t unit = 0, byteTime = 0;
    EXPECT_EQ(comm_ioctl(driver, commIoctl_mtu, &unit), 0);
    EXPECT_EQ(unit, 4864);
    EXPECT_EQ(comm_ioctl(driver, commIoctl_byteTime_us, &byteTime), 0);
    EXPECT_EQ(byteTime, 10);
    EXPECT_EQ(comm_ioctl(driver, commIoctl_busy, &byteTime), ERR_NOTSUPP);
    ASSERT_TRUE(sim_usbSerialWrite(reinterpret_cast<const uint8_t *>("host"), 4));
    afterMs(5);
    char buf[16];
    EXPECT_EQ(comm_read(driver, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "host");
}

} // namespace
