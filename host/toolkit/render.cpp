// Test-image renderer: symbols through an inverse-mapped transform chain,
// then the image-wide effects.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stateless bit mixer: the unsigned arithmetic wraps modulo 2^64, so a given input yields the same
// output on any platform and callers may evaluate points in whatever order suits them.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform value in [-1, 1) from a hash of the arguments.
double hash_unit(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // The nesting makes the result depend on argument order, so swapping c and d, such as a column
    // and a row, gives an unrelated value.
    uint64_t h = splitmix64(a ^ splitmix64(b ^ splitmix64(c ^ splitmix64(d))));
    // The shift keeps 53 bits, as many as a double holds exactly. Dividing by 2^52 gives [0, 2)
    // and the subtraction moves that to [-1, 1): a shifted value of 2^52 becomes 0.
    return static_cast<double>(h >> 11) / 4503599627370496.0 - 1.0; // 2^52
}

// Inverts a row-major 3x3 matrix by cofactors: A, B and C belong to the first row, give the
// determinant and are reused as the first column of the inverse. A determinant below 1e-12 in size
// counts as singular, and inv is then left untouched.
bool invert3(const std::array<double, 9> &m, std::array<double, 9> &inv) {
    double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-12) {
        return false;
    }
    inv = {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
           B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
           C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    return true;
}

