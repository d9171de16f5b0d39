// Shared helpers of the decoder shell tests.
#pragma once

#include <cstdint>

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
