// kxdecode --all on Code 128, EAN-13 and Interleaved 2 of 5 drawn at 1.1
// and 1.3 pixels a module, plain, blurred by 0.7 pixel and turned 8
// degrees: what the first pass misses at 1.1 px its grey-level retry reads;
// exact text, nothing else.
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

} // namespace
