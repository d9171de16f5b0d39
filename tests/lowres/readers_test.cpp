// The low-resolution readers on synthesised scan-line profiles of zint
// symbols: exact text, symbology and AIM identifier in both directions at
// one to two and a half samples per module, the symbol's ends, the
// dispatcher's order and the readers' own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "databar/databar_api.h"
#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/settings.h"
#include "kxd.h"
#include "linear/code93.h"
#include "lowres_support.h"
#include "support/zint_symbol.h"

namespace {

constexpr int kMsiEnable = 143, kMsiCheck = 241, kCode39Minimum = 590;

struct Case {
    const char *type;
    const char *data;
    std::vector<std::string> zint;
    int msiCheck;
    const char *text;
    uint32_t symbology, symbologyEx;
    char aim, modifier;
};

ProfileOptions shot(double samplesPerModule, bool reversed, std::mt19937 &rng) {
    ProfileOptions o;
    o.samplesPerModule = samplesPerModule;
    o.blurSigma = 0.6;
    o.noiseSigma = 3;
    o.phase = std::uniform_real_distribution<double>(0, 1)(rng);
    o.reversed = reversed;
    o.seed = static_cast<uint32_t>(rng());
    // Quiet zones of at least 45 samples, as both Code 39 passes need.
    o.quietZone = std::max(10.0, 45 / samplesPerModule);
    return o;
}

void expectRead(const Case &c, double spm, const LineRead &r, const SymbolModules &m,
                const ProfileOptions &o) {
    const std::string where = std::string(c.type) + " " + c.data + " at " + std::to_string(spm) +
                              (o.reversed ? " reversed" : " forward");
    ASSERT_TRUE(r.decoded) << where;
    EXPECT_EQ(r.result, 0) << where;
    EXPECT_EQ(r.text, c.text) << where;
    EXPECT_EQ(r.symbology, c.symbology) << where;
    EXPECT_EQ(r.symbologyEx, c.symbologyEx) << where;
    EXPECT_EQ(r.aimSymbology, c.aim) << where;
    EXPECT_EQ(r.aimModifier, c.modifier) << where;
    // symbolStart at the start character's end, within two modules.
    const auto [first, last] = symbolSpan(m, o);
    const double start = o.reversed ? last : first, end = o.reversed ? first : last;
    // Code 39's region ends at the quiet zones' maxima beside the symbol.
    const double slack = c.symbology == SYM_CODE39 ? 4 * spm + 3 : 2 * spm + 1;
    EXPECT_NEAR(r.start, start, slack) << where;
    EXPECT_NEAR(r.end, end, slack) << where;
}

const Case kCases[] = {
    {"CODE39", "LOW-RES 39", {}, 0, "LOW-RES 39", SYM_CODE39, 0, 'A', '0'},
    {"CODE39", "A1", {}, 0, "A1", SYM_CODE39, 0, 'A', '0'},
    {"C25INTER", "77291234", {}, 0, "77291234", SYM_I2OF5, 0, 'I', '0'},
    {"C25INTER", "0123456789012", {}, 0, "00123456789012", SYM_I2OF5, 0, 'I', '0'},
    {"CODABAR", "A40156B", {}, 0, "40156", SYM_CODABAR, 0, 'F', '0'},
    {"CODABAR", "C:/.+D", {}, 0, ":/.+", SYM_CODABAR, 0, 'F', '0'},
    {"MSI_PLESSEY", "8052716", {}, 0, "8052716", 0, SYMX_MSI, 'M', '0'},
    {"MSI_PLESSEY", "8052716", {"--vers=1"}, 1, "80527161", 0, SYMX_MSI, 'M', '1'},
    {"MSI_PLESSEY", "8052716", {"--vers=2"}, 2, "805271616", 0, SYMX_MSI, 'M', '3'},
    {"MSI_PLESSEY", "8052716", {"--vers=4"}, 3, "805271608", 0, SYMX_MSI, 'M', '2'},
    {"CODE128",
     "\\x01AB12",
     {"--esc"},
     0,
     "\x01"
     "AB12",
     SYM_CODE128,
     0,
     'C',
     '0'},
    {"CODE128B", "Kx-4270 b", {}, 0, "Kx-4270 b", SYM_CODE128, 0, 'C', '0'},
    {"CODE128", "12345678", {}, 0, "12345678", SYM_CODE128, 0, 'C', '0'},
    {"CODE93", "LOWRES-93", {}, 0, "LOWRES-93", SYM_CODE93, 0, 'G', '0'},
    {"CODE93", "Kx4270", {}, 0, "Kx4270", SYM_CODE93, 0, 'G', '0'},
    {"UPCA", "01234567890", {}, 0, "012345678905", SYM_UPCA, 0, 'E', '0'},
    {"EANX", "590123412345", {}, 0, "5901234123457", SYM_EAN13, 0, 'E', '0'},
    {"EANX", "9638507", {}, 0, "96385074", SYM_EAN8, 0, 'E', '4'},
    {"UPCE", "123456", {}, 0, "01234565", SYM_UPCE, 0, 'E', '0'},
};

TEST(LowResReaders, SynthesisedProfilesReadExactlyBothWays) {
    std::mt19937 rng(51);
    for (const Case &c : kCases) {
        const SymbolModules &m = zintSymbol(c.type, c.data, c.zint, 1);
        ASSERT_GT(m.cols, 0) << c.type << " " << c.data;
        ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, c.msiCheck}});
        for (double spm : {1.0, 1.5, 2.5}) {
            // Interleaved 2 of 5 above two samples a module is left to the
            // other readers.
            const bool expected = !(c.symbology == SYM_I2OF5 && spm > 2);
            for (bool reversed : {false, true}) {
                const ProfileOptions o = shot(spm, reversed, rng);
                const LineRead r = reader.read(synth_profile(m, o));
                if (expected)
                    expectRead(c, spm, r, m, o);
                else
                    EXPECT_FALSE(r.decoded) << c.data << " at " << spm;
            }
        }
    }
}

