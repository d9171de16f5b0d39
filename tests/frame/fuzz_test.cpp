// Random input to the interface: property values, windows and results never
// crash the library or make it touch memory outside its buffers.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame_support.h"

// Fixed seeds feed random values through the public calls, and a test fails on an unexpected
// return code or a crash. The first test sets and reads arbitrary properties and periodically
// decodes a small noise image. The second puts its own decode pass into the services table to push
// invented results through delivery. Each keeps one context for its whole loop, so settings from
// earlier rounds can still affect later ones.
TEST_F(ShellTest, RandomPropertiesAndWindows) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> idDist(-5, 900);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-200, 200);
    const int32_t w = 64, h = 48;
    std::vector<uint8_t> pixels(w * h);
    // KXD_Get is not told the buffer size, so this has to be large enough for whichever id the
    // loop draws.
    std::vector<uint8_t> buffer(RESULT_SECOND_DATA_SIZE + 64);
    installRecordingServices();
    for (int round = 0; round < 3000; round++) {
        int id = idDist(rng);
        if (id >= 1 && id <= 3)
            id = 306 + (id % 4); // the image size is the caller's contract
        // Odd rounds draw from the full int32 range, even rounds from -200 to 200.
        const int32_t value = (round % 2) ? any(rng) : small(rng);
        const int rc = KXD_SetInt(1, id, value);
        EXPECT_TRUE(rc == 0 || rc == 902 || rc == 903) << id;
        const int get = KXD_Get(1, idDist(rng), buffer.data());
        EXPECT_TRUE(get == 0 || get == 902) << get;
        // Rounds 0, 50 and so on up to 2950 decode, 60 times in total, on top of whatever the
        // random sets left behind.
        if (round % 50 == 0) {
            for (auto &p : pixels)
                p = static_cast<uint8_t>(rng());
            describeImage(pixels.data(), w, h, w);
            KXD_SetInt(1, decoderParam_binariseWindow, 1);
            // The window may begin outside the 64 by 48 image or have a zero or negative size.
            KXD_SetInt(1, decoderParam_roiLeft, small(rng));
            KXD_SetInt(1, decoderParam_roiTop, small(rng));
            KXD_SetInt(1, decoderParam_roiWidth, small(rng));
            KXD_SetInt(1, decoderParam_roiHeight, small(rng));
            const int decode = KXD_Operate(1);
            EXPECT_TRUE(decode == 0 || decode == 903 || decode == 905 || decode == 999) << decode;
        }
    }
}

TEST_F(ShellTest, RandomResultsThroughDelivery) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> coord(-300, 300);
    std::vector<uint8_t> pixels(100 * 100, 128);
    describeImage(pixels.data(), 100, 100, 100);
    KXD_SetCB(1, decoderParam_resultCallback, [](int) {});
    KXD_SetCB(1, decoderParam_statusCallback, [](int) {});
    static std::mt19937 *source = &rng;
    static FrameServices services = frameServicesDefault;
    services.runDecodePasses = [](DecoderContext *c) {
        std::mt19937 &r = *source;
        std::uniform_int_distribution<int32_t> anyValue(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int32_t> near(-300, 300);
        for (int i = 0; i < 20; i++) {
            // About one coordinate in eight is extreme; the rest fall within 300 of zero, often
            // outside the 100 by 100 image.
            for (auto &corner : c->result.corners)
                for (auto &v : corner)
                    v = (r() % 8 == 0) ? anyValue(r) : near(r);
            c->result.symbology = (r() % 2) ? 1u << (r() % 32) : static_cast<uint32_t>(r());
            c->result.symbologyEx = (r() % 2) ? 0 : 1u << (r() % 32);
            c->result.dataLength = (r() % 4 == 0) ? anyValue(r) : static_cast<int32_t>(r() % 7101);
            c->result.aimModifier = static_cast<int32_t>(r() % 256);
            c->result.quality = near(r);
            // The range check keeps a negative or huge random length from becoming an index. At
            // length 7 the head fills bytes 0 to 3 and the tail bytes 5 and 6.
            if (r() % 3 == 0 && c->result.dataLength >= 7 && c->result.dataLength <= 7100) {
                const uint8_t head[4] = {0x01, 'Q', 0x1D, 0x02};
                std::copy(head, head + 4, c->result.data);
                c->result.data[c->result.dataLength - 2] = 0x03;
                c->result.data[c->result.dataLength - 1] = 0x04;
            }
            const int32_t rc = uiiydr00(c);
            if (rc != 0)
                return rc;
        }
        // Both returns need the same type, since the lambda's result type is deduced.
        return int32_t{0};
    };
    frame_setServicesForTests(&services);
    for (int round = 0; round < 300; round++) {
        // Rounds divisible by three get a tolerance from 0 to 600, the others 1000.
        KXD_SetInt(1, decoderParam_targetTolerance, (round % 3) ? 1000 : coord(rng) + 300);
        KXD_SetInt(1, decoderParam_aimingPoint, any(rng));
        KXD_SetInt(1, decoderParam_orientationFilter, (round % 2) ? any(rng) : 0);
        KXD_SetInt(1, decoderParam_ensureROI, round % 2);
        KXD_SetInt(1, decoderParam_roiLeft, coord(rng));
        KXD_SetInt(1, decoderParam_roiWidth, coord(rng));
        KXD_SetInt(1, decoderParam_positionedAimId, round % 2);
        KXD_SetInt(1, decoderParam_i2of5QuietZone, 1);
        const int rc = KXD_Decode(1);
        EXPECT_TRUE(rc == 0 || rc == 999) << rc;
        std::vector<uint8_t> out(16000);
        for (int id : {404, 422, 423, 435, 437})
            EXPECT_EQ(KXD_Get(1, id, out.data()), 0);
    }
}
