// Specular-reflection detector: measures how much of the image is
// saturated and where, traces the saturated blobs on a sub-sampled map,
// rejects elongated, oversized and off-centre shapes and classifies the
// scene by the grey level around the glare against its amount.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "verify/analysis.h"
#include "verify/analysis_state.h"

namespace {

// Classifies the glare in a grey image and returns a numeric scene code. detectSpecular_run checks
// its arguments, divides the work memory and measures the saturated area, which selects the path:
// large areas, hardly any saturation, the narrow profile or the wide profiles. The blob paths
// sample the bright box into a cell map, trace contours into a word store, reject shapes by size,
// position and elongation, and may end in evaluateGrey. Map cells become image pixels by
// multiplying by the sampling step and adding the box origin.
constexpr int32_t kBadArguments = -1;
constexpr int32_t kNothing = 12;
constexpr int32_t kEmptyMeasure = -5000;
// The histogram begins directly behind this many map bytes; the count is a multiple of four, which
// keeps the counters word aligned.
constexpr int32_t kMaxMapCells = 62500;

// Bounds are inclusive and ordered x0, x1, y0, y1, which matters for the brace initialisers. The
// same type holds image pixels in some places and map cells in others.
struct SpecularBox {
    int32_t x0, x1, y0, y1;
};

// A view without ownership; at() does no bounds check, so callers clamp their coordinates first.
struct Image {
    const uint8_t *pixels;
    int32_t width, height, stride;
    uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<intptr_t>(y) * stride + x]; }
};

// The sampling map and the histogram behind it, and the contour store:
// per blob its point count followed by its points (column in the low 16
// bits, row in the high 16 bits).
struct Work {
    uint8_t *map;
    int32_t *histogram; // 256 counters
    uint32_t *store;
    size_t storeWords;
    size_t used;
    int32_t blobs;
};

// Q10 unit vectors of 0, 3, ..., 87 degrees.
constexpr int16_t kAngles[30][2] = {{1024, 0},  {1023, 54},  {1018, 107}, {1011, 160}, {1002, 213},
                                    {989, 265}, {974, 316},  {956, 367},  {935, 416},  {912, 465},
                                    {887, 512}, {859, 558},  {828, 602},  {796, 644},  {761, 685},
                                    {724, 724}, {685, 761},  {644, 796},  {602, 828},  {558, 859},
                                    {512, 887}, {465, 912},  {416, 935},  {367, 956},  {316, 974},
                                    {265, 989}, {213, 1002}, {160, 1011}, {107, 1018}, {54, 1023}};

// Counts samples at or above the threshold on a grid of the given step and scales the count to
// pixels: 100 hits at step 3 give 900. The box receives the hits' bounds with a margin, or zeros
// when there are none.
int32_t scanBrightRegion(SpecularBox *box, int32_t step, const Image &img, int32_t threshold) {
    int32_t count = 0;
    int32_t minX = img.width, maxX = -1, minY = img.height, maxY = -1;
    for (int32_t y = 0; y < img.height; y += step) {
        const uint8_t *row = img.pixels + static_cast<intptr_t>(y) * img.stride;
        for (int32_t x = 0; x < img.width; x += step) {
            if (row[x] < threshold)
                continue;
            count++;
            minX = std::min<int32_t>(minX, x);
            maxX = std::max<int32_t>(maxX, x);
            minY = std::min<int32_t>(minY, y);
            maxY = std::max<int32_t>(maxY, y);
        }
    }
    if (count == 0) {
        *box = SpecularBox{0, 0, 0, 0};
        return 0;
    }
    // The 10 pixel margin keeps bright samples off the outermost map cells, which
    // buildSaturationMap blanks, unless the glare touches the image border.
    box->x0 = minX < 10 ? 0 : minX - 10;
    box->y0 = minY < 10 ? 0 : minY - 10;
    box->x1 = std::min<int32_t>(maxX + 10, img.width - 1);
    box->y1 = std::min<int32_t>(maxY + 10, img.height - 1);
    return count * step * step;
}

void buildSaturationMap(uint8_t *map, const Image &img, const SpecularBox &box, int32_t cols,
                        int32_t rows, int32_t step) {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            // Blank edge cells close each blob inside the map. The test here is above 250 while
            // the area scan accepts 250 itself, so a nonzero area can still give a map without
            // blobs.
            const bool edge = r == 0 || c == 0 || r == rows - 1 || c == cols - 1;
            map[r * cols + c] = !edge && img.at(box.x0 + c * step, box.y0 + r * step) > 250 ? 1 : 0;
        }
}

