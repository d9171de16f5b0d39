// Decimation and up-sampling into the work buffer.
#include "frame/resample.h"

#include <cstring>

#include "frame/context.h"
#include "frame/filters.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"

namespace {

// Returned when uiiytp00 answers non-zero. It is positive, so callers can tell a stop from the
// negative refusals and from 0.
constexpr int32_t kStop = 999;

// The window (x, y, w, h) lies inside an image of width x height.
bool windowInside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height) {
    // The sums are taken in 64 bits, so a large offset plus a large size cannot wrap round and
    // pass the test.
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && int64_t{x} + w <= width &&
           int64_t{y} + h <= height;
}

bool fitsWorkBuffer(int64_t w, int64_t h) {
    return w >= 0 && h >= 0 && w * h <= kWorkImageBytes;
}

inline uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

const uint8_t *currentPixels(const DecoderContext *ctx) {
    return ctx->settings.image.pixels;
}
// The image is recognised by its pixel pointer alone; its size and contents play no part.
bool currentIsGreyImage(const DecoderContext *ctx) {
    return currentPixels(ctx) != nullptr && currentPixels(ctx) == ctx->toolbox.fullImagePixels;
}
bool currentIsHalfSizeBuffer(const DecoderContext *ctx) {
    return currentPixels(ctx) != nullptr &&
           currentPixels(ctx) == ctx->settings.image.decimatedBuffer;
}

// Copies the window (2x, 2y, 2w, 2h) of the full-resolution grey image into the work buffer.
int32_t copyFullWindow(DecoderContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h) {
    ToolboxState &t = ctx->toolbox;
    // The window comes in half-size pixels and is doubled here: (10, 20, 30, 40) reads 60 x 80
    // pixels from (20, 40). The output takes 4 * w * h bytes, which is why both callers bound the
    // area first.
    if (t.fullImagePixels == nullptr ||
        !windowInside(2 * x, 2 * y, 2 * w, 2 * h, t.fullImageWidth, t.fullImageHeight))
        return -1;
    t.workWidth = 2 * w;
    t.workHeight = 2 * h;
    percic00(t.workPixels,
             t.fullImagePixels + static_cast<intptr_t>(2 * y) * t.fullImageLineDelta + 2 * x, 2 * w,
             2 * h, t.fullImageLineDelta);
    return 0;
}

// Sharpened window geometry shared by the region-path routines.
bool regionWindow(const DecoderContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h,
                  int32_t *xo, int32_t *yo, int32_t *wo, int32_t *ho) {
    // The window starts two pixels early to give the filter its margin, and shrinks where it would
    // pass the right or bottom edge. With an image 640 wide, x = 600 and w = 50 give x' = 598 and
    // w' = 38, whose 42 columns end exactly at 639. Callers must therefore go on with the returned
    // geometry, not with what they asked for, and must reject a size that has become too small.
    const ImageDesc &im = ctx->settings.image;
    *xo = x - 2 > 0 ? x - 2 : 0;
    *yo = y - 2 > 0 ? y - 2 : 0;
    *wo = int64_t{*xo} + w + 3 >= im.width ? im.width - *xo - 4 : w;
    *ho = int64_t{*yo} + h + 3 >= im.height ? im.height - *yo - 4 : h;
    // The sharpening reads (w' + 4) x (h' + 4) pixels from (x', y').
    return windowInside(*xo, *yo, *wo + 4, *ho + 4, im.width, im.height);
}

} // namespace

// The destination rows are packed, with a stride equal to the width, whatever the stride of the
// source. This is the layout percmd00 assumes for the work buffer.
void percic00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t rows, int32_t lineDelta) {
    for (int32_t k = 0; k < rows; ++k)
        std::memmove(dst + static_cast<intptr_t>(k) * width,
                     src + static_cast<intptr_t>(k) * lineDelta, static_cast<size_t>(width));
}

