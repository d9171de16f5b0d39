// The USB class registry: one class at a time with a quiet second after a
// close, the comm drivers of the classes, the shared strings and settings,
// string lookup by the whole index, the polling intervals, and a chip
// without the USB device controller.
#include "usb_support.h"

#include <cstring>

#include "Norvane/usb/usbCdc.h"
#include "Norvane/usb/usbVcom.h"
#include "kxerrors.h"

namespace {

using usbtest::Answer;
using usbtest::hex;
using usbtest::Usb;

class Registry : public Usb {};

TEST_F(Registry, SwitchingClassesOpensTheNextAfterAQuietSecond) {
    CommDriver *vcom = open("Vcom0");
    ASSERT_NE(vcom, nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    EXPECT_EQ(comm_checkConnection(vcom), 0);
    EXPECT_EQ(sim_usbSerialKind(), simUsbSerialVendor);
    comm_close(vcom);
    // The close time is read before the next open, so the window checked below starts at the close
    // and includes the time the open itself takes.
    uint64_t closed = sim_now();
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    UsbDriver *d = usb_findDriver("Cdc0");
    // The open gives back a driver at once, but the class only waits: the quiet second passes in
    // the later connection checks, not inside the open.
    EXPECT_EQ(d->devState, usbDevState_waiting);
    // Connection checks every 10 ms, as the comm switch's periodic job.
    uint64_t opened = 0;
    // `opened` latches the first pass on which the class has left the waiting state. The test is
    // `>=` because one check may carry the state past opening, and the zero guard keeps later
    // passes from moving the time.
    ASSERT_TRUE(within(3000, [&] {
        bool up = comm_checkConnection(cdc) == 0;
        if (!opened && d->devState >= usbDevState_opening)
            opened = sim_now();
        afterMs(9);
        return up;
    }));
    // The lower bound is the quiet second itself; the upper one leaves a single 10 ms polling step
    // for noticing that it is over.
    EXPECT_GE(opened - closed, 1000 * SIM_CYCLES_PER_MS);
    EXPECT_LE(opened - closed, 1010 * SIM_CYCLES_PER_MS);
    EXPECT_EQ(sim_usbSerialKind(), simUsbSerialCdc);
    EXPECT_EQ(d->devState, usbDevState_connected);
}

TEST_F(Registry, AClassWhileAnotherIsConfiguredIsRefused) {
    ASSERT_NE(open("Cdc0"), nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    // A registered class and an unknown name both give null, and neither attempt may close the
    // class that is already configured.
    EXPECT_EQ(usb_open("Vcom0", nullptr, nullptr), nullptr);
    EXPECT_EQ(usb_open("nothing", nullptr, nullptr), nullptr);
    EXPECT_TRUE(usb_isOpen());
    // The open class itself is returned as it is.
    UsbDriver *cdc = usb_findDriver("Cdc0");
    EXPECT_EQ(usb_connected(cdc), 1);
    EXPECT_EQ(usb_open("Cdc0", nullptr, nullptr), cdc);
}

TEST_F(Registry, ForwardersAnswerForMissingDriversAndUnopenedClasses) {
    UsbDriver *vcom = usb_findDriver("Vcom0");
    ASSERT_NE(vcom, nullptr);
    char buf[8];
    // A null driver answers ERR_NODEV, while a registered one that was never opened answers
    // ERR_INVAL, so callers can tell the two apart.
    EXPECT_EQ(usb_read(nullptr, buf, 8), ERR_NODEV);
    EXPECT_EQ(usb_write(vcom, "x", 1), ERR_INVAL); // never opened
    EXPECT_EQ(usb_connected(nullptr), ERR_NODEV);
    EXPECT_EQ(usb_connected(vcom), ERR_INVAL);
    EXPECT_EQ(usb_ioctl(vcom, commIoctl_mtu, buf), ERR_INVAL);
    // From here on the class is open, so the same forwarders give the answers of an opened class
    // instead of ERR_INVAL.
    ASSERT_NE(open("Vcom0"), nullptr);
    EXPECT_EQ(usb_sendHidReport(vcom, nullptr), ERR_NOTSUPP);
    int32_t unit = 0;
    EXPECT_EQ(usb_ioctl(vcom, commIoctl_mtu, &unit), 0);
    EXPECT_EQ(unit, 4864);
    EXPECT_EQ(usb_ioctl(vcom, commIoctl_busy, &unit), ERR_NOTSUPP); // not passed on
    EXPECT_EQ(usb_ioctl(vcom, commIoctl_crlf, nullptr), ERR_INVAL); // passed, refused
    // An empty write succeeds even though no host has been plugged in.
    EXPECT_EQ(vcom->commDriver.ops->write(&vcom->commDriver, "x", 0), 0);
    EXPECT_EQ(vcom->commDriver.ops->setup(&vcom->commDriver, "a", "b"), ERR_NOTSUPP);
    EXPECT_EQ(vcom->commDriver.mode, commMode_usbVcom);
    EXPECT_EQ(usb_findDriver("Cdc0")->commDriver.mode, commMode_usbCdc);
    EXPECT_EQ(usb_registerDriver(nullptr), ERR_NODEV);
}

TEST_F(Registry, WithoutTheControllerEveryClassFailsToOpen) {
    // The status changes after the fixture's SetUp has run, so it is the opening that has to
    // notice it.
    sim_scuSetUsbStatus(true, false, true);
    EXPECT_EQ(open("Vcom0"), nullptr);
    EXPECT_EQ(open("Cdc0"), nullptr);
    EXPECT_FALSE(usb_isOpen());
}

TEST(RegistryNoController, ADriverThatCouldNotStartOpensNothing) {
    simtest::bootWithConsole();
    event_init();
    comm_init();
    sim_scuSetUsbStatus(false, false, true); // no PHY: the block does not power up
    udc_init();
    EXPECT_FALSE(udc_isInitialised());
    // The status is good again before usb_init runs, yet both opens still fail: what counts is
    // that udc_init did not succeed, not what the status says later.
    sim_scuSetUsbStatus(true, true, true);
    usb_init();
    EXPECT_EQ(comm_open("Cdc0", nullptr, nullptr), nullptr);
    EXPECT_EQ(comm_open("Vcom0", nullptr, nullptr), nullptr);
}

TEST_F(Registry, NamesAreKeptTo127AndSentTo65Characters) {
    // The fill letter is overwritten by a repeating A to Z, so a name cut at the wrong place or
    // shifted shows up in the comparison. The last letter sent, at index 64, is 'M' (64 % 26 =
    // 12).
    std::string seventy(70, 'm');
    for (size_t i = 0; i < seventy.size(); ++i)
        seventy[i] = char('A' + i % 26);
    // Settings are passed as integers, so a string goes in as its address and comes back from
    // usb_getParam as an address too.
    ASSERT_EQ(usb_setParam(usbParam_productName, reinterpret_cast<uintptr_t>(seventy.c_str())), 0);
    uintptr_t v = 0;
    ASSERT_EQ(usb_getParam(usbParam_productName, &v), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v)), seventy);
    std::string long200(200, 'z');
    ASSERT_EQ(usb_setParam(usbParam_manufacturerName, reinterpret_cast<uintptr_t>(long200.c_str())),
              0);
    ASSERT_EQ(usb_getParam(usbParam_manufacturerName, &v), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v)), std::string(127, 'z'));
    ASSERT_NE(open("Vcom0"), nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    // The high byte of the value is the descriptor type (3, string) and the low byte the index,
    // here 2 for the product. 0x0409 is US English, and 255 leaves room for the longest answer.
    Answer product = control(0x80, usbReq_getDescriptor, 0x0302, 0x0409, 255);
    ASSERT_EQ(product.data.size(), 132u); // 2 + 2 x 65
    EXPECT_EQ(product.data[0], 132);
    std::string text;
    // The two header bytes are skipped, then the low byte of each UTF-16 little-endian unit is
    // taken, which is enough for plain ASCII.
    for (size_t i = 2; i < product.data.size(); i += 2)
        text += char(product.data[i]);
    EXPECT_EQ(text, seventy.substr(0, 65));
    EXPECT_EQ(control(0x80, usbReq_getDescriptor, 0x0301, 0x0409, 255).data.size(), 132u);
    // The factory value (-1) and 0 bring the built-in names back.
    EXPECT_EQ(usb_setParam(usbParam_productName, ~uintptr_t(0)), 0);
    ASSERT_EQ(usb_getParam(usbParam_productName, &v), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(v), "KX4270");
    EXPECT_EQ(usb_setParam(usbParam_manufacturerName, 0), 0);
    ASSERT_EQ(usb_getParam(usbParam_manufacturerName, &v), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(v), "Norvane");
    // The device was enumerated under the long name, and the new one is sent without another
    // enumeration. The length byte 0x0e is 14 = 2 + 2 x 6 characters.
    EXPECT_EQ(hex(control(0x80, usbReq_getDescriptor, 0x0302, 0x0409, 255).data),
              "0e 03 4b 00 58 00 34 00 32 00 37 00 30 00");
    // A name set to its own kept copy stays.
    ASSERT_EQ(usb_getParam(usbParam_productName, &v), 0);
    EXPECT_EQ(usb_setParam(usbParam_productName, v), 0);
    uintptr_t again = 0;
    usb_getParam(usbParam_productName, &again);
    // Comparing the pointers shows that setting a name from its own kept copy does not move it or
    // bring another string in.
    EXPECT_EQ(again, v);
}

