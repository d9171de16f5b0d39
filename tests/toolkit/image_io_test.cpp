// Image files: round trips, colour conversion, and clean errors for broken
// files of every kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "image_io.h"
#include "support/temp_dir.h"

namespace {

// Each pixel is (7x + 13y) mod 256: at (4, 3) it is 28 + 39 = 67. The unequal steps make a swapped
// axis or a shifted row show up when pixels are compared.
GreyImage gradient(int w, int h) {
    GreyImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.at(x, y) = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    }
    return img;
}

// A file that cannot be opened gives an empty vector, not an error, so the tests assert that a
// save succeeded before they cut or damage its bytes.
std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is flushed and closed when the function returns, so a load right after it sees the
// whole file. On a pipe, that close is what lets the reader reach the end.
void write_bytes(const std::string &path, const std::vector<uint8_t> &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A colour PNG (RGB or RGBA, 8 or 16 bits) written directly with libpng.
void write_colour_png(const std::string &path, int w, int h, bool alpha, int depth, uint8_t r,
                      uint8_t g, uint8_t b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns from this helper alone, which is why it must be void; the calling test
    // still goes on to its load.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int channels = alpha ? 4 : 3, bytes = depth / 8;
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels * bytes);
    for (int x = 0; x < w; ++x) {
        // The half-transparent alpha would show if it were blended in: white over black would come
        // out near 128 instead of the 255 expected of the RGBA case.
        uint8_t px[4] = {r, g, b, 0x80};
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < bytes; ++k) {
                // At 16 bits both bytes of a sample get the same value, so 200 becomes 0xC8C8:
                // byte order does not matter and the high byte alone equals the 8-bit value.
                row[(static_cast<size_t>(x) * channels + c) * bytes + k] = px[c];
            }
        }
    }
    // Every entry points at the one row, which makes the image flat. Adam7 needs the full set of
    // row pointers, as png_write_image goes over the image in seven passes.
    std::vector<png_bytep> rows(static_cast<size_t>(h), row.data());
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A flat colour JPEG written directly with libjpeg.
void write_colour_jpeg(const std::string &path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // through it. The standard one ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Must follow the colour space, from which it picks its defaults, and precede
    // jpeg_set_quality, because it sets a quality of its own.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
    // jpeg_write_scanlines advances next_scanline, so the same row is written until the declared
    // height is reached; libjpeg treats finishing with fewer rows as an error.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

TEST(ImageIo, RoundTripsPgmPngAndJpeg) {
    TempDir dir("kx_image_io");
    GreyImage img = gradient(37, 23);
    std::string err;
    for (const char *name : {"a.pgm", "a.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(image_save(dir.file(name), img, err)) << err;
        GreyImage back;
        ASSERT_TRUE(image_load(dir.file(name), back, err)) << err;
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 23);
        EXPECT_EQ(back.pixels, img.pixels);
    }
    // JPEG is lossy: a flat image comes back close.
    GreyImage flat;
    flat.width = 40;
    flat.height = 30;
    flat.pixels.assign(1200, 140);
    ASSERT_TRUE(image_save_jpeg(dir.file("a.jpg"), flat, 95, err)) << err;
    GreyImage back;
    ASSERT_TRUE(image_load(dir.file("a.jpg"), back, err)) << err;
    ASSERT_EQ(back.width, 40);
    ASSERT_EQ(back.height, 30);
    for (uint8_t p : back.pixels) {
        EXPECT_NEAR(p, 140, 2);
    }
}

TEST(ImageIo, ColourAndWideSamplesConvertToGrey) {
    TempDir dir("kx_image_io");
    std::string err;
    GreyImage img;
    // Pure green: BT.601 weight 150/256.
    write_colour_png(dir.file("rgb.png"), 5, 4, false, 8, 0, 255, 0);
    ASSERT_TRUE(image_load(dir.file("rgb.png"), img, err)) << err;
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.at(4, 3), 149); // (150 * 255 + 128) >> 8
    write_colour_jpeg(dir.file("rgb.jpg"), 16, 16, 200, 100, 50);
    ASSERT_TRUE(image_load(dir.file("rgb.jpg"), img, err)) << err;
    EXPECT_EQ(img.width, 16);
    // The weights add up to 256 and the sum is 31850, so the grey is about 124.4; the margin of 3
    // allows for JPEG's loss.
    EXPECT_NEAR(img.at(8, 8), (77 * 200 + 150 * 100 + 29 * 50) / 256.0, 3);
    write_colour_png(dir.file("rgba16.png"), 3, 3, true, 16, 255, 255, 255);
    ASSERT_TRUE(image_load(dir.file("rgba16.png"), img, err)) << err;
    EXPECT_EQ(img.at(1, 1), 255);

    // Binary PPM, ASCII PGM with comments and a 16-bit PGM.
    const struct {
        const char *name;
        // Built with an explicit length where the samples hold zero bytes, since a plain C string
        // would end at the first one.
        std::string bytes;
        // Grey of the first pixel. Red 255 gives (77 * 255 + 128) >> 8 = 77, 15 out of a maximum
        // of 15 gives 255, and 0x8000 out of 65535 gives 128, which is also its high byte.
        int expected;
    } cases[] = {
        {"ppm", std::string("P6\n1 1\n255\n") + std::string("\xFF\x00\x00", 3), 77},
        {"ascii pgm", "P2\n# comment\n2 1\n# another\n15\n15 0\n", 255},
        {"16-bit pgm", std::string("P5 1 1 65535\n") + std::string("\x80\x00", 2), 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(image_load_memory(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                      c.bytes.size(), img, err))
            << err;
        EXPECT_EQ(img.at(0, 0), c.expected);
    }
}

TEST(ImageIo, BrokenFilesGiveClearErrors) {
    TempDir dir("kx_image_io");
    std::string err;
    GreyImage img = gradient(64, 48);
    ASSERT_TRUE(image_save_png(dir.file("ok.png"), img, err)) << err;
    ASSERT_TRUE(image_save_jpeg(dir.file("ok.jpg"), img, 80, err)) << err;
    std::vector<uint8_t> png = read_bytes(dir.file("ok.png"));
    std::vector<uint8_t> jpg = read_bytes(dir.file("ok.jpg"));
    write_bytes(dir.file("trunc.png"),
                std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    write_bytes(dir.file("trunc.jpg"),
                std::vector<uint8_t>(jpg.begin(), jpg.begin() + jpg.size() / 2));
    // In a JFIF file the start marker takes 2 bytes and the APP0 segment 18, so 20 bytes end
    // before the frame header that gives the image size.
    write_bytes(dir.file("header.jpg"), std::vector<uint8_t>(jpg.begin(), jpg.begin() + 20));
    std::vector<uint8_t> badCrc = png;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33 with its
    // length and has its type at 37 to 40. Byte 40 is the last letter of that type, which the
    // chunk's checksum covers.
    badCrc[40] ^= 0xFF;
    write_bytes(dir.file("crc.png"), badCrc);
    // These unnamed streams are closed at the end of their statement, so each file is complete
    // before the loads below.
    std::ofstream(dir.file("text.txt")) << "this is not an image\n";
    std::ofstream(dir.file("empty.png"));
    // About 10^16 pixels declared by a tiny header, a product that does not fit in 32 bits: the
    // size has to be refused from the header alone.
    std::ofstream(dir.file("huge.pgm")) << "P5\n99999999 99999999\n255\n";
    std::ofstream(dir.file("short.pgm")) << "P5\n10 10\n255\nabc";
    std::ofstream(dir.file("maxval.pgm")) << "P5\n1 1\n0\n\n";
    // On Linux a folder can be opened for reading and only the read fails, hence "read error"
    // below and not "cannot open".
    ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0700), 0);
    // Beyond the 1 GB a file may have: refused from its size, unread (sparse).
    std::ofstream(dir.file("huge.png"));
    // truncate does not create a file, so the line above has to make it first.
    ASSERT_EQ(truncate(dir.file("huge.png").c_str(), (1L << 30) + 1), 0);

    const struct {
        const char *file;
        const char *mentions;
    } cases[] = {
        {"missing.png", "cannot open"}, {"trunc.png", "PNG"},         {"trunc.jpg", "JPEG"},
        {"header.jpg", "JPEG"},         {"crc.png", "PNG"},           {"text.txt", "not an image"},
        {"empty.png", "empty"},         {"huge.pgm", "too large"},    {"short.pgm", "truncated"},
        {"maxval.pgm", "maximum"},      {"folder.png", "read error"}, {"huge.png", "too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        GreyImage out;
        // A stale width, so that the 0 expected after the failure proves the loader cleared the
        // image and did not merely leave it alone.
        out.width = 5;
        // Otherwise the message of the previous case could satisfy the search below.
        err.clear();
        EXPECT_FALSE(image_load(dir.file(c.file), out, err));
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(out.width, 0);
        EXPECT_TRUE(out.pixels.empty());
    }
}

// Grey noise: compresses so little that its PNG file is about as large as
// its pixels.
GreyImage noise(int w, int h, uint32_t seed) {
    GreyImage img;
    img.width = w;
    img.height = h;
    // The standard fixes the output of mt19937, so a seed gives the same pixels on every platform.
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        img.pixels.push_back(static_cast<uint8_t>(rng()));
    }
    return img;
}