TEST(LowResReaders, BlankAndTexturedProfilesDecodeNothing) {
    ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 0}, {126, 1}});
    std::mt19937 rng(5);
    std::vector<std::vector<int32_t>> lines = {std::vector<int32_t>(1000, 200),
                                               std::vector<int32_t>(2048, 30)};
    for (int k = 0; k < 40; ++k) {
        const int n = 200 + static_cast<int>(rng() % 1800);
        lines.push_back(textureProfile(n, 10 + 60 * (k % 4), 3 * (k % 3), rng()));
    }
    for (const auto &line : lines) {
        const LineRead r = reader.read(line);
        EXPECT_FALSE(r.decoded) << r.text;
        EXPECT_EQ(r.result, -1);
    }
}

// Readers that record the order in which they ran.
std::vector<int> g_ran;
int32_t g_results[7];
template <int N> int32_t recorder(DecoderContext *ctx, LowResScanParams *) {
    g_ran.push_back(N * 100 + ctx->linear.locatorId);
    return g_results[N];
}
const LowResReaders kRecorders = {recorder<0>, recorder<1>, recorder<2>, recorder<3>,
                                  recorder<4>, recorder<5>, recorder<6>};

TEST(LowResDispatch, OrderLocatorsAndTheFirstResult) {
    ProfileReader reader({{kMsiEnable, 1}, {126, 1}});
    DecoderContext *ctx = reader.context();
    LowResScanParams &p = ctx->lowRes.params;
    std::vector<int32_t> line(300, 200);
    line.push_back(0);
    lowres_setReadersForTests(&kRecorders);
    const struct {
        int32_t results[7];
        std::vector<int> ran;
        int32_t returned;
    } cases[] = {
        {{-1, -1, -1, -1, -1, -1, -1}, {3, 104, 209, 300, 401, 502, 605}, -1},
        {{-1, -1, 0, -1, -1, -1, -1}, {3, 104, 209}, 0},
        {{0, 0, 0, 0, 0, 0, 0}, {3}, 0},
        {{-1, 999, -1, -1, -1, -1, -1}, {3, 104}, 999},
        {{-1, -1, -1, -1, -1, 5, -1}, {3, 104, 209, 300, 401, 502}, 5},
    };
    for (const auto &c : cases) {
        std::copy(std::begin(c.results), std::end(c.results), g_results);
        g_ran.clear();
        iilwes00(ctx, &p, line.data(), 300);
        EXPECT_EQ(lwrsdc00(ctx, &p), c.returned);
        EXPECT_EQ(g_ran, c.ran);
    }
    // Disabled readers are skipped; with none enabled nothing runs.
    std::fill(std::begin(g_results), std::end(g_results), -1);
    g_ran.clear();
    iilwes00(ctx, &p, line.data(), 300);
    p.code128Enabled = p.code93Enabled = p.codabarEnabled = p.upcEanForms = 0;
    EXPECT_EQ(lwrsdc00(ctx, &p), -1);
    EXPECT_EQ(g_ran, (std::vector<int>{209, 300, 401}));
    g_ran.clear();
    p.msiEnabled = p.code39Passes = p.i2of5Enabled = 0;
    EXPECT_EQ(lwrsdc00(ctx, &p), -1);
    EXPECT_TRUE(g_ran.empty());
    lowres_setReadersForTests(nullptr);
}

TEST(LowResDispatch, SettingsFromTheActiveSymbologiesAndProperty241) {
    const struct {
        int value;
        int32_t mode;
    } checks[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {7, 0}};
    for (const auto &c : checks) {
        ProfileReader reader({{kMsiCheck, c.value}});
        LowResScanParams &p = reader.context()->lowRes.params;
        int32_t sample[2] = {0, 0};
        iilwes00(reader.context(), &p, sample, 1);
        EXPECT_EQ(p.msiCheckMode, c.mode) << c.value;
        EXPECT_EQ(p.msiEnabled, 0);
        EXPECT_EQ(p.code39Passes, 3);
        EXPECT_EQ(p.upcEanForms, 15);
        EXPECT_EQ(p.minModuleSize, 716);
        EXPECT_EQ(p.maxModuleSize, 4096);
        EXPECT_EQ(p.upcDirections, 3);
    }
    ProfileReader reader({{111, 0}, {117, 0}, {116, 0}, {kMsiEnable, 1}});
    LowResScanParams &p = reader.context()->lowRes.params;
    int32_t sample[2] = {0, 0};
    iilwes00(reader.context(), &p, sample, 1);
    EXPECT_EQ(p.code39Passes, 0);
    EXPECT_EQ(p.upcEanForms, 0b0101);
    EXPECT_EQ(p.msiEnabled, 1);
}