// Everything needed to map one symbol, precomputed.
struct Mapper {
    // Borrowed pointers: the placement and its module matrix must outlive the mapper, since
    // sampling reads both through them for each point.
    const SymbolPlacement *sp = nullptr;
    const SymbolModules *m = nullptr;
    // Position in the symbol list; it enters the jitter hash, so two identical symbols in one
    // image get different dot offsets.
    int index = 0;
    double s = 1, cols = 0, height = 0;
    double cosA = 1, sinA = 0;
    // P maps the rotated plane to the image and serves forward(); Pinv is its inverse and serves
    // inverse(). setup_mapper fills both together.
    std::array<double, 9> P{}, Pinv{};
    double cx = 0, cy = 0;
    std::vector<double> rowTop; // rows + 1 boundaries in modules
    // Lets row_of divide by rowH instead of searching rowTop; it holds when the row heights all
    // equal the first one.
    bool uniformRows = true;
    double rowH = 1;
    double qz = 0;
    // Image-wide barrel distortion.
    double bk = 0, bcx = 0, bcy = 0, br0sq = 1;
    // Bounding box in the image of the symbol with its quiet zone.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// MaxiCode geometry in module widths: rows sqrt(3)/2 apart, the first row's
// centres one hexagon radius below the top, the bull's-eye's six circles
// (light centre, then dark and light rings) in the standard's proportions
// for a 0.88 mm module: radii 0.51, 1.19, 1.86, 2.53, 3.20 and 3.87 mm.
constexpr double kHexRowPitch = 0.86602540378443865;
// Centre-to-corner distance of a hexagon one module wide, 1/sqrt(3), so the top corners of row 0
// touch v = 0.
constexpr double kHexRadius = 0.57735026918962576;
constexpr double kEyeRadii[6] = {0.51 / 0.88, 1.19 / 0.88, 1.86 / 0.88,
                                 2.53 / 0.88, 3.20 / 0.88, 3.87 / 0.88};
// Lattice position on which the bull's-eye is centred; by hex_centre it is the point u = 14.5, v =
// 0.577 + 16 * 0.866 = 14.434.
constexpr int kEyeRow = 16;
constexpr int kEyeColumn = 14;

// Even rows start at u = 0.5 and odd rows half a module further right: row 0, column 0 is at (0.5,
// 0.577) and row 1, column 0 at (1.0, 1.443).
Point2 hex_centre(int row, int col) {
    return Point2{col + ((row & 1) != 0 ? 1.0 : 0.5), kHexRadius + row * kHexRowPitch};
}

// Distance from the bull's-eye centre, in module widths.
double eye_distance(double u, double v) {
    const Point2 c = hex_centre(kEyeRow, kEyeColumn);
    return std::hypot(u - c.x, v - c.y);
}

// Region of a point inside the bounds of a hexagonal symbol: the cell of
// the nearest lattice point, -1 where that position holds no module, or
// past the cells one region per circle of the bull's-eye.
long hex_region_of(const Mapper &mp, double u, double v) {
    // The bull's-eye is tested before the lattice, so it covers whatever cells lie beneath it. The
    // radii ascend, so the first circle that contains the point names its ring: d = 3.0 lies past
    // 2.53 / 0.88 = 2.875 but inside 3.636, which gives k = 4.
    const double d = eye_distance(u, v);
    const long cells = static_cast<long>(mp.m->cells.size());
    for (int k = 0; k < 6; ++k) {
        if (d < kEyeRadii[k]) {
            return cells + k;
        }
    }
    // Hexagonal rows interlock, so the row with the closest v need not own the point. The nearest
    // centre is sought in that row and its two neighbours, with one candidate column in each; the
    // strict comparison leaves a tie with the upper row.
    const int r0 = static_cast<int>(std::lround((v - kHexRadius) / kHexRowPitch));
    int bestRow = -1, bestCol = -1;
    double best = 1e300;
    for (int r = r0 - 1; r <= r0 + 1; ++r) {
        const double off = (r & 1) != 0 ? 1.0 : 0.5;
        const int c = static_cast<int>(std::lround(u - off));
        const Point2 p = hex_centre(r, c);
        const double dd = (p.x - u) * (p.x - u) + (p.y - v) * (p.y - v);
        if (dd < best) {
            best = dd;
            bestRow = r;
            bestCol = c;
        }
    }
    // Odd rows hold one module fewer because of their shift. The index below still uses the full
    // cols as its stride, as the matrix is rectangular: with 30 columns, row 3, column 5 is cell
    // 95.
    const int width = (bestRow & 1) != 0 ? mp.m->cols - 1 : mp.m->cols;
    if (bestRow < 0 || bestRow >= mp.m->rows || bestCol < 0 || bestCol >= width) {
        return -1;
    }
    return static_cast<long>(bestRow) * mp.m->cols + bestCol;
}

// Whether the region of a point inside the symbol is dark.
bool region_dark(const Mapper &mp, long reg) {
    const long cells = static_cast<long>(mp.m->cells.size());
    if (reg < 0) {
        return false;
    }
    // Ring regions alternate from a light centre: offsets 0, 2 and 4 are light, 1, 3 and 5 dark.
    if (reg >= cells) {
        return ((reg - cells) & 1) != 0;
    }
    return mp.m->cells[static_cast<size_t>(reg)] != 0;
}

// Takes a distorted image point to its undistorted position by scaling its distance from the image
// centre. This direction has a closed form, which suits the per-sample path. With bk = 0.2, a
// point at the half diagonal (squared distance equal to br0sq) moves out by a factor of 1.2.
void barrel_undo(const Mapper &mp, double &x, double &y) {
    if (mp.bk == 0) {
        return;
    }
    double dx = x - mp.bcx, dy = y - mp.bcy;
    double f = 1 + mp.bk * (dx * dx + dy * dy) / mp.br0sq;
    x = mp.bcx + dx * f;
    y = mp.bcy + dy * f;
}

// Reverse of barrel_undo, used when mapping symbol points forward. The direction from the centre
// stays the same, so only the radius has to be solved for; the centre itself returns early, which
// also avoids dividing by ru = 0.
void barrel_apply(const Mapper &mp, double &x, double &y) {
    if (mp.bk == 0) {
        return;
    }
    double dx = x - mp.bcx, dy = y - mp.bcy;
    double ru = std::sqrt(dx * dx + dy * dy);
    if (ru == 0) {
        return;
    }
    // Solve rd * (1 + k rd^2 / r0^2) = ru by Newton's method.
    double rd = ru;
    for (int it = 0; it < 50; ++it) {
        double fval = rd * (1 + mp.bk * rd * rd / mp.br0sq) - ru;
        // Derivative of the cubic. For negative bk it falls to zero at a large enough radius,
        // where a Newton step would blow up, so the iteration stops there.
        double df = 1 + 3 * mp.bk * rd * rd / mp.br0sq;
        if (df <= 1e-9) {
            break;
        }
        double step = fval / df;
        rd -= step;
        if (std::fabs(step) < 1e-12) {
            break;
        }
    }
    x = mp.bcx + dx * rd / ru;
    y = mp.bcy + dy * rd / ru;
}

// Module space to image pixels, in the order the header lists. inverse() undoes the same steps
// backwards, so a change to one needs the matching change in the other, or the reported corners
// and bounding boxes drift from the painted pixels.
Point2 forward(const Mapper &mp, double u, double v) {
    double x = (u - mp.cols / 2) * mp.s;
    double y = (v - mp.height / 2) * mp.s;
    if (mp.sp->mirror) {
        x = -x;
    }
    double R = mp.sp->cylinderRadius;
    if (R > 0) {
        // x is treated as arc length along the surface and projected straight onto the image
        // plane, so modules narrow towards the sides. With R = 100, x = 50 lands at 100 * sin(0.5)
        // = 47.9.
        x = R * std::sin(x / R);
    }
    // Image y points down, so these signs turn counter-clockwise on the screen: at 90 degrees the
    // point (1, 0) goes to (0, -1), which is straight up.
    double x2 = x * mp.cosA + y * mp.sinA;
    double y2 = -x * mp.sinA + y * mp.cosA;
    const auto &P = mp.P;
    double X = P[0] * x2 + P[1] * y2 + P[2];
    double Y = P[3] * x2 + P[4] * y2 + P[5];
    double W = P[6] * x2 + P[7] * y2 + P[8];
    Point2 p{X / W + mp.cx, Y / W + mp.cy};
    barrel_apply(mp, p.x, p.y);
    return p;
}

// Image point to module space; false when the point has no pre-image.
bool inverse(const Mapper &mp, double x, double y, double &u, double &v) {
    barrel_undo(mp, x, y);
    x -= mp.cx;
    y -= mp.cy;
    const auto &Q = mp.Pinv;
    double X = Q[0] * x + Q[1] * y + Q[2];
    double Y = Q[3] * x + Q[4] * y + Q[5];
    double W = Q[6] * x + Q[7] * y + Q[8];
    // W here is the reciprocal of the W that forward() divides by. Zero or negative means the
    // image point lies on or beyond the plane's horizon, where dividing would yield a mirrored
    // ghost of the symbol.
    if (W <= 1e-12) {
        return false;
    }
    X /= W;
    Y /= W;
    double x1 = X * mp.cosA - Y * mp.sinA;
    double y1 = X * mp.sinA + Y * mp.cosA;
    double R = mp.sp->cylinderRadius;
    if (R > 0) {
        // Nothing of the cylinder is visible at or beyond its silhouette, and asin has no real
        // value past 1.
        if (std::fabs(x1) >= R) {
            return false;
        }
        x1 = R * std::asin(x1 / R);
    }
    if (mp.sp->mirror) {
        x1 = -x1;
    }
    u = x1 / mp.s + mp.cols / 2;
    v = y1 / mp.s + mp.height / 2;
    return true;
}

// Row that contains v, with the upper boundary inclusive: for rowTop {0, 3, 5}, v = 3 gives row 1.
// Points above or below the symbol give indices outside 0..rows-1, so callers must check the
// range.
int row_of(const Mapper &mp, double v) {
    if (mp.uniformRows) {
        return static_cast<int>(std::floor(v / mp.rowH));
    }
    auto it = std::upper_bound(mp.rowTop.begin(), mp.rowTop.end(), v);
    return static_cast<int>(it - mp.rowTop.begin()) - 1;
}

// Region of a module-space point: -2 outside the quiet zone, -1 in the quiet
// zone or a light part, else the index of the dark cell.
long region_of(const Mapper &mp, double u, double v) {
    // The upper limits are exclusive, so a point on a shared edge belongs to one side. Unlike -1,
    // the result -2 means the symbol paints nothing here and whatever lies beneath shows through.
    if (u < -mp.qz || v < -mp.qz || u >= mp.cols + mp.qz || v >= mp.height + mp.qz) {
        return -2;
    }
    if (u < 0 || v < 0 || u >= mp.cols || v >= mp.height) {
        return -1;
    }
    if (mp.m->hexagonal) {
        return hex_region_of(mp, u, v);
    }
    int c = static_cast<int>(std::floor(u));
    int r = row_of(mp, v);
    // Rounding in v / rowH can give r == rows for a point just inside the bottom edge; the check
    // keeps that index away from the cell matrix.
    if (c < 0 || c >= mp.m->cols || r < 0 || r >= mp.m->rows) {
        return -1;
    }
    // The index is returned for light cells as well; region_dark looks up the colour.
    return static_cast<long>(r) * mp.m->cols + c;
}

// Ink at a module-space point in dot mode: 1 inside some dot.
bool dot_ink(const Mapper &mp, uint32_t seed, double u, double v) {
    int c0 = static_cast<int>(std::floor(u));
    int r0 = row_of(mp, v);
    double rad = mp.sp->dotDiameter / 2;
    double jit = mp.sp->dotJitter;
    // A dot can reach past its own cell, so the neighbouring cells are tried too. Across, the
    // limits in setup_mapper allow at most 0.75 of radius plus 0.5 of jitter, or 1.25 modules from
    // the cell's middle, which stays within one neighbour on either side.
    for (int r = r0 - 1; r <= r0 + 1; ++r) {
        if (r < 0 || r >= mp.m->rows) {
            continue;
        }
        for (int c = c0 - 1; c <= c0 + 1; ++c) {
            if (c < 0 || c >= mp.m->cols || !mp.m->dark(c, r)) {
                continue;
            }
            double dcx = c + 0.5;
            double dcy =
                (mp.rowTop[static_cast<size_t>(r)] + mp.rowTop[static_cast<size_t>(r) + 1]) / 2;
            if (jit > 0) {
                // Doubled columns give the two axes separate hash inputs: even values for the
                // horizontal offset, odd ones for the vertical. Being a hash, the offset is the
                // same for each sample that meets this dot, so the disc stays whole.
                dcx += jit * hash_unit(seed, static_cast<uint64_t>(mp.index),
                                       static_cast<uint64_t>(c) * 2, static_cast<uint64_t>(r));
                dcy += jit * hash_unit(seed, static_cast<uint64_t>(mp.index),
                                       static_cast<uint64_t>(c) * 2 + 1, static_cast<uint64_t>(r));
            }
            double dx = u - dcx, dy = v - dcy;
            if (dx * dx + dy * dy <= rad * rad) {
                return true;
            }
        }
    }
    return false;
}

// Validates one placement and precomputes its mapping. Returns false with err set on failure, when
// mp may be partly filled and must not be used. W and H supply the default centre and the barrel's
// centre and scale, so they must be the final image size.
bool setup_mapper(Mapper &mp, const SymbolPlacement &sp, int index, const RenderOptions &opts,
                  int W, int H, std::string &err) {
    const SymbolModules *m = sp.modules;
    // Later code indexes cells, rowHeights and rowTop without bounds checks and relies on these
    // sizes agreeing.
    if (!m || m->cols <= 0 || m->rows <= 0 ||
        m->cells.size() != static_cast<size_t>(m->cols) * m->rows ||
        m->rowHeights.size() != static_cast<size_t>(m->rows)) {
        err = "symbol " + std::to_string(index) + ": empty or inconsistent module matrix";
        return false;
    }
    for (double h : m->rowHeights) {
        // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
        // The size, quiet zone and dot checks below use the same form.
        if (!(h > 0 && h < 1e5)) {
            err = "symbol " + std::to_string(index) + ": row heights must be positive";
            return false;
        }
    }
    bool finite = std::isfinite(sp.centreX) && std::isfinite(sp.centreY) &&
                  std::isfinite(sp.angleDeg) && std::isfinite(sp.cylinderRadius) &&
                  std::isfinite(sp.dotDiameter) && std::isfinite(sp.dotJitter) &&
                  std::all_of(sp.perspective.begin(), sp.perspective.end(),
                              [](double v) { return std::isfinite(v); });
    if (!finite || std::fabs(sp.centreX) > 1e6 || std::fabs(sp.centreY) > 1e6) {
        err = "symbol " + std::to_string(index) +
              ": placement values must be finite and within the image range";
        return false;
    }
    if (!(sp.moduleSize > 0.05 && sp.moduleSize <= 1000)) {
        err = "module size must lie between 0.05 and 1000 pixels";
        return false;
    }
    if (!(sp.quietZone >= 0 && sp.quietZone <= 1000)) {
        err = "quiet zone must lie between 0 and 1000 modules";
        return false;
    }
    if (sp.dots && !(sp.dotDiameter > 0 && sp.dotDiameter <= 1.5 && sp.dotJitter >= 0 &&
                     sp.dotJitter <= 0.5)) {
        err = "dot diameter must lie in (0, 1.5] and jitter in [0, 0.5] modules";
        return false;
    }
    mp.sp = &sp;
    mp.m = m;
    mp.index = index;
    mp.s = sp.moduleSize;
    mp.cols = m->cols;
    mp.height = m->height();
    mp.qz = sp.quietZone;
    // The sine wrap is one-to-one only up to a quarter turn, so half the width including the quiet
    // zone must be shorter than R * pi / 2. For 21 columns, a quiet zone of 10 and 4-pixel modules
    // the half width is 82 pixels, so the radius must exceed 52.2.
    if (sp.cylinderRadius < 0 ||
        (sp.cylinderRadius > 0 && sp.cylinderRadius * kPi / 2 <= (mp.cols / 2 + mp.qz) * mp.s)) {
        err =
            "cylinder radius must be 0 or wide enough to show the whole symbol with its quiet zone";
        return false;
    }
    double a = sp.angleDeg * kPi / 180;
    mp.cosA = std::cos(a);
    mp.sinA = std::sin(a);
    mp.P = sp.perspective;
    if (!invert3(mp.P, mp.Pinv)) {
        err = "perspective matrix is singular";
        return false;
    }
    mp.cx = sp.centreX < 0 ? W / 2.0 : sp.centreX;
    mp.cy = sp.centreY < 0 ? H / 2.0 : sp.centreY;
    // Running sum from 0, so row r spans rowTop[r] to rowTop[r + 1]; heights {3, 2} give {0, 3,
    // 5}.
    mp.rowTop.assign(1, 0.0);
    for (double h : m->rowHeights) {
        mp.rowTop.push_back(mp.rowTop.back() + h);
    }
    mp.rowH = m->rowHeights[0];
    mp.uniformRows = std::all_of(m->rowHeights.begin(), m->rowHeights.end(),
                                 [&](double h) { return h == mp.rowH; });
    mp.bk = opts.barrelK;
    mp.bcx = W / 2.0;
    mp.bcy = H / 2.0;
    // The squared half diagonal, with a floor of 1 so that the zero-sized call made while fitting
    // the image does not divide by zero.
    mp.br0sq = std::max(1.0, (W * W + H * H) / 4.0);
    // Bounding box: trace the outline of the quiet zone.
    mp.minX = mp.minY = 1e300;
    mp.maxX = mp.maxY = -1e300;
    // The barrel, the cylinder and tilt can move the extremes away from the corners, so 65 points
    // are traced along each side. Sampling skips points outside this box, so a box that is too
    // small would cut the symbol off.
    const int steps = 64;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i <= steps; ++i) {
            double t = static_cast<double>(i) / steps;
            double u0 = -mp.qz, u1 = mp.cols + mp.qz, v0 = -mp.qz, v1 = mp.height + mp.qz;
            double u = side == 0   ? u0 + (u1 - u0) * t
                       : side == 1 ? u1
                       : side == 2 ? u1 - (u1 - u0) * t
                                   : u0;
            double v = side == 0   ? v0
                       : side == 1 ? v0 + (v1 - v0) * t
                       : side == 2 ? v1
                                   : v1 - (v1 - v0) * t;
            Point2 p = forward(mp, u, v);
            mp.minX = std::min(mp.minX, p.x);
            mp.maxX = std::max(mp.maxX, p.x);
            mp.minY = std::min(mp.minY, p.y);
            mp.maxY = std::max(mp.maxY, p.y);
        }
    }
    // Perspective can bend the outline outward between the traced points.
    mp.minX -= 2;
    mp.minY -= 2;
    mp.maxX += 2;
    mp.maxY += 2;
    return true;
}

