// The USB device controller driver with a small class of the test's own
// (one vendor interface: a bulk IN and four bulk OUT endpoints, a few
// vendor requests) and the host model driving the bus by hand: opening,
// endpoint autoconfiguration, the standard requests the controller answers
// itself, data stages, bus reset and the flush.
#include "usb_support.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Norvane/usb/usbVcom.h"
#include "hw_access.h"
#include "kxerrors.h"

namespace {

using usbtest::Answer;
using usbtest::hex;
using usbtest::Usb;

// The bytes of [p, p + n) that may be read: under AddressSanitizer the
// heap poisons what lies between its blocks (a write there by the DMA
// model would have stopped the test already); -1 for those.
std::vector<int> readable(const uint8_t *p, size_t n) {
    // The entries are ints so that -1 for an unreadable byte cannot be mistaken for a byte of
    // 0xFF.
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i) {
#if defined(__SANITIZE_ADDRESS__)
        // The question has to come before the read: touching a poisoned byte would itself end the
        // test.
        if (__asan_address_is_poisoned(p + i)) {
            v[i] = -1;
            continue;
        }
#endif
        v[i] = p[i];
    }
    return v;
}

// The first two are request types: 0x40 is a vendor request with data towards the device, 0xC0 one
// with data towards the host. The other three are request codes that only probeSetup gives a
// meaning.
enum : uint8_t { vendorOut = 0x40, vendorIn = 0xC0, reqTakeAll = 1, reqTakeSeven = 2, reqSend = 3 };

// What the test's class offers and what it has seen. The descriptors are not constant:
// udc_autoConfigEp and the set-address handling write endpoint addresses and packet sizes into
// `eps`, and probeSetup sends those same entries to the host.
struct Probe {
    usb_device_descriptor dev = {18, 1, 0x0200, 0, 0, 0, 64, 0x1234, 0x5678, 0, 0, 0, 0, 1};
    // The total length covers everything sent in one reply: 9 + 9 + 5 x 7 = 53 bytes. It must
    // follow any change in the number of endpoints.
    usb_config_descriptor config = {9, 2, 9 + 9 + 5 * 7, 1, 1, 0, 0x80, 50};
    usb_interface_descriptor itf = {9, 4, 0, 0, 5, 0xFF, 0, 0, 0};
    // Only the direction (0x80 for IN, 0x00 for OUT) and the bulk type are given; the endpoint
    // number and the packet size of 0 are filled in by udc_autoConfigEp.
    usb_endpoint_descriptor eps[5] = {{7, 5, 0x80, 2, 0, 0},
                                      {7, 5, 0x00, 2, 0, 0},
                                      {7, 5, 0x00, 2, 0, 0},
                                      {7, 5, 0x00, 2, 0, 0},
                                      {7, 5, 0x00, 2, 0, 0}};
    config_ep *ep[5] = {};
    usb_config cfg{};
    std::vector<uint8_t> outData;
    // A 1 means that outDone has not run. Tests put it back before a transfer that must not
    // complete.
    int outStatus = 1;
};
// The class callbacks are plain functions without a pointer to the fixture, so they find the
// current test's probe here. SetUp sets it and TearDown clears it.
Probe *probe = nullptr;

// Links both sides: the configuration learns the controller and its endpoint 0 objects, and the
// controller learns which callbacks to call. State and speed start from zero on each bind.
int probeBind(usb_config *cfg, hv3310_udc *udc) {
    cfg->udc = udc;
    cfg->ep0 = &udc->ep[0].ep;
    cfg->setupEp = &udc->setupEp.ep;
    udc->driver = &cfg->config_driver;
    cfg->state = 0;
    cfg->speed = 0;
    return 0;
}

void outDone(config_ep *, config_request *req) {
    probe->outStatus = req->status;
    const uint8_t *b = static_cast<const uint8_t *>(req->buf);
    // The bytes are copied out, as many as really arrived, so a test can compare them after the
    // request's buffer has been used again.
    probe->outData.assign(b, b + req->actual);
}