TEST(LowResReaders, StopEndsEveryReaderAtOnce) {
    const SymbolModules &m = zintSymbol("CODE39", "STOP", {}, 1);
    std::mt19937 rng(3);
    const std::vector<int32_t> line = synth_profile(m, shot(1.5, false, rng));
    ProfileReader reader({{kMsiEnable, 1}});
    reader.context()->settings.stopFlag = 1;
    const LineRead r = reader.read(line);
    EXPECT_EQ(r.result, KXD_STOP);
    EXPECT_FALSE(r.decoded);
    EXPECT_EQ(reader.context()->linear.locatorId, 3); // Code 128, the first reader
}

// Code 39 modules drawn from values (narrow 1, wide 2, gap 1).
SymbolModules code39Of(const std::vector<int> &values) {
    static const uint16_t patterns[44] = {
        0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, 0x109,
        0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C, 0x103, 0x043,
        0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016, 0x181, 0x0C1, 0x1C0,
        0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x0A8, 0x0A2, 0x08A, 0x02A, 0x094};
    SymbolModules m;
    for (size_t k = 0; k < values.size(); ++k) {
        if (k > 0)
            m.cells.push_back(0);
        for (int e = 0; e < 9; ++e) {
            const int width = (patterns[values[k]] >> (8 - e)) & 1 ? 2 : 1;
            m.cells.insert(m.cells.end(), static_cast<size_t>(width), e % 2 == 0 ? 1 : 0);
        }
    }
    m.cols = static_cast<int>(m.cells.size());
    m.rows = 1;
    m.rowHeights = {1};
    return m;
}

TEST(LowResCode39, PassesQuietZonesStopCharacterAndModuleMinimum) {
    std::mt19937 rng(39);
    const SymbolModules &m = zintSymbol("CODE39", "PASS2", {}, 1);
    {
        ProfileReader reader;
        DecoderContext *ctx = reader.context();
        LowResScanParams &p = ctx->lowRes.params;
        auto readWith = [&](const std::vector<int32_t> &samples, int32_t passes) {
            std::vector<int32_t> line(samples);
            line.push_back(0);
            iilwes00(ctx, &p, line.data(), static_cast<int32_t>(samples.size()));
            p.notDecoded = 1;
            p.code39Passes = passes;
            ctx->linear.locatorId = 0;
            const int32_t r = lwrec300(ctx, &p);
            return std::make_pair(r, std::string(reinterpret_cast<const char *>(ctx->result.data),
                                                 r == 0 ? ctx->result.dataLength : 0));
        };
        // Either pass alone reports the symbol alike (the second one with
        // a trailing quiet zone clear of any extremum).
        ProfileOptions o = shot(2.5, false, rng);
        o.noiseSigma = 1;
        std::vector<int32_t> line = synth_profile(m, o);
        const auto [from, to] = symbolSpan(m, o);
        const auto first = readWith(line, 1);
        EXPECT_EQ(first, std::make_pair(0, std::string("PASS2")));
        for (const int32_t passes : {1, 2, 3}) {
            EXPECT_EQ(readWith(line, passes), first) << passes;
            EXPECT_NEAR(p.symbolStart, from, 4 * 2.5) << passes;
            EXPECT_NEAR(p.symbolEnd, to, 4 * 2.5) << passes;
        }
        // A quiet zone shorter than 15 samples is no quiet zone.
        o.quietZone = 12 / o.samplesPerModule;
        EXPECT_EQ(readWith(synth_profile(m, o), 3).first, -1);

        // The last character must be the stop character: "*AB" then a "7",
        // whose wide elements come in the stop's order.
        ProfileOptions clean = shot(1.5, false, rng);
        clean.noiseSigma = 0;
        EXPECT_EQ(readWith(synth_profile(code39Of({43, 10, 11, 43}), clean), 3).second, "AB");
        EXPECT_EQ(readWith(synth_profile(code39Of({43, 10, 11, 7}), clean), 3).first, -1);
    }
    // Property 590 at 100 refuses modules below one sample.
    for (const auto &[minimum, spm, read] :
         {std::tuple{50, 0.85, true}, std::tuple{100, 0.85, false}, std::tuple{100, 1.2, true}}) {
        ProfileReader r({{kCode39Minimum, minimum}});
        ProfileOptions q = shot(spm, false, rng);
        q.noiseSigma = 1;
        const LineRead got = r.read(synth_profile(m, q));
        EXPECT_EQ(got.decoded, read)
            << minimum << " " << spm << " " << got.text << got.aimSymbology;
    }
}

// An EAN-8 line at 0.7 samples a module whose extrema happen to number
// those of a four-character Codabar (16 minima, 15 maxima): the Codabar
// reader fitted "62" to it with every timed measure within its limit but
// half a module off on average. The line is read as EAN-8 or not at all
// (the rate table keeps the Codabar reads).
TEST(LowResCodabar, ChanceFitOfAnotherSymbolIsRefused) {
    ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 0}});
    ProfileOptions o;
    o.samplesPerModule = 0.7;
    o.blurSigma = 0.4;
    o.noiseSigma = 4;
    o.reversed = true;
    o.phase = 0x1.1e1aca27275b7p-3;
    o.seed = 2014834123u;
    o.quietZone = 45 / 0.7;
    const LineRead ean = reader.read(synth_profile(zintSymbol("EANX", "5512345", {}, 1), o));
    if (ean.decoded) {
        EXPECT_EQ(ean.text, "55123457");
    }
}

