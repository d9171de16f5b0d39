/*
 * Builds outgoing messages as byte vectors and cuts the incoming byte stream into items. When
 * sending, connection or control makes a payload and frame puts the addresses and CRC round it,
 * while legacyCommand stands alone. When receiving, Reader::feed queues bytes, recognises
 * envelopes, wrapped answers and frames by their leading bytes and passes on the rest as raw; take
 * hands over the finished items and describe turns one into text. Both directions use big-endian
 * numbers and a CRC started from 0.
 */
#include "hvframe.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Norvane/crc/crc.h"

namespace hvframe {

namespace {

void put16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
uint32_t get16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t get32(const uint8_t *p) {
    // The casts come before the shifts because a uint8_t promotes to signed int, which a first
    // byte of 0x80 or more shifted by 24 would overflow.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

Bytes frame(uint32_t dst, uint32_t src, uint8_t protocol, const Bytes &payload) {
    Bytes f = {0x01, 'H', 'V', '1'};
    // The length counts what follows it: 8 address bytes, the protocol byte, the payload and 2 CRC
    // bytes. A 4-byte payload gives length 15 and a 21-byte frame.
    put16(f, uint32_t(payload.size()) + 11);
    put32(f, dst);
    put32(f, src);
    f.push_back(protocol);
    f.insert(f.end(), payload.begin(), payload.end());
    // The CRC leaves out the 6 bytes of mark and length.
    put16(f, crc_crc16(0, f.data() + 6, uint32_t(f.size() - 6)));
    return f;
}

Bytes connection(uint8_t flags, uint8_t type, uint16_t ack, uint16_t transaction,
                 uint32_t fragmentField, const Bytes &data) {
    Bytes p = {flags, type};
    put16(p, ack);
    put16(p, transaction);
    if (flags & 0x80)
        put32(p, fragmentField);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes control(uint8_t type, uint8_t subtype, uint32_t value) {
    Bytes p = {type, subtype};
    if (type != 0)
        put32(p, value);
    return p;
}

std::vector<Bytes> fragments(uint8_t type, uint16_t transaction, const Bytes &data,
                             uint32_t fragmentSize) {
    std::vector<Bytes> out;
    // Size 0 means no splitting; empty data also comes here and still yields one payload.
    if (fragmentSize == 0 || data.size() <= fragmentSize) {
        out.push_back(connection(0, type, 0, transaction, 0, data));
        return out;
    }
    // 250 bytes with fragmentSize 100 become pieces of 100, 100 and 50, whose fields are 250 (the
    // total), 100 and 200 (the offsets).
    for (size_t at = 0; at < data.size(); at += fragmentSize) {
        size_t n = data.size() - at < fragmentSize ? data.size() - at : fragmentSize;
        Bytes piece(data.begin() + long(at), data.begin() + long(at + n));
        bool first = at == 0;
        out.push_back(connection(first ? 0xC0 : 0x80, type, 0, transaction,
                                 first ? uint32_t(data.size()) : uint32_t(at), piece));
    }
    return out;
}

Bytes legacyCommand(uint8_t type, const Bytes &text) {
    // Zero-filled with one byte to spare, so the reserved byte behind the text is already 00 when
    // the CRC is taken.
    Bytes f(5 + text.size() + 1, 0x00);
    f[0] = f[1] = f[2] = 0xEE;
    f[3] = type;
    f[4] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), f.begin() + 5);
    put16(f, crc_crc16(0, f.data() + 3, uint32_t(f.size() - 3)) & 0x7F7Fu);
    return f;
}

namespace {

const uint8_t wrapHead[] = {0x01, 'X', 0x1E, 'a', 'p', '/'};
const uint8_t envelopeHead[] = {0x01, 'X', 'R', '1'};
constexpr size_t legacyMost = 256; // an answer or envelope in all
constexpr size_t envelopeHeader = 15;

// Whether the bytes begin as `head` does, as far as they go.
bool startsLike(const uint8_t *p, size_t left, const uint8_t *head, size_t n) {
    // Input shorter than head counts as a match, so a start cut off at the end of a feed waits
    // until more bytes decide.
    for (size_t i = 0; i < n && i < left; ++i)
        if (p[i] != head[i])
            return false;
    return true;
}

// A wrapped answer at p: its size (0 when it is none, SIZE_MAX when more
// bytes are needed to tell).
size_t wrappedSize(const uint8_t *p, size_t left) {
    if (!startsLike(p, left, wrapHead, sizeof wrapHead))
        return 0;
    // The search starts behind the type character, so a type of 0x04 is not taken for the end; the
    // shortest answer is 8 bytes.
    for (size_t i = sizeof wrapHead + 1; i < left && i < legacyMost; ++i)
        if (p[i] == 0x04)
            return i + 1;
    // Giving up at 256 bytes keeps a start without its 04 from holding back the stream for ever.
    return left < legacyMost ? SIZE_MAX : 0;
}

// The answer inside an envelope, or a wrapped one alone.
void readAnswer(const uint8_t *p, size_t n, Legacy *l) {
    if (n >= sizeof wrapHead + 2 && startsLike(p, n, wrapHead, sizeof wrapHead) &&
        p[n - 1] == 0x04) {
        l->wrapped = true;
        l->type = char(p[sizeof wrapHead]);
        size_t end = n - 1;
        // The 00 that closes an 'i' text is dropped; the bound on end makes sure there is a text
        // byte to look at, not the type.
        if (l->type == 'i' && end > sizeof wrapHead + 1 && p[end - 1] == 0x00)
            --end;
        l->text.assign(p + sizeof wrapHead + 1, p + end);
    } else {
        l->text.assign(p, p + n);
    }
}

} // namespace

// Works through pending_ from `at`: a complete item moves `at` past itself, a byte that starts
// nothing goes to raw, and a break leaves an incomplete item for the next call.
void Reader::feed(const uint8_t *bytes, size_t n) {
    pending_.insert(pending_.end(), bytes, bytes + n);
    size_t at = 0;
    Bytes raw;
    // Runs before each recognised item is added, so that the raw bytes ahead of it keep their
    // place in stream order.
    auto flushRaw = [&] {
        if (!raw.empty()) {
            Item it;
            it.raw.swap(raw);
            items_.push_back(std::move(it));
        }
    };
    while (at < pending_.size()) {
        const uint8_t *p = pending_.data() + at;
        size_t left = pending_.size() - at;
        if (p[0] == 0x01 && startsLike(p, left, envelopeHead, sizeof envelopeHead)) {
            if (left < envelopeHeader)
                break;
            size_t m = get16(p + 13);
            // Up to 239 data bytes fit the limit. With a larger length the wrapped and frame
            // checks below fail too, so the 01 becomes raw and scanning goes on behind it.
            if (m + envelopeHeader + 2 <= legacyMost) {
                if (left < m + envelopeHeader + 2)
                    break;
                flushRaw();
                Item it;
                it.isLegacy = true;
                Legacy &l = it.legacy;
                l.enveloped = true;
                l.readerId = get32(p + 4);
                l.number = p[8];
                l.time = get32(p + 9);
                // Unlike a frame's, this CRC covers the mark and the length as well.
                l.crcOk =
                    crc_crc16(0, p, uint32_t(envelopeHeader + m)) == get16(p + envelopeHeader + m);
                readAnswer(p + envelopeHeader, m, &l);
                items_.push_back(std::move(it));
                at += m + envelopeHeader + 2;
                continue;
            }
        }
        size_t wrapped = p[0] == 0x01 ? wrappedSize(p, left) : 0;
        if (wrapped == SIZE_MAX)
            break;
        if (wrapped) {
            flushRaw();
            Item it;
            it.isLegacy = true;
            // A wrapped answer carries no CRC, so there is nothing to fail.
            it.legacy.crcOk = true;
            readAnswer(p, wrapped, &it.legacy);
            items_.push_back(std::move(it));
            at += wrapped;
            continue;
        }
        bool head = p[0] == 0x01 && (left < 2 || p[1] == 'H') && (left < 3 || p[2] == 'V') &&
                    (left < 4 || p[3] == '1');
        if (!head) {
            raw.push_back(p[0]);
            ++at;
            continue;
        }
        if (left < 6)
            break; // wait for the rest of the header
        uint32_t length = get16(p + 4);
        // A length below 11 cannot hold addresses, protocol and CRC, and length - 11 further down
        // would wrap. Giving up just the 01 lets a start right behind it still be found.
        if (length <= 10) {
            raw.push_back(p[0]);
            ++at;
            continue;
        }
        if (left < length + 6)
            break;
        flushRaw();
        Item it;
        it.isFrame = true;
        it.frame.dst = get32(p + 6);
        it.frame.src = get32(p + 10);
        it.frame.protocol = p[14];
        it.frame.payload.assign(p + 15, p + 15 + (length - 11));
        // For length 15 the CRC covers 13 bytes from offset 6 and is stored at offset 19. A
        // mismatch is recorded in the item, and the frame is still delivered and skipped whole.
        it.frame.crcOk = crc_crc16(0, p + 6, length - 2) == get16(p + length + 4);
        items_.push_back(std::move(it));
        at += length + 6;
    }
    flushRaw();
    pending_.erase(pending_.begin(), pending_.begin() + long(at));
}

std::vector<Item> Reader::take() {
    std::vector<Item> out;
    out.swap(items_);
    return out;
}

namespace {
// Printable ASCII as it is; other bytes, '"' and '\\' as \xNN.
std::string escaped(const uint8_t *bytes, size_t n) {
    std::string s;
    char hex[8];
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}
} // namespace

std::string escapedText(const uint8_t *bytes, size_t n) {
    return escaped(bytes, n);
}

std::string describe(const Item &item) {
    char text[160];
    if (item.isLegacy) {
        const Legacy &l = item.legacy;
        std::string s;
        if (l.enveloped) {
            std::snprintf(text, sizeof text, "xr1 id 0x%08X num %u time %u crc %s ",
                          unsigned(l.readerId), unsigned(l.number), unsigned(l.time),
                          l.crcOk ? "ok" : "BAD");
            s = text;
        }
        if (l.wrapped) {
            std::snprintf(text, sizeof text, "legacy %c text \"", l.type >= 0x20 ? l.type : '?');
            s += text;
        } else {
            s += "bare \"";
        }
        return s + escaped(l.text.data(), l.text.size()) + "\"";
    }
    if (!item.isFrame)
        return "raw \"" + escaped(item.raw.data(), item.raw.size()) + "\"";
    const Frame &f = item.frame;
    std::snprintf(text, sizeof text, "frame proto %u dst 0x%08X src 0x%08X len %zu crc %s",
                  unsigned(f.protocol), unsigned(f.dst), unsigned(f.src), f.payload.size(),
                  f.crcOk ? "ok" : "BAD");
    std::string s = text;
    const Bytes &p = f.payload;
    if (f.protocol == 1 && p.size() >= 4) {
        std::snprintf(text, sizeof text, " flags 0x%02X type %u ack %u", unsigned(p[0]),
                      unsigned(p[1]), unsigned(get16(p.data() + 2)));
        s += text;
        // The header size follows the bytes present: 4, 6 with a transaction, 10 with a fragment
        // field. A fragment too short for its field keeps 6, and the rest counts as data.
        size_t header = 4;
        if (p.size() >= 6) {
            std::snprintf(text, sizeof text, " txn %u", unsigned(get16(p.data() + 4)));
            s += text;
            header = 6;
        }
        if ((p[0] & 0x80) && p.size() >= 10) {
            std::snprintf(text, sizeof text, " field %u", unsigned(get32(p.data() + 6)));
            s += text;
            header = 10;
        }
        std::snprintf(text, sizeof text, " data %zu", p.size() - header);
        s += text;
        // A whole data, command or message payload: its ID and text.
        bool payload = p[1] == 1 || p[1] == 2 || p[1] == 4;
        // Fragments are left out because a later one starts in the middle of the message, where
        // its first two bytes are no ID.
        if (!(p[0] & 0x80) && payload && p.size() >= header + 2) {
            std::snprintf(text, sizeof text, " id 0x%04X text \"",
                          unsigned(get16(p.data() + header)));
            s += text + escaped(p.data() + header + 2, p.size() - header - 2) + "\"";
        }
    } else if (f.protocol == 0 && p.size() >= 2) {
        std::snprintf(text, sizeof text, " control type 0x%02X subtype %u", unsigned(p[0]),
                      unsigned(p[1]));
        s += text;
        if (p.size() >= 6) {
            std::snprintf(text, sizeof text, " value %u", unsigned(get32(p.data() + 2)));
            s += text;
        }
    }
    return s;
}

} // namespace hvframe
