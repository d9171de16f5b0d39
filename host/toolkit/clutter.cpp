// Cluttered scenes: procedural textures sampled at pixel centres (the dots'
// edges by their covered area), text drawn by ImageMagick, then the turn and
// the noise.
#include "clutter.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "modules.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform value in [0, 1) from a hash of the arguments.
double hash01(uint64_t seed, uint64_t layer, int64_t a, int64_t b) {
    const uint64_t h = mix64(
        seed ^ mix64(layer ^ mix64(static_cast<uint64_t>(a) ^ mix64(static_cast<uint64_t>(b)))));
    return static_cast<double>(h >> 11) / 9007199254740992.0; // 2^53
}

// Smooth value noise in [-1, 1] on a lattice of unit cells.
double valueNoise(uint64_t seed, uint64_t layer, double x, double y) {
    const double x0 = std::floor(x), y0 = std::floor(y);
    double tx = x - x0, ty = y - y0;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const auto at = [&](double gx, double gy) {
        return 2 * hash01(seed, layer, static_cast<int64_t>(gx), static_cast<int64_t>(gy)) - 1;
    };
    const double a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Share of a pixel that a disc of radius r covers, from the distance d of
// the pixel's centre to the disc's centre.
double discCover(double d, double r) {
    return std::clamp(r - d + 0.5, 0.0, 1.0);
}

// 5 x 7 dot glyphs of the display's characters (digits and a few letters),
// one byte a row, bit 4 the leftmost dot.
constexpr uint8_t kGlyphs[][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};
constexpr int kGlyphCount = static_cast<int>(sizeof kGlyphs / sizeof kGlyphs[0]);

// The display: dots every 8 px, characters of 5 x 7 dots in cells of 6 x 8.
double dotsAt(uint64_t seed, double u, double v) {
    constexpr double pitch = 8, radius = 2.7;
    const double gx = std::floor(u / pitch), gy = std::floor(v / pitch);
    const double cx = (gx + 0.5) * pitch, cy = (gy + 0.5) * pitch;
    const double d = std::hypot(u - cx, v - cy);
    const int64_t col = static_cast<int64_t>(gx), row = static_cast<int64_t>(gy);
    const int64_t cellX = col >= 0 ? col / 6 : (col - 5) / 6,
                  cellY = row >= 0 ? row / 8 : (row - 7) / 8;
    const int dotX = static_cast<int>(col - cellX * 6), dotY = static_cast<int>(row - cellY * 8);
    const int glyph = static_cast<int>(hash01(seed, 11, cellX, cellY) * kGlyphCount);
    const bool lit = dotX < 5 && dotY < 7 && ((kGlyphs[glyph][dotY] >> (4 - dotX)) & 1) != 0;
    const double level = lit ? 215 : 150;
    return 80 + discCover(d, radius) * (level - 80);
}

// The smooth picture under the halftone screen, a tone in [0, 1] (1 dark).
double photoTone(uint64_t seed, double x, double y) {
    const double t = 0.5 + 0.45 * valueNoise(seed, 21, x / 110, y / 110) +
                     0.25 * valueNoise(seed, 22, x / 35, y / 35) +
                     0.1 * valueNoise(seed, 23, x / 12, y / 12);
    return std::clamp(t, 0.02, 0.95);
}

// The halftone screen: dots every 6 px along lines at 45 degrees to the
// scene, their area the tone's share of a cell.
double halftoneAt(uint64_t seed, double u, double v) {
    constexpr double pitch = 6;
    const double c = std::sqrt(0.5);
    const double a = c * (u + v), b = c * (v - u);
    const double ca = (std::floor(a / pitch) + 0.5) * pitch,
                 cb = (std::floor(b / pitch) + 0.5) * pitch;
    const double tone = photoTone(seed, u, v);
    const double radius = std::min(pitch * std::sqrt(tone / kPi), 0.72 * pitch);
    const double cover = discCover(std::hypot(a - ca, b - cb), radius);
    return 228 - cover * (228 - 38);
}

// Woven fabric: warp and weft as two crossing sine gratings, their phase
// wandering a little, with fibre noise.
double fabricAt(uint64_t seed, double u, double v) {
    const double warp = std::sin(2 * kPi * u / 6.0 + 0.8 * valueNoise(seed, 31, u / 40, v / 40));
    const double weft = std::sin(2 * kPi * v / 6.5 + 0.8 * valueNoise(seed, 32, u / 40, v / 40));
    const double fibre = 2 * hash01(seed, 33, static_cast<int64_t>(std::floor(u)),
                                    static_cast<int64_t>(std::floor(v))) -
                         1;
    return 128 + 38 * warp + 38 * weft + 12 * fibre;
}

// Wood grain: bands of late wood across v, bent by slow noise, and fine
// streaks along u.
double woodAt(uint64_t seed, double u, double v) {
    const double bend =
        22 * valueNoise(seed, 41, u / 160, v / 90) + 5 * valueNoise(seed, 42, u / 30, v / 25);
    const double phase = (v + bend) / 15.0;
    const double t = phase - std::floor(phase);
    const double late = std::exp(-std::pow((t - 0.3) / 0.12, 2));
    const double streak = valueNoise(seed, 43, u / 45, v / 1.6);
    return 175 - 65 * late + 10 * streak;
}

// Words of the text scene.
constexpr const char *kWords[] = {
    "the",      "reader",    "label",   "carton", "shipment", "order",    "number",  "batch",
    "of",       "and",       "to",      "store",  "between",  "2 C",      "and",     "8 C",
    "keep",     "dry",       "lot",     "expiry", "weight",   "net",      "gross",   "kg",
    "address",  "street",    "city",    "postal", "code",     "invoice",  "date",    "total",
    "handle",   "with",      "care",    "this",   "side",     "up",       "made",    "in",
    "quantity", "units",     "per",     "case",   "serial",   "product",  "version", "page",
    "contents", "warehouse", "shelf",   "row",    "section",  "delivery", "notes",   "for",
    "customer", "service",   "returns", "within", "days",     "receipt",  "signed",  "by",
};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

// The page of text, W x H grey bytes, from convert; empty on failure.
std::vector<uint8_t> textPage(const ClutterScene &s, int W, int H, std::string &err) {
    std::mt19937 gen(s.seed * 2654435761u + 7);
    const auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<uint32_t>(n)); };
    std::vector<std::string> argv = {
        s.convert,      "-size",   std::to_string(W) + "x" + std::to_string(H),
        "xc:gray(228)", "-font",   s.font,
        "-fill",        "gray(35)"};
    int y = 8;
    int line = 0;
    while (y < H + 20) {
        // A heading now and then, else body text of 12 to 17 px.
        const bool heading = line % 9 == 0;
        const int size = heading ? 24 + pick(8) : 12 + pick(6);
        y += size + (heading ? size / 2 : size / 3);
        int x = 6 + pick(10);
        std::string text;
        const int count = heading ? 2 + pick(3) : 200;
        for (int w = 0; w < count && static_cast<int>(text.size()) * size * 6 / 10 < W; ++w) {
            std::string word = kWords[pick(kWordCount)];
            if (pick(7) == 0)
                word = std::to_string(1000 + pick(90000));
            else if (heading || pick(5) == 0)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            text += (text.empty() ? "" : (pick(9) == 0 ? ", " : " ")) + word;
        }
        argv.insert(argv.end(), {"-pointsize", std::to_string(size), "-annotate",
                                 "+" + std::to_string(x) + "+" + std::to_string(y), text});
        ++line;
        // A gap between paragraphs.
        if (pick(6) == 0)
            y += size;
    }
    argv.insert(argv.end(), {"-depth", "8", "gray:-"});
    std::string out, errText;
    const int rc = toolkit_run_command(argv, out, errText);
    if (rc != 0 || out.size() != static_cast<size_t>(W) * H) {
        err = "convert failed drawing the text scene";
        if (!errText.empty())
            err.append(": ").append(errText);
        return {};
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace

const char *clutter_name(ClutterKind kind) {
    switch (kind) {
    case ClutterKind::Dots:
        return "dots";
    case ClutterKind::Halftone:
        return "halftone";
    case ClutterKind::Text:
        return "text";
    case ClutterKind::Fabric:
        return "fabric";
    case ClutterKind::Wood:
        return "wood";
    }
    return "";
}

bool clutter_from_name(const std::string &name, ClutterKind &kind) {
    for (ClutterKind k : {ClutterKind::Dots, ClutterKind::Halftone, ClutterKind::Text,
                          ClutterKind::Fabric, ClutterKind::Wood}) {
        if (name == clutter_name(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

GreyImage clutter_render(const ClutterScene &s, std::string *errOut) {
    std::string err;
    auto fail = [&](const std::string &e) {
        if (errOut)
            *errOut = e;
        return GreyImage{};
    };
    if (s.width < 1 || s.height < 1 || s.width > 8192 || s.height > 8192)
        return fail("a scene is 1 to 8192 pixels a side");
    if (!std::isfinite(s.angleDeg) || !(s.noiseSigma >= 0 && s.noiseSigma <= 100))
        return fail("the scene's angle must be finite and its noise 0 to 100");
    const int W = s.width, H = s.height;
    const double rad = s.angleDeg * kPi / 180;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double cx = W / 2.0, cy = H / 2.0;
    std::vector<double> img(static_cast<size_t>(W) * H);

    // The text page is drawn upright on a square that holds the turned
    // image, and sampled bilinearly.
    std::vector<uint8_t> page;
    int side = 0;
    if (s.kind == ClutterKind::Text) {
        side = s.angleDeg == 0 ? 0 : static_cast<int>(std::ceil(std::hypot(W, H))) + 4;
        page = textPage(s, side ? side : W, side ? side : H, err);
        if (page.empty())
            return fail(err);
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5 - cy;
            // Scene coordinates of the pixel: the image turned back.
            const double u = cs * px - sn * py + cx, v = sn * px + cs * py + cy;
            double value = 0;
            switch (s.kind) {
            case ClutterKind::Dots:
                value = dotsAt(s.seed, u, v);
                break;
            case ClutterKind::Halftone:
                value = halftoneAt(s.seed, u, v);
                break;
            case ClutterKind::Fabric:
                value = fabricAt(s.seed, u, v);
                break;
            case ClutterKind::Wood:
                value = woodAt(s.seed, u, v);
                break;
            case ClutterKind::Text:
                if (side == 0) {
                    value = page[static_cast<size_t>(y) * W + x];
                } else {
                    const double fx = u - cx + side / 2.0 - 0.5, fy = v - cy + side / 2.0 - 0.5;
                    const int ix = std::clamp(static_cast<int>(std::floor(fx)), 0, side - 2);
                    const int iy = std::clamp(static_cast<int>(std::floor(fy)), 0, side - 2);
                    const double tx = std::clamp(fx - ix, 0.0, 1.0),
                                 ty = std::clamp(fy - iy, 0.0, 1.0);
                    const uint8_t *p = &page[static_cast<size_t>(iy) * side + ix];
                    value = (p[0] * (1 - tx) + p[1] * tx) * (1 - ty) +
                            (p[side] * (1 - tx) + p[side + 1] * tx) * ty;
                }
                break;
            }
            img[static_cast<size_t>(y) * W + x] = value;
        }
    }
    // Gaussian noise by Box and Muller from the seed's own generator.
    std::mt19937 gen(s.seed ^ 0xC1A77E5u);
    const auto uniform = [&]() { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
    double spare = 0;
    bool haveSpare = false;
    const auto gauss = [&]() {
        if (haveSpare) {
            haveSpare = false;
            return spare;
        }
        const double r = std::sqrt(-2 * std::log(uniform())), a = 2 * kPi * uniform();
        spare = r * std::sin(a);
        haveSpare = true;
        return r * std::cos(a);
    };
    GreyImage out;
    out.width = W;
    out.height = H;
    out.pixels.resize(img.size());
    for (size_t i = 0; i < img.size(); ++i) {
        const double v = img[i] + (s.noiseSigma > 0 ? s.noiseSigma * gauss() : 0.0);
        out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return out;
}
