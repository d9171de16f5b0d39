// Handle lifecycle, context size and the verifier buffers.
#include <gtest/gtest.h>

#include "frame_support.h"

// The library holds one context at a time, and these tests follow it from creation through refused
// calls to destruction. That state is global, so the plain tests reset the library themselves,
// while the fixture tests start with a context already created under handle 1. The verifier tests
// then read the context directly to compare buffer sizes and spacing with expected values. Return
// codes carry much of the contract: 900 for a handle without a context, 903 for a refused size.
TEST(Lifecycle, CreateTwiceThenDestroyAndCreateAgain) {
    kxd_resetLibraryForTests();
    EXPECT_EQ(KXD_Create(), 1);
    DecoderContext *first = kxd_context();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KXD_SetInt(1, decoderParam_imageWidth, 321), 0);
    EXPECT_EQ(KXD_Create(), 900) << "a second context is refused";
    EXPECT_EQ(kxd_context(), first);
    EXPECT_EQ(first->settings.image.width, 321) << "the existing context is untouched";
    EXPECT_EQ(KXD_Destroy(1), 0);
    EXPECT_EQ(kxd_context(), nullptr);
    EXPECT_EQ(KXD_Destroy(1), 900);
    EXPECT_EQ(KXD_Create(), 1);
    kxd_resetLibraryForTests();
}

TEST(Lifecycle, EveryEntryPointChecksTheHandle) {
    kxd_resetLibraryForTests();
    int32_t v = 0;
    // Handle 1 is in the list because no context exists yet, so even the number KXD_Create hands
    // out must be refused.
    for (int handle : {0, 2, -1, 1}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(KXD_Destroy(handle), 900);
        EXPECT_EQ(KXD_Set(handle, 1, 10), 900);
        EXPECT_EQ(KXD_SetInt(handle, 1, 10), 900);
        EXPECT_EQ(KXD_SetCB(handle, 10, nullptr), 900);
        EXPECT_EQ(KXD_Get(handle, 1, &v), 900);
        EXPECT_EQ(KXD_Decode(handle), 900);
        EXPECT_EQ(KXD_Operate(handle), 900);
        // The 20 by 20 size is valid on purpose: size is checked before the handle, so a bad one
        // would give 903 instead.
        EXPECT_EQ(KXD_InitVerifier(handle, 0, 0, 20, 20), 900);
        EXPECT_EQ(KXD_FreeVerifier(handle), 900);
    }
    ASSERT_EQ(KXD_Create(), 1);
    EXPECT_EQ(KXD_SetInt(2, 1, 10), 900);
    EXPECT_EQ(KXD_Get(0, 1, &v), 900);
    kxd_resetLibraryForTests();
    // After the reset there is no context, and this call, which takes no handle, reports that with
    // -1 rather than 900.
    EXPECT_EQ(KXD_SetInternal(), -1);
}

TEST(Lifecycle, ContextSizeIsReadableWithoutAContext) {
    kxd_resetLibraryForTests();
    int32_t size = 0;
    EXPECT_EQ(KXD_Get(1, decoderParam_contextSize, &size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(DecoderContext)));
    EXPECT_EQ(KXD_Get(1, decoderParam_contextSize, nullptr), 900)
        << "a null buffer makes 504 an ordinary id";
    ASSERT_EQ(KXD_Create(), 1);
    // With a context present the handle passes, so the null buffer itself is now what gets
    // refused.
    EXPECT_EQ(KXD_Get(1, decoderParam_contextSize, nullptr), 903);
    kxd_resetLibraryForTests();
}

TEST_F(ShellTest, ContextPointerIsPointerWide) {
    // The property writes a full pointer, so the int32_t used by getInt would be too small on a
    // 64-bit platform.
    intptr_t p = 0;
    EXPECT_EQ(KXD_Get(1, decoderParam_contextPointer, &p), 0);
    EXPECT_EQ(reinterpret_cast<DecoderContext *>(p), ctx);
}

TEST_F(ShellTest, FreshContextHasItsBuffersWired) {
    EXPECT_EQ(ctx->result.prefixBuffer, ctx->buffers.prefix);
    EXPECT_EQ(ctx->result.formattedData, ctx->buffers.formatted);
    EXPECT_EQ(ctx->settings.image.decimatedBuffer, deciImgBuf);
    EXPECT_EQ(ctx->verifier.gridPlanes[0], nullptr);
    EXPECT_EQ(getInt(decoderParam_resultStatus), 0);
    EXPECT_EQ(KXD_FreeVerifier(1), 0) << "freeing without buffers is harmless";
}

// Sizes passed in and the values expected from them. m is the larger of a and b rounded up to
// even, and s steps up with m, while k steps up with b alone. For a=177, b=1 this gives m=178 and
// s=1150 but k=172.
struct VerifierCase {
    int a, b;
    int32_t k, s, m;
};

