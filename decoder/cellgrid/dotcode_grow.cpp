// DotCode lattice growth: from the start dot the lattice is grown node by
// node, each dot measured and carrying its own slowly adapted lattice
// vectors; candidate rectangles of the grown lattice are sampled into dot
// matrices and decoded, unmirrored first and then mirrored.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cellgrid/dotcode.h"
#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = KXD_STOP;
constexpr int32_t kCentre = 94;
constexpr int32_t kLastNode = 186;
constexpr int32_t kEmptyCapacity = 24;
constexpr uint8_t kPassBits = 3, kVisited = 4, kDot = 8, kGrown = 16, kRejected = 32;
// Dots the dot box may hold; a lattice with more is no symbol.
constexpr int32_t kMaxBoxDots = 999;

struct Node {
    int32_t row, column;
};

// Rounds a 1/1024-pixel value to whole pixels.
inline int32_t toPixels(int32_t v) {
    return v >= 0 ? (v + 512) >> 10 : -((-v + 512) >> 10);
}

// What the closing of an overflowed lattice learns of the field its dots
// belong to: the box of their positions and the mean steps of one node
// along the rows and the columns (from dots two nodes apart).
struct FieldArea {
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    int64_t sum[2][2] = {{0, 0}, {0, 0}};
    int32_t count[2] = {0, 0};

    void add(const DotCodeState &s, int32_t r, int32_t c) {
        const int32_t x = s.nodeX[r][c], y = s.nodeY[r][c];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        if (c + 2 <= s.grownRight && (s.nodes[r][c + 2] & kDot)) {
            sum[0][0] += s.nodeX[r][c + 2] - x;
            sum[0][1] += s.nodeY[r][c + 2] - y;
            count[0]++;
        }
        if (r + 2 <= s.grownBottom && (s.nodes[r + 2][c] & kDot)) {
            sum[1][0] += s.nodeX[r + 2][c] - x;
            sum[1][1] += s.nodeY[r + 2][c] - y;
            count[1]++;
        }
    }
};

// Whether the pixel lies within the rows and columns of nodes the field's
// dots reached, `margin` nodes in from their edges: its node coordinates,
// times det, against theirs.
bool fieldAreaHolds(const DotFieldArea &f, int64_t x, int64_t y, int32_t margin) {
    const int64_t dx = (x - f.ox) * 1024, dy = (y - f.oy) * 1024;
    const int64_t c = f.sign * (dx * f.ry - dy * f.rx), r = f.sign * (f.cx * dy - f.cy * dx);
    return c >= (int64_t{f.cLo} + margin) * f.det && c <= (int64_t{f.cHi} - margin) * f.det &&
           r >= (int64_t{f.rLo} + margin) * f.det && r <= (int64_t{f.rHi} - margin) * f.det;
}

