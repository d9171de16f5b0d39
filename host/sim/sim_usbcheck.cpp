// Descriptor checks of the USB host: USB 2.0 chapter 9 (lengths, types,
// totals, counts, packet sizes by transfer type and speed, polling
// intervals) and the CDC 1.2 rules for communications and data interfaces
// (functional descriptors, the union, the data interface).
#include "sim.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks raw descriptor bytes and returns one text for each breach found, with an empty list when
// there is none. A block whose size or leading length is wrong ends its check at once, because the
// later fields could not be read; other breaches add up. The configuration check walks its block
// once, attaching endpoint and class-specific descriptors to the latest interface, then compares
// the collected interfaces and hands them to checkCdc. The collected records point into the
// caller's bytes, which must stay in place during the check.
struct Breaches {
    std::vector<std::string> list;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char text[200];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        list.emplace_back(text);
    }
};

// Combines two bytes, low one first, so it needs neither alignment nor a particular host byte
// order: 00 02 gives 0x0200.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// High speed allows a single control packet size, while full speed leaves a choice of four.
bool validEp0Size(uint8_t size, SimUsbSpeed speed) {
    if (speed == simUsbHigh)
        return size == 64;
    return size == 8 || size == 16 || size == 32 || size == 64;
}

const char *speedName(SimUsbSpeed speed) {
    return speed == simUsbHigh ? "high" : "full";
}

struct Endpoint {
    const uint8_t *d;
};

// One record for each alternate setting, not for each interface number. In d, byte 2 is the
// number, 3 the alternate setting, 4 the endpoint count, 5 the class and 6 the subclass.
struct Interface {
    const uint8_t *d;
    std::vector<const uint8_t *> endpoints;
    std::vector<const uint8_t *> functional; // class-specific descriptors
};

// Needs all 7 bytes of the descriptor; the caller has checked the length. The checks are
// independent, so one endpoint can give several breaches.
void checkEndpoint(Breaches &b, const uint8_t *d, SimUsbSpeed speed) {
    uint8_t addr = d[2], attr = d[3], interval = d[6];
    uint16_t mps = le16(d + 4);
    uint8_t type = attr & 3;
    if (addr & 0x70)
        b.add("endpoint 0x%02x: reserved address bits set", addr);
    if ((addr & 0x0F) == 0)
        b.add("endpoint 0x%02x: number 0 in a configuration", addr);
    // Isochronous endpoints are left out because they use the upper attribute bits for
    // synchronisation and usage.
    if (type != 1 && (attr & 0xFC))
        b.add("endpoint 0x%02x: bmAttributes 0x%02x has reserved bits set", addr, attr);
    if (mps & 0xE000)
        b.add("endpoint 0x%02x: wMaxPacketSize 0x%04x has reserved bits set", addr, mps);
    // Bits 0 to 10 hold the packet size and bits 11 to 12 the extra transactions per microframe.
    // 0x1400 splits into size 1024 and 2 extra, three packets in all.
    uint16_t size = mps & 0x7FF;
    uint16_t extra = (mps >> 11) & 3;
    switch (type) {
    case 0:
        b.add("endpoint 0x%02x: a control endpoint in a configuration", addr);
        break;
    case 2: // bulk
        if (speed == simUsbHigh ? size != 512
                                : !(size == 8 || size == 16 || size == 32 || size == 64))
            b.add("endpoint 0x%02x: bulk wMaxPacketSize %u at %s speed", addr, size,
                  speedName(speed));
        if (extra)
            b.add("endpoint 0x%02x: bulk with additional transactions", addr);
        break;
    case 3: // interrupt
        if (speed == simUsbHigh) {
            // Extra transactions are accepted only with packets above 512 bytes: 0x0A00 (512
            // bytes, 1 extra) is a breach, 0x0A01 is not.
            if (size < 1 || size > 1024 || extra > 2 || (extra && size < 513))
                b.add("endpoint 0x%02x: interrupt wMaxPacketSize 0x%04x at high speed", addr, mps);
            // At high speed the interval is an exponent, 2^(n-1) microframes, hence the limit of
            // 16; a value of 4 means 8 microframes, or 1 ms. At full speed it counts frames
            // directly, so 0 is the one bad value.
            if (interval < 1 || interval > 16)
                b.add("endpoint 0x%02x: interrupt bInterval %u at high speed", addr, interval);
        } else {
            if (size < 1 || size > 64 || extra)
                b.add("endpoint 0x%02x: interrupt wMaxPacketSize %u at full speed", addr, size);
            if (interval < 1)
                b.add("endpoint 0x%02x: interrupt bInterval 0 at full speed", addr);
        }
        break;
    case 1: // isochronous
        // Size 0 passes, since an isochronous interface may have a setting that reserves no
        // bandwidth.
        if (speed == simUsbHigh ? (size > 1024 || extra > 2) : (size > 1023 || extra))
            b.add("endpoint 0x%02x: isochronous wMaxPacketSize 0x%04x at %s speed", addr, mps,
                  speedName(speed));
        if (interval < 1 || interval > 16)
            b.add("endpoint 0x%02x: isochronous bInterval %u", addr, interval);
        break;
    }
}

