// Image files for host tools and tests. libpng and libjpeg report fatal
// errors through longjmp; every decoder below keeps only plain data in the
// frame that calls setjmp, so nothing with a destructor is skipped.
#include "image_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

constexpr long kMaxSide = 30000;
constexpr long long kMaxPixels = 200LL * 1000 * 1000;

bool size_ok(long w, long h, std::string &err) {
    if (w <= 0 || h <= 0) {
        err = "image has no pixels";
        return false;
    }
    if (w > kMaxSide || h > kMaxSide || static_cast<long long>(w) * h > kMaxPixels) {
        err = "image too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    return true;
}

inline uint8_t grey_of(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// ---- PGM / PPM (P2, P3, P5, P6) ----

struct PnmReader {
    const uint8_t *p;
    size_t n;
    size_t pos = 0;
    // Skips white space and comments, then reads an unsigned decimal number.
    bool number(long &v) {
        for (;;) {
            while (pos < n &&
                   (p[pos] == ' ' || p[pos] == '\t' || p[pos] == '\r' || p[pos] == '\n')) {
                ++pos;
            }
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
            if (v > 100000000) {
                return false;
            }
            ++pos;
        }
        return true;
    }
};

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
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t count = pixels * (colour ? 3 : 1);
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
        if (ascii) {
            long n;
            if (!r.number(n) || n > maxval) {
                return false;
            }
            v = static_cast<unsigned>(n);
        } else {
            const uint8_t *d = data + r.pos;
            v = bytes == 2 ? (static_cast<unsigned>(d[2 * i]) << 8 | d[2 * i + 1]) : d[i];
            v = std::min(v, mv);
        }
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
        out.pixels[i] = colour ? grey_of(v[0], v[1], v[2]) : static_cast<uint8_t>(v[0]);
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return true;
}

// ---- PNG ----

struct PngSource {
    const uint8_t *data;
    size_t size;
    size_t pos;
    char message[200];
};

void png_on_error(png_structp png, png_const_charp msg) {
    auto *src = static_cast<PngSource *>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", msg ? msg : "error");
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_mem(png_structp png, png_bytep dst, size_t len) {
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (len > src->size - src->pos) {
        png_error(png, "truncated PNG file");
    }
    std::memcpy(dst, src->data + src->pos, len);
    src->pos += len;
}

// Decodes into `buffer` (8-bit grey or RGB after the transforms), or returns
// false with the message in src.message. Only plain data lives in this frame.
bool png_decode(PngSource *src, std::vector<uint8_t> *buffer, std::vector<png_bytep> *rowPtrs,
                png_uint_32 *w, png_uint_32 *h, int *channels) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, src, png_on_error, png_on_warning);
    if (!png) {
        std::snprintf(src->message, sizeof src->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(src->message, sizeof src->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, src, png_read_mem);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    if (static_cast<long long>(*w) * *h > kMaxPixels) {
        png_error(png, "image too large");
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *channels = png_get_channels(png, info);
    if (*channels != 1 && *channels != 3) {
        png_error(png, "unsupported PNG colour type");
    }
    size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<size_t>(*w) * static_cast<size_t>(*channels)) {
        png_error(png, "unsupported PNG layout");
    }
    buffer->resize(rowBytes * *h);
    rowPtrs->resize(*h);
    for (png_uint_32 y = 0; y < *h; ++y) {
        (*rowPtrs)[y] = buffer->data() + rowBytes * y;
    }
    png_read_image(png, rowPtrs->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool load_png(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    PngSource src{data, size, 0, {0}};
    std::vector<uint8_t> buffer;
    std::vector<png_bytep> rows;
    png_uint_32 w = 0, h = 0;
    int channels = 0;
    if (!png_decode(&src, &buffer, &rows, &w, &h, &channels)) {
        err = std::string("corrupt PNG file: ") + src.message;
        return false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        out.pixels[i] = channels == 1
                            ? buffer[i]
                            : grey_of(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
    }
    return true;
}

// ---- JPEG ----

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings (a premature end of data, corrupt entropy data) mean a damaged
// file: remember the first one, stay quiet.
void jpeg_on_message(j_common_ptr cinfo, int level) {
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    if (level < 0 && cinfo->err->num_warnings++ == 0) {
        (*cinfo->err->format_message)(cinfo, e->message);
    }
}

bool jpeg_decode(const uint8_t *data, size_t size, JpegError *e, std::vector<uint8_t> *buffer,
                 unsigned *w, unsigned *h, int *channels) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&e->mgr);
    e->mgr.error_exit = jpeg_on_error;
    e->mgr.emit_message = jpeg_on_message;
    if (setjmp(e->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(e->message, sizeof e->message, "CMYK JPEG files are not supported");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *w = cinfo.output_width;
    *h = cinfo.output_height;
    *channels = cinfo.output_components;
    if (*w == 0 || *h == 0 || *w > kMaxSide || *h > kMaxSide ||
        static_cast<long long>(*w) * *h > kMaxPixels || (*channels != 1 && *channels != 3)) {
        std::snprintf(e->message, sizeof e->message, "unsupported JPEG size or layout");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    size_t stride = static_cast<size_t>(*w) * static_cast<size_t>(*channels);
    buffer->resize(stride * *h);
    while (cinfo.output_scanline < cinfo.output_height && e->mgr.num_warnings == 0) {
        JSAMPROW row = buffer->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (e->mgr.num_warnings == 0) {
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return e->mgr.num_warnings == 0;
}

bool load_jpeg(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    JpegError e;
    std::memset(&e, 0, sizeof e);
    std::vector<uint8_t> buffer;
    unsigned w = 0, h = 0;
    int channels = 0;
    if (!jpeg_decode(data, size, &e, &buffer, &w, &h, &channels)) {
        err = std::string("corrupt or truncated JPEG file: ") + e.message;
        return false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        out.pixels[i] = channels == 1
                            ? buffer[i]
                            : grey_of(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
    }
    return true;
}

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

bool check_image(const GreyImage &img, std::string &err) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height)) {
        err = "image is empty or inconsistent";
        return false;
    }
    return true;
}

struct PngWriteState {
    char message[200];
};

void png_write_error(png_structp png, png_const_charp msg) {
    auto *st = static_cast<PngWriteState *>(png_get_error_ptr(png));
    std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "error");
    png_longjmp(png, 1);
}

bool png_encode(FILE *f, const GreyImage *img, PngWriteState *st, std::vector<png_bytep> *rows) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, st, png_write_error, png_on_warning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img->width),
                 static_cast<png_uint_32>(img->height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows->data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool jpeg_encode(FILE *f, const GreyImage *img, int quality, JpegError *e) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&e->mgr);
    e->mgr.error_exit = jpeg_on_error;
    if (setjmp(e->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(img->width);
    cinfo.image_height = static_cast<JDIMENSION>(img->height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            &img->pixels[static_cast<size_t>(cinfo.next_scanline) * img->width]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Opens `path` for writing; closes it and reports write errors at the end.
struct OutFile {
    FILE *f = nullptr;
    explicit OutFile(const std::string &path) : f(std::fopen(path.c_str(), "wb")) {}
    ~OutFile() {
        if (f) {
            std::fclose(f);
        }
    }
    bool close() {
        int rc = std::fclose(f);
        f = nullptr;
        return rc == 0;
    }
};

} // namespace

bool image_load_memory(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    out = GreyImage{};
    if (size == 0) {
        err = "empty file";
        return false;
    }
    bool ok;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        ok = load_png(data, size, out, err);
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        ok = load_jpeg(data, size, out, err);
    } else if (size >= 2 && data[0] == 'P' &&
               (data[1] == '2' || data[1] == '3' || data[1] == '5' || data[1] == '6')) {
        ok = load_pnm(data, size, out, err);
    } else {
        err = "not an image file (PNG, JPEG, PGM or PPM expected)";
        ok = false;
    }
    if (!ok) {
        out = GreyImage{};
    }
    return ok;
}

bool image_load(const std::string &path, GreyImage &out, std::string &err) {
    out = GreyImage{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > (1u << 30)) {
            err = "file too large";
            return false;
        }
    }
    if (in.bad()) {
        err = "read error";
        return false;
    }
    return image_load_memory(bytes.data(), bytes.size(), out, err);
}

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
    if (!f.close() || !ok) {
        err = "cannot write " + path;
        return false;
    }
    return true;
}

bool image_save_png(const std::string &path, const GreyImage &img, std::string &err) {
    if (!check_image(img, err)) {
        return false;
    }
    OutFile f(path);
    if (!f.f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * img.width]);
    }
    PngWriteState st{{0}};
    bool ok = png_encode(f.f, &img, &st, &rows);
    if (!f.close() || !ok) {
        err = "cannot write " + path +
              (st.message[0] ? std::string(": ") + st.message : std::string());
        return false;
    }
    return true;
}

bool image_save_jpeg(const std::string &path, const GreyImage &img, int quality, std::string &err) {
    if (!check_image(img, err)) {
        return false;
    }
    if (quality < 1 || quality > 100) {
        err = "JPEG quality must lie between 1 and 100";
        return false;
    }
    OutFile f(path);
    if (!f.f) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    JpegError e;
    std::memset(&e, 0, sizeof e);
    bool ok = jpeg_encode(f.f, &img, quality, &e);
    if (!f.close() || !ok) {
        err =
            "cannot write " + path + (e.message[0] ? std::string(": ") + e.message : std::string());
        return false;
    }
    return true;
}

bool image_save(const std::string &path, const GreyImage &img, std::string &err) {
    if (ends_with(path, ".pgm")) {
        return image_save_pgm(path, img, err);
    }
    if (ends_with(path, ".jpg") || ends_with(path, ".jpeg")) {
        return image_save_jpeg(path, img, 90, err);
    }
    return image_save_png(path, img, err);
}
