// The projection-profile test of a half-size image: along columns, then
// along rows, it looks for lines that cross a long regular pattern of wide
// elements (a large, coarse symbol). The decode driver runs a quarter-size
// pass when it finds one.
#include <cstdlib>
#include <cstring>

#include "frame/dpm_api.h"

namespace {

constexpr int32_t kMaxLines = 400;
constexpr int32_t kProfileWords = 5000;
constexpr int32_t kNoWidth = 9999;

struct Band {
    const uint8_t *pixels;
    int32_t width, height, lineDelta;
    int32_t *profile; // max(width, height) words (at least 1,280)
};

struct LineResult {
    int32_t width; // element width, -1 without a pattern
    int32_t run;   // longest run
    int32_t transitions;
    int32_t strongest; // strongest derivative / (3 h)
};

// One line of the band analyser: a 3-pixel-wide projection along the line,
// its derivative at every `step`-th position and the run of regular
// element widths. 1 pattern, 0 none, -1 when the band leaves the image or
// the step is not along one axis.
int32_t analyseProfileBand(const Band &b, int32_t x0, int32_t y0, int32_t n, int32_t stepX,
                           int32_t stepY, int32_t h, int32_t t, LineResult *out) {
    *out = LineResult{-1, 0, 0, 0};
    if ((stepX > 0) == (stepY > 0) || stepX < 0 || stepY < 0 || h < 1 || n < 1)
        return -1;
    const bool alongX = stepX > 0;
    const int32_t step = alongX ? stepX : stepY;
    const int32_t lengthLimit = b.width > b.height ? b.width : b.height;
    const int32_t limit = lengthLimit < 1280 ? 1280 : lengthLimit;
    const int32_t total = n + 2 * h;
    if (total > limit)
        return -1;
    // Across the line: the pixel and its two neighbours.
    const int32_t first = (alongX ? x0 : y0) - h;
    const int32_t last = first + total - 1;
    const int32_t across = alongX ? y0 : x0;
    const int32_t extent = alongX ? b.width : b.height;
    const int32_t acrossExtent = alongX ? b.height : b.width;
    if (first < 0 || last >= extent || across < 1 || across + 1 >= acrossExtent)
        return -1;
    std::memset(b.profile, 0, sizeof(int32_t) * static_cast<size_t>(limit));
    for (int32_t i = 0; i < total; ++i) {
        const int32_t p = first + i;
        int32_t sum = 0;
        for (int32_t k = -1; k <= 1; ++k) {
            const int32_t x = alongX ? p : across + k;
            const int32_t y = alongX ? across + k : p;
            sum += b.pixels[static_cast<intptr_t>(y) * b.lineDelta + x];
        }
        b.profile[i] = sum;
    }
    const int32_t *P = b.profile + h; // P[0] is the start
    const int64_t edgeLevel = 3 * int64_t{h} * t;
    int64_t strongest = 0;
    int32_t lastSign = 0, lastPos = 0, run = 0, longest = 0, transitions = 0;
    // Three smallest widths of the current segment of the tracker.
    int32_t small[3] = {kNoWidth, kNoWidth, kNoWidth};
    int32_t m = kNoWidth;
    auto closeSegment = [&]() {
        if (small[2] < m)
            m = small[2];
        small[0] = small[1] = small[2] = kNoWidth;
    };
    auto track = [&](int32_t w) {
        for (int32_t k = 0; k < 3; ++k) {
            if (w < small[k]) {
                for (int32_t j = 2; j > k; --j)
                    small[j] = small[j - 1];
                small[k] = w;
                break;
            }
        }
    };
    for (int32_t k = 0; k < n; k += step) {
        int64_t d = 0;
        for (int32_t i = 1; i <= h; ++i)
            d += P[k + i] - P[k - i];
        const int64_t mag = d < 0 ? -d : d;
        if (mag > strongest)
            strongest = mag;
        if (mag < edgeLevel)
            continue;
        const int32_t sign = d < 0 ? -1 : 1;
        if (lastSign == 0) {
            lastSign = sign;
            lastPos = k;
            run = 1;
            transitions = 1;
            if (run > longest)
                longest = run;
            continue;
        }
        if (sign == lastSign)
            continue;
        const int32_t A = k - lastPos;
        lastSign = sign;
        lastPos = k;
        ++transitions;
        if (A <= 5) {
            run = 0;
            closeSegment();
            small[0] = A;
        } else if (A > 300 || (b.width <= 640 && b.height <= 640 && A >= 151)) {
            run = 0;
            track(A);
        } else {
            ++run;
            track(A);
        }
        if (run > longest)
            longest = run;
    }
    const int32_t currentSmallest = small[0];
    closeSegment();
    out->run = longest;
    out->transitions = transitions;
    out->strongest = static_cast<int32_t>(strongest / (3 * int64_t{h}));
    const bool pattern =
        m < 101 && (longest >= 10 || ((longest == 8 || longest == 9) && currentSmallest > 5));
    if (pattern)
        out->width = m;
    return pattern ? 1 : 0;
}

// What the summary keeps of a line (three words a line in the scratch).
struct LineRecord {
    int32_t width;
    int32_t run;
    int32_t strongest;
};

// The line summary: the typical width when enough neighbouring lines hold
// a pattern, else 0.
int32_t summariseProfileLines(const LineRecord *lines, int32_t count) {
    int32_t smallest[3] = {kNoWidth, kNoWidth, kNoWidth};
    int32_t positives = 0, first = -1, last = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = lines[i].width;
        if (w <= 0)
            continue;
        ++positives;
        if (first < 0)
            first = i;
        last = i;
        for (int32_t k = 0; k < 3; ++k) {
            if (w < smallest[k]) {
                for (int32_t j = 2; j > k; --j)
                    smallest[j] = smallest[j - 1];
                smallest[k] = w;
                break;
            }
        }
    }
    const int32_t candidate = positives >= 3 ? smallest[2] : 1600;
    if (first < 0)
        return 0;
    if (last - first >= 15 && 10 * int64_t{positives} >= 7 * int64_t{last - first + 1})
        return candidate;
    auto startFor = [&](int32_t size) {
        int32_t s = first;
        if (s + size > count)
            s = count - size;
        return s;
    };
    auto strong = [&](int32_t i) { return lines[i].width > 0 && lines[i].run > 19 ? 1 : 0; };
    auto positive = [&](int32_t i) { return lines[i].width > 0 ? 1 : 0; };
    // A 9-line window with 7 strong lines.
    int32_t s = startFor(9);
    if (s < 0)
        return 0;
    int32_t n9 = 0;
    for (int32_t i = s; i < s + 9; ++i)
        n9 += strong(i);
    if (n9 >= 7)
        return candidate;
    for (int32_t enter = s + 9; enter <= last && enter < count; ++enter) {
        n9 += strong(enter) - strong(enter - 9);
        if (n9 >= 7)
            return candidate;
    }
    // The count goes on with a 15-line window of lines holding a pattern.
    s = startFor(15);
    if (s < 0)
        return 0;
    int32_t n15 = n9;
    for (int32_t i = s; i < s + 15; ++i)
        n15 += positive(i);
    if (n15 >= 11)
        return candidate;
    for (int32_t enter = s + 15; enter <= last && enter < count; ++enter) {
        n15 += positive(enter) - positive(enter - 15);
        if (n15 >= 11)
            return candidate;
    }
    // A 25-line window.
    s = startFor(25);
    if (s < 0)
        return 0;
    int32_t n25 = 0;
    for (int32_t i = s; i < s + 25; ++i)
        n25 += positive(i);
    if (n25 >= 18)
        return candidate;
    for (int32_t enter = s + 25; enter <= last && enter < count; ++enter) {
        n25 += positive(enter) - positive(enter - 25);
        if (n25 >= 15)
            return candidate;
    }
    return 0;
}

} // namespace