TEST(LowResI2of5, SixDigitsAreNeverRead) {
    std::mt19937 rng(25);
    ProfileReader reader;
    for (const char *data : {"123456", "907718"}) {
        const SymbolModules &m = zintSymbol("C25INTER", data, {}, 1);
        for (double spm : {1.0, 1.3, 1.7})
            for (bool reversed : {false, true})
                EXPECT_FALSE(reader.read(synth_profile(m, shot(spm, reversed, rng))).decoded)
                    << data << " " << spm;
    }
}

// MSI modules from digits (a digit may be 10): start, four bits each, stop.
SymbolModules msiOf(const std::vector<int> &digits) {
    std::string bits = "110";
    for (int d : digits)
        for (int b = 3; b >= 0; --b)
            bits += (d >> b) & 1 ? "110" : "100";
    bits += "1001";
    SymbolModules m;
    for (char c : bits)
        m.cells.push_back(c == '1');
    m.cols = static_cast<int>(m.cells.size());
    m.rows = 1;
    m.rowHeights = {1};
    return m;
}

TEST(LowResMsi, CheckModesOneDigitAndTheCheckCharacterTen) {
    std::mt19937 rng(9);
    // Data 100008: its modulo-11 check is 10, as one character; then the
    // modulo-10 check over all before it.
    std::vector<int> digits = {1, 0, 0, 0, 0, 8, 10};
    int sum = 0;
    for (int k = 0, i = static_cast<int>(digits.size()) - 1; i >= 0; --i, ++k) {
        int d = digits[static_cast<size_t>(i)];
        if (k % 2 == 0) {
            d *= 2;
            if (d >= 10)
                d -= 9;
        }
        sum += d;
    }
    digits.push_back(sum * 9 % 10);
    for (bool reversed : {false, true}) {
        {
            ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 3}});
            const LineRead r = reader.read(synth_profile(msiOf(digits), shot(1.5, reversed, rng)));
            EXPECT_EQ(r.text, "10000810" + std::to_string(digits.back()));
            EXPECT_EQ(r.aimModifier, '2');
        }
        ProfileReader withoutCheck({{kMsiEnable, 1}, {kMsiCheck, 0}});
        const LineRead w =
            withoutCheck.read(synth_profile(msiOf(digits), shot(1.5, reversed, rng)));
        EXPECT_FALSE(w.decoded) << w.text << " " << w.aimSymbology << w.aimModifier;
    }
    // A modulo-11 check of 10 printed as the two digits 1 and 0, as zint
    // prints it.
    const SymbolModules &zint = zintSymbol("MSI_PLESSEY", "100008", {"--vers=4"}, 1);
    for (bool reversed : {false, true}) {
        ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 3}});
        EXPECT_EQ(reader.read(synth_profile(zint, shot(1.5, reversed, rng))).text, "100008101");
    }
    // One digit is too few (two with one check digit is enough).
    {
        ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 0}});
        EXPECT_FALSE(reader.read(synth_profile(msiOf({5}), shot(1.5, false, rng))).decoded);
        EXPECT_EQ(reader.read(synth_profile(msiOf({5, 7}), shot(1.5, false, rng))).text, "57");
    }
    // Two check digits need three digits in all.
    ProfileReader two({{kMsiEnable, 1}, {kMsiCheck, 2}});
    const LineRead t = two.read(synth_profile(msiOf({0, 0}), shot(1.5, false, rng)));
    EXPECT_FALSE(t.decoded) << t.text << " " << t.aimSymbology << t.aimModifier;
    EXPECT_EQ(two.read(synth_profile(msiOf({0, 0, 0}), shot(1.5, false, rng))).text, "000");
}

TEST(LowResKeys, ClosestKeyTakesTheSmallerOnATie) {
    const KeyPath paths[] = {
        {0, {2, 0, 0, 0}, 1}, {0, {4, 1, 0, 0}, 2}, {0, {4, 3, 0, 0}, 3}, {1, {3, 0, 0, 0}, 4}};
    int32_t key = -1, value = -1;
    EXPECT_EQ(lowres_closestKey(paths, 4, 0, 0, nullptr, 1024, 0, 3 * 1024, &key, &value), 1024);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(value, 1);
    const int32_t prefix[1] = {4};
    EXPECT_EQ(lowres_closestKey(paths, 4, 0, 1, prefix, 1024, 0, 2 * 1024, &key, &value), 1024);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(lowres_closestKey(paths, 4, 2, 0, nullptr, 1024, 0, 0, &key, &value), -1);
}

} // namespace

// Code 128 characters of a synthesised profile faded toward the paper:
// the samples of each listed character (counted from the start character)
// lose `fade` of their contrast.
std::vector<int32_t> fadedCode128(const SymbolModules &m, const ProfileOptions &o,
                                  const std::vector<int> &chars, double fade) {
    std::vector<int32_t> line = synth_profile(m, o);
    const double first = symbolSpan(m, o).first;
    for (int c : chars) {
        const int from = static_cast<int>(first + 11 * c * o.samplesPerModule + 0.5);
        const int to = static_cast<int>(first + 11 * (c + 1) * o.samplesPerModule + 0.5);
        for (int x = from; x < to && x < static_cast<int>(line.size()); ++x)
            line[static_cast<size_t>(x)] +=
                static_cast<int32_t>((230 - line[static_cast<size_t>(x)]) * fade);
    }
    return line;
}

