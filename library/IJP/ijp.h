// The wrapper around the JPEG library: one greyscale compressor at a time,
// writing into a caller's buffer through a small staging buffer, with one
// comment marker. Every step answers 0 or an error; a library error or an
// output that would not fit the buffer ends the compression with an error
// instead of leaving the program.
#pragma once
#include <cstddef>
#include <cstdint>

enum { ijp_colourGrey = 0, ijp_stagingBytes = 4096 };

// Whether this build can compress at all (the chip's build has no library).
bool ijp_available();
// Sets up the compressor for a width x height image into `output` of
// `capacity` bytes: 0, ERR_NOTSUPP for a colour other than grey or without
// the library, ERR_INVAL for an empty image.
int initJpegCompression(int width, int height, uint8_t *output, uint32_t capacity, int colour,
                        int quality, int smoothing);
// Writes the headers with all tables.
int startCompress();
// A comment marker holding `text` (without its NUL).
int writeMarkerComment(const char *text);
// Compresses the rows (row i at pixels + i x width) and finishes the
// stream; `written` is the length of the stream at the start of the output
// buffer. ERR_BUFF when the stream would not fit the buffer.
int compressJpeg(const uint8_t *pixels, uint32_t size, int width, int height, uint32_t *written,
                 int colour);
// Gives the compressor's memory back; safe after any failure.
void finishJpegCompression();