// Plain sampling without averaging: the first pixel of each step is taken and an incomplete last
// step is dropped. A width of 7 with step 2 gives 3 pixels, from columns 0, 2 and 4.
int32_t percdm01(DecoderContext *ctx, uint8_t *dst, const uint8_t *src, int32_t width,
                 int32_t height, int32_t lineDelta, int32_t stepX, int32_t stepY) {
    // A step below 1 would divide by zero just below.
    if (stepX < 1)
        stepX = 1;
    if (stepY < 1)
        stepY = 1;
    const int32_t outW = width / stepX, outH = height / stepY;
    for (int32_t k = 0; k < outH; ++k) {
        // The stop is polled every eighth output row. A stopped call leaves the remaining rows as
        // they were, so the destination must not be used after kStop.
        if (k % 8 == 0 && uiiytp00(ctx))
            return kStop;
        const uint8_t *row = src + static_cast<intptr_t>(k) * stepY * lineDelta;
        uint8_t *out = dst + static_cast<intptr_t>(k) * outW;
        for (int32_t i = 0; i < outW; ++i)
            out[i] = row[static_cast<intptr_t>(i) * stepX];
    }
    return 0;
}

int32_t percdm00(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    if (!fitsWorkBuffer(width / 2, height / 2))
        return -1;
    if (im.pixels == nullptr || !windowInside(x, y, width, height, im.width, im.height))
        return -1;
    // The work size changes only after both checks, so a refused call leaves the previous size
    // standing.
    t.workWidth = width / 2;
    t.workHeight = height / 2;
    return percdm01(ctx, t.workPixels, im.pixels + static_cast<intptr_t>(y) * im.lineDelta + x,
                    width, height, im.lineDelta, 2, 2);
}

int32_t percdm03(DecoderContext *ctx, int32_t *shiftX, int32_t *shiftY, int32_t x, int32_t y,
                 int32_t width, int32_t height) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    // Each axis is halved on its own, and the short side of a long, thin window keeps full
    // resolution. A window of 300 x 40 has 4 * 40 < 300, so only its width is halved and the
    // result is 150 x 40; one of 200 x 100 is halved both ways. The caller needs both shifts to
    // map results back.
    int32_t sx = 1, sy = 1;
    if (height <= 49 && 4 * int64_t{height} < width)
        sy = 0;
    else if (width < 50 && 4 * int64_t{width} < height)
        sx = 0;
    *shiftX = sx;
    *shiftY = sy;
    if (!fitsWorkBuffer(width >> sx, height >> sy))
        return -1;
    if (im.pixels == nullptr || !windowInside(x, y, width, height, im.width, im.height))
        return -1;
    t.workWidth = width >> sx;
    t.workHeight = height >> sy;
    return percdm01(ctx, t.workPixels, im.pixels + static_cast<intptr_t>(y) * im.lineDelta + x,
                    width, height, im.lineDelta, 1 << sx, 1 << sy);
}

// Every fourth pixel of every fourth row is taken and then framed by repeating the outermost
// samples. An image of 640 x 480 with margin 10 gives 160 x 120 samples in a work image of 180 x
// 140.
int32_t percdm02(DecoderContext *ctx, int32_t margin) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    const int32_t qw = im.width >> 2, qh = im.height >> 2;
    if (im.pixels == nullptr || margin < 0 || qw < 1 || qh < 1)
        return -1;
    const int64_t ow = int64_t{qw} + 2 * int64_t{margin}, oh = int64_t{qh} + 2 * int64_t{margin};
    if (!fitsWorkBuffer(ow, oh))
        return -1;
    t.workWidth = static_cast<int32_t>(ow);
    t.workHeight = static_cast<int32_t>(oh);
    uint8_t *out = t.workPixels;
    for (int32_t r = 0; r < qh; ++r) {
        const uint8_t *src = im.pixels + static_cast<intptr_t>(4 * r) * im.lineDelta;
        uint8_t *row = out + (static_cast<intptr_t>(margin) + r) * ow;
        std::memset(row, src[0], static_cast<size_t>(margin));
        for (int32_t i = 0; i < qw; ++i)
            row[margin + i] = src[4 * i];
        std::memset(row + margin + qw, src[4 * (qw - 1)], static_cast<size_t>(margin));
    }
    // These copies must follow the loop above: they repeat whole finished rows, side margins
    // included, and so fill the corners as well.
    for (int32_t r = 0; r < margin; ++r) {
        std::memcpy(out + r * ow, out + static_cast<intptr_t>(margin) * ow,
                    static_cast<size_t>(ow));
        std::memcpy(out + (static_cast<intptr_t>(margin) + qh + r) * ow,
                    out + (static_cast<intptr_t>(margin) + qh - 1) * ow, static_cast<size_t>(ow));
    }
    return 0;
}