// (row, column) steps of the eight directions.
constexpr int8_t kStep[8][2] = {{1, -1}, {1, 0},  {1, 1},   {0, 1},
                                {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};

// Cells outside the map read as unset, so the tracer can probe neighbours without checking bounds
// itself.
bool setCell(const uint8_t *map, int32_t cols, int32_t rows, int32_t r, int32_t c) {
    return r >= 0 && c >= 0 && r < rows && c < cols && map[r * cols + c] != 0;
}

// Follows the boundary of the blob whose first cell in scan order is
// (r0, c0); appends its points to the store. False when the store is full.
bool traceBlobContour(Work &w, const uint8_t *map, int32_t cols, int32_t rows, int32_t r0,
                      int32_t c0) {
    if (w.used + 1 > w.storeWords)
        return false;
    // The count slot is reserved before the points and filled in at the end, when the length is
    // known.
    const size_t header = w.used++;
    uint32_t n = 0;
    // The start is the first cell in scan order, so its left and upper neighbours are unset.
    // Starting with direction 2 makes the search begin at 0, down-left.
    int32_t r = r0, c = c0, last = 2, first = -1;
    // A boundary visits each cell at most four times.
    const size_t limit = 4 * static_cast<size_t>(cols) * static_cast<size_t>(rows) + 8;
    for (size_t steps = 0; steps < limit; ++steps) {
        int32_t dir = -1;
        // The search starts two directions before the last move and turns on from there, which
        // keeps the path on the outer boundary; k = 4, straight back, is tried last.
        for (int32_t k = -2; k <= 4; ++k) {
            const int32_t d = (last + k + 8) & 7;
            if (setCell(map, cols, rows, r + kStep[d][0], c + kStep[d][1])) {
                dir = d;
                break;
            }
        }
        // Reaching the start is not enough to stop, since a blob pinched there is passed more than
        // once. The trace ends when it would leave the start in its first direction again.
        if (r == r0 && c == c0 && n > 0 && dir == first)
            break;
        if (w.used >= w.storeWords)
            return false;
        // A map has at most 62500 cells, so row and column both fit in 16 bits.
        w.store[w.used++] = static_cast<uint32_t>(c) | static_cast<uint32_t>(r) << 16;
        n++;
        // An isolated cell has no neighbour to follow and is stored as a single point.
        if (dir < 0)
            break;
        if (first < 0)
            first = dir;
        r += kStep[dir][0];
        c += kStep[dir][1];
        last = dir;
    }
    w.store[header] = n;
    return true;
}

// Marks every cell of the 8-connected blob at (r, c) with 2 (span fill
// with a fixed stack of segments in the spare map memory).
bool fillBlob(uint8_t *map, int32_t cols, int32_t rows, int32_t r, int32_t c, int32_t *stack,
              int32_t capacity) {
    int32_t top = 0;
    stack[top++] = r;
    stack[top++] = c;
    while (top > 0) {
        // Seeds are pushed row first, so the column comes off first.
        const int32_t sc = stack[--top];
        const int32_t sr = stack[--top];
        uint8_t *row = map + sr * cols;
        // Another span may have filled this cell after it was pushed.
        if (row[sc] != 1)
            continue;
        int32_t left = sc, right = sc;
        while (left > 0 && row[left - 1] == 1)
            --left;
        while (right + 1 < cols && row[right + 1] == 1)
            ++right;
        for (int32_t x = left; x <= right; ++x)
            row[x] = 2;
        for (int32_t nr = sr - 1; nr <= sr + 1; nr += 2) {
            if (nr < 0 || nr >= rows)
                continue;
            const uint8_t *next = map + nr * cols;
            // Going one cell past both ends of the span makes the fill 8-connected.
            for (int32_t x = std::max<int32_t>(left - 1, 0);
                 x <= std::min<int32_t>(right + 1, cols - 1); ++x) {
                // One seed per run is enough, because popping it widens the span both ways. The
                // first column looked at is seeded even if its left neighbour is set, as that
                // neighbour lies outside this range.
                if (next[x] != 1 || (x > 0 && x > left - 1 && next[x - 1] == 1))
                    continue;
                if (top + 2 > capacity)
                    return false;
                stack[top++] = nr;
                stack[top++] = x;
            }
        }
    }
    return true;
}

// Traces every blob of the map once; false when the contour store or the
// fill stack ran out.
bool traceAllBlobs(Work &w, uint8_t *map, int32_t cols, int32_t rows) {
    w.used = 0;
    w.blobs = 0;
    // The map memory holds 62500 cells, then 1024 bytes of counters, then the fill stack from byte
    // 63524 to the end of kSpecularMapBytes.
    const size_t histEnd = kMaxMapCells + 256 * sizeof(int32_t);
    int32_t *stack = reinterpret_cast<int32_t *>(map + histEnd);
    const int32_t capacity = static_cast<int32_t>((kSpecularMapBytes - histEnd) / sizeof(int32_t));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            if (map[r * cols + c] != 1)
                continue;
            // Tracing comes before filling, and filling turns the cells to 2 so that the scan does
            // not start on this blob again. Holes therefore get no contour of their own.
            if (!traceBlobContour(w, map, cols, rows, r, c))
                return false;
            if (!fillBlob(map, cols, rows, r, c, stack, capacity))
                return false;
            w.blobs++;
        }
    return true;
}