// Matches the default alternate setting only and returns the first hit, or null. The pointer goes
// into the vector, so the vector must not grow while it is in use.
const Interface *findInterface(const std::vector<Interface> &all, uint8_t number) {
    for (const Interface &i : all)
        if (i.d[2] == number && i.d[3] == 0)
            return &i;
    return nullptr;
}

// CDC 1.2: a communications interface (class 2) begins its functional
// descriptors with the header; the union names it as the controlling
// interface and data interfaces (class 0x0A) as subordinates; the call
// management descriptor names a data interface; the abstract control
// model's capabilities use bits 0-3 only.
void checkCdc(Breaches &b, const std::vector<Interface> &all, uint8_t deviceClass) {
    bool anyCdc = false;
    // Filled from the unions in the first pass and read in the second, so a data interface may
    // come before or after the interface that names it.
    std::vector<uint8_t> subordinate;
    for (const Interface &itf : all) {
        if (itf.d[5] != 2)
            continue;
        anyCdc = true;
        uint8_t num = itf.d[2];
        bool header = false, unionSeen = false, acm = false;
        for (size_t k = 0; k < itf.functional.size(); ++k) {
            const uint8_t *f = itf.functional[k];
            // The subtype is read only when the descriptor is long enough to have one; a shorter
            // one is reported and skipped.
            uint8_t len = f[0], sub = len >= 3 ? f[2] : 0xFF;
            if (len < 3) {
                b.add("interface %u: functional descriptor of %u bytes", num, len);
                continue;
            }
            // The position counts every class-specific descriptor of the interface, so anything
            // placed before the header is a breach even if a header follows.
            if (k == 0 && sub != 0)
                b.add("interface %u: the first functional descriptor is not the header", num);
            switch (sub) {
            case 0x00:
                header = true;
                if (len != 5)
                    b.add("interface %u: header functional descriptor of %u bytes", num, len);
                else if (le16(f + 3) < 0x0110)
                    b.add("interface %u: bcdCDC 0x%04x", num, le16(f + 3));
                break;
            case 0x01:
                if (len != 5) {
                    b.add("interface %u: call management descriptor of %u bytes", num, len);
                } else {
                    // Searches the whole configuration, so the named interface may come later in
                    // the block.
                    const Interface *data = findInterface(all, f[4]);
                    if (!data || data->d[5] != 0x0A)
                        b.add("interface %u: call management names interface %u, no data "
                              "interface",
                              num, f[4]);
                }
                break;
            case 0x02:
                acm = true;
                if (len != 4)
                    b.add("interface %u: abstract control management descriptor of %u bytes", num,
                          len);
                else if (f[3] & 0xF0)
                    b.add("interface %u: ACM bmCapabilities 0x%02x uses reserved bits", num, f[3]);
                break;
            case 0x06:
                unionSeen = true;
                // Three leading bytes, the controlling interface and at least one subordinate make
                // 5. In 05 24 06 00 01, interface 0 controls interface 1.
                if (len < 5) {
                    b.add("interface %u: union descriptor of %u bytes", num, len);
                    break;
                }
                if (f[3] != num)
                    b.add("interface %u: union's controlling interface is %u", num, f[3]);
                for (uint8_t i = 4; i < len; ++i) {
                    const Interface *sub2 = findInterface(all, f[i]);
                    // Only existing interfaces are recorded as subordinates; their class is not
                    // checked here.
                    if (!sub2)
                        b.add("interface %u: union names interface %u, which does not exist", num,
                              f[i]);
                    else
                        subordinate.push_back(f[i]);
                }
                break;
            default:
                break;
            }
        }
        if (!header)
            b.add("interface %u: CDC interface without a header functional descriptor", num);
        if (!unionSeen)
            b.add("interface %u: CDC interface without a union functional descriptor", num);
        // Subclass 2 is the abstract control model, which makes its functional descriptor
        // mandatory; for other subclasses it may be absent.
        if (itf.d[6] == 2 && !acm)
            b.add("interface %u: abstract control model without its functional descriptor", num);
        // The notification endpoint is optional: an interface without endpoints passes both this
        // loop and the count below.
        for (const uint8_t *e : itf.endpoints)
            if ((e[3] & 3) != 3 || !(e[2] & 0x80))
                b.add("interface %u: notification endpoint 0x%02x is not interrupt IN", num, e[2]);
        if (itf.endpoints.size() > 1)
            b.add("interface %u: %zu notification endpoints", num, itf.endpoints.size());
    }
    for (const Interface &itf : all) {
        if (itf.d[5] != 0x0A)
            continue;
        uint8_t num = itf.d[2];
        if (std::find(subordinate.begin(), subordinate.end(), num) == subordinate.end())
            b.add("data interface %u is no union's subordinate", num);
        // The bulk pair is checked for the default setting only, and a setting with no endpoints
        // at all is accepted.
        if (itf.d[3] != 0 || itf.endpoints.empty())
            continue;
        int bulkIn = 0, bulkOut = 0;
        for (const uint8_t *e : itf.endpoints) {
            if ((e[3] & 3) != 2)
                b.add("data interface %u: endpoint 0x%02x is not bulk", num, e[2]);
            else if (e[2] & 0x80)
                ++bulkIn;
            else
                ++bulkOut;
        }
        if (bulkIn != 1 || bulkOut != 1)
            b.add("data interface %u: %d bulk IN and %d bulk OUT endpoints", num, bulkIn, bulkOut);
    }
    // Class 0xEF is allowed beside 2 because composite devices that group their interfaces by
    // association descriptors use it.
    if (anyCdc && deviceClass != 2 && deviceClass != 0xEF)
        b.add("device class %u with a CDC communications interface", deviceClass);
}

} // namespace