// A field of dots too large for a symbol (a display, a printed screen) is a
// field along its own rows and columns: every node inside the rows and
// columns its grown dots reached is a node of the field, and a triple there
// grows the same field, which fails as the first did. The growth follows
// the dot found last, so on a display turned off the image axes its dots
// form a few long rows that close few cells of the area they span. The
// cells lying wholly inside that area, and inside the box of the dots'
// positions as well (a screen turned inside a picture that lies along the
// image axes), close to the route.
void closeFieldArea(DecoderContext *ctx, const DotCodeState &s, const FieldArea &a,
                    SearchRoute route) {
    const CandidateMap &m = ctx->search.candidates;
    if (m.columns <= 0 || m.shift < 1 || a.count[0] == 0 || a.count[1] == 0)
        return;
    // One node's steps along a row and along a column, 1/1024 pixel.
    const int64_t cx = a.sum[0][0] * 512 / a.count[0], cy = a.sum[0][1] * 512 / a.count[0];
    const int64_t rx = a.sum[1][0] * 512 / a.count[1], ry = a.sum[1][1] * 512 / a.count[1];
    int64_t det = cx * ry - cy * rx;
    if (det == 0)
        return;
    const int64_t sign = det > 0 ? 1 : -1;
    det *= sign;
    DotFieldArea f;
    f.route = route;
    f.ox = s.nodeX[kCentre][kCentre];
    f.oy = s.nodeY[kCentre][kCentre];
    f.cx = cx;
    f.cy = cy;
    f.rx = rx;
    f.ry = ry;
    f.det = det;
    f.sign = sign;
    f.cLo = s.grownLeft - kCentre;
    f.cHi = s.grownRight - kCentre;
    f.rLo = s.grownTop - kCentre;
    f.rHi = s.grownBottom - kCentre;
    f.minX = a.minX;
    f.maxX = a.maxX;
    f.minY = a.minY;
    f.maxY = a.maxY;
    // Kept for the triples that fall inside it in cells it closes only in
    // part.
    DotCodeState &keep = ctx->dotcode;
    if (keep.fieldAreaCount >= 0 && keep.fieldAreaCount < kDotFieldAreas)
        keep.fieldAreas[keep.fieldAreaCount++] = f;
    auto inside = [&](int64_t x, int64_t y) { return fieldAreaHolds(f, x, y, 0); };
    const int32_t side = 1 << m.shift;
    const int32_t c0 = std::max<int32_t>(0, (a.minX + side - 1) >> m.shift);
    const int32_t c1 = std::min<int32_t>(m.columns - 1, ((a.maxX + 1) >> m.shift) - 1);
    const int32_t r0 = std::max<int32_t>(0, (a.minY + side - 1) >> m.shift);
    const int32_t r1 = std::min<int32_t>(m.rows - 1, ((a.maxY + 1) >> m.shift) - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            const int64_t x0 = int64_t{c} << m.shift, y0 = int64_t{r} << m.shift;
            const int64_t x1 = x0 + side - 1, y1 = y0 + side - 1;
            if (inside(x0, y0) && inside(x1, y0) && inside(x0, y1) && inside(x1, y1))
                candidateMap_closeBox(ctx, route, static_cast<int32_t>(x0),
                                      static_cast<int32_t>(y0), static_cast<int32_t>(x0),
                                      static_cast<int32_t>(y0));
        }
}

struct Growth {
    DecoderContext *ctx;
    DotCodeState &s;
    const ImageDesc &im;
    int32_t polarity;
    int32_t stackTop = 0;
    int32_t dots = 1; // dots found, the start dot with them
    Node empty[kEmptyCapacity];
    int32_t emptyCount = 0;
    int32_t boxTop = kCentre, boxBottom = kCentre, boxLeft = kCentre, boxRight = kCentre;

    bool dotAt(int32_t r, int32_t c) const { return (s.nodes[r][c] & kDot) != 0; }

    bool addEmpty(int32_t r, int32_t c) {
        for (int32_t k = 0; k < emptyCount; ++k)
            if (empty[k].row == r && empty[k].column == c)
                return true;
        if (emptyCount >= kEmptyCapacity)
            return false;
        empty[emptyCount++] = {r, c};
        return true;
    }

    // The point or one of its six neighbours whose value reaches the
    // threshold; the point moves there.
    bool nudgeToDot(int32_t *x, int32_t *y, int32_t threshold) const {
        static constexpr int32_t kTry[7][2] = {{0, 0}, {0, -1},  {0, 1}, {-1, 0},
                                               {1, 0}, {-1, -1}, {-1, 1}};
        for (const auto &t : kTry) {
            const int32_t px = *x + t[0], py = *y + t[1];
            if (px < 0 || py < 0 || px >= im.width || py >= im.height)
                continue;
            const int32_t g = im.pixels[static_cast<intptr_t>(py) * im.lineDelta + px];
            const int32_t v = polarity > 0 ? 255 - g : g;
            if (v > threshold) {
                *x = px;
                *y = py;
                return true;
            }
        }
        return false;
    }

