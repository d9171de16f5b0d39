// kxhost: a host application for the reader's serial port. It sends raw
// text, connection messages in HVv1 frames (fragmented when large) and
// packet-control frames to a serial device, and prints what comes back:
// frames decoded with their CRC checked, and raw text.
//
//   kxhost [options] DEVICE STEP...
//
// Steps run in order; after each, what the reader sends is read and printed
// until it has been quiet for --wait milliseconds.
//   raw:TEXT                   text as it is (\r \n \t \\ \xNN escapes)
//   msg:TYPE:DATA              a message (TYPE data, command, message, image
//                              or a number); DATA is text with escapes, or
//                              @N for N bytes of a counting pattern
//   frag:FLAGS:TYPE:TXN:FIELD:DATA  one connection packet as given
//   ctl:TYPE:SUBTYPE[:VALUE]   a packet-control message
//   hex:BYTES                  bytes in hex, sent as they are
//   legacy:TYPE:TEXT           a legacy command frame (EE EE EE, the type
//                              character, the text with escapes, its
//                              masked CRC)
//   wait:MS                    only read for MS milliseconds
//   frames:N[:MS]              read until N frames (HVv1 frames, legacy
//                              answers and envelopes) have come in all since
//                              kxhost started (at most MS ms, 30000)
//   image:PATH[:WxH][:MS]      read until the next image has come (at most
//                              MS ms, 120000) and write it to PATH: an image
//                              message without its <IMAGE .../> header, or
//                              in raw mode a stream known by its start (P5,
//                              JPEG, BMP, the text dump; raw pixels: WxH)
// Every step is checked before the first is sent; options may stand
// anywhere. A message holds at most 2,097,168 bytes (what the reader puts
// together), a fragment's data at most 65,514.
// Options: --baud N (115200), --dst ADDR (0x0FFFFFFF, every reader),
// --src ADDR (0x40000001), --frag N (fragment size, 65514), --order LIST
// (the order in which a message's fragments are sent, e.g. 0,2,1 or 0,2,2,1),
// --txn N (first transaction number, 1), --wait MS (300), --quiet (no
// echo of what is sent), --save DIR (every image message as
// DIR/imageN.pgm|jpg|bmp|raw|txt, N from 1).
// Exit status 0, 1 on a device error, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "hvframe.h"

