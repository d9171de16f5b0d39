// The image encoder (see encoder.h). Header text goes into static buffers,
// the JPEG stream and the flipped BMP rows into a borrowed frame buffer;
// the encoder allocates nothing itself.
#include "Norvane/encoder/encoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "IJP/ijp.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "hal/camera.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Turns a captured image into raw bytes, PGM, JPEG, BMP or a text dump and hands the result to a
// sender callback in pieces. The public calls check their arguments and choose the encoding from
// sendType. JPEG, BMP and the raw field of a two-field camera need a second frame, which
// borrowWorking captures and finishWorking gives back or holds for the caller. Headers, text lines
// and the capture request live in static buffers without a lock here, so one encoding must end
// before the next begins.
const char *const kFile = "encoder.cpp";

int sendType = encodeType_raw;
// 0 or 1 picks that field of the scene, 2 the scene's preferred field. encoder_setParam keeps it
// in this range, and sendRawField uses it as an index unchecked.
int sendField = 2;
int jpegQuality_percent = 100;
int jpeg_smoothing = 30;
bool includeDecodeData = true;
uint32_t moduleNumber = 0;

char commonHeader[encoder_commonHeaderSize];
// The scene's AGC block, written whole here and then put into the header
// (or left out when the header has no room for it).
char agcBlock[agcMode_maxInfoBytes];
uint8_t bmpHeader[encoder_bmpHeaderSize];
char line[160];
char hexPiece[encoder_dumpPieceChars + 1];

// The working capture of a JPEG, BMP or raw field send.
bool holdNext = false;
// At most one borrowed image is held between calls; finishWorking releases the older one before it
// stores a new one.
CaptureImage_ *held = nullptr;
CaptureDescriptor_ workDesc;
CaptureForm_ workForm;

// Logs a failed condition and returns it, so the caller must still leave by itself.
bool check(bool ok, const char *expr, int lineNo) {
    if (!ok)
        log_assertionFailure(expr, kFile, lineNo, false);
    return ok;
}

// ---- text --------------------------------------------------------------------------

// Appends whole lines to a bounded text; a line that does not fit is left
// out (and so is everything after it that does not fit either).
struct Cursor {
    // Where the next text goes, on the terminator of the text so far; end is one past the last
    // usable byte.
    char *at;
    char *end;
};

void put(Cursor &c, const char *format, ...) {
    // Without this test a cursor at or past the end would give a huge unsigned room below.
    if (c.at >= c.end)
        return;
    va_list args;
    va_start(args, format);
    size_t room = size_t(c.end - c.at);
    int n = std::vsnprintf(c.at, room, format, args);
    va_end(args);
    // The terminator needs a byte as well: ten characters do not fit a room of ten. The cursor
    // stays put after a miss, so a later, shorter line can still go in.
    if (n < 0 || size_t(n) >= room) {
        *c.at = 0; // not whole: left out
        return;
    }
    c.at += n;
}

// Addresses as the chip sees them, so that a header is the same on every
// run of the simulated reader.
unsigned long addressOf(const void *p) {
    return p ? static_cast<unsigned long>(hw_chipAddr(p)) : 0ul;
}

// A text of the reader information, or `fallback`.
const char *readerText(int index, const char *fallback) {
    uintptr_t v = 0;
    // A failed read, a null and an all-ones value each select the fallback, so the result can go
    // straight to a %s as long as the fallback is not null.
    if (owner_readerInfo.getParam(index, &v) != 0 || v == 0 || v == uintptr_t(-1))
        return fallback;
    return reinterpret_cast<const char *>(v);
}

int decoderValue(int index) {
    // Starts at 0, so a parameter that the call leaves unset is printed as 0.
    intptr_t v = 0;
    decoderVZ_getParam(index, &v);
    return int(v);
}

void fieldLines(Cursor &c, const AgcImageField_ &f) {
    put(c, "# \t\t<pixels>0x%lx</pixels>\r\n", addressOf(f.pixels));
    put(c, "# \t\t<X>%d</X>\r\n", int(f.x));
    put(c, "# \t\t<Y>%d</Y>\r\n", int(f.y));
    put(c, "# \t\t<width>%d</width>\r\n", int(f.width));
    put(c, "# \t\t<height>%d</height>\r\n", int(f.height));
    put(c, "# \t\t<size>%d</size>\r\n", int(f.size));
    put(c, "# \t\t<fullImageWidth>%d</fullImageWidth>\r\n", int(f.fullImageWidth));
}