int probeSetup(usb_config *cfg, const usb_ctrlrequest *c) {
    // The completion is set before the request is looked at, so the vendor OUT branches below only
    // have to say how many bytes they accept.
    usb_ep0Reset(cfg, outDone);
    if (c->bmRequestType == 0x80 && c->bRequest == usbReq_getDescriptor) {
        if ((c->wValue >> 8) == usbDesc_device)
            return usb_ep0Reply(cfg, &probe->dev, sizeof probe->dev);
        if ((c->wValue >> 8) == usbDesc_config) {
            // The 53 bytes built here fit in 64; more endpoints in the probe would need a larger
            // array. The endpoints must follow their interface, since a host assigns them by
            // position.
            uint8_t all[64];
            size_t at = 0;
            auto put = [&](const void *d, size_t n) {
                std::memcpy(all + at, d, n);
                at += n;
            };
            put(&probe->config, 9);
            put(&probe->itf, 9);
            for (auto &e : probe->eps)
                put(&e, 7);
            return usb_ep0Reply(cfg, all, uint32_t(at));
        }
        if ((c->wValue >> 8) == usbDesc_qualifier) {
            static const usb_qualifier_descriptor q = {10, 6, 0x0200, 0, 0, 0, 64, 0, 0};
            return usb_ep0Reply(cfg, &q, sizeof q);
        }
        return ERR_NOTSUPP;
    }
    if (c->bmRequestType == 0 && c->bRequest == usbReq_setConfiguration) {
        // A value other than 0 enables the five endpoints with the descriptors as they stand now,
        // including the packet size for the current speed; 0 disables them. The state changes
        // before the reply, so it is already right when the status stage ends.
        for (int i = 0; i < 5; ++i) {
            if (c->wValue)
                EXPECT_EQ(probe->ep[i]->ops->enable(probe->ep[i], &probe->eps[i]), 0) << i;
            else
                probe->ep[i]->ops->disable(probe->ep[i]);
        }
        cfg->state = c->wValue ? udcState_configured : udcState_addressed;
        return usb_ep0Reply(cfg, nullptr, 0);
    }
    config_request &r = cfg->udc->udcReq.configReq;
    if (c->bmRequestType == vendorOut && c->bRequest == reqTakeAll) {
        // The class deliberately accepts any length, so that a refusal of an oversized stage can
        // only come from the controller driver.
        r.length = c->wLength; // the controller's buffer takes what it can
        return 0;
    }
    if (c->bmRequestType == vendorOut && c->bRequest == reqTakeSeven) {
        r.length = 7;
        return 0;
    }
    if (c->bmRequestType == vendorIn && c->bRequest == reqSend) {
        uint8_t bytes[300];
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = uint8_t(i);
        // The value field chooses the reply length, capped at the 300 bytes that exist. Cutting to
        // the host's wLength is not done here but left to the code below.
        return usb_ep0Reply(cfg, bytes, c->wValue < sizeof bytes ? c->wValue : sizeof bytes);
    }
    return ERR_NOTSUPP;
}

void noBus(usb_config *) {}

class Udc : public Usb {
  protected:
    Probe p;
    void SetUp() override {
        // The base class goes first, because the endpoint configuration below needs the controller
        // to be there.
        Usb::SetUp();
        probe = &p;
        p.cfg.dev = &p.dev;
        p.cfg.config = &p.config;
        p.cfg.config_driver = {probeBind, noBus, probeSetup, noBus, noBus, noBus, noBus};
        for (int i = 0; i < 5; ++i) {
            // The order of these calls decides the endpoints: entry 0 becomes ep1in and entries 1
            // to 4 become ep2out, ep4out, ep6out and ep8out. The tests rely on these places.
            p.ep[i] = udc_autoConfigEp(&p.cfg, &p.eps[i]);
            ASSERT_NE(p.ep[i], nullptr) << i;
            p.ep[i]->driver_data = &p.cfg;
        }
    }
    void TearDown() override {
        // The base class is torn down while `probe` still points to the object, so a callback that
        // runs on the way still finds it.
        Usb::TearDown();
        probe = nullptr;
    }
    static uint32_t reg(uint32_t offset) { return hw_read32(UDC_BASE + offset); }
    // Opened, plugged and enumerated by the host.
    void configure() {
        // A failed ASSERT in here only leaves this helper, not the test that called it.
        ASSERT_EQ(udc_open(&p.cfg), 0);
        ASSERT_TRUE(plugAndEnumerate());
        ASSERT_EQ(udc_getState(), udcState_configured);
    }
    hv3310_udcEp &ep(int n) { return udc_controller()->ep[n]; }
    static void record(config_ep *, config_request *req) { statuses.push_back(req->status); }
    // Static because `record` is a plain function pointer without a fixture. The list outlives a
    // test, so tests clear it before they queue anything.
    static inline std::vector<int> statuses;
};

