// PNG reading: files of every layout give the pixels written; files cut
// short or with lengths that cannot be right are refused with a clear message
// before anything of the declared size is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "image_codecs.h"
#include "image_io.h"
#include "png_direct.h"
#include "support/temp_dir.h"

namespace {

struct PngShape {
    const char *name;
    int width, height, depth, colourType;
    int interlace;     // PNG_INTERLACE_NONE or PNG_INTERLACE_ADAM7
    int filters;       // PNG_FILTER_NONE ... PNG_ALL_FILTERS
    size_t zlibBuffer; // libpng's compression buffer: small values split the data
    bool extraChunks;  // tRNS, gAMA and tEXt before the image data
};

struct WrittenPng {
    std::vector<uint8_t> file;
    std::vector<uint8_t> grey; // the grey pixels the samples stand for
};

void append_to_vector(png_structp png, png_bytep data, size_t len) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

void no_flush(png_structp) {}

// Some layouts leave out a chunk asked for (tRNS with alpha): quietly.
void no_warning(png_structp, png_const_charp) {}

int channels_of(int colourType) {
    return colourType == PNG_COLOR_TYPE_RGB          ? 3
           : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
           : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                     : 1;
}

// Sample `index` of a packed row, at its own depth (16-bit samples: the high
// byte).
unsigned sample_at(const uint8_t *row, size_t index, int depth) {
    if (depth == 16) {
        return row[2 * index];
    }
    if (depth == 8) {
        return row[index];
    }
    size_t bit = index * static_cast<size_t>(depth);
    unsigned mask = (1u << depth) - 1;
    return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & mask;
}

// Random samples in the shape's layout, written by libpng with `level` of
// compression; `zero` writes all samples 0.
WrittenPng write_png(const PngShape &s, uint32_t seed, int level = 6, bool zero = false) {
    WrittenPng w;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, no_warning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &w.file, append_to_vector, no_flush);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType, s.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
    png_set_compression_buffer_size(png, s.zlibBuffer);
    png_set_compression_level(png, level);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9),
                      static_cast<png_byte>(i * i)};
    }
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 16);
    }
    if (s.extraChunks) {
        png_color_16 transparent{};
        transparent.gray = 7;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
        png_set_gAMA(png, info, 0.45455);
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char *>("Comment");
        text.text = const_cast<char *>("rendered for a test");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    int channels = channels_of(s.colourType);
    size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.depth + 7) / 8;
    std::vector<uint8_t> samples(rowBytes * s.height);
    std::mt19937 rng(seed);
    // Smooth rows with some noise, so every filter has something to predict.
    // Bars of two greys (as in a rendered symbol) in the lower half, where
    // the predictors tie often.
    for (size_t i = 0; i < samples.size() && !zero; ++i) {
        size_t x = i % rowBytes, y = i / rowBytes;
        samples[i] = static_cast<uint8_t>((i * 3 + y * 5) + rng() % 24);
        if (2 * y >= static_cast<size_t>(s.height)) {
            samples[i] = static_cast<uint8_t>(((x / 3 + y / 4) % 2 ? 200 : 30) + rng() % 3);
        }
        if (s.colourType == PNG_COLOR_TYPE_PALETTE && s.depth == 8) {
            samples[i] &= 0x0F; // indices below 16
        }
    }
    std::vector<png_bytep> rows(static_cast<size_t>(s.height));
    for (int y = 0; y < s.height; ++y) {
        rows[static_cast<size_t>(y)] = samples.data() + rowBytes * y;
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);

    // Grey below 8 bits is scaled up to 8; alpha is dropped; colour samples
    // and palette entries are weighted to grey.
    unsigned top = s.depth < 8 ? (1u << s.depth) - 1 : 255;
    for (int y = 0; y < s.height; ++y) {
        const uint8_t *row = rows[static_cast<size_t>(y)];
        for (size_t x = 0; x < static_cast<size_t>(s.width); ++x) {
            size_t first = x * static_cast<size_t>(channels);
            unsigned v = sample_at(row, first, s.depth);
            if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
                w.grey.push_back(image_greyOf(palette[v].red, palette[v].green, palette[v].blue));
            } else if (channels >= 3) {
                w.grey.push_back(image_greyOf(v, sample_at(row, first + 1, s.depth),
                                              sample_at(row, first + 2, s.depth)));
            } else {
                w.grey.push_back(static_cast<uint8_t>(v * 255 / top));
            }
        }
    }
    return w;
}

