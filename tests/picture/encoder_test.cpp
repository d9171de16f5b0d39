// The image encoder on images captured from the simulated sensor: the
// pieces each encoding hands its sender, the property header, the BMP
// layout, the text dump's pacing, JPEG streams read back by libjpeg, the
// settings, and a working buffer kept for a sender that holds pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "IJP/ijp.h"
#include "Norvane/capture/capture.h"
#include "Norvane/encoder/encoder.h"
#include "camera_support.h"
#include "capture_support.h"
#include "kxerrors.h"

#ifndef KX_NO_IMAGE_CODECS
#include <csetjmp>
extern "C" {
#include <jpeglib.h>
}
#endif

namespace {

// Keeps both the address a piece was sent from and a copy of its content. The copy stays valid
// whatever happens to the encoder's buffer, while the address lets a test look at that memory
// again after the send.
struct Piece {
    const uint8_t *at;
    std::vector<uint8_t> bytes;
};
// The sender callback takes no context argument, so it collects into this shared list. SetUp
// empties it, and a test that looks at a second send clears it first.
std::vector<Piece> pieces;

// The sender handed to the encoder. It copies the bytes during the call, so most tests don't
// depend on how long the encoder keeps them, and it returns 0 to report success.
int record(const uint8_t *data, uint32_t length) {
    pieces.push_back(Piece{data, std::vector<uint8_t>(data, data + length)});
    return 0;
}

std::string text(const Piece &p) {
    return std::string(p.bytes.begin(), p.bytes.end());
}

// A scene of grey steps: pixel (x, y) is (x + 3 y) mod 251.
SimImage ramp() {
    SimImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    // The values run from 0 to 250 and repeat every 251 pixels, so a shifted window or wrong row
    // stride shows up. For example, (0, 0) holds 0, (640, 0) holds 138 and (0, 1) holds 3.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixels[size_t(y) * 1280 + size_t(x)] = uint8_t((x + 3 * y) % 251);
    return img;
}

// Gives each test a booted simulated sensor showing the ramp, an open capture module, and an
// encoder and result buffer without leftovers. These are shared by the whole process, so what one
// test changes would otherwise reach the next.
class Encoder : public ::testing::Test {
  protected:
    void SetUp() override {
        captest::boot(simSensorAr0130);
        sim_sensorSetImages({ramp()});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without an
        // open capture module.
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        encoder_testReset();
        // A result left from an earlier test would add decode data to the property header, so the
        // count starts at zero.
        Decoder_Decodes *r = decoder_getResultsBuffer();
        r->count = 0;
        pieces.clear();
    }
    void TearDown() override { sim_sensorSetImages({}); }