namespace {

using hvframe::Bytes;

struct Options {
    speed_t baud = B115200;
    uint32_t dst = 0x0FFFFFFF;
    uint32_t src = 0x40000001;
    uint32_t fragSize = 65514;
    std::vector<int> order;
    uint16_t txn = 1;
    int waitMs = 300;
    bool quiet = false;
    std::string saveDir;
};

const char helpText[] =
    "usage: kxhost [options] DEVICE STEP...\n"
    "A host program for the reader's serial port (kxreader's host port or a real\n"
    "one): runs the steps in order and, after each, prints what the reader sends\n"
    "until the line has been quiet for --wait ms: frames decoded with their CRC\n"
    "checked (\"< frame ...\") and other bytes (\"< raw \\\"...\\\"\"); what it sends is\n"
    "echoed with \">\".\n"
    "\n"
    "Steps:\n"
    "  raw:TEXT              text as it is (escapes \\r \\n \\t \\xNN)\n"
    "  msg:TYPE:DATA         a message in HVv1 frames, fragmented above --frag bytes;\n"
    "                        TYPE data, command, message, image or a number; DATA\n"
    "                        text with escapes, or @N for N bytes of a counting pattern\n"
    "  file:TYPE:PREFIX:PATH  a message as msg: of PREFIX (text with escapes) and then\n"
    "                        the bytes of the file PATH (e.g. file:command:RDFD:a.js)\n"
    "  frag:FLAGS:TYPE:TXN:FIELD:DATA\n"
    "                        one connection packet exactly as given\n"
    "  ctl:TYPE:SUBTYPE[:VALUE]\n"
    "                        a packet-control message\n"
    "  hex:BYTES             bytes in hex, sent as they are\n"
    "  legacy:TYPE:TEXT      a legacy command: EE EE EE, the type character (one,\n"
    "                        escapes allowed), the text (at most 255 bytes, escapes),\n"
    "                        a reserved byte and the masked CRC\n"
    "  wait:MS               only read, until the line is quiet for MS ms\n"
    "  frames:N[:MS]         read until N frames (HVv1 frames, legacy answers and\n"
    "                        envelopes) have come since kxhost started (at most MS\n"
    "                        ms, default 30000)\n"
    "  image:PATH[:WxH][:MS]\n"
    "                        write the next image to PATH: an image message without\n"
    "                        its <IMAGE .../> header, or in raw mode a PGM, JPEG, BMP\n"
    "                        or text dump known by its start (raw pixels need WxH;\n"
    "                        at most MS ms, default 120000)\n"
    "Options:\n"
    "  --baud N              9600, 19200, 38400, 57600, 115200 or 230400 (default\n"
    "                        115200)\n"
    "  --dst ADDR            destination address (default 0x0FFFFFFF, every reader)\n"
    "  --src ADDR            source address (default 0x40000001)\n"
    "  --frag N              largest fragment, 1 to 65514 bytes (default 65514)\n"
    "  --order LIST          the order of a message's fragments, e.g. 0,2,1 (numbers\n"
    "                        may repeat)\n"
    "  --txn N               first transaction number (default 1)\n"
    "  --wait MS             quiet time that ends a step's reading (default 300)\n"
    "  --quiet               do not echo what is sent\n"
    "  --save DIR            write every image message as DIR/imageN.pgm|jpg|bmp|raw|txt\n"
    "  -h, --help            print this help and exit\n"
    "\n"
    "Exit status: 0 done, 1 device error, 2 usage error.\n"
    "Manual: doc/kxhost.md\n";

[[noreturn]] void usage(const char *why) {
    std::fprintf(stderr, "kxhost: %s\n", why);
    std::fprintf(stderr, "usage: kxhost [options] DEVICE STEP... (kxhost --help lists them)\n");
    std::exit(2);
}

bool number(const std::string &s, uint64_t *out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || s[0] == '-')
        return false;
    *out = v;
    return true;
}

uint32_t number32(const std::string &s, const char *what) {
    uint64_t v;
    if (!number(s, &v) || v > 0xFFFFFFFFull)
        usage((std::string("bad ") + what + ": " + s).c_str());
    return uint32_t(v);
}

Bytes unescape(const std::string &s) {
    Bytes out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '\\' || i + 1 == s.size()) {
            out.push_back(uint8_t(c));
            continue;
        }
        char e = s[++i];
        if (e == 'r')
            out.push_back('\r');
        else if (e == 'n')
            out.push_back('\n');
        else if (e == 't')
            out.push_back('\t');
        else if (e == 'x' && i + 2 < s.size()) {
            out.push_back(uint8_t(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else
            out.push_back(uint8_t(e));
    }
    return out;
}

Bytes dataOf(const std::string &s) {
    if (s.size() > 1 && s[0] == '@') {
        uint32_t n = number32(s.substr(1), "length");
        Bytes b(n);
        for (uint32_t i = 0; i < n; ++i)
            b[i] = uint8_t(i * 7 + (i >> 8));
        return b;
    }
    return unescape(s);
}

uint8_t typeOf(const std::string &s) {
    if (s == "data")
        return 1;
    if (s == "command")
        return 2;
    if (s == "image")
        return 3;
    if (s == "message")
        return 4;
    return uint8_t(number32(s, "type"));
}

std::vector<std::string> split(const std::string &s, char sep, size_t max) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() + 1 < max) {
        size_t next = s.find(sep, at);
        if (next == std::string::npos)
            break;
        parts.push_back(s.substr(at, next - at));
        at = next + 1;
    }
    parts.push_back(s.substr(at));
    return parts;
}

speed_t baudOf(uint32_t baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        usage("unsupported baud rate");
    }
}

int openDevice(const char *path, speed_t baud) {
    int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "kxhost: %s: %s\n", path, std::strerror(errno));
        std::exit(1);
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, baud);
        cfsetospeed(&t, baud);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