void windowLines(Cursor &c, int x, int y, int width, int height) {
    put(c, "# \t\t\t<X>%d</X>\r\n", x);
    put(c, "# \t\t\t<Y>%d</Y>\r\n", y);
    put(c, "# \t\t\t<width>%d</width>\r\n", width);
    put(c, "# \t\t\t<height>%d</height>\r\n", height);
}

// Clamped to 0 to 2, because the result bounds the index into the scene's fields, which are used
// here as a pair.
int numFields() {
    int n = camera_getNumFields();
    return n < 0 ? 0 : (n > 2 ? 2 : n);
}

// ---- pieces ----------------------------------------------------------------------------

int sendText(EncoderSender sender, const char *text) {
    // The terminator is not sent.
    return sender(reinterpret_cast<const uint8_t *>(text), uint32_t(std::strlen(text)));
}

// A line longer than 159 characters is cut, not left out as put would do. The text sits in the
// shared static buffer, so it lasts only until the next sendLine.
void sendLine(EncoderSender sender, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sendText(sender, line);
}

// The AGC mode's console lines go to the sender of the dump under way.
EncoderSender dbgSender = nullptr;
// The callback receives no sender of its own, so it takes the one sendDebugPgmBuffer stored for
// the length of the call; with none stored the line is dropped.
void forwardDbgLine(const char *text, int length) {
    if (dbgSender && length > 0)
        dbgSender(reinterpret_cast<const uint8_t *>(text), uint32_t(length));
}

// The image's pixels lie whole in the buffer.
bool fitsBuffer(const CaptureImage_ *img, const CaptureBuffer_ *buf) {
    // One byte per pixel. The product is taken in 64 bits, since 65536 by 65536 would wrap to 0 in
    // 32 and pass the size test. Negative sides are refused in the return expression.
    uint64_t need = uint64_t(uint32_t(img->capture.woi.width)) * uint32_t(img->capture.woi.height);
    return img->capture.woi.width >= 0 && img->capture.woi.height >= 0 && buf->camImage &&
           buf->camImage->pixels.buf && need <= buf->camImage->pixels.size;
}

// ---- the working buffer -----------------------------------------------------------------

// A blocking one-shot raw capture of both fields over `woi` under the
// image's scene: its image with a first buffer, or null (the request freed).
CaptureImage_ *borrowWorking(CaptureImage_ *img, const Rectangle *woi) {
    capture_initCaptureDescriptor(&workDesc, capture_typeRaw_bit, capture_Both_Fields);
    // Without a window the descriptor keeps the one capture_initCaptureDescriptor gave it.
    if (woi)
        workDesc.woi = *woi;
    capture_initCaptureForm(&workForm, &workDesc, -1);
    CaptureImage_ *work = capture_getImage(&workForm, img->scene, false);
    if (!work)
        return nullptr;
    CaptureBuffer_ *b = capture_firstBuffer(work);
    // Checked once here, so callers use the first buffer and its pixels without testing them
    // again. On failure the request is freed, and the caller has nothing to give back.
    if (!b || !b->camImage || !b->camImage->pixels.buf) {
        capture_freeRequestFromImg(work);
        return nullptr;
    }
    capture_lockBuffer(b);
    return work;
}

void giveBack(CaptureImage_ *work) {
    // The buffers are unlocked while the image still belongs to us; after the request is freed its
    // list must not be walked.
    for (list_head *p = work->images.next; p != &work->images; p = p->next)
        capture_unlockBuffer(list_entry(p, CaptureBuffer_, node));
    capture_freeRequestFromImg(work);
}

// The end of an encoding that borrowed `work`: given back now, or held for
// the caller.
void finishWorking(CaptureImage_ *work) {
    // Reached only after a successful encoding, since the error paths call giveBack directly. An
    // earlier held image therefore stays locked through the new borrowing and is released only at
    // this point.
    if (holdNext) {
        encoder_releaseWorkingBuffer();
        held = work;
    } else {
        giveBack(work);
    }
}

// ---- the property header --------------------------------------------------------------

