// MaxiCode as a phone photographs it on a parcel: a structured carrier
// message (modes 2 and 3, the carrier's "[)>" header) on a shipping label
// with print, rules and two Code 128 symbols, on cardboard, 3 to 8 px a
// module, the label turned at any angle and tilted 20 to 45 degrees,
// uneven light, shadow, blur, noise, JPEG softness, paper curl and lens
// barrel. Exact text and never a wrong one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "maxi_support.h"
#include "support/parcel_scene.h"
#include "support/zint_symbol.h"

namespace {

struct ParcelCase {
    ParcelShot shot;
    int mode;
};

// The table: module sizes 3 to 8 px in turn, every other parameter
// stepping through its range at a different stride, so that each size meets
// tilts, turns, lights and softness of every kind.
std::vector<ParcelCase> parcelCases() {
    static constexpr double kModules[6] = {3, 3.5, 4, 5, 6, 8};
    std::vector<ParcelCase> cases;
    for (uint32_t i = 0; i < 36; ++i) {
        ParcelCase c;
        ParcelShot &s = c.shot;
        s.module = kModules[i % 6];
        s.tilt = 20 + (i * 7) % 26;
        s.tiltDir = (i * 53) % 360;
        s.angle = (i * 67) % 360;
        s.blur = 0.6 + 0.1 * (i % 6);
        s.noise = 3 + 1.5 * (i % 5);
        s.light = 0.2 + 0.1 * (i % 5);
        s.shadow = i % 3 == 0 ? 0.45 : 0;
        s.jpegQuality = 50 + static_cast<int>((i * 13) % 40);
        s.curl = i % 4 == 1 ? 2 : 0;
        s.barrel = i % 5 == 2 ? 0.04 : 0;
        s.offsetX = static_cast<double>((i * 37) % 100) - 50;
        s.offsetY = static_cast<double>((i * 53) % 80) - 40;
        s.seed = i + 1;
        c.mode = i % 2 == 0 ? 2 : 3;
        cases.push_back(c);
    }
    return cases;
}

std::string caseName(const ParcelCase &c) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "shot %u: mode %d, %.1f px, turn %.0f, tilt %.0f toward %.0f, blur %.1f, noise "
                  "%.1f, light %.1f, shadow %.2f, jpeg %d, curl %.0f, barrel %.2f",
                  c.shot.seed, c.mode, c.shot.module, c.shot.angle, c.shot.tilt, c.shot.tiltDir,
                  c.shot.blur, c.shot.noise, c.shot.light, c.shot.shadow, c.shot.jpegQuality,
                  c.shot.curl, c.shot.barrel);
    return buf;
}

// The label's MaxiCode data (zint arguments) and the text the reader
// delivers: the header and year first, then postal code, country and
// class, then the rest of the carrier's message.
struct ParcelData {
    std::vector<std::string> args;
    std::string data;
    std::string text;
};

ParcelData parcelData(const ParcelCase &c) {
    const uint32_t k = c.shot.seed;
    const std::string trackingNo = "1Z" + std::to_string(10000000 + k * 7321 % 89999999);
    const std::string rest = trackingNo + "\x1dUPSN\x1d" + std::to_string(100000 + k * 31 % 9000) +
                             "E\x1d" + std::to_string(100 + k % 265) + "\x1d\x1d" + "1/1\x1d" +
                             std::to_string(1 + k % 40) + "\x1dY\x1d" +
                             std::to_string(10 + k * 17 % 900) + " MAIN ST\x1dSPRINGFIELD\x1d" +
                             (k % 2 ? "IL" : "MA") + "\x1e\x04";
    std::string escaped;
    for (char ch : rest)
        escaped += ch == '\x1d'   ? std::string("\\G")
                   : ch == '\x1e' ? std::string("\\R")
                   : ch == '\x04' ? std::string("\\E")
                                  : std::string(1, ch);
    ParcelData d;
    std::string postal, country, service;
    if (c.mode == 2) {
        postal = std::to_string(100000000 + k * 2654435 % 899999999);
        country = "840";
        service = "00" + std::to_string(1 + k % 3);
    } else {
        static const char *kCodes[4] = {"SW1A1A", "EC1A1B", "B10500", "M11AE0"};
        postal = kCodes[k % 4];
        country = "826";
        service = "066";
    }
    d.args = {"--mode=" + std::to_string(c.mode), "--primary=" + postal + country + service,
              "--scmvv=96", "--esc"};
    d.data = escaped;
    d.text = "[)>\x1e"
             "01\x1d"
             "96" +
             postal + "\x1d" + country + "\x1d" + service + "\x1d" + rest;
    return d;
}

