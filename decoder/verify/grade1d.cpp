// Print-quality grading of linear symbols: ten scan reflectance profiles
// across the delivered symbol, the parameters of each profile, a reference
// re-decode of each and continuous grades, into the report that KXD_Get
// 450-467 reads.
#include "verify/grade1d.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "linear/engine.h"
#include "verify/verify_api.h"

namespace {

constexpr int kScans = 10;
// Grey levels per reflectance percent, times 100: reflectance is
// (grey * 100 + 700) / 277 percent.
constexpr int32_t kReflectanceScale = 277;
// Largest result data the grading saves and restores (linear results are
// far shorter).
constexpr int32_t kSavedDataBytes = 512;
// Work images of half the caller's resolution, and of twice it.
constexpr uint32_t kHalfResolutionFlags = 0x1 | 0x80 | 0x200;
constexpr uint32_t kDoubledFlag = 0x8;

// Arrays of the report, in the order of its 40-byte strings.
enum ReportArray : int {
    ArrContrast = 0,
    ArrRmin,
    ArrRmax,
    ArrEdgeContrast,
    ArrModulation,
    ArrDefects,
    ArrDecodability,
    ArrModuleWidth,
    ArrFirstEdge,
    ArrLastEdge,
    ArrLeftQuiet,
    ArrRightQuiet,
    ArrDecodeGrade,
    ArrContrastGrade,
    ArrRminGrade,
    ArrEdgeGrade,
    ArrModulationGrade,
    ArrDefectsGrade,
    ArrDecodabilityGrade,
    ArrScanGrade,
};

void putValue(VerifyReport &r, int array, int scan, int32_t value) {
    std::memcpy(r.grades[array] + sizeof(int32_t) * static_cast<size_t>(scan), &value,
                sizeof value);
}

// Bilinear grey value at (x, y) pixels, clamped to the image.
int32_t greyAt(const ImageDesc &im, double x, double y) {
    const double maxX = im.width - 1, maxY = im.height - 1;
    x = x < 0 ? 0 : (x > maxX ? maxX : x);
    y = y < 0 ? 0 : (y > maxY ? maxY : y);
    int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    if (ix >= im.width - 1)
        ix = im.width > 1 ? im.width - 2 : 0;
    if (iy >= im.height - 1)
        iy = im.height > 1 ? im.height - 2 : 0;
    const double fx = x - ix, fy = y - iy;
    const uint8_t *row = im.pixels + static_cast<ptrdiff_t>(iy) * im.lineDelta;
    const uint8_t *next = (im.height > 1) ? row + im.lineDelta : row;
    const int32_t x1 = (im.width > 1) ? ix + 1 : ix;
    const double top = row[ix] + fx * (row[x1] - row[ix]);
    const double bottom = next[ix] + fx * (next[x1] - next[ix]);
    return static_cast<int32_t>(top + fy * (bottom - top) + 0.5);
}

// Continuous grade in tenths for a value where higher is better, on the
// thresholds t[0] > t[1] > ... > t[4].
int32_t gradeHigherBetter(int32_t v, const int32_t (&t)[5]) {
    if (v >= t[0])
        return 40;
    for (int k = 0; k < 4; ++k)
        if (v >= t[k + 1]) {
            const int64_t g =
                1024 * int64_t{3 - k} + 1024 * int64_t{v - t[k + 1]} / (t[k] - t[k + 1]);
            return static_cast<int32_t>(g * 10 / 1024);
        }
    return 0;
}

// Continuous grade in tenths of the defects, lower is better.
int32_t gradeDefects(int32_t v) {
    constexpr int32_t t[4] = {15, 20, 25, 30};
    if (v <= t[0])
        return 40;
    for (int k = 0; k < 3; ++k)
        if (v <= t[k + 1]) {
            const int64_t g =
                1024 * int64_t{3 - k} + 1024 * int64_t{t[k + 1] - v} / (t[k + 1] - t[k]);
            return static_cast<int32_t>(g * 10 / 1024);
        }
    return 0;
}

int32_t reflectance(int32_t grey) {
    return (grey * 100 + 700) / kReflectanceScale;
}

// The LinearSymbologyIndex of a gradable result, -1 for the others.
int32_t gradedIndex(uint32_t symbology) {
    static constexpr struct {
        uint32_t bit;
        int32_t index;
    } kGraded[] = {
        {SYM_CODE39, LinCode39},   {SYM_I2OF5, LinInterleaved2of5}, {SYM_CODABAR, LinCodabar},
        {SYM_CODE128, LinCode128}, {SYM_CODE93, LinCode93},         {SYM_UPCA, LinUpcEan},
        {SYM_UPCE, LinUpcE},       {SYM_EAN13, LinUpcEan},          {SYM_EAN8, LinUpcEan},
    };
    for (const auto &g : kGraded)
        if ((symbology & g.bit) != 0)
            return g.index;
    return -1;
}

// Quiet-zone widths in modules, left and right of the symbol.
void quietZoneModules(uint32_t symbology, int32_t &left, int32_t &right) {
    left = 9;
    right = 9;
    if ((symbology & SYM_EAN13) != 0) {
        left = 10;
        right = 6;
    } else if ((symbology & SYM_UPCA) != 0) {
        left = 8;
        right = 8;
    } else if ((symbology & SYM_UPCE) != 0) {
        left = 8;
        right = 6;
    } else if ((symbology & SYM_EAN8) != 0) {
        left = 6;
        right = 6;
    }
}

// A scan line in pixels and its unit direction.
struct ScanLine {
    double x0, y0, x1, y1;
    double ux, uy;
};

// Pixels to 1/1024 pixel, bounded far outside any image.
int32_t toQ10(double v) {
    constexpr double kLimit = 1 << 20;
    v = v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
    return static_cast<int32_t>(std::lround(v * 1024.0));
}

int32_t sampleLine(DecoderContext *ctx, double x0, double y0, double x1, double y1,
                   int32_t aperture) {
    return sampleScanProfile(ctx, toQ10(x0), toQ10(y0), toQ10(x1), toQ10(y1), aperture);
}

// Values of one scan, in grey levels until the conversion.
struct ScanValues {
    int32_t decoded = 0;
    int32_t rmin = 0, rmax = 0, contrast = 0;
    int32_t edgeContrast = 0;
    int32_t modulation = 0, defects = 0, decodability = 0;
    int32_t moduleWidth = 0;
    int32_t firstEdge = 0, lastEdge = 0;
    int32_t leftQuiet = 0, rightQuiet = 0;
};

// Samples the quiet zone outward from the edge at `edge` (tenths of a
// sample along the line) over `modules` module widths; sets the flag when a
// sample is darker than the threshold and widens Rmax. Returns the quiet
// zone's non-uniformity.
int32_t checkQuietZone(DecoderContext *ctx, const ScanLine &line, int32_t edge, int32_t direction,
                       double moduleWidth, int32_t modules, int32_t threshold, int32_t aperture,
                       int32_t &rmax, int32_t &flag) {
    const double along = edge / 10.0;
    const double sx = line.x0 + line.ux * along + direction * line.ux * moduleWidth / 2;
    const double sy = line.y0 + line.uy * along + direction * line.uy * moduleWidth / 2;
    const double length = moduleWidth * modules;
    const int32_t n = sampleLine(ctx, sx, sy, sx + direction * line.ux * length,
                                 sy + direction * line.uy * length, aperture);
    if (n <= 0)
        return 0;
    const int32_t *s = ctx->linear.profile.samples;
    int32_t last = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] < threshold) {
            flag = 1;
            last = i;
            break;
        }
        if (s[i] > rmax)
            rmax = s[i];
    }
    return maxElementNonUniformity(ctx, 0, 0, last, kReflectanceScale);
}