void writeAll(int fd, const Bytes &b) {
    size_t at = 0;
    while (at < b.size()) {
        ssize_t w = write(fd, b.data() + at, b.size() - at);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            std::fprintf(stderr, "kxhost: write: %s\n", std::strerror(errno));
            std::exit(1);
        }
        at += size_t(w);
    }
}

uint64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

size_t framesSeen = 0;

// ---- images ------------------------------------------------------------------

uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Image messages put together from their fragments, by transaction.
struct Partial {
    Bytes data;
    std::vector<bool> have;
    size_t received = 0;
};
std::map<uint16_t, Partial> partials;
std::vector<Bytes> imageMessages; // complete, not yet taken by an image step
int savedImages = 0;

// The encoded image of a message: the bytes after its "<IMAGE ... />"
// header, and the extension its type names.
bool splitImageMessage(const Bytes &m, Bytes *image, std::string *extension) {
    std::string head(m.begin(), m.begin() + long(std::min<size_t>(m.size(), 120)));
    size_t end = head.find("/>");
    if (head.rfind("<IMAGE ", 0) != 0 || end == std::string::npos)
        return false;
    std::string type;
    size_t t = head.find("TYPE = \"");
    if (t != std::string::npos && t < end)
        type = head.substr(t + 8, head.find('"', t + 8) - t - 8);
    *extension = type == "PGM"         ? "pgm"
                 : type == "JPEG"      ? "jpg"
                 : type == "BMP"       ? "bmp"
                 : type == "DEBUG PGM" ? "txt"
                                       : "raw";
    image->assign(m.begin() + long(end + 2), m.end());
    return true;
}

bool writeFile(const std::string &path, const Bytes &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "kxhost: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void imageMessageDone(const Options &o, Bytes message) {
    std::string head(message.begin(),
                     message.begin() + long(std::min<size_t>(message.size(), 120)));
    size_t close = head.find("/>");
    std::printf("< image message %s %zu bytes\n",
                close == std::string::npos ? "(no header)" : head.substr(0, close + 2).c_str(),
                message.size());
    if (!o.saveDir.empty()) {
        Bytes image;
        std::string ext;
        if (splitImageMessage(message, &image, &ext)) {
            std::string path = o.saveDir + "/image" + std::to_string(++savedImages) + "." + ext;
            if (writeFile(path, image))
                std::printf("< saved %s %zu bytes\n", path.c_str(), image.size());
        }
    }
    imageMessages.push_back(std::move(message));
}

// A connection frame of an image message (type 3).
void takeImageFrame(const Options &o, const hvframe::Frame &f) {
    const Bytes &p = f.payload;
    if (f.protocol != 1 || !f.crcOk || p.size() < 6 || p[1] != 3)
        return;
    if (!(p[0] & 0x80)) {
        imageMessageDone(o, Bytes(p.begin() + 6, p.end()));
        return;
    }
    if (p.size() < 10)
        return;
    uint16_t txn = get16(p.data() + 4);
    uint32_t field = get32(p.data() + 6);
    Partial &m = partials[txn];
    size_t at = 0;
    if (p[0] & 0x40) {
        if (field > 64u * 1024 * 1024)
            return;
        m.data.assign(field, 0);
        m.have.assign(field, false);
        m.received = 0;
    } else {
        at = field;
    }
    size_t n = p.size() - 10;
    if (at + n > m.data.size()) // the reader sends the first fragment first
        return;
    for (size_t k = 0; k < n; ++k) {
        if (!m.have[at + k]) {
            m.have[at + k] = true;
            ++m.received;
        }
        m.data[at + k] = p[10 + k];
    }
    if (m.received == m.data.size() && !m.data.empty()) {
        Bytes whole = std::move(m.data);
        partials.erase(txn);
        imageMessageDone(o, std::move(whole));
    }
}

