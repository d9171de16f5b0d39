// Symbols rendered by the toolkit at 3 pixels a module and read through the
// adapter under the symbology and decoder settings given as configuration
// commands: every enable reads its symbology only while on, the options
// change the text and the identifier as their rows say, and the decode
// options (identifier, prefix and suffix, case, formatted with raw data,
// results per read, region, duplicate blocking, target tolerance) shape
// what a read delivers. Texts and AIM identifiers are exact.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Decoder/decoderParams.h"
#include "Decoder/validate.h"
#include "kxerrors.h"
#include "render.h"
#include "settings_support.h"
#include "support/composite_data.h"
#include "support/nec2of5.h"
#include "support/postal.h"
#include "support/zint_symbol.h"
#include "trelmark_encode.h"

using configtest::answer;
using configtest::run;

namespace {

class SettingsReads : public ::testing::Test {
  protected:
    void SetUp() override {
        validate_testReset();
        settingstest::freshReader();
    }
    void TearDown() override { configMgr_testReset(); }
};

// One result as the host would get it: its text and AIM identifier.
struct Got {
    std::string text;
    std::string aim; // "]" letter modifier
    bool operator==(const Got &o) const { return text == o.text && aim == o.aim; }
};

std::ostream &operator<<(std::ostream &os, const Got &g) {
    return os << "{\"" << g.text << "\" " << g.aim << "}";
}

// Decodes the image as the decode task does: as many new results as the
// decodes-per-read setting asks for.
std::vector<Got> read(const GreyImage &img) {
    static Decoder_Decodes out;
    std::memset(&out, 0, sizeof out);
    bool any = false;
    DecodeParams p{};
    p.pixels = img.pixels.data();
    p.lineDelta = img.width;
    p.width = img.width;
    p.height = img.height;
    p.field = decoder_foi0AndFoi1;
    p.result = &out;
    p.maxNewDecodes = decode_settings.maxDecodes;
    p.anySymbolWasDecoded = &any;
    decoder_vidazeRazu(decoder_open(), &p);
    std::vector<Got> got;
    for (int i = 0; i < out.count; ++i) {
        const Decoder_DecodeBuffer &d = out.decodeBuffer[i];
        if (!d.valid)
            continue;
        got.push_back({std::string(d.string, size_t(d.stringLength)),
                       std::string("]") + d.aimSymbology + char(d.modifier)});
    }
    return got;
}

struct Look {
    bool mirror = false;
    bool invert = false;
    bool scene = false; // in a 640 x 480 frame (else the symbol and its quiet zone)
};

GreyImage shot(const SymbolModules &m, Look look = {}, double module = 3) {
    SymbolPlacement s;
    s.modules = &m;
    s.moduleSize = module;
    s.mirror = look.mirror;
    s.lightOnDark = look.invert;
    RenderOptions o;
    if (look.scene) {
        o.width = 640;
        o.height = 480;
    }
    std::string err;
    GreyImage img = render_symbol(s, o, nullptr, &err);
    EXPECT_GT(img.width, 0) << err;
    return img;
}

SymbolModules zint(const std::string &type, const std::string &data,
                   const std::vector<std::string> &extra = {}) {
    return zintSymbol(type, data, extra);
}

std::vector<Got> one(const std::string &text, const std::string &aim) {
    return {Got{text, aim}};
}
const std::vector<Got> none;

std::string command(const char *code, char action, const std::string &value = "") {
    size_t sub = std::strncmp(code, "SY", 2) == 0 ? 4 : 2;
    return std::string(code, 2 + sub) + action + (code + 2 + sub) + value;
}

SymbolModules trelmarkSymbol() {
    SymbolModules m;
    std::string err;
    EXPECT_TRUE(trelmark_symbol("kx4270", 3, 4, 0, true, m, err)) << err;
    return m;
}

// Trioptic: '$' A B C 1 2 3 '$' in Code 39's patterns (wide elements three
// modules, one-module gaps); zint has no Trioptic.
SymbolModules triopticSymbol() {
    const char *patterns[] = {"010101000", "100001001", "001001001", "101001000",
                              "100100001", "001100001", "101100000", "010101000"};
    std::vector<uint8_t> row;
    for (const char *p : patterns) {
        if (!row.empty())
            row.push_back(0);
        for (int e = 0; e < 9; ++e)
            row.insert(row.end(), p[e] == '1' ? 3 : 1, (e & 1) == 0 ? 1 : 0);
    }
    SymbolModules m;
    m.cols = int(row.size());
    m.rows = 1;
    m.cells = row;
    m.rowHeights = {40};
    return m;
}

struct Enable {
    const char *code; // the enable row
    std::function<SymbolModules()> symbol;
    const char *text; // what it reads while on
    const char *aim;
    double module = 3;           // pixels a module
    const char *setup = nullptr; // a command before (undone after)
    const char *undo = nullptr;
    std::vector<Got> whileOff = {}; // what another symbology makes of it
    Look look = {};
};

// Each enable reads its symbology while on and nothing while off.
TEST_F(SettingsReads, EachEnableReadsItsSymbologyOnlyWhileOn) {
    const Enable enables[] = {
        {"SYAZTCEN", [] { return zint("AZTEC", "KX4270"); }, "KX4270", "]z0"},
        // zint puts the check character second.
        {"SYB412EN", [] { return zint("BC412", "AQ45670"); }, "AQQ45670", "]XB"},
        {"SYC128EN", [] { return zint("CODE128", "KX4270"); }, "KX4270", "]C0"},
        {"SYCBAREN", [] { return zint("CODABAR", "A1234B"); }, "1234", "]F0"},
        // The two check characters (C 5, K 2) are kept by default.
        {"SYCO11EN", [] { return zint("CODE11", "123-45"); }, "123-4552", "]H0"},
        // Off, Code 39 reads its base-32 text.
        {"SYCO32EN", [] { return zint("CODE32", "12345678"); }, "A123456788", "]XI", 3, nullptr,
         nullptr, one("3PRM8N", "]A0")},
        {"SYCO39EN", [] { return zint("CODE39", "CODE39"); }, "CODE39", "]A0"},
        {"SYCO93EN", [] { return zint("CODE93", "CODE93"); }, "CODE93", "]G0"},
        {"SYDATMEN", [] { return zint("DATAMATRIX", "KX4270"); }, "KX4270", "]d1"},
        {"SYDTCOEN", [] { return zint("DOTCODE", "KX4270"); }, "KX4270", "]J0"},
        {"SYGS1DEN", [] { return zint("DBAR_OMN", "0950110153000"); }, "0109501101530003", "]e0"},
        {"SYGS1DST", [] { return zint("DBAR_STK", "0950110153000"); }, "0109501101530003", "]e0"},
        {"SYGS1DEX", [] { return zint("DBAR_EXP", "[01]98898765432106[3202]012345"); },
         "01988987654321063202012345", "]e0"},
        {"SYGS1DES",
         [] { return zint("DBAR_EXPSTK", "[01]98898765432106[3202]012345", {"--cols=2"}); },
         "01988987654321063202012345", "]e0"},
        {"SYGS1DLI", [] { return zint("DBAR_LTD", "0950110153000"); }, "0109501101530003", "]e0"},
        {"SYH2O5EN", [] { return zint("C25LOGIC", "1234"); }, "1234", "]Xh"},
        {"SYI2O5EN", [] { return zint("C25INTER", "123456"); }, "123456", "]I0"},
        {"SYM2O5EN", [] { return zint("C25STANDARD", "123456"); }, "123456", "]XM"},
        {"SYMSIPEN", [] { return zint("MSI_PLESSEY", "1234567"); }, "1234567", "]M0"},
        // With its two CRC characters.
        {"SYMSIPPE", [] { return zint("PLESSEY", "1234ABCD"); }, "1234ABCDDC", "]P0"},
        {"SYN2O5EN", [] { return nec2of5Symbol("12345", 40); }, "12345", "]XN"},
        {"SYP417EN", [] { return zint("PDF417", "KX4270"); }, "KX4270", "]L0"},
        {"SYP417MI", [] { return zint("MICROPDF417", "KX4270"); }, "KX4270", "]L0"},
        {"SYQRCOEN", [] { return zint("QRCODE", "KX4270"); }, "KX4270", "]Q1"},
        {"SYQRCOMI", [] { return zint("MICROQR", "KX4270"); }, "KX4270", "]Q1"},
        {"SYS2O5EN", [] { return zint("C25IND", "2468"); }, "2468", "]S0"},
        {"SYA2O5EN", [] { return zint("C25IATA", "2468"); }, "2468", "]R0"},
        // Read as numbers by default: each character less 27, two digits.
        {"SYTRIOEN", triopticSymbol, "ABC123", "]XT"},
        {"SYTELPEN", [] { return zint("TELEPEN", "KX4270"); }, "486125232821", "]B0"},
        {"SYUPC0EN", [] { return zint("UPCA", "01234567890"); }, "012345678905", "]E0"},
        // Each row of Codablock F is a Code 128 symbol of its own: off, the
        // Code 128 reader delivers a row (its row indicator first).
        {"SYCODFEN", [] { return zint("CODABLOCKF", "KX4270 CODABLOCK F"); }, "KX4270 CODABLOCK F",
         "]O4", 3, nullptr, nullptr, one("cKX42", "]C0")},
        {"SYCODAEN", [] { return zint("CODABLOCKF", "KX4270 CODABLOCK F"); }, "KX4270 CODABLOCK F",
         "]O4", 3, nullptr, nullptr, one("cKX42", "]C0")},
        // MaxiCode has one size: at 3 px it would be 90 pixels across.
        {"SYMAXCEN", [] { return zint("MAXICODE", "KX4270 MAXICODE"); }, "KX4270 MAXICODE", "]U0",
         6},
        {"SYPHCOEN",
         [] { return drawnHigh(zint("PHARMA", "1310"), 16); },
         "1310",
         "]XP",
         3,
         nullptr,
         nullptr,
         {},
         Look{false, false, true}},
        // Without its four parity values (SYAUPOSC).
        {"SYAUPOEN", [] { return postalShape(zint("AUSPOST", "12345678ABCDE")); },
         "59,12345678ABCDE", "]Xa", 3, "SYAUPOPSC1", "SYAUPORSC"},
        {"SYCAPOEN", [] { return postalModules(canadaPostStates("K1A0B1APT 12", 49), true); },
         "K1A0B1APT 12", "]Xc"},
        // Code 49 as printed, with its separator bars.
        {"SYCO49EN", [] { return withSeparatorBars(zint("CODE49", "KX4270"), 9); }, "KX4270",
         "]T0"},
        {"SYGDMXEN", [] { return zint("GRIDMATRIX", "KX4270"); }, "KX4270", "]Xg"},
        {"SYTRMKEN", trelmarkSymbol, "kx4270", "]XG"},
        {"SYHAXNEN", [] { return zint("HANXIN", "KX4270"); }, "KX4270", "]h0"},
        // With its check character (values 116 and a filler 14: 19 - 130 mod 19).
        {"SYJAPOEN", [] { return postalShape(zint("JAPANPOST", "6540123789-A-K-Z")); },
         "6540123789-A-K-Z3", "]Xj"},
        {"SYKIX0EN", [] { return postalShape(zint("KIX", "2500GG30X2")); }, "2500GG30X2", "]Xd"},
        {"SYKOPOEN", [] { return zint("KOREAPOST", "123456"); }, "1234569", "]Xk"},
        {"SYUKROEN", [] { return postalShape(zint("RM4SCC", "SN34RD1A")); }, "SN34RD1A", "]Xr"},
        {"SYUPUIEN",
         [] {
             return postalModules(
                 upuStates(UpuFields{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3}, 75),
                 true);
         },
         "J18DWIUABCH000123456789N", "]Xu"},
        {"SYUSIMEN",
         [] { return postalShape(zint("USPS_IMAIL", "01234567094987654321-012345678")); },
         "01234567094987654321012345678", "]Xi"},
        {"SYUSPLEN", [] { return postalShape(zint("PLANET", "12345678901")); }, "123456789014",
         "]Xe"},
        {"SYUSPOEN", [] { return postalShape(zint("POSTNET", "123456789")); }, "1234567895", "]Xt"},
    };
    for (const Enable &e : enables) {
        SCOPED_TRACE(e.code);
        GreyImage img = shot(e.symbol(), e.look, e.module);
        if (e.setup) {
            EXPECT_EQ(run(e.setup), 0);
        }
        run(command(e.code, 'G'));
        bool onAtStart = answer.find(std::string(e.code + 6) + "=\"1\"") != std::string::npos;
        for (int on : {onAtStart ? 0 : 1, onAtStart ? 1 : 0}) {
            EXPECT_EQ(run(command(e.code, 'P', std::to_string(on))), 0);
            std::vector<Got> got = read(img);
            EXPECT_EQ(got, on ? one(e.text, e.aim) : e.whileOff) << (on ? "on" : "off");
        }
        EXPECT_EQ(run(command(e.code, 'R')), 0);
        if (e.undo) {
            EXPECT_EQ(run(e.undo), 0);
        }
    }
}

// One symbol under the option's values in turn.
struct Option {
    const char *commands; // ';' between commands (P, run in order)
    std::vector<Got> got;
};

void readUnder(const GreyImage &img, const std::vector<Option> &options) {
    for (const Option &o : options) {
        std::string all = o.commands;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find(';', at);
            std::string c = all.substr(at, end - at);
            EXPECT_EQ(run(c), 0) << c << " " << answer;
            at = end == std::string::npos ? all.size() : end + 1;
        }
        EXPECT_EQ(read(img), o.got) << o.commands;
    }
}