// The file reads at its size with the grey worked out from what was written.
void expectReadAsWritten(const PngShape &s, const WrittenPng &w) {
    GreyImage img;
    std::string err;
    ASSERT_TRUE(codec_loadPng(w.file.data(), w.file.size(), img, err)) << s.name << ": " << err;
    EXPECT_EQ(img.width, s.width) << s.name;
    EXPECT_EQ(img.height, s.height) << s.name;
    EXPECT_TRUE(img.pixels == w.grey) << s.name;
}

TEST(PngRead, EveryLayoutGivesThePixelsWritten) {
    const int N = PNG_INTERLACE_NONE, A7 = PNG_INTERLACE_ADAM7;
    const int G = PNG_COLOR_TYPE_GRAY, ALL = PNG_ALL_FILTERS;
    const PngShape shapes[] = {
        {"grey8 none", 121, 41, 8, G, N, PNG_FILTER_NONE, 8192, false},
        {"grey8 sub", 121, 41, 8, G, N, PNG_FILTER_SUB, 8192, false},
        {"grey8 up", 121, 41, 8, G, N, PNG_FILTER_UP, 8192, false},
        {"grey8 average", 121, 41, 8, G, N, PNG_FILTER_AVG, 8192, false},
        {"grey8 paeth", 121, 41, 8, G, N, PNG_FILTER_PAETH, 8192, false},
        {"grey8 all filters", 301, 47, 8, G, N, ALL, 8192, false},
        {"grey8 one pixel", 1, 1, 8, G, N, ALL, 8192, false},
        {"grey8 one column", 1, 29, 8, G, N, ALL, 8192, false},
        {"grey8 one row", 333, 1, 8, G, N, ALL, 8192, false},
        {"grey8 many IDAT chunks", 97, 31, 8, G, N, ALL, 61, false},
        {"grey8 tRNS gAMA tEXt", 40, 9, 8, G, N, ALL, 8192, true},
        {"grey8 interlaced", 37, 23, 8, G, A7, ALL, 8192, false},
        {"grey8 interlaced one pixel", 1, 1, 8, G, A7, ALL, 8192, false},
        {"grey1", 29, 7, 1, G, N, ALL, 8192, false},
        {"grey1 interlaced", 29, 7, 1, G, A7, ALL, 8192, false},
        {"grey2", 29, 7, 2, G, N, ALL, 8192, false},
        {"grey4", 29, 7, 4, G, N, ALL, 8192, false},
        {"grey16", 29, 7, 16, G, N, ALL, 8192, false},
        {"grey16 tRNS", 29, 7, 16, G, N, ALL, 8192, true},
        {"grey alpha 8", 29, 7, 8, PNG_COLOR_TYPE_GRAY_ALPHA, N, ALL, 8192, false},
        {"rgb8", 29, 7, 8, PNG_COLOR_TYPE_RGB, N, ALL, 8192, false},
        {"rgb16 interlaced", 29, 7, 16, PNG_COLOR_TYPE_RGB, A7, ALL, 8192, false},
        {"rgba8", 29, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, N, ALL, 8192, false},
        {"palette8", 29, 7, 8, PNG_COLOR_TYPE_PALETTE, N, ALL, 8192, false},
        {"palette4", 29, 7, 4, PNG_COLOR_TYPE_PALETTE, N, ALL, 8192, false},
    };
    for (const PngShape &s : shapes) {
        WrittenPng w = write_png(s, 17);
        expectReadAsWritten(s, w);
    }
}

// The summed length of the image data chunks of a well-formed file.
size_t image_data_bytes(const std::vector<uint8_t> &file) {
    size_t sum = 0;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        size_t len = (static_cast<size_t>(file[pos]) << 24) | (file[pos + 1] << 16) |
                     (file[pos + 2] << 8) | file[pos + 3];
        if (std::equal(file.begin() + static_cast<long>(pos) + 4,
                       file.begin() + static_cast<long>(pos) + 8, "IDAT")) {
            sum += len;
        }
        pos += 12 + len;
    }
    return sum;
}

