// The signature check of an upgrade image: a signed 1 MB image (the
// largest the parallel flash takes) checked with the build's public key,
// and the worst refusal, the same image with its last byte changed (the
// whole digest is computed before the refusal). Host time per check.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Norvane/crypt/crypt.h"

namespace {

std::string signedImage() {
    static std::string image;
    if (!image.empty())
        return image;
    const std::string dir = std::string(KX_BENCH_TMP) + "/kx_signature_bench";
    std::string plain(1u << 20, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 31 + (i >> 11));
    std::system(("mkdir -p " + dir).c_str());
    std::ofstream(dir + "/image.bin", std::ios::binary) << plain;
    std::string command = std::string(KXSIGN_PATH) + " sign image " + KX_KEYS_DIR +
                          "/signing.key " + dir + "/image.bin " + dir + "/image.signed";
    if (std::system(command.c_str()) != 0)
        return "";
    std::ifstream in(dir + "/image.signed", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return image;
}

void check(benchmark::State &state, bool altered) {
    crypt_init();
    std::string image = signedImage();
    if (image.empty()) {
        state.SkipWithError("kxsign failed");
        return;
    }
    if (altered)
        image.back() ^= 1;
    const int expected = altered ? 1 : 0;
    for (auto _ : state) {
        size_t at = 0;
        int r =
            crypt_verifyUpgrade(reinterpret_cast<const uint8_t *>(image.data()), image.size(), &at);
        if (r != expected) {
            state.SkipWithError("unexpected verdict");
            break;
        }
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void BM_SignedImageCheck1MB(benchmark::State &state) {
    check(state, false);
}
BENCHMARK(BM_SignedImageCheck1MB)->Unit(benchmark::kMillisecond);

void BM_AlteredImageRefused1MB(benchmark::State &state) {
    check(state, true);
}
BENCHMARK(BM_AlteredImageRefused1MB)->Unit(benchmark::kMillisecond);

} // namespace
