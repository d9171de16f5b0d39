// The host model's descriptor checks on descriptors written out here by
// hand: a sound CDC ACM configuration passes at both speeds, and each
// breach of USB 2.0 chapter 9 or CDC 1.2 is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim.h"

namespace {

// A CDC ACM configuration (67 bytes) with bulk packets of `bulk` bytes.
std::vector<uint8_t> cdcConfig(uint16_t bulk) {
    // The tests patch this array by offset, so a byte added or removed shifts their targets.
    // Descriptors start at 0 (configuration), 9 (communications interface), 18 (header), 23 (call
    // management), 28 (abstract control), 32 (union), 37 (notification), 44 (data interface), 53
    // (bulk IN) and 60 (bulk OUT), ending at 67. Packet sizes are little-endian: 512 is stored as
    // 0x00, 0x02.
    std::vector<uint8_t> c = {
        9,
        2,
        67,
        0,
        2,
        2,
        4,
        0x80,
        0xAF, // configuration
        9,
        4,
        0,
        0,
        1,
        2,
        2,
        1,
        5, // communications interface
        5,
        0x24,
        0x00,
        0x10,
        0x01, // header
        5,
        0x24,
        0x01,
        0x00,
        1, // call management
        4,
        0x24,
        0x02,
        0x02, // abstract control management
        5,
        0x24,
        0x06,
        0,
        1, // union
        7,
        5,
        0x81,
        3,
        10,
        0,
        10, // notification
        9,
        4,
        1,
        0,
        2,
        0x0A,
        0,
        0,
        6, // data interface
        7,
        5,
        0x83,
        2,
        uint8_t(bulk),
        uint8_t(bulk >> 8),
        0, // bulk IN
        7,
        5,
        0x02,
        2,
        uint8_t(bulk),
        uint8_t(bulk >> 8),
        0, // bulk OUT
    };
    return c;
}

// No findings give an empty string, so comparing with "" passes on a sound descriptor and
// otherwise prints what was found.
std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v)
        s += x + "\n";
    return s;
}

// Device class 2 suits the CDC configuration; a test passes another value to provoke the mismatch.
std::vector<std::string> config(const std::vector<uint8_t> &c, SimUsbSpeed speed,
                                uint8_t deviceClass = 2) {
    return sim_usbCheckConfig(c.data(), c.size(), speed, deviceClass);
}

// Matches a part of the joined text, so further findings beside the expected one do not fail a
// test.
bool has(const std::vector<std::string> &v, const std::string &part) {
    return joined(v).find(part) != std::string::npos;
}

TEST(UsbCheck, ASoundCdcConfigurationPassesAtItsSpeed) {
    EXPECT_EQ(joined(config(cdcConfig(512), simUsbHigh)), "");
    EXPECT_EQ(joined(config(cdcConfig(64), simUsbFull)), "");
}

TEST(UsbCheck, BulkPacketSizesMustFitTheSpeed) {
    // High speed requires bulk packets of exactly 512 bytes, while full speed allows 8, 16, 32 or
    // 64; 48 therefore fails even though it is below the full-speed maximum.
    EXPECT_TRUE(has(config(cdcConfig(512), simUsbFull), "bulk wMaxPacketSize 512 at full speed"));
    EXPECT_TRUE(has(config(cdcConfig(64), simUsbHigh), "bulk wMaxPacketSize 64 at high speed"));
    EXPECT_TRUE(has(config(cdcConfig(48), simUsbFull), "bulk wMaxPacketSize 48"));
}

