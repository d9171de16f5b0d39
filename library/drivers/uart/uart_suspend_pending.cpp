// Stand-in until the UART driver lands: nothing to save, and no receive
// interrupt is ever pending, so the wake interrupt can always be armed.
#include "drivers/drivers_pending.h"

void uart_suspend(bool) {}
void uart_resume() {}
int uart_enableWakeInterrupt() {
    return 0;
}
