// KIX, Royal Mail 4-state and Pharmacode end to end over the shared rate
// grid: zint symbols of random data at 2.5 to 6 px a module, every 15
// degrees, plain or blurred with noise, on white or on a light grey ground.
// Each table prints what it did not read, never accepts a wrong text, and
// holds a floor under the count it measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kxd_properties.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/grid_shots.h"
#include "support/postal.h"
#include "support/zint_symbol.h"

namespace {

// Reads of the 120 shots measured when the tables were set up, less one:
// KIX 118 (a 3 px and a 3.5 px shot blurred on grey missed), Royal Mail 118
// (one at 2.5 px, one at 6 px blurred), Pharmacode 114 (115 before its
// reading line was laid from the first to the last tracked bar).
constexpr int kKixFloor = 117;
constexpr int kRoyalMailFloor = 117;
constexpr int kPharmacodeFloor = 113;

struct Outcome {
    bool read = false;
    int misreads = 0;
};

// `accepted` holds the texts that count as a read; any other result is a
// misread.
Outcome decodeShot(const GridShot &s, const SymbolModules &m, int enable,
                   const std::vector<std::string> &accepted) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    TestDecoder dec({{enable, 1}});
    dec.decode(render_symbol(p, gridShotOptions(s)));
    Outcome o;
    for (const Delivered &d : dec.results) {
        bool ok = false;
        for (const std::string &t : accepted)
            ok = ok || d.text == t;
        if (ok)
            o.read = true;
        else
            ++o.misreads;
    }
    return o;
}

struct Table {
    int reads = 0, shots = 0, misreads = 0;
};

void count(Table &t, const Outcome &o, const GridShot &s, const std::string &what) {
    ++t.shots;
    t.reads += o.read;
    t.misreads += o.misreads;
    EXPECT_EQ(o.misreads, 0) << gridShotName(s) << ", " << what << ": misread";
    if (!o.read)
        std::printf("not read: %s, %s\n", gridShotName(s).c_str(), what.c_str());
}

// A Dutch KIX text as the reader accepts it: a postcode of four digits and
// two letters, then a house number of up to five digits.
std::string kixText(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 977u;
    auto next = [&x](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    std::string t;
    t += static_cast<char>('1' + next(9));
    for (int i = 0; i < 3; ++i)
        t += static_cast<char>('0' + next(10));
    for (int i = 0; i < 2; ++i)
        t += static_cast<char>('A' + next(26));
    const uint32_t house = next(6);
    for (uint32_t i = 0; i < house; ++i)
        t += static_cast<char>('0' + next(10));
    return t;
}

// Upper-case letters and digits, 4 to 12 of them.
std::string royalMailText(uint32_t seed) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint32_t x = seed * 2246822519u + 3266489917u;
    auto next = [&x](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    std::string t;
    const uint32_t length = 4 + next(9);
    for (uint32_t i = 0; i < length; ++i)
        t += kChars[next(36)];
    return t;
}

// Four-state codes are read at any turn: both are read upside down as well
// as upright (Royal Mail by its start and stop bars, KIX by its postcode).
// One four-state table over the grid: zint's symbol `zintName` of the
// texts `textOf` makes, read with `enable` on.
Table fourStateTable(const char *zintName, std::string (*textOf)(uint32_t), int enable,
                     const char *label) {
    Table t;
    for (const GridShot &s : gridShots()) {
        const std::string text = textOf(s.seed);
        const SymbolModules m = postalShape(zintSymbol(zintName, text));
        count(t, decodeShot(s, m, enable, {text}), s, text);
    }
    std::printf("%s read rate over the grid: %d of %d, %d misreads\n", label, t.reads, t.shots,
                t.misreads);
    ::testing::Test::RecordProperty("reads", t.reads);
    return t;
}

TEST(PostalGridRate, KixReadRateAndNoMisread) {
    const Table t = fourStateTable("KIX", kixText, decoderParam_KIX0enable, "KIX");
    EXPECT_GE(t.reads, kKixFloor);
}

TEST(PostalGridRate, RoyalMailReadRateAndNoMisread) {
    const Table t = fourStateTable("RM4SCC", royalMailText, decoderParam_UKROenable, "Royal Mail");
    EXPECT_GE(t.reads, kRoyalMailFloor);
}

// A Pharmacode's value from its bars read first to last: the k-th bar from
// the end adds 2^k when narrow (one module) and 2^(k+1) when wide.
int pharmaValue(const std::vector<int32_t> &runs, bool reversed) {
    std::vector<int32_t> bars;
    for (size_t k = 0; k < runs.size(); k += 2)
        bars.push_back(runs[k]);
    if (reversed)
        bars = std::vector<int32_t>(bars.rbegin(), bars.rend());
    int value = 0;
    for (size_t k = 0; k < bars.size(); ++k)
        value += (bars[bars.size() - 1 - k] > 1 ? 2 : 1) << k;
    return value;
}

// Pharmacode is read at any turn, left to right or top to bottom: turned
// more than 45 degrees off upright (counter-clockwise, up to 225) its bars
// are read from the other end, which gives the value of the reversed bars.
// On the diagonals themselves (45 and 225 degrees) neither way is
// preferred and either value is a read.
TEST(PostalGridRate, PharmacodeReadRateAndNoMisread) {
    Table t;
    for (const GridShot &s : gridShots()) {
        uint32_t x = s.seed * 2654435761u + 7u;
        x ^= x >> 15;
        const int value = 7 + static_cast<int>(x % 131064u);
        const SymbolModules &zm = zintSymbol("PHARMA", std::to_string(value));
        const SymbolModules m = drawnHigh(zm, 16);
        const std::vector<int32_t> runs = symbolRuns(zm);
        const std::string upright = std::to_string(pharmaValue(runs, false));
        const std::string turned = std::to_string(pharmaValue(runs, true));
        EXPECT_EQ(upright, std::to_string(value));
        std::vector<std::string> accepted;
        const bool diagonal = s.angle == 45 || s.angle == 225;
        if (diagonal || s.angle < 45 || s.angle > 225)
            accepted.push_back(upright);
        if (diagonal || (s.angle > 45 && s.angle < 225))
            accepted.push_back(turned);
        count(t, decodeShot(s, m, decoderParam_PHCOenable, accepted), s, std::to_string(value));
    }
    std::printf("Pharmacode read rate over the grid: %d of %d, %d misreads\n", t.reads, t.shots,
                t.misreads);
    RecordProperty("reads", t.reads);
    EXPECT_GE(t.reads, kPharmacodeFloor);
}

} // namespace
