// Stand-in for the reader's main until it lands in the firmware library:
// a line on the debug port, then the core waits for ever.
#include "hw_port.h"

int main() {
    static const char text[] = "KX4270: the reader's tasks are not built\r\n";
    hw_debugWrite(text, sizeof text - 1);
    for (;;)
        hw_waitForInterrupt();
}
