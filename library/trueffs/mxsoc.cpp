// The socket: the file-system region of the serial flash, always there,
// always powered and never write protected.
#include "trueffs/flcustom.h"

namespace {

int cardDetected(FLSocket *) {
    return 1;
}
void vccOn(FLSocket *) {}
void vccOff(FLSocket *) {}
FLStatus initSocket(FLSocket *) {
    return flOK;
}
// The whole region is one window.
void setWindow(FLSocket *socket) {
    socket->windowSize = socket->size;
}
void setMappingContext(FLSocket *, uint32_t) {}
int writeProtected(FLSocket *) {
    return 0;
}
void freeSocket(FLSocket *) {}

} // namespace

FLStatus flRegisterMXSOC(uint32_t baseAddress, uint32_t size) {
    FLSocket socket{};
    socket.baseAddress = baseAddress;
    socket.windowBase = baseAddress;
    socket.size = size; // the flash's actual size for the kit
    socket.windowSize = size;
    socket.cardDetected = cardDetected;
    socket.VccOn = vccOn;
    socket.VccOff = vccOff;
    socket.initSocket = initSocket;
    socket.setWindow = setWindow;
    socket.setMappingContext = setMappingContext;
    socket.writeProtected = writeProtected;
    socket.freeSocket = freeSocket;
    return flRegisterSocket(&socket);
}
