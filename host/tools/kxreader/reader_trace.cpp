// The trace of a kxreader run: one line per happening, stamped with the
// virtual time in microseconds since kxreader started. Each line is one
// write to a file opened for appending, so the lines of the parent and of
// the boots never mix.
#include "reader.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
int traceFd = -1;
uint64_t traceOffsetUs = 0;

void writeLine(uint64_t us, const char *fmt, va_list ap) {
    if (traceFd < 0)
        return;
    char text[1024];
    int head = std::snprintf(text, sizeof text, "%llu ", (unsigned long long)us);
    int body = std::vsnprintf(text + head, sizeof text - size_t(head) - 1, fmt, ap);
    size_t len = size_t(head) + size_t(body < 0 ? 0 : body);
    if (len > sizeof text - 2)
        len = sizeof text - 2;
    text[len++] = '\n';
    ssize_t w = write(traceFd, text, len);
    (void)w;
}
} // namespace

void reader_traceOpen(int fd, uint64_t offsetUs) {
    traceFd = fd;
    traceOffsetUs = offsetUs;
}

void reader_trace(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    writeLine(traceOffsetUs + sim_now() / (SIM_CYCLES_PER_MS / 1000), fmt, ap);
    va_end(ap);
}

void reader_traceAt(uint64_t us, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    writeLine(us, fmt, ap);
    va_end(ap);
}

void reader_traceBytes(const char *label, const uint8_t *bytes, size_t n, const char *suffix) {
    if (traceFd < 0)
        return;
    for (size_t at = 0; at < n; at += 64) {
        size_t piece = n - at < 64 ? n - at : 64;
        std::string text;
        for (size_t i = 0; i < piece; ++i) {
            uint8_t c = bytes[at + i];
            char esc[8];
            if (c == '\\' || c == '"') {
                text += '\\';
                text += char(c);
            } else if (c == '\r') {
                text += "\\r";
            } else if (c == '\n') {
                text += "\\n";
            } else if (c >= 0x20 && c < 0x7F) {
                text += char(c);
            } else {
                std::snprintf(esc, sizeof esc, "\\x%02X", c);
                text += esc;
            }
        }
        reader_trace("%s %zu \"%s\"%s", label, piece, text.c_str(), suffix);
    }
}
