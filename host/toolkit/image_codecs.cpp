// PNG (libpng, and png_direct.cpp for the common layouts) and JPEG
// (libjpeg) coding for the image file functions.
// libpng and libjpeg report fatal errors through longjmp; every coder below
// keeps only plain data in the frame that calls setjmp, so nothing with a
// destructor is skipped.
#include "image_codecs.h"

#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "png_direct.h"

const bool image_codecsAvailable = true;

namespace {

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

uint32_t png_be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Whether every chunk up to and including the end chunk lies inside the file;
// `imageDataBytes` gets the summed length of the image data chunks. libpng
// reads every chunk whole, so a file where one runs past the end always
// fails; but it allocates and clears a chunk's declared length first, and a
// damaged length of some hundred megabytes took seconds to refuse.
bool png_chunksFitTheFile(const uint8_t *data, size_t size, uint64_t *imageDataBytes) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    *imageDataBytes = UINT64_MAX;
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
        return true; // not a PNG file: libpng says so
    }
    *imageDataBytes = 0;
    size_t pos = 8;
    for (;;) {
        if (size - pos < 12) {
            return false;
        }
        uint32_t len = png_be32(data + pos);
        if (size - pos - 12 < len) {
            return false;
        }
        const uint8_t *type = data + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            *imageDataBytes += len;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return true;
        }
        pos += 12 + static_cast<size_t>(len);
    }
}

// Deflate turns one byte of compressed data into at most 1032 bytes.
constexpr uint64_t kDeflateMaxExpansion = 1032;

// Decodes 8-bit grey into `grey` or RGB (after the transforms) into `rgb`,
// or returns false with the message in src.message. `imageDataBytes` is the
// compressed image data the file holds. Only plain data lives in this frame.
bool png_decode(PngSource *src, uint64_t imageDataBytes, std::vector<uint8_t> *grey,
                std::vector<uint8_t> *rgb, std::vector<png_bytep> *rowPtrs, png_uint_32 *w,
                png_uint_32 *h, int *channels) {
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
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    if (static_cast<long long>(*w) * *h > kImageMaxPixels) {
        png_error(png, "image too large");
    }
    // The image data inflates to every row with its filter byte in front:
    // height x (1 + row bytes) at the least (an interlaced image has more
    // rows, each with its own filter byte and rounded up to whole bytes).
    // When the compressed data cannot expand that far the file is cut short;
    // refuse it before the whole image is allocated and cleared.
    uint64_t filtered =
        static_cast<uint64_t>(*h) * (1 + static_cast<uint64_t>(png_get_rowbytes(png, info)));
    if (imageDataBytes < (filtered + kDeflateMaxExpansion - 1) / kDeflateMaxExpansion) {
        char message[96];
        std::snprintf(message, sizeof message, "too little image data for %lu x %lu pixels",
                      static_cast<unsigned long>(*w), static_cast<unsigned long>(*h));
        png_error(png, message);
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
    // Grey rows are read without padding, straight into the image.
    std::vector<uint8_t> *buffer = *channels == 1 ? grey : rgb;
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

bool load_png_libpng(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    out.width = 0;
    out.height = 0;
    out.pixels.clear();
    uint64_t imageDataBytes = 0;
    if (!png_chunksFitTheFile(data, size, &imageDataBytes)) {
        err = "corrupt PNG file: truncated PNG file"; // what libpng says when it gets there
        return false;
    }
    PngSource src{data, size, 0, {0}};
    std::vector<uint8_t> buffer;
    std::vector<png_bytep> rows;
    png_uint_32 w = 0, h = 0;
    int channels = 0;
    if (!png_decode(&src, imageDataBytes, &out.pixels, &buffer, &rows, &w, &h, &channels)) {
        out.width = 0;
        out.height = 0;
        out.pixels.clear(); // the rows read before the fault are no image
        err = std::string("corrupt PNG file: ") + src.message;
        return false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    if (channels == 1) {
        return true;
    }
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = image_greyOf(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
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
    if (*w == 0 || *h == 0 || *w > kImageMaxSide || *h > kImageMaxSide ||
        static_cast<long long>(*w) * *h > kImageMaxPixels || (*channels != 1 && *channels != 3)) {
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
                            : image_greyOf(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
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

} // namespace

bool codec_loadPng(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    // The common layouts are read directly; libpng reads (or refuses) the rest.
    return pngdirect_load(data, size, out) || load_png_libpng(data, size, out, err);
}

bool codec_loadPngWithLibpng(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    return load_png_libpng(data, size, out, err);
}

bool codec_loadJpeg(const uint8_t *data, size_t size, GreyImage &out, std::string &err) {
    return load_jpeg(data, size, out, err);
}

bool codec_writePng(FILE *f, const GreyImage &img, std::string &message) {
    std::vector<png_bytep> rows(static_cast<size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * img.width]);
    }
    PngWriteState st{{0}};
    bool ok = png_encode(f, &img, &st, &rows);
    message = st.message;
    return ok;
}

bool codec_writeJpeg(FILE *f, const GreyImage &img, int quality, std::string &message) {
    JpegError e;
    std::memset(&e, 0, sizeof e);
    bool ok = jpeg_encode(f, &img, quality, &e);
    message = e.message;
    return ok;
}