// Value of a single sample: the topmost symbol containing it, else the
// ground's value `outside`.
double sample_value(const std::vector<Mapper> &mappers, const RenderOptions &opts, double x,
                    double y, double outside) {
    // Walks from the last symbol to the first: later entries lie on top, and a symbol's quiet zone
    // hides what is under it.
    for (size_t k = mappers.size(); k-- > 0;) {
        const Mapper &mp = mappers[k];
        if (x < mp.minX || x > mp.maxX || y < mp.minY || y > mp.maxY) {
            continue;
        }
        double u, v;
        if (!inverse(mp, x, y, u, v)) {
            continue;
        }
        long reg = region_of(mp, u, v);
        if (reg == -2) {
            continue;
        }
        double ink = mp.sp->lightOnDark ? opts.lightLevel : opts.darkLevel;
        double paper = mp.sp->lightOnDark ? opts.darkLevel : opts.lightLevel;
        bool dark;
        if (mp.sp->dots) {
            // Dots may spill past the symbol's edge by up to 1.25 modules across, less where the
            // margin of one module here ends the search. Spill shows only where the quiet zone
            // reaches, since points beyond it were skipped above.
            dark = u > -1 && v > -1 && u < mp.cols + 1 && v < mp.height + 1 &&
                   dot_ink(mp, opts.seed, u, v);
        } else {
            dark = region_dark(mp, reg);
        }
        return dark ? ink : paper;
    }
    return outside;
}