TEST_F(Registry, StringsAreFoundByTheirWholeIndex) {
    ASSERT_NE(open("Cdc0"), nullptr);
    ASSERT_TRUE(plugAndEnumerate());
    Answer six = control(0x80, usbReq_getDescriptor, 0x0306, 0x0409, 255);
    EXPECT_EQ(six.result, simUsbOk);
    EXPECT_EQ(six.data.size(), 38u); // "cdc data interface"
    // 0x16 is 16 + 6, so a lookup by the low four bits alone would wrongly find string 6 here.
    EXPECT_EQ(control(0x80, usbReq_getDescriptor, 0x0316, 0x0409, 255).result, simUsbStall);
    EXPECT_EQ(control(0x80, usbReq_getDescriptor, 0x0317, 0x0409, 255).result, simUsbStall);
    EXPECT_EQ(control(0x80, usbReq_getDescriptor, 0x0307, 0x0409, 255).result, simUsbStall);
    // Index 0 is the table of languages: four bytes, type 3, then 0x0409 with its low byte first.
    EXPECT_EQ(hex(control(0x80, usbReq_getDescriptor, 0x0300, 0, 255).data), "04 03 09 04");
    // A short request cuts the data but not the length byte, which still gives the full 0x16 = 22
    // bytes, so the host learns how much to ask for.
    EXPECT_EQ(hex(control(0x80, usbReq_getDescriptor, 0x0304, 0x0409, 4).data), "16 03 48 00");
}