    // A newly found dot at (r, c): refines its vectors from neighbouring
    // dots already in the dot box.
    void refine(DotStackEntry &e, int32_t r, int32_t c, int32_t x, int32_t y) const {
        struct Side {
            int32_t dr, dc;
            bool isB;
            int32_t sign;
        };
        static constexpr Side kSides[4] = {
            {-1, -1, true, 1}, {-1, 1, false, 1}, {1, -1, false, -1}, {1, 1, true, -1}};
        for (const Side &sd : kSides) {
            const int32_t nr = r + sd.dr, nc = c + sd.dc;
            if (nr < boxTop || nr > boxBottom || nc < boxLeft || nc > boxRight || !dotAt(nr, nc))
                continue;
            const int32_t dx = (s.nodeX[nr][nc] - x) * 1024, dy = (s.nodeY[nr][nc] - y) * 1024;
            int32_t &vx = sd.isB ? e.bx : e.ax;
            int32_t &vy = sd.isB ? e.by : e.ay;
            const int32_t dev =
                std::abs(std::abs(vx) - std::abs(dx)) + std::abs(std::abs(vy) - std::abs(dy));
            if (!(static_cast<int64_t>(dev) * 3 <
                  static_cast<int64_t>(std::abs(vx)) + std::abs(vy)))
                continue;
            vx = (3 * vx + sd.sign * dx) / 4;
            vy = (3 * vy + sd.sign * dy) / 4;
        }
    }

    // Examines the neighbour (r, c) predicted at (px, py) from a dot with
    // vectors (ax, ay, bx, by). false on overflow.
    bool examine(int32_t r, int32_t c, int32_t px, int32_t py, const DotStackEntry &parent,
                 int32_t pass) {
        for (int32_t round = 0; round < 2; ++round) {
            uint8_t &flags = s.nodes[r][c];
            if (flags & kDot)
                return true;
            const int32_t emptyPass = flags & kPassBits;
            if (flags & kVisited) {
                if (emptyPass < pass + 1)
                    return true;
                if (emptyPass == pass + 1) {
                    px = (s.nodeX[r][c] + px) / 2;
                    py = (s.nodeY[r][c] + py) / 2;
                }
                s.nodeX[r][c] = px;
                s.nodeY[r][c] = py;
                int32_t x = px, y = py;
                if (nudgeToDot(&x, &y, parent.threshold)) {
                    flags = 0;
                    continue;
                }
                if (emptyPass > pass + 1) {
                    flags = static_cast<uint8_t>((flags & ~kPassBits) | (pass + 1));
                    return addEmpty(r, c);
                }
                return true;
            }
            int32_t x = px, y = py;
            if (!nudgeToDot(&x, &y, parent.threshold)) {
                flags = static_cast<uint8_t>(kVisited | (pass + 1));
                s.nodeX[r][c] = px;
                s.nodeY[r][c] = py;
                return addEmpty(r, c);
            }
            DotMeasure m{};
            m.x = x;
            m.y = y;
            const int64_t ax = parent.ax, ay = parent.ay;
            bool dot = lctdvd00(ctx, &m, polarity, 0, 10) == 0;
            if (dot) {
                const int64_t dx = static_cast<int64_t>(m.x - px) * 1024,
                              dy = static_cast<int64_t>(m.y - py) * 1024;
                dot = 4 * (dx * dx + dy * dy) <= ax * ax + ay * ay;
            }
            if (!dot) {
                flags = static_cast<uint8_t>(kVisited | kRejected | (pass + 1));
                s.nodeX[r][c] = px;
                s.nodeY[r][c] = py;
                return addEmpty(r, c);
            }
            // Every dot found lies in the dot box: past its limit the fit
            // fails whatever the growth finds further (a display or a
            // printed screen, not a symbol), so the growth stops here.
            if (stackTop >= kDotStackCapacity || dots >= kMaxBoxDots)
                return false;
            ++dots;
            boxTop = std::min<int32_t>(boxTop, r);
            boxBottom = std::max<int32_t>(boxBottom, r);
            boxLeft = std::min<int32_t>(boxLeft, c);
            boxRight = std::max<int32_t>(boxRight, c);
            flags = kVisited | kDot;
            s.nodes[r][c + 1] = static_cast<uint8_t>(std::min<int32_t>(m.size, 255));
            s.nodeX[r][c] = m.x;
            s.nodeY[r][c] = m.y;
            DotStackEntry e = parent;
            e.row = static_cast<int16_t>(r);
            e.column = static_cast<int16_t>(c);
            e.threshold = m.threshold;
            refine(e, r, c, m.x, m.y);
            s.stack[stackTop++] = e;
            return true;
        }
        return true;
    }