    // A capture of the whole frame with the fixed scene.
    CaptureImage_ *frame() {
        CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
        // ASSERT_NE can't be used in a function that returns a value, so a failed capture is
        // recorded here and null is still returned to the caller.
        EXPECT_NE(img, nullptr);
        return img;
    }
    // A fatal failure inside this helper leaves only the helper. The test goes on, though it is
    // already marked as failed.
    void setType(int type) { ASSERT_EQ(encoder_setParam(encoderParam_encodeType, type), 0); }
};

TEST_F(Encoder, APgmIsOneHeaderPieceAndOnePieceOfThePixels) {
    CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 640, 480});
    ASSERT_NE(img, nullptr);
    setType(encodeType_pgm);
    ASSERT_EQ(encoder_sendEncoded(img, record, false), 0);
    ASSERT_EQ(pieces.size(), 2u);
    std::string head = text(pieces[0]);
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(head.rfind("P5\r\n# <property>\r\n", 0), 0u) << head;
    const std::string tail = "# </property>\r\n640 480\r\n255\r\n";
    // Guards the subtraction below, which would wrap around for a header shorter than the expected
    // ending.
    ASSERT_GE(head.size(), tail.size());
    EXPECT_EQ(head.substr(head.size() - tail.size()), tail);
    EXPECT_NE(head.find("# \t<ImageWidth>640</ImageWidth>\r\n"), std::string::npos);
    EXPECT_NE(head.find("# \t<ImageSize>307200</ImageSize>\r\n"), std::string::npos);
    EXPECT_NE(head.find("# \t<decodeInfo>\r\n# \t\t<decoderVersion>"), std::string::npos);
    EXPECT_NE(head.find("# \t\t<decodeField>0</decodeField>\r\n"), std::string::npos);
    EXPECT_NE(head.find("# \t\t<decodeSettings></decodeSettings>\r\n# \t</decodeInfo>\r\n"),
              std::string::npos);
    // The scene's two fields, the AGC block of its mode (the bypass mode:
    // its settings and applied values, no percent and no curves), then the
    // DPM block.
    EXPECT_NE(head.find("# \t<Field0>\r\n"), std::string::npos);
    EXPECT_NE(head.find("# \t</Field1>\r\n# \t<agcMode>Bypass</agcMode>\r\n# \t<agcSettings>\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("# \t\t<exposureValue>5050</exposureValue>\r\n"), std::string::npos);
    EXPECT_NE(head.find("# \t\t<illumValue>100</illumValue>\r\n"), std::string::npos);
    EXPECT_EQ(head.find("<percent>"), std::string::npos);
    EXPECT_EQ(head.find("<curve0>"), std::string::npos);
    EXPECT_NE(head.find("</imageQuality>\r\n# \t<DPM>\r\n"), std::string::npos);
    // The header piece must end with its text: neither a terminator nor unused bytes of the header
    // buffer may be sent with it.
    EXPECT_EQ(head.find('\0'), std::string::npos);
    ASSERT_EQ(pieces[1].bytes.size(), 307200u);
    std::vector<uint8_t> want(307200);
    // The window starts at (0, 0), so the ramp formula needs no offset. The rows are packed at a
    // stride of 640, not the sensor's 1280.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            want[size_t(y) * 640 + size_t(x)] = uint8_t((x + 3 * y) % 251);
    EXPECT_EQ(pieces[1].bytes, want);
}

// The width of 642 isn't a multiple of four, so each row gains two bytes and becomes 644. Ten rows
// make 6440 bytes, and the header is 14 + 40 + 256 * 4 = 1078 bytes, giving a file of 7518.
TEST_F(Encoder, ABmpStoresPaddedRowsBottomUpBehindItsHeaderAndGreyPalette) {
    CaptureImage_ *img = frame();
    ASSERT_NE(img, nullptr);
    // A 642 x 10 image in the frame's buffer: rows of 642 from its start.
    img->capture.woi = Rectangle{0, 0, 642, 10};
    const uint8_t *src = capture_firstBuffer(img)->camImage->pixels.buf;
    // Copied before the send, so the expected rows don't depend on the encoder leaving the frame's
    // buffer unchanged.
    std::vector<uint8_t> source(src, src + 6420);
    setType(encodeType_bmp);
    ASSERT_EQ(encoder_sendEncoded(img, record, false), 0);
    ASSERT_EQ(pieces.size(), 2u);
    const std::vector<uint8_t> &h = pieces[0].bytes;
    ASSERT_EQ(h.size(), 1078u);
    // Reads a little-endian value byte by byte, because BMP fields such as the one at offset 2
    // aren't aligned and the host's byte order must not matter.
    auto u32 = [&](size_t at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
               uint32_t(h[at + 3]) << 24;
    };
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    EXPECT_EQ(u32(2), 7518u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 642u);
    // A positive height tells BMP readers that the rows are stored from the bottom up, which the
    // row loop below relies on.
    EXPECT_EQ(u32(22), 10u);
    // Two 16-bit fields read as one: the low half is 1 plane, the high half 8 bits per pixel.
    EXPECT_EQ(u32(26), 0x00080001u);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 6440u);
    // The palette starts after the 14-byte and 40-byte headers. Entry k has blue, green and red
    // all equal to k and a zero fourth byte, so entry 255 reads as 0x00FFFFFF.
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(u32(54 + 4 * size_t(k)), uint32_t(k) * 0x010101u) << k;
    const std::vector<uint8_t> &data = pieces[1].bytes;
    ASSERT_EQ(data.size(), 6440u);
    // Stored row r is source row 9 - r: the first stored row is compared with source bytes 5778 to
    // 6419, the last with bytes 0 to 641.
    for (int r = 0; r < 10; ++r) {
        std::vector<uint8_t> row(data.begin() + r * 644, data.begin() + r * 644 + 642);
        std::vector<uint8_t> want(source.begin() + (9 - r) * 642, source.begin() + (10 - r) * 642);
        EXPECT_EQ(row, want) << r;
        EXPECT_EQ(data[size_t(r) * 644 + 642], 0);
        EXPECT_EQ(data[size_t(r) * 644 + 643], 0);
    }
}

