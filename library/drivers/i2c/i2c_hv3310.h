// I2C master driver (0x30400000, interrupt source 3): devices described by
// their bus addresses, register-address width and data width; transfers
// write or read a run of bytes or 16-bit words at a register address,
// synchronously (polling the controller, bounded by poll counts) or, with
// a completion callback, queued and run by the interrupt.
#pragma once
#include <cstdint>

#include "list.h"

enum : uint32_t {
    I2C_BASE = 0x30400000,
    I2C_CTRL = 0x00,
    I2C_STATUS = 0x04,
    I2C_CLKDIV = 0x08,
    I2C_DATA = 0x0C,
    I2C_ADDR = 0x10,
    I2C_TIMING = 0x14,
    I2C_SMBUS = 0x1C,
    I2C_MAXTIMEOUT = 0x20,
    I2C_MINTIMEOUT = 0x24,
    I2C_MEXTTIME = 0x28,
    I2C_SEXTTIME = 0x2C,
};

typedef int32_t I2C_Modes;
enum : int32_t {
    i2c_addrModeNone = 0,
    i2c_addrMode8bit = 1,
    i2c_dataMode8bit = 1,
    i2c_addrMode16bit = 2,
    i2c_dataMode16bit = 2,
    i2c_addrMode32bit = 4,
    i2c_dataMode32bit = 4,
};

typedef struct I2C_Dev_ {
    uint32_t status; // the result of the probe at open
    uint32_t freq;   // SCL frequency in Hz
    uint8_t busID;
    uint8_t devWrAddress; // address byte with the write bit
    uint8_t devRdAddress; // address byte with the read bit
    I2C_Modes addressMode;
    I2C_Modes dataMode;
} I2C_Dev;

typedef int32_t I2C_RequestStatus;
enum : int32_t { requestQueued = 0, requestComplete = 1, requestRefused = 0xF4 };
typedef int32_t I2C_Ops;
enum : int32_t { i2c_opsWrite = 0, i2c_opsRead = 1 };

struct I2C_Request_;
typedef void (*I2C_Complete)(struct I2C_Request_ *req, I2C_Ops op);

typedef struct I2C_Request_ {
    uint32_t regAddress;
    uint8_t *data;
    uint32_t len; // bytes; an even number for 16-bit data
    volatile I2C_RequestStatus reqStatus;
    I2C_Complete complete; // null: synchronous
} I2C_Request;

void i2c_init();
// The driver's copy of the device, shared by every opener of its write
// address (null when no copy can be made); its status holds the probe's.
I2C_Dev *i2c_open(I2C_Dev *dev);
// One opener less; the copy goes with the last. Unknown handles are ignored.
int i2c_close(I2C_Dev *dev);
// 0; ERR_TIMEDOUT when nothing acknowledges the address (or the byte never
// ends); ERR_DEVIO when the stop is never seen or a queued probe never ends.
int i2c_probe(I2C_Dev *dev);
// 0 or a negative error: ERR_NODEV (null device), ERR_INVAL (no request,
// no data, a length of 0 or odd for 16-bit data, an address or data width
// other than 8 or 16 bits), ERR_DEVIO (a byte refused), ERR_TIMEDOUT (the
// controller never finished a byte). A failure after the start ends with a
// stop. With a completion callback the request is queued (ERR_NOMEM when
// no queue entry can be had) and ends through the callback.
int i2c_write(I2C_Dev *dev, I2C_Request *req);
int i2c_read(I2C_Dev *dev, I2C_Request *req);
void i2c_suspend();
void i2c_resume();

// The frequency the controller runs at (45 kHz after init).
uint32_t i2c_currentFreq();
// Test hook: forget the queues and the initialisation (the heap they
// came from starts afresh with the test's boot).
void i2c_testReset();