// Wants exactly 18 bytes, both received and declared, since the checks read up to byte 17. The
// conditional in the message avoids reading a first byte that did not come.
std::vector<std::string> sim_usbCheckDevice(const uint8_t *d, size_t n, SimUsbSpeed speed) {
    Breaches b;
    if (n != 18 || d[0] != 18) {
        b.add("device descriptor of %zu bytes, bLength %u", n, n ? d[0] : 0);
        return b.list;
    }
    if (d[1] != 1)
        b.add("device descriptor type %u", d[1]);
    uint16_t bcd = le16(d + 2);
    if (bcd != 0x0100 && bcd != 0x0110 && bcd != 0x0200 && bcd != 0x0201 && bcd != 0x0210)
        b.add("device bcdUSB 0x%04x", bcd);
    // High speed came with USB 2.0, so a device running at it cannot claim an older release.
    if (speed == simUsbHigh && bcd < 0x0200)
        b.add("device bcdUSB 0x%04x at high speed", bcd);
    if (!validEp0Size(d[7], speed))
        b.add("bMaxPacketSize0 %u at %s speed", d[7], speedName(speed));
    if (d[17] < 1)
        b.add("no configuration (bNumConfigurations 0)");
    return b.list;
}

// The qualifier describes the device at the speed it is not using now. On a high-speed link its
// packet size is therefore held to the full-speed rule, where 8, 16, 32 and 64 all pass.
std::vector<std::string> sim_usbCheckQualifier(const uint8_t *q, size_t n, SimUsbSpeed speed) {
    Breaches b;
    if (n != 10 || q[0] != 10) {
        b.add("device qualifier of %zu bytes, bLength %u", n, n ? q[0] : 0);
        return b.list;
    }
    if (q[1] != 6)
        b.add("device qualifier type %u", q[1]);
    if (le16(q + 2) < 0x0200)
        b.add("device qualifier bcdUSB 0x%04x", le16(q + 2));
    SimUsbSpeed other = speed == simUsbHigh ? simUsbFull : simUsbHigh;
    if (!validEp0Size(q[7], other))
        b.add("device qualifier bMaxPacketSize0 %u for %s speed", q[7], speedName(other));
    if (q[9] != 0)
        b.add("device qualifier bReserved %u", q[9]);
    return b.list;
}

