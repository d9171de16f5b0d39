// Power cuts at every program and erase step of a workload of file
// operations through the wrapper: after each cut the volume mounts again
// without formatting, every file holds its content from before or after
// the operation that was cut (both files of a split or join together),
// nothing else is there, and the volume takes new files.
#include "storage_support.h"

#include <functional>

#include "sim.h"

namespace {

using namespace storagetest;
using flashtest::Halt;

const uint8_t *bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

struct Step {
    const char *what;
    std::function<int()> run;           // the wrapper call, its result
    std::function<void(Files &)> model; // what it does to the files
    bool perFile;                       // several commits: each file old or new on its own
};

std::vector<Step> workload() {
    const std::string five = pattern(5000, 5), seventy = pattern(70000, 70);
    const std::string more = pattern(300, 3), piece = pattern(20, 20);
    std::vector<Step> steps;
    steps.push_back({"write 0 bytes", [] { return fileSystem_writeFile("zero", nullptr, 0); },
                     [](Files &f) { f["zero"] = ""; }, false});
    steps.push_back({"write 1 byte", [] { return fileSystem_writeFile("one", bytes("1"), 1); },
                     [](Files &f) { f["one"] = "1"; }, false});
    steps.push_back({"write 5,000 bytes",
                     [five] { return fileSystem_writeFile("five", bytes(five), 5000); },
                     [five](Files &f) { f["five"] = five; }, false});
    steps.push_back({"write 70,000 bytes",
                     [seventy] { return fileSystem_writeFile("seventy", bytes(seventy), 70000); },
                     [seventy](Files &f) { f["seventy"] = seventy; }, false});
    steps.push_back({"append", [more] { return fileSystem_appendFile("five", bytes(more), 300); },
                     [more](Files &f) { f["five"] += more; }, false});
    steps.push_back({"update past the end",
                     [piece] { return fileSystem_updateFile("one", bytes(piece), 20, 10); },
                     [piece](Files &f) { f["one"] = "1" + std::string(9, '\0') + piece; }, false});
    steps.push_back({"replace", [] { return fileSystem_writeFile("keep", bytes("kept?"), 5); },
                     [](Files &f) { f["keep"] = "kept?"; }, false});
    steps.push_back({"rename", [] { return fileSystem_renameFile("zero", "nil"); },
                     [](Files &f) {
                         f["nil"] = f["zero"];
                         f.erase("zero");
                     },
                     false});
    steps.push_back({"split", [] { return fileSystem_splitFile("seventy", "seventy.b", 30001); },
                     [](Files &f) {
                         f["seventy.b"] = f["seventy"].substr(30001);
                         f["seventy"].resize(30001);
                     },
                     false});
    steps.push_back({"join", [] { return fileSystem_joinFile("five", "one"); },
                     [](Files &f) {
                         f["five"] += f["one"];
                         f.erase("one");
                     },
                     false});
    steps.push_back({"erase", [] { return fileSystem_eraseFile("nil"); },
                     [](Files &f) { f.erase("nil"); }, false});
    steps.push_back({"erase by pattern", [] { return fileSystem_eraseBasename("x", ".tmp"); },
                     [](Files &f) {
                         f.erase("x1.tmp");
                         f.erase("x2.tmp");
                         f.erase("x3.tmp");
                     },
                     true});
    steps.push_back({"defragment", [] { return fileSystem_defragment(); }, [](Files &) {}, false});
    return steps;
}

class Cuts : public KitBoard {
  protected:
    Files initial;
    std::vector<uint8_t> baseline;

    // A volume with a file that only the replace step touches and three
    // files that the erase by pattern takes.
    void prepare() {
        mountWrapper();
        initial = {{"keep", "kept"},
                   {"x1.tmp", pattern(100, 11)},
                   {"x2.tmp", ""},
                   {"x3.tmp", pattern(30000, 13)},
                   {"xtmp", "not matched"}};
        for (const auto &[name, content] : initial)
            ASSERT_EQ(fileSystem_writeFile(name.c_str(), bytes(content), uint32_t(content.size())),
                      0);
        baseline.assign(spi.begin() + 0x400000, spi.end());
    }
    void restore() { std::copy(baseline.begin(), baseline.end(), spi.begin() + 0x400000); }
    // Power on and mount through the wrapper: it must not format.
    void remount() {
        powerCycle();
        sim_clearDebugOutput();
        fileSystem_open();
        std::string out = console();
        ASSERT_EQ(out.find("format"), std::string::npos) << out;
        ASSERT_TRUE(fileSystem_isMounted()) << out;
    }
};

// The files a cut inside step `at` may leave.
::testing::AssertionResult oldOrNew(const Files &got, const Files &before, const Files &after,
                                    bool perFile) {
    if (!perFile) {
        if (got == before || got == after)
            return ::testing::AssertionSuccess();
    } else {
        bool ok = true;
        for (const auto &[name, content] : got) {
            auto b = before.find(name), a = after.find(name);
            ok &= (b != before.end() && b->second == content) ||
                  (a != after.end() && a->second == content);
        }
        for (const auto &[name, content] : before) {
            // gone only where the step deletes it
            ok &= got.count(name) || !after.count(name);
        }
        if (ok)
            return ::testing::AssertionSuccess();
    }
    std::string names;
    for (const auto &[name, content] : got)
        names += " " + name + "(" + std::to_string(content.size()) + ")";
    return ::testing::AssertionFailure() << "files:" << names;
}

TEST_F(Cuts, EveryFileHoldsItsOldOrNewContentAfterACutAtAnyStep) {
    prepare();
    std::vector<Step> steps = workload();
    // The states between the steps, and the number of flash operations.
    std::vector<Files> states{initial};
    restore();
    remount();
    uint32_t before = sim_flashOps(simFlashSpi);
    for (const Step &s : steps) {
        uint32_t was = sim_flashOps(simFlashSpi);
        ASSERT_EQ(s.run(), 0) << s.what;
        std::fprintf(stderr, "%s: %u\n", s.what, sim_flashOps(simFlashSpi) - was);
        Files next = states.back();
        s.model(next);
        states.push_back(next);
        ASSERT_EQ(wrapperFiles(), next) << s.what;
    }
    const uint32_t total = sim_flashOps(simFlashSpi) - before;
    ASSERT_GT(total, 300u);
    std::fprintf(stderr, "flash operations of the workload: %u\n", total);
    uint32_t cutsSeen = 0;
    for (uint32_t k = 1; k <= total; ++k) {
        SCOPED_TRACE("cut at operation " + std::to_string(k));
        restore();
        remount();
        sim_flashCut(simFlashSpi, k, 1000 + k);
        size_t at = 0;
        bool cut = halts(
            [&] {
                for (at = 0; at < steps.size(); ++at)
                    steps[at].run();
            },
            nullptr);
        ASSERT_TRUE(cut);
        ++cutsSeen;
        remount();
        Files got = wrapperFiles();
        ASSERT_TRUE(oldOrNew(got, states[at], states[at + 1], steps[at].perFile))
            << "in step " << steps[at].what;
        FLCheckReport report = kitCheck();
        ASSERT_EQ(report.problems, 0u) << report.firstProblem;
        // Still usable.
        const std::string after = pattern(4000, k);
        ASSERT_EQ(fileSystem_writeFile("after", bytes(after), 4000), 0);
        ASSERT_EQ(wrapperRead("after"), after);
    }
    EXPECT_EQ(cutsSeen, total);
}

} // namespace
