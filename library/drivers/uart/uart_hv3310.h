// The chip's two UARTs (16550-style, 16-byte FIFOs): port 0 "Uart0" the
// host serial port at 0x30100000, port 1 "Uart1" the debug console at
// 0x30200000. Line settings with the baud-rate divisor taken from the APB
// clock, byte transfer between the FIFOs and the callers, and the
// interrupt identification turned into three events for one handler per
// port (the serial driver). Polled console output and input (port 1) work
// with interrupts off and without the serial driver.
#pragma once
#include <cstdint>

#include "interrupt/interrupt.h"

enum : uint32_t {
    UART0_BASE = 0x30100000,
    UART1_BASE = 0x30200000,
    // Register offsets (32-bit words, 4 bytes apart).
    UART_DATA = 0x00, // received byte / byte to send; divisor low byte with LCR bit 7
    UART_IER = 0x04,  // interrupt enable; divisor high byte with LCR bit 7
    UART_IIR = 0x08,  // interrupt identification (read) / FIFO control (write)
    UART_FCR = 0x08,
    UART_LCR = 0x0C,
    UART_MCR = 0x10,
    UART_LSR = 0x14,
    UART_MSR = 0x18,
};

enum : uint8_t {
    uartIER_rxData = 0x01,
    uartIER_txEmpty = 0x02,
    uartIER_lineStatus = 0x04,
    uartIER_modemStatus = 0x08,
    uartIER_hwFlowChip = 0x10,
    uartIER_hwFlowManual = 0x20,
    uartIIR_nonePending = 0x01,
    uartIIR_causeMask = 0x0F,
    uartIIR_txFifoFull = 0x10,
    uartIIR_txEmpty = 0x02,
    uartIIR_rxData = 0x04,
    uartIIR_lineStatus = 0x06,
    uartIIR_rxTimeout = 0x0C,
    uartIIR_modemStatus = 0x00,
    uartLCR_twoStopBits = 0x04,
    uartLCR_parityMask = 0x38,
    uartLCR_divisorAccess = 0x80,
    uartMCR_rts = 0x02,
    uartMSR_ctsChanged = 0x01,
    uartMSR_cts = 0x10,
};

enum : uint8_t {
    uartLSR_dataReady = 1,
    uartLSR_errorOverrun = 2,
    uartLSR_errorParity = 4,
    uartLSR_errorFraming = 8,
    uartLSR_breakInterrupt = 16,
    uartLSR_thrEmpty = 32,
    uartLSR_txEmpty = 64,
    uartLSR_errorFifoData = 128,
};

typedef char UartParity;
enum : char {
    uartParity_none = 'N',
    uartParity_default = 'N',
    uartParity_odd = 'O',
    uartParity_even = 'E',
    uartParity_mark = '1',
    uartParity_space = '0',
};

// Flow-control arguments, and the codes the driver records for them.
enum {
    uart_fc_none = 0,
    uart_fc_hw_chip = 1,
    uart_fc_hw_manual = 2,
    uart_fc_sw = 3,
    uart_flowCode_chip = 1,
    uart_flowCode_manual = 2,
    uart_flowCode_sw = 4,
    uart_flowCode_none = 8,
};

// What the port's handler is told.
typedef enum UartDataStatus_ {
    uart_dataStatus_txEmpty = 0,
    uart_dataStatus_rxReady = 1,
    uart_dataStatus_recepTimeout = 2,
} UartDataStatus;

typedef void (*HUartHandle)(int port, void *data, int status);

enum { uart_numPorts = 2 };

// Line rates the divisor table is built for (the APB clock's divisors;
// with the 12 MHz clock of a power-down with UART wake, 115200 gives 7 and
// 9600 gives 78).
enum : uint32_t {
    uart_apbHz = 66000000,
    uart_sleepClockHz = 12000000,
    uart_minBaudrate = 63,      // the largest divisor (0xFFFF) at 66 MHz
    uart_maxBaudrate = 1500000, // the smallest divisor (1) at 12 MHz
};