// Where a stream known by its start ends in `s` (from `start`), or 0 while
// it is not complete.
size_t pgmEnd(const Bytes &s, size_t start) {
    // "P5", comment lines, "W H", "255", then W x H bytes after its LF.
    size_t at = start;
    long values[3];
    int got = 0;
    auto lineEnd = [&](size_t from) {
        for (size_t k = from; k < s.size(); ++k)
            if (s[k] == '\n')
                return k;
        return size_t(0);
    };
    size_t e = lineEnd(at);
    if (!e)
        return 0;
    at = e + 1;
    while (got < 3) {
        e = lineEnd(at);
        if (!e)
            return 0;
        std::string line(s.begin() + long(at), s.begin() + long(e));
        at = e + 1;
        if (!line.empty() && line[0] == '#')
            continue;
        char *c = line.data();
        while (got < 3 && *c) {
            char *next = nullptr;
            long v = std::strtol(c, &next, 10);
            if (next == c)
                break;
            values[got++] = v;
            c = next;
        }
    }
    size_t need = size_t(values[0]) * size_t(values[1]);
    return s.size() - at >= need ? at + need : 0;
}

size_t jpegEnd(const Bytes &s, size_t start) {
    size_t at = start + 2;
    while (at + 4 <= s.size()) {
        if (s[at] != 0xFF)
            return 0;
        uint8_t marker = s[at + 1];
        size_t length = get16(s.data() + at + 2);
        if (marker != 0xDA) {
            at += 2 + length;
            continue;
        }
        for (size_t k = at + 2 + length; k + 1 < s.size(); ++k)
            if (s[k] == 0xFF && s[k + 1] == 0xD9)
                return k + 2;
        return 0;
    }
    return 0;
}

size_t bmpEnd(const Bytes &s, size_t start) {
    if (s.size() - start < 6)
        return 0;
    const uint8_t *p = s.data() + start + 2;
    size_t size = size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
    return s.size() - start >= size ? start + size : 0;
}

size_t dumpEnd(const Bytes &s, size_t start) {
    static const std::string tail = "\r\n--- End pixel buffer\r\n";
    std::string text(s.begin() + long(start), s.end());
    size_t at = text.find(tail);
    return at == std::string::npos ? 0 : start + at + tail.size();
}

bool startsWith(const Bytes &s, size_t at, const char *what, size_t n) {
    return s.size() - at >= n && std::memcmp(s.data() + at, what, n) == 0;
}

// The first whole image in the raw bytes, as [begin, end); false while none.
bool rawImage(const Bytes &s, size_t pixels, size_t *begin, size_t *end) {
    if (pixels) {
        if (s.size() < pixels)
            return false;
        *begin = 0;
        *end = pixels;
        return true;
    }
    static const char dump[] = "\r\n--- PGM Header";
    for (size_t at = 0; at < s.size(); ++at) {
        size_t e = 0;
        bool known = true;
        if (startsWith(s, at, "P5", 2))
            e = pgmEnd(s, at);
        else if (startsWith(s, at, "\xFF\xD8\xFF", 3))
            e = jpegEnd(s, at);
        else if (startsWith(s, at, "BM", 2))
            e = bmpEnd(s, at);
        else if (startsWith(s, at, dump, sizeof dump - 1))
            e = dumpEnd(s, at);
        else
            known = false;
        if (known) {
            if (!e)
                return false; // begun, not complete yet
            *begin = at;
            *end = e;
            return true;
        }
    }
    return false;
}

const Options *options = nullptr;
// Every raw byte the reader sent, for the image steps: one takes the first
// image after what the steps before it took. Raw bytes are not printed
// while an image step waits.
Bytes rawStream;
size_t rawTaken = 0;
bool rawQuiet = false;