TEST_F(Udc, OpenRefusesNoConfigurationAnOpenOneAndMissingBusPower) {
    EXPECT_EQ(udc_open(nullptr), ERR_INVAL);
    // The same closed configuration is refused or opened depending only on this flag: with 1 the
    // cable must be in, with 0 the open succeeds and the device waits for bus power.
    p.cfg.need_vbus = 1;
    EXPECT_EQ(udc_open(&p.cfg), ERR_NOTCONNECTED); // no cable
    p.cfg.need_vbus = 0;
    ASSERT_EQ(udc_open(&p.cfg), 0);
    EXPECT_EQ(p.cfg.state, udcState_powered);
    EXPECT_EQ(udc_open(&p.cfg), ERR_BUSY);
    // Without bus power the device stays off the bus.
    EXPECT_EQ(reg(UDC_PHY) & udcPhy_softDisconnect, udcPhy_softDisconnect);
    sim_usbPlug(true);
    afterMs(1);
    EXPECT_EQ(reg(UDC_PHY) & udcPhy_softDisconnect, 0u);
    udc_close();
    // Closing takes the device off the bus although the cable is still in, and leaves the
    // configuration opened rather than powered.
    EXPECT_EQ(p.cfg.state, udcState_opened);
    EXPECT_EQ(reg(UDC_PHY) & udcPhy_softDisconnect, udcPhy_softDisconnect);
}

TEST_F(Udc, AutoconfigurationTakesTheFirstFreeEndpointOfTheDirection) {
    // The probe took ep1in and ep2out, ep4out, ep6out, ep8out.
    EXPECT_STREQ(p.ep[0]->name, "ep1in");
    EXPECT_STREQ(p.ep[4]->name, "ep8out");
    EXPECT_EQ(p.eps[4].bEndpointAddress, 0x08);
    EXPECT_EQ(p.eps[0].wMaxPacketSize, 512); // 0 takes the endpoint's limit
    // A second configuration still gets what the first one left, since endpoints are handed out by
    // the controller and not counted per configuration.
    usb_config other{};
    usb_endpoint_descriptor in2 = {7, 5, 0x80, 2, 0, 0};
    config_ep *e = udc_autoConfigEp(&other, &in2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "ep3in");
    EXPECT_EQ(in2.bEndpointAddress, 0x83);
    EXPECT_EQ(udc_controller()->ep[3].fifoNum, 1);
    // The FIFO number also selects the byte in the map: FIFO 1 is at offset 1.
    EXPECT_EQ(hw_read8(UDC_BASE + UDC_FIFO_MAP + 1), 0x13);
    usb_endpoint_descriptor big = {7, 5, 0x80, 3, 2000, 1};
    ASSERT_NE(udc_autoConfigEp(&other, &big), nullptr);
    EXPECT_EQ(big.wMaxPacketSize, 512); // cut to the endpoint's
    usb_endpoint_descriptor control = {7, 5, 0x80, 0, 64, 0};
    // A control endpoint is refused for its type, not for want of room: the bulk request after it
    // still finds a free IN endpoint.
    EXPECT_EQ(udc_autoConfigEp(&other, &control), nullptr);
    // The interrupt endpoint above took a place as well, so only ep7in remains for the first of
    // these two.
    usb_endpoint_descriptor in4 = {7, 5, 0x80, 2, 0, 0}, in5 = {7, 5, 0x80, 2, 0, 0};
    EXPECT_NE(udc_autoConfigEp(&other, &in4), nullptr); // ep7in
    EXPECT_EQ(udc_autoConfigEp(&other, &in5), nullptr); // none left
    // The probe already holds the four OUT endpoints, so the first further one fails.
    usb_endpoint_descriptor out5 = {7, 5, 0x00, 2, 0, 0};
    EXPECT_EQ(udc_autoConfigEp(&other, &out5), nullptr);
}

