// kxdecode --all on Code 128, EAN-13 and Interleaved 2 of 5 drawn at 1.1
// and 1.3 pixels a module, plain, blurred by 0.7 pixel and turned 8
// degrees: what the first pass misses at 1.1 px its grey-level retry reads;
// exact text, nothing else. The retry searches again only the symbologies
// that can give it a reading, and the mark passes after it find the others
// on again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

TEST(KxdecodeLowRes, ReadsSymbolsOfAboutOnePixelAModule) {
    const struct {
        const char *type, *data, *line;
    } symbols[] = {
        {"CODE128", "Hello-128", "Code128: Hello-128"},
        {"EANX", "590123412345", "EAN-13: 5901234123457"},
        {"C25INTER", "12345678", "I2of5: 12345678"},
    };
    const struct {
        const char *name, *options;
    } shots[] = {{"plain", ""}, {"blur 0.7", " --blur 0.7"}, {"turned 8", " --angle 8"}};
    TempDir dir("kx_lowres");
    const std::string file = dir.file("small.png");
    int reads = 0, total = 0;
    for (const auto &s : symbols)
        for (const char *module : {"1.1", "1.3"})
            for (const auto &shot : shots) {
                int status = 0;
                runCommandOutput(std::string(KXRENDER_PATH) + " -b " + s.type + " -d '" + s.data +
                                     "' --module " + module + shot.options +
                                     " --size 400x200 -o '" + file + "'",
                                 &status);
                ASSERT_EQ(status, 0) << "kxrender failed";
                const std::string out =
                    runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
                ++total;
                const std::string want = file + ": " + s.line + "\n";
                if (out == want) {
                    ++reads;
                } else {
                    // Nothing, or exactly the right line.
                    EXPECT_EQ(out, "") << s.type << " at " << module << " px, " << shot.name;
                    std::printf("not read: %s at %s px, %s\n", s.type, module, shot.name);
                }
            }
    std::printf("read %d of %d\n", reads, total);
    // Measured 18 of 18 (17 while EAN-13 at 1.1 px blurred, whose start
    // the line path found but could not decode, never reached the region
    // path's grey-level readers).
    EXPECT_GE(reads, 17);
}

