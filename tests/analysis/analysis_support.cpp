/*
 * Builds synthetic grey images and hands them to the decoder under test. Plain, striped, textured
 * and disc images are computed here pixel by pixel, while symbols and blank scenes go through the
 * rendering toolkit. A test describes an image first, then sets a window if it needs one, and
 * reads properties last, because the answers depend on both.
 */
#include "analysis_support.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "kxd.h"
#include "support/zint_symbol.h"

GreyImage uniformImage(int width, int height, int level) {
    GreyImage img;
    img.width = width;
    img.height = height;
    // Rows lie back to back without padding, and the cast keeps only the low 8 bits of level, so
    // pass 0 to 255.
    img.pixels.assign(static_cast<size_t>(width) * height, static_cast<uint8_t>(level));
    return img;
}

GreyImage stripeImage(int width, int height, int period, bool vertical) {
    GreyImage img = uniformImage(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int p = vertical ? x : y;
            const double phase = 2 * 3.14159265358979 * p / period;
            // The sine stays within 125 - 85 = 40 and 125 + 85 = 210, so the cast cannot wrap.
            // With period 12, p = 3 gives 210 and p = 9 gives 40.
            img.at(x, y) = static_cast<uint8_t>(std::lround(125 + 85 * std::sin(phase)));
        }
    return img;
}

GreyImage textureImage(int width, int height, int low, int high, uint32_t seed) {
    // Random values on a 4-pixel lattice, bilinearly interpolated.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(low, high);
    // One extra node closes the last cell and one more covers a size that is no multiple of 4:
    // width 641 reaches gx = 160 and reads node 161 of 162.
    const int gw = width / 4 + 2, gh = height / 4 + 2;
    std::vector<int> grid(static_cast<size_t>(gw) * gh);
    for (int &v : grid)
        v = dist(rng);
    GreyImage img = uniformImage(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int gx = x / 4, gy = y / 4;
            const double fx = (x % 4) / 4.0, fy = (y % 4) / 4.0;
            const double a = grid[gy * gw + gx], b = grid[gy * gw + gx + 1];
            const double c = grid[(gy + 1) * gw + gx], d = grid[(gy + 1) * gw + gx + 1];
            // A weighted mean of four nodes never leaves [low, high]. At x = 6 the nodes 1 and 2
            // count half each.
            const double v = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
            img.at(x, y) = static_cast<uint8_t>(std::lround(v));
        }
    return img;
}

void paintDisc(GreyImage &img, double cx, double cy, double r, int level) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Distances are taken from pixel centres, hence the 0.5.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r)
                img.at(x, y) = static_cast<uint8_t>(level);
        }
}

GreyImage symbolImage(const std::string &type, const std::string &data, int width, int height,
                      double module, double angle, double blur, double noise, double illumination,
                      uint32_t seed) {
    SymbolPlacement p;
    p.modules = &zintSymbol(type, data);
    p.moduleSize = module;
    p.angleDeg = angle;
    RenderOptions o;
    o.width = width;
    o.height = height;
    o.blurSigma = blur;
    o.noiseSigma = noise;
    o.illumination = illumination;
    o.seed = seed;
    return render_symbol(p, o);
}

void describeImage(TestDecoder &d, const GreyImage &img) {
    // Only the address is passed, so img must stay alive and keep its size while d works on it.
    KXD_Set(d.handle(), decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(d.handle(), decoderParam_imageWidth, img.width);
    KXD_SetInt(d.handle(), decoderParam_imageHeight, img.height);
    KXD_SetInt(d.handle(), decoderParam_imageLineDelta, img.width);
}

int32_t getInt(TestDecoder &d, int id) {
    // If KXD_Get writes nothing, the caller sees -12345, which none of the tests expects.
    int32_t v = -12345;
    KXD_Get(d.handle(), id, &v);
    return v;
}

void setWindow(TestDecoder &d, int x, int y, int width, int height) {
    d.set(302, x);
    d.set(303, y);
    d.set(304, width);
    d.set(305, height);
}

GreyImage blankScene(int width, int height, double texture, double blur, double noise,
                     double illumination, uint32_t seed) {
    RenderOptions o;
    o.width = width;
    o.height = height;
    o.texture = texture;
    o.blurSigma = blur;
    o.noiseSigma = noise;
    o.illumination = illumination;
    o.seed = seed;
    return render_symbols({}, o);
}