TEST_F(Udc, StatusRequestsStallUntilTheDeviceHasAnAddress) {
    ASSERT_EQ(udc_open(&p.cfg), 0);
    // The host does nothing by itself after this plug, so the test can send requests in the
    // default state, before any address.
    ASSERT_TRUE(plugWithoutEnumeration());
    EXPECT_EQ(p.cfg.state, udcState_default);
    // Request type 0x82 reads from an endpoint, and the index carries its address: 0x81 is
    // endpoint 1, IN.
    EXPECT_EQ(control(0x82, usbReq_getStatus, 0, 0x81, 2).result, simUsbStall);
    EXPECT_EQ(control(0x80, usbReq_getStatus, 0, 0, 2).result, simUsbStall);
    EXPECT_EQ(control(0x80, usbReq_getConfiguration, 0, 0, 1).result, simUsbStall);
    EXPECT_EQ(control(0x00, usbReq_setAddress, 5, 0, 0).result, simUsbOk);
    Answer a = control(0x80, usbReq_getStatus, 0, 0, 2);
    EXPECT_EQ(a.result, simUsbOk);
    EXPECT_EQ(hex(a.data), "00 00");
    // In the addressed state only endpoint 0 answers.
    EXPECT_EQ(control(0x82, usbReq_getStatus, 0, 0x81, 2).result, simUsbStall);
    EXPECT_EQ(hex(control(0x82, usbReq_getStatus, 0, 0x80, 2).data), "00 00");
}

TEST_F(Udc, SetAddressTakesOneTo127AndZeroGoesBackToDefault) {
    ASSERT_EQ(udc_open(&p.cfg), 0);
    ASSERT_TRUE(plugWithoutEnumeration());
    EXPECT_EQ(control(0x00, usbReq_setAddress, 5, 0, 0).result, simUsbOk);
    EXPECT_EQ(p.cfg.state, udcState_addressed);
    EXPECT_EQ(p.cfg.speed, usbSpeed_high);
    EXPECT_EQ(reg(UDC_DEV_ADDR) & 0x7F, 5u);
    EXPECT_EQ(p.ep[0]->maxpacket, 512);
    // Each of these would look valid if only its low seven bits were used: 0x105 gives 5, the
    // address already set, so there the stall is the only sign of a refusal.
    for (uint16_t bad : {128, 200, 255, 0x105}) {
        EXPECT_EQ(control(0x00, usbReq_setAddress, bad, 0, 0).result, simUsbStall) << bad;
        EXPECT_EQ(p.cfg.state, udcState_addressed) << bad;
        EXPECT_EQ(reg(UDC_DEV_ADDR) & 0x7F, 5u) << bad;
    }
    EXPECT_EQ(control(0x00, usbReq_setAddress, 127, 0, 0).result, simUsbOk);
    EXPECT_EQ(reg(UDC_DEV_ADDR) & 0x7F, 127u);
    // Address 0 is accepted, unlike the values above 127, but it undoes the addressing instead of
    // setting one.
    EXPECT_EQ(control(0x00, usbReq_setAddress, 0, 0, 0).result, simUsbOk);
    EXPECT_EQ(p.cfg.state, udcState_default);
    EXPECT_EQ(reg(UDC_DEV_ADDR) & 0x7F, 0u);
}