TEST_F(SettingsReads, SymbologyOptionsChangeWhatIsRead) {
    // The Code 39 check character (C O D E 3 9: 75 mod 43 = 32, W).
    readUnder(shot(zint("CODE39", "CODE39", {"--vers=1"})),
              {{"SYCO39PCS0", one("CODE39W", "]A0")},
               {"SYCO39PCS1", one("CODE39W", "]A1")},
               {"SYCO39PCS2", one("CODE39", "]A3")},
               {"SYCO39PCS2;SYCO39PSS1", one("*CODE39*", "]A3")},
               {"SYCO39RCS;SYCO39RSS", one("CODE39W", "]A0")}});
    readUnder(shot(zint("CODE39", "CODE39")),
              {{"SYCO39PCS1", none}, {"SYCO39RCS", one("CODE39", "]A0")}});
    // A minimum length above the data's.
    readUnder(shot(zint("CODE128", "ABCD")), {{"SYC128PML4", one("ABCD", "]C0")},
                                              {"SYC128PML5", none},
                                              {"SYC128RML", one("ABCD", "]C0")}});
    // UPC-E 0 123456 5 expanded: 0 12345 00006 5.
    readUnder(shot(zint("UPCE", "123456")), {{"SYUPC0PEA0", one("01234565", "]E0")},
                                             {"SYUPC0PEA1", one("012345000065", "]E0")},
                                             {"SYUPC0REA", one("01234565", "]E0")}});
    // Bookland: 978 0306 40615 as an ISBN, check (1 x 0 + 2 x 3 + ... + 9 x 5) mod 11 = 2.
    readUnder(shot(zint("EANX", "978030640615")), {{"SYUPC0PDI1", one("0306406152", "]E0")},
                                                   {"SYUPC0RDI", one("9780306406157", "]E0")}});
    // The composite component joins its linear part.
    readUnder(shot(zint("EANX_CC", kTwoD, {"--mode=1", "--primary=331234567890"})),
              {{"SYCOMPPEN0", one("3312345678903", "]E0")},
               {"SYCOMPPEN1", one("3312345678903" + kTwoDText, "]e0")},
               {"SYCOMPREN", one("3312345678903", "]E0")}});
    // Telepen in ASCII.
    readUnder(shot(zint("TELEPEN", "KX4270")),
              {{"SYTELPPEN1;SYTELPPOA1", one("KX4270", "]B0")}, {"SYTELPROA;SYTELPREN", none}});
}