    // The four diagonal neighbours of a node at (x, y). 0 on overflow.
    int32_t growLatticeNode(int32_t x, int32_t y, const DotStackEntry &v, int32_t r, int32_t c,
                            int32_t pass) {
        const int32_t ax = toPixels(v.ax), ay = toPixels(v.ay);
        const int32_t bx = toPixels(v.bx), by = toPixels(v.by);
        const int32_t nb[4][4] = {{r - 1, c - 1, x + bx, y + by},
                                  {r - 1, c + 1, x + ax, y + ay},
                                  {r + 1, c - 1, x - ax, y - ay},
                                  {r + 1, c + 1, x - bx, y - by}};
        for (const auto &n : nb) {
            if (n[0] < 0 || n[0] > kLastNode || n[1] < 0 || n[1] > kLastNode)
                return 0;
            if (n[2] < 0 || n[3] < 0 || n[2] >= im.width || n[3] >= im.height)
                continue;
            if (!examine(n[0], n[1], n[2], n[3], v, pass))
                return 0;
        }
        return 1;
    }

    // Grows the lattice from the stack. 0 done, -1 overflow, 999 stop.
    int32_t grow() {
        while (stackTop > 0) {
            const DotStackEntry d = s.stack[--stackTop];
            s.nodes[d.row][d.column] |= kGrown;
            emptyCount = 0;
            if (!growLatticeNode(s.nodeX[d.row][d.column], s.nodeY[d.row][d.column], d, d.row,
                                 d.column, 0))
                return -1;
            for (int32_t pass = 1; pass <= 2; ++pass) {
                Node list[kEmptyCapacity];
                const int32_t n = emptyCount;
                std::memcpy(list, empty, sizeof(Node) * static_cast<size_t>(n));
                emptyCount = 0;
                for (int32_t k = 0; k < n; ++k) {
                    const Node &e = list[k];
                    DotStackEntry v = d;
                    v.row = static_cast<int16_t>(e.row);
                    v.column = static_cast<int16_t>(e.column);
                    if (!growLatticeNode(s.nodeX[e.row][e.column], s.nodeY[e.row][e.column], v,
                                         e.row, e.column, pass))
                        return -1;
                }
            }
            if (stackTop > 988)
                return -1;
            if (uiiytp00(ctx))
                return kStop;
        }
        return 0;
    }
};

// Size of the dot at (r, c), kept in the byte to its right.
inline int32_t dotSize(const DotCodeState &s, int32_t r, int32_t c) {
    return s.nodes[r][c + 1];
}

// Counts the grown dots larger than 2/3 of the median on one border line:
// true when the line is sparse; extent is last index - first index.
bool sparseLine(const DotCodeState &s, bool isColumn, int32_t line, int32_t from, int32_t to,
                int32_t median, int32_t *extent) {
    int32_t count = 0, first = -1, last = -1;
    for (int32_t k = from; k <= to; ++k) {
        const int32_t r = isColumn ? k : line, c = isColumn ? line : k;
        if ((s.nodes[r][c] & kGrown) && 3 * dotSize(s, r, c) > 2 * median) {
            if (first < 0)
                first = k;
            last = k;
            ++count;
        }
    }
    *extent = count > 0 ? last - first : 0;
    return count == 0 || *extent >= 15 * count;
}