// Identity of the uniform region a point falls in, for the one-sample fast path.
// Returns false when the point may lie on a non-uniform area (dots).
bool sample_region(const std::vector<Mapper> &mappers, double x, double y, long &symbol,
                   long &reg) {
    for (size_t k = mappers.size(); k-- > 0;) {
        const Mapper &mp = mappers[k];
        if (x < mp.minX || x > mp.maxX || y < mp.minY || y > mp.maxY) {
            continue;
        }
        double u, v;
        if (!inverse(mp, x, y, u, v)) {
            continue;
        }
        long r = region_of(mp, u, v);
        if (r == -2) {
            continue;
        }
        // The half module beyond sample_value's dot margin keeps pixels that straddle that margin
        // on the supersampled path.
        if (mp.sp->dots && u > -1.5 && v > -1.5 && u < mp.cols + 1.5 && v < mp.height + 1.5) {
            return false;
        }
        // The rings are not convex: pixels near them are always supersampled.
        if (mp.m->hexagonal && eye_distance(u, v) < kEyeRadii[5] + 1) {
            return false;
        }
        symbol = static_cast<long>(k);
        // Cells are convex: a pixel whose corners share one cell lies inside it.
        reg = r;
        return true;
    }
    // No symbol covers the point, so the ground shows; this counts as uniform, and the pixel then
    // keeps its ground value.
    symbol = -1;
    reg = -1;
    return true;
}

