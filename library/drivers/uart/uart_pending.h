// Stand-in declarations for the polled console routines of the UART driver
// until it lands (delete together with uart_pending.cpp).
#pragma once
#include <cstdint>

void uart_WriteC_SWI(char ch);
void uart_Write0_SWI(const char *string);
int uart_Write1_SWI(const uint8_t *buf, uint32_t len);
void uart_flushTx_SWI();
int uart_getChar_SWI();