// Polarity: 0 reads dark on light, 1 light on dark, 2 both.
TEST_F(SettingsReads, PolarityChoosesDarkOnLightLightOnDarkOrBoth) {
    struct Polarity {
        const char *row;
        SymbolModules m;
        const char *aim;
    } rows[] = {{"SYQRCOPO", zint("QRCODE", "KX4270"), "]Q1"},
                {"SYDATMPO", zint("DATAMATRIX", "KX4270"), "]d1"},
                {"SYAZTCPO", zint("AZTEC", "KX4270"), "]z0"},
                {"SYDTCOPO", zint("DOTCODE", "KX4270"), "]J0"},
                {"SYGDMXPO", zint("GRIDMATRIX", "KX4270"), "]Xg"}};
    EXPECT_EQ(run("SYGDMXPEN1"), 0);
    for (const Polarity &p : rows) {
        SCOPED_TRACE(p.row);
        GreyImage normal = shot(p.m), inverse = shot(p.m, Look{false, true});
        for (int v : {0, 1, 2}) {
            EXPECT_EQ(run(command(p.row, 'P', std::to_string(v))), 0);
            EXPECT_EQ(read(normal), v != 1 ? one("KX4270", p.aim) : none) << v;
            EXPECT_EQ(read(inverse), v != 0 ? one("KX4270", p.aim) : none) << v;
        }
        EXPECT_EQ(run(command(p.row, 'R')), 0);
    }
}