// Halves the image with a 3 x 3 smoothing whose weights are 1 2 1, 2 4 2, 1 2 1, so fine detail is
// averaged rather than skipped as in percdm00.
int32_t percdg00(DecoderContext *ctx) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    // The result is always even and keeps the 3 x 3 window inside the image: 640 and 641 give 318,
    // while 642 and 643 give 320. The last source column read is 2a, at most n - 2.
    auto half = [](int32_t n) { return (n - 2) / 2 - ((n % 4 == 0 || n % 4 == 1) ? 1 : 0); };
    const int32_t a = half(im.width), b = half(im.height);
    if (im.pixels == nullptr || a < 4 || b < 4 || !fitsWorkBuffer(a, b))
        return -1;
    t.workWidth = a;
    t.workHeight = b;
    const intptr_t d = im.lineDelta;
    for (int32_t j = 0; j < b; ++j) {
        for (int32_t k = 0; k < a; ++k) {
            // The window's top left pixel is (2k, 2j), so output pixel k is centred on source
            // column 2k + 1, not 2k. Mapping back to the source has to allow for that one pixel.
            const uint8_t *p = im.pixels + 2 * j * d + 2 * k;
            const int32_t corners = p[0] + p[2] + p[2 * d] + p[2 * d + 2];
            const int32_t cross = p[1] + p[d] + p[d + 2] + p[2 * d + 1];
            // The weights add up to 16, so the quotient cannot exceed 255 and needs no clamp.
            t.workPixels[static_cast<intptr_t>(j) * a + k] =
                static_cast<uint8_t>((corners + 2 * cross + 4 * p[d + 1]) / 16);
        }
    }
    return 0;
}

// Each pixel becomes a 2 x 2 block without interpolation. The current image must be the full grey
// image, so this has to run before percmd00 switches to the work buffer.
int32_t tbxDoubleWindow(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    if (!currentIsGreyImage(ctx) || width < 0 || height < 0 ||
        4 * int64_t{width} * height > kWorkImageBytes ||
        !windowInside(x, y, width, height, im.width, im.height))
        return -1;
    const int32_t ow = 2 * width, oh = 2 * height;
    t.workWidth = ow;
    t.workHeight = oh;
    for (int32_t j = 0; j < height; ++j) {
        const uint8_t *src = im.pixels + static_cast<intptr_t>(y + j) * im.lineDelta + x;
        uint8_t *row = t.workPixels + static_cast<intptr_t>(2 * j) * ow;
        for (int32_t i = 0; i < width; ++i)
            row[2 * i] = row[2 * i + 1] = src[i];
        // The second output row is a copy of the first, since both come from the same source row.
        std::memcpy(row + ow, row, static_cast<size_t>(ow));
    }
    return 0;
}

int32_t percdsf0(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t mode) {
    // There are two ways to the same doubled size. If the half-size buffer is current, the real
    // pixels exist in the full image and are copied unfiltered. If the full image is current, its
    // pixels are doubled and then filtered to smooth the blocks this makes.
    ToolboxState &t = ctx->toolbox;
    const bool grey = currentIsGreyImage(ctx);
    if (!grey && !currentIsHalfSizeBuffer(ctx))
        return -1;
    if (width < 0 || height < 0 || 4 * int64_t{width} * height > kWorkImageBytes)
        return -1;
    if (!grey) {
        if (copyFullWindow(ctx, x, y, width, height) != 0)
            return -1;
        return uiiytp00(ctx) ? kStop : 0;
    }
    if (tbxDoubleWindow(ctx, x, y, width, height) != 0)
        return -1;
    const int32_t ow = t.workWidth, oh = t.workHeight;
    if (uiiytp00(ctx))
        return kStop;
    // The three filter passes work in place, each on the output of the one before, so their order
    // matters. A stop between them leaves a partly filtered work image with its size already set.
    perclp00(t.workPixels, ow, oh, ow, mode);
    if (uiiytp00(ctx))
        return kStop;
    perchp00(t.workPixels, ow, oh, ow);
    if (uiiytp00(ctx))
        return kStop;
    perclp00(t.workPixels, ow, oh, ow, mode);
    if (uiiytp00(ctx))
        return kStop;
    return 0;
}