// zint's own drawing at 2 px a module resampled by ImageMagick to 1.1 and
// 1.3 px: sharp edges, so bars and spaces alternate between one and two
// pixels, and two-module elements reach black and white as fully as wider
// ones (Lanczos also rings a few levels inside wide spaces). Plain, blurred
// 0.7 px and turned 8 degrees, through kxdecode --all: exact text or
// nothing.
TEST(KxdecodeLowRes, ReadsSharpResampledSymbols) {
    const struct {
        const char *type, *data, *line;
    } symbols[] = {
        {"CODE128", "Hello-128", "Code128: Hello-128"},
        {"CODE128", "12345678", "Code128: 12345678"},
        {"CODE128", "KX4270", "Code128: KX4270"},
        {"EANX", "590123412345", "EAN-13: 5901234123457"},
        {"C25INTER", "12345678", "I2of5: 12345678"},
    };
    const struct {
        const char *name, *options;
    } shots[] = {
        {"plain", ""}, {"blur 0.7", " -blur 0x0.7"}, {"turned 8", " -background white -rotate 8"}};
    TempDir dir("kx_lowres_sharp");
    const std::string drawn = dir.file("zint.png"), file = dir.file("sharp.png");
    int reads = 0, total = 0;
    for (const auto &s : symbols) {
        int status = 0;
        // zint's scale 0.5 is 1 px a module.
        runCommandOutput(std::string("zint -b ") + s.type + " --quietzones --scale=0.5 -o '" +
                             drawn + "' -d '" + s.data + "'",
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        for (const char *percent : {"110", "130"})
            for (const char *filter : {"Triangle", "Mitchell", "Lanczos"})
                for (const auto &shot : shots) {
                    runCommandOutput("convert '" + drawn + "' -colorspace Gray -filter " + filter +
                                         " -resize " + percent + "%" + shot.options + " '" + file +
                                         "'",
                                     &status);
                    ASSERT_EQ(status, 0) << "convert failed";
                    const std::string out = runCommandOutput(
                        std::string(KXDECODE_PATH) + " --all --retry-budget 0 '" + file + "'",
                        &status);
                    ++total;
                    if (out == file + ": " + s.line + "\n") {
                        ++reads;
                    } else {
                        EXPECT_EQ(out, "") << s.type << " " << s.data << " at " << percent << " %, "
                                           << filter << ", " << shot.name;
                        std::printf("not read: %s %s at %s %%, %s, %s\n", s.type, s.data, percent,
                                    filter, shot.name);
                    }
                }
    }
    std::printf("read %d of %d\n", reads, total);
    // Measured 85 of 90 (79 while equally black two- and three-module bars
    // hid the stop and start characters from the Code 128 grey-level
    // reader).
    EXPECT_GE(reads, 84);
}

// Lanczos leaves ripples of a few grey levels inside the wide spaces of a
// sharp Code 128 at 1.1 px a module, the start character's among them: the
// retry reads through them, in both reading directions.
TEST(KxdecodeLowRes, ReadsThroughTheRipplesOfASharpeningResampler) {
    TempDir dir("kx_lowres_ripple");
    const std::string drawn = dir.file("zint.png"), file = dir.file("lanczos.png");
    for (const char *turn : {"", " -rotate 180"}) {
        SCOPED_TRACE(turn);
        int status = 0;
        runCommandOutput(
            "zint -b CODE128 --quietzones --scale=0.5 -o '" + drawn + "' -d 'Hello-128'", &status);
        ASSERT_EQ(status, 0) << "zint failed";
        runCommandOutput("convert '" + drawn + "' -colorspace Gray -filter Lanczos -resize 110%" +
                             turn + " '" + file + "'",
                         &status);
        ASSERT_EQ(status, 0) << "convert failed";
        const std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --all --retry-budget 0 '" + file + "'", &status);
        EXPECT_EQ(out, file + ": Code128: Hello-128\n");
    }
}

// The grey-level retry leaves out the symbologies whose search the pass
// before already made (kxdecode -v counts them), reads what it reads, and
// turns them on again for the mark passes: a dot-peened Data Matrix in a
// small image, which neither the first pass nor the zoom reads, reads in
// the mark passes after it.
TEST(KxdecodeLowRes, RetryLeavesOutWhatItCannotReadAndRestoresIt) {
    const struct {
        const char *render, *line;
    } cases[] = {
        {"-b CODE128 -d 'Hello-128' --module 1.1 --size 400x200", "Code128: Hello-128"},
        {"-b DATAMATRIX -d 'DOT PEEN 42' --module 5 --zint=--square --dots --jitter 0.1 "
         "--texture 20 --blur 1",
         "DataMatrix: DOT PEEN 42"},
    };
    TempDir dir("kx_lowres_only");
    const std::string file = dir.file("retry.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.render);
        int status = 0;
        runCommandOutput(std::string(KXRENDER_PATH) + " " + c.render + " -o '" + file + "'",
                         &status);
        ASSERT_EQ(status, 0) << "kxrender failed";
        const std::string out = runCommandOutput(
            std::string(KXDECODE_PATH) + " --all -v --retry-budget 0 '" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(file + ": " + c.line + "\n"), std::string::npos) << out;
        const size_t at = out.find(", low resolution ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(" symbologies left out), mark passes ", at), std::string::npos) << out;
    }
    // With only the retry's own symbologies enabled it leaves nothing out.
    int status = 0;
    runCommandOutput(std::string(KXRENDER_PATH) + " " + cases[0].render + " -o '" + file + "'",
                     &status);
    ASSERT_EQ(status, 0) << "kxrender failed";
    const std::string out =
        runCommandOutput(std::string(KXDECODE_PATH) +
                             " --enable Code128,EAN-13 -v --retry-budget 0 '" + file + "' 2>&1",
                         &status);
    const size_t at = out.find(", low resolution ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("left out"), std::string::npos) << out;
}

} // namespace