TEST_F(Encoder, AnUnknownTypeSendsNothingAndSaysSoOnTheConsole) {
    CaptureImage_ *img = frame();
    setType(5);
    camtest::clearConsole();
    EXPECT_EQ(encoder_sendEncoded(img, record, false), ERR_NOTSUPP);
    EXPECT_TRUE(pieces.empty());
    EXPECT_NE(camtest::console().find("Unknown sendType 5"), std::string::npos)
        << camtest::console();
    // The unknown type 5 is still set here, and the name falls back to "raw". The length returned
    // is 3, without the terminator.
    uint32_t maxLen = 0;
    EXPECT_STREQ(encoder_getEncoding(&maxLen), "raw");
    EXPECT_EQ(maxLen, 3u);
    const struct {
        int type;
        const char *ext;
    } exts[] = {{0, "pgm"}, {1, "raw"}, {2, "pgm"}, {4, "bmp"}, {-1, "raw"}};
    for (const auto &e : exts) {
        setType(e.type);
        // The length pointer is optional: null is accepted.
        EXPECT_STREQ(encoder_getEncoding(nullptr), e.ext) << e.type;
    }
}

TEST_F(Encoder, SettingsAreStoredOrRefusedAsTheirRangesSay) {
    struct Case {
        int index;
        int32_t value;
        int result;
        // The value read after the call. For a refused call this is the value that was there
        // before.
        uint32_t readBack;
    };
    // The rows share one encoder and run in order. Refused values leave the setting alone, so
    // quality stays at 100 until 0 is accepted. Some accepted values are changed: 7 reads back as
    // 2 for the field and 5 as 1 for the decode data switch. An unknown type such as 77 is stored
    // as it is; the refusal comes at the send.
    const Case cases[] = {
        {encoderParam_jpegQualityPercent, 101, ERR_INVAL, 100},
        {encoderParam_jpegQualityPercent, -1, ERR_INVAL, 100},
        {encoderParam_jpegQualityPercent, 0, 0, 0},
        {encoderParam_jpegSmoothingPercent, 101, ERR_INVAL, 30},
        {encoderParam_jpegSmoothingPercent, 100, 0, 100},
        {encoderParam_sendField, 7, 0, 2},
        {encoderParam_sendField, 1, 0, 1},
        {encoderParam_imgHdrDecodeData, 5, 0, 1},
        {encoderParam_imgHdrDecodeData, 0, 0, 0},
        {encoderParam_encodeType, 77, 0, 77},
    };
    for (const Case &c : cases) {
        // The cast through uint32_t keeps -1 at 32 bits, 0xFFFFFFFF, instead of extending the sign
        // over a 64-bit uintptr_t.
        EXPECT_EQ(encoder_setParam(c.index, uintptr_t(uint32_t(c.value))), c.result)
            << c.index << " " << c.value;
        uintptr_t v = 0;
        ASSERT_EQ(encoder_getParam(c.index, &v), 0);
        EXPECT_EQ(v, c.readBack) << c.index << " " << c.value;
    }
    uintptr_t v = 0;
    // The count of settings is one past the last valid index, so both calls must refuse it.
    EXPECT_EQ(encoder_getParam(encoderParam_numParams, &v), ERR_NOTSUPP);
    EXPECT_EQ(encoder_setParam(encoderParam_numParams, 0), ERR_NOTSUPP);
}