void gradeScan(DecoderContext *ctx, const ScanLine &line, int32_t estimate, LinearRefDecodeFn ref,
               ScanValues &v) {
    const uint32_t symbology = ctx->result.symbology;
    const int32_t n = sampleLine(ctx, line.x0, line.y0, line.x1, line.y1, estimate);
    if (n <= 1)
        return;
    const int32_t *s = ctx->linear.profile.samples;
    int32_t rmin = s[0], rmax = s[0];
    for (int32_t i = 1; i < n; ++i) {
        if (s[i] < rmin)
            rmin = s[i];
        if (s[i] > rmax)
            rmax = s[i];
    }
    const int32_t gt = (rmin + rmax) / 2;

    // Runs of the profile on either side of the threshold, and the edges
    // between them in tenths of a sample (edge r lies between runs r and
    // r + 1), in the context's edge lists.
    ProbeEdgeSlot &list = ctx->toolbox.slots[1];
    ProbeEdgeSlot &runList = ctx->toolbox.slots[2];
    int32_t *edges = list.edges;
    int32_t *runStart = runList.edges;
    int32_t *extreme = runList.widths;
    list.count = -1;
    int32_t runs = 1;
    runStart[0] = 0;
    extreme[0] = s[0];
    for (int32_t i = 0; i + 1 < n; ++i) {
        const bool light = s[i] > gt, nextLight = s[i + 1] > gt;
        if (light != nextLight) {
            if (runs >= kSlotMaxEdges - 1)
                return; // more elements than a symbol of this module size has
            const int32_t diff = s[i] - s[i + 1];
            edges[runs - 1] = 10 * i + static_cast<int32_t>(int64_t{s[i] - gt} * 10 / diff);
            runStart[runs] = i + 1;
            extreme[runs] = s[i + 1];
            ++runs;
        } else {
            int32_t &e = extreme[runs - 1];
            if (nextLight ? s[i + 1] > e : s[i + 1] < e)
                e = s[i + 1];
        }
    }
    runStart[runs] = n;
    int32_t edgeContrast = 255;
    for (int32_t r = 0; r + 1 < runs; ++r) {
        const int32_t d = std::abs(extreme[r] - extreme[r + 1]);
        if (d < edgeContrast)
            edgeContrast = d;
    }

    // The symbol runs from the first light-to-dark edge to the last
    // dark-to-light one.
    const bool firstLight = s[0] > gt;
    const auto runIsLight = [&](int32_t r) { return ((r & 1) == 0) == firstLight; };
    const int32_t first = firstLight ? 0 : 1;
    int32_t last = runs - 2;
    while (last >= 0 && runIsLight(last))
        --last;
    if (last <= first)
        return;
    int32_t largest = 0;
    for (int32_t r = first + 1; r <= last; ++r) {
        const int32_t polarity = runIsLight(r) ? 0 : 1; // maxima inside bars
        const int32_t nu = maxElementNonUniformity(ctx, polarity, runStart[r], runStart[r + 1] - 1,
                                                   kReflectanceScale);
        if (nu > largest)
            largest = nu;
    }

    const int32_t count = last - first;
    int32_t *widths = list.widths;
    for (int32_t i = 0; i < count; ++i)
        widths[i] = edges[first + i + 1] - edges[first + i];
    list.count = count;
    int32_t figure = 0, measured = 0;
    if (first > 0) // the lists start at the symbol's first edge
        std::memmove(edges, edges + first, sizeof(int32_t) * static_cast<size_t>(count + 1));
    v.decoded = (ref(ctx, &figure, edges, widths, &measured, count, 1) == 1) ? 1 : 0;
    v.decodability = v.decoded ? (figure < 0 ? 0 : (figure > 100 ? 100 : figure)) : 0;
    v.moduleWidth = measured;
    v.firstEdge = edges[0];
    v.lastEdge = edges[count];

    int32_t left = 9, right = 9;
    quietZoneModules(symbology, left, right);
    const double module = (measured > 0 ? measured : estimate) / 10.0;
    const int32_t contrastBefore = rmax - rmin;
    int32_t qzLeft =
        checkQuietZone(ctx, line, v.firstEdge, -1, module, left, gt, estimate, rmax, v.leftQuiet);
    int32_t qzRight =
        checkQuietZone(ctx, line, v.lastEdge, 1, module, right, gt, estimate, rmax, v.rightQuiet);
    if (contrastBefore > 0) {
        const int32_t contrastAfter = rmax - rmin;
        for (int32_t qz : {qzLeft, qzRight}) {
            const int32_t scaled =
                static_cast<int32_t>(int64_t{qz} * contrastAfter / contrastBefore);
            if (scaled > largest)
                largest = scaled;
        }
    }

    const int32_t contrast = rmax - rmin;
    if (contrast == 0)
        return;
    v.modulation = edgeContrast * 100 / contrast;
    v.defects = largest * 100 / contrast;
    v.edgeContrast = edgeContrast * 100 / kReflectanceScale;
    v.rmin = reflectance(rmin);
    v.rmax = reflectance(rmax);
    v.contrast = v.rmax - v.rmin;
}

} // namespace