// Files whose image data is compressed about as far as deflate can go still
// read: the check for too little image data leaves them alone.
TEST(PngRead, MostCompressedFilesRead) {
    const int N = PNG_INTERLACE_NONE, A7 = PNG_INTERLACE_ADAM7;
    const int G = PNG_COLOR_TYPE_GRAY;
    const PngShape shapes[] = {
        {"grey8", 2000, 1500, 8, G, N, PNG_FILTER_NONE, 1 << 20, false},
        {"grey8 interlaced", 2000, 1500, 8, G, A7, PNG_FILTER_NONE, 1 << 20, false},
        {"grey1", 8000, 1500, 1, G, N, PNG_FILTER_NONE, 1 << 20, false},
        {"grey1 interlaced", 8000, 1500, 1, G, A7, PNG_FILTER_NONE, 1 << 20, false},
        {"rgb16 interlaced", 500, 500, 16, PNG_COLOR_TYPE_RGB, A7, PNG_FILTER_NONE, 1 << 20, false},
    };
    for (const PngShape &s : shapes) {
        WrittenPng w = write_png(s, 1, 9, true);
        size_t rowBytes =
            (static_cast<size_t>(s.width) * channels_of(s.colourType) * s.depth + 7) / 8;
        // The fixture is near the limit: over 1000 bytes of rows per byte of
        // image data.
        size_t data = image_data_bytes(w.file);
        EXPECT_GT(static_cast<size_t>(s.height) * (rowBytes + 1) / data, 1000u)
            << s.name << ": " << data << " bytes";
        expectReadAsWritten(s, w);
    }
}

// A hand-built file: chunks with correct checksums.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

void put_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &body) {
    put32(out, static_cast<uint32_t>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType,
                          uint8_t interlace) {
    std::vector<uint8_t> b;
    put32(b, w);
    put32(b, h);
    b.insert(b.end(), {depth, colourType, 0, 0, interlace});
    return b;
}

std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t> &raw) {
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(len);
    compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(len);
    return out;
}

void set32(std::vector<uint8_t> &file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// Each damaged file is refused with the message given. A chunk running past
// the end of the file is refused before libpng allocates its declared length
// (512 MB here); a header declaring far more pixels than the image data can
// hold is refused before the image is allocated.
TEST(PngRead, DamagedFilesAreRefusedAtOnce) {
    const uint32_t w = 13, h = 6;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5)); // each filter type in turn
        for (uint32_t x = 0; x < w; ++x) {
            raw.push_back(static_cast<uint8_t>(x * 19 + y * 7));
        }
    }
    const std::vector<uint8_t> stream = deflate_bytes(raw);
    const std::vector<uint8_t> head(stream.begin(), stream.begin() + 9);
    const std::vector<uint8_t> tail(stream.begin() + 9, stream.end());
    const std::vector<uint8_t> shortStream =
        deflate_bytes(std::vector<uint8_t>(raw.begin(), raw.end() - 3));
    const std::vector<uint8_t> none, text = {'a', 0, 'b'};
    const std::vector<uint8_t> grey8 = ihdr(w, h, 8, 0, 0);
    const std::string truncated = "corrupt PNG file: truncated PNG file";

    struct Chunk {
        const char *type;
        std::vector<uint8_t> body;
    };
    struct Case {
        const char *name;
        std::vector<Chunk> chunks; // after the signature
        long lengthOf;             // the chunk whose length is rewritten, or -1
        uint32_t length;
        size_t cut; // bytes cut off the end
        std::string error;
    };
    const Case cases[] = {
        {"text chunk of 512 MB before the data",
         {{"IHDR", grey8}, {"tEXt", text}, {"IDAT", stream}, {"IEND", none}},
         1,
         0x20000000,
         0,
         truncated},
        {"text chunk of 512 MB between data chunks",
         {{"IHDR", grey8}, {"IDAT", head}, {"tEXt", text}, {"IDAT", tail}, {"IEND", none}},
         2,
         0x20000000,
         0,
         truncated},
        {"data chunk of 4 GB",
         {{"IHDR", grey8}, {"IDAT", stream}, {"IEND", none}},
         1,
         0xFFFFFFFFu,
         0,
         truncated},
        {"data chunk past the end",
         {{"IHDR", grey8}, {"IDAT", stream}, {"IEND", none}},
         1,
         static_cast<uint32_t>(stream.size() + 5),
         0,
         truncated},
        {"no end chunk", {{"IHDR", grey8}, {"IDAT", stream}}, -1, 0, 0, truncated},
        {"end chunk cut short",
         {{"IHDR", grey8}, {"IDAT", stream}, {"IEND", none}},
         -1,
         0,
         2,
         truncated},
        {"200 megapixels of grey",
         {{"IHDR", ihdr(14142, 14142, 8, 0, 0)}, {"IDAT", stream}, {"IEND", none}},
         -1,
         0,
         0,
         "corrupt PNG file: too little image data for 14142 x 14142 pixels"},
        {"100 megapixels of interlaced 16-bit colour",
         {{"IHDR", ihdr(10000, 10000, 16, 2, 1)}, {"IDAT", stream}, {"IEND", none}},
         -1,
         0,
         0,
         "corrupt PNG file: too little image data for 10000 x 10000 pixels"},
        {"one data byte short of the bound",
         {{"IHDR", ihdr(1032 * 20 - 1, 1, 8, 0, 0)},
          {"IDAT", std::vector<uint8_t>(19, 0)},
          {"IEND", none}},
         -1,
         0,
         0,
         "corrupt PNG file: too little image data for 20639 x 1 pixels"},
        // Within the bound, too little data is libpng's to find.
        {"three bytes of data short",
         {{"IHDR", grey8}, {"IDAT", shortStream}, {"IEND", none}},
         -1,
         0,
         0,
         "corrupt PNG file: Not enough image data"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            size_t at = file.size();
            put_chunk(file, c.chunks[i].type, c.chunks[i].body);
            if (static_cast<long>(i) == c.lengthOf) {
                set32(file, at, c.length);
            }
        }
        file.resize(file.size() - c.cut);
        GreyImage img;
        img.width = 5;
        std::string err;
        EXPECT_FALSE(codec_loadPng(file.data(), file.size(), img, err)) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
        EXPECT_TRUE(img.pixels.empty()) << c.name;
    }
}