// Moves one side of the box inwards past sparse lines.
int32_t trimSide(const DotCodeState &s, bool isColumn, int32_t side, int32_t step, int32_t from,
                 int32_t to, int32_t median) {
    int32_t result = side;
    for (int32_t line = side; line != kCentre; line += step) {
        int32_t extent = 0;
        if (sparseLine(s, isColumn, line, from, to, median, &extent))
            result = line + step;
        else if (extent < 30)
            break;
    }
    return result;
}

bool sameRect(const DotRect &a, const DotRect &b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// Position of node (r, c): its own when it was visited, else extrapolated
// from the nearest visited node of the rectangle with the mean steps.
void nodePosition(const DotCodeState &s, const DotRect &rect, int32_t r, int32_t c,
                  const int32_t colStep[2], const int32_t rowStep[2], int64_t *x, int64_t *y) {
    int32_t best = -1, br = r, bc = c;
    for (int32_t rr = rect.top; rr <= rect.bottom; ++rr) {
        for (int32_t cc = rect.left; cc <= rect.right; ++cc) {
            if (!(s.nodes[rr][cc] & kVisited) || ((rr + cc) & 1))
                continue;
            const int32_t d = std::abs(rr - r) + std::abs(cc - c);
            if (best < 0 || d < best) {
                best = d;
                br = rr;
                bc = cc;
            }
        }
    }
    *x = static_cast<int64_t>(s.nodeX[br][bc]) * 1024 + static_cast<int64_t>(c - bc) * colStep[0] +
         static_cast<int64_t>(r - br) * rowStep[0];
    *y = static_cast<int64_t>(s.nodeY[br][bc]) * 1024 + static_cast<int64_t>(c - bc) * colStep[1] +
         static_cast<int64_t>(r - br) * rowStep[1];
}

} // namespace

int32_t dotOrientation(const DotRect &r) {
    const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    if (((w + h) & 1) == 0)
        return -1;
    const bool cornerDot = ((r.top + r.left) & 1) == 0;
    if (w & 1)
        return cornerDot ? 0 : 1;
    return cornerDot ? 2 : 3;
}

