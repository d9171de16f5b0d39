// Image files for host tools and tests: PGM and PPM here, PNG and JPEG
// through the codecs of image_codecs.cpp.
#include "image_io.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_codecs.h"

namespace {

// Files beyond this are refused unread.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Sides are tested before the product, and the product is formed in long long, so a 32-bit long
// cannot overflow it. 20000 x 10000 is exactly 200 million pixels and passes; 20000 x 10001 is
// refused although both sides are below 30000.
bool size_ok(long w, long h, std::string &err) {
    if (w <= 0 || h <= 0) {
        err = "image has no pixels";
        return false;
    }
    if (w > kImageMaxSide || h > kImageMaxSide || static_cast<long long>(w) * h > kImageMaxPixels) {
        err = "image too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    return true;
}

// ---- PGM / PPM (P2, P3, P5, P6) ----

struct PnmReader {
    // Borrowed bytes: the buffer must outlive the reader.
    const uint8_t *p;
    size_t n;
    // Index of the next unread byte. After a number it rests on the byte that ended it, which
    // load_pnm relies on to find the start of binary samples.
    size_t pos = 0;
    // Skips white space and comments, then reads an unsigned decimal number.
    bool number(long &v) {
        for (;;) {
            while (pos < n &&
                   (p[pos] == ' ' || p[pos] == '\t' || p[pos] == '\r' || p[pos] == '\n')) {
                ++pos;
            }
            // A comment runs to the end of its line; the newline itself is left for the
            // white-space loop on the next round, so several comment lines in a row are skipped
            // too.
            if (pos < n && p[pos] == '#') {
                while (pos < n && p[pos] != '\n') {
                    ++pos;
                }
                continue;
            }
            break;
        }
        if (pos >= n || p[pos] < '0' || p[pos] > '9') {
            return false;
        }
        v = 0;
        while (pos < n && p[pos] >= '0' && p[pos] <= '9') {
            v = v * 10 + (p[pos] - '0');
            // The limit is tested after each digit, so v is at most 100000000 before the next one
            // and v * 10 + 9 still fits a 32-bit long.
            if (v > 100000000) {
                return false;
            }
            ++pos;
        }
        return true;
    }
};

// Needs at least two bytes with a checked 'P' and kind digit, which image_load_memory ensures. The
// size is set only after the last sample has been read; on failure the pixels may be partly
// written, and the caller clears them.
bool load_pnm(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    char kind = static_cast<char>(data[1]);
    bool colour = kind == '3' || kind == '6';
    bool ascii = kind == '2' || kind == '3';
    PnmReader r{data, size};
    r.pos = 2;
    long w, h, maxval;
    if (!r.number(w) || !r.number(h) || !r.number(maxval)) {
        err = "corrupt PNM header";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        err = "PNM maximum value out of range";
        return false;
    }
    if (!size_ok(w, h, err)) {
        return false;
    }
    // size_ok has limited this product to 200 million, so three samples per pixel still fit a
    // 32-bit size_t.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t count = pixels * (colour ? 3 : 1);
    // Samples take two bytes, high byte first, as soon as the maximum exceeds 255.
    const size_t bytes = maxval > 255 ? 2 : 1;
    if (!ascii) {
        // Exactly one white-space character separates the header from the data.
        if (r.pos >= size || (size - r.pos - 1) / bytes < count) {
            err = "truncated PNM file";
            return false;
        }
        ++r.pos;
    }
    const unsigned mv = static_cast<unsigned>(maxval);
    // Reads sample i (in file order), scaled to 0..255; false on bad data.
    auto sample = [&](size_t i, unsigned &v) {
        // Text samples ignore i and come from the reader's position, so the loops below must ask
        // for them strictly in file order. Running out of text shows up here, since only binary
        // files had their length tested beforehand.
        if (ascii) {
            long n;
            if (!r.number(n) || n > maxval) {
                return false;
            }
            v = static_cast<unsigned>(n);
        } else {
            const uint8_t *d = data + r.pos;
            v = bytes == 2 ? (static_cast<unsigned>(d[2 * i]) << 8 | d[2 * i + 1]) : d[i];
            // A binary sample above the maximum is clamped, whereas a text one is refused.
            v = std::min(v, mv);
        }
        // Adding mv / 2 rounds to nearest: with maximum 15, sample 7 gives (1785 + 7) / 15 = 119.
        // The largest case, 65535 * 255 + 32767, stays well within 32 bits.
        v = (v * 255u + mv / 2) / mv;
        return true;
    };
    out.pixels.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        unsigned v[3] = {0, 0, 0};
        for (int c = 0; c < (colour ? 3 : 1); ++c) {
            if (!sample(colour ? 3 * i + static_cast<size_t>(c) : i, v[c])) {
                err = "truncated or corrupt PNM data";
                return false;
            }
        }
        out.pixels[i] = colour ? image_greyOf(v[0], v[1], v[2]) : static_cast<uint8_t>(v[0]);
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return true;
}

// Only `s` is folded to lower case, so `suffix` must be given in lower case: "SCAN.PGM" matches
// ".pgm".
bool ends_with(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// The writers take rows at y * width straight from the pixel storage, so the buffer must hold
// exactly width x height bytes before one of them runs.
bool check_image(const GreyImage &img, std::string &err) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height)) {
        err = "image is empty or inconsistent";
        return false;
    }
    return true;
}

