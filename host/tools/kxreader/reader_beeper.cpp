// The beeper as sound: --beeper FILE.wav writes every tone of the
// simulated beeper at its place on virtual time into a 16-bit mono WAV
// file at 44,100 samples per second, silence between the tones. A tone is
// a square wave at its frequency, as loud as the beeper's duty gives (50 %
// full scale). Every boot writes its tones at their virtual time since
// kxreader started; the file's header is brought up to date after each
// tone, and at the end the silence runs to the end of the run.
#include "reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t sampleRate = 44100;
constexpr uint64_t headerBytes = 44;
constexpr int32_t fullScale = 26000; // a little below the 16-bit limit

struct Output {
    int fd = -1;
    uint64_t offsetUs = 0;
};
Output output;

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

bool writeAll(int fd, const uint8_t *bytes, size_t n, uint64_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(fd, bytes + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

// The header for `dataBytes` bytes of samples.
void writeHeader(int fd, uint64_t dataBytes) {
    if (dataBytes > 0xFFFFFFFFull - 36)
        dataBytes = 0xFFFFFFFFull - 36;
    uint8_t h[headerBytes] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, uint32_t(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 1); // mono
    put32(h + 24, sampleRate);
    put32(h + 28, sampleRate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, uint32_t(dataBytes));
    writeAll(fd, h, sizeof h, 0);
}

uint64_t dataBytesNow(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < headerBytes)
        return 0;
    return uint64_t(st.st_size) - headerBytes;
}

// The sample at or after a bus cycle of this boot.
uint64_t sampleAt(uint64_t cycles) {
    uint64_t absolute = output.offsetUs * (SIM_CYCLES_PER_MS / 1000) + cycles;
    return (absolute * sampleRate + SIM_APB_HZ - 1) / SIM_APB_HZ;
}

void onTone(void *, const SimTone &tone) {
    if (output.fd < 0 || tone.end <= tone.start || tone.freqHz == 0)
        return;
    uint64_t first = sampleAt(tone.start), last = sampleAt(tone.end);
    if (last <= first)
        return;
    uint32_t share = tone.dutyPct <= 50 ? tone.dutyPct : 100 - tone.dutyPct;
    int32_t amplitude = int32_t(int64_t(fullScale) * share / 50);
    std::vector<uint8_t> bytes(size_t(last - first) * 2);
    for (uint64_t n = first; n < last; ++n) {
        // Half periods since the tone began: even high, odd low.
        uint64_t halves = (n - first) * uint64_t(tone.freqHz) * 2 / sampleRate;
        int32_t v = (halves & 1) ? -amplitude : amplitude;
        put16(&bytes[size_t(n - first) * 2], uint32_t(uint16_t(int16_t(v))));
    }
    writeAll(output.fd, bytes.data(), bytes.size(), headerBytes + first * 2);
    writeHeader(output.fd, dataBytesNow(output.fd));
}

} // namespace

int reader_beeperCreate(const std::string &path, std::string *error) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    writeHeader(fd, 0);
    return fd;
}

void reader_beeperAttach(int fd, uint64_t offsetUs) {
    output.fd = fd;
    output.offsetUs = offsetUs;
    if (fd >= 0)
        sim_beeperObserve(onTone, nullptr);
}

void reader_beeperFinish(int fd, uint64_t endUs) {
    if (fd < 0)
        return;
    uint64_t samples = endUs * sampleRate / 1000000;
    uint64_t bytes = dataBytesNow(fd);
    if (samples * 2 > bytes) {
        bytes = samples * 2;
        if (ftruncate(fd, off_t(headerBytes + bytes)) != 0)
            bytes = dataBytesNow(fd);
    }
    writeHeader(fd, bytes);
    close(fd);
}