// Points into the contour store without copying, so it is valid until traceAllBlobs runs again.
struct Blob {
    const uint32_t *points;
    int32_t n;
};

// Records differ in length, so the walk starts at the first one; index must be below w.blobs.
Blob blobAt(const Work &w, int32_t index) {
    size_t at = 0;
    for (int32_t i = 0; i < index; ++i)
        at += 1 + w.store[at];
    return Blob{w.store + at + 1, static_cast<int32_t>(w.store[at])};
}

int32_t px(uint32_t p) {
    return static_cast<int32_t>(p & 0xFFFFu);
}
int32_t py(uint32_t p) {
    return static_cast<int32_t>(p >> 16);
}

// Blob measure: extra 1 for the large-area steps, 2 for the small-area ones.
int32_t blobMeasure(const Blob &b, int32_t extra) {
    if (b.n == 0)
        return kEmptyMeasure;
    if (b.n == 1)
        return 1;
    int64_t s = 0;
    for (int32_t i = 0; i + 1 < b.n; ++i)
        s += int64_t{py(b.points[i])} * px(b.points[i + 1]) -
             int64_t{py(b.points[i + 1])} * px(b.points[i]);
    // The scale is 1024 units per map cell: callers shift right by 10 and multiply by the squared
    // step to get pixels. The 64-bit sum is clamped to the 32-bit result.
    const int64_t m = (b.n + s + extra) * 512;
    return static_cast<int32_t>(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
}

SpecularBox contourBoundingBox(const Blob &b) {
    SpecularBox box{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (int32_t i = 0; i < b.n; ++i) {
        box.x0 = std::min<int32_t>(box.x0, px(b.points[i]));
        box.x1 = std::max<int32_t>(box.x1, px(b.points[i]));
        box.y0 = std::min<int32_t>(box.y0, py(b.points[i]));
        box.y1 = std::max<int32_t>(box.y1, py(b.points[i]));
    }
    if (b.n == 0)
        box = SpecularBox{0, 0, 0, 0};
    return box;
}

// Projects the points on 30 axis pairs, 3 degrees apart, and keeps the extents of the smallest
// enclosing rectangle; 87 degrees is far enough because a quarter turn merely swaps the axes.
// Extents are Q10 cells in no order of length, so callers test both ways round. Fewer than two
// points give zeros.
void minAreaRectExtents(int32_t *extentA, int32_t *extentB, const Blob &b) {
    *extentA = *extentB = 0;
    if (b.n < 2)
        return;
    int64_t best = -1;
    for (const auto &angle : kAngles) {
        const int32_t cs = angle[0], sn = angle[1];
        int32_t minU = INT32_MAX, maxU = INT32_MIN, minV = INT32_MAX, maxV = INT32_MIN;
        for (int32_t i = 0; i < b.n; ++i) {
            const int32_t x = px(b.points[i]), y = py(b.points[i]);
            const int32_t u = y * cs - x * sn, v = y * sn + x * cs;
            minU = std::min<int32_t>(minU, u);
            maxU = std::max<int32_t>(maxU, u);
            minV = std::min<int32_t>(minV, v);
            maxV = std::max<int32_t>(maxV, v);
        }
        const int64_t area = int64_t{(maxU - minU) >> 5} * ((maxV - minV) >> 5);
        if (best < 0 || area < best) {
            best = area;
            *extentA = maxV - minV;
            *extentB = maxU - minU;
        }
    }
}

// Returns the 70th percentile of the greys below 200 around the window, which is given in units of
// scale pixels from the box origin and widened by 40 pixels. It returns 200 when dark samples are
// missing or fewer than five times the light ones (200 to 249). Those early returns leave *bright
// untouched, so callers must initialise it.
int32_t greyPercentileAround(int32_t *bright, const Image &img, const SpecularBox &box,
                             int32_t scale, const SpecularBox &window, int32_t *hist) {
    const int32_t x0 = std::max<int32_t>(box.x0 + scale * window.x0 - 40, 0);
    const int32_t x1 = std::min<int32_t>(box.x0 + scale * window.x1 + 40, img.width - 1);
    const int32_t y0 = std::max<int32_t>(box.y0 + scale * window.y0 - 40, 0);
    const int32_t y1 = std::min<int32_t>(box.y0 + scale * window.y1 + 40, img.height - 1);
    if (x0 > x1 || y0 > y1)
        return 200;
    std::memset(hist, 0, 200 * sizeof(int32_t));
    int32_t below = 0, light = 0, saturated = 0;
    for (int32_t y = y0; y <= y1; y += 3)
        for (int32_t x = x0; x <= x1; x += 3) {
            const int32_t v = img.at(x, y);
            if (v < 200) {
                hist[v]++;
                below++;
            } else if (v < 250) {
                light++;
            } else {
                saturated++;
            }
        }
    if (below == 0 || below < 5 * light)
        return 200;
    *bright = 9 * saturated;
    int64_t acc = 0;
    for (int32_t k = 0; k <= 200; ++k) {
        // acc counts samples darker than k, so with 100 dark samples the answer is the first k
        // that has at least 70 below it.
        if (100 * acc >= int64_t{70} * below)
            return k;
        if (k < 200)
            acc += hist[k];
    }
    return 200;
}

struct BandPoint {
    int32_t x, y;
};

// Searches up to 200 rows, 3 pixels apart, above or below the window for the 26 consecutive rows
// with the highest mean grey, using columns within 40 pixels of the window centre. The window must
// come from the step-3 map. With fewer than 26 rows it returns 0 and leaves point->y at -1.
int32_t brightestBand(BandPoint *point, const SpecularBox &box, const SpecularBox &window,
                      const Image &img, bool above) {
    const int32_t centre = box.x0 + 3 * ((window.x0 + window.x1) >> 1);
    const int32_t c0 = std::max<int32_t>(centre - 40, 0),
                  c1 = std::min<int32_t>(centre + 40, img.width - 1);
    int32_t r0, r1;
    if (above) {
        r1 = box.y0 + 3 * window.y0;
        r0 = r1 - 597;
    } else {
        r0 = box.y0 + 3 * window.y1;
        r1 = r0 + 597;
    }
    r0 = std::max<int32_t>(r0, 0);
    r1 = std::min<int32_t>(r1, img.height - 1);
    point->x = centre;
    point->y = -1;
    constexpr int32_t kRun = 26;
    int32_t values[200];
    int32_t n = 0;
    for (int32_t r = r0; r <= r1 && n < 200; r += 3) {
        int32_t sum = 0, count = 0;
        bool saturated = false;
        for (int32_t c = c0; c <= c1; c += 3) {
            const int32_t v = img.at(c, r);
            if (v >= 250)
                saturated = true;
            else if (v < 200) {
                sum += v;
                count++;
            }
        }
        // One saturated sample makes the row so negative that a run containing it loses to any run
        // without one.
        values[n++] = saturated ? -100000 : count > 0 ? sum / count : 0;
    }
    if (n < kRun || c0 > c1)
        return 0;
    int64_t run = 0;
    for (int32_t i = 0; i < kRun; ++i)
        run += values[i];
    int64_t best = run;
    int32_t bestStart = 0;
    for (int32_t i = kRun; i < n; ++i) {
        run += values[i] - values[i - kRun];
        if (run > best) {
            best = run;
            bestStart = i - kRun + 1;
        }
    }
    // 26 rows at a spacing of 3 span 75 pixels, so 37 leads to the middle of the run.
    point->y = r0 + 3 * bestStart + 37;
    return static_cast<int32_t>(best / kRun);
}

// s is the grey level and b the glare amount in pixels. With b = 1000 the third band applies: s =
// 95 gives 41, s = 90 gives 60 and s = 80 gives 33.
int32_t classifyReflection(int32_t s, int32_t b) {
    if (b > 30000)
        return 10;
    if (b >= 6501)
        return s > 150 ? 41 : 33;
    // The 41 region lies inside the 60 region because c41 is larger than c60, so it must be tested
    // first.
    auto band = [&](int32_t k, int32_t slope, int32_t c41, int32_t c60) {
        if (k * b < slope * s - c41)
            return 41;
        if (k * b < slope * s - c60)
            return 60;
        return 33;
    };
    if (b >= 4280)
        return band(20, 2220, 203000, 180800);
    if (b >= 2020)
        return band(12, 2260, 242440, 219840);
    if (b >= 779)
        return band(31, 1241, 83818, 71408);
    return band(31, 383, 9192, 5362);
}

// Step 7: the grey level around the window (map cells of the step-3 map)
// against the amount of saturation.
int32_t evaluateGrey(const Image &img, const SpecularBox &box, const SpecularBox &window,
                     int32_t mode, int32_t *hist) {
    int32_t b = 0;
    const int32_t g1 = greyPercentileAround(&b, img, box, 3, window, hist);
    BandPoint above{}, below{};
    const int32_t va = brightestBand(&above, box, window, img, true);
    const int32_t vb = brightestBand(&below, box, window, img, false);
    // The brighter of the two bands supplies a second grey reading; a y of -1 means that band was
    // too short, and g2 stays 0.
    const BandPoint p = va > vb ? above : below;
    int32_t g2 = 0;
    if (p.y >= 0) {
        int32_t unused = 0;
        // The point is already in image pixels, so a zero origin and scale 1 make the reading
        // cover 40 pixels on either side of it.
        const SpecularBox origin{0, 0, 0, 0};
        const SpecularBox square{p.x, p.x, p.y, p.y};
        g2 = greyPercentileAround(&unused, img, origin, 1, square, hist);
    }
    const int32_t s = std::max<int32_t>(g1, g2);
    if (mode != 3)
        return classifyReflection(s, b);
    // Mode 3 answers just 41 or 33. The grey needed for 41 rises with the glare in joined
    // segments: above 90 at b = 0, 100 at 1500, 116 at 3000 and 132 from 5700 on.
    const int64_t k = int64_t{1500} * s;
    if ((b <= 1500 && 10 * b < k - 135000) ||
        (b > 1500 && b <= 3000 && 16 * (b - 1500) < k - 150000) ||
        (b > 3000 && b <= 5700 && 16 * (b - 3000) < int64_t{2700} * s - 313200) ||
        (b > 5700 && s > 132))
        return 41;
    return 33;
}

SpecularBox widenedBox(const SpecularBox &b, int32_t byX, int32_t byY, int32_t cols, int32_t rows) {
    return SpecularBox{std::max<int32_t>(b.x0 - byX, 0), std::min<int32_t>(b.x1 + byX, cols - 1),
                       std::max<int32_t>(b.y0 - byY, 0), std::min<int32_t>(b.y1 + byY, rows - 1)};
}

// Covers both blobs and widens each side by the larger blob width or height, clamped to the map.
SpecularBox unionWindow(const SpecularBox &a, const SpecularBox &b, int32_t cols, int32_t rows) {
    const SpecularBox u{std::min<int32_t>(a.x0, b.x0), std::max<int32_t>(a.x1, b.x1),
                        std::min<int32_t>(a.y0, b.y0), std::max<int32_t>(a.y1, b.y1)};
    return widenedBox(u, std::max<int32_t>(a.x1 - a.x0, b.x1 - b.x0),
                      std::max<int32_t>(a.y1 - a.y0, b.y1 - b.y0), cols, rows);
}

// The 64-bit products avoid overflow. A zero extent against a nonzero one counts as elongated, two
// zeros do not.
bool elongated5(int32_t a, int32_t b) {
    return 5 * int64_t{b} < a || 5 * int64_t{a} < b;
}
bool elongated4(int32_t a, int32_t b) {
    return 4 * int64_t{b} < a || 4 * int64_t{a} < b;
}

// Largest and second largest blob by the small-area measure.
struct Ranked {
    // Index -1 means there is no such blob; callers check second before using it.
    int32_t first = -1, second = -1;
    int32_t firstMeasure = kEmptyMeasure, secondMeasure = kEmptyMeasure;
};

// Equal measures keep the earlier blob in front, and a displaced leader moves down to second
// place.
Ranked rankBlobs(const Work &w) {
    Ranked r;
    size_t at = 0;
    for (int32_t i = 0; i < w.blobs; ++i) {
        const Blob b{w.store + at + 1, static_cast<int32_t>(w.store[at])};
        at += 1 + w.store[at];
        const int32_t m = blobMeasure(b, 2);
        if (r.first < 0 || m > r.firstMeasure) {
            r.second = r.first;
            r.secondMeasure = r.firstMeasure;
            r.first = i;
            r.firstMeasure = m;
        } else if (r.second < 0 || m > r.secondMeasure) {
            r.second = i;
            r.secondMeasure = m;
        }
    }
    return r;
}

// Horizontal and vertical distance of two boxes' centres.
void centreOffsets(const SpecularBox &a, const SpecularBox &b, int32_t *dx, int32_t *dy) {
    *dx = std::abs((a.x0 + a.x1 - b.x0 - b.x1) / 2);
    *dy = std::abs((a.y0 + a.y1 - b.y0 - b.y1) / 2);
}

// True when the blob lies wholly more than 200 pixels left or right of the centre column cx, while
// the bright box is larger than 600 by 300 and reaches within 149 pixels of that column.
bool offCentreWide(const SpecularBox &box, const SpecularBox &blob, int32_t scale, int32_t cx,
                   int32_t w, int32_t h) {
    return (box.x0 + scale * blob.x1 < cx - 200 || cx + 200 < box.x0 + scale * blob.x0) &&
           cx + 149 >= box.x0 && box.x1 >= cx - 149 && w > 600 && h > 300;
}

// Step 3: little or no saturation.
int32_t littleSaturation(const Image &img, int32_t profile) {
    if (profile != 1 && profile != 310)
        return kNothing;
    SpecularBox box{}, unused{};
    // With hardly any saturation the threshold drops to 100. The region must have a moderate size,
    // and more than half of its area must also reach 130.
    const int32_t n = scanBrightRegion(&box, 3, img, 100);
    const int32_t o = box.x1 - box.x0 + 1, p = box.y1 - box.y0 + 1;
    if (n >= 101 && n <= 19999 && o < 400 && o > 35 && p > 35 && p < 300 &&
        n < 2 * scanBrightRegion(&unused, 3, img, 130)) {
        if (box.x0 - 20 >= 0)
            box.x0 -= 20;
        if (box.y0 - 20 >= 0)
            box.y0 -= 20;
        if (box.x1 + 20 < img.width)
            box.x1 += 20;
        if (box.y1 + 20 < img.height)
            box.y1 += 20;
        // Staying 3 pixels inside the image keeps the four neighbours read below within bounds.
        const int32_t ya = std::max<int32_t>(box.y0, 3);
        const int32_t yb = std::min<int32_t>(box.y0 + 3 * ((box.y1 - box.y0) / 3), img.height - 4);
        const int32_t xa = std::max<int32_t>(box.x0, 3);
        const int32_t xb = std::min<int32_t>(box.x0 + 3 * ((box.x1 - box.x0) / 3), img.width - 4);
        int32_t peaks = 0;
        for (int32_t y = ya; y <= yb; ++y)
            for (int32_t x = xa; x <= xb; ++x) {
                const int32_t v = img.at(x, y);
                if (v <= 99)
                    continue;
                const int32_t m = std::max<int32_t>(
                    {img.at(x - 3, y), img.at(x + 3, y), img.at(x, y - 3), img.at(x, y + 3)});
                // A peak is at least 20 levels brighter than all four neighbours 3 pixels away;
                // the 25th one settles the answer as 42.
                if (v - m > 19 && ++peaks > 24)
                    return 42;
            }
    }
    return 52;
}

// Step 5: the narrow frame with some saturation.
int32_t narrowFrame(const Image &img, const SpecularBox &box, int32_t *hist) {
    const int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (h + 1 > 390 || w + 1 > 250)
        return 32;
    SpecularBox win = box;
    // Widening stops at sizes that stay within the limits above: 329 + 60 = 389 rows and 189 + 60
    // = 249 columns.
    if (h + 1 <= 329) {
        win.y0 = std::max<int32_t>(win.y0 - 30, 0);
        win.y1 = std::min<int32_t>(win.y1 + 30, img.height - 1);
    }
    if (w + 1 <= 189) {
        win.x0 = std::max<int32_t>(win.x0 - 30, 0);
        win.x1 = std::min<int32_t>(win.x1 + 30, img.width - 1);
    }
    std::memset(hist, 0, 256 * sizeof(int32_t));
    int32_t n = 0, bright = 0;
    for (int32_t y = win.y0; y <= win.y1; y += 2)
        for (int32_t x = win.x0; x <= win.x1; x += 2) {
            const int32_t v = img.at(x, y);
            if (v > 199) {
                bright += v > 249;
            } else {
                hist[v]++;
                n++;
            }
        }
    if (n == 0)
        return 41;
    // m becomes the 70th percentile of the greys up to 199. The loop breaks by k = 200 at the
    // latest, when all n samples are counted.
    int32_t m = 250;
    int64_t acc = 0;
    for (int32_t k = 0; k <= 250; ++k) {
        if (100 * acc >= int64_t{70} * n) {
            m = k;
            break;
        }
        if (k < 256)
            acc += hist[k];
    }
    // One sample stands for 2 by 2 pixels. The grey needed for glare depends on this amount: at b
    // = 500 the test is 12500 < 479 * m - 11240, true from m = 50.
    const int64_t b = 4 * int64_t{bright};
    bool glare;
    if (b >= 6501)
        glare = m > 140;
    else if (b >= 4300)
        glare = 43 * b < 2200 * m - 28500;
    else if (b >= 1296)
        glare = m > 97;
    else if (b >= 1036)
        glare = 3 * b < 52 * m - 1156;
    else if (b >= 816)
        glare = 9 * b < 220 * m - 8716;
    else if (b >= 700)
        glare = 116 * m + 2139 >= 13 * b;
    else if (b >= 221)
        glare = 25 * b < 479 * m - 11240;
    else if (b >= 130)
        glare = 8 * b - 1040 < 91 * m - 2457;
    else
        glare = m > 26;
    return glare ? 41 : 33;
}

} // namespace

// Returns -1 for unusable arguments, 12 when nothing can be classified, 31 for thin shapes, 32 for
// an oversized region and 38 for off-centre glare; the other codes come from area and grey level.
// With secondWork the map goes there and all of work holds contours, otherwise work is split
// between both.
int32_t detectSpecular_run(const uint8_t *image, int32_t width, int32_t height, int32_t stride,
                           uint8_t *work, size_t workBytes, uint8_t *secondWork, size_t secondBytes,
                           int32_t profile) {
    if (image == nullptr || work == nullptr || width < 301 || height < 301 || height > 960 ||
        stride > 1280 || stride < width)
        return kBadArguments;
    if (profile != 0 && profile != 1 && profile != 2 && profile != 310 && profile != 4270)
        return kBadArguments;
    Work w{};
    uint8_t *storeBytes;
    size_t storeSize;
    if (secondWork != nullptr) {
        if (secondBytes < kSpecularMapBytes)
            return kBadArguments;
        w.map = secondWork;
        storeBytes = work;
        storeSize = workBytes;
    } else {
        if (workBytes < kSpecularMapBytes)
            return kBadArguments;
        w.map = work;
        storeBytes = work + kSpecularMapBytes;
        storeSize = workBytes - kSpecularMapBytes;
    }
    // Word alignment of the map's histogram and the store.
    const uintptr_t mapAddr = reinterpret_cast<uintptr_t>(w.map);
    const uintptr_t storeAddr = reinterpret_cast<uintptr_t>(storeBytes);
    if ((mapAddr & 3u) != 0)
        return kBadArguments;
    // The store may begin at any address, so up to 3 bytes are skipped, for example 3 when the
    // address ends in binary 01. The map cannot be shifted this way and is rejected when
    // misaligned.
    const size_t skip = (4 - (storeAddr & 3u)) & 3u;
    if (storeSize < skip + 4)
        return kBadArguments;
    w.histogram = reinterpret_cast<int32_t *>(w.map + kMaxMapCells);
    w.store = reinterpret_cast<uint32_t *>(storeBytes + skip);
    w.storeWords = (storeSize - skip) / 4;

    // Profile 0 selects by width: up to 640 pixels the narrow profile 4270, above that 310.
    if (profile == 0)
        profile = width <= 640 ? 4270 : 310;
    const bool wide = profile != 4270;
    const Image img{image, width, height, stride};
    SpecularBox box{};
    int32_t area = scanBrightRegion(&box, wide ? 3 : 2, img, 250);
    const int32_t bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    const int32_t cx = width / 2, cy = height / 2;

    if (area > 22000) {
        // Step 2: large saturated areas.
        if (profile == 1 && area > 72000)
            return (2 * (bw + 1) < stride && 3 * (bh + 1) < stride && bw * bh < 3 * area) ? 11 : 51;
        // Compact means at least 72000 pixels of glare, or glare filling at least a fifth of its
        // box. Scattered glare is tested for thin streaks below.
        const bool compact = area > 71999 || 5 * area >= bw * bh;
        if (compact && 3 * bh < bw && bw > 400 && box.y1 >= height - 4)
            return 11;
        const int32_t cols = (bw + 1) / 5, rows = (bh + 1) / 5;
        if (cols <= 0 || rows <= 0 || int64_t{cols} * rows > kMaxMapCells)
            return kNothing;
        buildSaturationMap(w.map, img, box, cols, rows, 5);
        if (!traceAllBlobs(w, w.map, cols, rows) || w.blobs == 0)
            return kNothing;
        int32_t best = -1, bestMeasure = kEmptyMeasure;
        size_t at = 0;
        for (int32_t i = 0; i < w.blobs; ++i) {
            const Blob b{w.store + at + 1, static_cast<int32_t>(w.store[at])};
            at += 1 + w.store[at];
            if (!compact) {
                int32_t a = 0, e = 0;
                minAreaRectExtents(&a, &e, b);
                // Extents are Q10 cells of 5 pixels. The wide limits are 90 cells (450 pixels)
                // long and under 13 cells (65 pixels) across; the narrow ones are 60 cells long
                // and under about 8.7 across.
                const bool thin = wide ? ((a >= 92161 && e < 13312) || (e > 92160 && a < 13312))
                                       : ((3 * a >= 184321 && 3 * e < 26624) ||
                                          (3 * e > 184320 && 3 * a <= 26623));
                if (thin)
                    return 31;
            }
            const int32_t m = blobMeasure(b, 1);
            if (best < 0 || m > bestMeasure) {
                best = i;
                bestMeasure = m;
            }
        }
        const SpecularBox bb = contourBoundingBox(blobAt(w, best));
        bool skipLargeTest = false;
        if (!wide) {
            // The narrow profile checks the vertical position: the blob must not lie wholly more
            // than 110 pixels above or below the middle row.
            if (box.y0 + 5 * bb.y1 < cy - 110 || cy + 110 < box.y0 + 5 * bb.y0)
                return 38;
        } else {
            if (offCentreWide(box, bb, 5, cx, bw, bh))
                return 38;
            // 22528000 / 1024 is 22000, so this asks whether the largest blob alone stays within
            // the large-area limit. If so, its own area replaces the scanned one and steers the
            // steps below.
            if (area <= 44000) {
                if (int64_t{25} * bestMeasure <= 22528000)
                    area = (bestMeasure >> 10) * 25;
                else
                    skipLargeTest = true;
            }
        }
        if (!skipLargeTest && area > 72000)
            return 11;
    }

    // Reached with little glare from the start, or after the large-area step has reduced area to
    // that of one blob.
    if (area < (wide ? 80 : 40))
        return littleSaturation(img, profile);
    if (!wide)
        return narrowFrame(img, box, w.histogram);

    // Steps 4 and 6: the wide profiles.
    const bool moderate = area >= 200 && area <= 3700;
    // 562500 is 62500 cells of 3 by 3 pixels, the most the map can hold.
    const int64_t extent = moderate ? int64_t{bh + 1} * (bw + 1) : int64_t{bw + 2} * (bh + 2);
    if (extent > 562500)
        return 32;
    const int32_t cols = (bw + 1) / 3, rows = (bh + 1) / 3;
    if (cols <= 0 || rows <= 0 || int64_t{cols} * rows > kMaxMapCells)
        return moderate ? 52 : kNothing;
    buildSaturationMap(w.map, img, box, cols, rows, 3);
    if (!traceAllBlobs(w, w.map, cols, rows))
        return kNothing;
    if (w.blobs == 0)
        return moderate ? 52 : kNothing;
    const Ranked ranked = rankBlobs(w);
    const int32_t largest = ranked.firstMeasure, second = ranked.secondMeasure;
    // Area of the largest blob in pixels, 9 per cell at step 3.
    const int32_t e = (largest >> 10) * 9;
    const Blob lb = blobAt(w, ranked.first);
    const SpecularBox lbox = contourBoundingBox(lb);
    int32_t la = 0, lbExt = 0;
    minAreaRectExtents(&la, &lbExt, lb);
    SpecularBox sbox{0, 0, 0, 0};
    int32_t sa = 0, sbExt = 0;
    if (ranked.second >= 0) {
        const Blob sb = blobAt(w, ranked.second);
        sbox = contourBoundingBox(sb);
        minAreaRectExtents(&sa, &sbExt, sb);
    }
    // The second blob matters when it has at least 40 percent of the largest one's measure. The
    // flag also guards dx and dy, which mean nothing without a second blob.
    const bool bigSecond = ranked.second >= 0 && 5 * int64_t{second} >= 2 * int64_t{largest};
    int32_t dx = 0, dy = 0;
    centreOffsets(lbox, sbox, &dx, &dy);
    SpecularBox window;
    int32_t mode;

    if (moderate) {
        // 9216 is nine cells of 1024 units; a smaller largest blob is ignored.
        if (largest < 9216)
            return kNothing;
        // Between 201 and 2999 pixels, a blob more than five times as long as wide and over twice
        // as tall as broad is taken as a vertical streak.
        const bool eRange = e >= 201 && e <= 2999;
        if (eRange && elongated5(la, lbExt) && 2 * (lbox.x1 - lbox.x0) < lbox.y1 - lbox.y0)
            return 31;
        if (bigSecond && eRange && elongated5(sa, sbExt) &&
            2 * (sbox.x1 - sbox.x0) < sbox.y1 - sbox.y0)
            return 31;
        // Two blobs lying more beside than above each other share one window if their centres are
        // near: with a stride of 1280, dx must be below 80 cells, or 240 pixels.
        if (bigSecond && dy < dx && 48 * dx < 3 * stride) {
            window = unionWindow(lbox, sbox, cols, rows);
            mode = 2;
        } else {
            window = widenedBox(lbox, (lbox.x1 - lbox.x0) / 2, (lbox.y1 - lbox.y0) / 2, cols, rows);
            mode = profile == 2 ? 1 : 3;
        }
        return evaluateGrey(img, box, window, mode, w.histogram);
    }

    if (largest <= 9215)
        return kNothing;
    if (e > 5000 && offCentreWide(box, lbox, 3, cx, bw, bh))
        return 38;
    // The larger glare allows twice the distance, below 160 cells at a stride of 1280, but demands
    // a flatter arrangement.
    const bool sideBySide = bigSecond && 5 * dy < 2 * dx && 24 * dx < 3 * stride;
    if (!sideBySide || profile == 1) {
        window = widenedBox(lbox, (lbox.x1 - lbox.x0) / 2, (lbox.y1 - lbox.y0) / 2, cols, rows);
        // Profile 1, and 310 without a side-by-side pair, finish here and so skip the elongation
        // tests that follow.
        if (profile == 1 || profile == 310)
            return evaluateGrey(img, box, window, 3, w.histogram);
    } else {
        window = unionWindow(lbox, sbox, cols, rows);
    }
    // The limits are 150 cells (450 pixels) long and under 22 cells (66 pixels) across, or a ratio
    // above four with a blob of 1001 to 9999 pixels.
    if ((la >= 153601 && lbExt < 22528) || (lbExt > 153600 && la < 22528) ||
        (elongated4(la, lbExt) && e >= 1001 && e <= 9999))
        return 31;
    mode = 1;
    if (sideBySide) {
        // The second blob is tested from 112 cells up to but not including 1112, about 1000 to
        // 10000 pixels.
        if (elongated4(sa, sbExt) && second >= 114688 && second < 114688 + 1024000)
            return 31;
        mode = 2;
    }
    return evaluateGrey(img, box, window, mode, w.histogram);
}
