/*
 * Builds the inputs of a read-rate grid and scores its results. gridShots lists the shots,
 * gridShotOptions turns one into render settings, and dotCodeGridShot renders it with text derived
 * from the shot's seed, so a shot repeats exactly. gridOutcome then compares the delivered texts
 * with that text. The remaining helpers resize, pad, negate or draw images pixel by pixel.
 */
#include "support/grid_shots.h"

#include <cmath>
#include <cstdio>

#include "support/zint_symbol.h"

std::vector<GridShot> gridShots() {
    std::vector<GridShot> shots;
    const double modules[] = {2.5, 3, 3.5, 4.5, 6};
    uint32_t seed = 1;
    for (int mi = 0; mi < 5; ++mi)
        for (int ai = 0; ai < 24; ++ai) {
            GridShot s;
            s.module = modules[mi];
            s.angle = 15.0 * ai;
            // Bit 0 selects rough and bit 1 grey: ai 5 with mi 2 gives 7 % 4 = 3, both. As 24
            // turns are a multiple of four, each size meets each combination six times.
            const int combo = (ai + mi) % 4;
            s.rough = (combo & 1) != 0;
            s.grey = (combo & 2) != 0;
            s.seed = seed++;
            shots.push_back(s);
        }
    return shots;
}

RenderOptions gridShotOptions(const GridShot &s) {
    RenderOptions o;
    o.supersample = 4;
    o.seed = s.seed;
    if (s.rough) {
        o.blurSigma = 0.7;
        o.noiseSigma = 8;
    }
    if (s.grey)
        o.lightLevel = 190;
    return o;
}

std::string gridShotName(const GridShot &s) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "module %.1f angle %.0f%s%s", s.module, s.angle,
                  s.rough ? " blur 0.7 noise 8" : "", s.grey ? " grey ground" : "");
    return buf;
}

std::string gridRandomText(uint32_t seed, int length) {
    static const char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -.+/:";
    // The multiplication spreads neighbouring seeds apart before the xorshift steps, and unsigned
    // overflow simply wraps.
    uint32_t x = seed * 2654435761u + 12345u;
    std::string text;
    for (int i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The subtraction leaves out the string's terminating zero.
        text += kChars[x % (sizeof kChars - 1)];
    }
    return text;
}

GreyImage resizeTriangle(const GreyImage &img, double percent) {
    const double s = percent / 100.0;
    GreyImage out;
    out.width = static_cast<int>(std::lround(img.width * s));
    out.height = static_cast<int>(std::lround(img.height * s));
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    auto clampi = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    for (int y = 0; y < out.height; ++y) {
        // At 200 percent, row 0 maps to 0.25 - 0.5 = -0.25, so y0 is -1 and fy 0.75. floor is
        // needed here, since a plain cast would round towards zero; the clamp then reads row 0 for
        // both neighbours.
        const double sy = (y + 0.5) / s - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double sx = (x + 0.5) / s - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            const double fx = sx - x0;
            auto px = [&](int xx, int yy) {
                return static_cast<double>(
                    img.at(clampi(xx, img.width - 1), clampi(yy, img.height - 1)));
            };
            const double top = px(x0, y0) * (1 - fx) + px(x0 + 1, y0) * fx;
            const double bottom = px(x0, y0 + 1) * (1 - fx) + px(x0 + 1, y0 + 1) * fx;
            const double v = top * (1 - fy) + bottom * fy;
            // The four weights add up to 1, so the value stays within 0..255 and the cast loses
            // nothing.
            out.at(x, y) = static_cast<uint8_t>(std::lround(v));
        }
    }
    return out;
}

GreyImage padImage(const GreyImage &img, int border, uint8_t level) {
    GreyImage out;
    out.width = img.width + 2 * border;
    out.height = img.height + 2 * border;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, level);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            out.at(x + border, y + border) = img.at(x, y);
    return out;
}

GreyImage zintDotRaster(const SymbolModules &m) {
    GreyImage img;
    img.width = 2 * m.cols + 1;
    // Three rows give a height of 7 with dots at 1, 3 and 5, which leaves the white margin on both
    // sides.
    img.height = 2 * m.rows + 1;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 255);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            if (m.dark(c, r))
                img.at(2 * c + 1, 2 * r + 1) = 0;
    return img;
}

GreyImage dotCodeGridShot(const GridShot &s, std::string *text) {
    *text = gridRandomText(s.seed, 6 + static_cast<int>(s.seed % 5) * 6);
    // The text length runs through 6, 12, 18, 24 and 30 with the seed, so symbol sizes vary over
    // the grid; seed 7 gives 18.
    const SymbolModules &m = zintSymbol("DOTCODE", *text, {}, 1);
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.dots = true;
    p.dotDiameter = 0.75;
    p.quietZone = 4;
    return render_symbol(p, gridShotOptions(s));
}

GridOutcome gridOutcome(const std::vector<Delivered> &results, const std::string &text) {
    GridOutcome o;
    // A repeated correct result is not a misread, and an empty list gives neither a read nor a
    // misread.
    for (const Delivered &d : results) {
        if (d.text == text)
            o.read = true;
        else
            ++o.misreads;
    }
    return o;
}

GreyImage negateImage(GreyImage img) {
    for (uint8_t &v : img.pixels)
        v = static_cast<uint8_t>(255 - v);
    return img;
}