int32_t sampleDotGrid(DecoderContext *ctx, const DotRect &rect, int32_t mirrored,
                      int32_t corners[8]) {
    DotCodeState &s = ctx->dotcode;
    const int32_t w = rect.right - rect.left + 1, h = rect.bottom - rect.top + 1;
    if (w < 4 || h < 4 || ((w + h) & 1) == 0 || (w - 1) * (h - 1) > 2000 || w * h <= 75)
        return -1;
    if ((w * h + 1) / 2 > 999)
        return -1;
    const int32_t o = rect.orientation;
    const bool m = mirrored != 0;
    // Lines and their direction by orientation (and mirror).
    const bool linesAreColumns = o == 0 || o == 1;
    int32_t k = 0;
    const int32_t lines = linesAreColumns ? w : h, along = linesAreColumns ? h : w;
    for (int32_t li = 0; li < lines; ++li) {
        for (int32_t ai = 0; ai < along; ++ai) {
            int32_t r, c;
            switch (o) {
            case 0:
                c = m ? rect.right - li : rect.left + li;
                r = rect.top + ai;
                break;
            case 1:
                c = m ? rect.left + li : rect.right - li;
                r = rect.bottom - ai;
                break;
            case 2:
                r = m ? rect.top + li : rect.bottom - li;
                c = rect.left + ai;
                break;
            default:
                r = m ? rect.bottom - li : rect.top + li;
                c = rect.right - ai;
                break;
            }
            if ((r + c) & 1)
                continue;
            const uint8_t f = s.nodes[r][c];
            s.sample[k++] = (f & kRejected) ? 2 : (f & kDot) ? 1 : 0;
        }
    }
    s.sampleEven = linesAreColumns ? h : w;
    s.sampleOdd = linesAreColumns ? w : h;

    // Mean node steps from the dots of the rectangle.
    int64_t sum[2][2] = {{0, 0}, {0, 0}};
    int32_t cnt[2] = {0, 0};
    for (int32_t r = rect.top; r <= rect.bottom; ++r) {
        for (int32_t c = rect.left; c + 2 <= rect.right; ++c) {
            if ((s.nodes[r][c] & kDot) && (s.nodes[r][c + 2] & kDot)) {
                sum[0][0] += s.nodeX[r][c + 2] - s.nodeX[r][c];
                sum[0][1] += s.nodeY[r][c + 2] - s.nodeY[r][c];
                cnt[0]++;
            }
        }
    }
    for (int32_t r = rect.top; r + 2 <= rect.bottom; ++r) {
        for (int32_t c = rect.left; c <= rect.right; ++c) {
            if ((s.nodes[r][c] & kDot) && (s.nodes[r + 2][c] & kDot)) {
                sum[1][0] += s.nodeX[r + 2][c] - s.nodeX[r][c];
                sum[1][1] += s.nodeY[r + 2][c] - s.nodeY[r][c];
                cnt[1]++;
            }
        }
    }
    if (cnt[0] == 0 || cnt[1] == 0)
        return -1;
    // Steps of one node (1/1024 pixel): half the two-node spans.
    const int32_t colStep[2] = {static_cast<int32_t>(sum[0][0] * 512 / cnt[0]),
                                static_cast<int32_t>(sum[0][1] * 512 / cnt[0])};
    const int32_t rowStep[2] = {static_cast<int32_t>(sum[1][0] * 512 / cnt[1]),
                                static_cast<int32_t>(sum[1][1] * 512 / cnt[1])};
    // Rectangle corners moved outwards by half a node step: top-left,
    // top-right, bottom-right, bottom-left.
    const int32_t cr[4][4] = {{rect.top, rect.left, -1, -1},
                              {rect.top, rect.right, -1, 1},
                              {rect.bottom, rect.right, 1, 1},
                              {rect.bottom, rect.left, 1, -1}};
    int64_t pos[4][2];
    for (int32_t q = 0; q < 4; ++q) {
        nodePosition(s, rect, cr[q][0], cr[q][1], colStep, rowStep, &pos[q][0], &pos[q][1]);
        pos[q][0] += (cr[q][3] * colStep[0] + cr[q][2] * rowStep[0]) / 2;
        pos[q][1] += (cr[q][3] * colStep[1] + cr[q][2] * rowStep[1]) / 2;
    }
    // The symbol's corners by where its dot side lies.
    static constexpr int32_t kOrder[4][4] = {
        {0, 1, 2, 3}, {2, 3, 0, 1}, {3, 0, 1, 2}, {1, 2, 3, 0}};
    for (int32_t q = 0; q < 4; ++q) {
        corners[2 * q] = static_cast<int32_t>(pos[kOrder[o][q]][0]);
        corners[2 * q + 1] = static_cast<int32_t>(pos[kOrder[o][q]][1]);
    }
    return 1;
}

bool dotcode_closeOverflowedLattice(DecoderContext *ctx, int32_t route) {
    const DotCodeState &s = ctx->dotcode;
    if (!(s.nodes[kCentre][kCentre] & kDot))
        return false;
    // A lattice whose dots span more dot positions than a symbol's matrix
    // holds is no symbol either: a triple on any of its dots grows it to the
    // same span, or stops at the edge of the node table, which fails too. On
    // a display turned off the axes the growth runs along one row of dots to
    // that edge long before it finds the limit of dots.
    const int32_t positions =
        ((s.grownBottom - s.grownTop + 1) * (s.grownRight - s.grownLeft + 1) + 1) / 2;
    if (s.grownDots < kMaxBoxDots && positions <= kMaxBoxDots)
        return false;
    // Dots lie on the nodes whose row and column sum to an even number; the
    // byte right of each holds its size.
    // Neighbouring dots of a row mostly share a cell: a dot in the cell of
    // the dot closed last closes nothing more.
    FieldArea area;
    const int32_t shift = ctx->search.candidates.shift;
    int32_t lastX = INT32_MIN, lastY = INT32_MIN;
    for (int32_t r = s.grownTop; r <= s.grownBottom; ++r)
        for (int32_t c = s.grownLeft + ((r + s.grownLeft) & 1); c <= s.grownRight; c += 2)
            if (s.nodes[r][c] & kDot) {
                const int32_t x = s.nodeX[r][c], y = s.nodeY[r][c];
                if ((x >> shift) != lastX || (y >> shift) != lastY) {
                    candidateMap_closeBox(ctx, static_cast<SearchRoute>(route), x, y, x, y);
                    lastX = x >> shift;
                    lastY = y >> shift;
                }
                area.add(s, r, c);
            }
    closeFieldArea(ctx, s, area, static_cast<SearchRoute>(route));
    return true;
}