TEST(LowResCode128, ShortSymbolsAndPoorlyPrintedCharacters) {
    std::mt19937 rng(128);
    ProfileReader reader;
    // Start, one data character, check and stop: too short to trust.
    for (const char *data : {"12", "x"}) {
        const SymbolModules &m = zintSymbol("CODE128", data, {}, 1);
        for (double spm : {1.0, 1.5, 2.5})
            for (bool reversed : {false, true})
                EXPECT_FALSE(reader.read(synth_profile(m, shot(spm, reversed, rng))).decoded)
                    << data << " " << spm;
    }
    const SymbolModules &m = zintSymbol("CODE128B", "LOWRES128", {}, 1);
    for (double spm : {1.5, 2.5}) {
        ProfileOptions o = shot(spm, false, rng);
        o.noiseSigma = 1;
        // Clean, both read; one character faded (a poor score) is still
        // read, two are not.
        EXPECT_EQ(reader.read(fadedCode128(m, o, {3, 6}, 0)).text, "LOWRES128") << spm;
        for (double fade : {0.15, 0.2}) {
            EXPECT_EQ(reader.read(fadedCode128(m, o, {3}, fade)).text, "LOWRES128")
                << spm << " " << fade;
            EXPECT_FALSE(reader.read(fadedCode128(m, o, {3, 6}, fade)).decoded)
                << spm << " " << fade;
        }
    }
}

// An EAN-8 line at one sample a module, blurred 0.8 module with noise 4:
// its guard bars and digits gave the Code 128 reader a stop, a start and a
// count whose check character happened to fit ("zzk2."). The line is read
// as EAN-8 or not at all.
TEST(LowResCode128, EanEightLineIsNotReadAsCode128) {
    ProfileReader reader({{kMsiEnable, 1}, {kMsiCheck, 0}});
    ProfileOptions o;
    o.samplesPerModule = 1.0;
    o.blurSigma = 0.8;
    o.noiseSigma = 4;
    o.phase = 0x1.0e74fe6336d2ep-2;
    o.seed = 203663971u;
    o.quietZone = 45;
    const LineRead r = reader.read(synth_profile(zintSymbol("EANX", "5512345", {}, 1), o));
    if (r.decoded) {
        EXPECT_EQ(r.text, "55123457");
        EXPECT_NE(r.symbology, SYM_CODE128);
    }
}

// Code 128 takes a read only when exactly one of its two character counts
// fits, UPC/EAN only when exactly one reading direction reads. No printed
// symbol passes both trials, so the filter makes the second one succeed
// too: the symbol that reads as it is then gives nothing.
TEST(LowResTrials, ASecondSuccessfulTrialGivesNothing) {
    struct FilterReset {
        ~FilterReset() { lowres_setTrialFilterForTests(nullptr); }
    } reset;
    const LowResTrialFilter bothSucceed = [](int32_t, int32_t) -> int32_t { return 1; };
    const struct {
        const char *type, *data, *text;
    } cases[] = {
        {"CODE128B", "LOWRES128", "LOWRES128"},
        {"EANX", "590123412345", "5901234123457"},
        {"UPCE", "123456", "01234565"},
    };
    std::mt19937 rng(1800);
    ProfileReader reader;
    for (const auto &c : cases) {
        const SymbolModules &m = zintSymbol(c.type, c.data, {}, 1);
        for (double spm : {1.0, 1.5, 2.5})
            for (bool reversed : {false, true}) {
                const std::vector<int32_t> line = synth_profile(m, shot(spm, reversed, rng));
                const std::string where = std::string(c.type) + " at " + std::to_string(spm) +
                                          (reversed ? " reversed" : "");
                lowres_setTrialFilterForTests(nullptr);
                EXPECT_EQ(reader.read(line).text, c.text) << where;
                lowres_setTrialFilterForTests(bothSucceed);
                const LineRead r = reader.read(line);
                EXPECT_FALSE(r.decoded) << where << ": " << r.text;
            }
    }
}

