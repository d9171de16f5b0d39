// kxdecode and kxrender as a user runs them: exit codes, stdout and stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "image_io.h"
#include "support/temp_dir.h"

namespace {

// Runs kxdecode and kxrender through the shell and checks exit status, stdout and stderr apart.
// run() sends the two streams to files in the test's temp directory, slurp() reads them back once
// the command has ended, and lines() splits them where a test counts messages. Each run overwrites
// those files, but a RunResult keeps its own copies. Test inputs live in the same directory, so
// they must not be named "stdout" or "stderr".
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error. It also reads PNG bytes, which
// works because POSIX text mode changes nothing.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command line (arguments already quoted) with stdout and stderr captured.
RunResult run(const TempDir &dir, const std::string &cmdline) {
    RunResult r;
    // The redirections bind to the last command only, so a cmdline with a pipe or a semicolon
    // would let earlier output escape the capture.
    std::string cmd = cmdline + " >'" + dir.file("stdout") + "' 2>'" + dir.file("stderr") + "'";
    int st = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked. Anything but
    // a normal exit becomes -1, which no test expects.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(dir.file("stdout"));
    r.err = slurp(dir.file("stderr"));
    return r;
}

// A final newline adds no empty element: "a\nb\n" gives two lines and an empty string gives none.
std::vector<std::string> lines(const std::string &s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    std::string l;
    while (std::getline(ss, l)) {
        v.push_back(l);
    }
    return v;
}

// Both paths go into command lines unquoted, so they must not contain spaces.
const std::string kDecode = KXDECODE_PATH;
const std::string kRender = KXRENDER_PATH;

// Three unreadable files come before a valid blank one. The blank image alone would exit 1, so the
// 2 shows that a bad file decides the status. Messages are expected in argument order.
TEST(Kxdecode, BadFilesAreReportedAndExitTwo) {
    TempDir dir("kx_tools");
    std::string err;
    GreyImage img;
    img.width = 64;
    img.height = 64;
    img.pixels.assign(64 * 64, 200);
    ASSERT_TRUE(image_save_png(dir.file("ok.png"), img, err)) << err;
    std::string png = slurp(dir.file("ok.png"));
    // Half the file still holds the PNG signature, so it must be reported as truncated and not as
    // "not an image".
    std::ofstream(dir.file("trunc.png"), std::ios::binary) << png.substr(0, png.size() / 2);
    std::ofstream(dir.file("notes.txt")) << "plain text, not an image\n";

    RunResult r =
        run(dir, kDecode + " --json '" + dir.file("missing.png") + "' '" + dir.file("trunc.png") +
                     "' '" + dir.file("notes.txt") + "' '" + dir.file("ok.png") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    auto errs = lines(r.err);
    // Stops the test here on a wrong count, because the checks below index three elements.
    ASSERT_EQ(errs.size(), 3u) << r.err;
    EXPECT_NE(errs[0].find("missing.png: cannot open"), std::string::npos) << errs[0];
    EXPECT_NE(errs[1].find("trunc.png:"), std::string::npos) << errs[1];
    EXPECT_NE(errs[1].find("truncated"), std::string::npos) << errs[1];
    EXPECT_NE(errs[2].find("notes.txt: not an image"), std::string::npos) << errs[2];
}

// A readable image without a symbol exits 1 and leaves both streams empty, even with --json.
TEST(Kxdecode, EmptyImageDecodesNothing) {
    TempDir dir("kx_tools");
    std::string err;
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(320 * 240, 180);
    ASSERT_TRUE(image_save_pgm(dir.file("blank.pgm"), img, err)) << err;
    for (const char *opts :
         {"", "--json", "--all --first", "--enable Code128,QRCode --time-limit 500"}) {
        SCOPED_TRACE(opts);
        RunResult r = run(dir, kDecode + " " + opts + " '" + dir.file("blank.pgm") + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Kxdecode, UsageErrorsExitTwo) {
    TempDir dir("kx_tools");
    const char *cases[] = {"",
                           "--bogus x.png",
                           "--enable NoSuchCode x.png",
                           "--time-limit 0 x.png",
                           "--time-limit abc x.png",
                           "--retry-budget -1 x.png",
                           "--retry-budget 30001 x.png",
                           "--enable",
                           "--all --enable QRCode x.png"};
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        RunResult r = run(dir, kDecode + " " + c);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // An unreadable file exits 2 as well, so only the usage text shows that the arguments
        // themselves were refused.
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    RunResult list = run(dir, kDecode + " --list");
    EXPECT_EQ(list.status, 0);
    // The newline in the pattern keeps a longer name that merely starts with Code128 from
    // matching.
    EXPECT_NE(list.out.find("Code128\n"), std::string::npos);
    EXPECT_NE(list.out.find("DataMatrix\n"), std::string::npos);
    EXPECT_EQ(list.out.find("Reserved"), std::string::npos);
}

TEST(Kxrender, WritesTheImageAndPrintsCorners) {
    TempDir dir("kx_tools");
    RunResult r = run(dir, kRender + " -b CODE128 -d 'Kx 42' --module 3 --angle 90 --json -o '" +
                               dir.file("c.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    GreyImage img;
    std::string err;
    ASSERT_TRUE(image_load(dir.file("c.png"), img, err)) << err;
    // Upright: the bars run across, the image is taller than wide.
    EXPECT_GT(img.height, img.width);
    EXPECT_NE(r.out.find("\"corners\":[["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"width\":" + std::to_string(img.width)), std::string::npos) << r.out;

    // A dump file, as PGM: quiet zone 1 module and a margin of 2 px around it.
    std::ofstream(dir.file("sym.txt")) << "FE\nFE\nFE\n";
    r = run(dir, kRender + " --dump '" + dir.file("sym.txt") + "' --module 2 --quiet 1 -o '" +
                     dir.file("d.pgm") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each FE row counts as 7 modules, so the symbol is 7*2 = 14 px by 3*2 = 6 px. The quiet zone
    // (1 module, 2 px) and the 2 px margin add 4 px on each side: 14+8 = 22 wide, 6+8 = 14 high,
    // with the first corner at 4,4 and the opposite one at 18,10.
    EXPECT_NE(
        r.out.find(
            "22x14, 7x3 modules, corners 4.000,4.000 18.000,4.000 18.000,10.000 4.000,10.000"),
        std::string::npos)
        << r.out;
}

TEST(Kxrender, ErrorsExitTwo) {
    TempDir dir("kx_tools");
    // Appended to every case but the last, which names its own unwritable path.
    const std::string out = " -o '" + dir.file("x.png") + "'";
    const std::string cases[] = {
        "-b CODE128" + out,                            // no data
        "-b EANX -d letters" + out,                    // zint refuses
        "-b CODE128 -d x --module abc" + out,          // not a number
        "-b CODE128 -d x --blur 999" + out,            // out of range
        "--dump '" + dir.file("none.txt") + "'" + out, // missing dump
        "-b CODE128 -d x -o /nonexistent-dir/x.png",   // cannot write
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c);
        RunResult r = run(dir, kRender + " " + c);
        EXPECT_EQ(r.status, 2);
        // Only the presence of a message is checked, so its wording may change freely.
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
