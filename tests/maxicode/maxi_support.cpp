/*
 * Feeds MaxiCode symbols to the decoder by two routes and collects what it reads. One route takes
 * codewords or a zint symbol as a flat list of modules and runs the grid decoder on a context
 * directly. The other renders the modules to a grey image and decodes it through a library handle,
 * whose result callback appends to the reads of the decoder in progress. That decoder is found
 * through one file-wide pointer, so decodes must not overlap.
 */
#include "maxi_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aztec/maxi.h"
#include "frame/context.h"
#include "kxd.h"
#include "support/zint_symbol.h"

namespace {
// The callback receives only a handle, so this pointer leads it to the object that collects the
// reads. It is set only while KXD_Decode runs; results at other times are dropped.
MaxiDecoder *g_current = nullptr;

void onResult(int handle) {
    if (g_current == nullptr)
        return;
    MaxiRead r;
    int32_t length = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    // The extra byte keeps the buffer non-empty for a zero or negative length. The text is later
    // assigned by length, so zero bytes inside a message survive.
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    if (length > 0)
        KXD_Get(handle, decoderParam_resultData, data.data());
    r.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    int32_t v = 0;
    KXD_Get(handle, decoderParam_resultSymbology, &v);
    r.symbology = static_cast<uint32_t>(v);
    KXD_Get(handle, decoderParam_resultAimModifier, &r.aimModifier);
    KXD_Get(handle, decoderParam_resultAimSymbology, &r.aimSymbology);
    KXD_Get(handle, decoderParam_resultSAPosition, &r.saPosition);
    KXD_Get(handle, decoderParam_resultSACount, &r.saCount);
    KXD_Get(handle, decoderParam_resultCorners, r.corners);
    KXD_Get(handle, decoderParam_resultQuality, &r.quality);
    KXD_Get(handle, decoderParam_resultAux1, &r.errors);
    KXD_Get(handle, decoderParam_resultAux2, &r.erasures);
    g_current->reads.push_back(r);
}
} // namespace

std::vector<uint8_t> maxiGrid(const std::string &data, const std::vector<std::string> &zintArgs) {
    const SymbolModules &m = zintSymbol("MAXICODE", data, zintArgs, 1);
    std::vector<uint8_t> grid;
    // A symbol of another size gives an empty grid.
    if (m.rows != 33 || m.cols != 30)
        return grid;
    // Odd rows hold 29 modules, so their last column is skipped: 17 x 30 + 16 x 29 = 974.
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < (r % 2 == 0 ? 30 : 29); ++c)
            grid.push_back(m.dark(c, r) ? 1 : 0);
    return grid;
}

namespace {

// GF(64) with x^6 + x + 1.
struct Gf64 {
    // The powers repeat after 63 entries, so mul needs no modulo: two logs add up to at most 124.
    int exp[128];
    // log[0] is never set; mul must test for zero before it looks up a log.
    int log[64];
    Gf64() {
        int x = 1;
        for (int i = 0; i < 63; ++i) {
            exp[i] = exp[i + 63] = x;
            log[x] = i;
            x <<= 1;
            // Reduces by the field polynomial: 32 doubles to 64, and 64 ^ 0x43 = 3, which is x +
            // 1.
            if (x & 64)
                x ^= 0x43;
        }
        exp[126] = exp[0];
        exp[127] = exp[1];
    }
    int mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

// Check codewords (roots alpha^1..alpha^n) of a message, highest power first.
std::vector<int> rsCheck(const std::vector<int> &msg, int n) {
    static const Gf64 gf;
    std::vector<int> g{1};
    for (int i = 1; i <= n; ++i) {
        // Multiplies the generator by (x + alpha^i), subtraction being XOR here. The first round
        // turns {1} into {1, 2}; the leading coefficient stays 1.
        std::vector<int> ng(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); ++j) {
            ng[j] ^= g[j];
            ng[j + 1] ^= gf.mul(g[j], gf.exp[i]);
        }
        g = ng;
    }
    std::vector<int> rem(msg);
    rem.resize(msg.size() + static_cast<size_t>(n), 0);
    // Long division in place. As the generator's leading coefficient is 1, rem[i] is itself the
    // quotient term, and the last n entries end up as the remainder.
    for (size_t i = 0; i < msg.size(); ++i) {
        const int c = rem[i];
        if (c != 0)
            for (size_t j = 1; j < g.size(); ++j)
                rem[i + j] ^= gf.mul(g[j], c);
    }
    return std::vector<int>(rem.begin() + static_cast<long>(msg.size()), rem.end());
}

} // namespace

// The highest bit goes to the first module: value 32 sets at[0] alone. The grid must already have
// its full size, as the indexes are not checked.
void setCodeword(std::vector<uint8_t> &grid, int c, int value) {
    int32_t at[6];
    maxiCodewordModules(c, at);
    for (int b = 0; b < 6; ++b)
        grid[static_cast<size_t>(at[b])] = static_cast<uint8_t>((value >> (5 - b)) & 1);
}