int32_t uiiyem00(const uint8_t *pixels, int32_t width, int32_t height, int32_t lineDelta,
                 int32_t *scratch) {
    if (pixels == nullptr || scratch == nullptr || width < 320 || width > 5000 || height < 320 ||
        height > 5000 || lineDelta < width)
        return -1;
    const int32_t m = width < height ? width : height;
    const int32_t c = m / 8;
    if (c <= 1 || m - 2 * c <= 179)
        return -1;
    const int32_t larger = width > height ? width : height;
    const int32_t d = larger >= 1281 ? 13 * ((larger + 640) / 1280) : 13;
    Band band{pixels, width, height, lineDelta, scratch};
    // The line records follow the profile in the scratch words.
    LineRecord *lines = reinterpret_cast<LineRecord *>(scratch + kProfileWords);
    static_assert(sizeof(LineRecord) == 3 * sizeof(int32_t), "line record of three words");

    // Columns.
    int32_t count = 0, strong = 0, busy = 0;
    int64_t transitions = 0;
    int32_t strongestAll = 0;
    for (int32_t x = c, i = 0; x < width - c; ++i) {
        if (count >= kMaxLines)
            return -1;
        LineResult r{};
        if (analyseProfileBand(band, x, c, height - 2 * c, 0, 2, 2, d, &r) < 0)
            return -1;
        lines[count++] = LineRecord{r.width, r.run, r.strongest};
        strong += r.strongest > 3 * d ? 1 : 0;
        transitions += r.transitions;
        busy += r.transitions > 2 * r.run ? 1 : 0;
        if (r.strongest > strongestAll)
            strongestAll = r.strongest;
        x += m < 640 ? (((i % 8) * 6 + 60) >> 3) : 10 + (i % 8);
    }
    const int32_t k = count - 1;
    const int32_t columns = summariseProfileLines(lines, count);
    int32_t threshold = d;
    if (2 * strong > k && 100 * transitions > int64_t{k} * (height - 2 * c) && 2 * busy > k)
        threshold = 2 * d;
    else if (columns > 0)
        return columns;
    int32_t half = 2;
    if (transitions < k || strongestAll <= 38) {
        threshold = transitions < k ? 8 : (strongestAll / 3 > 8 ? strongestAll / 3 : 8);
        half = 4;
    }

    // Rows.
    count = 0;
    for (int32_t y = c, j = 0; y < height - c; ++j) {
        if (count >= kMaxLines)
            return -1;
        LineResult r{};
        if (analyseProfileBand(band, c, y, width - 2 * c, 2, 0, half, threshold, &r) < 0)
            return -1;
        lines[count++] = LineRecord{r.width, r.run, r.strongest};
        y += m == 640 ? 10 + (j % 8) : (((j % 8) * 6 + 60) >> 3);
    }
    const int32_t rows = summariseProfileLines(lines, count);
    return rows < 0 ? 0 : rows;
}
