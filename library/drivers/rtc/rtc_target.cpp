// The standard library's time on the chip (the host build keeps its own).
#include "drivers/rtc/rtc.h"

extern "C" time_t time(time_t *p) {
    return rtc_time(p);
}