char *headerInto(Cursor &c, CaptureImage_ *image) {
    // Each line written here starts with '#', which makes it a comment in a PGM file, where this
    // text stands between the magic and the size. A new line without it would be read as part of
    // the image header. Lines that find no room are dropped one by one, so even the closing tag
    // can be absent.
    const Capture_Info_ &ci = image->capture;
    SceneRequest_ *scene = image->scene;
    put(c, "# <property>\r\n");
    put(c, "# \t<UnitSerialNo>%s</UnitSerialNo>\r\n", readerText(2, "0000000000"));
    put(c, "# \t<FirmwareVersion>%s</FirmwareVersion>\r\n", readerText(8, ""));
    put(c, "# \t<ImageWidth>%d</ImageWidth>\r\n", int(ci.winSizeReq.width));
    put(c, "# \t<ImageHeight>%d</ImageHeight>\r\n", int(ci.winSizeReq.height));
    put(c, "# \t<ImageX>%d</ImageX>\r\n", int(ci.winSizeReq.x));
    put(c, "# \t<ImageY>%d</ImageY>\r\n", int(ci.winSizeReq.y));
    put(c, "# \t<ImageSize>%lu</ImageSize>\r\n", static_cast<unsigned long>(ci.size));
    put(c, "# \t<capture>%lu</capture>\r\n", static_cast<unsigned long>(ci.captureTime_ms));
    put(c, "# \t<decodeInfo>\r\n");
    put(c, "# \t\t<decoderVersion>%s</decoderVersion>\r\n", readerText(7, decoder_getRevision()));
    put(c, "# \t\t<decodeField>%d</decodeField>\r\n", scene ? scene->decodeFoi : -1);
    put(c, "# \t\t<decodeStatus>%d</decodeStatus>\r\n", decoderValue(261));
    put(c, "# \t\t<decodeTimeLimit>%d</decodeTimeLimit>\r\n", decoderValue(13));
    put(c, "# \t\t<decodeTime>%d</decodeTime>\r\n", decoderValue(262));
    Decoder_Decodes *results = decoder_getResultsBuffer();
    int count = results ? results->count : 0;
    put(c, "# \t\t<decodeCount>%d</decodeCount>\r\n", count);
    // A count above 0 also proves that results is not null.
    if (includeDecodeData && count > 0 && results->decodeBuffer[0].valid) {
        const Decoder_DecodeBuffer &first = results->decodeBuffer[0];
        int n = first.stringLength < encoder_decodeDataChars ? first.stringLength
                                                             : encoder_decodeDataChars;
        // A negative precision counts as none at all in printf, and the whole string would be
        // printed.
        if (n < 0)
            n = 0;
        put(c, "# \t\t<decodeData>%.*s</decodeData>\r\n", n, first.string);
    }
    put(c, "# \t\t<doCellphoneDetection>%d</doCellphoneDetection>\r\n",
        image->decodeInfo.doCellphoneDetection);
    put(c, "# \t\t<detectCellphone>%d</detectCellphone>\r\n", image->decodeInfo.detectCellphone);
    put(c, "# \t\t<decodeSettings>%s</decodeSettings>\r\n", "");
    put(c, "# \t</decodeInfo>\r\n");
    if (scene && scene->preferredField) {
        const AgcImageField_ &pf = *scene->preferredField;
        put(c, "# \t<bestField>\r\n");
        fieldLines(c, pf);
        put(c, "# \t\t<dwoi>\r\n");
        windowLines(c, int(pf.dwoi.x), int(pf.dwoi.y), int(pf.dwoi.width), int(pf.dwoi.height));
        put(c, "# \t\t</dwoi>\r\n");
        if (pf.region) {
            put(c, "# \t\t<region>\r\n");
            windowLines(c, int(pf.x), int(pf.y), int(pf.width), int(pf.height));
            put(c, "# \t\t\t<resolution>%ld</resolution>\r\n", long(pf.region->resolution));
            put(c, "# \t\t</region>\r\n");
        }
        put(c, "# \t</bestField>\r\n");
    }
    if (scene) {
        // Only as many fields as the camera has are listed, unlike the text dump, which prints
        // both.
        for (int i = 0; i < numFields(); ++i) {
            put(c, "# \t<Field%d>\r\n", i);
            fieldLines(c, scene->fields[i]);
            put(c, "# \t</Field%d>\r\n", i);
        }
    }
    if (scene && scene->agcMode && scene->agcMode->sendInfo) {
        // The block starts as an empty string, so a mode that writes nothing adds nothing. The
        // callback gets no size, so its text has to fit agcMode_maxInfoBytes. As put takes it in
        // one call, it goes in whole or not at all.
        char *cursor = agcBlock;
        agcBlock[0] = 0;
        scene->agcMode->sendInfo(scene, &cursor, &image->agcInfo);
        put(c, "%s", agcBlock);
    }
    put(c, "# \t<DPM>\r\n");
    put(c, "# \t\t<dpmDotPeenDL>%d</dpmDotPeenDL>\r\n", decoderValue(35));
    put(c, "# \t\t<dpmDotPeenLD>%d</dpmDotPeenLD>\r\n", decoderValue(36));
    put(c, "# \t\t<dpmLaserChem>%d</dpmLaserChem>\r\n", decoderValue(37));
    put(c, "# \t</DPM>\r\n");
    put(c, "# </property>\r\n");
    return c.at;
}

