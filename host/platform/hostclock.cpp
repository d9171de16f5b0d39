// rtc_now_ms for host programs: milliseconds of the monotonic clock since the
// first call, wrapping at 2^32 like the reader's tick counter.
#include <chrono>

#include "kxd.h"

extern "C" uint32_t rtc_now_ms(void) {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return static_cast<uint32_t>(ms);
}