// Smooth value noise in [-1, 1] at scale `cell` pixels.
double value_noise(uint32_t seed, double x, double y, double cell, uint64_t layer) {
    double fx = x / cell, fy = y / cell;
    double x0 = std::floor(fx), y0 = std::floor(fy);
    double tx = fx - x0, ty = fy - y0;
    // Smoothstep easing gives zero slope at the lattice points, so no creases show along the grid:
    // a fraction of 0.25 becomes 0.0625 * 2.5 = 0.156.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto at = [&](double gx, double gy) {
        return hash_unit(seed, layer, static_cast<uint64_t>(static_cast<int64_t>(gx)),
                         static_cast<uint64_t>(static_cast<int64_t>(gy)));
    };
    double a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Even-odd rule: a ray to the right flips the state at each edge it crosses. Since j starts at the
// last point, the outline closes itself. For the triangle (0,0), (4,0), (0,4) and the point (1,1),
// only the slanted edge counts, crossing at x = 3, so the point is inside.
bool point_in_polygon(const std::vector<Point2> &poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point2 &a = poly[i], &b = poly[j];
        // Comparing both ends with the same strict test counts a shared vertex once and skips
        // horizontal edges, so the division never sees b.y == a.y.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

// Separable blur, rows into tmp and then columns back into img. sigma must be positive, since it
// is a divisor; the caller skips the blur at 0.
void gaussian_blur(std::vector<double> &img, int W, int H, double sigma) {
    // Three sigmas to either side hold nearly the whole bell: sigma 1.5 gives a radius of 5 and 11
    // weights. Normalising them afterwards keeps flat areas at their level despite the cut tails.
    int rad = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(static_cast<size_t>(2 * rad + 1));
    double sum = 0;
    for (int i = -rad; i <= rad; ++i) {
        k[static_cast<size_t>(i + rad)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += k[static_cast<size_t>(i + rad)];
    }
    for (double &w : k) {
        w /= sum;
    }
    std::vector<double> tmp(img.size());
    for (int y = 0; y < H; ++y) {
        const double *row = &img[static_cast<size_t>(y) * W];
        for (int x = 0; x < W; ++x) {
            double acc = 0;
            for (int i = -rad; i <= rad; ++i) {
                // Repeats the border pixel past the edge, so the image does not darken towards its
                // sides.
                int xx = std::clamp(x + i, 0, W - 1);
                acc += k[static_cast<size_t>(i + rad)] * row[xx];
            }
            tmp[static_cast<size_t>(y) * W + x] = acc;
        }
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double acc = 0;
            for (int i = -rad; i <= rad; ++i) {
                int yy = std::clamp(y + i, 0, H - 1);
                acc += k[static_cast<size_t>(i + rad)] * tmp[static_cast<size_t>(yy) * W + x];
            }
            img[static_cast<size_t>(y) * W + x] = acc;
        }
    }
}

// Standard normal values from a fixed generator (mt19937 is specified exactly).
struct Gauss {
    std::mt19937 gen;
    bool have = false;
    double spare = 0;
    explicit Gauss(uint32_t seed) : gen(seed) {}
    // The added half keeps the value strictly between 0 and 1, so the logarithm in next() stays
    // finite.
    double uniform() { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; }
    // Box-Muller: two uniform values make two independent normal ones, and the second is kept for
    // the following call. The results therefore depend on how many values were drawn before.
    double next() {
        if (have) {
            have = false;
            return spare;
        }
        double u1 = uniform(), u2 = uniform();
        double r = std::sqrt(-2 * std::log(u1));
        spare = r * std::sin(2 * kPi * u2);
        have = true;
        return r * std::cos(2 * kPi * u2);
    }
};

bool check_options(const RenderOptions &o, std::string &err) {
    // Zero passes on purpose: it asks render_symbols to take the size from the ground image or
    // from the first symbol.
    if (o.width < 0 || o.height < 0 || o.width > 16384 || o.height > 16384) {
        err = "image size must lie between 1 and 16384 pixels";
        return false;
    }
    if (o.supersample < 1 || o.supersample > 16) {
        err = "supersampling must lie between 1 and 16";
        return false;
    }
    if (!(o.blurSigma >= 0 && o.blurSigma <= 50) || !(o.noiseSigma >= 0 && o.noiseSigma <= 255)) {
        err = "blur must lie in [0, 50] pixels and noise in [0, 255] grey levels";
        return false;
    }
    if (!(o.illumination >= 0 && o.illumination <= 1) || !(o.texture >= 0 && o.texture <= 255)) {
        err = "illumination must lie in [0, 1] and texture in [0, 255]";
        return false;
    }
    if (!(o.barrelK >= -0.3 && o.barrelK <= 1.0)) {
        err = "barrel distortion must lie in [-0.3, 1]";
        return false;
    }
    if (!std::isfinite(o.contrast) || !std::isfinite(o.brightness) || !std::isfinite(o.darkLevel) ||
        !std::isfinite(o.lightLevel)) {
        err = "contrast, brightness and levels must be finite";
        return false;
    }
    for (const auto &oc : o.occlusions) {
        if (oc.polygon.size() < 3) {
            err = "an occlusion polygon needs at least three points";
            return false;
        }
        for (const Point2 &p : oc.polygon) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(oc.level)) {
                err = "occlusion coordinates must be finite";
                return false;
            }
        }
    }
    return true;
}

} // namespace