std::vector<uint8_t> gridFromCodewords(std::vector<uint8_t> cw) {
    // Short lists are padded with zeros. Whatever the caller put in the check positions is
    // overwritten below.
    cw.resize(144, 0);
    const std::vector<int> primary(cw.begin(), cw.begin() + 10);
    const std::vector<int> pc = rsCheck(primary, 10);
    for (int i = 0; i < 10; ++i)
        cw[static_cast<size_t>(10 + i)] = static_cast<uint8_t>(pc[static_cast<size_t>(i)]);
    const bool eec = (cw[0] & 15) == 5;
    const int data = eec ? 68 : 84, ec = eec ? 28 : 20;
    // The halves interleave: even offsets from codeword 20 belong to one, odd to the other, for
    // data and check codewords alike. With 84 data codewords, the last check codeword lands at 20
    // + 84 + 2 x 19 + 1 = 143.
    for (int half = 0; half < 2; ++half) {
        std::vector<int> msg;
        for (int i = half; i < data; i += 2)
            msg.push_back(cw[static_cast<size_t>(20 + i)]);
        const std::vector<int> c = rsCheck(msg, ec);
        for (int k = 0; k < ec; ++k)
            cw[static_cast<size_t>(20 + data + 2 * k + half)] =
                static_cast<uint8_t>(c[static_cast<size_t>(k)]);
    }
    std::vector<uint8_t> grid(974, 0);
    for (int c = 0; c < 144; ++c)
        setCodeword(grid, c, cw[static_cast<size_t>(c)]);
    return grid;
}

GridDecode decodeGrid(DecoderContext *ctx, const std::vector<uint8_t> &grid) {
    GridDecode g;
    // An empty grid copies nothing, so the decoder would then see the modules the context already
    // held.
    std::memcpy(ctx->matrix.moduleMatrix.modules, grid.data(), grid.size());
    MaxiDecoderFlags f{};
    g.result = dcdmgd00(ctx, &f);
    g.flags = f.flags;
    g.position = f.position;
    g.total = f.total;
    // The text is taken whatever the result, so look at the result first.
    g.text.assign(reinterpret_cast<const char *>(ctx->result.data),
                  static_cast<size_t>(ctx->result.dataLength));
    return g;
}

MaxiDecoder::MaxiDecoder(const std::vector<std::pair<int, int>> &properties) {
    handle_ = KXD_Create();
    KXD_SetCB(handle_, decoderParam_resultCallback, onResult);
    KXD_SetInt(handle_, 104, 1);
    // Applied last and in list order, after the settings above.
    for (const auto &[id, value] : properties)
        KXD_SetInt(handle_, id, value);
}

MaxiDecoder::~MaxiDecoder() {
    if (g_current == this)
        g_current = nullptr;
    if (handle_ > 0)
        KXD_Destroy(handle_);
}

int MaxiDecoder::decode(const GreyImage &img) {
    reads.clear();
    // The handle gets a pointer to the caller's pixels, set anew for each decode; rows are taken
    // as packed, with a line delta equal to the width.
    KXD_Set(handle_, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(handle_, decoderParam_imageWidth, img.width);
    KXD_SetInt(handle_, decoderParam_imageHeight, img.height);
    KXD_SetInt(handle_, decoderParam_imageLineDelta, img.width);
    g_current = this;
    const int r = KXD_Decode(handle_);
    g_current = nullptr;
    return r;
}

SymbolModules modulesFromGrid(const std::vector<uint8_t> &grid) {
    SymbolModules m;
    m.cols = 30;
    m.rows = 33;
    m.cells.assign(33 * 30, 0);
    m.hexagonal = true;
    size_t at = 0;
    // The reverse of maxiGrid's order. Column 29 of odd rows stays light, as do cells beyond the
    // end of a short grid.
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < (r % 2 == 0 ? 30 : 29); ++c, ++at)
            m.cells[static_cast<size_t>(r * 30 + c)] = at < grid.size() ? grid[at] : 0;
    modules_set_default_heights(m, "MAXICODE", ZintOptions{});
    return m;
}

GreyImage renderMaxiModules(const SymbolModules &m, const SymbolPlacement &place,
                            const RenderOptions &opts, Point2 centres[4]) {
    SymbolPlacement p = place;
    p.modules = &m;
    // Four by four samples a pixel are plenty for hexagons of 4 pixels and
    // more, and keep the many shots of these tests quick.
    RenderOptions o = opts;
    o.supersample = std::min(o.supersample, 4);
    GreyImage img = render_symbol(p, o);
    if (centres != nullptr && img.width > 0) {
        // Row and column of each corner, going round the symbol. Row 32 is even, so it does have a
        // column 29.
        static constexpr int kCorner[4][2] = {{0, 0}, {0, 29}, {32, 29}, {32, 0}};
        for (int k = 0; k < 4; ++k) {
            const Point2 u = maxicode_module_centre(kCorner[k][0], kCorner[k][1]);
            centres[k] = render_map_point(p, opts, img.width, img.height, u.x, u.y);
            // The decoder puts pixel x's centre at x, the renderer at x + 0.5.
            centres[k].x -= 0.5;
            centres[k].y -= 0.5;
        }
    }
    return img;
}

GreyImage renderMaxi(const std::string &data, const std::vector<std::string> &zintArgs,
                     const SymbolPlacement &place, const RenderOptions &opts, Point2 centres[4]) {
    return renderMaxiModules(zintSymbol("MAXICODE", data, zintArgs, 1), place, opts, centres);
}

// Corners are compared index by index, so the right points in a rotated order still give a large
// distance.
double cornerDistance(const int32_t corners[4][2], const Point2 centres[4]) {
    double worst = 0;
    for (int k = 0; k < 4; ++k)
        worst =
            std::max(worst, std::hypot(corners[k][0] - centres[k].x, corners[k][1] - centres[k].y));
    return worst;
}