// A mirrored symbol reads only with the mirror switch on.
TEST_F(SettingsReads, MirroredSymbolsReadWithTheMirrorSwitch) {
    struct Mirror {
        const char *row;
        SymbolModules m;
        const char *text, *aim;
        const char *enable;
    } rows[] = {{"SYQRCOMR", zint("QRCODE", "KX4270"), "KX4270", "]Q1", nullptr},
                {"SYDATMMR", zint("DATAMATRIX", "KX4270"), "KX4270", "]d1", nullptr},
                {"SYAZTCMR", zint("AZTEC", "KX4270"), "KX4270", "]z0", nullptr},
                {"SYDTCOMR", zint("DOTCODE", "KX4270"), "KX4270", "]J0", nullptr},
                {"SYGDMXMR", zint("GRIDMATRIX", "KX4270"), "KX4270", "]Xg", "SYGDMXPEN1"},
                {"SYTRMKMR", trelmarkSymbol(), "kx4270", "]XG", "SYTRMKPEN1"}};
    for (const Mirror &m : rows) {
        SCOPED_TRACE(m.row);
        if (m.enable) {
            EXPECT_EQ(run(m.enable), 0);
        }
        GreyImage mirrored = shot(m.m, Look{true});
        EXPECT_EQ(read(mirrored), none);
        EXPECT_EQ(run(command(m.row, 'P', "1")), 0);
        EXPECT_EQ(read(mirrored), one(m.text, m.aim));
        EXPECT_EQ(run(command(m.row, 'R')), 0);
    }
}

