// Random images through the whole search with every symbology enabled and
// the library's own entry points: no crash, no out-of-bounds access, and
// the caller's image description comes back.
#include <vector>

#include "search_support.h"

namespace {

// Runs 400 generated grey images through KXD_Decode on one context, redrawing size, density,
// window and pass settings each round, and accepts only the return codes 0, 999 and 913. The fixed
// seed gives the same sequence on every run, so a failing round can be repeated; adding or
// removing a draw changes all the rounds after it.
TEST(SearchFuzz, RandomImagesAreSearchedSafely) {
    kxd_resetLibraryForTests();
    search_setLocatorsForTests(nullptr);
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    ASSERT_EQ(KXD_Create(), 1);
    kxd_context()->settings.symbologyMask = 0x1FFFFFFF;
    kxd_context()->settings.symbologyMaskEx = 0x07FFFFFF;
    uint32_t seed = 2026;
    auto next = [&]() {
        // Relies on unsigned wrap-around. The low eight bits are dropped because they repeat with
        // short periods, and the callers take small remainders.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<uint8_t> image;
    for (int iter = 0; iter < 400; iter++) {
        const int32_t w = 16 + static_cast<int32_t>(next() % 300);
        const int32_t h = 16 + static_cast<int32_t>(next() % 200);
        image.assign(static_cast<size_t>(w) * h, 0);
        // Blocks of random grey: edges of every length and contrast.
        const int32_t block = 1 + static_cast<int32_t>(next() % 12);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                // The seed stays constant within an image, so the pixels of a block share one
                // value; the mask leaves 16 grey levels, 0 to 240.
                const uint32_t v =
                    ((x / block) * 7919u + (y / block) * 104729u + seed) * 2654435761u;
                image[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((v >> 24) & 0xF0);
            }
        // assign() may move the buffer when the image grows, so the pointer is set again each
        // round.
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_scanDensity, 1 + static_cast<int32_t>(next() % 4)), 0);
        // Left falls in -10 to 29 and width in -50 to 349, so windows may start outside the image,
        // overrun it or have no positive width.
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiLeft, static_cast<int32_t>(next() % 40) - 10), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiWidth, static_cast<int32_t>(next() % 400) - 50), 0);
        // Every pass strategy of the driver, with real passes.
        static const uint8_t filters[] = {0, 1, 2, 7, 8, 12};
        static const uint32_t options[] = {0x41, 0x10000041, 0x45, 0x141, 0x841};
        DecoderSettings &s = kxd_context()->settings;
        s.preprocessMethod = static_cast<int32_t>(next() % 4);
        s.preprocessFilter = filters[next() % 6];
        s.searchOptions = options[next() % 5];
        s.edgeThresholdLevel = static_cast<uint8_t>(next() % 4);
        const int rc = KXD_Decode(1);
        EXPECT_TRUE(rc == 0 || rc == 999 || rc == 913) << rc;
        int32_t v = 0;
        ASSERT_EQ(KXD_Get(1, decoderParam_imageWidth, &v), 0);
        EXPECT_EQ(v, w);
    }
    kxd_resetLibraryForTests();
}

} // namespace