// Reads until the line has been quiet for `quietMs` (or, with `untilFrames`,
// until that many frames have come or `quietMs` has passed; with `done`,
// until it answers true or `quietMs` has passed), printing what came.
void readAndPrint(int fd, hvframe::Reader &reader, int quietMs, size_t untilFrames = 0,
                  const std::function<bool()> &done = nullptr) {
    uint64_t last = nowMs();
    uint8_t buf[4096];
    for (;;) {
        if (untilFrames && framesSeen >= untilFrames)
            break;
        if (done && done())
            break;
        int left = int(int64_t(last + uint64_t(quietMs)) - int64_t(nowMs()));
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::fprintf(stderr, "kxhost: read: %s\n", std::strerror(errno));
                std::exit(1);
            }
            if (n == 0 || errno == EIO)
                usleep(10000);
            continue;
        }
        reader.feed(buf, size_t(n));
        for (const hvframe::Item &item : reader.take()) {
            framesSeen += item.isFrame || item.isLegacy;
            if (item.isFrame)
                takeImageFrame(*options, item.frame);
            if (!item.isFrame)
                rawStream.insert(rawStream.end(), item.raw.begin(), item.raw.end());
            if (item.isFrame || item.isLegacy || !rawQuiet)
                std::printf("< %s\n", hvframe::describe(item).c_str());
        }
        std::fflush(stdout);
        if (!untilFrames && !done)
            last = nowMs();
    }
}

void sendFrame(int fd, const Options &o, uint8_t protocol, const Bytes &payload) {
    Bytes f = hvframe::frame(o.dst, o.src, protocol, payload);
    if (!o.quiet) {
        hvframe::Item it;
        it.isFrame = true;
        it.frame = hvframe::Frame{o.dst, o.src, protocol, payload, true};
        std::printf("> %s\n", hvframe::describe(it).c_str());
        std::fflush(stdout);
    }
    writeAll(fd, f);
}

// One step, checked and prepared before anything is sent.
struct Step {
    enum Kind { raw, hex, msg, frag, ctl, wait, frames, image, legacy } kind = raw;
    Bytes bytes;               // raw and hex bytes, the frag or ctl payload
    std::vector<Bytes> pieces; // a message's connection payloads
    std::vector<int> order;    // the order they are sent in
    int ms = 0;                // wait and frames: how long
    size_t count = 0;          // frames: how many; image: raw pixels expected
    std::string path;          // image: where it goes
};

// The largest message the reader puts together.
constexpr uint32_t readerMaxMessage = 2097168;
// The most data a frame carries after a 10-byte connection header.
constexpr uint32_t frameMaxData = 65514;