namespace {

// Code 93 modules from data values: start, the values, C and K (computed,
// then moved by `cShift` and `kShift`), stop and termination bar.
SymbolModules code93Of(const std::vector<int> &data, int cShift = 0, int kShift = 0) {
    std::vector<int> values = data;
    int c = 0, k = 0;
    for (int i = static_cast<int>(data.size()) - 1, w = 0; i >= 0; --i, ++w)
        c += data[static_cast<size_t>(i)] * (1 + w % 20);
    values.push_back((c + cShift) % 47);
    for (int i = static_cast<int>(values.size()) - 1, w = 0; i >= 0; --i, ++w)
        k += values[static_cast<size_t>(i)] * (1 + w % 15);
    values.push_back((k + kShift) % 47);
    values.insert(values.begin(), 47);
    values.push_back(47);
    SymbolModules m;
    for (int v : values)
        for (int e = 0; e < 6; ++e)
            m.cells.insert(m.cells.end(), static_cast<size_t>(code93Elements[v][e] - '0'),
                           e % 2 == 0 ? 1 : 0);
    m.cells.push_back(1); // termination bar
    m.cols = static_cast<int>(m.cells.size());
    m.rows = 1;
    m.rowHeights = {1};
    return m;
}

TEST(LowResCode93, LengthChecksAndTheSmallestModule) {
    std::mt19937 rng(93);
    ProfileReader reader;
    const struct {
        std::vector<int> data;
        int cShift, kShift;
        const char *text; // null: never read
    } cases[] = {
        {{21, 24, 32, 27}, 0, 0, "LOWR"},
        {{21, 24, 32}, 0, 0, nullptr}, // three data characters
        {{21, 24, 32, 27}, 1, 0, nullptr},
        {{21, 24, 32, 27}, 0, 1, nullptr},
        {{21, 24, 32, 27}, 46, 46, nullptr},
        {{}, 0, 0, nullptr}, // start, C, K and stop: a count estimate near zero
    };
    for (const auto &c : cases) {
        const SymbolModules m = code93Of(c.data, c.cShift, c.kShift);
        for (double spm : {1.0, 1.5, 2.5})
            for (bool reversed : {false, true}) {
                const LineRead r = reader.read(synth_profile(m, shot(spm, reversed, rng)));
                if (c.text != nullptr)
                    EXPECT_EQ(r.text, c.text) << spm << " " << reversed;
                else
                    EXPECT_FALSE(r.decoded) << c.data.size() << " " << c.cShift << " " << c.kShift
                                            << " at " << spm << ": " << r.text;
            }
    }
    // Below 0.70 samples a module the reader never reads, even clean.
    const SymbolModules &m = zintSymbol("CODE93", "LOWRES-93", {}, 1);
    for (double spm : {0.55, 0.6, 0.65, 0.69})
        for (bool reversed : {false, true}) {
            ProfileOptions o = shot(spm, reversed, rng);
            o.noiseSigma = 0;
            o.blurSigma = 0.3;
            EXPECT_FALSE(reader.read(synth_profile(m, o)).decoded) << spm;
        }
}

// A profile whose quiet zones are cut to `left` and `right` light samples
// (0 leaves a side as it is) by dark print beyond them.
std::vector<int32_t> cutQuietZones(const SymbolModules &m, const ProfileOptions &o, int left,
                                   int right) {
    std::vector<int32_t> line = synth_profile(m, o);
    const auto [first, last] = symbolSpan(m, o);
    const int n = static_cast<int>(line.size());
    for (int i = 0; i < n; ++i)
        if ((left > 0 && i < static_cast<int>(first) - left) ||
            (right > 0 && i > static_cast<int>(last) + right))
            line[static_cast<size_t>(i)] = 40;
    return line;
}

TEST(LowResUpcEan, QuietZonesAndTheSmallestModule) {
    std::mt19937 rng(52);
    ProfileReader reader;
    const SymbolModules &ean13 = zintSymbol("EANX", "590123412345", {}, 1);
    const SymbolModules &upce = zintSymbol("UPCE", "123456", {}, 1);
    const struct {
        int left, right;
        bool read;
    } zones[] = {{0, 0, true}, {6, 0, true}, {0, 6, true}, {6, 6, false}, {2, 0, false}};
    for (const auto &z : zones)
        for (double spm : {1.0, 1.5, 2.5})
            for (bool reversed : {false, true}) {
                const LineRead r =
                    reader.read(cutQuietZones(ean13, shot(spm, reversed, rng), z.left, z.right));
                if (z.read)
                    EXPECT_EQ(r.text, "5901234123457") << z.left << " " << z.right << " " << spm;
                else
                    EXPECT_FALSE(r.decoded) << z.left << " " << z.right << " " << spm;
            }
    // Below 0.70 samples a module nothing is read, even clean; a UPC-E at
    // 0.55 spans fewer than 30 samples.
    const struct {
        const SymbolModules *m;
        std::vector<double> spms;
    } small[] = {{&ean13, {0.55, 0.6, 0.65, 0.68}}, {&upce, {0.55, 0.6, 0.65, 0.68}}};
    for (const auto &c : small)
        for (double spm : c.spms)
            for (bool reversed : {false, true}) {
                ProfileOptions o = shot(spm, reversed, rng);
                o.noiseSigma = 0;
                o.blurSigma = 0.3;
                const LineRead r = reader.read(synth_profile(*c.m, o));
                EXPECT_FALSE(r.decoded) << spm << ": " << r.text;
            }
}

// The digit windows of a half from their classified elements alone: each
// value's wider elements (two to four modules, as the standard's patterns
// give them) placed at their centres, a bar darker and a space brighter the
// wider it is. Where parity must be told the windows of values 0, 4, 5 and
// 9 and of their even twins 14, 10, 15 and 19 look alike and the profile
// around them decides: light for the odd, dark for the even value, and a
// profile at the mid level leaves the window undecided.
TEST(LowResUpcEan, DigitWindowsFromTheirWiderElements) {
    // Element widths, space first (a right-half window starts with the bar).
    const char *patterns[20] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114",
                                "1312", "1213", "3112", "1123", "1222", "2212", "1141",
                                "2311", "1321", "4111", "2131", "3121", "2113"};
    constexpr int kModule = 2048; // two samples, 1/1024 sample
    constexpr int kStart = 20 * 1024;
    for (int rightHalf = 0; rightHalf < 2; ++rightHalf)
        for (int parity = 0; parity < 2; ++parity)
            for (int value = 0; value < (parity && !rightHalf ? 20 : 10); ++value)
                for (int shade : {0, 1, 2}) { // light, mid level, dark
                    SCOPED_TRACE(testing::Message()
                                 << "value " << value << ", parity " << parity << ", right "
                                 << rightHalf << ", shade " << shade);
                    std::vector<int32_t> samples(80, shade == 0 ? 200 : shade == 1 ? 128 : 60);
                    LowResScanParams p{};
                    p.samples = samples.data();
                    p.sampleCount = static_cast<int32_t>(samples.size());
                    UpcLowResWork w{};
                    w.forward = 1;
                    w.moduleSize = kModule;
                    w.midLevel = 128;
                    w.halfEnd = kStart;
                    int at = 0, count = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int width = patterns[value][k] - '0';
                        const bool bar = (k % 2 == 1) != (rightHalf == 1);
                        if (width > 1) {
                            UpcElement &e = w.elements[w.elementCount++];
                            e.kind = bar ? 0 : 1;
                            e.level = bar ? 100 - 10 * width : 150 + 10 * width;
                            e.position = kStart + (2 * at + width) * kModule / 2;
                            e.sampleIndex = e.position / 1024;
                            e.slot = -1;
                            ++count;
                        }
                        at += width;
                    }
                    const bool told = parity && !rightHalf;
                    const int32_t read = decodeUpcEanHalf(p, w, 0, 1, told ? 1 : 0, rightHalf == 1);
                    const bool shaded = told && (value % 10 == 0 || value % 10 == 4 ||
                                                 value % 10 == 5 || value % 10 == 9);
                    if (shaded && shade == 1) {
                        EXPECT_EQ(read, 0);
                        continue;
                    }
                    if (shaded && (shade == 2) != (value >= 10)) {
                        // The other parity's twin: 0 and 14, 4 and 10, 5
                        // and 15, 9 and 19.
                        const int twin[20] = {14, -1, -1, -1, 10, 15, -1, -1, -1, 19,
                                              4,  -1, -1, -1, 0,  5,  -1, -1, -1, 9};
                        ASSERT_EQ(read, 1);
                        EXPECT_EQ(w.values[0], twin[value]);
                        continue;
                    }
                    ASSERT_EQ(read, 1);
                    EXPECT_EQ(w.values[0], value);
                    // The next window starts seven modules on.
                    EXPECT_EQ(w.halfEnd, kStart + 7 * kModule);
                    for (int k = 0; k < count; ++k)
                        EXPECT_EQ(w.elements[k].slot, 0);
                }
}