TEST(UsbCheck, ChapterNineBreachesOfTheConfigurationAreNamed) {
    // Each case overwrites the byte at offset `at`. Byte 42 is the high half of the notification
    // packet size, so 0x20 over the low half 10 reads as 0x200a. Byte 47 is the data interface's
    // alternate setting: as 1 it no longer counts as a second interface. A length of 60 at offset
    // 18 would end at 78, beyond the 67 bytes.
    struct Case {
        int at;
        uint8_t value;
        const char *breach;
    } cases[] = {
        {2, 66, "wTotalLength 66, but 67 bytes came"},
        {4, 3, "bNumInterfaces 3, but 2 interfaces"},
        {5, 0, "bConfigurationValue 0"},
        {7, 0x00, "configuration bmAttributes 0x00"},
        {7, 0x81, "configuration bmAttributes 0x81"},
        {8, 251, "bMaxPower 251"},
        {13, 2, "interface 0: bNumEndpoints 2, but 1 endpoint descriptors"},
        {39, 0xC1, "reserved address bits"},
        {43, 0, "interrupt bInterval 0 at high speed"},
        {42, 0x20, "wMaxPacketSize 0x200a has reserved bits set"},
        {40, 0x07, "bmAttributes 0x07 has reserved bits set"},
        {46, 3, "interface numbers do not run from 0"},
        {47, 1, "bNumInterfaces 2, but 1 interfaces"},
        {18, 1, "descriptor at offset 18 has bLength 1"},
        {18, 60, "runs past the end"},
        {55, 0x02, "endpoint 0x02 twice in interface 1"},
    };
    for (const Case &k : cases) {
        // A fresh copy for each case keeps one changed byte from hiding or causing the next
        // finding.
        std::vector<uint8_t> c = cdcConfig(512);
        c[size_t(k.at)] = k.value;
        std::vector<std::string> b = config(c, simUsbHigh);
        EXPECT_TRUE(has(b, k.breach)) << "byte " << k.at << " = " << int(k.value) << ":\n"
                                      << joined(b);
    }
}

TEST(UsbCheck, CdcRulesForTheFunctionalDescriptorsAndTheDataInterface) {
    std::vector<uint8_t> c = cdcConfig(512);
    c[20] = 0x01; // the first functional descriptor is no header
    EXPECT_TRUE(has(config(c, simUsbHigh), "the first functional descriptor is not the header"));
    c = cdcConfig(512);
    c[35] = 1; // the union's controlling interface
    EXPECT_TRUE(has(config(c, simUsbHigh), "union's controlling interface is 1"));
    c = cdcConfig(512);
    c[36] = 4; // a subordinate that does not exist
    EXPECT_TRUE(has(config(c, simUsbHigh), "union names interface 4"));
    c = cdcConfig(512);
    // 0x12 keeps the valid bit 0x02 and adds bit 4, which is reserved.
    c[31] = 0x12; // ACM capabilities in reserved bits
    EXPECT_TRUE(has(config(c, simUsbHigh), "ACM bmCapabilities 0x12"));
    c = cdcConfig(512);
    // Byte 49 is the interface class; call management still points at interface 1, which is now no
    // data interface.
    c[49] = 0xFF; // the data interface is no data class
    EXPECT_TRUE(has(config(c, simUsbHigh), "call management names interface 1, no data"));
    c = cdcConfig(512);
    c[56] = 3; // the data interface's IN endpoint is interrupt
    EXPECT_TRUE(has(config(c, simUsbHigh), "endpoint 0x83 is not bulk"));
    c = cdcConfig(512);
    c[40] = 2; // the notification endpoint is bulk
    EXPECT_TRUE(has(config(c, simUsbHigh), "notification endpoint 0x81 is not interrupt IN"));
    EXPECT_TRUE(has(config(cdcConfig(512), simUsbHigh, 0), "device class 0 with a CDC"));
    // Without the union.
    c = cdcConfig(512);
    // Removes the five union bytes at 32 to 36. The total length drops from 67 to 62 with them, so
    // the length check stays satisfied.
    c.erase(c.begin() + 32, c.begin() + 37);
    c[2] = 62;
    EXPECT_TRUE(has(config(c, simUsbHigh), "without a union functional descriptor"));
}

