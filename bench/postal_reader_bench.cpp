// Cost of the postal, Korea Post and Pharmacode readers on one candidate of
// a rendered 640x480 image (3 px modules, 4 degrees, blur and noise; the
// postal read also at a pixel a module turned 8 degrees): the
// postal read from a seeded candidate whose end bars are chosen, on an
// Intelligent Mail symbol and on 65 equal full bars (a postal-looking
// candidate that no decoder accepts, so that every offset retry runs); the
// Korea Post candidate test and decoder; the Pharmacode reader from a bar
// line through the middle of the symbol.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "databar/databar_api.h"
#include "databar/postal.h"
#include "frame/context.h"
#include "modules.h"
#include "render.h"
#include "support/points.h"

namespace {

constexpr double kModule = 3;
constexpr double kAngle = 4;

struct Shot {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage img;
};

// Renders the modules with the given row heights (one value: that height
// spread evenly over the rows), by default at 3 px a module turned 4 degrees.
std::unique_ptr<Shot> renderShot(SymbolModules m, std::vector<double> rowHeights,
                                 double module = kModule, double angle = kAngle) {
    auto s = std::make_unique<Shot>();
    s->modules = std::move(m);
    if (rowHeights.size() == 1 && s->modules.rows > 0)
        rowHeights.assign(static_cast<size_t>(s->modules.rows), rowHeights[0] / s->modules.rows);
    s->modules.rowHeights = std::move(rowHeights);
    s->place.modules = &s->modules;
    s->place.moduleSize = module;
    s->place.angleDeg = angle;
    s->opts.width = 640;
    s->opts.height = 480;
    s->opts.blurSigma = 0.6;
    s->opts.noiseSigma = 3;
    s->opts.seed = 3;
    s->img = render_symbols({s->place}, s->opts);
    return s;
}

std::unique_ptr<DecoderContext> shotContext(const Shot &s, uint32_t maskEx) {
    auto ctx = std::make_unique<DecoderContext>();
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    ctx->active.activeSymbologyMaskEx = maskEx;
    ImageDesc &im = ctx->settings.image;
    im.pixels = const_cast<uint8_t *>(s.img.pixels.data());
    im.width = s.img.width;
    im.height = s.img.height;
    im.lineDelta = s.img.width;
    ctx->linear.samplingStep = 1;
    return ctx;
}

int firstDarkColumn(const SymbolModules &m) {
    int c = 0;
    while (c < m.cols && !m.dark(c, 0))
        ++c;
    return c;
}

// The first column dark in every row: a full-height bar.
int firstFullColumn(const SymbolModules &m) {
    for (int c = 0; c < m.cols; ++c) {
        bool full = true;
        for (int r = 0; r < m.rows; ++r)
            full = full && m.dark(c, r);
        if (full)
            return c;
    }
    return m.cols;
}

SymbolModules zintModules(const char *type, const char *data) {
    SymbolModules m;
    std::string err;
    modules_from_zint(type, data, m, err);
    return m;
}

SymbolModules equalFullBars(int bars) {
    SymbolModules m;
    m.cols = 2 * bars - 1;
    m.rows = 3;
    m.cells.assign(static_cast<size_t>(m.cols * m.rows), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < m.cols; c += 2)
            m.cells[static_cast<size_t>(r * m.cols + c)] = 1;
    return m;
}

// Offers the candidate seeded with the first bar and chooses its end bars;
// the timed loop reads it from that state each time.
void runPostal(benchmark::State &state, const Shot &s, bool expectRead) {
    if (s.img.width == 0 || s.modules.cols == 0) {
        state.SkipWithError("cannot render the symbol");
        return;
    }
    auto ctx = shotContext(s, 0x11ff000u);
    ctx->linear.moduleEstimate = static_cast<int32_t>(s.place.moduleSize * 10);
    ctx->linear.barModuleEstimate = ctx->linear.moduleEstimate;
    ctx->linear.spaceModuleEstimate = ctx->linear.moduleEstimate;
    const double u = firstFullColumn(s.modules) + 0.5, h = s.modules.height();
    int32_t A[2], B[2];
    pixelOf(modulePoint(s.place, s.opts, s.img, u, 0.05 * h), A);
    pixelOf(modulePoint(s.place, s.opts, s.img, u, 0.95 * h), B);
    const UnitVector dir = unitVectorBetween(modulePoint(s.place, s.opts, s.img, u, h / 2),
                                             modulePoint(s.place, s.opts, s.img, u + 6, h / 2));
    int32_t e0[2], e1[2];
    if (postal_offerCandidate(ctx.get(), A, B, dir) < 1 || psacgo00(ctx.get(), e0, e1) <= 0) {
        state.SkipWithError("the candidate was not accepted");
        return;
    }
    const PostalState postal = ctx->postal;
    const LinearState linear = ctx->linear;
    int32_t r = -1;
    for (auto _ : state) {
        ctx->postal = postal;
        ctx->linear = linear;
        r = psacsc00(ctx.get(), &dir);
        benchmark::DoNotOptimize(r);
    }
    if ((r == 0) != expectRead)
        state.SkipWithError(expectRead ? "the symbol was not read" : "the bar field was read");
}

void BM_PostalReadIntelligentMail(benchmark::State &state) {
    static const auto shot =
        renderShot(zintModules("USPS_IMAIL", "01234567094987654321-012345678"), {3.0, 2.0, 3.0});
    runPostal(state, *shot, true);
}

void BM_PostalReadFailingCandidate(benchmark::State &state) {
    static const auto shot = renderShot(equalFullBars(65), {3.0, 2.0, 3.0});
    runPostal(state, *shot, false);
}

// The same at a pixel a module turned 8 degrees: the bars are tracked and
// read on their projection along the bars once every line pass failed.
void BM_PostalReadIntelligentMailOnePixel(benchmark::State &state) {
    static const auto shot = renderShot(zintModules("USPS_IMAIL", "01234567094987654321-012345678"),
                                        {3.0, 2.0, 3.0}, 1.0, 8.0);
    runPostal(state, *shot, true);
}

void BM_PostalReadFailingCandidateOnePixel(benchmark::State &state) {
    static const auto shot = renderShot(equalFullBars(65), {3.0, 2.0, 3.0}, 1.0, 8.0);
    runPostal(state, *shot, false);
}

void BM_KoreaPostCandidateAndDecode(benchmark::State &state) {
    static const auto shot = renderShot(zintModules("KOREAPOST", "123456"), {20.0});
    const Shot &s = *shot;
    if (s.img.width == 0 || s.modules.cols == 0) {
        state.SkipWithError("cannot render the symbol");
        return;
    }
    const double u = firstDarkColumn(s.modules) - 2.0;
    int32_t A[2], B[2];
    pixelOf(modulePoint(s.place, s.opts, s.img, u, 2), A);
    pixelOf(modulePoint(s.place, s.opts, s.img, u, 18), B);
    const UnitVector dir = unitVectorBetween(modulePoint(s.place, s.opts, s.img, u, 10),
                                             modulePoint(s.place, s.opts, s.img, u + 10, 10));
    auto ctx = shotContext(s, 1u << 20);
    int32_t r = -1;
    for (auto _ : state) {
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = static_cast<int32_t>(kModule * 10);
        UnitVector d = dir;
        FixPoint starts[3];
        r = kravte00(ctx.get(), A[0], A[1], B[0], B[1], &d, starts);
        if (r == 0)
            r = kraodc00(ctx.get());
        benchmark::DoNotOptimize(r);
    }
    if (r != 0)
        state.SkipWithError("the symbol was not read");
}

void BM_PharmacodeRead(benchmark::State &state) {
    static const auto shot = renderShot(zintModules("PHARMA", "1310"), {16.0});
    const Shot &s = *shot;
    if (s.img.width == 0 || s.modules.cols == 0) {
        state.SkipWithError("cannot render the symbol");
        return;
    }
    int mid = s.modules.cols / 2;
    while (mid < s.modules.cols && !s.modules.dark(mid, 0))
        ++mid;
    const double h = s.modules.height();
    int32_t A[2], B[2];
    pixelOf(modulePoint(s.place, s.opts, s.img, mid + 0.5, 0.15 * h), A);
    pixelOf(modulePoint(s.place, s.opts, s.img, mid + 0.5, 0.85 * h), B);
    const UnitVector dir = unitVectorBetween(modulePoint(s.place, s.opts, s.img, 0, h / 2),
                                             modulePoint(s.place, s.opts, s.img, 10, h / 2));
    auto ctx = shotContext(s, 1u << 6);
    ctx->settings.pharmacodeMinWord = (7u << 6) | (3u << 1);
    ctx->settings.pharmacodeMaxWord = (131070u << 6) | (16u << 1);
    int32_t r = -1;
    for (auto _ : state) {
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = static_cast<int32_t>(kModule * 15);
        r = pamcsc00(ctx.get(), A, B, &dir);
        benchmark::DoNotOptimize(r);
    }
    if (r != 0)
        state.SkipWithError("the symbol was not read");
}

} // namespace

BENCHMARK(BM_PostalReadIntelligentMail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostalReadFailingCandidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostalReadIntelligentMailOnePixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostalReadFailingCandidateOnePixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KoreaPostCandidateAndDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PharmacodeRead)->Unit(benchmark::kMicrosecond);
