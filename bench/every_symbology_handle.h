// A decoder handle on a grey image, with the default symbologies or every
// one enabled (as kxdecode --all enables them), for the benchmarks of whole
// scenes; the benchmark is skipped with the reason when the image or the
// handle cannot be had.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "image.h"
#include "kxd.h"
#include "symbology_enables.h"

// The handle (to be destroyed with KXD_Destroy), or -1 after SkipWithError.
inline int bench_imageHandle(benchmark::State &state, const GreyImage &img, bool everySymbology) {
    if (img.width == 0) {
        state.SkipWithError("the scene could not be made");
        return -1;
    }
    const int h = KXD_Create();
    if (h != 1) {
        state.SkipWithError("KXD_Create failed");
        return -1;
    }
    if (everySymbology) {
        symbology_enableEvery(h);
    }
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    return h;
}

// The same with every symbology enabled.
inline int bench_everySymbologyHandle(benchmark::State &state, const GreyImage &img) {
    return bench_imageHandle(state, img, true);
}