// Rewrites the checksum of every chunk after the header, so damage inside a
// chunk reaches the chunk's reader instead of the checksum test.
void fix_checksums(std::vector<uint8_t> &file) {
    size_t pos = 8 + 25;
    while (pos + 12 <= file.size()) {
        uint32_t len = (static_cast<uint32_t>(file[pos]) << 24) | (file[pos + 1] << 16) |
                       (file[pos + 2] << 8) | file[pos + 3];
        if (len > file.size() - pos - 12) {
            return;
        }
        set32(file, pos + 8 + len, static_cast<uint32_t>(crc32(0, file.data() + pos + 4, len + 4)));
        pos += 12 + len;
    }
}

// Random bit flips (with and without the checksums made to match) and cuts:
// the file either reads at its own size or is refused as a corrupt PNG file
// (the header, whose checksum is left alone, cannot change the size).
TEST(PngRead, RandomDamageGivesTheRightSizeOrAClearError) {
    std::mt19937 rng(2024);
    const PngShape shapes[] = {
        {"grey8", 23, 9, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_ALL_FILTERS, 40, true},
        {"grey8 plain", 64, 5, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_ALL_FILTERS, 8192,
         false},
        {"rgb8 interlaced", 17, 11, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_ALL_FILTERS,
         8192, false},
    };
    for (const PngShape &s : shapes) {
        const std::vector<uint8_t> good = write_png(s, 5).file;
        int read = 0;
        for (int k = 0; k < 400; ++k) {
            std::vector<uint8_t> file = good;
            int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                file[rng() % file.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            if (k % 2 == 0) {
                fix_checksums(file);
            }
            if (k % 4 == 3) {
                file.resize(rng() % file.size());
            }
            GreyImage img;
            std::string err;
            std::string what = std::string(s.name) + " #" + std::to_string(k);
            if (codec_loadPng(file.data(), file.size(), img, err)) {
                ++read;
                ASSERT_EQ(img.width, s.width) << what;
                ASSERT_EQ(img.height, s.height) << what;
                ASSERT_EQ(img.pixels.size(), static_cast<size_t>(s.width) * s.height) << what;
            } else {
                ASSERT_EQ(err.rfind("corrupt PNG file: ", 0), 0u) << what << ": " << err;
                ASSERT_GT(err.size(), std::string("corrupt PNG file: ").size()) << what;
            }
        }
        EXPECT_GT(read, 0) << s.name;
    }
}

// ---- The direct reader against libpng ----

// Reads `file` through the direct reader, libpng alone and codec_loadPng.
// The direct reader takes a file only with libpng's pixels, and leaves
// nothing behind when it declines; codec_loadPng gives what libpng gives,
// the same message when it refuses. Returns whether the direct reader took
// the file; a failure names `what`.
bool readAlikeByBothPaths(const std::vector<uint8_t> &file, const std::string &what) {
    GreyImage direct, libpng, either;
    direct.pixels.assign(50, 1); // storage from an earlier image
    either.pixels.assign(7, 1);
    std::string libpngErr, err;
    const bool taken = pngdirect_load(file.data(), file.size(), direct);
    const bool libpngRead = codec_loadPngWithLibpng(file.data(), file.size(), libpng, libpngErr);
    const bool read = codec_loadPng(file.data(), file.size(), either, err);
    if (taken) {
        EXPECT_TRUE(libpngRead) << what << ": taken directly, refused by libpng: " << libpngErr;
        EXPECT_EQ(direct.width, libpng.width) << what;
        EXPECT_EQ(direct.height, libpng.height) << what;
        EXPECT_TRUE(direct.pixels == libpng.pixels) << what;
    } else {
        EXPECT_EQ(direct.width, 0) << what;
        EXPECT_EQ(direct.height, 0) << what;
        EXPECT_TRUE(direct.pixels.empty()) << what;
    }
    EXPECT_EQ(read, libpngRead) << what;
    EXPECT_EQ(err, libpngErr) << what;
    EXPECT_EQ(either.width, libpng.width) << what;
    EXPECT_EQ(either.height, libpng.height) << what;
    EXPECT_TRUE(either.pixels == libpng.pixels) << what;
    return taken;
}

// A zlib stream of `raw` with the given window (9..15 bits).
std::vector<uint8_t> deflate_window(const std::vector<uint8_t> &raw, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<Bytef *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A file of random filtered rows (filter bytes as `filterOf` picks them, any
// data: both readers unfilter the same bytes), its stream cut into image data
// chunks of `piece` bytes, with `extra` chunks before the data.
struct HandBuilt {
    uint32_t width, height;
    uint8_t colourType;
    int windowBits;
    size_t piece;
};

std::vector<uint8_t>
hand_built(const HandBuilt &b, uint32_t seed, int (*filterOf)(uint32_t y),
           const std::vector<std::pair<const char *, std::vector<uint8_t>>> &extra = {}) {
    std::mt19937 rng(seed);
    const size_t rowBytes = size_t{b.width} * channels_of(b.colourType);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < b.height; ++y) {
        raw.push_back(static_cast<uint8_t>(filterOf(y)));
        for (size_t i = 0; i < rowBytes; ++i) {
            raw.push_back(static_cast<uint8_t>(rng()));
        }
    }
    const std::vector<uint8_t> stream = deflate_window(raw, b.windowBits);
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(file, "IHDR", ihdr(b.width, b.height, 8, b.colourType, 0));
    for (const auto &chunk : extra) {
        put_chunk(file, chunk.first, chunk.second);
    }
    for (size_t at = 0; at < stream.size(); at += b.piece) {
        const size_t end = std::min(stream.size(), at + b.piece);
        put_chunk(file, "IDAT",
                  std::vector<uint8_t>(stream.begin() + static_cast<long>(at),
                                       stream.begin() + static_cast<long>(end)));
    }
    put_chunk(file, "IEND", {});
    return file;
}

// Every layout the direct reader takes (grey, grey and alpha, RGB, RGBA at
// 8 bits), every filter type on every row including the first, one pixel to
// wide images, one row to many, written by libpng with each filter forced,
// with and without tRNS, gAMA and tEXt, in one or many data chunks: the
// direct reader takes each one with libpng's pixels (and the ones written by
// libpng with the samples written). Layouts it leaves to libpng are declined.
TEST(PngDirect, TakesTheCommonLayoutsWithLibpngsPixels) {
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                         PNG_COLOR_TYPE_RGB_ALPHA};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    const int sizes[][2] = {{1, 1}, {1, 9}, {2, 3}, {7, 1}, {13, 6}, {301, 17}, {1200, 4}};
    int taken = 0, files = 0;
    for (int type : types) {
        for (int f : filters) {
            for (const auto &wh : sizes) {
                for (int extra = 0; extra < 2; ++extra) {
                    const PngShape s{"written", wh[0],
                                     wh[1],     8,
                                     type,      PNG_INTERLACE_NONE,
                                     f,         extra ? size_t{64} : size_t{8192},
                                     extra == 1};
                    const WrittenPng w = write_png(s, static_cast<uint32_t>(files));
                    const std::string what = "libpng type " + std::to_string(type) + " filter " +
                                             std::to_string(f) + " " + std::to_string(wh[0]) + "x" +
                                             std::to_string(wh[1]) + (extra ? " extra chunks" : "");
                    ++files;
                    taken += readAlikeByBothPaths(w.file, what);
                    expectReadAsWritten(s, w);
                }
            }
        }
    }
    EXPECT_EQ(taken, files);

    // Hand-built rows: each filter type on the first row, the five in turn,
    // at random; heights 1 to 6; windows from 512 bytes (the image fits) to
    // 32 KB; pieces of one byte to the whole stream.
    int (*const firstRowFilters[])(uint32_t) = {
        [](uint32_t y) { return static_cast<int>(y % 5); },
        [](uint32_t y) { return static_cast<int>((y + 1) % 5); },
        [](uint32_t y) { return static_cast<int>((y + 2) % 5); },
        [](uint32_t y) { return static_cast<int>((y + 3) % 5); },
        [](uint32_t y) { return static_cast<int>((y + 4) % 5); },
        [](uint32_t y) { return static_cast<int>((y * 7 + 3) % 5); },
    };
    const uint8_t handTypes[] = {0, 2, 4, 6};
    const uint32_t widths[] = {1, 2, 5, 33, 640};
    int hand = 0;
    for (uint8_t type : handTypes) {
        for (uint32_t width : widths) {
            for (uint32_t height = 1; height <= 6; ++height) {
                for (auto filterOf : firstRowFilters) {
                    const size_t filtered = height * (1 + size_t{width} * channels_of(type));
                    const int window = filtered + 262 <= 512 ? 9 : 15;
                    const size_t piece = hand % 3 == 0 ? 1 : hand % 3 == 1 ? 100 : 1 << 20;
                    const HandBuilt b{width, height, type, window, piece};
                    const std::string what = "hand-built type " + std::to_string(type) + " " +
                                             std::to_string(width) + "x" + std::to_string(height) +
                                             " #" + std::to_string(hand);
                    EXPECT_TRUE(readAlikeByBothPaths(hand_built(b, 100u + hand, filterOf), what))
                        << what;
                    ++hand;
                }
            }
        }
    }

    // The toolkit's own writer.
    TempDir dir("png_direct");
    GreyImage img;
    img.width = 97;
    img.height = 31;
    for (int i = 0; i < img.width * img.height; ++i) {
        img.pixels.push_back(static_cast<uint8_t>((i * 37) ^ (i / 97 * 11)));
    }
    std::string err;
    ASSERT_TRUE(image_save_png(dir.file("own.png"), img, err)) << err;
    FILE *f = std::fopen(dir.file("own.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> own(1 << 20);
    own.resize(std::fread(own.data(), 1, own.size(), f));
    std::fclose(f);
    GreyImage back;
    ASSERT_TRUE(pngdirect_load(own.data(), own.size(), back));
    EXPECT_EQ(back.width, img.width);
    EXPECT_EQ(back.height, img.height);
    EXPECT_TRUE(back.pixels == img.pixels);

    // Declined: libpng reads these.
    const int N = PNG_INTERLACE_NONE, A7 = PNG_INTERLACE_ADAM7, ALL = PNG_ALL_FILTERS;
    const PngShape others[] = {
        {"grey8 interlaced", 37, 23, 8, PNG_COLOR_TYPE_GRAY, A7, ALL, 8192, false},
        {"rgba8 interlaced", 17, 5, 8, PNG_COLOR_TYPE_RGB_ALPHA, A7, ALL, 8192, false},
        {"grey16", 29, 7, 16, PNG_COLOR_TYPE_GRAY, N, ALL, 8192, false},
        {"rgb16", 29, 7, 16, PNG_COLOR_TYPE_RGB, N, ALL, 8192, false},
        {"grey1", 29, 7, 1, PNG_COLOR_TYPE_GRAY, N, ALL, 8192, false},
        {"grey4", 29, 7, 4, PNG_COLOR_TYPE_GRAY, N, ALL, 8192, false},
        {"palette8", 29, 7, 8, PNG_COLOR_TYPE_PALETTE, N, ALL, 8192, false},
    };
    for (const PngShape &s : others) {
        const WrittenPng w = write_png(s, 3);
        EXPECT_FALSE(readAlikeByBothPaths(w.file, s.name)) << s.name;
        expectReadAsWritten(s, w);
    }
}

// Files the direct reader must leave to libpng, each for its own reason,
// and ancillary chunks libpng reads past (malformed, misplaced, repeated)
// that the direct reader may take: both paths agree on each.
TEST(PngDirect, UnusualFilesReadAsLibpngReadsThem) {
    const HandBuilt grey{23, 9, 0, 15, 1 << 20};
    auto cycle = [](uint32_t y) { return static_cast<int>(y % 5); };
    const std::vector<uint8_t> good = hand_built(grey, 7, cycle);
    ASSERT_TRUE(readAlikeByBothPaths(good, "good"));

    struct Declined {
        const char *name;
        std::vector<uint8_t> file;
    };
    std::vector<Declined> declined;
    auto withByte = [&](size_t at, uint8_t v, bool fixCrc) {
        std::vector<uint8_t> f = good;
        f[at] = v;
        if (fixCrc) {
            set32(f, 8 + 21, static_cast<uint32_t>(crc32(0, f.data() + 12, 17)));
            fix_checksums(f);
        }
        return f;
    };
    declined.push_back({"bad header checksum", withByte(8 + 21, good[8 + 21] ^ 1, false)});
    declined.push_back({"bit depth 7", withByte(8 + 16, 7, true)});
    declined.push_back({"colour type 5", withByte(8 + 17, 5, true)});
    declined.push_back({"compression 1", withByte(8 + 18, 1, true)});
    declined.push_back({"filter method 64", withByte(8 + 19, 64, true)});
    declined.push_back({"interlace 2", withByte(8 + 20, 2, true)});
    declined.push_back({"width 0", withByte(8 + 11, 0, true)});
    declined.push_back({"width 30001", [&] {
                            std::vector<uint8_t> f = good;
                            set32(f, 8 + 8, 30001);
                            set32(f, 8 + 21, static_cast<uint32_t>(crc32(0, f.data() + 12, 17)));
                            return f;
                        }()});
    declined.push_back(
        {"filter type 5", hand_built(grey, 7, [](uint32_t y) { return y == 4 ? 5 : 1; })});
    declined.push_back({"window smaller than the image",
                        hand_built({400, 3, 0, 9, 1 << 20}, 8, [](uint32_t) { return 0; })});
    declined.push_back({"damaged data checksum", [&] {
                            std::vector<uint8_t> f = good;
                            const size_t idat = 8 + 25; // the only data chunk
                            const size_t len = (f[idat + 2] << 8) | f[idat + 3];
                            f[idat + 8 + len - 1] ^= 0x10; // the stream's check value
                            fix_checksums(f);
                            return f;
                        }()});
    declined.push_back(
        {"palette in a grey file", hand_built(grey, 7, cycle, {{"PLTE", {1, 2, 3}}})});
    declined.push_back(
        {"unknown critical chunk", hand_built(grey, 7, cycle, {{"ABCD", {1, 2, 3}}})});
    declined.push_back(
        {"chunk type not letters", hand_built(grey, 7, cycle, {{"ab1d", {1, 2, 3}}})});
    declined.push_back({"data, text, data", [&] {
                            std::vector<uint8_t> f = hand_built({23, 9, 0, 15, 40}, 7, cycle);
                            std::vector<uint8_t> text;
                            put_chunk(text, "tEXt", {'a', 0, 'b'});
                            f.insert(f.begin() + 8 + 25 + 52, text.begin(), text.end());
                            return f;
                        }()});
    declined.push_back({"extra data after the stream", [&] {
                            std::vector<uint8_t> f = good;
                            std::vector<uint8_t> more;
                            put_chunk(more, "IDAT", {0, 0, 0});
                            f.insert(f.end() - 12, more.begin(), more.end());
                            return f;
                        }()});
    declined.push_back({"end chunk not empty", [&] {
                            std::vector<uint8_t> f = good;
                            f.resize(f.size() - 12);
                            put_chunk(f, "IEND", {0});
                            return f;
                        }()});
    declined.push_back(
        {"text chunk over 8 MB",
         hand_built(grey, 7, cycle, {{"tEXt", std::vector<uint8_t>(8000001, 'a')}})});
    for (const Declined &d : declined) {
        EXPECT_FALSE(readAlikeByBothPaths(d.file, d.name)) << d.name;
    }

    // Ancillary chunks, well-formed or not, before the data.
    const std::vector<uint8_t> none;
    const std::pair<const char *, std::vector<uint8_t>> ancillary[] = {
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        {"gAMA", {0, 0, 0, 0}},
        {"gAMA", {1, 2}},
        {"sBIT", {3}},
        {"sBIT", {0}},
        {"sBIT", {9, 9}},
        {"tRNS", {0, 7}},
        {"tRNS", {1, 2, 3}},
        {"bKGD", {0, 200}},
        {"bKGD", {1}},
        {"cHRM", std::vector<uint8_t>(32, 1)},
        {"cHRM", {1}},
        {"sRGB", {0}},
        {"sRGB", {9}},
        {"iCCP", {'x', 0, 0, 1, 2, 3}},
        {"pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 1}},
        {"tIME", {0xFF, 0xFF, 13, 40, 25, 61, 61}},
        {"tEXt", none},
        {"zTXt", {'k', 0, 0, 1, 2}},
        {"iTXt", {'k', 0, 1, 0, 0, 0}},
        {"eXIf", {'I'}},
        {"sPLT", {'p', 0, 9}},
        {"hIST", {0, 1}},
        {"oFFs", {1}},
        {"pCAL", {'x'}},
        {"sCAL", {9, '1'}},
        {"prVt", {1, 2, 3}},
    };
    for (const auto &chunk : ancillary) {
        const std::string what = std::string("ancillary ") + chunk.first + " of " +
                                 std::to_string(chunk.second.size()) + " bytes";
        readAlikeByBothPaths(hand_built(grey, 7, cycle, {chunk}), what);
        readAlikeByBothPaths(hand_built(grey, 7, cycle, {chunk, chunk}), what + ", twice");
    }
    for (uint8_t type : {2, 4, 6}) {
        for (const auto &chunk : ancillary) {
            readAlikeByBothPaths(hand_built({5, 3, type, 15, 1 << 20}, 9, cycle, {chunk}),
                                 std::string("ancillary ") + chunk.first + " in colour type " +
                                     std::to_string(type));
        }
    }
}

// Random damage to files the direct reader takes (truncations, bit flips,
// rewritten lengths, damaged checksums, flips with the checksums made to
// match): whatever the file has become, both paths read it alike, and the
// direct reader never reads outside the file (the sanitizers watch).
TEST(PngDirect, RandomDamageReadsAsLibpngReadsIt) {
    auto cycle = [](uint32_t y) { return static_cast<int>(y % 5); };
    const std::vector<std::vector<uint8_t>> files = {
        hand_built({23, 9, 0, 15, 40}, 1, cycle),
        hand_built({7, 4, 6, 15, 1 << 20}, 2, cycle),
        hand_built({5, 6, 2, 9, 17}, 3, cycle, {{"tEXt", {'a', 0, 'b'}}, {"gAMA", {0, 0, 1, 1}}}),
        write_png({"grey8", 40, 11, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_ALL_FILTERS, 64,
                   true},
                  4)
            .file,
        write_png({"grey alpha", 9, 5, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
                   PNG_ALL_FILTERS, 8192, false},
                  5)
            .file,
    };
    std::mt19937 rng(77);
    int taken = 0, refused = 0;
    for (size_t n = 0; n < files.size(); ++n) {
        ASSERT_TRUE(readAlikeByBothPaths(files[n], "undamaged #" + std::to_string(n)));
        for (int k = 0; k < 600; ++k) {
            std::vector<uint8_t> file = files[n];
            const int kind = k % 6;
            if (kind == 0) {
                file.resize(rng() % file.size());
            } else if (kind == 1 || kind == 2) {
                const int flips = 1 + static_cast<int>(rng() % 3);
                for (int f = 0; f < flips; ++f) {
                    file[8 + rng() % (file.size() - 8)] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                if (kind == 2) {
                    fix_checksums(file);
                }
            } else if (kind == 3 || kind == 4) {
                // A chunk's length (or a byte of it) rewritten.
                std::vector<size_t> starts;
                for (size_t pos = 8; pos + 12 <= file.size();) {
                    starts.push_back(pos);
                    pos += 12 + ((size_t{file[pos]} << 24) | (size_t{file[pos + 1]} << 16) |
                                 (size_t{file[pos + 2]} << 8) | file[pos + 3]);
                }
                const size_t at = starts[rng() % starts.size()];
                if (kind == 3) {
                    set32(file, at, static_cast<uint32_t>(rng()) >> (rng() % 32));
                } else {
                    file[at + 3] = static_cast<uint8_t>(file[at + 3] + 1 + rng() % 4);
                }
            } else {
                // A checksum damaged: the last four bytes of a random chunk.
                size_t pos = 8, chosen = rng() % 4;
                for (size_t c = 0; c < chosen && pos + 12 <= file.size(); ++c) {
                    pos += 12 + ((size_t{file[pos]} << 24) | (size_t{file[pos + 1]} << 16) |
                                 (size_t{file[pos + 2]} << 8) | file[pos + 3]);
                }
                if (pos + 12 <= file.size()) {
                    const size_t len = (size_t{file[pos]} << 24) | (size_t{file[pos + 1]} << 16) |
                                       (size_t{file[pos + 2]} << 8) | file[pos + 3];
                    file[pos + 8 + len + rng() % 4] ^= 0x40;
                }
            }
            const std::string what = "file " + std::to_string(n) + " #" + std::to_string(k);
            const bool t = readAlikeByBothPaths(file, what);
            taken += t;
            GreyImage img;
            std::string err;
            refused += !codec_loadPng(file.data(), file.size(), img, err);
            if (::testing::Test::HasFailure()) {
                return; // one damaged file is enough to show
            }
        }
    }
    // The damage both keeps files readable (flips in pixels with matching
    // checksums) and breaks them.
    EXPECT_GT(taken, 30);
    EXPECT_GT(refused, 1000);
}

} // namespace
