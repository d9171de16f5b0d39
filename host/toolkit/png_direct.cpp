// The direct PNG reader (see png_direct.h). It declines, rather than
// refuses: whatever it does not take, libpng reads or refuses as before.
// What it takes is narrowed so that libpng, with the transforms
// codec_loadPng sets (expand, strip 16 bits, strip alpha; no gamma, no
// background), gives the very same pixels:
// - the header's fields are the ones libpng accepts, the sides within the
//   limits codec_loadPng sets;
// - every chunk's type is four letters, its length within libpng's limits,
//   its checksum right; after the header come only ancillary chunks (which
//   change nothing in these pixels), the image data chunks one after the
//   other, and an empty end chunk;
// - the zlib stream fills exactly height x (1 + row bytes), ends exactly at
//   the end of the image data, and its check value is right;
// - a stream whose header names a window smaller than 32 KB is taken only
//   when the whole image fits that window: zlib refuses a distance past the
//   window named, libdeflate does not look;
// - every row's filter type is one of the five.
// One difference is left, as no check short of decoding the stream could
// find it: libdeflate reads two kinds of stream zlib refuses, the reserved
// length codes 286 and 287 (read as length 258) and a dynamic block
// declaring more than 286 length or 30 distance codes. No encoder writes
// them; such a file is read here where libpng would refuse it.
#include "png_direct.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libdeflate.h>

#include "image_codecs.h"

namespace {

// libpng refuses a chunk other than image data above this length.
constexpr uint32_t kChunkMaxBytes = 8000000;
// Deflate turns one byte of compressed data into at most 1032 bytes.
constexpr uint64_t kDeflateMaxExpansion = 1032;
// Gathered image data above this is not kept for the next file.
constexpr size_t kKeptGatherBytes = size_t{64} << 20;

uint32_t be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool isLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One decompressor per thread, kept for the next file.
struct Decompressor {
    libdeflate_decompressor *d = nullptr;
    ~Decompressor() {
        if (d) {
            libdeflate_free_decompressor(d);
        }
    }
};

libdeflate_decompressor *pngdirect_decompressor() {
    thread_local Decompressor one;
    if (!one.d) {
        one.d = libdeflate_alloc_decompressor();
    }
    return one.d;
}

// The Paeth predictor: of left (a), above (b) and upper left (c), the one
// nearest to a + b - c, ties in that order. Chosen without a branch: a
// grey row's pixels each wait for the one before.
int32_t paeth(int32_t a, int32_t b, int32_t c) {
    const int32_t pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int32_t nearer = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : nearer;
}

// Rows of one byte a pixel (grey, the common case) carry the pixel to the
// left in a register: through memory every byte would wait for the store of
// the one before.
void pngdirect_unfilterGreyRow(uint8_t filter, const uint8_t *raw, const uint8_t *prev,
                               uint8_t *row, size_t rowBytes) {
    uint32_t a = 0; // the unfiltered pixel to the left
    if (filter == 1) {
        for (size_t i = 0; i < rowBytes; ++i) {
            a = (a + raw[i]) & 0xFF;
            row[i] = static_cast<uint8_t>(a);
        }
    } else if (filter == 3 && !prev) {
        for (size_t i = 0; i < rowBytes; ++i) {
            a = (raw[i] + (a >> 1)) & 0xFF;
            row[i] = static_cast<uint8_t>(a);
        }
    } else if (filter == 3) {
        size_t i = 0;
        for (; i + 4 <= rowBytes; i += 4) { // unrolled by hand: the loop's own work halves
            a = (raw[i] + ((a + prev[i]) >> 1)) & 0xFF;
            row[i] = static_cast<uint8_t>(a);
            a = (raw[i + 1] + ((a + prev[i + 1]) >> 1)) & 0xFF;
            row[i + 1] = static_cast<uint8_t>(a);
            a = (raw[i + 2] + ((a + prev[i + 2]) >> 1)) & 0xFF;
            row[i + 2] = static_cast<uint8_t>(a);
            a = (raw[i + 3] + ((a + prev[i + 3]) >> 1)) & 0xFF;
            row[i + 3] = static_cast<uint8_t>(a);
        }
        for (; i < rowBytes; ++i) {
            a = (raw[i] + ((a + prev[i]) >> 1)) & 0xFF;
            row[i] = static_cast<uint8_t>(a);
        }
    } else {
        int32_t c = 0; // above left
        for (size_t i = 0; i < rowBytes; ++i) {
            const int32_t b = prev[i];
            const int32_t predicted = paeth(static_cast<int32_t>(a), b, c);
            a = (raw[i] + static_cast<uint32_t>(predicted)) & 0xFF;
            row[i] = static_cast<uint8_t>(a);
            c = b;
        }
    }
}

// Unfilters the rows in place: row y's filter byte and data lie at
// y * (rowBytes + 1), its pixels go to y * rowBytes. A row's pixels are
// written behind the data still to be read, so nothing unread is
// overwritten. False on a filter type outside the five.
bool pngdirect_unfilter(uint8_t *buf, size_t height, size_t rowBytes, size_t bpp) {
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *raw = buf + y * (rowBytes + 1) + 1;
        const uint8_t filter = raw[-1];
        uint8_t *row = buf + y * rowBytes;
        const uint8_t *prev = y > 0 ? row - rowBytes : nullptr;
        if (filter > 4) {
            return false;
        }
        if (filter == 0 || (!prev && filter == 2)) {
            std::memmove(row, raw, rowBytes);
        } else if (filter == 2) {
            // Sixteen bytes at a time, all read before any is written: a
            // block's pixels overlap only its own data and data already read.
            size_t i = 0;
            for (; i + 16 <= rowBytes; i += 16) {
                uint8_t block[16], above[16];
                std::memcpy(block, raw + i, 16);
                std::memcpy(above, prev + i, 16);
                for (size_t k = 0; k < 16; ++k) {
                    block[k] = static_cast<uint8_t>(block[k] + above[k]);
                }
                std::memcpy(row + i, block, 16);
            }
            for (; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + prev[i]);
            }
        } else if (bpp == 1) {
            // Paeth with no row above predicts from the left, as sub does.
            pngdirect_unfilterGreyRow(!prev && filter == 4 ? 1 : filter, raw, prev, row, rowBytes);
        } else if (filter == 1 || (!prev && filter == 4)) {
            std::memmove(row, raw, bpp);
            for (size_t i = bpp; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + row[i - bpp]);
            }
        } else if (filter == 3 && !prev) {
            std::memmove(row, raw, bpp);
            for (size_t i = bpp; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + (row[i - bpp] >> 1));
            }
        } else if (filter == 3) {
            for (size_t i = 0; i < bpp; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + (prev[i] >> 1));
            }
            for (size_t i = bpp; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + ((row[i - bpp] + prev[i]) >> 1));
            }
        } else {
            for (size_t i = 0; i < bpp; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + prev[i]);
            }
            for (size_t i = bpp; i < rowBytes; ++i) {
                row[i] = static_cast<uint8_t>(raw[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
            }
        }
    }
    return true;
}

