// The AGC on the reader: a trigger held for two seconds over a zint
// symbol and over a copy at a quarter of its brightness, Code 128 off so
// that every capture is analysed and none ends the run. Each capture
// applies the percent of the analysis before it; the percent settles and
// the bright level stays within the library's tolerance of the desired
// light (VZOPAP 115 +- 20); the dark scene settles at a higher percent.
// With Code 128 on both scenes read, and a run is the same every time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "image_io.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One kxreader run on virtual time with a script, started at once.
struct ReaderRun {
    std::string dir, trace;
    pid_t pid = -1;
    ReaderRun(const std::string &d, const std::string &name)
        : dir(d), trace(d + "/" + name + ".txt") {}
    void start(const std::string &image, const std::string &script) {
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> args = {KXREADER_PATH, "--fast",  "--once", "--run-ms",
                                             "4000",        "--image", image,    "--script",
                                             script,        "--trace", trace};
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KXREADER_PATH, argv.data());
            _exit(127);
        }
    }
    // The exit status (generous patience: the machine may be busy).
    int wait() {
        int status = 0;
        auto end = std::chrono::steady_clock::now() + 300s;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// What the trace says about each capture of the trigger run: the percent
// its sync applied and what the analysis of its image found.
struct Capture {
    int percent = -1; // applied
    int scale = -1, bright = -1, from = -1, next = -1;
};

std::vector<Capture> captures(const std::string &trace, long long fromUs, long long toUs) {
    std::vector<Capture> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us < fromUs || us >= toUs)
            continue;
        std::string text = line.substr(line.find(' ') + 1);
        int p = 0, f = 0, s = 0, b = 0, a = 0, n = 0;
        if (std::sscanf(text.c_str(), "agc Normal field %d: scale %d, bright %d, %d -> %d", &f, &s,
                        &b, &a, &n) == 5) {
            if (!out.empty() && out.back().next < 0) {
                out.back().scale = s;
                out.back().bright = b;
                out.back().from = a;
                out.back().next = n;
            }
        } else if (std::sscanf(text.c_str(), "agc Normal %d %%:", &p) == 1) {
            out.push_back(Capture{});
            out.back().percent = p;
        }
    }
    return out;
}

// The lines of the trace that the host received, joined.
std::string hostOut(const std::string &trace) {
    std::string text;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" host-out ");
        if (at == std::string::npos)
            continue;
        size_t open = line.find('"', at), close = line.rfind('"');
        if (open != std::string::npos && close > open)
            text += line.substr(open + 1, close - open - 1);
    }
    return text;
}

TEST(KxReaderAgc, BrightAndDarkScenesSettleWithinTheTolerance) {
#ifdef KX_NO_IMAGE_CODECS
    GTEST_SKIP() << "no image codecs in this build";
#else
    TempDir tmp("kxreader-agc");
    const std::string dir = tmp.path();
    const std::string bright = dir + "/abc123.png", dark = dir + "/dark.pgm";
    ASSERT_EQ(
        std::system(("zint -b CODE128 -d ABC123 --scale=2 --notext -o '" + bright + "' >/dev/null")
                        .c_str()),
        0);
    GreyImage img;
    std::string err;
    ASSERT_TRUE(image_load(bright, img, err)) << err;
    for (uint8_t &p : img.pixels)
        p = uint8_t((p + 2) / 4); // a quarter, rounded
    ASSERT_TRUE(image_save_pgm(dark, img, err)) << err;
    const std::string script = dir + "/script.txt";
    std::ofstream(script) << "@300 host ++++SYC128PEN0\\r\n"
                             "@1000 trigger press\n"
                             "@3000 trigger release\n"
                             "@3200 host ++++SYC128PEN1\\r\n"
                             "@3400 trigger press\n"
                             "@3700 trigger release\n";

    ReaderRun runs[3] = {{dir, "bright"}, {dir, "dark"}, {dir, "bright2"}};
    runs[0].start(bright, script);
    runs[1].start(dark, script);
    runs[2].start(bright, script);
    for (ReaderRun &r : runs)
        ASSERT_EQ(r.wait(), 0);
    std::string traces[3];
    for (int i = 0; i < 3; ++i)
        traces[i] = readAll(runs[i].trace);
    EXPECT_EQ(traces[0], traces[2]) << "two runs of one scene";

    int settled[2] = {};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s ? "dark" : "bright");
        const std::string &t = traces[s];
        // The capture module's connection test took the first capture after
        // start-up under a normal-mode scene: nothing applied, LEDs dark.
        size_t test = t.find(" capture start 32x2 light 0.30\n");
        ASSERT_NE(test, std::string::npos);
        EXPECT_EQ(t.find(" agc "), t.find(" agc ", test)) << "no AGC line before it";

        std::vector<Capture> c = captures(t, 1000000, 3000000);
        ASSERT_GE(c.size(), 20u);
        // The first trigger capture: the percent the scene's binding set.
        EXPECT_EQ(c[0].percent, 50);
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            ASSERT_GE(c[i].next, 1) << "capture " << i + 1 << " was analysed";
            EXPECT_EQ(c[i].from, c[i].percent) << "capture " << i + 1;
            EXPECT_EQ(c[i + 1].percent, c[i].next) << "capture " << i + 2;
        }
        for (size_t i = 4; i + 1 < c.size(); ++i) {
            EXPECT_EQ(c[i].percent, c[4].percent) << "capture " << i + 1;
            EXPECT_GE(c[i].bright, 95) << "capture " << i + 1;
            EXPECT_LE(c[i].bright, 135) << "capture " << i + 1;
        }
        settled[s] = c[4].percent;
        // Code 128 on: the next trigger pull reads the symbol.
        EXPECT_NE(hostOut(t).find("ABC123"), std::string::npos);
    }
    EXPECT_GT(settled[1], settled[0]) << "the dark scene wants more light";
#endif
}

} // namespace
