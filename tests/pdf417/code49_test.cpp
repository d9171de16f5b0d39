// Code 49: the word table against zint symbols, the symbol checks and the
// character decode, and whole rendered images through the decoder (row
// counts, modes, module sizes, angles, blur, noise, lighting), the reader
// started on any row, and a symbol with a row painted over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd_properties.h"
#include "linear/engine.h"
#include "render.h"
#include "stacked/code49.h"
#include "stacked/code49_words.h"
#include "stacked/stacked_api.h"
#include "support/decoder_harness.h"
#include "stacked_shots.h"

namespace {

constexpr uint32_t kCode49Ex = 0x200;
constexpr double kRowHeight = 10; // modules per row as the toolkit draws them

const SymbolModules &code49(const std::string &data, const std::vector<std::string> &extra = {}) {
    return zintSymbol("CODE49", data, extra);
}

// The symbol as printed, each row `rowHeight` modules high.
SymbolModules printed(const SymbolModules &plain, double rowHeight = kRowHeight - 1) {
    return withSeparatorBars(plain, rowHeight);
}

// The eight element widths (modules) of word k of row r.
std::vector<int32_t> wordWidths(const SymbolModules &m, int r, int k) {
    std::vector<int32_t> w;
    const int from = 2 + 16 * k;
    uint8_t cur = 2;
    for (int c = from; c < from + 16; ++c) {
        const uint8_t v = m.cells[static_cast<size_t>(r * m.cols + c)];
        if (v != cur)
            w.push_back(0);
        cur = v;
        ++w.back();
    }
    return w;
}

// The rows of a zint symbol read word by word through the table: the eight
// characters of each row; fails the test when a word does not decode.
std::vector<std::vector<int32_t>> readRows(const SymbolModules &m) {
    std::vector<std::vector<int32_t>> rows;
    for (int r = 0; r < m.rows; ++r) {
        std::vector<int32_t> chars;
        int32_t parityBits = 0;
        for (int k = 0; k < 4; ++k) {
            const std::vector<int32_t> w = wordWidths(m, r, k);
            EXPECT_EQ(w.size(), 8u);
            if (w.size() != 8)
                return {};
            int32_t parity = -1;
            const int32_t v = decodeCode49WordDir(w.data(), 1, &parity);
            // Read from the other end, the word gives the same value.
            const std::vector<int32_t> back(w.rbegin(), w.rend());
            EXPECT_EQ(decodeCode49WordDir(back.data(), 2), v);
            EXPECT_GE(v, 0) << "row " << r << " word " << k;
            parityBits |= parity << k;
            chars.push_back(v / 49);
            chars.push_back(v % 49);
        }
        // Each row's parity pattern names its place.
        EXPECT_EQ(code49_rowOfParity(parityBits), r == m.rows - 1 ? 7 : r) << "row " << r;
        rows.push_back(chars);
    }
    return rows;
}

std::string decodeRows(const std::vector<std::vector<int32_t>> &rows, int32_t *modifier,
                       int32_t *result) {
    int32_t grid[9][8] = {};
    for (size_t r = 0; r < rows.size() && r < 9; ++r)
        for (size_t k = 0; k < 8; ++k)
            grid[r][k] = rows[r][k];
    uint8_t text[200];
    int32_t length = 0;
    *result = code49_decodeSymbol(grid, static_cast<int32_t>(rows.size()), text, sizeof text,
                                  &length, modifier);
    return *result == 0 ? std::string(reinterpret_cast<const char *>(text), length) : "";
}

TEST(Code49, WordTableShape) {
    EXPECT_EQ(code49WordTable[0], -1);
    EXPECT_EQ(code49WordTable[kCode49WordTableSize - 1], 1);
    // The first keys, and every key a lookup of its own value.
    EXPECT_EQ(code49WordTable[1], 267324);
    EXPECT_EQ(code49WordTable[2], 433322);
    EXPECT_EQ(code49WordTable[3], 762334);
    EXPECT_EQ(code49WordTable[4], 633322);
    for (int32_t i = 1; i < kCode49WordTableSize - 1; ++i) {
        int32_t parity = -1;
        ASSERT_EQ(code49_lookupKey(code49WordTable[i], &parity), (i - 1) / 2) << i;
        ASSERT_EQ(parity, (i - 1) % 2) << i;
    }
    for (const int32_t key : {0, -1, 111111, 999999, 1})
        EXPECT_EQ(code49_lookupKey(key, nullptr), -1) << key;
}

// Every word of symbols with 2 to 8 rows, in every mode zint uses, decodes
// through the table; the rows satisfy their checks and give back the text.
TEST(Code49, WordTableReadsZintSymbols) {
    struct Case {
        std::string data;
        std::vector<std::string> extra;
        std::string text;
        int32_t modifier;
        int rows;
    };
    const Case cases[] = {
        {"A1", {}, "A1", 0, 2},
        {"HELLO WORLD 123", {}, "HELLO WORLD 123", 0, 3},
        {"Hello, World! #1 (test)", {}, "Hello, World! #1 (test)", 0, 7},
        // zint writes the ten digits as a numeric shift, two groups of
        // three characters and a numeric shift back: numeric mode holds
        // until the next numeric shift, not for one group only.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdef", {}, "", 0, 8},
        {std::string(81, '7'), {}, std::string(81, '7'), 0, 8},
        {"12345678901234567890123456789012345678901234567ABC", {}, "", 0, 6},
        {"a~{}|^_`[]\\@?>=<;", {}, "a~{}|^_`[]\\@?>=<;", 0, 6},
        {"[01]09521234543213[10]ABC123", {"--gs1"}, "010952123454321310ABC123", 1, 4},
        {"[10]AB12[21]XYZ",
         {"--gs1"},
         "10AB12\x1D"
         "21XYZ",
         1,
         3},
        {"00000", {}, "00000", 0, 2},
    };
    for (const Case &c : cases) {
        const SymbolModules &m = code49(c.data, c.extra);
        EXPECT_EQ(m.rows, c.rows) << c.data;
        const auto rows = readRows(m);
        ASSERT_EQ(static_cast<int>(rows.size()), m.rows) << c.data;
        int32_t modifier = -1, result = -1;
        const std::string text = decodeRows(rows, &modifier, &result);
        EXPECT_EQ(result, 0) << c.data;
        EXPECT_EQ(text, c.text.empty() ? c.data : c.text);
        EXPECT_EQ(modifier, c.modifier) << c.data;
    }
    // Random data of every kind: every word decodes and the text comes back.
    std::mt19937 rng(49);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.$/+%abcxyz!#&()*,:";
    for (int n = 0; n < 40; ++n) {
        std::string s(1, 'A' + static_cast<char>(rng() % 26));
        const size_t length = 1 + rng() % 30;
        while (s.size() < length)
            s += alphabet[rng() % alphabet.size()];
        while (s.back() == ' ')
            s.pop_back();
        const SymbolModules &m = code49(s);
        const auto rows = readRows(m);
        int32_t modifier = -1, result = -1;
        EXPECT_EQ(decodeRows(rows, &modifier, &result), s);
    }
}

// Rows of a symbol from its data characters (values 0..48) in the given
// mode: row checks, padding, the row count and mode character and the
// symbol check words, as an encoder writes them.
std::vector<std::vector<int32_t>> buildRows(std::vector<int32_t> data, int32_t mode = 0) {
    static const int32_t seq[34] = {1,  9,  31, 26, 2,  12, 17, 23, 37, 18, 22, 6,
                                    27, 44, 15, 43, 39, 11, 13, 5,  41, 33, 36, 8,
                                    4,  32, 3,  19, 40, 25, 29, 10, 24, 30};
    int R = 2;
    while (R < 8 && static_cast<int>(data.size()) > 7 * (R - 1) + (R < 7 ? 2 : 0))
        ++R;
    const size_t capacity = static_cast<size_t>(7 * (R - 1) + (R < 7 ? 2 : 0));
    data.resize(capacity, 48);
    std::vector<std::vector<int32_t>> rows;
    std::vector<std::vector<int32_t>> words;
    auto finish = [&](std::vector<int32_t> row) {
        int32_t sum = 0;
        for (int32_t c : row)
            sum += c;
        row.push_back(sum % 49);
        words.push_back({row[0] * 49 + row[1], row[2] * 49 + row[3], row[4] * 49 + row[5],
                         row[6] * 49 + row[7]});
        rows.push_back(row);
    };
    for (int r = 0; r < R - 1; ++r)
        finish(std::vector<int32_t>(data.begin() + 7 * r, data.begin() + 7 * r + 7));
    const int L = R - 1;
    const int32_t n = 7 * (R - 2) + mode;
    int64_t a = 16 * n, b = 20 * n, c = 38 * n;
    for (int r = 0; r < L; ++r) {
        for (int k = 0; k < 4; ++k) {
            a += seq[1 + 4 * r + k] * words[static_cast<size_t>(r)][static_cast<size_t>(k)];
            b += seq[4 * r + k] * words[static_cast<size_t>(r)][static_cast<size_t>(k)];
            c += seq[2 + 4 * r + k] * words[static_cast<size_t>(r)][static_cast<size_t>(k)];
        }
    }
    const int32_t w0 = R >= 7 ? static_cast<int32_t>(c % 2401) : data[7 * L] * 49 + data[7 * L + 1];
    const int32_t A = static_cast<int32_t>((a + seq[1 + 4 * L] * w0) % 2401);
    const int32_t B = static_cast<int32_t>((b + seq[4 * L] * w0 + seq[4 * L + 1] * A) % 2401);
    finish({w0 / 49, w0 % 49, A / 49, A % 49, B / 49, B % 49, n});
    return rows;
}

// Function characters and numeric groups; checks that fail.
TEST(Code49, SymbolTextAndChecks) {
    const int32_t F1 = 45, F2 = 46, F3 = 47, NS = 48, S1 = 43, S2 = 44;
    const int32_t A = 10, B = 11, C = 12;
    struct Case {
        std::vector<int32_t> data;
        int32_t mode;
        std::string text;
        int32_t modifier;
    };
    const Case cases[] = {
        {{A, B}, 0, "AB", 0},
        {{F1, A, B}, 0, "AB", 1},
        {{A, F1, B}, 0, "AB", 2},
        {{F2, A, B}, 0, "AB", 4},
        // Function characters elsewhere: F1 separates fields, F2 and F3
        // carry nothing.
        {{A, B, C, F1, A},
         0,
         "ABC\x1D"
         "A",
         0},
        {{A, F2, B, F3, C}, 0, "ABC", 0},
        {{F3, A}, 0, "A", 0},
        {{A, B, C, A, B, C, F1, A, F2, B, F3},
         0,
         "ABCABC\x1D"
         "AB",
         0},
        // Numeric shift: groups of three give five digits (0 included), a
        // value from 100000 on four digits, a pair three digits.
        {{A, NS, 0, 0, 0, NS, B}, 0, "A00000B", 0},
        {{NS, 43, 19, 32, 1, 2}, 0, "0016050", 0},
        {{NS, 43, 19, 17}, 0, "0001", 0},
        // Numeric groups across the row boundary, seven rows and more.
        {std::vector<int32_t>(42, 7), 2, std::string(70, '0'), 0},
        {{S1, A, S2, A},
         0,
         "\x01"
         "a",
         0},
        {{S1, 6, S1, 0}, 0, "!'", 0},
    };
    for (const Case &c : cases) {
        auto rows = buildRows(c.data, c.mode);
        int32_t modifier = -1, result = -1;
        const std::string text = decodeRows(rows, &modifier, &result);
        EXPECT_EQ(result, 0) << c.text;
        if (c.mode == 2 && c.data.size() == 42)
            EXPECT_EQ(text.size(), 70u);
        else
            EXPECT_EQ(text, c.text);
        EXPECT_EQ(modifier, c.modifier) << c.text;
    }
    // Seven 7s as numeric groups: 7 * 2304 + 7 * 48 + 7 = 16471.
    {
        int32_t modifier = -1, result = -1;
        const std::string text =
            decodeRows(buildRows(std::vector<int32_t>(42, 7), 2), &modifier, &result);
        std::string expected;
        for (int g = 0; g < 14; ++g)
            expected += "16471";
        EXPECT_EQ(text, expected);
    }
    // Any changed word breaks a check: a data word (row check kept right),
    // each check word of the last row, and check C of a seven-row symbol.
    const auto good = buildRows(std::vector<int32_t>(30, A));
    const auto seven = buildRows(std::vector<int32_t>(40, B));
    ASSERT_EQ(seven.size(), 7u);
    struct Break {
        const std::vector<std::vector<int32_t>> *rows;
        size_t row, position;
    };
    const Break breaks[] = {{&good, 0, 0}, {&good, 2, 5},  {&good, 4, 2}, {&good, 4, 4},
                            {&good, 4, 6}, {&seven, 6, 0}, {&seven, 3, 1}};
    for (const Break &b : breaks) {
        auto rows = *b.rows;
        rows[b.row][b.position] = (rows[b.row][b.position] + 1) % 43;
        int32_t sum = 0;
        for (size_t k = 0; k < 7; ++k)
            sum += rows[b.row][k];
        rows[b.row][7] = sum % 49;
        int32_t modifier = -1, result = -1;
        decodeRows(rows, &modifier, &result);
        EXPECT_EQ(result, -1) << b.row << "/" << b.position;
    }
    // A shift before something it cannot shift, a dangling shift, and a
    // row count outside 2..8 (nine rows never reach the weight tables).
    for (const auto &data : {std::vector<int32_t>{S1, S1, A}, std::vector<int32_t>{A, S2},
                             std::vector<int32_t>{S2, F1}}) {
        int32_t modifier = -1, result = -1;
        decodeRows(buildRows(data), &modifier, &result);
        EXPECT_EQ(result, -1);
    }
    auto nine = buildRows(std::vector<int32_t>(49, A));
    nine.insert(nine.begin(), nine[0]);
    int32_t modifier = -1, result = 0;
    decodeRows(nine, &modifier, &result);
    EXPECT_EQ(result, -1);
}

// Outside input: random rows and random widths never crash or read past
// a table.
TEST(Code49, RandomRowsAndWidths) {
    std::mt19937 rng(4949);
    for (int n = 0; n < 3000; ++n) {
        const int R = 1 + static_cast<int>(rng() % 9);
        std::vector<std::vector<int32_t>> rows(static_cast<size_t>(R), std::vector<int32_t>(8));
        for (auto &row : rows)
            for (auto &c : row)
                c = static_cast<int32_t>(rng() % 52) - 1;
        int32_t modifier = 0, result = 0;
        decodeRows(rows, &modifier, &result);
        int32_t w[8];
        for (int32_t &x : w)
            x = static_cast<int32_t>(rng() % 80) - 2;
        const int32_t v = decodeCode49WordDir(w, 1 + static_cast<int32_t>(rng() % 2));
        EXPECT_GE(v, -1);
        EXPECT_LT(v, 2401);
    }
}

struct Shot {
    std::string data;
    std::vector<std::string> extra;
    std::string text;
    char modifier;
    double module;
    double angle;
    double blur;
    double noise;
    double illumination;
};

// The start test on a row read forwards (start pattern first) and backwards
// (stop bar first) gives the module on the scale of the edge positions,
// whatever scale the element widths come in: the front end may hand grey
// areas as widths, and the estimate is shared with the other symbologies'
// start tests.
TEST(Code49, StartTestGivesTheModuleOnTheEdgeScale) {
    const SymbolModules &m = code49("START TEST");
    std::vector<int32_t> runs; // row 0, from its first dark module to its last
    uint8_t cur = 0;
    for (int c = 0; c < m.cols; ++c) {
        const uint8_t v = m.cells[static_cast<size_t>(c)];
        if (runs.empty() && v == 0)
            continue;
        if (runs.empty() || v != cur)
            runs.push_back(0);
        cur = v;
        ++runs.back();
    }
    while (!runs.empty() && (runs.size() % 2) == 0)
        runs.pop_back(); // a trailing light run
    ASSERT_EQ(runs.size(), 2u + 32u + 1u);
    constexpr int32_t kModule = 25; // edge units per module
    for (int32_t direction : {1, 2})
        for (int32_t widthScale : {1, 7}) {
            std::vector<int32_t> order = runs;
            if (direction == 2)
                order.assign(runs.rbegin(), runs.rend());
            std::vector<int32_t> edges(1, 40), widths;
            for (int32_t r : order) {
                edges.push_back(edges.back() + r * kModule);
                widths.push_back(r * kModule * widthScale);
            }
            int32_t bar = 0, space = 0;
            const int32_t n = static_cast<int32_t>(widths.size());
            EXPECT_EQ(cd4str00(nullptr, &bar, &space, edges.data(), widths.data(), n), direction)
                << "scale " << widthScale;
            EXPECT_EQ(bar, kModule) << "direction " << direction << ", scale " << widthScale;
            EXPECT_EQ(space, kModule) << "direction " << direction << ", scale " << widthScale;
        }
}

TEST(Code49, ReadsWholeImages) {
    const Shot shots[] = {
        {"A1", {}, "A1", '0', 3, 0, 0, 0, 0},
        {"HELLO WORLD 123", {}, "HELLO WORLD 123", '0', 4, 180, 0, 0, 0},
        {"Hello, World! #1 (test)", {}, "Hello, World! #1 (test)", '0', 3, 30, 0.7, 4, 0},
        {std::string(81, '5'), {}, std::string(81, '5'), '0', 3, 90, 0, 0, 0.3},
        {"12345678901234567890123456789012345678901234567ABC", {}, "", '0', 3, 200, 0.6, 3, 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", {}, "", '0', 3, 337, 0, 6, 0},
        {"[10]AB12[21]XYZ",
         {"--gs1"},
         "10AB12\x1D"
         "21XYZ",
         '1',
         3,
         270,
         0,
         0,
         0},
    };
    TestDecoder dec({{decoderParam_CO49enable, 1}});
    for (const Shot &s : shots) {
        const SymbolModules m = printed(code49(s.data, s.extra));
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        RenderOptions o;
        o.blurSigma = s.blur;
        o.noiseSigma = s.noise;
        o.illumination = s.illumination;
        dec.results.clear();
        dec.decode(render_symbol(p, o));
        ASSERT_EQ(dec.results.size(), 1u) << s.data << " at " << s.angle;
        const Delivered &d = dec.results[0];
        EXPECT_EQ(d.text, s.text.empty() ? s.data : s.text) << s.angle;
        EXPECT_EQ(d.symbology, 0u);
        EXPECT_EQ(d.symbologyEx, kCode49Ex);
        EXPECT_EQ(d.aimSymbology, 'T');
        EXPECT_EQ(d.aimModifier, s.modifier);
    }
}

// A symbol drawn with a dark separator bar above, between and below its
// rows, as printed symbols carry them.
TEST(Code49, ReadsRowsBetweenSeparatorBars) {
    const std::string data = "SEPARATED ROWS 42";
    const SymbolModules m = printed(code49(data), 8);
    TestDecoder dec({{decoderParam_CO49enable, 1}});
    for (double angle : {0.0, 150.0}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = angle;
        dec.results.clear();
        dec.decode(render_symbol(p, RenderOptions{}));
        ASSERT_EQ(dec.results.size(), 1u) << angle;
        EXPECT_EQ(dec.results[0].text, data);
    }
}

// Read rates over module size, angle, tilt, blur and noise: a floor per
// module size, every read delivered once, and nothing but the exact text
// anywhere.
TEST(Code49, ReadRateFloorAndNoMisread) {
    const std::string data = "CODE 49 RATE 0123456789 TEST";
    const SymbolModules m = printed(code49(data));
    struct Floor {
        double module;
        int least; // reads of the 12 shots (measured: 12 at every size)
    };
    const Floor floors[] = {{2.5, 11}, {3, 11}, {4, 11}};
    for (const Floor &f : floors) {
        const ShotTally t = tallyStackedShots(m, data, f.module, {{decoderParam_CO49enable, 1}});
        std::printf("%s %.1f px %2d/%2d\n", "Code 49", f.module, t.reads, t.shots);
        EXPECT_GE(t.reads, f.least) << f.module << " px";
        EXPECT_EQ(t.repeats, 0) << f.module << " px";
        EXPECT_EQ(t.misreads, 0) << f.module << " px";
    }
}

// The reader handed any row (read first as a single row inside its own
// quadrilateral) delivers the whole text.
TEST(Code49, StartsOnAnyRow) {
    const std::string data = "START ON ANY ROW OF FIVE 12345";
    const SymbolModules &bare = code49(data);
    const SymbolModules m = printed(bare);
    const int rows = bare.rows;
    ASSERT_GE(rows, 5);
    for (double angle : {0.0, 123.0}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        p.angleDeg = angle;
        RenderOptions o;
        const GreyImage img = render_symbol(p, o);
        for (int start = 0; start < rows; ++start) {
            TestDecoder dec({{decoderParam_CO49enable, 1}});
            DecoderContext *ctx = dec.prepare(img);
            const double v0 = kRowHeight * start + 3, v1 = kRowHeight * start + 7;
            const Point2 q[4] = {
                render_map_point(p, o, img.width, img.height, 0, v0),
                render_map_point(p, o, img.width, img.height, m.cols, v0),
                render_map_point(p, o, img.width, img.height, m.cols, v1),
                render_map_point(p, o, img.width, img.height, 0, v1),
            };
            int32_t corners[8];
            for (int k = 0; k < 4; ++k) {
                ctx->result.corners[k][0] = corners[2 * k] =
                    static_cast<int32_t>(std::lround(q[k].x));
                ctx->result.corners[k][1] = corners[2 * k + 1] =
                    static_cast<int32_t>(std::lround(q[k].y));
            }
            ctx->linear.samplingStep = 1;
            ctx->linear.moduleEstimate = ctx->linear.farModuleEstimate = 30;
            ctx->linear.charWidthEstimate = 16 * 30;
            ctx->linear.locatorId = LinCode49;
            ASSERT_EQ(cd1dcd00(ctx), 0) << "row " << start << " at " << angle;
            ASSERT_EQ(ctx->result.symbologyEx, kCode49Ex);
            EXPECT_EQ(cd4lad00(ctx, corners), 0) << "row " << start << " at " << angle;
            const DecodeResult &r = ctx->result;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data), r.dataLength), data)
                << "row " << start << " at " << angle;
            EXPECT_EQ(r.aimSymbology, 'T');
        }
    }
}

// A row painted over: the symbol cannot be completed, and nothing at all
// comes out.
TEST(Code49, MissingRowGivesNothing) {
    const std::string data = "A ROW IS MISSING 0123";
    const SymbolModules &bare = code49(data);
    const SymbolModules m = printed(bare);
    ASSERT_GE(bare.rows, 4);
    for (int hidden : {0, 1, bare.rows - 1}) {
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 3;
        RenderOptions o;
        const GreyImage plain = render_symbol(p, o);
        const double v0 = kRowHeight * hidden, v1 = v0 + kRowHeight;
        Occlusion occ;
        const double u[4] = {-2, m.cols + 2.0, m.cols + 2.0, -2}, v[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; ++k)
            occ.polygon.push_back(render_map_point(p, o, plain.width, plain.height, u[k], v[k]));
        occ.level = 225;
        o.occlusions.push_back(occ);
        TestDecoder dec({{decoderParam_CO49enable, 1}});
        dec.decode(render_symbol(p, o));
        EXPECT_TRUE(dec.results.empty())
            << "row " << hidden << " hidden: " << (dec.results.empty() ? "" : dec.results[0].text);
    }
}

} // namespace