int32_t percbz00(DecoderContext *ctx, SymbolQuad *quadOut, const SymbolQuad *quadIn,
                 FixPoint *originOut, int32_t margin) {
    const ImageDesc &im = ctx->settings.image;
    int32_t lo[2], hi[2];
    uiiyeb00(ctx, lo, hi, quadIn, nullptr);
    // The bounding box is in whole pixels, while the corners are in 1/1024 pixel. A window that
    // leaves the image is refused, not clipped.
    const int64_t left = int64_t{lo[0]} - margin, top = int64_t{lo[1]} - margin;
    int64_t right = int64_t{hi[0]} + margin, bottom = int64_t{hi[1]} + margin;
    if (left < 0 || top < 0)
        return -1;
    // Both sides are made even by moving the right or bottom edge out by one: 100 to 106 is 7
    // columns, so it becomes 100 to 107. This has to come before the test against the image size.
    if ((right - left + 1) % 2 != 0)
        ++right;
    if ((bottom - top + 1) % 2 != 0)
        ++bottom;
    if (right >= im.width || bottom >= im.height)
        return -1;
    const int32_t r =
        percdsf0(ctx, static_cast<int32_t>(left), static_cast<int32_t>(top),
                 static_cast<int32_t>(right - left + 1), static_cast<int32_t>(bottom - top + 1), 1);
    if (r == kStop)
        return kStop;
    if (r != 0)
        return -1;
    // From here the reference im describes the work image, so every test against the source size
    // has to come earlier. On success the work image stays current, and the caller has to bring
    // the old one back with percrd00.
    percmd00(ctx);
    originOut->x = static_cast<int32_t>(left * 1024);
    originOut->y = static_cast<int32_t>(top * 1024);
    for (int k = 0; k < 4; ++k) {
        // Maps a corner into the doubled image. With left = 100 the origin is 102400; a corner at
        // 105.5 pixels is 108032, and twice the difference is 11264, or 11 work pixels.
        quadOut->corner[k].x =
            static_cast<int32_t>(2 * (int64_t{quadIn->corner[k].x} - originOut->x));
        quadOut->corner[k].y =
            static_cast<int32_t>(2 * (int64_t{quadIn->corner[k].y} - originOut->y));
    }
    return 0;
}

namespace {

// One interior pixel of a bordered 16-bit image and its four neighbours.
struct Cross16 {
    int32_t m, u, d, l, r;
};

template <typename Mix>
void upsampleBordered(uint8_t *dst, const int16_t *src, int32_t width, int32_t height, Mix mix) {
    // The source carries a border of one pixel on each side, so its stride is width + 2 and the
    // neighbours of every interior pixel exist.
    const intptr_t sd = width + 2, od = 2 * static_cast<intptr_t>(width);
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
            const int16_t *p = src + (j + 1) * sd + i + 1;
            const Cross16 c{p[0], p[-sd], p[sd], p[-1], p[1]};
            uint8_t *o = dst + 2 * j * od + 2 * i;
            // Each of the four sub-pixels takes the two neighbours on its own side as near and the
            // opposite two as far: the top left one has up and left near, down and right far.
            o[0] = clampByte(mix(c.m, c.u + c.l, c.d + c.r));
            o[1] = clampByte(mix(c.m, c.u + c.r, c.d + c.l));
            o[od] = clampByte(mix(c.m, c.d + c.l, c.u + c.r));
            o[od + 1] = clampByte(mix(c.m, c.d + c.r, c.u + c.l));
        }
    }
}

