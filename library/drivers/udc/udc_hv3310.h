// The chip's USB 2.0 device controller (0x21800000, interrupt source 6).
//
// A USB class describes itself in a usb_config record (descriptors,
// strings, its bus callbacks) and hands it to udc_open. The driver binds
// the class, answers the standard requests of endpoint 0 that concern the
// device itself (status, features, address, configuration state), passes
// every other control request to the class's setup callback, and moves
// data between request buffers and the controller's FIFOs with its DMA,
// one packet at a time, driven by the controller's interrupt.
//
// Endpoints: ep0 (64-byte packets) and ep1in, ep2out, ep3in, ep4out, ep5in,
// ep6out, ep7in, ep8out (up to 512 bytes). Four FIFOs, each serving one
// endpoint pair (1-2 FIFO 0, 3-4 FIFO 1, 5-6 FIFO 2, 7-8 FIFO 3): the odd
// endpoint sends through it, the even one receives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/udc/usb_ch9.h"
#include "list.h"

enum : uint32_t {
    UDC_BASE = 0x21800000,
    UDC_OTG_CSR = 0x080, // bit 19: bus power (VBUS) present
    UDC_OTG_ISR = 0x084, // OTG events (write 1 to acknowledge)
    UDC_REVISION = 0x0E0,
    UDC_FEATURE = 0x0E4,
    UDC_DEV_CTRL = 0x100, // bit 0 remote wake-up, 2 interrupts on, 6 high speed, 9 force full speed
    UDC_DEV_ADDR = 0x104, // bits 0-6 address, bit 7 configured
    UDC_FRAME = 0x10C,    // bits 0-10 frame number
    UDC_SOF_TIMER = 0x110,
    UDC_PHY = 0x114,        // bit 0 soft-disconnect
    UDC_CX = 0x120,         // bit 0 done, 2 stall, 3 clear the control FIFO; 24-30 bytes in it
    UDC_GROUP_MASK = 0x130, // bit 0 endpoint 0, 1 FIFOs, 2 device (1: masked)
    UDC_EP0_MASK = 0x134,
    UDC_FIFO_MASK = 0x138,
    UDC_DEV_MASK = 0x13C,
    UDC_GROUP_STATUS = 0x140,
    UDC_EP0_STATUS = 0x144,  // bit 0 setup, 1 IN, 2 OUT, 3 end, 4 fail, 5 abort
    UDC_FIFO_STATUS = 0x148, // bits 2n, 2n+1 receive events of FIFO n; 16+n transmit empty
    UDC_DEV_STATUS = 0x14C,  // bit 0 bus reset, 1 suspend, 2 resume, 3-8 others, 10 bus power
    UDC_EP_IN = 0x15C,       // + 4 x number (1-8)
    UDC_EP_OUT = 0x17C,      // + 4 x number (1-8)
    UDC_EP_MAP_1_4 = 0x1A0,
    UDC_EP_MAP_5_8 = 0x1A4,
    UDC_FIFO_MAP = 0x1A8,   // byte n: endpoint number, bit 4 IN
    UDC_FIFO_CFG = 0x1AC,   // byte n: bits 0-1 type, bit 5 enable
    UDC_FIFO_COUNT = 0x1B0, // + 4 x n: bits 0-10 bytes, bit 12 reset
    UDC_DMA_TARGET = 0x1C0, // 1 << FIFO, or 16 for the control FIFO
    UDC_DMA_CTRL = 0x1C8, // bit 0 start (reads 1 while running), bit 1 memory to FIFO, length << 8
    UDC_DMA_ADDR = 0x1CC,
    UDC_SETUP = 0x1D0, // the setup packet, two words
};