int32_t sampleScanProfile(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          int32_t aperture) {
    ScanProfile &p = ctx->linear.profile;
    p.count = 0;
    const ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr || im.width < 12 || im.height < 12)
        return 0;
    const auto inside = [&](int32_t x, int32_t y) {
        return x >= 5 * 1024 && y >= 5 * 1024 && x <= (im.width - 6) * 1024 &&
               y <= (im.height - 6) * 1024;
    };
    if (!inside(x0, y0) || !inside(x1, y1))
        return 0;
    const double dx = (x1 - x0) / 1024.0, dy = (y1 - y0) / 1024.0;
    const double length = std::sqrt(dx * dx + dy * dy);
    const int32_t n = static_cast<int32_t>(length) + 1;
    if (n > kProfileSamples)
        return -3;
    const double ux = length > 0 ? dx / length : 1.0, uy = length > 0 ? dy / length : 0.0;
    // The sampling aperture is 0.8 of the given width: the pixel on the line,
    // f pixels of full weight on each side across it and one more at the
    // edge weight w (weights in tenths).
    int32_t a = aperture * 8 / 10;
    if (a < 10)
        a = 10;
    const int32_t f = (a / 10 - 1) / 2;
    const int32_t w = (a - 20 * f - 10) / 2;
    const int32_t total = 10 + 20 * f + 2 * w;
    const double sx = x0 / 1024.0, sy = y0 / 1024.0;
    for (int32_t i = 0; i < n; ++i) {
        const double cx = sx + i * ux, cy = sy + i * uy;
        int32_t sum = 10 * greyAt(im, cx, cy);
        for (int32_t j = 1; j <= f + 1; ++j) {
            const int32_t weight = (j <= f) ? 10 : w;
            if (weight == 0)
                continue;
            sum += weight *
                   (greyAt(im, cx - j * uy, cy + j * ux) + greyAt(im, cx + j * uy, cy - j * ux));
        }
        p.samples[i] = (sum + total / 2) / total;
    }
    p.count = n;
    return n;
}

