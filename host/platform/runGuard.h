// A deadline in host time, watched by a helper thread: when the deadline
// passes before it is moved or cancelled, the helper thread calls the
// expiry function once. The call runs on the helper thread under the
// guard's lock, so once runGuard_cancel (or runGuard_set) has returned no
// call for the earlier deadline is under way or still to come. One guard
// per process (a forked child starts its own).
#pragma once
#include <cstdint>

void runGuard_set(uint32_t ms, void (*expired)(void *ctx), void *ctx);
void runGuard_cancel();
