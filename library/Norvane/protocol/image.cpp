// Image transfer (see image.h). The encoder hands the encoded bytes piece
// by piece to a sender of this module: in packet mode each piece becomes a
// payload buffer of the one outgoing image message (large pieces by
// reference, small ones copied), in raw mode it goes straight to the host
// port, for a file it is appended to the picture file.
#include "Norvane/protocol/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/encoder/encoder.h"
#include "Norvane/log/log.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/fileSystem.h"
#include "common/main/main.h"
#include "common/os/osCommon.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char *const kFile = "image.cpp";
const char imgName[] = "picture";
const char *const encoderTypeStrings[] = {"DEBUG PGM", "RAW", "PGM", "JPEG", "BMP", "PNG"};
enum { copyLimit = 512, headerTextSize = 96 };

typedef struct ProtocolImageHeader_ {
    int imageType;
    int imageHeight;
    int imageWidth;
    uint32_t imageSize;
} ProtocolImageHeader;

ConnectionProtocolInfo *protoInfo = nullptr;
uint32_t lostPieces = 0;
char fileName[sizeof imgName + imgNumLen + 5];
const char *saveName = nullptr; // the picture file being written

// ---- senders ------------------------------------------------------------------------

// One piece of an image message: referenced where it lies when longer
// than 512 bytes (the encoder keeps such pieces valid until the message
// has left), else copied.
int imageSender(const uint8_t *data, uint32_t length) {
    if (!protoInfo)
        return ERR_NOMEM;
    ConnectionPayloadBuffer *b;
    if (length > copyLimit) {
        b = static_cast<ConnectionPayloadBuffer *>(mallocWrap(sizeof *b));
        if (b)
            b->payload = const_cast<uint8_t *>(data);
    } else {
        b = static_cast<ConnectionPayloadBuffer *>(mallocWrap(sizeof *b + length + 1));
        if (b) {
            b->payload = reinterpret_cast<uint8_t *>(b + 1);
            std::memcpy(b->payload, data, length);
        }
    }
    if (!b) {
        utility_printStr("imageSender: no memory for a piece");
        ++lostPieces;
        return ERR_NOMEM;
    }
    b->isMalloc = true; // the record is ours to free
    b->size = length;
    list_init(&b->node);
    list_addTail(&b->node, &protoInfo->payloadList);
    return 0;
}

// Gives back the payload records of a message that is not sent.
void discardMessage(ConnectionProtocolInfo *m) {
    os_enterCriticalSection();
    while (!list_empty(&m->payloadList)) {
        list_head *n = m->payloadList.next;
        list_del(n);
        ConnectionPayloadBuffer *b = list_entry(n, ConnectionPayloadBuffer, node);
        if (b->isMalloc)
            freeWrap(b);
    }
    os_exitCriticalSection();
    m->payloadLength = 0;
}

uint32_t retryLimit_ms() {
    uintptr_t ms = 0;
    comm_getParam(commParam_connectionRetry, &ms);
    return ms ? uint32_t(ms) : 1;
}

// One piece straight to the host port, by the comm mode.
int senderComm(const uint8_t *data, uint32_t length) {
    uintptr_t mode = commMode_notSet;
    main_getParam(0, &mode);
    switch (CommMode(mode)) {
    case commMode_uart: {
        wdt_log("senderComm", __LINE__, 1);
        wdt_pet();
        int r = commHost ? comm_write(commHost, data, length) : ERR_NODEV;
        os_sleep_ms(55);
        if (r != 0)
            utility_printStr("Full******************************");
        return r;
    }
    case commMode_usbCdc:
        return usbCdc_sendDirect(data, length);
    case commMode_usbVcom:
        return usbVcom_sendDirect(data, length);
    case commMode_usbHidVendor: {
        // The report pipe refuses while it is full: retry every 5 ms, but
        // not for longer than the connection-retry time.
        if (!commHost)
            return ERR_NODEV;
        uint32_t limit = retryLimit_ms();
        for (uint32_t waited = 0;; waited += 5) {
            int r = comm_write(commHost, data, length);
            if (r == 0 || waited >= limit)
                return r;
            os_sleep_ms(5);
        }
    }
    default:
        return 0;
    }
}

// One piece appended to the picture file, through a copy in RAM.
int fileSender(const uint8_t *data, uint32_t length) {
    if (!saveName)
        return ERR_NODEV;
    uint8_t *copy = static_cast<uint8_t *>(mallocWrap(length ? length : 1));
    if (!copy) {
        ++lostPieces;
        return ERR_NOMEM;
    }
    std::memcpy(copy, data, length);
    int r = fileSystem_appendFile(saveName, copy, length);
    freeWrap(copy);
    if (r != 0)
        ++lostPieces;
    return r;
}

// ---- encoding through a sender -------------------------------------------------------

int encode(CaptureImage_ *image, CaptureBuffer_ *buffer, bool useField, EncoderSender sender) {
    return buffer ? encoder_sendEncodedBuffer(buffer, sender, useField)
                  : encoder_sendEncoded(image, sender, useField);
}

