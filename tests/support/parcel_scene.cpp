/*
 * Draws a label photograph in layers: textured ground, a canvas of random print, the caller's
 * symbol and two Code 128 symbols, then shadow and block quantisation on the finished pixels.
 * renderParcel() turns and projects each element's centre through one shared homography, so the
 * separately placed elements stay parts of one flat label. The print, the ground, the tracking
 * number and the shadow draw on values derived from the shot's seed.
 */
#include "support/parcel_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "support/zint_symbol.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The label as a canvas of cells half a symbol module square: 108 x 162
// modules of the 2D symbol (a 4 x 6 inch label around a one-inch symbol).
constexpr int kCols = 216, kRows = 324;

struct Canvas {
    SymbolModules m;
    std::mt19937 rng;
    explicit Canvas(uint32_t seed) : rng(seed) {
        m.cols = kCols;
        m.rows = kRows;
        m.cells.assign(static_cast<size_t>(kCols) * kRows, 0);
        m.rowHeights.assign(kRows, 1.0);
    }
    // The rectangle is half open and clipped to the canvas. With v = 0 it cuts light shapes out of
    // dark ones, so such a call must follow the dark fill.
    void fill(int x0, int y0, int x1, int y1, uint8_t v = 1) {
        for (int y = std::max(0, y0); y < std::min(kRows, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kCols, x1); ++x)
                m.cells[static_cast<size_t>(y) * kCols + x] = v;
    }
    // A line of print: words of random 3 x 5 glyphs (each cell `scale`
    // cells square), from x0 to at most x1.
    void text(int x0, int y, int x1, int scale = 1) {
        int x = x0;
        // The 15 bits of 0x7fff are the cells of a 3 x 5 glyph; starting at 1 keeps a glyph from
        // being blank.
        std::uniform_int_distribution<int> word(2, 8), bits(1, 0x7fff);
        while (x + 4 * scale <= x1) {
            const int letters = word(rng);
            // A glyph takes 4 cells times the scale, three for its shape and one blank. The limit
            // is tested again for each letter, so a word is cut short at x1.
            for (int l = 0; l < letters && x + 4 * scale <= x1; ++l, x += 4 * scale) {
                const int g = bits(rng);
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 3; ++c)
                        if ((g >> (r * 3 + c)) & 1)
                            fill(x + c * scale, y + r * scale, x + (c + 1) * scale,
                                 y + (r + 1) * scale);
            }
            x += 4 * scale;
        }
    }
};

// Paper, print and rules of the label (cells; the symbol's centre lies at
// cell (40, 130)).
void drawLabel(Canvas &c) {
    // The calls to text() share the canvas's generator, so adding or moving one changes the print
    // drawn after it.
    for (int y : {6, 14, 22})
        c.text(6, y, 130);
    c.fill(176, 6, 206, 36);     // service mark
    c.fill(189, 12, 193, 30, 0); // its light figure
    c.fill(4, 42, 212, 43);
    for (int y : {48, 56, 64, 72})
        c.text(20, y, 150);
    c.text(20, 80, 170, 2);
    c.fill(4, 94, 212, 95);
    c.fill(78, 95, 79, 166);
    c.text(86, 100, 200);
    c.text(86, 108, 190, 2);
    c.fill(4, 166, 212, 167);
    c.text(6, 172, 120, 2);
    c.text(6, 188, 110);
    c.fill(4, 200, 212, 201);
    c.fill(4, 262, 212, 263);
    for (int y : {268, 276, 284})
        c.text(6, y, 200);
    for (int y : {296, 304, 312})
        c.text(6, y, 90);
}

using H3 = std::array<double, 9>;

