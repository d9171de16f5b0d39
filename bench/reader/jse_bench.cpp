// The script task on the simulated reader, with the sample scripts of
// JSApp/examples: host time of one onDecodes round trip (a decode set of
// one result posted to the main task until the main task handles the
// result the script changed: the notifier, the script task, the callback
// replacing the text, the completion), of an engine start (a request to
// run the default application until it has run: the old engine stopped,
// a new one started, the library and the application run), and the engine
// heap's peak after 1,000 such reads. Each run is a boot in a child
// process, which reports its figures through a pipe.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../../tests/jse/jse_support.h"
#include "JSApp/jse.h"
#include "Norvane/event/event.h"
#include "sim.h"

using namespace jsetest;

namespace {

using Clock = std::chrono::steady_clock;

// What a child measured, in microseconds (and the peak in bytes).
struct Figures {
    double firstStartUs = 0;
    double meanStartUs = 0, worstStartUs = 0;
    double meanTripUs = 0, worstTripUs = 0;
    double peakBytes = 0;
    int trips = 0, starts = 0;
};

std::map<std::string, std::string> sampleFiles() {
    std::map<std::string, std::string> files;
    for (const char *name : {".jseLib.js", ".startup.js", ".default.js"}) {
        std::string path = std::string(KX_SOURCE_DIR) + "/JSApp/examples/" + name;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            continue;
        std::string text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
        files[name] = text;
    }
    // The application ends with a mark the trace shows at once.
    files[".default.js"] += "\nreader.indicateGoodRead();\n";
    return files;
}

// Host time at the first trace line equal to `text` after `from`.
Clock::time_point mark;
std::string awaited;
bool marked = false;

void traceMark(void *, const char *text) {
    if (!marked && awaited == text) {
        mark = Clock::now();
        marked = true;
    }
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(mark - t0).count();
}

Figures measure(int trips, int starts) {
    Figures f;
    Clock::time_point t0;
    int tripsDone = 0, startsDone = 0;
    auto expect = [&](const char *text) {
        awaited = text;
        marked = false;
    };
    std::vector<Step> steps;
    // The reader boots without the library (no engine starts); then the
    // first start, in which the engine also parses its self-hosted code,
    // runs the start-up script, which includes the application.
    auto files = sampleFiles();
    std::string library = files[".jseLib.js"];
    files.erase(".jseLib.js");
    steps.push_back(Step{[] { return sim_now() >= 200 * SIM_CYCLES_PER_MS; },
                         [&] {
                             putFile(".jseLib.js", library);
                             sim_setTraceSink(traceMark, nullptr);
                             expect("indicate goodRead");
                             t0 = Clock::now();
                             event_post(event_jseRunScript, uintptr_t(".default.js"), 0);
                         }});
    steps.push_back(Step{[] { return marked; }, [&] { f.firstStartUs = since(t0); }});
    for (int i = 0; i < starts; ++i) {
        steps.push_back(Step{nullptr, [&] {
                                 expect("indicate goodRead");
                                 t0 = Clock::now();
                                 event_post(event_jseRunScript, uintptr_t(".default.js"), 0);
                             }});
        steps.push_back(Step{[] { return marked; },
                             [&] {
                                 double us = since(t0);
                                 f.meanStartUs += us;
                                 f.worstStartUs = std::max(f.worstStartUs, us);
                                 ++startsDone;
                             }});
    }
    steps.push_back(Step{nullptr, [] { jse_setParam(jseParam_peakMemory, 0); }});
    for (int i = 0; i < trips; ++i) {
        steps.push_back(Step{nullptr, [&] {
                                 expect("main results 1 valid 1");
                                 t0 = Clock::now();
                                 postDecodes({"abc123"});
                             }});
        steps.push_back(Step{[] { return marked; },
                             [&] {
                                 double us = since(t0);
                                 f.meanTripUs += us;
                                 f.worstTripUs = std::max(f.worstTripUs, us);
                                 ++tripsDone;
                             }});
    }
    steps.push_back(Step{nullptr, [&] {
                             uintptr_t peak = 0;
                             jse_getParam(jseParam_peakMemory, &peak);
                             f.peakBytes = double(peak);
                         }});
    runReader(files, steps, uint32_t(60000 + trips * 10 + starts * 100));
    f.trips = tripsDone;
    f.starts = startsDone;
    if (tripsDone)
        f.meanTripUs /= tripsDone;
    if (startsDone)
        f.meanStartUs /= startsDone;
    return f;
}

// Runs `measure` in a child process.
bool measured(int trips, int starts, Figures *out) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f = measure(trips, starts);
        ssize_t n = write(fds[1], &f, sizeof f);
        _exit(n == ssize_t(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t n = read(fds[0], out, sizeof *out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == ssize_t(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_JseOnDecodesRoundTrip(benchmark::State &state) {
    for (auto _ : state) {
        Figures f;
        if (!measured(1000, 0, &f) || f.trips != 1000) {
            state.SkipWithError("the reads did not all come back");
            break;
        }
        state.SetIterationTime(f.meanTripUs / 1e6);
        state.counters["worst_us"] = f.worstTripUs;
        state.counters["peak_heap_KB"] = f.peakBytes / 1024;
    }
}
BENCHMARK(BM_JseOnDecodesRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_JseEngineStart(benchmark::State &state) {
    for (auto _ : state) {
        Figures f;
        if (!measured(0, 20, &f) || f.starts != 20) {
            state.SkipWithError("the application did not start again");
            break;
        }
        state.SetIterationTime(f.meanStartUs / 1e6);
        state.counters["worst_ms"] = f.worstStartUs / 1000;
        state.counters["first_ms"] = f.firstStartUs / 1000;
    }
}
BENCHMARK(BM_JseEngineStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
