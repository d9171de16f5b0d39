// The image file functions without libpng and libjpeg: PNG and JPEG files
// are refused with a message; PGM and PPM files are read as usual.
#include "image_codecs.h"

const bool image_codecsAvailable = false;

namespace {
bool refuse(const char *what, std::string &err) {
    err = std::string(what) + " files are not supported in this build (PGM or PPM only)";
    return false;
}
} // namespace

bool codec_loadPng(const uint8_t *, size_t, GreyImage &, std::string &err) {
    return refuse("PNG", err);
}
bool codec_loadJpeg(const uint8_t *, size_t, GreyImage &, std::string &err) {
    return refuse("JPEG", err);
}
bool codec_writePng(FILE *, const GreyImage &, std::string &message) {
    return refuse("PNG", message);
}
bool codec_writeJpeg(FILE *, const GreyImage &, int, std::string &message) {
    return refuse("JPEG", message);
}