// One sub-pixel of percdsd0: (6 m + 4 near + far) / 16, clamped. The sums
// stay within 16 bits for inputs within +-2047 (the sharpenings that feed
// it give at most 1275), so they are taken in 16 bits and the compiler
// makes eight sub-pixels a step.
inline uint8_t doubledSubPixel(int16_t m6, int16_t nearSum, int16_t farSum) {
    // The near and far sums hold two pixels each, so the weights add up to 6 + 8 + 2 = 16 and a
    // flat area keeps its level. At 2047 the sum is 32752, just within 16 bits. For m = 100, near
    // 200 and far 0, it is 1400 and gives 87.
    const auto s = static_cast<int16_t>(m6 + 4 * nearSum + farSum);
    const auto v = static_cast<int16_t>(s >> 4);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The two output rows of `width` interior pixels from `p` (rows `sd` apart).
void doubleRow(uint8_t *o0, uint8_t *o1, const int16_t *p, intptr_t sd, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
        // The centre term and the four diagonal sums are worked out once and shared by the four
        // sub-pixels; the sum that is near for one is far for the one diagonally opposite.
        const auto m6 = static_cast<int16_t>(6 * p[i]);
        const auto ul = static_cast<int16_t>(p[i - sd] + p[i - 1]);
        const auto ur = static_cast<int16_t>(p[i - sd] + p[i + 1]);
        const auto dl = static_cast<int16_t>(p[i + sd] + p[i - 1]);
        const auto dr = static_cast<int16_t>(p[i + sd] + p[i + 1]);
        o0[2 * i] = doubledSubPixel(m6, ul, dr);
        o0[2 * i + 1] = doubledSubPixel(m6, ur, dl);
        o1[2 * i] = doubledSubPixel(m6, dl, ur);
        o1[2 * i + 1] = doubledSubPixel(m6, dr, ul);
    }
}

} // namespace

void percdsd0(uint8_t *dst, const int16_t *src, int32_t width, int32_t height) {
    const intptr_t sd = width + 2, od = 2 * static_cast<intptr_t>(width);
    // Rows must run from top to bottom. percdsf1 keeps the source in the tail of the buffer this
    // writes to, and starting at the bottom could overwrite source rows not yet read.
    for (int32_t j = 0; j < height; ++j) {
        uint8_t *o = dst + 2 * j * od;
        doubleRow(o, o + od, src + (j + 1) * sd + 1, sd, width);
    }
}

void percdsd1(uint8_t *dst, const int16_t *src, int32_t width, int32_t height) {
    upsampleBordered(dst, src, width, height, [](int32_t m, int32_t nearSum, int32_t farSum) {
        // The weights 13, 2 * 5 and -2 * 2 add up to 19, so a flat area keeps its level apart from
        // truncation. The negative far weight steepens edges and can push a value outside 0 to
        // 255, hence the clamp in upsampleBordered.
        const float v = static_cast<float>(m) * (13.0f / 19.0f) +
                        static_cast<float>(nearSum) * (5.0f / 19.0f) -
                        static_cast<float>(farSum) * (2.0f / 19.0f);
        return static_cast<int32_t>(v);
    });
}

void percddf0(uint8_t *dst, const uint8_t *src, int32_t lineDelta, int32_t x, int32_t y,
              int32_t width, int32_t height) {
    // Reads the byte image directly, with no bordered copy. The first output block comes from
    // pixel (x + 1, y + 1), so the caller must make sure that width + 2 by height + 2 pixels from
    // (x, y) lie inside the image.
    const intptr_t d = lineDelta, od = 2 * static_cast<intptr_t>(width);
    auto mix = [](int32_t m, int32_t nearSum, int32_t farSum) {
        // The weights 0.6, 2 * 0.25 and -2 * 0.05 add up to 1, so the mean level is kept.
        const float v = static_cast<float>(m) * 0.6f + static_cast<float>(nearSum) * 0.25f -
                        static_cast<float>(farSum) * 0.05f;
        return clampByte(static_cast<int32_t>(v));
    };
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
            const uint8_t *p = src + (y + 1 + j) * d + x + 1 + i;
            const int32_t m = p[0], u = p[-d], dn = p[d], l = p[-1], r = p[1];
            uint8_t *o = dst + 2 * j * od + 2 * i;
            o[0] = mix(m, u + l, dn + r);
            o[1] = mix(m, u + r, dn + l);
            o[od] = mix(m, dn + l, u + r);
            o[od + 1] = mix(m, dn + r, u + l);
        }
    }
}