TEST_F(Udc, AtFullSpeedTheAddressBringsSixtyFourBytePacketsToBulkEndpoints) {
    ASSERT_EQ(udc_open(&p.cfg), 0);
    ASSERT_TRUE(plugWithoutEnumeration(simUsbFull));
    EXPECT_EQ(control(0x00, usbReq_setAddress, 5, 0, 0).result, simUsbOk);
    EXPECT_EQ(p.cfg.speed, usbSpeed_full);
    // SetUp left the limit at 512 for this endpoint. It has to drop to 64 before the configuration
    // request, because probeSetup enables the endpoints from these descriptors.
    EXPECT_EQ(p.ep[0]->maxpacket, 64);
    EXPECT_EQ(p.eps[0].wMaxPacketSize, 64); // the descriptor the host reads too
    EXPECT_EQ(control(0x00, usbReq_setConfiguration, 1, 0, 0).result, simUsbOk);
    EXPECT_EQ(udc_getState(), udcState_configured);
}

TEST_F(Udc, HaltsOfEndpointsOneToEightByDirectionAndTheRealStatus) {
    configure();
    // Gives the two status bytes as text, or "stall" for a refused request, so that both outcomes
    // compare as strings.
    auto status = [&](uint8_t bm, uint16_t index) {
        Answer a = control(bm, usbReq_getStatus, 0, index, 2);
        return a.result == simUsbOk ? hex(a.data) : std::string("stall");
    };
    EXPECT_EQ(status(0x82, 0x81), "00 00");
    EXPECT_EQ(control(0x02, usbReq_setFeature, 0, 0x81, 0).result, simUsbOk);
    // Registers are four bytes apart, so endpoint 1 is at + 4 and endpoint 8 at + 32, with one set
    // for each direction. The other direction is checked too, since a halt must not spill over.
    EXPECT_NE(reg(UDC_EP_IN + 4) & udcEp_stall, 0u);
    EXPECT_EQ(reg(UDC_EP_OUT + 4) & udcEp_stall, 0u);
    EXPECT_EQ(status(0x82, 0x81), "01 00");
    EXPECT_EQ(control(0x02, usbReq_clearFeature, 0, 0x81, 0).result, simUsbOk);
    EXPECT_EQ(status(0x82, 0x81), "00 00");
    // Endpoint 8 (OUT) has its own register, set and cleared.
    EXPECT_EQ(control(0x02, usbReq_setFeature, 0, 0x08, 0).result, simUsbOk);
    EXPECT_NE(reg(UDC_EP_OUT + 32) & udcEp_stall, 0u);
    EXPECT_EQ(reg(UDC_EP_IN + 32) & udcEp_stall, 0u);
    EXPECT_EQ(status(0x82, 0x08), "01 00");
    EXPECT_EQ(control(0x02, usbReq_clearFeature, 0, 0x08, 0).result, simUsbOk);
    EXPECT_EQ(reg(UDC_EP_OUT + 32) & udcEp_stall, 0u);
    // Endpoint 0: never halted; a feature for it leaves the device alone.
    EXPECT_EQ(status(0x82, 0x00), "00 00");
    EXPECT_EQ(control(0x02, usbReq_setFeature, 0, 0x00, 0).result, simUsbOk);
    EXPECT_EQ(control(0x02, usbReq_clearFeature, 0, 0x00, 0).result, simUsbOk);
    EXPECT_EQ(p.cfg.state, udcState_configured);
    // Endpoints this configuration does not have.
    EXPECT_EQ(status(0x82, 0x01), "stall"); // ep1 sends, it does not receive
    EXPECT_EQ(status(0x82, 0x09), "stall");
    // The controller does have ep3in, but the probe did not take it, so it counts as absent for
    // the host.
    EXPECT_EQ(control(0x02, usbReq_setFeature, 0, 0x83, 0).result, simUsbStall);
    // The driver's own halt uses the register of the endpoint's direction.
    p.ep[1]->ops->set_halt(p.ep[1], 1);
    // Entry 1 of the probe is ep2out, hence the OUT register at 2 x 4 = 8.
    EXPECT_NE(reg(UDC_EP_OUT + 8) & udcEp_stall, 0u);
    EXPECT_EQ(reg(UDC_EP_IN + 8) & udcEp_stall, 0u);
    p.ep[1]->ops->set_halt(p.ep[1], 0);
    EXPECT_EQ(reg(UDC_EP_OUT + 8) & udcEp_stall, 0u);
}

