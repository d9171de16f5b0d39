// Shared helpers of the decoder shell tests.
#pragma once

#include <cstdint>
#include <string>

#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/services.h"
#include "kxd.h"

// Allocations (malloc, calloc, realloc, operator new) made while counting.
void allocCount_start();
uint64_t allocCount_stop();

// A fresh library state and a created context for every test.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kxd_resetLibraryForTests();
        fakeclock_setAutoAdvance(0);
        fakeclock_set(1000);
        ASSERT_EQ(KXD_Create(), 1);
        ctx = kxd_context();
    }
    void TearDown() override { kxd_resetLibraryForTests(); }

    int32_t getInt(int id) {
        int32_t v = -12345;
        EXPECT_EQ(KXD_Get(1, id, &v), 0) << "property " << id;
        return v;
    }

    DecoderContext *ctx = nullptr;
};

#include <functional>
#include <vector>

// A services table whose driver runs a test's body and whose formatting,
// analyses and graders record their calls.
struct ServiceLog {
    std::vector<std::string> calls;
    int32_t agcScale = 100;
    int32_t scene = 0;
    std::function<int32_t(DecoderContext *)> driver;
    std::function<int32_t(DecoderContext *)> prefix;
};
ServiceLog &serviceLog();
// Installs the recording table with an empty log.
void installRecordingServices();
// Sets an image description of the given size on the context.
void describeImage(uint8_t *pixels, int32_t width, int32_t height, int32_t lineDelta);
