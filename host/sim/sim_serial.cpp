// The two serial lines between the chip and the outside (host port and
// debug console): a device end for the UART models, a host end for the
// cable's other side, and a tap that sees every byte.
#include "sim.h"
#include "sim_internal.h"

namespace {

struct End {
    SimSerialReceiver rx = nullptr;
    void *ctx = nullptr;
};

struct Line {
    End device, host;
};

Line lines[simLineCount];
SimSerialTap tap = nullptr;
void *tapCtx = nullptr;

bool validLine(int line) {
    return line >= 0 && line < simLineCount;
}

void pass(int line, const End &to, bool fromHost, const uint8_t *bytes, size_t n) {
    if (!validLine(line) || n == 0)
        return;
    bool delivered = to.rx != nullptr;
    if (tap)
        tap(tapCtx, line, fromHost, bytes, n, delivered);
    if (delivered)
        to.rx(to.ctx, bytes, n);
}

} // namespace

void sim_serialPowerOn() {
    for (Line &l : lines)
        l = Line{};
    tap = nullptr;
    tapCtx = nullptr;
}

void sim_serialAttachDevice(int line, SimSerialReceiver rx, void *ctx) {
    if (validLine(line))
        lines[line].device = End{rx, ctx};
}

void sim_serialAttachHost(int line, SimSerialReceiver rx, void *ctx) {
    if (validLine(line))
        lines[line].host = End{rx, ctx};
}

bool sim_serialDeviceAttached(int line) {
    return validLine(line) && lines[line].device.rx != nullptr;
}

void sim_serialFromHost(int line, const uint8_t *bytes, size_t n) {
    if (validLine(line))
        pass(line, lines[line].device, true, bytes, n);
}

void sim_serialFromDevice(int line, const uint8_t *bytes, size_t n) {
    if (validLine(line))
        pass(line, lines[line].host, false, bytes, n);
}

void sim_serialSetTap(SimSerialTap t, void *ctx) {
    tap = t;
    tapCtx = ctx;
}
