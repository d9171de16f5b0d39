// Host protocols over a link: the dispatcher binds one layer per frame
// protocol byte (0 packet control, 1 connection, 2 radio, the legacy
// family) and routes received packets to them. The connection layer is a
// reliable message service: acknowledgements, transaction numbers,
// fragmentation and reassembly of messages up to 2 MB. The protocol mode
// decides how the reader talks to the host at all (raw bytes, connection
// messages in frames, or the legacy protocol).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/rectangle.h"

#include "Norvane/packet/packet.h"
#include "list.h"

typedef int32_t ProtocolType;
enum ProtocolType_ : int32_t {
    protocolType_notSet = -1,
    protocolType_packet = 0,
    protocolType_connection = 1,
    protocolType_radio = 2,
    protocolType_KX6x_rxPacket = 3,
    protocolType_KX6x_v0Pkt = 4,
    protocolType_KX6x_v1Pkt = 5,
    protocolType_KX6x_v2Pkt = 6,
    protocolType_KX6x_v4Pkt = 7,
    protocolType_KX6x = 8,
};

typedef uint8_t ProtocolMode;
enum ProtocolMode_ : ProtocolMode {
    protocolMode_raw = 0,
    protocolMode_packet = 1,
    protocolMode_legacy = 2
};

typedef uint8_t ImageDestination;
enum ImageDestination_ : ImageDestination {
    imageDestination_host = 0,
    imageDestination_file = 1,
    imageDestination_hostAndFile = 2,
    // Not a setting: images go nowhere (test hook only).
    imageDestination_none = 3,
};

typedef PacketSender ProtocolSender;

// Settings (protocol_getParam / protocol_setParam).
enum ProtocolParam_ {
    protocolParam_protocolMode = 0,      // CMCPPM
    protocolParam_connectionTimeout = 1, // PKOPCT, s
    protocolParam_cropEnable = 2,        // IMCPEN
    protocolParam_widthStart = 3,        // IMCPWS
    protocolParam_heightStart = 4,       // IMCPHS
    protocolParam_widthLen = 5,          // IMCPWL
    protocolParam_heightLen = 6,         // IMCPHL
    protocolParam_imageDestination = 7,  // PKOPID
};

// Packet-control messages (frame protocol 0): type, subtype, value.
enum {
    packetProtocol_msgTypeRequest = 0,
    packetProtocol_msgTypeReply = 1,
    packetProtocol_msgTypeError = 0x80,
    packetProtocol_mtu = 0,
    packetProtocol_window = 1,
    packetProtocol_buffer = 2,
    packetProtocol_connDev = 3,
};

// Connection header (frame protocol 1).
enum {
    connection_FlagAck = 0x01,
    connection_FlagFirst = 0x40,
    connection_FlagFrag = 0x80,
    protocol_connectionHeaderLen = 6,
    protocol_connectionHeaderLenFragment = 10,
    protocol_connectionMaxFragPayloadLength = 65514,
    connection_maxStaticFragmentBuffer = 65536,
    connection_maxAllocFragmentBuffer = 2097168,
    connection_needAckListSize = 100,
};
typedef enum ConnectionPayloadType_ {
    connection_payloadTypeAck = 0,
    connection_payloadTypeData = 1,
    connection_payloadTypeCommand = 2,
    connection_payloadTypeImage = 3,
    connection_payloadTypeMessage = 4,
    connection_payloadTypeBltKbData = 5,
} ConnectionPayloadType;

// wParam of event_protocol.
enum { protocol_connectionTimeout = 0, protocol_connectionTxCancelled = 1 };

typedef struct ConnectionPayloadBuffer_ {
    bool isMalloc; // the buffer belongs to this record
    list_head node;
    uint8_t *payload;
    size_t size;
} ConnectionPayloadBuffer;

// One message as the payload modules see it.
typedef struct ConnectionProtocolInfo_ {
    uint8_t flags;
    uint8_t protocol; // payload type
    uint16_t ackNumber;
    uint16_t transactionID;
    uint32_t fragmentInfo;
    size_t payloadLength;
    list_head payloadList; // ConnectionPayloadBuffer, in order
    PacketInfo *pktInfo;   // received: the packet; outgoing: carries dstAdr
} ConnectionProtocolInfo;

typedef struct SendObj_ {
    int32_t mode;
    int32_t protocol;
    uint8_t connPayloadType;
    uint16_t reqId;
    uint32_t dstAddr;
    const uint8_t *buf;
    size_t len;
    void *context;
    size_t actual;
} SendObj;