// Opens `path` for writing; closes it and reports write errors at the end.
struct OutFile {
    // Null when opening failed or after close(); the destructor closes the file only if an early
    // return left it open.
    FILE *f = nullptr;
    explicit OutFile(const std::string &path) : f(std::fopen(path.c_str(), "wb")) {}
    ~OutFile() {
        if (f) {
            std::fclose(f);
        }
    }
    // Buffered bytes may reach the disk only here, so a full disk can first show in this result.
    // Call it once, on an open file.
    bool close() {
        int rc = std::fclose(f);
        f = nullptr;
        return rc == 0;
    }
};

// Reads the whole file at `path` into `bytes` (`size` of them), or gives
// a message.
bool read_file(const std::string &path, std::unique_ptr<uint8_t[]> &bytes, size_t &size,
               std::string &err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // One read of the whole file into a buffer of its size (grown only when
    // the file is not a regular one or grows while being read).
    struct stat st;
    // Starting size for a pipe or device, whose length is not known in advance.
    size_t capacity = 65536;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
        if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
            ::close(fd);
            err = "file too large";
            return false;
        }
        capacity = static_cast<size_t>(st.st_size) + 1; // + 1 sees the end in one read
    }
    // Not cleared: read over.
    bytes.reset(new (std::nothrow) uint8_t[capacity]);
    size = 0;
    for (;;) {
        // A full buffer means the end has not been seen yet. Capacity is at least 1, so this is
        // not entered before the first read.
        if (size == capacity) {
            if (size > kMaxFileBytes) {
                ::close(fd);
                err = "file too large";
                return false;
            }
            // The cap is one byte above the limit, so a source that is too long fills the buffer
            // and is refused on the next round, while one of exactly the limit still has room to
            // meet its end.
            const size_t grown = std::min(capacity * 2, kMaxFileBytes + 1);
            std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
            if (larger) {
                std::memcpy(larger.get(), bytes.get(), size);
            }
            bytes = std::move(larger); // empty when out of memory
            capacity = grown;
        }
        // Catches a failed first allocation as well as a failed growth, before the pointer is
        // used.
        if (!bytes) {
            ::close(fd);
            err = "out of memory";
            return false;
        }
        const ssize_t n = ::read(fd, bytes.get() + size, capacity - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The message is built before closing, because close may change errno.
            err = std::string("read error: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    if (size > kMaxFileBytes) {
        err = "file too large";
        return false;
    }
    return true;
}

} // namespace