// A window whose elements lie off the pattern's centres by a common offset
// re-anchors the next window by it; an element already taken by an earlier
// window, an empty window and a window whose kinds no value has end the
// half.
TEST(LowResUpcEan, WindowsReanchorAndRefuseWhatNoDigitHas) {
    std::vector<int32_t> samples(120, 128);
    LowResScanParams p{};
    p.samples = samples.data();
    p.sampleCount = static_cast<int32_t>(samples.size());
    auto work = [](int start) {
        UpcLowResWork w{};
        w.forward = 1;
        w.moduleSize = 2048;
        w.midLevel = 128;
        w.halfEnd = start;
        return w;
    };
    auto add = [](UpcLowResWork &w, int kind, int position) {
        UpcElement &e = w.elements[w.elementCount++];
        e.kind = kind;
        e.level = kind == 0 ? 50 : 200;
        e.position = position;
        e.slot = -1;
    };
    // Value 3 (a four-module bar centred at three modules) then value 6 (a
    // four-module bar centred at five), the first read 0.25 module late.
    UpcLowResWork w = work(10240);
    add(w, 0, 10240 + 3 * 2048 + 512);
    add(w, 0, 10240 + 7 * 2048 + 512 + 5 * 2048);
    ASSERT_EQ(decodeUpcEanHalf(p, w, 0, 2, 0, false), 1);
    EXPECT_EQ(w.values[0], 3);
    EXPECT_EQ(w.values[1], 6);
    EXPECT_EQ(w.halfEnd, 10240 + 14 * 2048 + 512);
    // A four-module bar 6.5 modules into the window lies 1.5 modules from
    // the nearest centre a digit gives it (value 6): too far.
    w = work(10240);
    add(w, 0, 10240 + 13 * 1024);
    EXPECT_EQ(decodeUpcEanHalf(p, w, 0, 1, 0, false), 0);
    // The second window finds nothing.
    w = work(10240);
    add(w, 0, 10240 + 3 * 2048);
    EXPECT_EQ(decodeUpcEanHalf(p, w, 0, 2, 0, false), 0);
    // A lone space is an even value: no digit where parity is not told.
    w = work(10240);
    add(w, 1, 10240 + 2 * 2048);
    EXPECT_EQ(decodeUpcEanHalf(p, w, 0, 1, 0, false), 0);
    EXPECT_EQ(decodeUpcEanHalf(p, w, 0, 1, 1, false), 1);
    EXPECT_EQ(w.values[0], 16);
    // An element already read by the window before ends the half.
    w = work(10240);
    add(w, 0, 10240 + 3 * 2048);
    w.elements[0].slot = 0;
    EXPECT_EQ(decodeUpcEanHalf(p, w, 1, 1, 0, false), 0);
}

// The element check's order: bars before spaces, each by quality.
TEST(LowResUpcEan, HFactorOrder) {
    std::vector<UpcElement> els(5);
    const int kinds[5] = {1, 0, 1, 0, 0}, qualities[5] = {10, 40, 5, 20, 30};
    for (int k = 0; k < 5; ++k) {
        els[k].kind = kinds[k];
        els[k].quality = qualities[k];
        els[k].position = k;
    }
    qsort(els.data(), els.size(), sizeof(UpcElement), HFactorCompare);
    const int order[5][2] = {{0, 20}, {0, 30}, {0, 40}, {1, 5}, {1, 10}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(els[k].kind, order[k][0]);
        EXPECT_EQ(els[k].quality, order[k][1]);
    }
}

