// The JPEG wrapper over the IJG library: sequential greyscale compression
// with the fast integer DCT into the caller's buffer. The library's errors
// come back here through a jump out of its error exit (never an exit of
// the program), and the memory destination refuses to write past the
// caller's buffer.
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "IJP/ijp.h"
#include "kxerrors.h"

namespace {

// The callbacks reach this through the global `dest`. `count` covers only bytes already copied to
// `output`, not those still in `staging`.
struct Destination {
    jpeg_destination_mgr pub;
    JOCTET *staging;
    uint8_t *output;
    uint32_t capacity;
    uint32_t count;
    bool overflow;
};

// Each step that calls the library sets `escape` again, because a jump target dies when the
// function that set it returns.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf escape;
};

jpeg_compress_struct cinfo;
ErrorManager jerr;
Destination dest;
// True while `cinfo` holds a live compressor; the later steps refuse to run without it.
bool created = false;

void errorExit(j_common_ptr) {
    longjmp(jerr.escape, 1);
}

// Warnings and traces are not printed: the reader has no stderr.
void outputMessage(j_common_ptr) {}

// Appends `n` staged bytes to the output, or fails the compression when
// they would not fit.
void appendStaged(j_compress_ptr c, uint32_t n) {
    // Comparing with the room left cannot wrap, since `count` never exceeds `capacity`. With
    // capacity 10000 and 8192 bytes written, 1808 more fit and 1809 fail.
    if (n > dest.capacity - dest.count) {
        // Must be set before the error exit, which does not return; `failure` reads it after the
        // jump to choose ERR_BUFF.
        dest.overflow = true;
        (*c->err->error_exit)(reinterpret_cast<j_common_ptr>(c));
    }
    std::memcpy(dest.output + dest.count, dest.staging, n);
    dest.count += n;
}

// Runs inside jpeg_start_compress. The staging buffer comes from the image pool, so the library
// frees it.
void initDestination(j_compress_ptr c) {
    dest.staging = static_cast<JOCTET *>(
        (*c->mem->alloc_small)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, ijp_stagingBytes));
    dest.count = 0;
    dest.pub.next_output_byte = dest.staging;
    dest.pub.free_in_buffer = ijp_stagingBytes;
}

boolean emptyOutputBuffer(j_compress_ptr c) {
    // The library calls this when staging is full, so the whole 4096 bytes go out whatever
    // `free_in_buffer` says.
    appendStaged(c, ijp_stagingBytes);
    dest.pub.next_output_byte = dest.staging;
    dest.pub.free_in_buffer = ijp_stagingBytes;
    return TRUE;
}

void termDestination(j_compress_ptr c) {
    // Flushes the partly filled buffer: with 4000 bytes free, the last 96 are appended.
    appendStaged(c, uint32_t(ijp_stagingBytes - dest.pub.free_in_buffer));
}

int failure() {
    return dest.overflow ? ERR_BUFF : ERR_INVAL;
}

} // namespace

bool ijp_available() {
    return true;
}

int initJpegCompression(int width, int height, uint8_t *output, uint32_t capacity, int colour,
                        int quality, int smoothing) {
    if (colour != ijp_colourGrey)
        return ERR_NOTSUPP;
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        !output)
        return ERR_INVAL;
    // Releases a compressor left by an earlier run before the memset wipes the pointers to its
    // memory.
    finishJpegCompression();
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = errorExit;
    jerr.pub.output_message = outputMessage;
    dest = Destination{};
    dest.output = output;
    dest.capacity = capacity;
    if (setjmp(jerr.escape)) {
        finishJpegCompression();
        return failure();
    }
    jpeg_create_compress(&cinfo);
    created = true;
    // jpeg_set_defaults reads the input colour space, so it is set first; the DCT, smoothing and
    // quality settings come later because the defaults would overwrite them.
    cinfo.in_color_space = JCS_GRAYSCALE;
    cinfo.input_components = 1;
    jpeg_set_defaults(&cinfo);
    jpeg_default_colorspace(&cinfo);
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    jerr.pub.trace_level = 0;
    cinfo.dct_method = JDCT_IFAST;
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    cinfo.smoothing_factor = smoothing < 0 ? 0 : (smoothing > 100 ? 100 : smoothing);
    // FALSE lets quantisation steps exceed 255: at quality 10 the tables scale by 500%, so a step
    // of 99 becomes 495.
    jpeg_set_quality(&cinfo, quality, FALSE);
    return 0;
}

int startCompress() {
    if (!created)
        return ERR_NOINIT;
    if (setjmp(jerr.escape)) {
        finishJpegCompression();
        return failure();
    }
    jpeg_start_compress(&cinfo, TRUE);
    return 0;
}

int writeMarkerComment(const char *text) {
    if (!created)
        return ERR_NOINIT;
    if (setjmp(jerr.escape)) {
        finishJpegCompression();
        return failure();
    }
    size_t n = std::strlen(text);
    // A marker holds at most 65,533 bytes.
    if (n > 65533)
        n = 65533;
    // The library accepts a marker only after startCompress and before the first row; otherwise
    // its error returns through the jump above.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(text), unsigned(n));
    return 0;
}

int compressJpeg(const uint8_t *pixels, uint32_t size, int width, int height, uint32_t *written,
                 int colour) {
    *written = 0;
    if (!created)
        return ERR_NOINIT;
    // The 64-bit product cannot overflow. `width` here sets the check and the row stride, while
    // the library reads the width given to initJpegCompression, so the two must agree.
    if (colour != ijp_colourGrey || uint64_t(uint32_t(width)) * uint32_t(height) > size)
        return ERR_INVAL;
    if (setjmp(jerr.escape)) {
        finishJpegCompression();
        return failure();
    }
    for (int i = 0; i < height; ++i) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(i) * size_t(width));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing flushes the last staged bytes, so `dest.count` is the full length only afterwards.
    // The compressor stays allocated until finishJpegCompression.
    jpeg_finish_compress(&cinfo);
    *written = dest.count;
    return 0;
}

void finishJpegCompression() {
    if (!created)
        return;
    created = false;
    jpeg_destroy_compress(&cinfo);
}
