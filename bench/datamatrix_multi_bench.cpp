// The multi-region sampler on a rendered 144 x 144 Data Matrix symbol at 4
// pixels per module (20 degrees), from the crossing grid of its true module
// centres: 36 regions measured, sampled and decoded.
// Run: build/release/bench/kxbench --benchmark_filter=MultiRegion --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "dm_crossing_support.h"
#include "dm_render_support.h"
#include "frame/context.h"
#include "frame/reedsolomon.h"

namespace {

// Times region measurement, sampling and decoding of one large Data Matrix, leaving rendering out
// of the loop. The image and its crossing grid are built once and kept in statics. Each iteration
// derives the region quads from that grid and passes them to dsml2ddd with a context pointing at
// the image. A failed render or decode marks the benchmark as skipped with an error.
void BM_DataMatrixMultiRegion144(benchmark::State &state) {
    static DmRendered img;
    static CrossingGrid grid;
    static std::string err;
    // Initialised once, so a failed render is not retried; err is static too and still holds the
    // message on later calls.
    static const bool rendered = [] {
        DmRenderCase rc;
        rc.zintArgs = {"--vers=24"};
        rc.text = "KX4270 multi-region 144";
        rc.moduleSize = 4;
        rc.angleDeg = 20;
        if (!dmRender(rc, img, err)) {
            return false;
        }
        DmCrossingLayout crossings;
        crossings.regionsPerSide = 6;
        dmBuildCrossingGrid(img, crossings, grid);
        return true;
    }();
    if (!rendered) {
        state.SkipWithError(("cannot render the symbol: " + err).c_str());
        return;
    }
    std::unique_ptr<DecoderContext> ctx(new DecoderContext());
    ctx->settings.image.pixels = img.pixels.data();
    ctx->settings.image.width = img.width;
    ctx->settings.image.height = img.height;
    ctx->settings.image.lineDelta = img.width;
    ctx->linear.polarity = 1;
    // Matches the 4 pixels per module used for rendering; change both together.
    ctx->linear.moduleEstimate = 4;
    DataRegionQuad regions[36];
    for (auto _ : state) {
        // Refilled every iteration, so each decode starts from fresh quads. The 6 x 6 regions fill
        // the 36-entry array, and 6 times 24 gives the 144 passed below.
        dmRegionsFromCrossings(regions, 6, 6, 24, 24, &grid);
        int mirrored = 0;
        if (dsml2ddd(ctx.get(), regions, &mirrored, 6, 6, 144, 1) != 0) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(ctx->result.dataLength);
    }
}
BENCHMARK(BM_DataMatrixMultiRegion144);

} // namespace