// A GreyImage loaded file after file (kxdecode keeps one for its run) gives
// each file's pixels exactly as a fresh one does: larger and smaller images,
// colour and grey, a failed load between them, and a file read from a pipe
// in pieces (its size is not known before the end).
TEST(ImageIo, ReusedImageReadsEachFileAsAFreshOneDoes) {
    TempDir dir("kx_image_reuse");
    std::string err;
    ASSERT_TRUE(image_save_png(dir.file("large.png"), noise(420, 300, 1), err)) << err;
    ASSERT_TRUE(image_save_png(dir.file("small.png"), gradient(31, 17), err)) << err;
    ASSERT_TRUE(image_save_pgm(dir.file("mid.pgm"), noise(200, 90, 2), err)) << err;
    ASSERT_TRUE(image_save_jpeg(dir.file("mid.jpg"), gradient(150, 120), 90, err)) << err;
    write_colour_png(dir.file("colour.png"), 37, 29, true, 16, 200, 40, 90);
    std::ofstream(dir.file("broken.png")) << "\x89PNG\r\n\x1a\nnot really";
    // The threshold is 98304 bytes, which 420 * 300 = 126000 bytes of noise pass easily. A Linux
    // pipe holds 65536 by default, so the file cannot go through it in one fill.
    ASSERT_GT(read_bytes(dir.file("large.png")).size(), 65536u * 1.5);
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);

    const char *order[] = {"small.png", "large.png", "colour.png", "mid.pgm",  "broken.png",
                           "mid.jpg",   "pipe.png",  "small.png",  "large.png"};
    GreyImage reused;
    // Room for small.png (31 * 17 = 527 pixels) but not for colour.png (37 * 29 = 1073), so the
    // loads cover both storage that suffices and storage that must grow.
    reused.pixels.reserve(1000); // smaller than most of the images
    for (const char *name : order) {
        SCOPED_TRACE(name);
        const bool pipe = std::string(name) == "pipe.png";
        // The pipe is fed the bytes of large.png; reading the pipe itself here would block, as
        // nothing writes to it yet.
        const std::vector<uint8_t> bytes = read_bytes(dir.file(pipe ? "large.png" : name));
        std::thread writer;
        if (pipe) {
            // Opening a pipe blocks until the other end is opened too, so writing and loading on
            // one thread would hang. The thread borrows bytes, which outlives it because of the
            // join below.
            writer = std::thread([&] { write_bytes(dir.file("pipe.png"), bytes); });
        }
        std::string freshErr, reusedErr;
        GreyImage fresh;
        const bool freshOk = image_load_memory(bytes.data(), bytes.size(), fresh, freshErr);
        const bool reusedOk = image_load(dir.file(name), reused, reusedErr);
        if (pipe) {
            // Destroying a thread that is still joinable ends the program, so no ASSERT, with its
            // early return, may stand between the start of the writer and this join.
            writer.join();
        }
        EXPECT_EQ(reusedOk, std::string(name) != "broken.png");
        EXPECT_EQ(reusedOk, freshOk);
        // One message comes from a load by path and the other from a load from memory, so this
        // holds only while a decoding error does not include the file name.
        EXPECT_EQ(reusedErr, freshErr);
        EXPECT_EQ(reused.width, fresh.width);
        EXPECT_EQ(reused.height, fresh.height);
        EXPECT_TRUE(reused.pixels == fresh.pixels);
    }
}

