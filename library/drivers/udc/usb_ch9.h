// USB 2.0 device framework: the setup packet, the standard descriptors and
// the codes of the standard requests, as the bus carries them (packed,
// multi-byte fields little-endian, as on this chip and this host).
#pragma once
#include <cstddef>
#include <cstdint>

// The structs below lie directly over bus bytes and their 16-bit fields are read without swapping.
// On a big-endian processor a wLength of 18 (bytes 12 00) would read as 0x1200, so the build stops
// instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "descriptors are laid out for a little-endian processor");

// bmRequestType: direction, type and recipient.
enum : uint8_t {
    // The three groups are ORed into one byte: 0x80 is a standard IN request to the device, 0x21 a
    // class OUT request to an interface. Mask type and recipient before comparing them.
    usbDir_out = 0x00,
    usbDir_in = 0x80,
    usbType_mask = 0x60,
    usbType_standard = 0x00,
    usbType_class = 0x20,
    usbType_vendor = 0x40,
    usbRecip_mask = 0x1F,
    usbRecip_device = 0x00,
    usbRecip_interface = 0x01,
    usbRecip_endpoint = 0x02,
    usbRecip_other = 0x03,
};

// Standard requests (bRequest).
enum : uint8_t {
    usbReq_getStatus = 0,
    usbReq_clearFeature = 1,
    usbReq_setFeature = 3,
    usbReq_setAddress = 5,
    usbReq_getDescriptor = 6,
    usbReq_setDescriptor = 7,
    usbReq_getConfiguration = 8,
    usbReq_setConfiguration = 9,
    usbReq_getInterface = 10,
    usbReq_setInterface = 11,
    usbReq_synchFrame = 12,
};

// Descriptor types (high byte of wValue in GET_DESCRIPTOR).
enum : uint8_t {
    // With wValue 0x0302 the high byte 3 asks for a string and the low byte 2 is its index.
    usbDesc_device = 1,
    usbDesc_config = 2,
    usbDesc_string = 3,
    usbDesc_interface = 4,
    usbDesc_endpoint = 5,
    usbDesc_qualifier = 6,
    usbDesc_otherSpeedConfig = 7,
    usbDesc_csInterface = 0x24,
};

// Feature selectors.
enum : uint16_t {
    usbFeature_endpointHalt = 0,
    usbFeature_remoteWakeup = 1,
    usbFeature_testMode = 2,
};

// Endpoint transfer types (bmAttributes bits 0-1) and the direction bit of
// bEndpointAddress.
enum : uint8_t {
    usbXfer_control = 0,
    usbXfer_isochronous = 1,
    usbXfer_bulk = 2,
    usbXfer_interrupt = 3,
    usbXfer_mask = 3,
    // Address 0x81 splits into direction 0x80 (IN, towards the host) and endpoint number 1; 0x01
    // is the OUT endpoint of the same number.
    usbEndpoint_dirMask = 0x80,
    usbEndpoint_numberMask = 0x0F,
};

// Bus speeds as the controller and the classes count them.
enum : uint8_t {
    usbSpeed_unknown = 0,
    usbSpeed_full = 1,
    usbSpeed_high = 2,
};

// Configuration attributes.
enum : uint8_t {
    usbConfigAtt_one = 0x80, // always set
    usbConfigAtt_selfPowered = 0x40,
    usbConfigAtt_wakeup = 0x20,
};

// Packed also lowers the alignment to 1, so the struct may overlay a buffer at an odd address.
typedef struct __attribute__((packed)) usb_ctrlrequest_ {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
} usb_ctrlrequest;
static_assert(sizeof(usb_ctrlrequest) == 8, "setup packet");

typedef struct __attribute__((packed)) usb_device_descriptor_ {
    uint8_t bLength;
    uint8_t bDescriptorType;
    // Binary-coded decimal: 0x0200 means USB 2.0.
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
} usb_device_descriptor;
static_assert(sizeof(usb_device_descriptor) == 18, "device descriptor");

typedef struct __attribute__((packed)) usb_qualifier_descriptor_ {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint8_t bNumConfigurations;
    uint8_t bRESERVED;
} usb_qualifier_descriptor;
static_assert(sizeof(usb_qualifier_descriptor) == 10, "device qualifier");

typedef struct __attribute__((packed)) usb_config_descriptor_ {
    uint8_t bLength;
    uint8_t bDescriptorType;
    // Counts the whole set sent with this descriptor, not its 9 bytes alone: one interface with
    // two bulk endpoints gives 9 + 9 + 7 + 7 = 32.
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    // In units of 2 mA, so 50 stands for 100 mA.
    uint8_t bMaxPower;
} usb_config_descriptor;
static_assert(sizeof(usb_config_descriptor) == 9, "configuration descriptor");

typedef struct __attribute__((packed)) usb_interface_descriptor_ {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
} usb_interface_descriptor;
static_assert(sizeof(usb_interface_descriptor) == 9, "interface descriptor");

// Unpacked, the 16-bit field would round the size up from 7 to 8, and the descriptors that follow
// in a configuration would be read from the wrong offset.
typedef struct __attribute__((packed)) usb_endpoint_descriptor_ {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
} usb_endpoint_descriptor;
static_assert(sizeof(usb_endpoint_descriptor) == 7, "endpoint descriptor");

// Little-endian 16-bit fields of byte buffers.
inline uint16_t usb_le16(const uint8_t *p) {
    // Reads byte by byte, so p may be odd, but two bytes must be readable: 34 12 gives 0x1234.
    return uint16_t(p[0] | (p[1] << 8));
}
// The inverse of usb_le16: 0x1234 is stored as 34 12, the first cast dropping the high byte.
inline void usb_putLe16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