int32_t maxElementNonUniformity(DecoderContext *ctx, int32_t polarity, int32_t first, int32_t last,
                                int32_t reference) {
    const int32_t *s = ctx->linear.profile.samples;
    if (first < 0 || last >= kProfileSamples || last - first < 2 || reference <= 0)
        return 0;
    int32_t largest = 0;
    int32_t previousTurn = first;
    // Opposite extreme of s[from..to]: the lowest inside bars, the highest
    // inside spaces.
    const auto opposite = [&](int32_t from, int32_t to) {
        int32_t e = s[from];
        for (int32_t i = from + 1; i <= to; ++i)
            if (polarity != 0 ? s[i] < e : s[i] > e)
                e = s[i];
        return e;
    };
    for (int32_t i = first + 1; i < last; ++i) {
        const bool turn = polarity != 0 ? (s[i] > s[i - 1] && s[i] >= s[i + 1])
                                        : (s[i] < s[i - 1] && s[i] <= s[i + 1]);
        if (!turn)
            continue;
        const int32_t d1 = std::abs(s[i] - opposite(previousTurn, i));
        const int32_t d2 = std::abs(s[i] - opposite(i, last));
        const int32_t mn = d1 < d2 ? d1 : d2, mx = d1 < d2 ? d2 : d1;
        const int64_t limit = int64_t{75} * reference;
        const int32_t value = (int64_t{mn} * 1000 >= limit)
                                  ? mx
                                  : static_cast<int32_t>(int64_t{mn} * mx * 1000 / limit);
        if (value > largest)
            largest = value;
        previousTurn = i;
    }
    return largest;
}

