// The formatting stages reached through the result delivery, as a decoder
// hands over a GS1-128 symbol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakeclock.h"
#include "format_fixture.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

std::string delivered;
int32_t deliveredStatus;
int32_t deliveredFormatStatus;

void onResult(int handle) {
    int32_t length = 0;
    ASSERT_EQ(KXD_Get(handle, 438, &length), 0);
    std::string text(static_cast<size_t>(length), '\0');
    ASSERT_EQ(KXD_Get(handle, 437, text.data()), 0);
    delivered = text;
    ASSERT_EQ(KXD_Get(handle, 420, &deliveredStatus), 0);
    ASSERT_EQ(KXD_Get(handle, 419, &deliveredFormatStatus), 0);
}

class FormatDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(1000);
        kxd_resetLibraryForTests();
        handle = KXD_Create();
        ASSERT_EQ(handle, 1);
        ASSERT_EQ(KXD_SetCB(handle, decoderParam_resultCallback, onResult), 0);
        ctx = kxd_context();
        ASSERT_NE(ctx, nullptr);
        delivered.clear();
        deliveredStatus = -1;
        deliveredFormatStatus = -1;
    }
    void TearDown() override { KXD_Destroy(handle); }

    // Hands a GS1-128 result to the delivery with the settings made active
    // as a decode would.
    int32_t deliver(const std::string &data) {
        ctx->settings.activeResultFormatMode = ctx->settings.resultFormatMode;
        ctx->active.activeTransmitOptions = ctx->settings.transmitOptions;
        uiiyrf00(ctx);
        DecodeResult &r = ctx->result;
        // Each delivery of a test lies elsewhere in the image, so the
        // duplicate check does not take it for the symbol delivered before.
        const int32_t dx = 300 * calls++;
        const int32_t corners[4][2] = {
            {10 + dx, 10}, {200 + dx, 10}, {200 + dx, 60}, {10 + dx, 60}};
        std::memcpy(r.corners, corners, sizeof(corners));
        r.symbology = kSymCode128;
        r.aimModifier = '1';
        std::memcpy(r.data, data.data(), data.size());
        r.dataLength = static_cast<int32_t>(data.size());
        return uiiydr00(ctx);
    }

    int handle = 0;
    int32_t calls = 0;
    DecoderContext *ctx = nullptr;
};

const std::string kGs1 = "0109501101530003"
                         "17250101"
                         "10ABC";

TEST_F(FormatDelivery, Gs1ElementStrings) {
    const std::string cfg = "00" + kAllSymbologies + "^1# ";
    ASSERT_EQ(KXD_Set(handle, 806, reinterpret_cast<intptr_t>(cfg.c_str())), 0);
    ASSERT_EQ(KXD_SetInt(handle, 811, 5), 0); // GS1 element strings
    ASSERT_EQ(deliver(kGs1), 0);
    EXPECT_EQ(delivered, "(01)09501101530003 (17)250101 (10)ABC");
    EXPECT_EQ(deliveredStatus, 100);
    EXPECT_EQ(deliveredFormatStatus, 1);
}

TEST_F(FormatDelivery, PrefixAndTemplate) {
    const std::string tpl = "00" + kAllSymbologies + "^00:^01:!,16,";
    ASSERT_EQ(KXD_Set(handle, 804, reinterpret_cast<intptr_t>(tpl.c_str())), 0);
    ASSERT_EQ(KXD_SetInt(handle, 800, 0x100), 0);
    ASSERT_EQ(KXD_SetInt(handle, 264, 1), 0); // AIM identifiers
    ASSERT_EQ(deliver(kGs1), 0);
    // The prefix is handed out ahead of the formatted text as well.
    EXPECT_EQ(delivered, "]C1Code128:]C1:0109501101530003");
    EXPECT_EQ(deliveredFormatStatus, 1);
}

TEST_F(FormatDelivery, GS1ThenTemplate) {
    const std::string cfg = "00" + kAllSymbologies + "^1#,";
    const std::string tpl = "10" + kAllSymbologies + "[!,,]";
    ASSERT_EQ(KXD_Set(handle, 806, reinterpret_cast<intptr_t>(cfg.c_str())), 0);
    ASSERT_EQ(KXD_Set(handle, 804, reinterpret_cast<intptr_t>(tpl.c_str())), 0);
    ASSERT_EQ(KXD_SetInt(handle, 800, 0x1300), 0);
    ASSERT_EQ(deliver(kGs1), 0);
    EXPECT_EQ(delivered, "[(01)09501101530003,(17)250101,(10)ABC]");
    // Data without a valid AI: the failure status keeps the template (flags
    // bit 0) from running.
    ASSERT_EQ(deliver("ABC"), 0);
    EXPECT_EQ(deliveredStatus, 222);
    EXPECT_EQ(delivered, "");
    EXPECT_EQ(deliveredFormatStatus, 0);
}

TEST_F(FormatDelivery, OutputBeyondTheBuffer) {
    // Hex bytes take four characters each: the template's output would pass
    // the formatted-output buffer, so the data goes out unchanged, flagged.
    const std::string tpl = "01" + kAllSymbologies + "!,,";
    ASSERT_EQ(KXD_Set(handle, 804, reinterpret_cast<intptr_t>(tpl.c_str())), 0);
    ASSERT_EQ(KXD_SetInt(handle, 800, 0x100), 0);
    const std::string data(RESULT_FORMATTED_SIZE / 4 + 1, 'x');
    ASSERT_EQ(deliver(data), 0);
    EXPECT_EQ(delivered, data);
    EXPECT_EQ(deliveredStatus, FmtStatusBufferFull);
    EXPECT_EQ(deliveredFormatStatus, 0);
}

TEST_F(FormatDelivery, MatchRules) {
    const std::string rules = "00" + kAllSymbologies + "!,,|ABC^1-";
    ASSERT_EQ(KXD_Set(handle, 805, reinterpret_cast<intptr_t>(rules.c_str())), 0);
    ASSERT_EQ(KXD_SetInt(handle, 811, 4), 0); // match string
    ASSERT_EQ(deliver("10ABC"), 0);
    EXPECT_EQ(delivered, "10-");
    ASSERT_EQ(deliver("10XYZ"), 0);
    EXPECT_EQ(delivered, "10XYZ");
    EXPECT_EQ(deliveredStatus, 219);
}

} // namespace