TEST_F(Encoder, TheHeaderCarriesTheFirstTwentyCharactersOfAValidResult) {
    CaptureImage_ *img = frame();
    Decoder_Decodes *r = decoder_getResultsBuffer();
    r->count = 1;
    r->decodeBuffer[0].valid = true;
    // Twenty-five letters, A to Y. The header must stop after the twentieth, T.
    std::strcpy(r->decodeBuffer[0].string, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    r->decodeBuffer[0].stringLength = 25;
    char header[encoder_commonHeaderSize];
    // Prints the header afresh on each call, so every check below sees the current settings and
    // result buffer. The returned pointer marks the end of the text.
    auto headerText = [&] {
        char *end = printHeaderInfo(header, header + sizeof header, img);
        return std::string(header, size_t(end - header));
    };
    std::string h = headerText();
    EXPECT_NE(h.find("# \t\t<decodeCount>1</decodeCount>\r\n"
                     "# \t\t<decodeData>ABCDEFGHIJKLMNOPQRST</decodeData>\r\n"),
              std::string::npos)
        << h;
    ASSERT_EQ(encoder_setParam(encoderParam_imgHdrDecodeData, 0), 0);
    EXPECT_EQ(headerText().find("<decodeData>"), std::string::npos);
    // Switched on again, so that the next check depends on the invalid result and not on the
    // setting.
    ASSERT_EQ(encoder_setParam(encoderParam_imgHdrDecodeData, 1), 0);
    r->decodeBuffer[0].valid = false;
    EXPECT_EQ(headerText().find("<decodeData>"), std::string::npos);
    r->count = 0;
    EXPECT_EQ(headerText().find("<decodeData>"), std::string::npos);
    // Without a scene: decodeField -1, no field blocks.
    img->scene = nullptr;
    h = headerText();
    EXPECT_NE(h.find("<decodeField>-1</decodeField>"), std::string::npos);
    EXPECT_EQ(h.find("<Field0>"), std::string::npos);
    // A header that does not fit is cut at a whole line, NUL-terminated.
    char small[200];
    char *end = printHeaderInfo(small, small + sizeof small, img);
    // The end must lie strictly inside the buffer, since the next line reads the terminator there.
    ASSERT_LT(end, small + sizeof small);
    EXPECT_EQ(*end, 0);
    std::string cut(small, size_t(end - small));
    EXPECT_EQ(cut.substr(cut.size() - 2), "\r\n");
}

// The 1000 bytes become 2000 hex digits, sent as three pieces of 512 and one of 464. Four pieces
// give exactly one dot on the console.
TEST_F(Encoder, TheTextDumpSendsHexInPiecesOf512WithADotAfterEveryFourth) {
    std::vector<uint8_t> data(1000);
    // Since 7 is odd, i * 7 takes all 256 byte values before it repeats, so every hex digit pair
    // is covered.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    // A capture built by hand on the stack, so the pixels are known exactly. The window of 40 x 25
    // agrees with the size of 1000, and the scene pointer stays null.
    CameraImage cam{};
    cam.pixels.buf = data.data();
    cam.pixels.size = 1000;
    CaptureImage_ img{};
    // The list head must be initialised before the buffer is linked in below.
    list_init(&img.images);
    img.capture.woi = Rectangle{0, 0, 40, 25};
    img.capture.size = 1000;
    CaptureBuffer_ b{};
    b.camImage = &cam;
    b.owner = &img;
    list_addTail(&b.node, &img.images);
    setType(encodeType_debugPgm);
    camtest::clearConsole();
    ASSERT_EQ(encoder_sendEncoded(&img, record, false), 0);
    // The marker's position depends on how many header lines come first, so it is searched for and
    // the pixel pieces are counted from it.
    size_t start = 0;
    while (start < pieces.size() && text(pieces[start]) != "\r\n--- Start pixel buffer\r\n")
        ++start;
    // Four pixel pieces and the end marker must follow the start marker. Checking this first keeps
    // the indexing below within the list.
    ASSERT_LT(start + 5, pieces.size());
    const size_t sizes[] = {512, 512, 512, 464};
    std::string hex;
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(pieces[start + 1 + k].bytes.size(), sizes[k]);
        hex += text(pieces[start + 1 + k]);
    }
    EXPECT_EQ(text(pieces[start + 5]), "\r\n--- End pixel buffer\r\n");
    EXPECT_EQ(start + 6, pieces.size());
    std::string want;
    char two[3];
    for (uint8_t v : data) {
        std::snprintf(two, sizeof two, "%02X", v);
        want += two;
    }
    EXPECT_EQ(hex, want);
    std::string console = camtest::console();
    EXPECT_EQ(std::count(console.begin(), console.end(), '.'), 1) << console;
    // The header lines, each a piece; no scene: straight to the size line
    // with the sensor's size.
    EXPECT_EQ(text(pieces[0]), "\r\n--- PGM Header\r\nP5\r\n");
    EXPECT_EQ(text(pieces[1]), "#  width 40\r\n");
    EXPECT_EQ(text(pieces[5]), "#  buffer size 1000\r\n");
    EXPECT_EQ(text(pieces[7]), "#scene:        0x0\r\n");
    EXPECT_EQ(text(pieces[8]), "1280 960\r\n255\r\n");
}

