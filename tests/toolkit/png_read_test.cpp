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
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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

} // namespace
