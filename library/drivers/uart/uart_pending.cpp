// Stand-in for the polled console routines until the UART driver lands:
// output goes to the raw debug port; no input arrives (reads report an error).
#include "drivers/uart/uart_pending.h"

#include <cstring>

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