// The third argument asks for a single field. Under the setting left by the reset, a scene without
// a preferred field has nothing to send; choosing field 1 by number then works on the same
// capture.
TEST_F(Encoder, ARawFieldSendWithoutAPreferredFieldSendsNothing) {
    CaptureImage_ *img = frame();
    setType(encodeType_raw);
    ASSERT_EQ(img->scene->preferredField, nullptr);
    EXPECT_EQ(encoder_sendEncoded(img, record, true), ERR_NODATA);
    EXPECT_TRUE(pieces.empty());
    // Field 1 of the scene: its rows, from a working capture of the window.
    ASSERT_EQ(encoder_setParam(encoderParam_sendField, 1), 0);
    ASSERT_EQ(encoder_sendEncoded(img, record, true), 0);
    ASSERT_EQ(pieces.size(), 1u);
    // A field is half the frame's width, 640 of 1280 columns, at full height.
    ASSERT_EQ(pieces[0].bytes.size(), 640u * 960u);
    // Field 1 begins at column 640, hence the offset in the formula. Its first pixel is 640 mod
    // 251 = 138, where field 0 would give 0.
    for (int y : {0, 479, 959})
        for (int x : {0, 333, 639})
            EXPECT_EQ(pieces[0].bytes[size_t(y) * 640 + size_t(x)],
                      uint8_t((640 + x + 3 * y) % 251))
                << x << "," << y;
}

#ifndef KX_NO_IMAGE_CODECS

struct Decoded {
    int width = 0, height = 0, components = 0;
    std::string comment;
    std::vector<uint8_t> pixels;
};

// The libjpeg error manager must stay the first member: decodeFailed gets a pointer to it and
// casts that back to the whole struct.
struct DecodeError {
    jpeg_error_mgr pub;
    jmp_buf escape;
};

// The libjpeg library requires that error_exit never returns, and its default ends the process.
// Jumping back to the setjmp in decodeJpeg turns a bad stream into a failed test instead.
void decodeFailed(j_common_ptr c) {
    longjmp(reinterpret_cast<DecodeError *>(c->err)->escape, 1);
}