TEST(MaxiParcel, LabelsPhotographedOnBoxes) {
    MaxiDecoder dec;
    int reads = 0, misreads = 0, shots = 0;
    for (const ParcelCase &c : parcelCases()) {
        const ParcelData d = parcelData(c);
        const SymbolModules &sym = zintSymbol("MAXICODE", d.data, d.args, 1);
        ASSERT_EQ(sym.rows, 33) << caseName(c);
        std::string err;
        const GreyImage img = renderParcel(sym, c.shot, &err);
        ASSERT_GT(img.width, 0) << err;
        dec.decode(img);
        bool read = false;
        for (const MaxiRead &r : dec.reads) {
            // The label's Code 128 symbols may read beside it.
            if (r.symbology != SYM_MAXICODE && r.aimSymbology == 'C' &&
                (r.text.rfind("420", 0) == 0 || r.text.rfind("1Z", 0) == 0))
                continue;
            if (r.text == d.text) {
                read = true;
            } else {
                ++misreads;
                ADD_FAILURE() << caseName(c) << ": misread '" << r.text << "'";
            }
        }
        ++shots;
        reads += read;
        if (!read)
            std::printf("not read: %s\n", caseName(c).c_str());
    }
    std::printf("MaxiCode on parcels: %d of %d, %d misreads\n", reads, shots, misreads);
    EXPECT_EQ(misreads, 0);
    // 34 of 36 measured; 14 before the rows beyond the spokes followed
    // their own line (16 after), 19 with the ring width from the widest
    // axis period, 23 with the perspective view of the plane as a further
    // retry, 29 with the spectrum's square stretched back along the
    // bull's-eye's ellipse and the view's rounds reaching out from the
    // centre, 34 with a second pitch search from the bull's-eye's rings
    // along each direction (31 without it), a wider round of axis trials on
    // steeply tilted symbols (32 without), the perspective retry starting
    // from the measured pitch where the rings gave none (32 without), and
    // the view following the first grid at once when it read the primary
    // message (33 without). The misses, tilted 40 and 42 degrees: a
    // bull's-eye centre put 6 px off, and a 3 px bull's-eye under a shadow
    // whose only candidate lies a ring off its centre and fails the ring
    // consistency test.
    EXPECT_GE(reads, 33);
}

// Labels that each mend reads, exact text, and that fail without it: a
// 6 px symbol tilted 28 degrees whose outer rows turn away from the
// bull's-eye's row direction (stepping along that direction put their end
// modules off); a 6 px symbol tilted 34 degrees whose ring width from the
// median axis period put one row family's spectrum peak inside the
// annulus's inner edge, so that the lattice and its orientation came out
// wrong; a 3.5 px symbol tilted 39 degrees whose foreshortened row family
// lay beyond the annulus's outer edge until the square was stretched back
// along the bull's-eye's ellipse; an 8 px symbol tilted 25 degrees
// whose primary message read but whose outer modules every spoke-built
// grid missed, until the grid was placed through the plane's perspective;
// a 3.5 px symbol tilted 43 degrees whose pitch along one direction lay 10 %
// under the spectrum's, beyond the comb search's reach, until a second
// search started from the bull's-eye's rings; a 5 px symbol tilted 41
// degrees whose axis the spectrum put two degrees off, where the climb of
// the axis trials went the other way, until a wider round turned it; a 6 px symbol
// tilted 44 degrees without ring estimates along two directions, whose
// perspective retry never ran until it started from the measured pitches;
// and a 5 px symbol tilted 43 degrees whose first grid read the primary
// message but whose perspective view, taken from a later retry's grid,
// failed.
TEST(MaxiParcel, TiltedLabelsOfEachMend) {
    const struct {
        uint32_t seed;
        const char *mend;
    } cases[] = {{17, "rows along their own line"},
                 {29, "ring width from the widest period"},
                 {26, "square stretched back along the bull's-eye's ellipse"},
                 {24, "grid placed through the plane's perspective"},
                 {8, "second pitch search from the bull's-eye's rings"},
                 {4, "wider round of axis trials"},
                 {23, "perspective retry from the measured pitches"},
                 {34, "view from the first grid that read the primary message"}};
    const std::vector<ParcelCase> table = parcelCases();
    for (const auto &k : cases) {
        const ParcelCase &c = table[k.seed - 1];
        SCOPED_TRACE(caseName(c) + ": " + k.mend);
        const ParcelData d = parcelData(c);
        std::string err;
        const GreyImage img = renderParcel(zintSymbol("MAXICODE", d.data, d.args, 1), c.shot, &err);
        ASSERT_GT(img.width, 0) << err;
        MaxiDecoder dec;
        dec.decode(img);
        int maxi = 0;
        for (const MaxiRead &r : dec.reads)
            if (r.symbology == SYM_MAXICODE) {
                ++maxi;
                EXPECT_EQ(r.text, d.text);
            }
        EXPECT_EQ(maxi, 1);
    }
}

} // namespace