// Threshold candidates: the level on the element's side of the largest
// step, then the levels next to it alternately across the step and away
// from it; one side used up leaves the rest to the other.
TEST(LowResUpcEan, ThresholdCandidatesAlternateAroundTheLargestStep) {
    const struct {
        std::vector<int32_t> levels;
        bool bars;
        std::vector<int32_t> want;
    } cases[] = {
        // Bars: the step 25 -> 60; 25, then 60 across, 22 away, 62 across.
        {{20, 22, 25, 60, 62, 64, 66}, true, {25, 60, 22, 62}},
        // Spaces: the step 150 -> 200; 200, then 150 across, 205 away, 148 across.
        {{140, 145, 148, 150, 200, 205, 210}, false, {200, 150, 205, 148}},
        // Nothing darker than the step: the levels across it only.
        {{30, 70, 72, 75, 80}, true, {30, 70, 72, 75}},
        // Repeated levels count once.
        {{20, 20, 25, 60, 60, 62}, true, {25, 60, 20, 62}},
        // A single level.
        {{50}, true, {50}},
    };
    for (const auto &c : cases) {
        int32_t out[4] = {};
        const int32_t n = upcThresholdCandidates(
            c.levels.data(), 0, static_cast<int32_t>(c.levels.size()) - 1, c.bars, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), c.want) << c.levels.front();
    }
}

// Every leading digit of EAN-13 (every parity pattern of the left half)
// with every digit value on both halves, read both ways.
TEST(LowResUpcEan, EveryParityPatternAndDigit) {
    std::mt19937 rng(913);
    ProfileReader reader;
    for (int lead = 1; lead <= 9; ++lead) {
        std::string data(1, static_cast<char>('0' + lead));
        for (int k = 0; k < 11; ++k)
            data += static_cast<char>('0' + (lead * 3 + k * 7) % 10);
        // The check digit: weights 3 and 1 from the right of the data.
        int sum = 0;
        for (int k = 0; k < 12; ++k)
            sum += (data[11 - k] - '0') * (k % 2 == 0 ? 3 : 1);
        const std::string text = data + static_cast<char>('0' + (10 - sum % 10) % 10);
        const SymbolModules &m = zintSymbol("EANX", data, {}, 1);
        for (double spm : {1.2, 2.5})
            for (bool reversed : {false, true}) {
                const ProfileOptions o = shot(spm, reversed, rng);
                const LineRead r = reader.read(synth_profile(m, o));
                EXPECT_EQ(r.text, text) << spm << (reversed ? " reversed" : "");
            }
    }
}

// The digits go through the UPC/EAN text rules: which forms are on, the
// conversions and the AIM modifiers follow the settings.
TEST(LowResUpcEan, FormsAndTextRules) {
    constexpr int kUpcA = 115, kUpcE = 116, kEan13 = 117, kEan8 = 118;
    const struct {
        const char *type, *data;
        std::vector<std::pair<int, int>> properties;
        const char *text; // null: never read
        uint32_t symbology;
        char modifier;
    } cases[] = {
        // An EAN-13 with a leading 0 is a UPC-A, reported once as such.
        {"EANX", "001234567890", {}, "012345678905", SYM_UPCA, '0'},
        {"EANX", "001234567890", {{kUpcA, 0}}, "0012345678905", SYM_EAN13, '0'},
        {"UPCA", "01234567890", {{250, 1}}, "0012345678905", SYM_EAN13, '0'},
        {"UPCA", "01234567890", {{256, 1}}, "01234567890", SYM_UPCA, '0'},
        // With only UPC-E on, no UPC-A or EAN-13 comes out.
        {"UPCA", "01234567890", {{kUpcA, 0}, {kEan13, 0}, {kEan8, 0}}, nullptr, 0, 0},
        {"EANX", "590123412345", {{kEan13, 0}}, nullptr, 0, 0},
        {"UPCE", "123456", {{207, 1}}, "012345000065", SYM_UPCE, '0'},
        {"UPCE", "123456", {{kUpcE, 0}}, nullptr, 0, 0},
        {"EANX", "9638507", {{259, 1}}, "9638507", SYM_EAN8, '4'},
        {"EANX", "9638507", {{251, 1}}, "0000096385074", SYM_EAN8, '4'},
        {"EANX", "9638507", {{270, 0}}, "96385074", SYM_EAN8, 'D'},
    };
    std::mt19937 rng(250);
    for (const auto &c : cases) {
        const SymbolModules &m = zintSymbol(c.type, c.data, {}, 1);
        ProfileReader reader(c.properties);
        for (double spm : {1.0, 2.5})
            for (bool reversed : {false, true}) {
                const LineRead r = reader.read(synth_profile(m, shot(spm, reversed, rng)));
                const std::string where = std::string(c.type) + " " + c.data + " at " +
                                          std::to_string(spm) + (reversed ? " reversed" : "");
                if (c.text == nullptr) {
                    EXPECT_FALSE(r.decoded) << where << ": " << r.text;
                    continue;
                }
                EXPECT_EQ(r.text, c.text) << where;
                EXPECT_EQ(r.symbology, c.symbology) << where;
                EXPECT_EQ(r.aimModifier, c.modifier) << where;
            }
    }
}

} // namespace