// ---- the encodings ----------------------------------------------------------------------

int pgmEncode(CaptureImage_ *img, CaptureBuffer_ *buf, EncoderSender sender) {
    if (!fitsBuffer(img, buf))
        return ERR_BUFF;
    // fitsBuffer has refused negative sides, so the casts to unsigned further down keep their
    // values.
    int w = img->capture.woi.width, h = img->capture.woi.height;
    // Room for the size line is kept back from the property header.
    Cursor c{commonHeader, commonHeader + sizeof commonHeader - 32};
    put(c, "P5\r\n");
    headerInto(c, img);
    // Gives the 32 reserved bytes back. The size line needs at most 28 characters and a
    // terminator, with two ten-digit sides, so it fits even after a property header that filled
    // its share. For 1280 by 960 it takes 15 bytes.
    c.end = commonHeader + sizeof commonHeader;
    put(c, "%d %d\r\n255\r\n", w, h);
    sender(reinterpret_cast<const uint8_t *>(commonHeader), uint32_t(c.at - commonHeader));
    sender(buf->camImage->pixels.buf, uint32_t(w) * uint32_t(h));
    return 0;
}

int jpegEncode(CaptureImage_ *img, CaptureBuffer_ *buf, EncoderSender sender) {
    if (!fitsBuffer(img, buf))
        return ERR_BUFF;
    int w = img->capture.woi.width, h = img->capture.woi.height;
    CaptureImage_ *work = borrowWorking(img, nullptr);
    if (!work)
        return ERR_NOMEM;
    CameraImage *out = capture_firstBuffer(work)->camImage;
    uint32_t written = 0;
    // Each step runs only if the one before returned 0, and r carries the first error to the end.
    // The output limit is the size of the borrowed frame's pixel buffer.
    int r = initJpegCompression(w, h, out->pixels.buf, out->pixels.size, ijp_colourGrey,
                                jpegQuality_percent, jpeg_smoothing);
    if (r == 0)
        r = startCompress();
    if (r == 0) {
        // The property text goes in as a JPEG comment, after the start of compression and before
        // the image data. It has the whole buffer, as no size line follows.
        Cursor c{commonHeader, commonHeader + sizeof commonHeader};
        headerInto(c, img);
        r = writeMarkerComment(commonHeader);
    }
    if (r == 0)
        r = compressJpeg(buf->camImage->pixels.buf, buf->camImage->pixels.size, w, h, &written,
                         ijp_colourGrey);
    // Called after a failed step too, before the working frame that receives the stream can be
    // given back.
    finishJpegCompression();
    if (r != 0) {
        giveBack(work);
        return r;
    }
    // The image keeps its pixel count: the stream's length is the piece's.
    sender(out->pixels.buf, written);
    // Only after the send, because the stream lies in the working frame. A sender that keeps the
    // pointer beyond its call needs encoder_holdWorkingBuffer beforehand.
    finishWorking(work);
    return 0;
}

