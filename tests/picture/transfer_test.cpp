// The image transfer: the crop window, picture file names on a test volume
// of the file-system stand-in, the erase of pictures, saving through the
// file sender, and a failed encoding that leaves no message behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Norvane/capture/capture.h"
#include "Norvane/encoder/encoder.h"
#include "Norvane/protocol/image.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/fileSystem.h"
#include "support/flash_volume.h"
#include "capture_support.h"
#include "kxerrors.h"

namespace {

// A scene of grey steps: pixel (x, y) is (x + 3 y) mod 251.
SimImage ramp() {
    SimImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    // One step right adds 1 and one step down adds 3, so a crop that is off by a single pixel
    // either way changes the grey values compared. The remainder of 251 keeps each value inside a
    // byte.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixels[size_t(y) * 1280 + size_t(x)] = uint8_t((x + 3 * y) % 251);
    return img;
}

// Must use the same formula as ramp(), since the tests compare captured pixels with it. For
// example (100, 50) gives 250 and (101, 50) wraps to 0.
uint8_t rampAt(int x, int y) {
    return uint8_t((x + 3 * y) % 251);
}

// ---- files in the flash file system, in listing order --------------------------------

using FileList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The volume holds these files and no others, written in this order.
void setFiles(const FileList &list) {
    // The erase comes first so that earlier files cannot take a picture number. The order of
    // writing matters too: the erase test compares the names left in that same order.
    fileSystem_eraseAllFiles();
    for (const auto &[name, bytes] : list)
        flashvolume::write(name, std::string(bytes.begin(), bytes.end()));
}

// The cast through uint32_t hands -1 over as 0xFFFFFFFF, without sign extension where uintptr_t is
// wider. A failed ASSERT here only leaves this helper, and the calling test runs on.
void setProtocol(int index, int32_t value) {
    ASSERT_EQ(protocol_setParam(index, uintptr_t(uint32_t(value))), 0);
}

// Each test starts with an open camera looking at the ramp, cropping off with a window over the
// whole image, no destination, raw mode and a freshly mounted volume. A test then changes just the
// settings it is about.
class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        captest::boot(simSensorAr0130);
        sim_sensorSetImages({ramp()});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // camera.
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        encoder_testReset();
        protocol_testReset();
        protocol_imageInit();
        setProtocol(protocolParam_cropEnable, 0);
        setProtocol(protocolParam_widthStart, 0);
        setProtocol(protocolParam_heightStart, 0);
        setProtocol(protocolParam_widthLen, -1);
        setProtocol(protocolParam_heightLen, -1);
        protocol_testSetImageDestination(imageDestination_none);
        setProtocol(protocolParam_protocolMode, protocolMode_raw);
        flashvolume::mountFresh();
    }
    void TearDown() override { sim_sensorSetImages({}); }
    CaptureImage_ *frame(int width = 1280, int height = 960) {
        CaptureImage_ *img = captest::grab(capture_typeRaw_bit, Rectangle{0, 0, width, height});
        // ASSERT needs a function returning void, so this check cannot stop the test. On failure
        // the caller gets the null pointer.
        EXPECT_NE(img, nullptr);
        return img;
    }
};

TEST_F(Transfer, ACropWindowInsideTheImageBecomesTheImage) {
    CaptureImage_ *img = frame();
    setProtocol(protocolParam_cropEnable, 1);
    setProtocol(protocolParam_widthStart, 100);
    setProtocol(protocolParam_heightStart, 50);
    setProtocol(protocolParam_widthLen, 320);
    setProtocol(protocolParam_heightLen, 240);
    // Destination none still crops.
    ASSERT_EQ(protocol_sendImage(img, nullptr, false), 0);
    EXPECT_EQ(img->capture.woi.width, 320);
    EXPECT_EQ(img->capture.woi.height, 240);
    // One byte per pixel: 320 * 240 = 76800. The rows are packed at the new width, so the loop
    // below steps by 320 and not by 1280.
    EXPECT_EQ(img->capture.size, 76800u);
    const uint8_t *p = capture_firstBuffer(img)->camImage->pixels.buf;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(p[size_t(y) * 320 + size_t(x)], rampAt(100 + x, 50 + y)) << x << "," << y;
}