GreyImage render_symbols(const std::vector<SymbolPlacement> &symbols, const RenderOptions &opts,
                         std::vector<RenderedSymbol> *placed, std::string *errOut) {
    std::string err;
    auto fail = [&](const std::string &e) {
        if (errOut) {
            *errOut = e;
        }
        return GreyImage{};
    };
    if (!check_options(opts, err)) {
        return fail(err);
    }
    int W = opts.width, H = opts.height;
    if (opts.ground != nullptr) {
        const GreyImage &g = *opts.ground;
        // A given width or height may be left at 0 or must match the ground, whose pixels are
        // later copied one for one into the working image.
        if (g.width < 1 || g.height < 1 ||
            g.pixels.size() != static_cast<size_t>(g.width) * g.height ||
            (W != 0 && W != g.width) || (H != 0 && H != g.height)) {
            return fail("the ground image must be the image's size");
        }
        W = g.width;
        H = g.height;
    }
    if (W == 0 || H == 0) {
        if (symbols.empty()) {
            return fail("an image without symbols needs a size");
        }
        // Fit the first symbol, centred, with its quiet zone and a small margin.
        RenderOptions flat = opts;
        // The barrel scales with the image size, which is not known yet, so the fit measures the
        // symbol without it.
        flat.barrelK = 0;
        SymbolPlacement centred = symbols[0];
        centred.centreX = 0;
        centred.centreY = 0;
        Mapper mp;
        if (!setup_mapper(mp, centred, 0, flat, 0, 0, err)) {
            return fail(err);
        }
        // With the centre at the origin, the larger reach to either side keeps the symbol centred
        // even when tilt makes it lopsided. Subtracting 2 removes setup_mapper's box margin: a
        // 164-pixel-wide symbol with quiet zone gives hx = 82 and W = 168.
        double hx = std::max(-mp.minX, mp.maxX) - 2, hy = std::max(-mp.minY, mp.maxY) - 2;
        if (W == 0) {
            W = static_cast<int>(std::ceil(2 * hx)) + 4;
        }
        if (H == 0) {
            H = static_cast<int>(std::ceil(2 * hy)) + 4;
        }
        if (W > 16384 || H > 16384) {
            return fail("the symbol does not fit in 16384 x 16384 pixels");
        }
    }
    std::vector<Mapper> mappers(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (!setup_mapper(mappers[i], symbols[i], static_cast<int>(i), opts, W, H, err)) {
            return fail(err);
        }
    }
    const int N = opts.supersample;
    // Working values stay in floating point and may leave 0..255 between effects; they are rounded
    // and clamped once, at the end.
    std::vector<double> img(static_cast<size_t>(W) * H, opts.lightLevel);
    if (opts.ground != nullptr) {
        std::copy(opts.ground->pixels.begin(), opts.ground->pixels.end(), img.begin());
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool touched = false;
            for (const Mapper &mp : mappers) {
                if (x + 1 >= mp.minX && x <= mp.maxX && y + 1 >= mp.minY && y <= mp.maxY) {
                    touched = true;
                    break;
                }
            }
            if (!touched) {
                continue;
            }
            // Fast path: the pixel's corners and centre in one uniform region.
            static const double probe[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.5}};
            long sym0 = 0, reg0 = 0;
            bool uniform = sample_region(mappers, x + probe[0][0], y + probe[0][1], sym0, reg0);
            for (int p = 1; p < 5 && uniform; ++p) {
                long s1, r1;
                uniform = sample_region(mappers, x + probe[p][0], y + probe[p][1], s1, r1) &&
                          s1 == sym0 && r1 == reg0;
            }
            // Read before the pixel is overwritten, so that samples which miss the symbols blend
            // in the ground's own value along the edges.
            const double outside = img[static_cast<size_t>(y) * W + x];
            double value;
            if (uniform) {
                value = sample_value(mappers, opts, x + 0.5, y + 0.5, outside);
            } else {
                double acc = 0;
                for (int j = 0; j < N; ++j) {
                    for (int i = 0; i < N; ++i) {
                        acc += sample_value(mappers, opts, x + (i + 0.5) / N, y + (j + 0.5) / N,
                                            outside);
                    }
                }
                // Mean over the N x N grid: with levels 25 and 225 and 16 of 64 samples dark, the
                // pixel becomes 175.
                value = acc / (N * N);
            }
            img[static_cast<size_t>(y) * W + x] = value;
        }
    }
    if (opts.texture > 0) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // The weights add up to 1, so the shift stays within opts.texture grey levels. It
                // is added over the symbols as well as the ground, while occlusions painted
                // afterwards stay flat.
                double t = 0.6 * value_noise(opts.seed, x, y, 24, 1) +
                           0.3 * value_noise(opts.seed, x, y, 6, 2) +
                           0.1 * hash_unit(opts.seed, 3, static_cast<uint64_t>(x),
                                           static_cast<uint64_t>(y));
                img[static_cast<size_t>(y) * W + x] += opts.texture * t;
            }
        }
    }
    for (const Occlusion &oc : opts.occlusions) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Point2 &p : oc.polygon) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        // Clamp in floating point first: a far-off polygon must not overflow an int.
        int ix0 = static_cast<int>(std::floor(std::clamp(x0, 0.0, static_cast<double>(W))));
        int iy0 = static_cast<int>(std::floor(std::clamp(y0, 0.0, static_cast<double>(H))));
        // The limits are chosen so that a polygon wholly off the image gives an empty loop: to the
        // left, ix0 = 0 and ix1 = -1; to the right, ix0 = W and ix1 = W - 1.
        int ix1 = static_cast<int>(std::ceil(std::clamp(x1, -1.0, W - 1.0)));
        int iy1 = static_cast<int>(std::ceil(std::clamp(y1, -1.0, H - 1.0)));
        for (int y = iy0; y <= iy1; ++y) {
            for (int x = ix0; x <= ix1; ++x) {
                int in = 0;
                for (int j = 0; j < N; ++j) {
                    for (int i = 0; i < N; ++i) {
                        in += point_in_polygon(oc.polygon, x + (i + 0.5) / N, y + (j + 0.5) / N);
                    }
                }
                // Share of the pixel's samples inside the polygon, used as opacity: half covered,
                // a pixel of 225 under level 128 becomes 176.5.
                double c = static_cast<double>(in) / (N * N);
                double &v = img[static_cast<size_t>(y) * W + x];
                v = v * (1 - c) + oc.level * c;
            }
        }
    }
    if (opts.illumination > 0) {
        // Turns the hash value into an angle from 0 up to a full turn, so the seed also picks the
        // side the light falls from.
        double dir = 2 * kPi * (hash_unit(opts.seed, 4, 0, 0) + 1) / 2;
        double dx = std::cos(dir), dy = std::sin(dir);
        double r0 = std::sqrt((W * W + H * H) / 4.0);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Measured in half diagonals, so the image corners lie at distance 1 and both grad
                // and vig stay within 0..1. The factor is thus at least 1 - illumination. The
                // centre dims too: at strength 0.5 it is scaled by 1 - 0.5 * 0.3 = 0.85.
                double px = (x + 0.5 - W / 2.0) / r0, py = (y + 0.5 - H / 2.0) / r0;
                double grad = 0.5 + 0.5 * (px * dx + py * dy);
                double vig = px * px + py * py;
                img[static_cast<size_t>(y) * W + x] *=
                    1 - opts.illumination * (0.6 * grad + 0.4 * vig);
            }
        }
    }
    if (opts.blurSigma > 0) {
        gaussian_blur(img, W, H, opts.blurSigma);
    }
    Gauss gauss(opts.seed ^ 0x5EEDu);
    GreyImage out;
    out.width = W;
    out.height = H;
    out.pixels.resize(img.size());
    for (size_t i = 0; i < img.size(); ++i) {
        // Contrast pivots on mid-grey 128: a value of 225 at contrast 0.5 and brightness 10
        // becomes 186.5, stored as 187. Noise comes after this and after the blur, so neither
        // scales nor smooths it.
        double v = (img[i] - 128) * opts.contrast + 128 + opts.brightness;
        if (opts.noiseSigma > 0) {
            v += opts.noiseSigma * gauss.next();
        }
        out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    if (placed) {
        placed->clear();
        // The corners are those of the modules without the quiet zone, and may lie outside the
        // image. On failure the function returns earlier and leaves the caller's list unchanged.
        for (const Mapper &mp : mappers) {
            RenderedSymbol rs;
            rs.corners = {forward(mp, 0, 0), forward(mp, mp.cols, 0),
                          forward(mp, mp.cols, mp.height), forward(mp, 0, mp.height)};
            placed->push_back(rs);
        }
    }
    return out;
}