TEST_F(ShellTest, InitVerifierSizesItsBuffers) {
    const VerifierCase cases[] = {
        {20, 144, 2465, 825, 144}, // the documented example
        {1, 1, 172, 168, 2},         {41, 41, 172, 168, 42},      {42, 42, 901, 168, 42},
        {90, 89, 901, 325, 90},      {1, 90, 1706, 325, 90},      {121, 121, 1706, 550, 122},
        {122, 122, 2465, 550, 122},  {145, 145, 2465, 825, 146},  {146, 146, 3034, 825, 146},
        {161, 161, 3034, 1150, 162}, {162, 162, 3706, 1150, 162}, {177, 177, 3706, 1150, 178},
        {177, 1, 172, 1150, 178},    {21, 21, 172, 168, 22},      {72, 72, 901, 168, 72},
        {74, 74, 901, 325, 74},      {100, 100, 1706, 325, 100},  {102, 102, 1706, 550, 102},
        {128, 128, 2465, 550, 128},  {130, 130, 2465, 825, 130},  {156, 156, 3034, 825, 156},
        {158, 158, 3034, 1150, 158},
    };
    for (const VerifierCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
        ASSERT_EQ(KXD_InitVerifier(1, 0, 0, c.a, c.b), 0);
        const VerifierBuffers &v = ctx->verifier;
        EXPECT_EQ(v.maxSize, c.a > c.b ? c.a : c.b);
        const uint32_t m = static_cast<uint32_t>(c.m);
        // This equals 81 * (m + 8) squared: m=2 gives 10 * 810 = 8100 bytes per plane.
        EXPECT_EQ(v.gridPlaneBytes, (m + 8) * (81 * m + 648));
        EXPECT_EQ(v.gridPlanes[1] - v.gridPlanes[0], static_cast<ptrdiff_t>(v.gridPlaneBytes));
        EXPECT_EQ(v.gridPlanes[2] - v.gridPlanes[1], static_cast<ptrdiff_t>(v.gridPlaneBytes));
        // Uses a and b as passed, not the rounded m. For 20 by 144 it is 2880 + 64 * 172 = 13888
        // bytes, with the second area starting at 11008.
        EXPECT_EQ(v.sampleBytes, static_cast<uint32_t>(c.a * c.b + 64 * (c.a + 8 + c.b)));
        EXPECT_EQ(v.sampleArea[1] - v.sampleArea[0], 64 * (c.a + 8 + c.b));
        EXPECT_EQ(v.codewordBytes, static_cast<uint32_t>(2 * c.k));
        EXPECT_EQ(v.pairBytes, static_cast<uint32_t>(2 * c.s));
        EXPECT_EQ(v.pairArea[1] - v.pairArea[0], c.s);
        // The buffers are usable to their last byte (ASan checks the bounds).
        v.gridPlanes[2][v.gridPlaneBytes - 1] = 1;
        // Indexing from the first area by the total size reaches the end of the second, so the two
        // must share one block. The pair area below works the same way.
        v.sampleArea[0][v.sampleBytes - 1] = 1;
        v.codewordArea[v.codewordBytes - 1] = 1;
        v.pairArea[0][v.pairBytes - 1] = 1;
    }
    // Re-initialising replaced the buffers without leaking (LeakSanitizer
    // checks at exit); freeing clears the pointers.
    EXPECT_EQ(KXD_FreeVerifier(1), 0);
    EXPECT_EQ(ctx->verifier.gridPlanes[0], nullptr);
    EXPECT_EQ(ctx->verifier.codewordArea, nullptr);
}

// Each side must lie between 1 and 177: the table above accepts 177, and 178 is refused here in
// either position.
TEST_F(ShellTest, InitVerifierRejectsSizesOutOfRange) {
    for (auto [a, b] : {std::pair{20, 178},
                        {20, 200},
                        {178, 20},
                        {1 << 30, 10},
                        {10, -1},
                        {-5, 10},
                        {0, 10},
                        {10, 0},
                        {INT32_MIN, INT32_MIN}}) {
        SCOPED_TRACE(testing::Message() << "a=" << a << " b=" << b);
        EXPECT_EQ(KXD_InitVerifier(1, 0, 0, a, b), 903);
        EXPECT_EQ(ctx->verifier.gridPlanes[0], nullptr) << "nothing allocated";
    }
    kxd_resetLibraryForTests();
    EXPECT_EQ(KXD_InitVerifier(1, 0, 0, 20, 200), 903) << "the size is checked before the handle";
    // A valid size gets past the first check, so the absent context is what fails.
    EXPECT_EQ(KXD_InitVerifier(1, 0, 0, 20, 100), 900);
}

TEST_F(ShellTest, DestroyFreesTheVerifierBuffers) {
    ASSERT_EQ(KXD_InitVerifier(1, 0, 0, 30, 30), 0);
    // Destroy is called without KXD_FreeVerifier first, so it has to release the buffers itself.
    // The fixture's ctx must not be used after this.
    EXPECT_EQ(KXD_Destroy(1), 0); // LeakSanitizer reports what is not freed
    EXPECT_EQ(KXD_Create(), 1);
}