int32_t percdsf1(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t type) {
    ToolboxState &t = ctx->toolbox;
    // An area of up to 307200 pixels is accepted, for example 640 x 480.
    if (int64_t{width} * height >= 307201)
        return -1;
    // The full image already holds the doubled resolution here, so the window is copied without
    // sharpening and the type is not looked at.
    if (currentIsHalfSizeBuffer(ctx))
        return copyFullWindow(ctx, x, y, width, height);
    if (!currentIsGreyImage(ctx))
        return -2;
    int32_t xo, yo, wo, ho;
    const bool inside = regionWindow(ctx, x, y, width, height, &xo, &yo, &wo, &ho);
    // Besides refusing tiny windows, this keeps the 16-bit image, two bytes an element, within the
    // second half of the work buffer. percdsd0 relies on that distance when it writes from the
    // start.
    if (wo <= 3 || ho <= 3 || !inside ||
        4 * (int64_t{wo} + 2) * (int64_t{ho} + 2) > kWorkImageBytes)
        return -1;
    const int32_t mode = type == 1 ? 4 : (type == 2 ? 3 : -1);
    if (mode < 0)
        return -1;
    const ImageDesc &im = ctx->settings.image;
    const int64_t elements = (int64_t{wo} + 2) * (ho + 2);
    // The 16-bit image ends at the end of the work buffer; the up-sampled
    // bytes written from its start never overtake it.
    int16_t *sharp = reinterpret_cast<int16_t *>(t.workPixels + kWorkImageBytes - 2 * elements);
    // Two extra columns and rows are asked for because percdsd0 needs a border of one pixel round
    // the wo x ho interior.
    perchp01(sharp, im.pixels, im.lineDelta, xo, yo, wo + 2, ho + 2, mode);
    percdsd0(t.workPixels, sharp, wo, ho);
    t.workWidth = 2 * wo;
    t.workHeight = 2 * ho;
    return 0;
}

int32_t percbpf0(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t halve) {
    ToolboxState &t = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    int32_t xo, yo, wo, ho;
    const bool inside = regionWindow(ctx, x, y, width, height, &xo, &yo, &wo, &ho);
    if (wo < 4 || ho < 4 || !inside || im.pixels == nullptr)
        return -1;
    const int64_t elements = (int64_t{wo} + 2) * (ho + 2);
    // Two bytes an element are enough, against four in percdsf1, because the result is never
    // larger than the window and is written over the 16-bit image.
    if (2 * elements > kWorkImageBytes)
        return -1;
    int16_t *sharp = reinterpret_cast<int16_t *>(t.workPixels);
    const intptr_t sd = wo + 2;
    if (halve) {
        perchp01(sharp, im.pixels, im.lineDelta, xo, yo, wo + 2, ho + 2, 6);
        const int32_t ow = wo / 2, oh = ho / 2;
        // Output and input share the buffer. Output row j ends at byte (j + 1) * ow, while the
        // next input row starts at byte 4 * (j + 1) * sd, so no row still to be read is
        // overwritten.
        for (int32_t j = 0; j < oh; ++j)
            filters_halfRow16(t.workPixels + static_cast<intptr_t>(j) * ow, sharp + 2 * j * sd, sd,
                              ow);
        t.workWidth = ow;
        t.workHeight = oh;
    } else {
        perchp01(sharp, im.pixels, im.lineDelta, xo, yo, wo + 2, ho + 2, 1);
        percbsl0(t.workPixels, sharp, wo, ho, 1);
        t.workWidth = wo;
        t.workHeight = ho;
    }
    return 0;
}

void percmd00(DecoderContext *ctx) {
    ToolboxState &t = ctx->toolbox;
    ImageDesc &im = ctx->settings.image;
    // A second switch keeps the image saved by the first: percrd00 must
    // bring back the caller's image, never one work image instead of another.
    if (t.workSave.pixels == nullptr)
        t.workSave = WorkImageSave{im.pixels, im.width, im.height, im.lineDelta};
    // Only the description is switched and no pixels are copied. The work size must therefore be
    // set before the call, and the stride equals the width because work rows are packed.
    im.pixels = t.workPixels;
    im.width = t.workWidth;
    im.height = t.workHeight;
    im.lineDelta = t.workWidth;
}

void percrd00(DecoderContext *ctx) {
    ToolboxState &t = ctx->toolbox;
    // A null saved pointer means that no switch is open, which makes a second call harmless.
    // Clearing it at the end lets the next percmd00 save afresh.
    if (t.workSave.pixels == nullptr)
        return;
    ImageDesc &im = ctx->settings.image;
    im.pixels = t.workSave.pixels;
    im.width = t.workSave.width;
    im.height = t.workSave.height;
    im.lineDelta = t.workSave.lineDelta;
    t.workSave.pixels = nullptr;
}