GreyImage render_symbol(const SymbolPlacement &symbol, const RenderOptions &opts,
                        RenderedSymbol *placed, std::string *err) {
    std::vector<RenderedSymbol> all;
    GreyImage img = render_symbols({symbol}, opts, &all, err);
    // The list is empty after a failure, so the caller's corners are then left as they were.
    if (placed && !all.empty()) {
        *placed = all[0];
    }
    return img;
}

GreyImage render_zint(const std::string &type, const std::string &data,
                      const SymbolPlacement &symbol, const RenderOptions &opts,
                      RenderedSymbol *placed, std::string *err, const ZintOptions &zint) {
    SymbolModules m;
    std::string e;
    if (!modules_from_zint(type, data, m, e, zint)) {
        if (err) {
            *err = e;
        }
        return GreyImage{};
    }
    // Works on a copy so the caller's placement is not changed; m lives until the render call has
    // returned, which is as long as the pointer is needed.
    SymbolPlacement sp = symbol;
    sp.modules = &m;
    return render_symbol(sp, opts, placed, err);
}

Point2 maxicode_module_centre(int row, int col) {
    return hex_centre(row, col);
}

// Pass the size of the finished image, not the zeros that request a fit, because the default
// centre and the barrel both depend on it. An invalid placement yields NaN coordinates.
Point2 render_map_point(const SymbolPlacement &symbol, const RenderOptions &opts, int imageWidth,
                        int imageHeight, double u, double v) {
    Mapper mp;
    std::string err;
    if (!setup_mapper(mp, symbol, 0, opts, imageWidth, imageHeight, err)) {
        return Point2{NAN, NAN};
    }
    return forward(mp, u, v);
}