TEST_F(Registry, SettingsOfTheLayerAndItsClasses) {
    // Starting from a value that no check expects shows whether the getter really wrote its
    // result.
    uintptr_t v = 7;
    EXPECT_EQ(usb_setParam(usbParam_presenceDelay, 25), 0);
    EXPECT_EQ(usb_getParam(usbParam_presenceDelay, &v), 0);
    EXPECT_EQ(v, 25u);
    // One set reaches the controller driver as well, so both layers must report the same delay.
    EXPECT_EQ(udc_getParam(udcParam_presenceDelay, &v), 0);
    EXPECT_EQ(v, 25u);
    EXPECT_EQ(usb_setParam(usbParam_forceFullSpeed, 1), 0);
    EXPECT_TRUE(usb_useFullSpeed());
    EXPECT_EQ(usb_setParam(usbParam_resetAfterSuspend, 1), 0);
    EXPECT_EQ(usb_getParam(usbParam_resetAfterSuspend, &v), 0);
    EXPECT_EQ(v, 1u);
    for (int index : {int(usbParam_defaultUsbSerial), int(usbParam_useSerialNum),
                      int(usbUVParam_productId), 23})
        EXPECT_EQ(usb_setParam(index, 1), ERR_NOTSUPP) << index;
    EXPECT_EQ(usbUC_setParam(usbUVParam_productId, 1), ERR_NOTSUPP);
    EXPECT_EQ(usbUC_getParam(usbUCParam_productId, &v), 0);
    EXPECT_EQ(v, 0x8211u);
    EXPECT_EQ(udc_setParam(1, 0), ERR_NOTSUPP);
    // Forced full speed: a high-speed host port runs the device at full speed.
    usb_setParam(usbParam_presenceDelay, 0);
    ASSERT_NE(open("Cdc0"), nullptr);
    ASSERT_TRUE(plugAndEnumerate(simUsbHigh));
    EXPECT_EQ(sim_usbDevice().speed, simUsbFull);
}

TEST_F(Registry, ThePresenceDelayHoldsTheDeviceOffTheBus) {
    usb_setParam(usbParam_presenceDelay, 300);
    // The cable is in before the class opens, so the delay can only run from the open, which is
    // where the measurement starts.
    sim_usbPlug(true);
    CommDriver *cdc = open("Cdc0");
    ASSERT_NE(cdc, nullptr);
    uint64_t opened = sim_now();
    ASSERT_TRUE(within(2000, [&] {
        comm_checkConnection(cdc);
        return traced("usb attach") > 0;
    }));
    // The device must stay off for the full 300 ms; the 2 ms above that allow for the steps in
    // which the loop looks.
    EXPECT_GE(sim_now() - opened, 300 * SIM_CYCLES_PER_MS);
    EXPECT_LE(sim_now() - opened, 302 * SIM_CYCLES_PER_MS);
}

TEST(UsbInterval, MicrosecondsBecomeFramesOrExponents) {
    // At high speed the result n means 2^(n-1) microframes of 125 us, rounded up: 3000 us are 24
    // microframes, the next power is 32 = 2^5, so n is 6. At full speed it counts frames of 1 ms,
    // at least 1 (500 us) and at most 255 (300000 us would be 300).
    struct Case {
        uint32_t us;
        uint8_t speed, want;
    } cases[] = {
        {1000, usbSpeed_high, 4},     {3000, usbSpeed_high, 6},     {3000, usbSpeed_full, 3},
        {2000, usbSpeed_high, 5},     {125, usbSpeed_high, 1},      {126, usbSpeed_high, 2},
        {250, usbSpeed_high, 2},      {251, usbSpeed_high, 3},      {501, usbSpeed_high, 4},
        {5000, usbSpeed_high, 7},     {9000, usbSpeed_high, 8},     {33000, usbSpeed_high, 10},
        {3000000, usbSpeed_high, 16}, {1500000, usbSpeed_high, 15}, {500, usbSpeed_full, 1},
        {10000, usbSpeed_full, 10},   {300000, usbSpeed_full, 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(usb_intervalForSpeed(c.us, c.speed), c.want) << c.us << " " << int(c.speed);
}

} // namespace