Bytes hexBytes(const std::string &s) {
    if (s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        usage(("hex:BYTES needs pairs of hex digits: " + s).c_str());
    Bytes b;
    for (size_t k = 0; k < s.size(); k += 2)
        b.push_back(uint8_t(std::strtoul(s.substr(k, 2).c_str(), nullptr, 16)));
    return b;
}

// DATA of a message or a fragment, at most `max` bytes.
Bytes dataWithin(const std::string &s, uint32_t max, const char *what) {
    if (s.size() > 1 && s[0] == '@') {
        uint64_t n;
        if (!number(s.substr(1), &n) || n > max)
            usage((std::string(what) + " of at most " + std::to_string(max) + " bytes: " + s)
                      .c_str());
    }
    Bytes b = dataOf(s);
    if (b.size() > max)
        usage((std::string(what) + " of at most " + std::to_string(max) + " bytes").c_str());
    return b;
}

Step parseStep(const std::string &step, Options &o) {
    std::string kind = step.substr(0, step.find(':'));
    std::string rest = step.find(':') == std::string::npos ? "" : step.substr(kind.size() + 1);
    Step st;
    if (kind == "raw") {
        st.kind = Step::raw;
        st.bytes = unescape(rest);
    } else if (kind == "hex") {
        st.kind = Step::hex;
        st.bytes = hexBytes(rest);
    } else if (kind == "msg") {
        std::vector<std::string> f = split(rest, ':', 2);
        if (f.size() != 2)
            usage("msg:TYPE:DATA");
        st.kind = Step::msg;
        uint8_t type = typeOf(f[0]);
        st.pieces = hvframe::fragments(type, o.txn++,
                                       dataWithin(f[1], readerMaxMessage, "a message"), o.fragSize);
        st.order = o.order;
        if (st.order.empty() || st.pieces.size() == 1) {
            st.order.clear();
            for (size_t k = 0; k < st.pieces.size(); ++k)
                st.order.push_back(int(k));
        }
        for (int k : st.order)
            if (k < 0 || size_t(k) >= st.pieces.size())
                usage(("fragment number beyond the message: " + step).c_str());
    } else if (kind == "file") {
        // A message of PREFIX and then the file's bytes, e.g. the command
        // RDFD followed by the file a transfer announced.
        std::vector<std::string> f = split(rest, ':', 3);
        if (f.size() != 3 || f[2].empty())
            usage("file:TYPE:PREFIX:PATH");
        std::FILE *in = std::fopen(f[2].c_str(), "rb");
        if (!in)
            usage(("file:TYPE:PREFIX:PATH: cannot read " + f[2]).c_str());
        Bytes data = unescape(f[1]);
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0 && data.size() <= readerMaxMessage)
            data.insert(data.end(), buf, buf + n);
        bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed)
            usage(("file:TYPE:PREFIX:PATH: cannot read " + f[2]).c_str());
        if (data.size() > readerMaxMessage)
            usage(("a message of at most " + std::to_string(readerMaxMessage) + " bytes: " + f[2])
                      .c_str());
        st.kind = Step::msg;
        st.pieces = hvframe::fragments(typeOf(f[0]), o.txn++, data, o.fragSize);
        st.order = o.order;
        if (st.order.empty() || st.pieces.size() == 1) {
            st.order.clear();
            for (size_t k = 0; k < st.pieces.size(); ++k)
                st.order.push_back(int(k));
        }
        for (int k : st.order)
            if (k < 0 || size_t(k) >= st.pieces.size())
                usage(("fragment number beyond the message: " + step).c_str());
    } else if (kind == "frag") {
        std::vector<std::string> f = split(rest, ':', 5);
        if (f.size() != 5)
            usage("frag:FLAGS:TYPE:TXN:FIELD:DATA");
        st.kind = Step::frag;
        st.bytes = hvframe::connection(uint8_t(number32(f[0], "flags")), typeOf(f[1]), 0,
                                       uint16_t(number32(f[2], "transaction")),
                                       number32(f[3], "fragment field"),
                                       dataWithin(f[4], frameMaxData, "a fragment's data"));
    } else if (kind == "ctl") {
        std::vector<std::string> f = split(rest, ':', 3);
        if (f.size() < 2)
            usage("ctl:TYPE:SUBTYPE[:VALUE]");
        st.kind = Step::ctl;
        st.bytes =
            hvframe::control(uint8_t(number32(f[0], "type")), uint8_t(number32(f[1], "subtype")),
                             f.size() == 3 ? number32(f[2], "value") : 0);
    } else if (kind == "legacy") {
        std::vector<std::string> f = split(rest, ':', 2);
        Bytes type = f.empty() ? Bytes() : unescape(f[0]);
        Bytes text = f.size() == 2 ? unescape(f[1]) : Bytes();
        if (f.size() != 2 || type.size() != 1)
            usage("legacy:TYPE:TEXT with one type character");
        if (text.size() > 255)
            usage("a legacy command's text of at most 255 bytes");
        st.kind = Step::legacy;
        st.bytes = hvframe::legacyCommand(type[0], text);
    } else if (kind == "wait") {
        st.kind = Step::wait;
        st.ms = int(number32(rest, "time"));
    } else if (kind == "image") {
        std::vector<std::string> f = split(rest, ':', 3);
        st.kind = Step::image;
        st.path = f[0];
        st.ms = 120000;
        for (size_t k = 1; k < f.size(); ++k) {
            size_t x = f[k].find('x');
            if (x != std::string::npos)
                st.count = size_t(number32(f[k].substr(0, x), "width")) *
                           number32(f[k].substr(x + 1), "height");
            else
                st.ms = int(number32(f[k], "time"));
        }
        if (st.path.empty())
            usage("image:PATH[:WxH][:MS]");
    } else if (kind == "frames") {
        std::vector<std::string> f = split(rest, ':', 2);
        st.kind = Step::frames;
        st.count = number32(f[0], "frame count");
        st.ms = f.size() == 2 ? int(number32(f[1], "time")) : 30000;
    } else {
        usage(("unknown step " + step).c_str());
    }
    return st;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    uint32_t baud = 115200;
    std::string device;
    std::vector<std::string> stepTexts;
    // Options anywhere; the first other word is the device, the rest steps.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (a.rfind("--", 0) != 0) {
            if (device.empty())
                device = a;
            else
                stepTexts.push_back(a);
            continue;
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value of " + a).c_str());
            return argv[++i];
        };
        if (a == "--baud")
            baud = number32(value(), "baud rate");
        else if (a == "--dst")
            o.dst = number32(value(), "address");
        else if (a == "--src")
            o.src = number32(value(), "address");
        else if (a == "--frag")
            o.fragSize = number32(value(), "fragment size");
        else if (a == "--order") {
            for (const std::string &s : split(value(), ',', 1000))
                o.order.push_back(int(number32(s, "fragment number")));
        } else if (a == "--txn")
            o.txn = uint16_t(number32(value(), "transaction"));
        else if (a == "--wait")
            o.waitMs = int(number32(value(), "time"));
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--save")
            o.saveDir = value();
        else
            usage(("unknown option " + a).c_str());
    }
    if (device.empty() || stepTexts.empty())
        usage("a device and at least one step are needed");
    o.baud = baudOf(baud);
    if (o.fragSize == 0 || o.fragSize > frameMaxData)
        usage("fragment sizes are 1 to 65514");
    // Every step is checked before the first is sent.
    std::vector<Step> steps;
    for (const std::string &t : stepTexts)
        steps.push_back(parseStep(t, o));
    int fd = openDevice(device.c_str(), o.baud);
    options = &o;
    hvframe::Reader reader;
    for (const Step &st : steps) {
        int quiet = o.waitMs;
        switch (st.kind) {
        case Step::raw:
            if (!o.quiet)
                std::printf("> raw %zu bytes\n", st.bytes.size());
            writeAll(fd, st.bytes);
            break;
        case Step::hex:
            writeAll(fd, st.bytes);
            break;
        case Step::legacy:
            if (!o.quiet) {
                const Bytes &b = st.bytes;
                std::string text = hvframe::escapedText(b.data() + 5, b[4]);
                std::printf("> legacy %s text \"%s\" crc 0x%02X%02X\n",
                            hvframe::escapedText(b.data() + 3, 1).c_str(), text.c_str(),
                            b[b.size() - 2], b[b.size() - 1]);
            }
            writeAll(fd, st.bytes);
            break;
        case Step::msg:
            for (int k : st.order) {
                sendFrame(fd, o, 1, st.pieces[size_t(k)]);
                readAndPrint(fd, reader, quiet);
            }
            continue;
        case Step::frag:
            sendFrame(fd, o, 1, st.bytes);
            break;
        case Step::ctl:
            sendFrame(fd, o, 0, st.bytes);
            break;
        case Step::wait:
            quiet = st.ms;
            break;
        case Step::image: {
            size_t begin = 0, end = 0;
            auto rawFound = [&] {
                Bytes rest(rawStream.begin() + long(rawTaken), rawStream.end());
                if (!rawImage(rest, st.count, &begin, &end))
                    return false;
                begin += rawTaken;
                end += rawTaken;
                return true;
            };
            rawQuiet = true;
            readAndPrint(fd, reader, st.ms, 0,
                         [&] { return !imageMessages.empty() || rawFound(); });
            rawQuiet = false;
            Bytes image;
            std::string ext;
            bool ok = false;
            if (!imageMessages.empty()) {
                ok = splitImageMessage(imageMessages.front(), &image, &ext);
                imageMessages.erase(imageMessages.begin());
            } else if (rawFound()) {
                image.assign(rawStream.begin() + long(begin), rawStream.begin() + long(end));
                rawTaken = end;
                ok = true;
            }
            if (!ok || !writeFile(st.path, image)) {
                std::fprintf(stderr, "kxhost: no image for %s\n", st.path.c_str());
                close(fd);
                return 1;
            }
            std::printf("< image %s %zu bytes\n", st.path.c_str(), image.size());
            std::fflush(stdout);
            continue;
        }
        case Step::frames:
            readAndPrint(fd, reader, st.ms, st.count);
            continue;
        }
        readAndPrint(fd, reader, quiet);
    }
    close(fd);
    return 0;
}