std::array<double, 9> toolkit_tilt_homography(double tiltXDeg, double tiltYDeg, double focalPx) {
    // Rotate the plane about the y axis (tiltX) then the x axis (tiltY),
    // place it at distance f and project: x' = f X / (Z + f).
    double a = tiltXDeg * kPi / 180, b = tiltYDeg * kPi / 180;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // R = Rx(b) * Ry(a); columns 0 and 1 map the plane's x and y.
    double r00 = ca, r01 = 0;
    double r10 = sb * sa, r11 = cb;
    double r20 = -cb * sa, r21 = sb;
    double f = focalPx;
    // Dividing the depth row by f leaves 1 in the last place, so the symbol's centre keeps its
    // scale; f must not be 0. With a 30 degree tiltX and f = 500, x = 100 gives W = 0.9 and lands
    // at 96.2, while x = -100 gives W = 1.1 and lands at -78.7.
    return {r00, r01, 0, r10, r11, 0, r20 / f, r21 / f, 1};
}

std::array<double, 9> toolkit_homography_from_quads(const std::array<Point2, 4> &from,
                                                    const std::array<Point2, 4> &to) {
    // Solve the 8x8 system for h00..h21 with h22 = 1 (Gaussian elimination).
    double A[8][9];
    for (int i = 0; i < 4; ++i) {
        double x = from[i].x, y = from[i].y, X = to[i].x, Y = to[i].y;
        // Each point pair yields two linear equations, from multiplying X = (h00 x + h01 y + h02)
        // / (h20 x + h21 y + 1) by its denominator, and likewise for Y. The ninth column is the
        // right-hand side.
        double r0[9] = {x, y, 1, 0, 0, 0, -X * x, -X * y, X};
        double r1[9] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, Y};
        std::copy(r0, r0 + 9, A[2 * i]);
        std::copy(r1, r1 + 9, A[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        int piv = c;
        for (int r = c + 1; r < 8; ++r) {
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) {
                piv = r;
            }
        }
        // A singular system, as from four coincident source points, yields the identity matrix;
        // the caller gets no other sign of it.
        if (std::fabs(A[piv][c]) < 1e-15) {
            return {1, 0, 0, 0, 1, 0, 0, 0, 1};
        }
        std::swap(A[c], A[piv]);
        // Clears the column above the pivot as well as below, so the matrix ends up diagonal and
        // each unknown is a single division. Starting k at c is enough because the pivot row is
        // already zero to the left.
        for (int r = 0; r < 8; ++r) {
            if (r != c) {
                double f = A[r][c] / A[c][c];
                for (int k = c; k < 9; ++k) {
                    A[r][k] -= f * A[c][k];
                }
            }
        }
    }
    std::array<double, 9> h{};
    for (int i = 0; i < 8; ++i) {
        h[static_cast<size_t>(i)] = A[i][8] / A[i][i];
    }
    h[8] = 1;
    return h;
}