// Runs a search with the work image as the current image, then puts back the image, window and
// symbology masks. It is meant to be entered from the caller's image: percrd00 returns to the
// first saved image, and the flags and origin go back to zero, not to earlier values.
int32_t search_inWorkImage(DecoderContext *ctx, uint32_t symbologies, uint32_t flags,
                           int32_t originX, int32_t originY, const RegionOfInterest &window,
                           int32_t (*run)(DecoderContext *, int32_t), int32_t arg) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const RegionOfInterest keepWindow = s.searchWindow;
    const uint32_t keepMask = a.activeSymbologyMask, keepMaskEx = a.activeSymbologyMaskEx;
    percmd00(ctx);
    tb.workImageFlags = flags;
    tb.workOriginX = originX;
    tb.workOriginY = originY;
    s.searchWindow = window;
    a.activeSymbologyMask = symbologies;
    // With the extended mask cleared, only the symbologies passed in remain active during the run.
    a.activeSymbologyMaskEx = 0;
    const int32_t out = run(ctx, arg);
    a.activeSymbologyMask = keepMask;
    a.activeSymbologyMaskEx = keepMaskEx;
    percrd00(ctx);
    tb.workImageFlags = 0;
    tb.workOriginX = tb.workOriginY = 0;
    s.searchWindow = keepWindow;
    return out;
}

NestedWorkImage tbxEnterWorkImage(DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    // The snapshot must precede percmd00, which may fill workSave. Holding both the current image
    // and the save as it was, it lets a switch nest inside another, which percrd00 alone cannot
    // undo.
    const NestedWorkImage from{im.pixels, im.width, im.height, im.lineDelta, ctx->toolbox.workSave};
    percmd00(ctx);
    return from;
}

void tbxLeaveWorkImage(DecoderContext *ctx, const NestedWorkImage &from) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = from.pixels;
    im.width = from.width;
    im.height = from.height;
    im.lineDelta = from.lineDelta;
    // If the caller's image was current on entry, this save has a null pointer, and the state is
    // again that of no open switch.
    ctx->toolbox.workSave = from.save;
}

// Rows move from the last to the first: each lands at or after where it
// was, past every row still to move.
void tbxFrameWorkImage(ToolboxState &tb, int32_t m, int32_t level) {
    // The buffer must have room for the framed size, which is not checked here. For example, 100 x
    // 50 with m = 4 becomes 108 x 58, and row 0 moves from byte 0 to byte 4 * 108 + 4 = 436.
    const int32_t a = tb.workWidth, b = tb.workHeight;
    const int32_t w = a + 2 * m, h = b + 2 * m;
    uint8_t *px = tb.workPixels;
    for (int32_t y = b - 1; y >= 0; --y)
        std::memmove(px + static_cast<intptr_t>(y + m) * w + m, px + static_cast<intptr_t>(y) * a,
                     static_cast<size_t>(a));
    const auto fill = [&](intptr_t at, int32_t n) {
        std::memset(px + at, level, static_cast<size_t>(n));
    };
    // The frame is filled only after all rows have moved, since its bytes may still have held
    // image rows before.
    fill(0, m * w);
    for (int32_t y = m; y < m + b; ++y) {
        fill(static_cast<intptr_t>(y) * w, m);
        fill(static_cast<intptr_t>(y) * w + m + a, m);
    }
    fill(static_cast<intptr_t>(m + b) * w, m * w);
    tb.workWidth = w;
    tb.workHeight = h;
}

void tbxGreyPercentiles(const ImageDesc &im, const RegionOfInterest &w, int32_t *dark,
                        int32_t *light) {
    // Counts every pixel of the window, which must lie inside the image because nothing is clipped
    // here.
    uint32_t histogram[256] = {};
    for (int32_t y = w.top; y < w.top + w.height; ++y) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        for (int32_t x = w.left; x < w.left + w.width; ++x)
            ++histogram[row[x]];
    }
    const uint64_t total = uint64_t(w.width) * uint64_t(w.height);
    // For 1000 pixels the limits are 50 and 950: dark is the first level with more than 50 pixels
    // at or below it, and light the first with more than 950.
    const uint64_t low = total * 5 / 100, high = total * 95 / 100;
    uint64_t seen = 0;
    *dark = -1;
    *light = 255;
    for (int32_t v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (*dark < 0 && seen > low)
            *dark = v;
        if (seen > high) {
            *light = v;
            break;
        }
    }
    // Reached with dark unset only for an empty window, where no count ever passes a limit. Both
    // results are then 255.
    if (*dark < 0)
        *dark = *light;
}