// Dispatcher.
void protocol_init();
// Binds one layer to a link and its frame sender: 0, ERR_BUSY when bound,
// ERR_NOTSUPP for a type not served.
int protocol_open(int type, PacketModule *pm, ProtocolSender send);
// 0 when a layer took the packet (and releases it); otherwise the caller
// releases it.
int protocol_handlePacket(PacketInfo *packet);
void protocol_periodic();
uint32_t protocol_moduleID();
int protocol_getParam(int index, uintptr_t *out);
int protocol_setParam(int index, uintptr_t value);
ProtocolMode protocol_getMode();
ImageDestination protocol_getImageDestination();
// The crop window, or null when cropping is off.
const Rectangle *protocol_getCropParams();

// A packet-control message being built: its type, its subtype (for an
// error the error code that chooses subtype and value) and its packet.
typedef struct PacketProtocolInfo_ {
    list_head node; // in the layer's free list while unused
    uint8_t msgType;
    int32_t subType;
    uint32_t capacity; // payload bytes of the packet
    PacketInfo *pktInfo;
} PacketProtocolInfo;

// Packet-control layer (unbound unless opened).
void protocol_packetInit();
int protocol_packetOpen(PacketModule *link, ProtocolSender send);
int protocol_handlePacketPacket(PacketInfo *packet);
// A control record with a pool packet of `size` + 2 payload bytes (type
// and subtype 0, the layer's sender); null while the layer is unbound or
// without memory. The caller sets the type, the subtype and the packet's
// destination.
PacketProtocolInfo *protocol_allocPacketProto(PacketModule *link, uint32_t size);
// Sends the record's message once (control messages are never resent)
// and takes the record back: a request as its type and subtype (2 bytes);
// an error (6 bytes) with the subtype and value its error code chooses:
// ERR_PKT_MTU the link's transfer unit, ERR_PKT_BUFFER the largest message
// the reader reassembles (2,097,168), ERR_PKT_WINDOW 0. Any other type or
// error code answers ERR_PKT_INVALID and sends nothing.
int protocol_sendPacketPacket(PacketModule *link, PacketProtocolInfo *record);
// Control records waiting in the free list.
uint32_t protocol_packetFreeRecords();

// Connection layer.
void protocol_connectionInit();
int protocol_connectionOpen(PacketModule *link, ProtocolSender send);
// The outgoing message with a new payload buffer of `size` bytes appended
// (null above 2,097,168 bytes or without memory).
ConnectionProtocolInfo *protocol_allocConnectionProto(size_t size);
// Sends the message (fragmented above the host's reassembly size) and
// frees its payload buffers.
int protocol_sendConnectionPacket(ConnectionProtocolInfo *message);
int protocol_connectionSendObj(SendObj *object);
// The receive side; it always releases the packet.
int protocol_handleConnectionPacket(PacketInfo *packet);
void protocol_connectionPeriodic();
// The reassembly time-out: 1 to 65,535 s, ERR_INVAL otherwise (kept).
int protocol_setConnectionTimeout(uint32_t seconds);
enum { protocol_minConnectionTimeout = 1, protocol_maxConnectionTimeout = 65535 };
int protocol_getConnectionTimeout(uint32_t *seconds);
uint32_t protocol_getConnectionMaxBufLen();
// The largest message the host reassembles: 0 is ignored, values above
// 65,514 count as 65,514.
void protocol_updateConnectionDestMaxBufLen(uint32_t length);
uint32_t protocol_getConnectionDestMaxBufLen();
// Acknowledgements still awaited.
uint32_t protocol_connectionPendingAcks();
// Test hook: unbind every layer and give the layers' memory back.
void protocol_testReset();
// Test hook: the protocol mode, whether or not its layer is built.
void protocol_testSetMode(ProtocolMode mode);
// Test hook: where images go, the hosts' destinations or none at all.
void protocol_testSetImageDestination(ImageDestination destination);

// Payload modules, handed every complete message by type.
int protocolConn_handleData(ConnectionProtocolInfo *message);
int protocol_handleCommand(ConnectionProtocolInfo *message);
int protocol_handleMessage(ConnectionProtocolInfo *message);
int protocol_handleImage(ConnectionProtocolInfo *message);

// Legacy layer (the older reader family's frames and answers).
enum {
    protocol_legacyPktOverhead = 8,     // a wrapped answer around its text
    protocol_legacyHeaderLen = 15,      // the envelope before the answer
    protocol_maxLegacyPacketSize = 256, // an answer or envelope in all
    protocol_legacyCmdListSize = 18,    // rows of the command table
};
void protocol_legacyInit();
// Binds the layer to a link and its sender once: 0, ERR_BUSY when bound.
int protocol_legacyOpen(PacketModule *link, ProtocolSender send);
ProtocolSender protocol_getLegacySender();
int protocol_legacySendPacket(PacketInfo *packet);
// Translates one received command through the table, runs it and answers;
// ERR_INVAL (nothing answered) when it cannot be read or matched. The
// received packet is always released.
int protocol_handleLegacyPacket(PacketInfo *packet);
// Sends the packet's payload as its legacyResponseType says (nothing, bare
// or wrapped), inside envelopes while the envelope is on; an answer longer
// than one envelope holds (239 bytes) goes in consecutive envelopes. The
// packet's sender, else the layer's; the packet records the envelope
// counter.
int packet_sendLegacyPacket(PacketModule *link, PacketInfo *packet);
// One byte of a legacy frame body (after 0xEE 0xEE 0xEE, in the link's
// parser packet): ERR_INPROGRESS, 0 when the body is complete (the CRC
// follows), ERR_INVAL when there is no packet to fill.
int packet_parseLegacy(PacketModule *link, uint8_t byte);
bool packet_getLegacyPacketMode();
void packet_setLegacyPacketMode(bool on);
// With the envelope on: prints on the console when `number` is not the
// number of the last envelope sent.
void protocol_receivedPacketVerification(uint32_t number);
int packet_legacyVerify(uint32_t packetNumber);