// Decodes a whole stream from memory. On false, the output may be partly filled and must not be
// used.
bool decodeJpeg(const std::vector<uint8_t> &bytes, Decoded *out) {
    jpeg_decompress_struct d;
    DecodeError err;
    // The error manager is installed before the decompressor is created, because creation itself
    // can report an error through it.
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = decodeFailed;
    if (setjmp(err.escape)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Comment markers are skipped by default, so saving them must be requested before the header
    // is read. The limit of 0xFFFF is enough for the longest marker.
    jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    // If a stream holds several comment markers, the last one is kept.
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM)
            out->comment.assign(reinterpret_cast<const char *>(m->data), m->data_length);
    jpeg_start_decompress(&d);
    // The output size and component count are final only after jpeg_start_decompress, so the pixel
    // buffer is sized here and not after the header.
    out->width = int(d.output_width);
    out->height = int(d.output_height);
    out->components = d.output_components;
    out->pixels.resize(size_t(out->width) * size_t(out->height) * size_t(out->components));
    // Each read moves output_scanline on by the rows delivered, which both ends the loop and
    // places the next row.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->pixels.data() + size_t(d.output_scanline) * size_t(out->width);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

TEST_F(Encoder, AJpegDecodesAtTheImagesSizeWithTheHeaderInItsComment) {
    CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 640, 480});
    ASSERT_NE(img, nullptr);
    setType(encodeType_jpeg);
    ASSERT_EQ(encoder_sendEncoded(img, record, false), 0);
    ASSERT_EQ(pieces.size(), 1u);
    Decoded d;
    ASSERT_TRUE(decodeJpeg(pieces[0].bytes, &d));
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_EQ(d.components, 1);
    EXPECT_EQ(d.comment.rfind("# <property>\r\n", 0), 0u);
    // The closing line "# </property>" with its CR and LF is 15 characters long.
    EXPECT_EQ(d.comment.substr(d.comment.size() - 15), "# </property>\r\n");
    EXPECT_NE(d.comment.find("<ImageSize>307200</ImageSize>"), std::string::npos);
    // At quality 100 (fast integer DCT) the ramp comes back within a few
    // grey levels.
    int worst = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            int want = (x + 3 * y) % 251;
            int got = d.pixels[size_t(y) * 640 + size_t(x)];
            // Steps of the ramp (250 to 0) blur; away from them compare.
            if (want > 8 && want < 242)
                worst = std::max(worst, std::abs(got - want));
        }
    EXPECT_LE(worst, 10);
    // The image keeps its pixel count: a second JPEG shows it again.
    EXPECT_EQ(img->capture.size, 307200u);
    // Cleared so that piece 0 is the new stream and not the first one.
    pieces.clear();
    ASSERT_EQ(encoder_sendEncoded(img, record, false), 0);
    Decoded again;
    ASSERT_TRUE(decodeJpeg(pieces.at(0).bytes, &again));
    EXPECT_NE(again.comment.find("<ImageSize>307200</ImageSize>"), std::string::npos);
}