// Picks the decoder by leading bytes. Whichever one fails, the tail of this function empties
// `out`, so decoders may leave partial pixels behind.
bool image_load_memory(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    // The pixels keep their storage and, while decoding, their size too:
    // every decoder sizes them to its image and writes every pixel, and
    // growing from the old size clears only the bytes beyond it.
    out.width = 0;
    out.height = 0;
    bool ok;
    // Tested first, so `data` is not read when there are no bytes.
    if (size == 0) {
        err = "empty file";
        ok = false;
    } else if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        ok = codec_loadPng(data, size, out, err);
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        ok = codec_loadJpeg(data, size, out, err);
    } else if (size >= 2 && data[0] == 'P' &&
               (data[1] == '2' || data[1] == '3' || data[1] == '5' || data[1] == '6')) {
        ok = load_pnm(data, size, out, err);
    } else {
        err = "not an image file (PNG, JPEG, PGM or PPM expected)";
        ok = false;
    }
    if (!ok) {
        out.width = 0;
        out.height = 0;
        out.pixels.clear();
    }
    return ok;
}

bool image_load(const std::string &path, GreyImage &out, std::string &err) {
    // Keep the pixel buffer's storage: a caller loading image after image
    // into one GreyImage then reuses memory it has already touched.
    out.width = 0;
    out.height = 0;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    // `bytes` owns the file contents until decoding has finished; the decoders only borrow them.
    if (!read_file(path, bytes, size, err)) {
        out.pixels.clear();
        return false;
    }
    return image_load_memory(bytes.get(), size, out, err);
}

// Writes a binary P5 file with maximum 255. The pixels have no row padding, so the whole buffer
// goes out in one write.
bool image_save_pgm(const std::string &path, const GreyImage &img, std::string &err) {
    if (!check_image(img, err)) {
        return false;
    }
    OutFile f(path);
    if (!f.f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(f.f, "P5\n%d %d\n255\n", img.width, img.height);
    bool ok = std::fwrite(img.pixels.data(), 1, img.pixels.size(), f.f) == img.pixels.size();
    // close() stands first so that it runs even when the write has already failed; either failure
    // gives false.
    if (!f.close() || !ok) {
        err = "cannot write " + path;
        return false;
    }
    return true;
}

// The image is checked before the file is opened, so an inconsistent one does not truncate an
// existing file.
bool image_save_png(const std::string &path, const GreyImage &img, std::string &err) {
    if (!check_image(img, err)) {
        return false;
    }
    if (!image_codecsAvailable) {
        return codec_writePng(nullptr, img, err); // refuses without creating the file
    }
    OutFile f(path);
    if (!f.f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string message;
    bool ok = codec_writePng(f.f, img, message);
    if (!f.close() || !ok) {
        // The codec's message may be empty, and then no colon is added.
        err = "cannot write " + path + (message.empty() ? message : ": " + message);
        return false;
    }
    return true;
}

bool image_save_jpeg(const std::string &path, const GreyImage &img, int quality, std::string &err) {
    if (!check_image(img, err)) {
        return false;
    }
    // Refused before opening, so a bad quality leaves an existing file as it was.
    if (quality < 1 || quality > 100) {
        err = "JPEG quality must lie between 1 and 100";
        return false;
    }
    if (!image_codecsAvailable) {
        return codec_writeJpeg(nullptr, img, quality, err);
    }
    OutFile f(path);
    if (!f.f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string message;
    bool ok = codec_writeJpeg(f.f, img, quality, message);
    if (!f.close() || !ok) {
        err = "cannot write " + path + (message.empty() ? message : ": " + message);
        return false;
    }
    return true;
}

// Only the end of the name counts, in either case: "a.JPEG" is written as JPEG at quality 90, and
// a name without an extension becomes PNG.
bool image_save(const std::string &path, const GreyImage &img, std::string &err) {
    if (ends_with(path, ".pgm")) {
        return image_save_pgm(path, img, err);
    }
    if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) {
        return image_save_jpeg(path, img, 90, err);
    }
    return image_save_png(path, img, err);
}
