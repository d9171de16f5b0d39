// kxdecode --all on photographs of shipping labels: the label's MaxiCode
// (a structured carrier message) reads with its exact text, its two Code
// 128 symbols may read beside it, and nothing else on the label (print,
// rules, the service mark, the box) gives a result of any symbology.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_support.h"
#include "image_io.h"
#include "support/parcel_scene.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

// Each case goes from a message to modules from zint, to a simulated label photograph, to a PGM
// file, and through the real command. Every output line is then judged, so a stray result of any
// symbology fails the test as surely as a missing MaxiCode.
TEST(KxdecodeParcel, MaxiCodeOnLabelsWithEverySymbology) {
    struct Case {
        int mode;
        const char *primary;
        // The primary string split into postcode, three-digit country and three-digit service,
        // each closed by a group separator: 152382802840001 gives 152382802, 840 and 001. The
        // separator is the four printed characters \x1D, not the control byte.
        const char *fields; // as kxdecode shows them
        ParcelShot shot;
    };
    auto shot = [](double module, double tilt, double dir, double angle, double blur, double noise,
                   double curl, int jpeg, uint32_t seed) {
        ParcelShot s;
        s.module = module;
        s.tilt = tilt;
        s.tiltDir = dir;
        s.angle = angle;
        s.blur = blur;
        s.noise = noise;
        s.curl = curl;
        s.jpegQuality = jpeg;
        s.seed = seed;
        return s;
    };
    const Case cases[] = {
        {2, "152382802840001", "152382802\\x1D840\\x1D001\\x1D",
         shot(3.5, 27, 53, 67, 0.7, 4.5, 2, 63, 2)},
        {3, "B10500826066", "B10500\\x1D826\\x1D066\\x1D",
         shot(6, 28, 128, 352, 1, 4.5, 0, 58, 17)},
        {2, "606611234840002", "606611234\\x1D840\\x1D002\\x1D",
         shot(4, 32, 200, 140, 0.8, 6, 0, 70, 5)},
    };
    // The same secondary message twice, first in zint's escapes and then as kxdecode prints it: \G
    // becomes \x1D, \R \x1E and \E \x04. A change to one needs the same change in the other.
    const std::string rest = "1Z10014642\\GUPSN\\G100062E\\G102\\G\\G1/1\\G3\\GY\\G44 MAIN "
                             "ST\\GSPRINGFIELD\\GMA\\R\\E";
    const std::string restShown = "1Z10014642\\x1DUPSN\\x1D100062E\\x1D102\\x1D\\x1D1/1\\x1D3"
                                  "\\x1DY\\x1D44 MAIN ST\\x1DSPRINGFIELD\\x1DMA\\x1E\\x04";
    TempDir dir("kxparcel");
    const std::string file = dir.file("label.pgm");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.primary);
        // --esc turns the escapes into control characters, and --scmvv=96 has zint put the [)>
        // header with version 96 in front, which is why the wanted text starts with it although
        // the data above does not.
        const SymbolModules &m =
            zintSymbol("MAXICODE", rest,
                       {"--mode=" + std::to_string(c.mode), std::string("--primary=") + c.primary,
                        "--scmvv=96", "--esc"},
                       1);
        std::string err;
        const GreyImage img = renderParcel(m, c.shot, &err);
        ASSERT_GT(img.width, 0) << err;
        ASSERT_TRUE(image_save_pgm(file, img, err)) << err;
        int status = 0;
        const std::string out =
            runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
        EXPECT_EQ(status, 0);
        const std::string want = file + ": MaxiCode: [)>\\x1E01\\x1D96" + c.fields + restShown;
        int maxi = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // rfind from position 0 matches only at the start of the line, so this is a prefix
            // test.
            if (line.rfind(file + ": MaxiCode: ", 0) == 0) {
                ++maxi;
                EXPECT_EQ(line, want);
            } else {
                const std::string code128 = file + ": Code128: ";
                // Only the first characters of a Code 128 text are checked, and neither symbol has
                // to be read.
                EXPECT_TRUE(line.rfind(code128 + "420", 0) == 0 ||
                            line.rfind(code128 + "1Z", 0) == 0)
                    << line;
            }
        }
        // The loop alone would pass on empty output or on a MaxiCode reported twice; the count
        // rules out both.
        EXPECT_EQ(maxi, 1) << out;
    }
}

} // namespace
