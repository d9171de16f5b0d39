// Serial comm driver: the two UART ports as buffered, interrupt-driven
// byte streams with 8 KB receive and transmit rings, found by name ("Uart0"
// the host port, "Uart1" the debug console) and offered as comm drivers of
// the comm switch. It also owns the host port's line settings (parameters
// of the configuration), the serial transceiver's force-on output and a
// queue of whole write requests with completion callbacks.
//
// Received bytes go to a registered receive handler in chunks; without
// one, bytes of port 0 raise event_rxData for the main task (at most one
// waits in its queue) and bytes of port 1 signal the debug task (0x10000).
#pragma once
#include <cstdint>

#include "Norvane/comm/comm.h"
#include "drivers/uart/uart_hv3310.h"
#include "list.h"
#include "rt/rtCircBuf.h"

typedef uint8_t SerialDevType;
enum : SerialDevType { serialDevType_uart = 0 };
typedef uint8_t SerialDevState;
enum : SerialDevState { serialDevState_default = 0, serialDevState_connected = 1 };

typedef struct SerialDevConfigs_ {
    uint32_t baud;
    int databits;
    int parity; // a UartParity character
    int stopbits;
    int flowControl; // uart_fc_none ... uart_fc_sw
} SerialDevConfigs;

// Receive handler: (data, length) -> int.
typedef int (*SerialRxHandler)(void *data, size_t length);

struct serial_config_req_;
struct SerialDriver_;
typedef void (*SerialPreSend)(struct SerialDriver_ *drv, struct serial_config_req_ *req);
typedef void (*SerialComplete)(struct serial_config_req_ *req);

// A whole write, sent from the transmit interrupt.
typedef struct serial_config_req_ {
    uint8_t *buf;
    uint32_t length;
    SerialPreSend preSend;   // called before the first byte
    SerialComplete complete; // called with the request when all is sent
    void *context;
    list_head list;
    int status;      // ERR_INPROGRESS while queued, 0 when done
    uint32_t actual; // bytes sent so far
} serial_config_req;

typedef struct SerialReq_ {
    serial_config_req req;
    list_head entry; // in the driver's request queue
} SerialReq;

typedef struct SerialDriver_ {
    const char *name;
    SerialDevType devType;
    SerialDevState devState;
    SerialDevConfigs devConfigs;
    bool inUse;
    int port;
    CommDriver commDriver; // context = this record
    SerialRxHandler rxHandler;
    void *rxContext;
    volatile int busyRx;
    volatile int rxOverflow;
    uint8_t *rxData;
    RTCircBuf cRxBuf;
    volatile int busyTx;
    uint8_t *txData;
    RTCircBuf cTxBuf;
    SerialReq *volatile activeReq;
    list_head reqQueue;
    list_head entry; // in serialDrivers
    int mtuSize;
} SerialDriver;

// Frame types of write requests; only plain bytes are sent by this driver.
enum {
    cobsType_noEncoding = 0,
    cobsType_radioPassThrough = 1,
    cobsType_radioParse = 2,
    cobsType_sourceBle = 3,
    cobsType_sourceRadio = 4,
};

enum { serial_defaultMtu = 8192, serial_rxChunk = 32, serial_handlerChunk = 512 };

// Parameters (indexes of serial_setParam / serial_getParam).
enum SerialParam_ {
    serialParam_S0baudrate = 0,
    serialParam_S0databits = 1,
    serialParam_S0parity = 2,
    serialParam_S0stopbits = 3,
    serialParam_S0flowControl = 4,
    serialParam_S1baudrate = 5,
    serialParam_S1databits = 6,
    serialParam_S1parity = 7,
    serialParam_S1stopbits = 8,
    serialParam_S1flowControl = 9,
    serialParam_S0Polarity = 10,
    serialParam_S0forceOn = 11,
};

// The debug task's console-input signal.
enum : uint32_t { serial_sigConsoleRx = 0x10000 };

extern list_head serialDrivers;
extern const commOps serialCommOps;

void serial_earlyInit();
void serial_init();
SerialDriver *serial_open(const char *name, SerialRxHandler rxHandler, void *pData);
void serial_close(SerialDriver *drv);
int serial_connected(SerialDriver *drv);
int serial_readByte(SerialDriver *drv, uint8_t *out);
int serial_readBytes(SerialDriver *drv, uint8_t *out, int len, int *remaining);
int serial_writeBytes(SerialDriver *drv, const uint8_t *buf, int cnt);
int serial_writeByte(SerialDriver *drv, uint8_t ch);
int serial_writeString(SerialDriver *drv, const char *s);
int serial_sendData(SerialDriver *drv, const uint8_t *data, int cnt);
int serial_write(SerialDriver *drv, const uint8_t *buf, int cnt);
// Queues a whole write; the buffer is copied. 0, a negative send error,
// ERR_NOMEM, ERR_NOTSUPP for a frame type other than cobsType_noEncoding,
// or the driver errors (checked before anything is taken).
int serial_writeRequest(SerialDriver *drv, const uint8_t *buffer, uint32_t cnt,
                        SerialPreSend preSend, int frameType);
int serial_flushReceiveBuf(SerialDriver *drv);
// Waits until the transmit side is drained: 0 when it is; ERR_TIMEDOUT
// (-20) when bytes stay (no progress over 10 ms, or the wait budget ran
// out and they were discarded).
int serial_flushSendBuf(SerialDriver *drv);
int serial_flush(SerialDriver *drv);
bool serial_txDataAvailable(SerialDriver *drv);
bool serial_rxDataAvailable(SerialDriver *drv);
void serial_hijackRxHandler(SerialDriver *drv, SerialRxHandler handler);
int serial_ioctl(SerialDriver *drv, int request, void *pData);
// Resizes both rings: ERR_NOMEM (old rings kept) when the new ones cannot
// be allocated, ERR_INVAL for a size below 1.
int setMTU(SerialDriver *drv, int size);
int serial_setup(const char *name, const char *value);
int serial_getParam(int index, intptr_t *out);
// Stores a line setting (taking effect at the next open) and posts
// event_commSettingChange: the post's result. ERR_INVAL for a baud rate
// outside 63 to 1,500,000 or data bits outside 5 to 8 (nothing stored,
// nothing posted), ERR_NOTSUPP for an unknown index.
int serial_setParam(int index, intptr_t value);
uint32_t serial_moduleID();
// The driver of a name, or null.
SerialDriver *serial_find(const char *name);

// Test hook: forget the drivers, rings, pools and the initialisation.
void serial_testReset();