// Row-major product: the result applies b first, then a.
H3 mul(const H3 &a, const H3 &b) {
    H3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

H3 translation(double x, double y) {
    return {1, 0, x, 0, 1, y, 0, 0, 1};
}

// The renderer's turn of a point (see render.h).
Point2 turn(double x, double y, double angleDeg) {
    // With y pointing down, a positive angle turns counter-clockwise as seen: 90 degrees takes (1,
    // 0) to (0, -1).
    const double a = angleDeg * kPi / 180, c = std::cos(a), s = std::sin(a);
    return {x * c + y * s, -x * s + y * c};
}

Point2 project(const H3 &h, Point2 p) {
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// The divisor project() uses. It must stay well above zero, since near zero the projected point
// runs off to infinity.
double projectiveW(const H3 &h, Point2 p) {
    return h[6] * p.x + h[7] * p.y + h[8];
}

} // namespace

// Transforms each 8 x 8 block by rows and then by columns, rounds every coefficient to a multiple
// of its quantiser step, and goes back by columns and then by rows.
void jpegSoften(GreyImage &img, int quality) {
    static constexpr int kLuma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                      58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                      22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                      77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                      103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    quality = std::clamp(quality, 1, 100);
    // Quality 50 gives 100, the table as it stands. Quality 30 gives 166, so the first step is (16
    // * 166 + 50) / 100 = 27; quality 100 gives 0, which the clamp below turns into steps of 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    double q[64];
    for (int i = 0; i < 64; ++i)
        q[i] = std::clamp((kLuma[i] * scale + 50) / 100, 1, 255);
    // The basis is orthonormal, so its transpose inverts it and the inverse passes need no table
    // or scale of their own.
    double basis[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            basis[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * kPi / 16);
    const int W = img.width, H = img.height;
    for (int by = 0; by < H; by += 8)
        for (int bx = 0; bx < W; bx += 8) {
            double block[8][8], tmp[8][8], coef[8][8];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Blocks past the right or bottom edge repeat the last column or row: at width
                    // 20, columns 20 to 23 of the third block read column 19.
                    const int yy = std::min(by + y, H - 1), xx = std::min(bx + x, W - 1);
                    block[y][x] = img.pixels[static_cast<size_t>(yy) * W + xx] - 128.0;
                }
            for (int y = 0; y < 8; ++y)
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int x = 0; x < 8; ++x)
                        s += basis[u][x] * block[y][x];
                    tmp[y][u] = s;
                }
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int y = 0; y < 8; ++y)
                        s += basis[v][y] * tmp[y][u];
                    coef[v][u] = std::round(s / q[v * 8 + u]) * q[v * 8 + u];
                }
            for (int y = 0; y < 8; ++y)
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int v = 0; v < 8; ++v)
                        s += basis[v][y] * coef[v][u];
                    tmp[y][u] = s;
                }
            // Only pixels inside the image are written; the repeated padding is dropped.
            for (int y = 0; y < 8 && by + y < H; ++y)
                for (int x = 0; x < 8 && bx + x < W; ++x) {
                    double s = 128;
                    for (int u = 0; u < 8; ++u)
                        s += basis[u][x] * tmp[y][u];
                    img.pixels[static_cast<size_t>(by + y) * W + bx + x] =
                        static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
                }
        }
}

