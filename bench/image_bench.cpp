// Cost of loading a PNG image file: a 1280 x 960 grey frame (bars with
// noise, as a rendered shot), written by the toolkit's own PNG writer, read
// through codec_loadPng (the direct reader takes it) and through libpng
// alone. Both give the same pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image_codecs.h"

namespace {

std::vector<uint8_t> pngFrame() {
    GreyImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    std::mt19937 gen(5);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            img.at(x, y) = static_cast<uint8_t>(((x / 6 + y / 40) % 2 ? 190 : 50) + gen() % 24);
        }
    }
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    std::string message;
    if (!f || !codec_writePng(f, img, message)) {
        std::abort();
    }
    std::fclose(f);
    std::vector<uint8_t> file(data, data + size);
    std::free(data);
    return file;
}

// Loads the frame with `load` at every iteration.
void loadPngFrame(benchmark::State &state,
                  bool (*load)(const uint8_t *, size_t, GreyImage &, std::string &)) {
    const std::vector<uint8_t> file = pngFrame();
    GreyImage img;
    std::string err;
    for (auto _ : state) {
        if (!load(file.data(), file.size(), img, err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        benchmark::DoNotOptimize(img.pixels.data());
    }
}

void BM_LoadPngFrame(benchmark::State &state) {
    loadPngFrame(state, codec_loadPng);
}
BENCHMARK(BM_LoadPngFrame)->Unit(benchmark::kMillisecond);

void BM_LoadPngFrameWithLibpng(benchmark::State &state) {
    loadPngFrame(state, codec_loadPngWithLibpng);
}
BENCHMARK(BM_LoadPngFrameWithLibpng)->Unit(benchmark::kMillisecond);

} // namespace
