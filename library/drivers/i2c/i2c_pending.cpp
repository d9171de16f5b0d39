// Stand-in for the I2C driver until the board I/O lands: the devices are
// reached through the board seam (hw_board.h) in one transfer each; a
// request with a completion callback is completed before the call returns.
#include <cstring>

#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "hw_board.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

enum { maxDevices = 8, maxTransfer = 64 };
// Registered devices: the driver's own copies, in fixed slots.
I2C_Dev slots[maxDevices];
// A slot belongs to a device while its flag is set; clearing the flag leaves the copy in place
// until the slot is taken again.
bool used[maxDevices];

// Puts the register address into out, high byte first in 16-bit mode, and returns its length:
// 0x1234 gives 0x12, 0x34 and 2. Any other address mode sends the low byte alone.
int registerAddress(const I2C_Dev *dev, uint32_t reg, uint8_t *out) {
    if (dev->addressMode == 2) {
        out[0] = uint8_t(reg >> 8);
        out[1] = uint8_t(reg);
        return 2;
    }
    out[0] = uint8_t(reg);
    return 1;
}

// The length limit keeps the fixed buffers in i2c_write and i2c_read from overflowing. A request
// refused here returns with reqStatus untouched and no callback.
int checkRequest(const I2C_Dev *dev, const I2C_Request *req) {
    if (!req || !req->data || req->len == 0 || req->len > maxTransfer)
        return ERR_INVAL;
    if (dev->dataMode == 2 && (req->len & 1))
        return ERR_INVAL;
    return 0;
}

// The status changes before the callback runs, so the callback already sees a completed request.
// Failed transfers end here too, with the error only in the return value.
int finish(I2C_Request *req, int result) {
    req->reqStatus = requestComplete;
    if (req->complete)
        req->complete(req);
    return result;
}

} // namespace

void i2c_suspend() {}
void i2c_resume() {}

void i2c_init() {
    pending_record("i2c_init");
}

I2C_Dev *i2c_open(const I2C_Dev *dev) {
    if (!dev)
        return nullptr;
    int slot = -1;
    for (int i = 0; i < maxDevices; ++i)
        if (used[i] && slots[i].devWrAddress == dev->devWrAddress)
            slot = i;
    // Runs only when no slot holds this write address; otherwise the existing slot is refreshed
    // and the same handle returned.
    for (int i = 0; i < maxDevices && slot < 0; ++i)
        if (!used[i])
            slot = i;
    if (slot < 0)
        return nullptr;
    used[slot] = true;
    I2C_Dev *handle = &slots[slot];
    *handle = *dev;
    // A transfer without data probes the address. The handle is returned even when the probe
    // fails, with status 1.
    handle->status = hw_i2cTransfer(dev->devWrAddress, nullptr, 0, nullptr, 0) == 0 ? 0 : 1;
    return handle;
}

void i2c_close(I2C_Dev *handle) {
    for (int i = 0; i < maxDevices; ++i)
        if (handle == &slots[i])
            used[i] = false;
}

int i2c_write(I2C_Dev *handle, I2C_Request *req) {
    if (!handle) {
        utility_printStr("Invalid I2C Device Write");
        return ERR_NODEV;
    }
    int err = checkRequest(handle, req);
    if (err)
        return err;
    uint8_t bytes[2 + maxTransfer];
    int n = registerAddress(handle, req->regAddress, bytes);
    const uint8_t *data = static_cast<const uint8_t *>(req->data);
    if (handle->dataMode == 2) {
        for (uint32_t i = 0; i < req->len; i += 2) {
            // Words go out high byte first whatever the CPU's byte order: 0x1234 is sent as 0x12,
            // 0x34. The memcpy allows data that is not 2-byte aligned.
            uint16_t w;
            std::memcpy(&w, data + i, 2);
            bytes[n + int(i)] = uint8_t(w >> 8);
            bytes[n + int(i) + 1] = uint8_t(w);
        }
    } else {
        std::memcpy(bytes + n, data, req->len);
    }
    req->reqStatus = requestQueued;
    int r = hw_i2cTransfer(handle->devWrAddress, bytes, size_t(n) + req->len, nullptr, 0);
    return finish(req, r == 0 ? 0 : ERR_TIMEDOUT);
}

int i2c_read(I2C_Dev *handle, I2C_Request *req) {
    if (!handle) {
        utility_printStr("Invalid I2C Device Read");
        return ERR_NODEV;
    }
    int err = checkRequest(handle, req);
    if (err)
        return err;
    uint8_t addr[2];
    int n = registerAddress(handle, req->regAddress, addr);
    // The bytes land here first, so a failed read leaves the caller's data unchanged.
    uint8_t bytes[maxTransfer];
    req->reqStatus = requestQueued;
    if (hw_i2cTransfer(handle->devWrAddress, addr, size_t(n), bytes, req->len) != 0)
        return finish(req, ERR_TIMEDOUT);
    uint8_t *data = static_cast<uint8_t *>(req->data);
    if (handle->dataMode == 2) {
        for (uint32_t i = 0; i < req->len; i += 2) {
            uint16_t w = uint16_t(bytes[i] << 8 | bytes[i + 1]);
            std::memcpy(data + i, &w, 2);
        }
    } else {
        std::memcpy(data, bytes, req->len);
    }
    return finish(req, 0);
}
