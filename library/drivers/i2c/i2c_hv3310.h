// The I2C master: devices described by their bus addresses and data widths,
// transfers of one register's worth of data, blocking or completed by a
// callback.
#pragma once
#include <cstdint>

typedef struct I2C_Dev_ {
    int status;    // 0 when the device acknowledged its address at open
    uint32_t freq; // bus clock, Hz
    uint32_t busID;
    uint8_t devWrAddress; // 8-bit bus addresses
    uint8_t devRdAddress;
    uint8_t addressMode; // register address width in bytes (2 = 16-bit)
    uint8_t dataMode;    // 1 = 8-bit data bytes, 2 = 16-bit data words
} I2C_Dev;

enum I2C_RequestStatus_ { requestQueued = 0, requestComplete = 1 };

typedef struct I2C_Request_ {
    uint32_t regAddress;
    void *data;   // bytes, or 16-bit words in 16-bit data mode
    uint32_t len; // bytes; even in 16-bit data mode
    volatile int reqStatus;
    void (*complete)(struct I2C_Request_ *req); // null: the transfer blocks
} I2C_Request;

void i2c_init();
// Registers the device (a driver-owned copy; a device with the same write
// address is reused) and probes its address into the handle's status.
// NULL only when memory is short.
I2C_Dev *i2c_open(const I2C_Dev *dev);
void i2c_close(I2C_Dev *handle);
// 0, ERR_NODEV (no handle), ERR_INVAL (no request or data, length 0, odd
// length in 16-bit data mode), ERR_TIMEDOUT (no answer).
int i2c_write(I2C_Dev *handle, I2C_Request *req);
int i2c_read(I2C_Dev *handle, I2C_Request *req);