enum : uint32_t {
    udcOtg_vbus = 1u << 19,
    udcCtrl_remoteWakeup = 1u << 0,
    udcCtrl_interrupts = 1u << 2,
    udcCtrl_highSpeed = 1u << 6,
    udcCtrl_forceFullSpeed = 1u << 9,
    udcAddr_configured = 1u << 7,
    udcPhy_softDisconnect = 1u << 0,
    udcCx_done = 1u << 0,
    udcCx_stall = 1u << 2,
    udcCx_clearFifo = 1u << 3,
    udcGroup_ep0 = 1u << 0,
    udcGroup_fifo = 1u << 1,
    udcGroup_device = 1u << 2,
    udcEp0_setup = 1u << 0,
    udcEp0_in = 1u << 1,
    udcEp0_out = 1u << 2,
    udcEp0_end = 1u << 3,
    udcEp0_fail = 1u << 4,
    udcEp0_abort = 1u << 5,
    udcDev_busReset = 1u << 0,
    udcDev_suspend = 1u << 1,
    udcDev_resume = 1u << 2,
    udcDev_others = 0x1F8u, // bits 3-8
    udcDev_vbus = 1u << 10,
    udcEp_maxPacketMask = 0x7FF,
    udcEp_stall = 1u << 11,
    udcEp_toggleReset = 1u << 12,
    udcEp_sendZlp = 1u << 15,
    udcFifoCfg_enable = 1u << 5,
    udcFifoCount_mask = 0x7FF,
    udcFifoCount_reset = 1u << 12,
    udcDma_start = 1u << 0,
    udcDma_toFifo = 1u << 1,
    udcDma_controlFifo = 16,
};

enum {
    udc_numEps = 9,
    udc_numFifos = 4,
    udc_ep0MaxPacket = 64,
    udc_epMaxPacket = 512,
    udc_setupBufferSize = 512,
};

// Device states (usb_config.state).
enum : uint8_t {
    udcState_notBound = 0,
    udcState_opened = 1,
    udcState_powered = 2,
    udcState_default = 3,
    udcState_addressed = 4,
    udcState_configured = 5,
};

// ep0state of the controller.
enum : uint8_t { udcEp0_idle = 0, udcEp0_dataIn = 1, udcEp0_dataOut = 2 };

enum UdcParam_ { udcParam_presenceDelay = 0 };

struct config_ep_;
struct config_request_;
struct usb_config_;
struct hv3310_udc_;

typedef struct config_request_ {
    void *buf;
    uint32_t length;
    unsigned no_interrupt : 1;
    unsigned zero : 1;
    unsigned short_not_ok : 1;
    void (*complete)(struct config_ep_ *ep, struct config_request_ *req);
    void *context;
    list_head list; // free for the request's owner
    int status;     // ERR_INPROGRESS while queued, then 0 or an error
    uint32_t actual;
    bool onCompleteSendZLP;
} config_request;

typedef struct config_epOps_ {
    int (*enable)(struct config_ep_ *ep, const usb_endpoint_descriptor *desc);
    int (*disable)(struct config_ep_ *ep);
    config_request *(*alloc_request)(struct config_ep_ *ep);
    void (*free_request)(struct config_ep_ *ep, config_request *req);
    int (*queue)(struct config_ep_ *ep, config_request *req);
    int (*dequeue)(struct config_ep_ *ep, config_request *req);
    int (*set_halt)(struct config_ep_ *ep, int value);
    int (*fifo_status)(struct config_ep_ *ep);
    void (*fifo_flush)(struct config_ep_ *ep);
} config_epOps;

typedef struct config_ep_ {
    void *driver_data; // the owner (the configuration that took it)
    const char *name;
    const config_epOps *ops;
    list_head entry; // in the configuration's endpoint list
    uint16_t maxpacket;
    uint16_t maxpacket_limit;
    uint16_t max_streams;
    uint8_t mult : 2;
    uint8_t maxburst : 5;
    uint8_t address;
    usb_endpoint_descriptor *desc; // set by autoconfiguration
} config_ep;

typedef struct usb_config_ops_ {
    int (*get_frame)(struct usb_config_ *cfg);
    int (*wakeup)(struct usb_config_ *cfg);
    int (*set_selfpowered)(struct usb_config_ *cfg, int on);
    int (*vbus_session)(struct usb_config_ *cfg, int active);
    int (*vbus_draw)(struct usb_config_ *cfg, unsigned mA);
    int (*pullup)(struct usb_config_ *cfg, int on);
    int (*ioctl)(struct usb_config_ *cfg, unsigned code, unsigned long param);
    int (*udc_start)(struct usb_config_ *cfg);
    int (*udc_stop)(struct usb_config_ *cfg);
} usb_config_ops;