TEST_F(Udc, RemoteWakeUpIsSetClearedAndReported) {
    configure();
    EXPECT_EQ(hex(control(0x80, usbReq_getStatus, 0, 0, 2).data), "00 00");
    EXPECT_EQ(control(0x00, usbReq_setFeature, usbFeature_remoteWakeup, 0, 0).result, simUsbOk);
    EXPECT_NE(reg(UDC_DEV_CTRL) & udcCtrl_remoteWakeup, 0u);
    // Remote wake-up is bit 1 of the device status, sent low byte first.
    EXPECT_EQ(hex(control(0x80, usbReq_getStatus, 0, 0, 2).data), "02 00");
    EXPECT_EQ(control(0x00, usbReq_clearFeature, usbFeature_remoteWakeup, 0, 0).result, simUsbOk);
    EXPECT_EQ(hex(control(0x80, usbReq_getStatus, 0, 0, 2).data), "00 00");
    EXPECT_EQ(control(0x00, usbReq_setFeature, usbFeature_testMode, 0, 0).result, simUsbStall);
    EXPECT_EQ(control(0x80, usbReq_getStatus, 1, 0, 2).result, simUsbStall); // value not 0
}

TEST_F(Udc, AnOutStageLongerThanTheBufferStallsAndWritesNothing) {
    configure();
    uint8_t *buffer = udc_controller()->setupBuffer;
    // 700 bytes cover the 512 of the buffer and 188 behind it. The picture is taken after
    // enumeration, so the earlier control transfers are already in it.
    std::vector<int> before = readable(buffer, 700);
    p.outStatus = 1;
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(0xA5 ^ i);
    // probeSetup accepts the 600 bytes, so the stall must come from the controller driver's own
    // limit.
    EXPECT_EQ(control(vendorOut, reqTakeAll, 0, 0, 600, data).result, simUsbStall);
    EXPECT_EQ(readable(buffer, 700), before); // and the bytes after it
    EXPECT_EQ(p.outStatus, 1);                // no completion
    // What fits is taken whole.
    data.resize(512);
    EXPECT_EQ(control(vendorOut, reqTakeAll, 0, 0, 512, data).result, simUsbOk);
    EXPECT_EQ(p.outStatus, 0);
    EXPECT_EQ(p.outData, data);
    // A full buffer must end exactly at its last byte: the 188 bytes behind it are still as they
    // were at the start.
    EXPECT_EQ(readable(buffer + 512, 188), std::vector<int>(before.begin() + 512, before.end()));
    // A class that takes seven bytes refuses eight.
    p.outStatus = 1;
    // Eight bytes would fit the buffer easily; here the limit is the length of 7 that the class
    // put in the request.
    EXPECT_EQ(control(vendorOut, reqTakeSeven, 0, 0, 8, std::vector<uint8_t>(8, 1)).result,
              simUsbStall);
    EXPECT_EQ(p.outStatus, 1);
    EXPECT_EQ(control(vendorOut, reqTakeSeven, 0, 0, 7, std::vector<uint8_t>(7, 2)).result,
              simUsbOk);
    EXPECT_EQ(p.outData, std::vector<uint8_t>(7, 2));
}

TEST_F(Udc, AnInStageGoesInPacketsOfSixtyFourAndIsCutToWLength) {
    configure();
    // 200 bytes go out as three packets of 64 and one of 8, and the short one tells the host that
    // the data has ended.
    Answer a = control(vendorIn, reqSend, 200, 0, 255);
    ASSERT_EQ(a.result, simUsbOk);
    ASSERT_EQ(a.data.size(), 200u);
    for (size_t i = 0; i < a.data.size(); ++i)
        ASSERT_EQ(a.data[i], uint8_t(i)) << i;
    EXPECT_EQ(control(vendorIn, reqSend, 200, 0, 100).data.size(), 100u);
    // 128 is exactly two full packets and less than the 255 asked for, so without an empty packet
    // the host could not tell that nothing more follows.
    EXPECT_EQ(control(vendorIn, reqSend, 128, 0, 255).data.size(),
              128u); // ends with an empty packet
    EXPECT_EQ(control(vendorIn, reqSend, 0, 0, 8).data.size(), 0u);
}