// Where the image data lies: in one chunk of the file, or gathered from
// several into `gathered`.
struct ImageData {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
};

// Walks and checks the chunks after the header; false declines.
bool pngdirect_imageData(const uint8_t *data, size_t size, uint64_t filtered,
                         std::vector<uint8_t> *gathered, ImageData *image) {
    enum { BeforeData, InData, AfterData } state = BeforeData;
    const uint8_t *first = nullptr;
    size_t chunks = 0;
    uint64_t total = 0;
    gathered->clear();
    for (size_t pos = 8 + 25;;) {
        if (size - pos < 12) {
            return false;
        }
        const uint32_t len = be32(data + pos);
        if (len > 0x7FFFFFFFu || size - pos - 12 < len) {
            return false;
        }
        const uint8_t *type = data + pos + 4;
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3])) {
            return false;
        }
        if (libdeflate_crc32(0, type, size_t{len} + 4) != be32(type + 4 + len)) {
            return false;
        }
        const uint8_t *body = type + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (state == AfterData || (len > kChunkMaxBytes && len > filtered)) {
                return false;
            }
            state = InData;
            total += len;
            if (++chunks == 1) {
                first = body;
            } else {
                if (chunks == 2) {
                    // Room for the rest of the file at once (at least twice
                    // what is kept): growing chunk by chunk would touch
                    // fresh memory at every step.
                    const size_t bound = size - static_cast<size_t>(first - data);
                    if (bound > gathered->capacity()) {
                        gathered->reserve(std::max(bound, 2 * gathered->capacity()));
                    }
                    gathered->assign(first, first + (total - len));
                }
                gathered->insert(gathered->end(), body, body + len);
            }
        } else {
            if (len > kChunkMaxBytes) {
                return false;
            }
            if (state == InData) {
                state = AfterData;
            }
            if (std::memcmp(type, "IEND", 4) == 0) {
                if (len != 0 || state != AfterData) {
                    return false;
                }
                break;
            }
            if (type[0] <= 'Z') {
                return false; // a critical chunk: a second header, a palette, an unknown one
            }
        }
        pos += 12 + size_t{len};
    }
    // A file whose data cannot inflate to the image is libpng's to refuse.
    if (total * kDeflateMaxExpansion < filtered) {
        return false;
    }
    image->bytes = chunks == 1 ? first : gathered->data();
    image->size = static_cast<size_t>(total);
    return true;
}

