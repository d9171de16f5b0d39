// The host's side of the reader's framing: builds HVv1 frames, connection
// headers and packet-control messages, and takes a byte stream from the
// reader apart into checked frames and raw bytes. Used by kxhost, the tests
// and the benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hvframe {

using Bytes = std::vector<uint8_t>;

// A whole frame: 01 'H' 'V' '1', length, destination, source, protocol,
// payload and CRC-16.
Bytes frame(uint32_t dst, uint32_t src, uint8_t protocol, const Bytes &payload);
// A connection payload: flags, type, acknowledge number, transaction (and
// the fragment field when flags has 0x80), then the data.
Bytes connection(uint8_t flags, uint8_t type, uint16_t ack, uint16_t transaction,
                 uint32_t fragmentField, const Bytes &data);
// A packet-control payload: type, subtype and, for replies and errors, the value.
Bytes control(uint8_t type, uint8_t subtype, uint32_t value);
// The fragments of one message (connection payloads): the first with flags
// 0xC0 and the total, the others 0x80 and their offsets; one unfragmented
// payload when the data fit in `fragmentSize`.
std::vector<Bytes> fragments(uint8_t type, uint16_t transaction, const Bytes &data,
                             uint32_t fragmentSize);

// A legacy command: EE EE EE, the type, the text's size and the text, a
// reserved byte 00 and the CRC-16 of type to reserved byte with bit 7 of
// each CRC byte cleared. At most 255 bytes of text.
Bytes legacyCommand(uint8_t type, const Bytes &text);

// A legacy answer of the reader: 01 'X' 1E 'a' 'p' '/', its type
// character, the text (for 'i' a 00 after it) and 04; with the envelope
// on, inside 01 'X' 'R' '1', reader ID, packet number, time, length and a
// CRC-16 over all before it. An envelope may hold bare bytes (a read).
struct Legacy {
    bool enveloped = false;
    uint32_t readerId = 0;
    uint8_t number = 0;
    uint32_t time = 0;
    bool crcOk = false;
    bool wrapped = false; // 0 type: bare bytes in an envelope
    char type = 0;
    Bytes text;
};

struct Frame {
    uint32_t dst = 0, src = 0;
    uint8_t protocol = 0;
    Bytes payload;
    bool crcOk = false;
};

// What the reader sent: frames and the raw bytes between them, in order.
struct Item {
    bool isFrame = false;
    Frame frame;
    bool isLegacy = false; // a legacy answer or envelope (not a frame)
    Legacy legacy;
    Bytes raw;
};

// Takes a stream apart; bytes of a frame not yet complete wait for more.
class Reader {
  public:
    void feed(const uint8_t *bytes, size_t n);
    std::vector<Item> take();

  private:
    Bytes pending_;
    std::vector<Item> items_;
};

// One line describing a legacy answer ("legacy d text \"...\"", "xr1 id
// 0x... num 3 time 1234 len 8 crc ok legacy d text \"\"", "xr1 ... bare
// \"...\""), a frame ("frame proto 1 dst 0x... src 0x... crc ok
// flags 0x01 type 0 ack 12 ...", with "id 0x8001 text \"...\"" for a whole
// data, command or message payload) or raw text.
std::string describe(const Item &item);
// Printable ASCII as it is; other bytes, '"' and '\\' as \xNN.
std::string escapedText(const uint8_t *bytes, size_t n);

} // namespace hvframe