void vrf1dx00(DecoderContext *ctx) {
    VerifyReport &report = ctx->report;
    std::memset(report.grades, 0, sizeof report.grades);
    report.overall = 0;

    DecodeResult &r = ctx->result;
    const int32_t index = gradedIndex(r.symbology);
    // The line decoders' module width estimate is in tenths of a sample of
    // the image they decoded; in tenths of a pixel of the caller's image it
    // is scaled by the sampling step and the work image's resolution.
    const uint32_t flags = ctx->toolbox.workImageFlags;
    int32_t estimate = ctx->linear.moduleEstimate;
    if (ctx->linear.samplingStep == 2)
        estimate *= 2;
    else if (ctx->linear.samplingStep == 0)
        estimate /= 2;
    if ((flags & kHalfResolutionFlags) != 0)
        estimate *= 2;
    else if ((flags & kDoubledFlag) != 0)
        estimate /= 2;
    if (index < 0 || estimate < 20 || estimate > 50 || r.dataLength < 0 ||
        r.dataLength > kSavedDataBytes)
        return;
    LinearRefDecodeFn ref = linear_refDecodeSlot(ctx, index);
    if (ref == nullptr)
        ref = dmyrdc00;

    // The reference decoders write the result: keep everything delivered.
    constexpr size_t kHead = offsetof(DecodeResult, data);
    constexpr size_t kTail = offsetof(DecodeResult, prefixLength);
    uint8_t head[kHead];
    uint8_t data[kSavedDataBytes];
    uint8_t tail[sizeof(DecodeResult) - kTail];
    auto *bytes = reinterpret_cast<uint8_t *>(&r);
    std::memcpy(head, bytes, kHead);
    std::memcpy(data, r.data, static_cast<size_t>(r.dataLength));
    std::memcpy(tail, bytes + kTail, sizeof tail);
    const int32_t savedLength = r.dataLength;
    const ResultGeometry geometry = ctx->toolbox.geometry;
    // The corners are in pixels of the caller's image: sample that one, not
    // a work image the search may still have in place.
    ImageDesc &im = ctx->settings.image;
    const ImageDesc savedImage = im;
    const ToolboxState &tb = ctx->toolbox;
    if (tb.fullImagePixels != nullptr) {
        im.pixels = const_cast<uint8_t *>(tb.fullImagePixels);
        im.width = tb.fullImageWidth;
        im.height = tb.fullImageHeight;
        im.lineDelta = tb.fullImageLineDelta;
    }

    // Scan lines between the left edge line (corner 0 to 3) and the right
    // one (corner 1 to 2), each shortened by a tenth at both ends, lengthened
    // outward by two module widths.
    double c[4][2];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            c[i][j] = r.corners[i][j];
    const double extend = 2.0 * estimate / 10.0;
    int32_t sum = 0;
    for (int k = 0; k < kScans; ++k) {
        const double t = (9.0 + 8.0 * k) / 90.0;
        ScanLine line{};
        double lx = c[0][0] + (c[3][0] - c[0][0]) * t, ly = c[0][1] + (c[3][1] - c[0][1]) * t;
        double rx = c[1][0] + (c[2][0] - c[1][0]) * t, ry = c[1][1] + (c[2][1] - c[1][1]) * t;
        const double len = std::sqrt((rx - lx) * (rx - lx) + (ry - ly) * (ry - ly));
        line.ux = len > 0 ? (rx - lx) / len : 1.0;
        line.uy = len > 0 ? (ry - ly) / len : 0.0;
        line.x0 = lx - line.ux * extend;
        line.y0 = ly - line.uy * extend;
        line.x1 = rx + line.ux * extend;
        line.y1 = ry + line.uy * extend;

        ScanValues v;
        gradeScan(ctx, line, estimate, ref, v);
        int32_t grades[7] = {};
        if (v.contrast > 0) {
            static constexpr int32_t kContrast[5] = {70, 55, 40, 20, 0};
            static constexpr int32_t kModulation[5] = {70, 60, 50, 40, 0};
            static constexpr int32_t kDecodability[5] = {62, 50, 37, 25, 0};
            grades[0] = v.decoded ? 40 : 0;
            grades[1] = gradeHigherBetter(v.contrast, kContrast);
            grades[2] = (v.rmax < 2 * v.rmin) ? 0 : 40;
            grades[3] = (v.edgeContrast * 100 < 15 * v.contrast) ? 0 : 40;
            grades[4] = gradeHigherBetter(v.modulation, kModulation);
            grades[5] = gradeDefects(v.defects);
            grades[6] = gradeHigherBetter(v.decodability, kDecodability);
        } else {
            v = ScanValues{}; // nothing measurable: every value 0
        }
        int32_t scanGrade = grades[0];
        for (int32_t g : grades)
            if (g < scanGrade)
                scanGrade = g;
        const int32_t values[] = {v.contrast,   v.rmin,     v.rmax,         v.edgeContrast,
                                  v.modulation, v.defects,  v.decodability, v.moduleWidth,
                                  v.firstEdge,  v.lastEdge, v.leftQuiet,    v.rightQuiet,
                                  grades[0],    grades[1],  grades[2],      grades[3],
                                  grades[4],    grades[5],  grades[6],      scanGrade};
        for (int a = 0; a < VERIFY_GRADE_COUNT; ++a)
            putValue(report, a, k, values[a]);
        sum += scanGrade;
    }
    report.overall = sum / kScans;

    std::memcpy(bytes, head, kHead);
    std::memcpy(r.data, data, static_cast<size_t>(savedLength));
    std::memcpy(bytes + kTail, tail, sizeof tail);
    ctx->toolbox.geometry = geometry;
    im = savedImage;
}

int32_t vrfcld00(const int32_t *list, int32_t value, int32_t count) {
    int32_t best = 999900;
    for (int32_t i = 0; list != nullptr && i < count; i++) {
        int64_t d = static_cast<int64_t>(list[i]) - value;
        if (d < 0)
            d = -d;
        if (d < best)
            best = static_cast<int32_t>(d);
    }
    return best;
}