// Whether the zlib stream's header is one zlib and libdeflate read alike
// for an image of `filtered` bytes.
bool pngdirect_streamHeaderFits(const ImageData &image, uint64_t filtered) {
    if (image.size < 2) {
        return false;
    }
    const uint8_t cmf = image.bytes[0], flg = image.bytes[1];
    const unsigned windowBits = 8u + (cmf >> 4);
    if ((cmf & 0x0F) != 8 || windowBits > 15 || (flg & 0x20) != 0 ||
        ((static_cast<unsigned>(cmf) << 8) | flg) % 31 != 0) {
        return false;
    }
    return windowBits == 15 || (uint64_t{1} << windowBits) >= filtered;
}

// Turns unfiltered rows of `channels` samples a pixel into grey, in place.
void pngdirect_toGrey(uint8_t *buf, size_t pixels, int channels) {
    if (channels == 2) {
        for (size_t i = 0; i < pixels; ++i) {
            buf[i] = buf[2 * i];
        }
    } else if (channels >= 3) {
        const size_t step = static_cast<size_t>(channels);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t *p = buf + step * i;
            buf[i] = image_greyOf(p[0], p[1], p[2]);
        }
    }
}

bool pngdirect_decode(const uint8_t *data, size_t size, GreyImage &out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 + 25 || std::memcmp(data, kSignature, 8) != 0) {
        return false;
    }
    const uint8_t *hdr = data + 8;
    if (be32(hdr) != 13 || std::memcmp(hdr + 4, "IHDR", 4) != 0 ||
        libdeflate_crc32(0, hdr + 4, 17) != be32(hdr + 21)) {
        return false;
    }
    const uint32_t width = be32(hdr + 8), height = be32(hdr + 12);
    const uint8_t depth = hdr[16], colourType = hdr[17];
    int channels = 0;
    switch (colourType) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return false;
    }
    if (width == 0 || height == 0 || width > kImageMaxSide || height > kImageMaxSide ||
        static_cast<long long>(width) * height > kImageMaxPixels || depth != 8 || hdr[18] != 0 ||
        hdr[19] != 0 || hdr[20] != 0) {
        return false;
    }
    const size_t rowBytes = size_t{width} * static_cast<size_t>(channels);
    const uint64_t filtered = uint64_t{height} * (1 + uint64_t{rowBytes});
    if (filtered > SIZE_MAX) {
        return false;
    }

    thread_local std::vector<uint8_t> gathered;
    ImageData image;
    bool ok = pngdirect_imageData(data, size, filtered, &gathered, &image) &&
              pngdirect_streamHeaderFits(image, filtered);
    if (ok) {
        out.pixels.resize(static_cast<size_t>(filtered));
        size_t used = 0;
        ok = libdeflate_zlib_decompress_ex(pngdirect_decompressor(), image.bytes, image.size,
                                           out.pixels.data(), static_cast<size_t>(filtered), &used,
                                           nullptr) == LIBDEFLATE_SUCCESS &&
             used == image.size &&
             pngdirect_unfilter(out.pixels.data(), height, rowBytes, static_cast<size_t>(channels));
    }
    if (gathered.capacity() > kKeptGatherBytes) {
        std::vector<uint8_t>().swap(gathered);
    }
    if (!ok) {
        return false;
    }
    const size_t pixels = size_t{width} * height;
    pngdirect_toGrey(out.pixels.data(), pixels, channels);
    out.pixels.resize(pixels);
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    return true;
}

} // namespace

bool pngdirect_load(const uint8_t *data, size_t size, GreyImage &out) {
    // The pixels keep their size until resized for this image: growing from
    // it clears only the bytes beyond it, and every byte is written.
    out.width = 0;
    out.height = 0;
    if (!pngdirect_decode(data, size, out)) {
        out.width = 0;
        out.height = 0;
        out.pixels.clear();
        return false;
    }
    return true;
}