// The class side: the bus callbacks a class gives the controller.
typedef struct usb_config_driver_ {
    int (*bind)(struct usb_config_ *cfg, struct hv3310_udc_ *udc);
    void (*unbind)(struct usb_config_ *cfg);
    int (*setup)(struct usb_config_ *cfg, const usb_ctrlrequest *ctrl);
    void (*disconnect)(struct usb_config_ *cfg);
    void (*suspend)(struct usb_config_ *cfg);
    void (*resume)(struct usb_config_ *cfg);
    void (*reset)(struct usb_config_ *cfg);
} usb_config_driver;

// A string descriptor with its index: room for 65 UTF-16 units.
enum { usbString_maxChars = 65 };
typedef struct hv3310_usbString_ {
    uint32_t idx;
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wData[usbString_maxChars];
} hv3310_usbString;

typedef struct usb_config_strings_ {
    uint16_t language;
    hv3310_usbString *string;
} usb_config_strings;

typedef struct usb_config_ {
    usb_device_descriptor *dev;
    usb_config_strings *const *strings; // numStrings entries
    int numStrings;
    struct hv3310_udc_ *udc;
    const usb_config_ops *ops;
    config_ep *setupEp;
    config_ep *ep0;
    list_head ep_list;
    bool forceFS;
    uint8_t speed; // usbSpeed_
    uint8_t max_speed;
    volatile uint8_t state; // udcState_
    usb_config_descriptor *config;
    usb_ctrlrequest control; // the last setup packet
    config_ep *out_ep;
    config_ep *in_ep;
    unsigned need_vbus : 1;
    unsigned sg_supported : 1;
    unsigned is_otg : 1;
    unsigned is_a_peripheral : 1;
    unsigned b_hnp_enable : 1;
    unsigned a_hnp_support : 1;
    unsigned a_alt_hnp_support : 1;
    unsigned quirk_ep_out_aligned_size : 1;
    unsigned is_selfpowered : 1;
    usb_config_driver config_driver;
} usb_config;

typedef struct hv3310_udcEp_ {
    config_ep ep;
    struct hv3310_udc_ *dev;
    list_head queue; // requests, oldest first
    bool stopped;
    bool wedge;
    uint8_t dir; // usbDir_in or usbDir_out
    uint8_t epNum;
    uint8_t type;
    uint8_t fifoNum;
    uint32_t fifo; // the FIFO's bit for the DMA target
} hv3310_udcEp;

typedef struct hv3310_udcReq_ {
    config_request configReq;
    list_head entry; // in its endpoint's queue
} hv3310_udcReq;

typedef struct hv3310_udc_ {
    usb_config *cfg;
    const usb_config_driver *driver; // set by the class's bind
    int lock;
    int irq;
    hv3310_udcReq udcReq; // the controller's own endpoint 0 request
    uint8_t *setupBuffer; // its 512 bytes (in DMA-reachable memory)
    uint8_t ep0state;
    hv3310_udcEp setupEp; // "ep0setup"
    hv3310_udcEp ep[udc_numEps];
} hv3310_udc;

// Once at start: powers the block (on failure the driver stays
// uninitialised), programs its initial state and installs the handler.
void udc_init();
bool udc_isInitialised();
int udc_open(usb_config *cfg);
void udc_close();
void udc_reset();
config_ep *udc_autoConfigEp(usb_config *cfg, usb_endpoint_descriptor *desc);
int udc_getState();
bool udc_isConnected();
int udc_getParam(int type, uintptr_t *value);
int udc_setParam(int type, uintptr_t value);
uint32_t udc_getRevision();
uint32_t udc_getFeature();
void udc_sleep();
void udc_wake();

// The controller record (its endpoints, the setup request and buffer).
hv3310_udc *udc_controller();

// Test hook: forget the initialisation and the request pool.
void udc_testReset();