int sendImage(CaptureImage_ *image, CaptureBuffer_ *buffer, bool useField) {
    switch (protocol_getMode()) {
    case protocolMode_raw:
        return encode(image, buffer, useField, senderComm);
    case protocolMode_packet: {
        uintptr_t type = 0;
        encoder_getParam(encoderParam_encodeType, &type);
        ProtocolImageHeader_ header{int(type), image->capture.woi.height, image->capture.woi.width,
                                    uint32_t(image->capture.woi.width) *
                                        uint32_t(image->capture.woi.height)};
        const char *name = header.imageType >= 0 && header.imageType <= 5
                               ? encoderTypeStrings[header.imageType]
                               : "";
        char text[headerTextSize];
        int n = std::snprintf(text, sizeof text,
                              "<IMAGE TYPE = \"%s\" WIDTH = \"%d\" HEIGHT = \"%d\" />", name,
                              header.imageWidth, header.imageHeight);
        if (n < 0 || size_t(n) >= sizeof text)
            return ERR_SIZE;
        ConnectionProtocolInfo *m = protocol_allocConnectionProto(size_t(n));
        if (!m)
            return ERR_NOMEM;
        ConnectionPayloadBuffer *first =
            list_entry(m->payloadList.prev, ConnectionPayloadBuffer, node);
        std::memcpy(first->payload, text, size_t(n));
        protoInfo = m;
        lostPieces = 0;
        encoder_holdWorkingBuffer();
        int r = encode(image, buffer, useField, imageSender);
        protoInfo = nullptr;
        if (r == 0 && lostPieces)
            r = ERR_NOMEM;
        if (r != 0) {
            discardMessage(m);
            encoder_releaseWorkingBuffer();
            return r;
        }
        size_t total = 0;
        for (list_head *p = m->payloadList.next; p != &m->payloadList; p = p->next)
            total += list_entry(p, ConnectionPayloadBuffer, node)->size;
        m->protocol = connection_payloadTypeImage;
        m->payloadLength = total;
        m->pktInfo->dstAdr.value = broadcastHost;
        r = protocol_sendConnectionPacket(m);
        // The pieces in the working buffer have left with the message.
        encoder_releaseWorkingBuffer();
        return r;
    }
    default:
        return 0;
    }
}

int saveImage(CaptureImage_ *image, CaptureBuffer_ *buffer, bool useField) {
    const char *name = protocol_nextPictureName();
    int r = fileSystem_writeFile(name, nullptr, 0);
    if (r != 0)
        return r;
    saveName = name;
    lostPieces = 0;
    r = encode(image, buffer, useField, fileSender);
    saveName = nullptr;
    if (r == 0 && lostPieces)
        r = ERR_DEVIO;
    if (r != 0)
        fileSystem_eraseFile(name); // no half picture is left behind
    return r;
}

bool allDigits(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

void protocol_imageInit() {
    protoInfo = nullptr;
    lostPieces = 0;
    saveName = nullptr;
}

bool protocol_cropImage(CaptureImage_ *image, const Rectangle *window) {
    if (!image || !window || !capture_firstBuffer(image))
        return false;
    int64_t W = image->capture.woi.width, H = image->capture.woi.height;
    int64_t x = window->x, y = window->y;
    int64_t w = window->width == -1 ? W - x : window->width;
    int64_t h = window->height == -1 ? H - y : window->height;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > W || y + h > H)
        return false;
    CaptureBuffer_ *b = capture_firstBuffer(image);
    if (!b->camImage || !b->camImage->pixels.buf || uint64_t(W * H) > b->camImage->pixels.size)
        return false;
    uint8_t *pixels = b->camImage->pixels.buf;
    for (int64_t row = 0; row < h; ++row)
        std::memmove(pixels + row * w, pixels + x + (y + row) * W, size_t(w));
    image->capture.woi.width = int32_t(w);
    image->capture.woi.height = int32_t(h);
    image->capture.size = uint32_t(w * h);
    return true;
}

int protocol_sendImage(CaptureImage_ *image, CaptureBuffer_ *buffer, bool useField) {
    if (!image) {
        log_assertionFailure("image", kFile, __LINE__, false);
        return ERR_INVAL;
    }
    protocol_cropImage(image, protocol_getCropParams());
    switch (protocol_getImageDestination()) {
    case imageDestination_host:
        return sendImage(image, buffer, useField);
    case imageDestination_file:
        return saveImage(image, buffer, useField);
    case imageDestination_hostAndFile: {
        // Both are tried; the first failure is the answer.
        int sent = sendImage(image, buffer, useField);
        int saved = saveImage(image, buffer, useField);
        return sent < 0 ? sent : saved;
    }
    default:
        return 0;
    }
}

int protocol_handleImage(ConnectionProtocolInfo *) {
    return 0;
}

bool protocol_isPictureName(const char *name) {
    size_t prefix = sizeof imgName - 1;
    if (!name || std::strncmp(name, imgName, prefix) != 0)
        return false;
    const char *digits = name + prefix;
    if (std::strlen(digits) < imgNumLen + 1 || !allDigits(digits, imgNumLen) ||
        digits[imgNumLen] != '.')
        return false;
    return std::strlen(digits + imgNumLen + 1) <= 3;
}

int protocol_eraseImages() {
    // The listing starts again after every erase (a volume that keeps a
    // file it erased ends the loop by its count).
    for (int erased = 0; erased < 1000000; ++erased) {
        const char *found = nullptr;
        for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext())
            if (protocol_isPictureName(n)) {
                found = n;
                break;
            }
        if (!found)
            return 0;
        char name[fileSystem_maxNameSize + 1];
        std::snprintf(name, sizeof name, "%s", found);
        if (fileSystem_eraseFile(name) != 0)
            return 0;
    }
    return 0;
}

const char *protocol_nextPictureName() {
    unsigned long expected = 0;
    size_t prefix = sizeof imgName - 1;
    for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext()) {
        if (std::strncmp(n, imgName, prefix) != 0)
            continue;
        unsigned long number = std::strtoul(n + prefix, nullptr, 10);
        if (number != expected)
            break;
        ++expected;
    }
    std::snprintf(fileName, sizeof fileName, "%s%06lu.%s", imgName, expected % 1000000ul,
                  encoder_getEncoding(nullptr));
    return fileName;
}