typedef struct UartData_ {
    uint8_t irqStatus; // last interrupt identification byte
    uint8_t msrStatus; // last modem status byte
    int error;
    uint32_t isrCount;
    InterruptChannel num; // 13 for port 0, 14 for port 1
    bool active;          // open
    uint32_t baudrate;
    int databits;
    UartParity parity;
    int stopbits; // 1 or 2
    int flowctrl; // recorded code: 1 chip, 2 manual RTS, 8 none
    bool rtsSet;  // RTS raised by the driver
    HUartHandle handler;
    void *data;
    void *rxHandler; // never used
    void *txHandler; // never used
} UartData;

extern UartData uarts[uart_numPorts];
extern const uint32_t uartAddresses[uart_numPorts];

// Setup. Every operation with a port answers ERR_INVAL (-6) for a port
// other than 0 or 1. A baud rate whose divisor cannot be programmed
// (outside 63 to 1,500,000) and data bits outside 5 to 8 answer -6 and
// leave registers and recorded settings as they were.
int uart_init(int port);
int uart_setup(int port, uint32_t baudrate, int databits, UartParity parity, int stopbits,
               int flowControl);
int uart_setBaudrate(int port, uint32_t baudrate);
void uart_handleClockChange();
int uart_setParity(int port, UartParity parity);
int uart_setDatabits(int port, int databits);
int uart_setStopbits(int port, int stopbits);
int uart_setFlowControl(int port, int type);
int uart_getBaudrate(int port, uint32_t *out);
int uart_getParity(int port, UartParity *out);
int uart_getStopbits(int port, int *out);
int uart_getDatabits(int port, int *out);
int uart_getFlowControl(int port, int *out);
// The divisor for a rate at a clock: ((clock / baud) + 8) / 16.
uint32_t uart_divisor(uint32_t clockHz, uint32_t baudrate);
// Whether a rate can be programmed at the APB clock and at the 12 MHz
// sleep clock (divisor 1 to 0xFFFF at both).
bool uart_baudrateValid(uint32_t baudrate);
// Whether the parity letter is one the line control can set ('N', 'O',
// 'E', '1' mark, '0' space).
bool uart_parityValid(UartParity parity);

// Open and close: ERR_BUSY (-13) for a second open.
int uart_open(int port, HUartHandle isrHandler, void *pData);
int uart_close(int port);

// Transfer.
bool uart_canSend(int port);
// 0, or ERR_NOMEM (-8) when the FIFO is full (the byte is not sent).
int uart_writeByte(int port, uint8_t ch);
// The number of bytes the FIFO took.
int uart_writeBytes(int port, const uint8_t *buf, int cnt);
int uart_disableTxInterrupt(int port);
// 0, ERR_NODATA (-10) when nothing is waiting, ERR_DEVIO (-12) for a byte
// that came with a line error (the byte is stored all the same). With
// forceRead the data register is read before the status.
int uart_readByte(int port, uint8_t *pData, bool forceRead);
int uart_readBytes(int port, uint8_t *pData, int len, bool forceRead);
// Polled line input: at most len - 1 bytes and a terminating zero.
int uart_readString(int port, char *buffer, int len, bool echo);
bool uart_rxDataAvailable(int port);
uint8_t uart_getLastLSR();
bool uart_getCts(int port);
int uart_flushTx(int port);
int uart_flushAll(int port);
void uart_enterCriticalSection(int port);
void uart_exitCriticalSection(int port);
void uart_highjackIsrHandler(int port, HUartHandle handler);
void uart_unHighjackIsrHandler(int port);
int uart_enableWakeInterrupt();
void uart_suspend(bool enable);
void uart_resume();

// Polled console output and input (port 1): each byte waits while the
// transmit FIFO is full, then goes straight into it.
void uart_WriteC_SWI(char ch);
void uart_Write0_SWI(const char *string);
int uart_Write_SWI(int port, const uint8_t *buf, uint32_t len);
int uart_Write1_SWI(const uint8_t *buf, uint32_t len);
void uart_flushTx_SWI();
int uart_getChar_SWI();
void uart_WriteC_0(char ch);
void uart_Write_0(const uint8_t *buf, uint32_t len);

// Test hook: forget both ports' records.
void uart_testReset();