TEST_F(Transfer, AWindowNotInsideTheImageLeavesItUncropped) {
    struct Case {
        int imageW, imageH;
        Rectangle window;
        bool crops;
        int width, height;
    };
    // A window that does not fit is refused whole, not trimmed: 1000 + 320 passes 1280, and 900 +
    // 61 passes 960 by one row. A length of -1 reaches to the edge, so a start of 960, 720 leaves
    // 320 x 240. In the last row start plus width is 0xFFFFFFE0, which is -32 in 32 bits and would
    // seem to fit if the sum were made there.
    const Case cases[] = {
        {1280, 960, {1000, 0, 320, 240}, false, 1280, 960},
        {1280, 960, {-10, 0, 320, 240}, false, 1280, 960},
        {1280, 960, {0, -1, 320, 240}, false, 1280, 960},
        {1280, 960, {0, 0, 0, 240}, false, 1280, 960},
        {1280, 960, {0, 900, 320, 61}, false, 1280, 960},
        {640, 480, {0, 0, 1280, 960}, false, 640, 480},
        {640, 480, {0, 0, -1, -1}, true, 640, 480},
        {1280, 960, {960, 720, -1, -1}, true, 320, 240},
        {1280, 960, {0x7FFFFFF0, 0, 0x7FFFFFF0, 10}, false, 1280, 960},
    };
    for (const Case &c : cases) {
        CaptureImage_ *img = frame(c.imageW, c.imageH);
        ASSERT_NE(img, nullptr);
        // Called directly, so a valid window is expected to crop although SetUp turned cropEnable
        // off.
        EXPECT_EQ(protocol_cropImage(img, &c.window), c.crops)
            << c.window.x << "," << c.window.y << " " << c.window.width << "x" << c.window.height;
        EXPECT_EQ(img->capture.woi.width, c.width);
        EXPECT_EQ(img->capture.woi.height, c.height);
        capture_freeRequestFromImg(img);
    }
}

TEST_F(Transfer, TheNextPictureTakesTheFirstMissingNumber) {
    setFiles({{"picture000000.jpg", {}},
              {"picture000001.jpg", {}},
              {"x.txt", {}},
              {"picture000003.jpg", {}}});
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, encodeType_bmp), 0);
    // The extension follows the encode type, but a number counts as taken whatever the extension:
    // the .jpg files hold 0 and 1. The search stops at the gap, so 3 plays no part.
    EXPECT_STREQ(protocol_nextPictureName(), "picture000002.bmp");
    setFiles({});
    EXPECT_STREQ(protocol_nextPictureName(), "picture000000.bmp");
}

TEST_F(Transfer, EraseImagesTakesOnlyPictureFileNames) {
    setFiles({{"picture000000.jpg", {}},
              {"picture12.jpg", {}},
              {"picture000012.jpeg", {}},
              {"picture000003.b", {}},
              {"picture00000x.jpg", {}},
              {"notes.txt", {}},
              {"picture123456.pgm", {}},
              {"Picture000001.jpg", {}}});
    ASSERT_EQ(protocol_eraseImages(), 0);
    // What goes has a lower-case "picture", exactly six digits and a short extension; ".b" and
    // ".pgm" match. Two digits, a letter among the digits, the four-letter ".jpeg" and a capital P
    // each save a file.
    EXPECT_EQ(flashvolume::names(),
              (std::vector<std::string>{"picture12.jpg", "picture000012.jpeg", "picture00000x.jpg",
                                        "notes.txt", "Picture000001.jpg"}));
}