std::vector<std::string> sim_usbCheckConfig(const uint8_t *c, size_t n, SimUsbSpeed speed,
                                            uint8_t deviceClass) {
    Breaches b;
    if (n < 9 || c[0] != 9) {
        b.add("configuration descriptor of %zu bytes, bLength %u", n, n ? c[0] : 0);
        return b.list;
    }
    if (c[1] != 2)
        b.add("configuration descriptor type %u", c[1]);
    uint16_t total = le16(c + 2);
    // A mismatch is reported but does not stop the check; the walk below is bounded by the bytes
    // received, not by this field.
    if (total != n)
        b.add("wTotalLength %u, but %zu bytes came", total, n);
    if (c[5] == 0)
        b.add("bConfigurationValue 0");
    // Bit 7 must be set and bits 0 to 4 clear, while bits 5 and 6 (remote wakeup, self-powered)
    // are free. 0xC0 passes; 0x40 and 0x81 do not.
    if (!(c[7] & 0x80) || (c[7] & 0x1F))
        b.add("configuration bmAttributes 0x%02x", c[7]);
    // The unit is 2 mA, so 250 stands for the 500 mA limit.
    if (c[8] > 250)
        b.add("bMaxPower %u (%u mA)", c[8], 2u * c[8]);
    std::vector<Interface> all;
    size_t at = 9;
    // Each step first makes sure that two bytes remain, that the length is at least 2 and that the
    // descriptor fits. A length of 0 would otherwise keep the walk on the same spot forever. After
    // a break, the interfaces gathered so far are still checked.
    while (at < n) {
        if (at + 2 > n) {
            b.add("a byte left over at offset %zu", at);
            break;
        }
        const uint8_t *d = c + at;
        uint8_t len = d[0], type = d[1];
        if (len < 2) {
            b.add("descriptor at offset %zu has bLength %u", at, len);
            break;
        }
        if (at + len > n) {
            b.add("descriptor at offset %zu (type %u, %u bytes) runs past the end", at, type, len);
            break;
        }
        switch (type) {
        case 4:
            // A record is made only from a full 9-byte descriptor, so later code can index its
            // fields freely. After a malformed one, following endpoints are counted for the
            // previous interface.
            if (len != 9)
                b.add("interface descriptor of %u bytes", len);
            else
                all.push_back(Interface{d, {}, {}});
            break;
        case 5:
            if (len != 7) {
                b.add("endpoint descriptor of %u bytes", len);
            } else if (all.empty()) {
                b.add("endpoint 0x%02x before any interface", d[2]);
            } else {
                checkEndpoint(b, d, speed);
                all.back().endpoints.push_back(d);
            }
            break;
        // Collected for interfaces of every class; checkCdc later reads only those of
        // communications interfaces.
        case 0x24:
            if (all.empty())
                b.add("class-specific interface descriptor before any interface");
            else
                all.back().functional.push_back(d);
            break;
        // Device, configuration, string, qualifier and other-speed descriptors are fetched by
        // requests of their own and do not belong in this block.
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
            b.add("descriptor type %u inside the configuration", type);
            break;
        // Other types, such as interface associations, are stepped over by their length.
        default:
            break;
        }
        at += len;
    }
    std::vector<uint8_t> numbers;
    for (const Interface &itf : all) {
        if (itf.endpoints.size() != itf.d[4])
            b.add("interface %u: bNumEndpoints %u, but %zu endpoint descriptors", itf.d[2],
                  itf.d[4], itf.endpoints.size());
        // Only default settings count as interfaces, so an interface with three alternate settings
        // adds one number. A repeated number is reported and still counted.
        if (itf.d[3] == 0) {
            if (std::find(numbers.begin(), numbers.end(), itf.d[2]) != numbers.end())
                b.add("interface %u twice", itf.d[2]);
            numbers.push_back(itf.d[2]);
        }
        // The address includes the direction bit, so 0x81 and 0x01 are different endpoints and do
        // not clash.
        for (size_t i = 0; i < itf.endpoints.size(); ++i)
            for (size_t k = i + 1; k < itf.endpoints.size(); ++k)
                if (itf.endpoints[i][2] == itf.endpoints[k][2])
                    b.add("endpoint 0x%02x twice in interface %u", itf.endpoints[i][2], itf.d[2]);
    }
    // Endpoints are compared between default settings only, because alternate settings of one
    // interface may reuse the same addresses.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t k = i + 1; k < all.size(); ++k)
            if (all[i].d[3] == 0 && all[k].d[3] == 0)
                for (const uint8_t *e : all[i].endpoints)
                    for (const uint8_t *f : all[k].endpoints)
                        if (e[2] == f[2])
                            b.add("endpoint 0x%02x in interfaces %u and %u", e[2], all[i].d[2],
                                  all[k].d[2]);
    if (numbers.size() != c[4])
        b.add("bNumInterfaces %u, but %zu interfaces", c[4], numbers.size());
    // Tries as many numbers as there are interfaces. With interfaces 0 and 2, i runs over 0 and 1,
    // and the missing 1 is reported.
    for (uint8_t i = 0; i < numbers.size(); ++i)
        if (std::find(numbers.begin(), numbers.end(), i) == numbers.end())
            b.add("interface numbers do not run from 0 (no interface %u)", i);
    // Comes after the walk because it looks up interfaces by number and needs the complete list.
    checkCdc(b, all, deviceClass);
    return b.list;
}