TEST(ImageIo, SavingReportsErrors) {
    std::string err;
    EXPECT_FALSE(image_save_png("/nonexistent-dir/x.png", gradient(4, 4), err));
    EXPECT_NE(err.find("cannot"), std::string::npos);
    // An empty image and a JPEG quality of 0 are refused before a file is
    // made.
    TempDir dir("kx_image_io");
    EXPECT_FALSE(image_save_pgm(dir.file("x.pgm"), GreyImage{}, err));
    EXPECT_FALSE(image_save_jpeg(dir.file("x.jpg"), gradient(4, 4), 0, err));
    // access returns 0 for a file that exists, so any other result shows that the refused save
    // left nothing behind.
    EXPECT_NE(access(dir.file("x.pgm").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.file("x.jpg").c_str(), F_OK), 0);
}

// Random damage to valid files of each format never crashes the loader and
// never yields an image with inconsistent size.
TEST(ImageIo, FuzzedFilesNeverCrash) {
    TempDir dir("kx_image_io");
    std::string err;
    GreyImage img = gradient(24, 16);
    ASSERT_TRUE(image_save_png(dir.file("s.png"), img, err));
    ASSERT_TRUE(image_save_jpeg(dir.file("s.jpg"), img, 75, err));
    ASSERT_TRUE(image_save_pgm(dir.file("s.pgm"), img, err));
    std::vector<std::vector<uint8_t>> seeds = {read_bytes(dir.file("s.png")),
                                               read_bytes(dir.file("s.jpg")),
                                               read_bytes(dir.file("s.pgm"))};
    std::mt19937 rng(20261214);
    int loaded = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        // A fresh copy each time, so damage does not build up and b is not empty when the draws
        // below take a remainder by its size. The formats take turns, 1000 rounds each.
        std::vector<uint8_t> b = seeds[static_cast<size_t>(iter) % seeds.size()];
        int kind = static_cast<int>(rng() % 3);
        if (kind == 0) {
            for (int k = 0, n = 1 + static_cast<int>(rng() % 8); k < n; ++k) {
                b[rng() % b.size()] = static_cast<uint8_t>(rng());
            }
        } else if (kind == 1) {
            // The new length runs from 0 to one less than the old, so the file always gets shorter
            // and may become empty.
            b.resize(rng() % b.size());
        } else {
            size_t at = rng() % b.size();
            // Inserts 0 to 15 copies of one byte. The count and the value may be drawn in either
            // order, so the same seed can give different damage under another compiler.
            b.insert(b.begin() + static_cast<long>(at), static_cast<size_t>(rng() % 16),
                     static_cast<uint8_t>(rng()));
        }
        GreyImage out;
        if (image_load_memory(b.data(), b.size(), out, err)) {
            ++loaded;
            ASSERT_EQ(out.pixels.size(), static_cast<size_t>(out.width) * out.height);
            ASSERT_GT(out.width, 0);
        } else {
            ASSERT_FALSE(err.empty());
        }
    }
    // If every damaged file were refused, the size checks above would not have run at all.
    EXPECT_GT(loaded, 0);
}

} // namespace