TEST(UsbCheck, DeviceQualifierAndStringDescriptors) {
    std::vector<uint8_t> dev = {18,   1,    0,    2,    2,    0, 0, 64, 0x58,
                                0x4B, 0x11, 0x82, 0x23, 0x10, 1, 2, 3,  1};
    EXPECT_EQ(joined(sim_usbCheckDevice(dev.data(), dev.size(), simUsbHigh)), "");
    // Byte 7 is the endpoint 0 packet size: high speed requires 64, whereas 8 is legal at full
    // speed.
    dev[7] = 8;
    EXPECT_TRUE(has(sim_usbCheckDevice(dev.data(), dev.size(), simUsbHigh),
                    "bMaxPacketSize0 8 at high speed"));
    EXPECT_EQ(joined(sim_usbCheckDevice(dev.data(), dev.size(), simUsbFull)), "");
    // Bytes 2 and 3 hold bcdUSB, low byte first, giving 0x0110. A high-speed device must declare
    // at least 2.00. The patches add up from here on, so the later checks run at full speed, where
    // these values pass.
    dev[2] = 0x10;
    dev[3] = 0x01;
    EXPECT_EQ(joined(sim_usbCheckDevice(dev.data(), dev.size(), simUsbFull)), "");
    EXPECT_TRUE(
        has(sim_usbCheckDevice(dev.data(), dev.size(), simUsbHigh), "bcdUSB 0x0110 at high speed"));
    dev[17] = 0;
    EXPECT_TRUE(has(sim_usbCheckDevice(dev.data(), dev.size(), simUsbFull), "no configuration"));
    // The buffer still holds 18 bytes; just the length passed is one short.
    EXPECT_TRUE(has(sim_usbCheckDevice(dev.data(), 17, simUsbFull), "device descriptor of 17"));

    std::vector<uint8_t> q = {10, 6, 0, 2, 0, 0, 0, 64, 0, 0};
    EXPECT_EQ(joined(sim_usbCheckQualifier(q.data(), q.size(), simUsbHigh)), "");
    q[7] = 32; // fine at full speed, not for the other (high) speed
    EXPECT_TRUE(has(sim_usbCheckQualifier(q.data(), q.size(), simUsbFull),
                    "bMaxPacketSize0 32 for high speed"));
    // Byte 7 is still 32, but at high speed the qualifier describes full speed, where 32 is
    // allowed.
    q[9] = 1;
    EXPECT_TRUE(has(sim_usbCheckQualifier(q.data(), q.size(), simUsbHigh), "bReserved 1"));

    std::vector<uint8_t> s = {6, 3, 'a', 0, 'b', 0};
    EXPECT_EQ(joined(sim_usbCheckString(s.data(), s.size(), 4)), "");
    s[0] = 7;
    EXPECT_TRUE(has(sim_usbCheckString(s.data(), s.size(), 4), "bLength 7, but 6 bytes"));
    // String 0 is the list of language IDs, so a bare two-byte header names none.
    s = {2, 3};
    EXPECT_TRUE(has(sim_usbCheckString(s.data(), s.size(), 0), "string 0 names no language"));
    // The language 0x0409 is present this time; the type byte is 2 instead of 3.
    s = {4, 2, 9, 4};
    EXPECT_TRUE(has(sim_usbCheckString(s.data(), s.size(), 0), "string 0 has type 2"));
}

TEST(UsbCheck, LineCodingsAreWrittenAsAHostShowsThem) {
    SimUsbLineCoding lc;
    EXPECT_EQ(sim_usbLineCodingText(lc), "115200 8N1");
    lc.baud = 9600;
    lc.dataBits = 7;
    // Parity 2 is even, shown as E, and stop code 2 means two stop bits.
    lc.parity = 2;
    lc.stopBits = 2;
    EXPECT_EQ(sim_usbLineCodingText(lc), "9600 7E2");
}

} // namespace