TEST_F(SettingsReads, DecodeOptionsShapeTheText) {
    readUnder(shot(zint("CODE128", "kx4270")),
              {{"VZOPPAS1", one("]C0kx4270", "]C0")},
               {"VZOPPPI0", one("]C0kx4270", "]C0")},
               {"VZOPRAS;VZOPRPI", one("kx4270", "]C0")},
               {"VZOPPPXA=,SX/0D/0A", one("A=kx4270\r\n", "]C0")},
               {"VZOPPSR1", one("  10A=kx4270\r\n\nkx4270", "]C0")},
               {"VZOPRSR;VZOPRPX;VZOPRSX", one("kx4270", "]C0")},
               {"VZOPPFC1", one("KX4270", "]C0")},
               {"VZOPPFC2", one("kx4270", "]C0")},
               {"VZOPRFC;VZOPPSR1", one("   6kx4270\nkx4270", "]C0")},
               {"VZOPRSR", one("kx4270", "]C0")}});
    // The hidden old code of the identifier switch acts alike.
    readUnder(shot(zint("CODE39", "CODE39")),
              {{"VZOPPPA1", one("]A0CODE39", "]A0")}, {"VZOPPPA0", one("CODE39", "]A0")}});
}

// Two symbols in one image: one result per read unless more are asked for.
TEST_F(SettingsReads, DecodesPerReadAndTheRegionOfInterest) {
    const SymbolModules left = zint("CODE128", "LEFT"), right = zint("CODE128", "RIGHT");
    SymbolPlacement a, b;
    a.modules = &left;
    b.modules = &right;
    a.moduleSize = b.moduleSize = 3;
    a.centreX = 160;
    b.centreX = 480;
    a.centreY = b.centreY = 240;
    RenderOptions o;
    o.width = 640;
    o.height = 480;
    const GreyImage both = render_symbols({a, b}, o);
    std::vector<Got> got = read(both);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(run("VZOPPPR2"), 0);
    got = read(both);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].text, got[1].text);
    for (const Got &g : got)
        EXPECT_TRUE((g == Got{"LEFT", "]C0"}) || (g == Got{"RIGHT", "]C0"})) << g;
    // Only the right half searched: the left symbol is outside.
    EXPECT_EQ(run("VZOPPRL320,RT0,RW320,RH480"), 0);
    EXPECT_EQ(read(both), one("RIGHT", "]C0"));
    // A window over half of the right symbol: one corner inside is enough,
    // unless every corner must lie in the window.
    EXPECT_EQ(run("VZOPPRL480,RW160"), 0);
    EXPECT_EQ(read(both), one("RIGHT", "]C0"));
    EXPECT_EQ(run("VZOPPRO1"), 0);
    EXPECT_EQ(read(both), none);
    EXPECT_EQ(run("VZOPPRL0,RW640"), 0);
    EXPECT_EQ(read(both).size(), 2u);
}

// Blocking duplicates: a second read of the same symbol within the block
// time is not sent; the target tolerance refuses a symbol away from the
// image centre.
TEST_F(SettingsReads, DuplicateBlockingAndTheTarget) {
    const SymbolModules m = zint("CODE128", "KX4270");
    GreyImage centred = shot(m);
    EXPECT_EQ(run("VZVAPBD1,BT1000"), 0);
    EXPECT_EQ(read(centred), one("KX4270", "]C0"));
    EXPECT_EQ(read(centred), none);
    EXPECT_EQ(run("VZVARBD,BT"), 0);
    EXPECT_EQ(read(centred), one("KX4270", "]C0"));
    EXPECT_EQ(read(centred), one("KX4270", "]C0"));

    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 3;
    p.centreX = 150;
    p.centreY = 120;
    RenderOptions o;
    o.width = 640;
    o.height = 480;
    const GreyImage aside = render_symbol(p, o);
    EXPECT_EQ(read(aside), one("KX4270", "]C0"));
    EXPECT_EQ(run("VZVAPTT0"), 0);
    EXPECT_EQ(read(aside), none);
    EXPECT_EQ(read(centred), one("KX4270", "]C0"));
}

} // namespace
