/*
 * Drives a fake millisecond clock by hand and by auto-advance, where a read returns the current
 * time first and steps it afterwards, hence 105 and then 107.
 */
#include <gtest/gtest.h>

#include "fakeclock.h"
#include "kxd.h"

TEST(FakeClock, SetAdvanceAndAutoAdvance) {
    fakeclock_setAutoAdvance(0);
    fakeclock_set(100);
    EXPECT_EQ(rtc_now_ms(), 100u);
    fakeclock_advance(5);
    EXPECT_EQ(rtc_now_ms(), 105u);
    fakeclock_setAutoAdvance(2);
    EXPECT_EQ(rtc_now_ms(), 105u);
    EXPECT_EQ(rtc_now_ms(), 107u);
    EXPECT_EQ(fakeclock_reads(), 4u);
    fakeclock_setAutoAdvance(0);
    fakeclock_set(0xFFFFFFFFu);
    fakeclock_advance(2);
    EXPECT_EQ(rtc_now_ms(), 1u) << "the millisecond counter wraps at 2^32";
}