// Least significant byte first whatever the processor's order, as BMP wants: 0x00000436 becomes 36
// 04 00 00.
void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int bmpEncode(CaptureImage_ *img, CaptureBuffer_ *buf, EncoderSender sender) {
    if (!fitsBuffer(img, buf))
        return ERR_BUFF;
    uint32_t w = uint32_t(img->capture.woi.width), h = uint32_t(img->capture.woi.height);
    // BMP rows are padded to a multiple of four bytes: 641 becomes 644, and 640 stays.
    uint32_t rowLen = (w + 3u) & ~3u;
    uint64_t dataSize = uint64_t(rowLen) * h;
    CaptureImage_ *work = borrowWorking(img, nullptr);
    if (!work)
        return ERR_NOMEM;
    CameraImage *out = capture_firstBuffer(work)->camImage;
    // The padding can make the result larger than the image: 641 by 480 has 307680 pixels but
    // needs 644 * 480 = 309120 bytes.
    if (dataSize > out->pixels.size) {
        giveBack(work);
        return ERR_BUFF;
    }
    const uint8_t *src = buf->camImage->pixels.buf;
    uint8_t *dst = out->pixels.buf;
    // A positive height in a BMP means that the bottom row comes first, so output row 0 is source
    // row h - 1. The padding is zeroed, or bytes of the borrowed capture would go out with the
    // image.
    for (uint32_t r = 0; r < h; ++r) {
        uint8_t *row = dst + size_t(r) * rowLen;
        std::memcpy(row, src + size_t(h - 1 - r) * w, w);
        std::memset(row + w, 0, rowLen - w);
    }
    // The fields not set below, such as compression and resolution, rely on this zero, and so does
    // the fourth byte of each palette entry.
    std::memset(bmpHeader, 0, sizeof bmpHeader);
    bmpHeader[0] = 'B';
    bmpHeader[1] = 'M';
    put32(bmpHeader + 2, uint32_t(encoder_bmpHeaderSize + dataSize));
    put32(bmpHeader + 10, encoder_bmpHeaderSize);
    put32(bmpHeader + 14, 40);
    put32(bmpHeader + 18, w);
    put32(bmpHeader + 22, h);
    // Two 16-bit fields in one store: the low half is 1 plane, the high half 8 bits per pixel.
    put32(bmpHeader + 26, 0x00080001u);
    put32(bmpHeader + 34, uint32_t(dataSize));
    // A grey palette, entry k being k in all three colours, so pixel bytes can serve as indices
    // unchanged. It runs from byte 54 to 54 + 4 * 256 = 1078, which the header buffer must hold.
    for (int k = 0; k < 256; ++k) {
        uint8_t *e = bmpHeader + 54 + 4 * k;
        e[0] = e[1] = e[2] = uint8_t(k);
    }
    sender(bmpHeader, encoder_bmpHeaderSize);
    sender(dst, uint32_t(dataSize));
    finishWorking(work);
    return 0;
}

int sendRawField(CaptureImage_ *img, EncoderSender sender) {
    CaptureBuffer_ *first = capture_firstBuffer(img);
    // A camera with a single field has nothing to pick, so the whole window is sent straight from
    // the image and no frame is borrowed.
    if (camera_getNumFields() < 2) {
        if (!first || !fitsBuffer(img, first))
            return ERR_BUFF;
        sender(first->camImage->pixels.buf,
               uint32_t(img->capture.woi.width) * uint32_t(img->capture.woi.height));
        return 0;
    }
    SceneRequest_ *scene = img->scene;
    if (!scene)
        return ERR_NODATA;
    // This points at the scene's own structure, not at a copy, so its contents can change with the
    // next capture.
    AgcImageField_ *field = sendField == 2 ? scene->preferredField : &scene->fields[sendField];
    if (!field)
        return ERR_NODATA;
    CaptureImage_ *work = borrowWorking(img, &img->capture.woi);
    if (!work)
        return ERR_NOMEM;
    // The capture bound the scene again: the field now lies in the
    // working buffer.
    CameraImage *out = capture_firstBuffer(work)->camImage;
    uint8_t *base = out->pixels.buf;
    uint64_t size = out->pixels.size;
    // Read after the borrowing on purpose: values taken earlier would describe the previous
    // binding. The pixels sent are thus those of the new capture, not of img.
    uint32_t width = field->width, height = field->height, stride = field->fullImageWidth;
    // A field that begins before the working buffer gets size + 1, which the next test refuses.
    uint64_t fieldStart = field->pixels >= base ? uint64_t(field->pixels - base) : size + 1;
    // The end of the last row counts, not a full stride. With width 640, height 480, stride 1280
    // and a start at 640, the end is 640 + 479 * 1280 + 640 = 614400, exactly a 1280 by 480
    // buffer. The field's own size is checked as well, because it is the length sent.
    bool inside = field->pixels && fieldStart <= size &&
                  (height == 0 || fieldStart + uint64_t(height - 1) * stride + width <= size) &&
                  uint64_t(width) * height <= size && field->size <= size;
    if (!inside) {
        giveBack(work);
        return ERR_BUFF;
    }
    // Packs the rows together at the front of the working buffer. A row can overlap its own
    // target, for instance when the field starts 100 bytes in, hence memmove. Going upwards keeps
    // rows not yet moved intact as long as the stride is at least the width.
    for (uint32_t r = 0; r < height; ++r)
        std::memmove(base + size_t(r) * width, field->pixels + size_t(r) * stride, width);
    sender(base, field->size);
    finishWorking(work);
    return 0;
}