std::vector<std::string> sim_usbCheckString(const uint8_t *s, size_t n, uint8_t index) {
    Breaches b;
    if (n < 2) {
        b.add("string %u of %zu bytes", index, n);
        return b.list;
    }
    if (s[1] != 3)
        b.add("string %u has type %u", index, s[1]);
    if (s[0] != n)
        b.add("string %u: bLength %u, but %zu bytes came", index, s[0], n);
    // Two header bytes are followed by two-byte units, so the length is even: two characters give
    // 2 + 4 = 6.
    if (s[0] & 1)
        b.add("string %u: odd bLength %u", index, s[0]);
    // String 0 is a list of language codes; with the header and one two-byte code it has at least
    // 4 bytes.
    if (index == 0 && s[0] < 4)
        b.add("string 0 names no language");
    return b.list;
}

// Gives the usual short form: 115200 baud, 8 data bits, parity 0 and stop code 0 become "115200
// 8N1". Stop code 1 means 1.5 bits, and anything above it prints as 2.
std::string sim_usbLineCodingText(const SimUsbLineCoding &lc) {
    static const char parity[] = "NOEMS";
    const char *stop = lc.stopBits == 0 ? "1" : lc.stopBits == 1 ? "1.5" : "2";
    char text[48];
    // The bound on parity keeps the index inside the five letters; a larger code prints as a
    // question mark.
    std::snprintf(text, sizeof text, "%u %u%c%s", unsigned(lc.baud), unsigned(lc.dataBits),
                  lc.parity < 5 ? parity[lc.parity] : '?', stop);
    return text;
}
