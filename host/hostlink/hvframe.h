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

// One line describing a frame ("frame proto 1 dst 0x... src 0x... crc ok
// flags 0x01 type 0 ack 12 ...", with "id 0x8001 text \"...\"" for a whole
// data, command or message payload) or raw text.
std::string describe(const Item &item);

} // namespace hvframe