// The text dump of one buffer.
int sendDebugPgmBuffer(CaptureImage_ *img, CaptureBuffer_ *buf, EncoderSender sender) {
    SceneRequest_ *scene = img->scene;
    const CameraImage *cam = buf->camImage;
    // Without a camera image the dump still sends its headers and both pixel markers, with no
    // digits between them.
    uint32_t bytes = cam ? cam->pixels.size : 0;
    sendText(sender, "\r\n--- PGM Header\r\nP5\r\n");
    sendLine(sender, "#  width %d\r\n", int(img->capture.woi.width));
    sendLine(sender, "#  height %d\r\n", int(img->capture.woi.height));
    sendLine(sender, "#  size %ld\r\n", long(img->capture.size));
    sendLine(sender, "#  captureTime_ms %ld\r\n", long(img->capture.captureTime_ms));
    sendLine(sender, "#  buffer size %d\r\n", int(bytes));
    sendLine(sender, "#  decodeTime_ms %ld\r\n", long(img->decodeInfo.decodeTime_ms));
    sendLine(sender, "#scene:        0x%lx\r\n", addressOf(scene));
    if (scene) {
        AgcImageField_ *pf = scene->preferredField;
        sendLine(sender, "# bestField    0x%lx\r\n", addressOf(pf));
        if (pf) {
            sendLine(sender, "#   pixels     0x%lx\r\n", addressOf(pf->pixels));
            sendLine(sender, "#   x      %d\r\n", int(pf->x));
            sendLine(sender, "#   y     %d\r\n", int(pf->y));
            sendLine(sender, "#   width      %d\r\n", int(pf->width));
            sendLine(sender, "#   height     %d\r\n", int(pf->height));
            sendLine(sender, "#   size       %d\r\n", int(pf->size));
            sendLine(sender, "#   fullImageWidth  %d\r\n", int(pf->fullImageWidth));
            sendLine(sender, "# dwoi         0x%lx\r\n", addressOf(&pf->dwoi));
            sendLine(sender, "#   x          %d\r\n", int(pf->dwoi.x));
            sendLine(sender, "#   y          %d\r\n", int(pf->dwoi.y));
            sendLine(sender, "#   width      %d\r\n", int(pf->dwoi.width));
            sendLine(sender, "#   height     %d\r\n", int(pf->dwoi.height));
            if (pf->region) {
                sendLine(sender, "# region       0x%lx\r\n", addressOf(&pf->region));
                sendLine(sender, "#   x          %d\r\n", int(pf->x));
                sendLine(sender, "#   y          %d\r\n", int(pf->y));
                sendLine(sender, "#   width      %d\r\n", int(pf->width));
                sendLine(sender, "#   height     %d\r\n", int(pf->height));
                sendLine(sender, "#   resolution %ld\r\n", long(pf->region->resolution));
            }
        }
        sendLine(sender, "# field[0]       0x%lx\r\n", addressOf(&scene->fields[0]));
        for (int f = 0; f < 2; ++f) {
            const AgcImageField_ &fd = scene->fields[f];
            sendLine(sender, "#   pixels     0x%lx\r\n", addressOf(fd.pixels));
            sendLine(sender, "#   width      %d\r\n", int(fd.width));
            sendLine(sender, "#   height     %d\r\n", int(fd.height));
            sendLine(sender, "#   size       %d\r\n", int(fd.size));
            sendLine(sender, "#   fullImageWidth  %d\r\n", int(fd.fullImageWidth));
        }
        if (scene->agcMode && scene->agcMode->dbgSendInfo) {
            // Set only around the call, so a console line that arrives later finds no sender and
            // is dropped.
            dbgSender = sender;
            scene->agcMode->dbgSendInfo(scene, forwardDbgLine);
            dbgSender = nullptr;
        }
    }
    // These are the camera's dimensions; the window of this image is in the width and height lines
    // above.
    sendLine(sender, "%d %d\r\n255\r\n", camera_getWidth(), camera_getHeight());
    sendText(sender, "\r\n--- Start pixel buffer\r\n");
    static const char digits[] = "0123456789ABCDEF";
    const uint8_t *p = cam ? cam->pixels.buf : nullptr;
    uint32_t pieces = 0;
    for (uint32_t at = 0; p && at < bytes;) {
        // Two digits per byte, so a piece covers half as many bytes as it has characters, and the
        // last one takes what is left.
        uint32_t n =
            bytes - at < encoder_dumpPieceChars / 2 ? bytes - at : encoder_dumpPieceChars / 2;
        for (uint32_t k = 0; k < n; ++k) {
            // High digit first: 0xA7 becomes 'A' and '7'. The piece is sent by length and needs no
            // terminator.
            hexPiece[2 * k] = digits[p[at + k] >> 4];
            hexPiece[2 * k + 1] = digits[p[at + k] & 15];
        }
        sender(reinterpret_cast<const uint8_t *>(hexPiece), 2 * n);
        at += n;
        // A pause after each piece gives other tasks time during a long dump. The dot after every
        // fourth piece shows progress on the console.
        os_sleep_ms(1);
        if (++pieces % 4 == 0)
            utility_printStrNoCR(".");
    }
    sendText(sender, "\r\n--- End pixel buffer\r\n");
    return 0;
}