// Origins of a command handed to the configure notification.
enum CommandHandlingType_ { cmd_rawType = 0, cmd_protocolType = 1, cmd_barcodeType = 2 };
enum { command_circBuffSize = 8192 };
// The longest command text of a command message that is run (file data,
// "RDFD", excepted): a longer one is answered with ERR_SIZE unrun.
enum { protocol_maxCommandLength = command_circBuffSize };

// Payload IDs: 1 to 32,767, bit 15 set in a request, clear in a reply.
enum {
    protocol_requestID_min = 1,
    protocol_requestID_max = 32767,
    protocol_requestID_originatorBit = 0x8000,
};

// Legacy response types (how the legacy sender wraps a payload).
typedef uint8_t LegacyPacketType;
enum LegacyPacketType_ : LegacyPacketType {
    legacyResponse_noResponse = 0, // nothing
    legacyResponse_noPacket = 1,   // the payload bare
    legacyResponse_dPacket = 2,    // wrapped, 'd'
    legacyResponse_gPacket = 3,    // wrapped, 'g'
    legacyResponse_mPacket = 4,    // wrapped, 'm'
    legacyResponse_iPacket = 5,    // wrapped, 'i', 0x00 after the text
};

typedef void (*Emitter)(const char *buf, int len);

// Decoded data to the host, by protocol mode: plain bytes to the data
// driver, a data message with the next data ID, or bare through the legacy
// sender (ERR_NODATA for nothing in packet mode, ERR_NOMEM without memory).
int protocolConn_sendData(const uint8_t *bytes, uint32_t length);

void protocol_commandInit();
// One raw text command (without its "++++"): an optional "[id]" prefix
// names the reply (kept for later commands without one), then the command
// goes to the configure notification with response level 0 and the
// command emitter.
void protocol_handleRawCommand(const char *text, uint32_t length);
// One command of a configuration barcode to the configure notification.
int protocol_commandHandleBarcode(const char *text, uint32_t length, int responseLevel);
// The command emitter: collects response text for the reply, whole or not
// at all (emptied at its first use after a raw command arrived).
void protocol_commandEmitter(const char *text, int length);
// "[id]" before the answer when a raw command named one.
int protocol_prependPacketID(uint32_t id);
// The answer to a raw or barcode command: "Cmd err (n) - command" CR LF
// when it failed, then the collected responses, to the host driver.
int protocol_writeToComm(int error, const char *command, uint32_t length);
// The answer to a command message: one command message to `destination`
// with the collected responses (nothing when there are none). Its ID is
// `commandId` when it lies in 1..0xFFFE, else the advanced command
// counter, with bit 15 cleared.
int protocol_sendCommandBuffer(uint32_t commandID, uint32_t destination);
// A reader command (a request) to every host.
int protocol_sendCommand(const uint8_t *text, uint32_t length);
// Uploads a file: in packet mode an announcing command and the bytes as a
// file-data command; in raw mode the bytes in pieces of 512. ERR_SIZE for
// a name outside 1..255 characters, ERR_NODATA for a file not readable.
int protocol_sendFileToHost(const char *fileName);

void protocol_messageInit();
// The message emitter: collects text for protocol_sendMessageBuffer.
Emitter protocol_getMessageEmitter();
// A text message to the host, by protocol mode.
int protocol_sendMessage(const char *text, uint32_t length);
// Sends what the message emitter collected, by comm mode.
int protocol_sendMessageBuffer();

// Test hooks: the raw file sender's give-up time for a refusing USB report
// pipe (0: the comm switch's connection-retry time); the address of the
// host that sent the last command message; the payload state as at start
// with every counter at 0 (protocol_testReset does this too).
void protocol_testSetRawRetryLimit(uint32_t ms);
uint32_t protocol_testHostAddress();
void protocol_testResetPayloads();

// Direct senders of the USB serial classes (stand-ins answer ERR_NOTSUPP
// until the classes land).
int usbCdc_sendDirect(const uint8_t *bytes, uint32_t length);
int usbVcom_sendDirect(const uint8_t *bytes, uint32_t length);