TEST_F(Udc, ABusResetCompletesEveryPendingRequestWithConnReset) {
    configure();
    statuses.clear();
    // With the host suspended the queued requests stay pending, so the reset finds one on each of
    // the three endpoints.
    sim_usbSuspend(); // the host takes nothing for now
    afterMs(1);
    std::vector<uint8_t> bytes(1000, 'x');
    for (int i = 0; i < 3; ++i) {
        config_request *r = p.ep[i]->ops->alloc_request(p.ep[i]);
        ASSERT_NE(r, nullptr);
        r->buf = bytes.data();
        // The IN request is longer than one 512-byte packet, so part of it is in the FIFO and the
        // rest still in memory when the reset comes. The other two are OUT requests of one packet.
        r->length = i == 0 ? 1000 : 512;
        r->complete = record;
        EXPECT_EQ(p.ep[i]->ops->queue(p.ep[i], r), 0);
        EXPECT_EQ(r->status, ERR_INPROGRESS);
    }
    afterMs(5);
    EXPECT_TRUE(statuses.empty());
    sim_usbResume();
    sim_usbReset();
    afterMs(2);
    // One entry for each request shows that none was completed twice or left out.
    EXPECT_EQ(statuses, (std::vector<int>{ERR_CONNRESET, ERR_CONNRESET, ERR_CONNRESET}));
    EXPECT_EQ(p.cfg.state, udcState_default);
    EXPECT_EQ(p.cfg.speed, usbSpeed_unknown);
    EXPECT_EQ(reg(UDC_DEV_ADDR), 0u);
    // Only the packet already in the FIFO is reported as lost, not the whole 1000 bytes.
    EXPECT_EQ(traced("usb lost 512 bytes in FIFO 0: FIFO reset"), 1u);
}

TEST_F(Udc, AFlushThatDoesNotMoveEndsTheRequestsWithTimedOut) {
    configure();
    statuses.clear();
    sim_usbSuspend();
    afterMs(1);
    std::vector<uint8_t> bytes(100, 'y');
    // Two requests are queued to show that the wait is for the queue as a whole: both end within
    // 500 to 600 ms, not after one timeout each.
    for (int i = 0; i < 2; ++i) {
        config_request *r = p.ep[0]->ops->alloc_request(p.ep[0]);
        r->buf = bytes.data();
        r->length = 100;
        r->complete = record;
        p.ep[0]->ops->queue(p.ep[0], r);
    }
    uint64_t t0 = sim_now();
    p.ep[0]->ops->fifo_flush(p.ep[0]);
    EXPECT_EQ(statuses, (std::vector<int>{ERR_TIMEDOUT, ERR_TIMEDOUT}));
    EXPECT_GE(sim_now() - t0, 500 * SIM_CYCLES_PER_MS);
    EXPECT_LT(sim_now() - t0, 600 * SIM_CYCLES_PER_MS);
    // A queue that moves is waited for.
    sim_usbResume();
    statuses.clear();
    config_request *r = p.ep[0]->ops->alloc_request(p.ep[0]);
    r->buf = bytes.data();
    r->length = 100;
    r->complete = record;
    p.ep[0]->ops->queue(p.ep[0], r);
    p.ep[0]->ops->fifo_flush(p.ep[0]);
    // There is no waiting between the flush and this check, so the flush may return only after the
    // request has completed.
    EXPECT_EQ(statuses, (std::vector<int>{0}));
}

TEST_F(Udc, RequestsComeFromAPoolThatReusesFreedBlocks) {
    config_request *a = p.ep[0]->ops->alloc_request(p.ep[0]);
    config_request *b = p.ep[0]->ops->alloc_request(p.ep[0]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A mark left in the block before it is freed, to show below that the reused block was
    // cleared.
    a->length = 77;
    p.ep[0]->ops->free_request(p.ep[0], a);
    config_request *c = p.ep[0]->ops->alloc_request(p.ep[0]);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->length, 0u); // handed out cleared
}

} // namespace