// Serves a type that is not in the list and also JPEG when ijp_available says no.
int unknownType() {
    utility_printDecimal(sendType, "Unknown sendType ");
    return ERR_NOTSUPP;
}

// The encodings of one buffer by encode type.
int dumpImageSenderBuffer(CaptureImage_ *img, CaptureBuffer_ *buf, EncoderSender sender,
                          bool useField) {
    if (!check(img != nullptr, "buf->owner", __LINE__))
        return ERR_INVAL;
    // useField matters for the raw type only; the other encodings take the whole image.
    // encoder_sendEncoded passes false, having dealt with the field itself.
    if (useField && sendType == encodeType_raw)
        return sendRawField(img, sender);
    switch (sendType) {
    case encodeType_debugPgm:
        return sendDebugPgmBuffer(img, buf, sender);
    case encodeType_raw:
        if (!fitsBuffer(img, buf))
            return ERR_BUFF;
        sender(buf->camImage->pixels.buf,
               uint32_t(img->capture.woi.width) * uint32_t(img->capture.woi.height));
        return 0;
    case encodeType_pgm:
        return pgmEncode(img, buf, sender);
    case encodeType_jpeg:
        if (!ijp_available())
            return unknownType();
        return jpegEncode(img, buf, sender);
    case encodeType_bmp:
        return bmpEncode(img, buf, sender);
    default:
        return unknownType();
    }
}

} // namespace

// Must agree with the initial values at the top. It leaves a held buffer and the hold request
// alone.
void encoder_init() {
    sendType = encodeType_raw;
    sendField = 2;
    jpegQuality_percent = 100;
    jpeg_smoothing = 30;
    includeDecodeData = true;
}