TEST_F(Transfer, AFileDestinationSavesTheEncodingUnderTheNextName) {
    setFiles({{"picture000000.raw", {1}}});
    CaptureImage_ *img = frame(320, 240);
    setProtocol(protocolParam_imageDestination, imageDestination_file);
    ASSERT_EQ(protocol_sendImage(img, nullptr, false), 0);
    ASSERT_TRUE(flashvolume::exists("picture000001.raw"));
    std::string saved = flashvolume::read("picture000001.raw");
    ASSERT_EQ(saved.size(), 76800u);
    // Byte 321 is row 1, column 1 of a 320-wide image, with the value 1 + 3 = 4. It lands there
    // only if the raw file has no header.
    EXPECT_EQ(uint8_t(saved[321]), rampAt(1, 1));
    // A failed encoding leaves no file behind.
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, 5), 0);
    EXPECT_EQ(protocol_sendImage(img, nullptr, false), ERR_NOTSUPP);
    EXPECT_EQ(flashvolume::names().size(), 2u);
    // Without a volume the file destination answers ERR_NODEV.
    fileSystem_testReset();
    // The valid type is put back first, otherwise the encoder's ERR_NOTSUPP could hide the answer
    // about the volume.
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, encodeType_raw), 0);
    EXPECT_EQ(protocol_sendImage(img, nullptr, false), ERR_NODEV);
}

// Host and file: both are tried, and the first failure is the answer.
TEST_F(Transfer, HostAndFileAnswerTheFirstFailure) {
    CaptureImage_ *img = frame(320, 240);
    struct Case {
        bool connected; // raw mode, else packet mode without a connection
        bool volume;
        int answer;
        bool saved;
    };
    // With both failing, the host's error is the answer. The second row shows that the file is
    // still written after the host has failed.
    const Case cases[] = {
        {false, false, ERR_NOTCONNECTED, false},
        {false, true, ERR_NOTCONNECTED, true},
        {true, false, ERR_NODEV, false},
        {true, true, 0, true},
    };
    for (const Case &c : cases) {
        // An empty volume, or none mounted.
        fileSystem_testReset();
        // Emptying the volume on each pass makes picture000000.raw the next name again, so a file
        // saved by an earlier row cannot satisfy the check below.
        fileSystem_open();
        fileSystem_eraseAllFiles();
        if (!c.volume)
            fileSystem_testReset();
        protocol_testReset();
        setProtocol(protocolParam_protocolMode,
                    c.connected ? protocolMode_raw : protocolMode_packet);
        setProtocol(protocolParam_imageDestination, imageDestination_hostAndFile);
        EXPECT_EQ(protocol_sendImage(img, nullptr, false), c.answer)
            << c.connected << " " << c.volume;
        EXPECT_EQ(flashvolume::exists("picture000000.raw"), c.saved)
            << c.connected << " " << c.volume;
    }
}

// In packet mode a failed encoding sends nothing: the outgoing message is
// left without the header it was begun with.
TEST_F(Transfer, AFailedEncodingInPacketModeLeavesNoHeaderBehind) {
    CaptureImage_ *img = frame(320, 240);
    setProtocol(protocolParam_protocolMode, protocolMode_packet);
    setProtocol(protocolParam_imageDestination, imageDestination_host);
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, 5), 0);
    EXPECT_EQ(protocol_sendImage(img, nullptr, false), ERR_NOTSUPP);
    ConnectionProtocolInfo *m = protocol_allocConnectionProto(4);
    ASSERT_NE(m, nullptr);
    size_t buffers = 0;
    // The list is circular and its head carries no buffer, so the walk ends on coming back to the
    // head.
    for (list_head *p = m->payloadList.next; p != &m->payloadList; p = p->next)
        ++buffers;
    // The one buffer is the one just allocated; a header left by the failed send would make two.
    EXPECT_EQ(buffers, 1u);
    // Drops the message this test began itself, so the sends below start afresh.
    protocol_testReset();
    setProtocol(protocolParam_protocolMode, protocolMode_packet);
    setProtocol(protocolParam_imageDestination, imageDestination_host);
    // Unconnected, a good encoding fails to send and gives back every lock.
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, encodeType_bmp), 0);
    // Repeated so that a lock kept by each failed send would add up, and a later pass would answer
    // something else.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(protocol_sendImage(img, nullptr, false), ERR_NOTCONNECTED) << k;
}

} // namespace