// Random pixels at quality 100 compress badly, so 65536 of them can't fit in 8192 bytes. This
// forces the overflow path, then shows that the compressor's shared state recovers.
TEST_F(Encoder, NoiseAtQuality100InASmallBufferFailsCleanlyAndTheNextStreamIsWhole) {
    std::mt19937 rng(5);
    std::vector<uint8_t> noise(256 * 256);
    for (uint8_t &v : noise)
        v = uint8_t(rng());
    // The compressor is told of 8192 bytes only. The 64 bytes behind them keep the pattern 0xEE,
    // and the loop below checks them for stray writes.
    std::vector<uint8_t> out(8192 + 64, 0xEE);
    ASSERT_EQ(initJpegCompression(256, 256, out.data(), 8192, ijp_colourGrey, 100, 0), 0);
    ASSERT_EQ(startCompress(), 0);
    // Starts at a non-zero value, so the zero expected after the failure must have been written by
    // the call.
    uint32_t written = 99;
    EXPECT_EQ(
        compressJpeg(noise.data(), uint32_t(noise.size()), 256, 256, &written, ijp_colourGrey),
        ERR_BUFF);
    EXPECT_EQ(written, 0u);
    // The failed compression is still finished, before the next one is initialised.
    finishJpegCompression();
    for (size_t i = 8192; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
    // Calls after the failure are refused, and a fresh compression works.
    EXPECT_EQ(writeMarkerComment("x"), ERR_NOINIT);
    // Twice the raw pixel count, which leaves room for noise that hardly shrinks.
    std::vector<uint8_t> big(256 * 256 * 2);
    ASSERT_EQ(
        initJpegCompression(256, 256, big.data(), uint32_t(big.size()), ijp_colourGrey, 100, 0), 0);
    ASSERT_EQ(startCompress(), 0);
    ASSERT_EQ(
        compressJpeg(noise.data(), uint32_t(noise.size()), 256, 256, &written, ijp_colourGrey), 0);
    finishJpegCompression();
    Decoded d;
    ASSERT_TRUE(decodeJpeg(std::vector<uint8_t>(big.begin(), big.begin() + written), &d));
    // Confirms one byte per pixel and keeps the comparison loop within both arrays.
    ASSERT_EQ(d.pixels.size(), noise.size());
    long total = 0;
    int worstNoise = 0;
    for (size_t i = 0; i < noise.size(); ++i) {
        int diff = std::abs(int(d.pixels[i]) - int(noise[i]));
        // The sum gives a mean error, which catches a stream that is wrong everywhere by less than
        // the limit for a single pixel.
        total += diff;
        worstNoise = std::max(worstNoise, diff);
    }
    EXPECT_LE(worstNoise, 48); // the fast DCT on noise: close, not exact
    EXPECT_LE(double(total) / double(noise.size()), 8.0);
    EXPECT_EQ(initJpegCompression(0, 10, big.data(), 100, ijp_colourGrey, 50, 0), ERR_INVAL);
    EXPECT_EQ(initJpegCompression(10, 10, big.data(), 100, 1, 50, 0), ERR_NOTSUPP);
}

// A sender that keeps pieces by reference: the working buffer they lie in
// stays locked, so no capture reuses it, until it is released; without the
// hold every encoding gives its working buffer back.
TEST_F(Encoder, AHeldWorkingBufferIsNotReusedUntilReleased) {
    CaptureImage_ *img = frame();
    setType(encodeType_jpeg);
    // The hold has to be requested before the send whose working buffer is to be kept.
    encoder_holdWorkingBuffer();
    ASSERT_EQ(encoder_sendEncoded(img, record, false), 0);
    ASSERT_EQ(pieces.size(), 1u);
    const Piece kept = pieces[0];
    // A flat grey of 9 replaces the ramp, so any capture that landed in the held buffer would
    // visibly change the kept bytes.
    sim_sensorSetImages({camtest::simImage(1280, 960, std::vector<uint8_t>(1280 * 960, 9))});
    // Each capture is freed before the next, so the free buffers are offered again and again, and
    // the held one must not be among them.
    for (int k = 0; k < 6; ++k) {
        CaptureImage_ *other = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
        ASSERT_NE(other, nullptr) << k;
        EXPECT_NE(capture_firstBuffer(other)->camImage->pixels.buf, kept.at);
        capture_freeRequestFromImg(other);
    }
    // Reads the encoder's own memory through the kept address and compares it with the copy made
    // during the send.
    EXPECT_EQ(std::vector<uint8_t>(kept.at, kept.at + kept.bytes.size()), kept.bytes);
    encoder_releaseWorkingBuffer();
    // Were a working buffer to stay locked after each send, repeated encodings would run out of
    // buffers and one of these sends would fail.
    for (int k = 0; k < 12; ++k) {
        pieces.clear();
        ASSERT_EQ(encoder_sendEncoded(img, record, false), 0) << k;
    }
}

#endif

} // namespace
