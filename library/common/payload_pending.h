// Stand-ins for the host payloads that the main task calls until they
// land: decoded data goes out raw to the data driver, command answers and
// images are not sent, a configuration code runs its commands one by one,
// and the point-of-sale formatting leaves the data as it is (a 3-byte
// placeholder suffix on the serial side).
#pragma once
#include <cstdint>

int protocolConn_sendData(const uint8_t *bytes, uint32_t length);
int protocol_sendCommandBuffer(uint32_t commandID, uint32_t destination);
int protocol_sendImage(void *image, void *buffer, bool useField);
int cmd_processConfig(const char *text, int length, int responseLevel);
int cmd_processQCC(const char *text, int length, int responseLevel);
// The suffix written at `out` (or only measured when it is null): its length.
int usbIbmPos_setIbmPosSymbologySuffix(char *out, uint32_t symbology, int modifier);
int usbIbmPos_format(char *buffer, uint32_t symbology, int modifier, int length);
