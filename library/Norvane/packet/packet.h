// Host packet framing: protocol messages travel in "HVv1" frames
//
//   01 'H' 'V' '1' | length (2) | destination (4) | source (4) | protocol (1)
//   | payload | CRC-16 (2)
//
// (big-endian; length = payload + 11; the CRC covers destination to the end
// of the payload). A link (PacketModule) parses any byte stream for frames,
// byte by byte; bytes outside frames are collected as out-of-band data and
// offered to the notifier chain as raw text. Packet buffers come from one
// pool shared by all links, kept within 2 MB and never given back to the
// heap; a sent packet waits on its link's resend list until its resend
// time, is resent while its resend count allows, and is then retired.
#pragma once
#include <cstddef>
#include <cstdint>

#include "list.h"
#include "rt/rtCircBuf.h"

// A 32-bit address: bits 0-27 the address, 30-31 the device type.
typedef struct PacketAddress_ {
    uint32_t value;
} PacketAddress;

enum PacketDevice_ { devReader = 0, devHost = 1, devModem = 2, devLocal = 3, devNotSet = 4 };
enum : uint32_t {
    broadcastReader = 0x0FFFFFFF,
    broadcastAddr = 0x0FFFFFFF,
    broadcastHost = 0x4FFFFFFF,
    broadcastModem = 0x8FFFFFFF,
    broadcastLocal = 0xCFFFFFFF,
};
inline uint32_t packetAddress_address(PacketAddress a) {
    return a.value & 0x0FFFFFFFu;
}
inline uint32_t packetAddress_type(PacketAddress a) {
    return a.value >> 30;
}

enum {
    packet_overhead = 17,      // frame bytes around the payload
    packet_lenOverhead = 11,   // length field minus payload
    packet_payloadOffset = 15, // payload within the frame
    packet_defaultMinBuffer = 512,
    packet_maxFrame = 6 + 65535,
    packet_oobSize = 2048,
};
enum : uint32_t {
    packet_maxAllocSize = 2097151, // the pool's budget is 2 MB
};

enum PacketMode_ {
    packetMode_notSet = -1,
    packetMode_raw = 0,
    packetMode_HVV1 = 1,
    packetMode_legacy = 2,
    packetMode_XR0 = 3,
    packetMode_XR1 = 4,
};

struct PacketModule_;
struct PacketInfo_;
typedef int (*PacketSender)(const uint8_t *bytes, uint32_t count);

// One packet as the protocol layers see it.
typedef struct PacketInfo_ {
    int32_t protocolType; // frame protocol byte (or a legacy type); -1 not set
    PacketAddress srcAdr;
    PacketAddress dstAdr;
    size_t payloadLength;
    uint8_t *payload; // offset 15 of the packet's buffer
    int32_t resendCount;
    uint32_t resendTime; // ms: resent or retired then
    uint8_t legacyPacketType;
    uint32_t legacyResponseType;
    uint8_t legacyPacketNum;
    int (*resend)(struct PacketModule_ *link, struct PacketInfo_ *packet);
    int (*cancelResend)(struct PacketModule_ *link, struct PacketInfo_ *packet);
    // Releases the packet to the pool; whoever owns a packet calls it.
    void (*complete)(struct PacketModule_ *link, struct PacketInfo_ *packet);
    PacketSender sender; // writes a finished frame to the link
    void *context;       // the Packet holding this record
} PacketInfo;

// A pool element: the frame is built in `buffer`.
typedef struct Packet_ {
    list_head node;
    PacketInfo packet;
    uint32_t size; // bytes of buffer
    uint8_t *buffer;
    // A record that refers to this packet while it is sent (an entry of the
    // connection layer's acknowledgement list): cleared when the packet is
    // retired, so that a later acknowledgement cannot release it again.
    PacketInfo **holder;
} Packet;

typedef enum ParseState_ {
    parseState_sof = 0,
    parseState_sof_phase2 = 1,
    parseState_sofEE_phase2 = 2,
    parseState_legacyParse = 3,
    parseState_ver = 4,
    parseState_len = 5,
    parseState_dst = 6,
    parseState_src = 7,
    parseState_proto = 8,
    parseState_data = 9,
    parseState_crc = 10,
    parseState_default = 11,
} ParseState;

// The legacy frame body's parse states (Parser.legacyState).
typedef enum LegacyState_ {
    legacyState_new = 0,
    legacyState_commandType = 1,
    legacyState_dataSize = 2,
    legacyState_data = 3,
    legacyState_reserved = 4,
    legacyState_crc = 5,
    legacyState_default = 6,
} LegacyState;

typedef struct Parser_ {
    uint16_t len;
    uint32_t dst;
    uint32_t src;
    uint8_t protocol;
    uint8_t *payload; // where the payload starts in `buffer`
    uint16_t crc;
    uint8_t type;
    Packet *pkt; // the packet being filled
    ParseState state;
    int32_t legacyState;
    uint32_t bufferIndex; // bytes of the current attempt stored
    uint8_t buffer[packet_maxFrame];
    uint8_t crcStartIndex;
    uint32_t lastRxTime;
    RTCircBuf oobData;
    uint8_t oobBuffer[packet_oobSize];
} Parser;

typedef struct PacketModule_ {
    list_head entry;
    bool isOpen;
    int32_t packetVersion;
    PacketAddress readerAddr;
    int32_t minBufferSize;
    list_head inUsePkts;
    list_head resendPkts;
    int32_t mtu;
    int32_t byteRate_us;
    uint8_t pktLength_len;
    uint8_t pktDest_len;
    uint8_t pktSrc_len;
    uint16_t pktData_len;
    uint8_t pktCrc_len;
    Parser parser;
} PacketModule;

// Settings (packet_getParam / packet_setParam).
enum PacketParam_ {
    packetParam_rxTimeout = 0,            // PKOPRT, ms
    packetParam_retryCount = 1,           // PKOPRC
    packetParam_legacyPacketMode = 2,     // PKOPLP
    packetParam_legacyExpectResponse = 3, // PKOPLR
    packetParam_legacyPacketVerify = 4,   // PKOPLV
};

void packet_init();
// A new link on the host (null when memory is short).
PacketModule *packet_open();
void packet_close(PacketModule *link);
// A pool packet that holds a frame with `payloadSize` payload bytes.
PacketInfo *packet_allocPacketInfo(PacketModule *link, uint32_t payloadSize);
// Frames and sends a packet by the link's version (the sender's result).
int packet_send(PacketModule *link, PacketInfo *packet);
int packet_sendHVv1(PacketModule *link, PacketInfo *packet);
// The receive entry: every byte of a host stream.
int packet_parseBuffer(PacketModule *link, const uint8_t *bytes, uint32_t count);
// Raw host bytes taken from the link's out-of-band ring (0 when empty).
int32_t packet_getRawData(PacketModule *link, uint8_t *buffer, uint32_t length);
void packet_flush(PacketModule *link);
bool packet_resendListEmpty(PacketModule *link);
void packet_resetParser(PacketModule *link);
uint32_t packet_moduleID();
int packet_getParam(int index, uintptr_t *out);
int packet_setParam(int index, uintptr_t value);
// Bytes of packet buffers the pool holds (never more than 2 MB).
uint32_t packet_poolBytes();

// Test hooks: every following packet_open fails (true) or not; forget the
// links and give the pool back to the heap.
void packet_testFailOpen(bool fail);
void packet_testReset();