int encoder_sendEncoded(CaptureImage_ *image, EncoderSender sender, bool useField) {
    if (!check(image != nullptr, "image", __LINE__) ||
        !check(sender != nullptr, "sender", __LINE__))
        return ERR_INVAL;
    int r;
    if (useField && sendType == encodeType_raw) {
        r = sendRawField(image, sender);
    } else if (sendType == encodeType_debugPgm) {
        r = 0;
        // The text dump covers each buffer of the image, while the other types encode the first
        // one only.
        for (list_head *p = image->images.next; p != &image->images; p = p->next)
            sendDebugPgmBuffer(image, list_entry(p, CaptureBuffer_, node), sender);
    } else {
        CaptureBuffer_ *first = capture_firstBuffer(image);
        r = check(first != nullptr, "buf", __LINE__)
                ? dumpImageSenderBuffer(image, first, sender, false)
                : ERR_INVAL;
    }
    // A hold request serves one encoding, whether it succeeded or not, and must be made again for
    // the next.
    holdNext = false;
    return r;
}

int encoder_sendEncodedBuffer(CaptureBuffer_ *buf, EncoderSender sender, bool useField) {
    int r = ERR_INVAL;
    if (check(buf != nullptr, "buf", __LINE__) && check(sender != nullptr, "sender", __LINE__))
        r = dumpImageSenderBuffer(buf->owner, buf, sender, useField);
    holdNext = false;
    return r;
}

// Call it just before the encoding whose pixels must outlive the call, then
// encoder_releaseWorkingBuffer when they have been used. Encodings that borrow no frame leave
// nothing to hold.
void encoder_holdWorkingBuffer() {
    holdNext = true;
}

// Pointers the sender received from the held frame must no longer be used after this. With nothing
// held it does nothing, so calling it twice is harmless.
void encoder_releaseWorkingBuffer() {
    if (held) {
        giveBack(held);
        held = nullptr;
    }
}

// maxLen may be null; the 3 counts letters without the terminator. The names are string literals
// and are not to be freed.
const char *encoder_getEncoding(uint32_t *maxLen) {
    if (maxLen)
        *maxLen = 3;
    switch (sendType) {
    case encodeType_debugPgm:
    case encodeType_pgm:
        return "pgm";
    case encodeType_jpeg:
        return ijp_available() ? "jpg" : "raw";
    case encodeType_bmp:
        return "bmp";
    default:
        return "raw";
    }
}

char *printHeaderInfo(char *cursor, char *end, CaptureImage_ *image) {
    check(image != nullptr, "image", __LINE__);
    // Bad arguments return the cursor unchanged, so a caller that appends piece by piece can go on
    // from the result either way.
    if (!image || !cursor || end <= cursor)
        return cursor;
    Cursor c{cursor, end};
    *cursor = 0;
    // The result points at the terminator, where the next text can be appended.
    return headerInto(c, image);
}

uint32_t encoder_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int encoder_getParam(int index, uintptr_t *out) {
    int32_t v;
    switch (index) {
    case encoderParam_encodeType:
        v = sendType;
        break;
    case encoderParam_jpegQualityPercent:
        v = jpegQuality_percent;
        break;
    case encoderParam_jpegSmoothingPercent:
        v = jpeg_smoothing;
        break;
    case encoderParam_sendField:
        v = sendField;
        break;
    case encoderParam_imgHdrDecodeData:
        v = includeDecodeData ? 1 : 0;
        break;
    default:
        return ERR_NOTSUPP;
    }
    *out = uintptr_t(uint32_t(v));
    return 0;
}

int encoder_setParam(int index, uintptr_t value) {
    uint32_t v = uint32_t(value);
    switch (index) {
    case encoderParam_encodeType:
        // Any value is taken here; an unknown one comes to light at the next encoding, as
        // ERR_NOTSUPP.
        sendType = int32_t(v);
        return 0;
    case encoderParam_jpegQualityPercent:
        // The value is unsigned, so this refuses negative settings too.
        if (v > 100)
            return ERR_INVAL;
        jpegQuality_percent = int(v);
        return 0;
    case encoderParam_jpegSmoothingPercent:
        if (v > 100)
            return ERR_INVAL;
        jpeg_smoothing = int(v);
        return 0;
    case encoderParam_sendField:
        // Out-of-range values become the preferred field instead of an error: -1 arrives as
        // 0xFFFFFFFF and is stored as 2.
        sendField = v > 2 ? 2 : int(v);
        return 0;
    case encoderParam_imgHdrDecodeData:
        includeDecodeData = v != 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Only forgets a held frame without giving it back, so call encoder_releaseWorkingBuffer first if
// one is held.
void encoder_testReset() {
    encoder_init();
    holdNext = false;
    held = nullptr;
    moduleNumber = 0;
}