bool dotcode_inFieldArea(const DecoderContext *ctx, int32_t route, int32_t x, int32_t y) {
    const DotCodeState &s = ctx->dotcode;
    for (int32_t k = 0; k < s.fieldAreaCount && k < kDotFieldAreas; ++k) {
        const DotFieldArea &f = s.fieldAreas[k];
        if (f.route != route || x < f.minX || x > f.maxX || y < f.minY || y > f.maxY)
            continue;
        // A node or more inside the rows and columns the grown dots reached.
        if (fieldAreaHolds(f, x, y, 1))
            return true;
    }
    return false;
}

int32_t lctdlas0(DecoderContext *ctx, const int32_t vectors[4], int32_t startX, int32_t startY,
                 int32_t dotSize_) {
    (void)dotSize_;
    DotCodeState &s = ctx->dotcode;
    const int32_t polarity = s.dotPolarity;
    DotMeasure m{};
    m.x = startX;
    m.y = startY;
    // The start node tells later readers of the table whether it was grown.
    s.nodes[kCentre][kCentre] = 0;
    if (lctdvd00(ctx, &m, polarity, 0, 10) != 0)
        return -1;
    // Only the nodes round the last growth's dot box can hold anything (the
    // table starts cleared with the context): a growth examines nodes at
    // most three steps beyond its dots (the neighbours of its second pass's
    // empty nodes, which lie two steps out), and the byte right of a dot
    // holds its size.
    {
        const int32_t r0 = std::max<int32_t>(0, s.grownTop - 3);
        const int32_t r1 = std::min<int32_t>(kDotNodes - 1, s.grownBottom + 3);
        const int32_t c0 = std::max<int32_t>(0, s.grownLeft - 3);
        const int32_t c1 = std::min<int32_t>(kDotNodes - 1, s.grownRight + 4);
        for (int32_t r = r0; r <= r1 && c0 <= c1; ++r)
            std::memset(&s.nodes[r][c0], 0, static_cast<size_t>(c1 - c0 + 1));
    }
    Growth g{ctx,     s,      ctx->settings.image, polarity, 0, 1, {}, 0, kCentre, kCentre,
             kCentre, kCentre};
    s.nodes[kCentre][kCentre] = kVisited | kDot | kGrown;
    s.nodes[kCentre][kCentre + 1] = static_cast<uint8_t>(std::min<int32_t>(m.size, 255));
    s.nodeX[kCentre][kCentre] = m.x;
    s.nodeY[kCentre][kCentre] = m.y;
    DotStackEntry start{kCentre,    kCentre,    m.threshold, vectors[0],
                        vectors[1], vectors[2], vectors[3]};
    s.stack[g.stackTop++] = start;
    const int32_t grown = g.grow();
    s.grownDots = g.dots;
    s.grownTop = g.boxTop;
    s.grownBottom = g.boxBottom;
    s.grownLeft = g.boxLeft;
    s.grownRight = g.boxRight;
    if (grown != 0)
        return grown;

    // Median dot size over the dot box.
    int32_t sizes[1000];
    int32_t n = 0;
    for (int32_t r = g.boxTop; r <= g.boxBottom; ++r) {
        for (int32_t c = g.boxLeft; c <= g.boxRight; ++c) {
            if (!(s.nodes[r][c] & kDot))
                continue;
            if (n >= kMaxBoxDots)
                return -1;
            sizes[n++] = dotSize(s, r, c);
        }
    }
    std::sort(sizes, sizes + n);
    const int32_t median = sizes[n / 2];

    // Trimmed box.
    DotRect box{g.boxLeft, g.boxRight, g.boxTop, g.boxBottom, 0};
    DotRect t = box;
    t.left = trimSide(s, true, box.left, 1, box.top, box.bottom, median);
    t.right = trimSide(s, true, box.right, -1, box.top, box.bottom, median);
    t.top = trimSide(s, false, box.top, 1, t.left, t.right, median);
    t.bottom = trimSide(s, false, box.bottom, -1, t.left, t.right, median);

    // Candidates.
    DotRect cands[64];
    int32_t nc = 0;
    // The dot box and the trimmed box as they are; the variants around the
    // trimmed box only with the start node strictly inside.
    auto add = [&](DotRect r, bool variant = true) {
        if (r.top < 0 || r.left < 0 || r.bottom > 185 || r.right > 185)
            return;
        if (variant &&
            !(r.top < kCentre && r.left < kCentre && r.bottom > kCentre && r.right > kCentre))
            return;
        r.orientation = dotOrientation(r);
        if (r.orientation < 0 || nc >= 64)
            return;
        cands[nc++] = r;
    };
    add(box, false);
    if (!sameRect(box, t))
        add(t, false);
    auto range = [](int32_t v, int32_t *lo, int32_t *hi) {
        *lo = v < 2 ? 0 : v - 2;
        *hi = v < 2 ? 4 : v + 2;
    };
    int32_t lo1, hi1, lo2, hi2;
    range(t.top, &lo1, &hi1);
    for (int32_t top = lo1; top <= hi1; ++top) {
        for (int32_t bottom = t.bottom - 2; bottom <= t.bottom + 2; ++bottom) {
            DotRect r{t.left, t.right, top, std::min<int32_t>(bottom, 185), 0};
            if (!sameRect(r, t))
                add(r);
        }
    }
    range(t.left, &lo2, &hi2);
    for (int32_t left = lo2; left <= hi2; ++left) {
        for (int32_t right = t.right - 2; right <= t.right + 2; ++right) {
            DotRect r{left, std::min<int32_t>(right, 185), t.top, t.bottom, 0};
            if (!sameRect(r, t))
                add(r);
        }
    }

    const bool mirror = (ctx->settings.mirrorOptions & 0x40u) != 0;
    for (int32_t mirrored = 0; mirrored <= (mirror ? 1 : 0); ++mirrored) {
        for (int32_t k = 0; k < nc; ++k) {
            int32_t corners[8];
            if (sampleDotGrid(ctx, cands[k], mirrored, corners) != 1)
                continue;
            if (uiiytp00(ctx))
                return kStop;
            DotFlagRecord flags{};
            const int32_t r = dcddgd01(ctx, &flags);
            if (uiiytp00(ctx))
                return kStop;
            if (r != DOT_DECODED)
                continue;
            DecodeResult &res = ctx->result;
            if (mirrored) {
                std::swap(corners[0], corners[2]);
                std::swap(corners[1], corners[3]);
                std::swap(corners[4], corners[6]);
                std::swap(corners[5], corners[7]);
                res.resultFlags |= 1;
            }
            if (polarity < 0)
                res.resultFlags |= 2;
            if ((flags.flags & DOT_FLAG_STRUCTURED_APPEND) && flags.position >= 1 &&
                flags.count <= 16)
                res.structuredAppend =
                    static_cast<uint32_t>((flags.position - 1) << 12 | (flags.count - 1) << 8);
            const DotRect &c = cands[k];
            ResultGeometry &geo = ctx->toolbox.geometry;
            geo.columns = c.right - c.left + 1;
            geo.rows = c.bottom - c.top + 1;
            SymbolQuad q{};
            for (int32_t i = 0; i < 4; ++i)
                q.corner[i] = {corners[2 * i], corners[2 * i + 1]};
            uiiyae00(ctx, &q, SYM_DOTCODE, 0);
            return uiiydr00(ctx);
        }
    }
    return -1;
}
