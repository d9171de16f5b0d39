// Host protocols bound to a packet manager (connection layer, legacy
// protocol). Until the host link lands only what the start-up code uses.
#pragma once
#include <cstdint>

#include "Norvane/packet/packet.h"

enum { protocolType_connection = 1, protocolType_KX6x = 8 };

typedef int (*ProtocolSender)(const uint8_t *bytes, uint32_t count);

void protocol_init();
void protocol_commandInit();
void protocol_messageInit();
// 0, or a negative error code (ERR_NOTSUPP for a type not served).
int protocol_open(int type, PacketModule *pm, ProtocolSender send);

// Origins of a command handed to the configure notification.
enum CommandHandlingType_ { cmd_rawType = 0, cmd_protocolType = 1, cmd_barcodeType = 2 };
enum { command_circBuffSize = 8192 };

// One raw text command (without its "++++"): an optional "[id]" prefix
// names the reply, then the command goes to the configure notification
// with response level 0 and the command emitter.
void protocol_handleRawCommand(const char *text, uint32_t length);
// The command emitter: collects response text for the reply (emptied at
// its first use after a raw command arrived).
void protocol_commandEmitter(const char *text, int length);
// "[id]" before the answer when a raw command named one.
int protocol_prependPacketID(uint32_t id);
// The answer to a raw command: "Cmd err (n) - command" CR LF when it
// failed, then the collected responses, to the host driver.
int protocol_writeToComm(int error, const char *command, uint32_t length);