GreyImage renderParcel(const SymbolModules &symbol, const ParcelShot &s, std::string *err,
                       const Point2 *points, Point2 *centres, int pointCount) {
    // Cardboard: a mid grey ground with a coarse and a fine texture.
    RenderOptions board;
    board.width = s.width;
    board.height = s.height;
    board.lightLevel = 140;
    board.texture = 28;
    board.seed = s.seed * 7 + 1;
    const GreyImage ground = render_symbols({}, board, nullptr, err);
    if (ground.width == 0)
        return ground;

    Canvas canvas(s.seed);
    drawLabel(canvas);
    // The remainders hold the two numbers at six and eight digits for every seed: seed 1 gives
    // 1Z107919E6610104729.
    const std::string tracking = "1Z" + std::to_string(100000 + s.seed * 7919 % 900000) + "E66" +
                                 std::to_string(10000000 + s.seed * 104729 % 90000000);
    const SymbolModules &route =
        zintSymbol("CODE128", "420" + std::to_string(152380000 + s.seed), {}, 1);
    const SymbolModules &track = zintSymbol("CODE128", tracking, {}, 1);

    // Elements, their centres in symbol modules from the 2D symbol's centre
    // on the unturned label, sizes in px a module and heights in modules.
    const double m = s.module;
    // The factor caps the whole symbol at 55 modules of the 2D symbol: 110 columns give min(0.6,
    // 0.5) = 0.5. The tracking symbol is capped at 90 in the same way.
    const double routeModule = std::min(0.6, 55.0 / route.cols) * m;
    const double trackModule = std::min(0.6, 90.0 / track.cols) * m;
    SymbolModules routeTall = route, trackTall = track;
    // Row heights count in the element's own modules. With m = 4 and a route module of 2 px, 14 *
    // 4 / 2 = 28 modules make 56 px, which is 14 modules of the 2D symbol.
    routeTall.rowHeights.assign(1, 14.0 * m / routeModule);
    trackTall.rowHeights.assign(1, 20.0 * m / trackModule);
    struct Element {
        const SymbolModules *modules;
        double x, y, px, quiet;
    };
    // The canvas centre is cell (108, 162) and the symbol's is (40, 130), so at half a module a
    // cell the canvas lies (34, 16) modules away. The 2D symbol must stay at index 1, where the
    // mapping of points at the end looks for it.
    const Element elements[4] = {
        {&canvas.m, 34, 16, m / 2, 0},
        {&symbol, 0, 0, m, 1},
        {&routeTall, 53, 8, routeModule, 0},
        {&trackTall, 34, 51, trackModule, 0},
    };

    // One perspective for the whole label about the symbol's centre; the
    // camera is moved back until every label corner lies well in front of it.
    const double dir = s.tiltDir * kPi / 180;
    double focal = s.focal;
    H3 tilt{};
    // Each try lengthens the focal length by 15 percent, which weakens the perspective. After 40
    // tries the last tilt is kept whatever its corners give.
    for (int tries = 0; tries < 40; ++tries, focal *= 1.15) {
        tilt = toolkit_tilt_homography(s.tilt * std::cos(dir), s.tilt * std::sin(dir), focal);
        double lowest = 1;
        for (int cx : {0, 1})
            for (int cy : {0, 1}) {
                // In modules from the symbol's centre, the corners lie at x = -20 or 88 and y =
                // -65 or 97.
                const double x = (34 + (cx - 0.5) * kCols / 2.0) * m;
                const double y = (16 + (cy - 0.5) * kRows / 2.0) * m;
                lowest = std::min(lowest, projectiveW(tilt, turn(x, y, s.angle)));
            }
        if (lowest > 0.35)
            break;
    }

    const double ox = s.width / 2.0 + s.offsetX, oy = s.height / 2.0 + s.offsetY;
    std::vector<SymbolPlacement> placed;
    for (const Element &e : elements) {
        // d is the element's centre on the turned but untilted label, in px; q is the same point
        // after the tilt.
        const Point2 d = turn(e.x * m, e.y * m, s.angle);
        const Point2 q = project(tilt, d);
        SymbolPlacement p;
        p.modules = e.modules;
        p.moduleSize = e.px;
        p.angleDeg = s.angle;
        p.quietZone = e.quiet;
        // The renderer takes a negative centre for the image's centre: the
        // placement's centre lies far off, the perspective brings it back.
        constexpr double kFar = 100000;
        // Read from the right: move from the element's centre to its place on the label, tilt,
        // then take off q and kFar. Adding the centre set below cancels both, so a point r of the
        // element lands at (ox, oy) + tilt(d + r), with the same tilt for all four.
        p.perspective =
            mul(translation(-q.x - kFar, -q.y - kFar), mul(tilt, translation(d.x, d.y)));
        p.centreX = ox + q.x + kFar;
        p.centreY = oy + q.y + kFar;
        // Only the 2D symbol curls, its radius being a multiple of its own width in px.
        if (e.modules == &symbol && s.curl > 0)
            p.cylinderRadius = s.curl * symbol.cols * m;
        placed.push_back(p);
    }

    RenderOptions o;
    o.ground = &ground;
    o.darkLevel = 30;
    o.lightLevel = 215;
    o.illumination = s.light;
    o.blurSigma = s.blur;
    o.noiseSigma = s.noise;
    o.barrelK = s.barrel;
    o.supersample = 4;
    o.seed = s.seed;
    GreyImage img = render_symbols(placed, o, nullptr, err);
    if (img.width == 0)
        return img;

    if (s.shadow > 0) {
        // A straight shadow edge through a point near the symbol, 40 px soft.
        std::mt19937 rng(s.seed * 31 + 5);
        std::uniform_real_distribution<double> unit(0, 1);
        const double a = 2 * kPi * unit(rng);
        // The edge passes within 15 modules of the symbol's centre on each axis, which is 60 px at
        // 4 px a module.
        const double px = ox + (unit(rng) - 0.5) * 30 * m, py = oy + (unit(rng) - 0.5) * 30 * m;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The signed distance from the edge becomes a ramp, 0 at 20 px on one side and 1
                // at 20 px on the other.
                const double t = ((x - px) * std::cos(a) + (y - py) * std::sin(a)) / 40 + 0.5;
                const double k = std::clamp(t, 0.0, 1.0);
                uint8_t &v = img.pixels[static_cast<size_t>(y) * img.width + x];
                // The smoothstep k * k * (3 - 2 * k) flattens both ends of the ramp. With shadow
                // 0.4, a grey of 200 becomes 160 on the edge and 120 in full shadow.
                v = static_cast<uint8_t>(std::lround(v * (1 - s.shadow * k * k * (3 - 2 * k))));
            }
    }
    // Quantisation comes last so that it also works on the shadow, as a camera compresses the
    // finished picture.
    if (s.jpegQuality > 0)
        jpegSoften(img, s.jpegQuality);

    if (centres != nullptr)
        for (int i = 0; i < pointCount; ++i) {
            // The mapping needs the same placement and options as the render. The shadow and the
            // quantisation change grey values but move nothing, so the points still hold.
            centres[i] =
                render_map_point(placed[1], o, img.width, img.height, points[i].x, points[i].y);
            centres[i].x -= 0.5;
            centres[i].y -= 0.5;
        }
    return img;
}
