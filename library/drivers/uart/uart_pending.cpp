// Stand-in for the polled console routines until the UART driver lands:
// output goes to the raw debug port; no input arrives (reads report an error).
// uart_init only records its call.
#include "drivers/uart/uart_pending.h"

#include <cstring>

#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"
#include "hw_port.h"

void uart_WriteC_SWI(char ch) {
    hw_debugWrite(&ch, 1);
}
void uart_Write0_SWI(const char *string) {
    hw_debugWrite(string, std::strlen(string));
}
int uart_Write1_SWI(const uint8_t *buf, uint32_t len) {
    hw_debugWrite(reinterpret_cast<const char *>(buf), len);
    return 0;
}
void uart_flushTx_SWI() {}
int uart_getChar_SWI() {
    return 0;
}

void uart_init(uint32_t port) {
    pending_recordNum("uart_init", port);
}
