// The script task on SpiderMonkey with its host objects, on the simulated
// reader: each test boots the firmware in a child process with script
// files on an in-memory volume and drives it as the board's outside would
// (decode sets as the decode task posts them, the trigger, host commands).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <memory>

#include "JSApp/jse.h"
#include "Norvane/notify/notify.h"
#include "Norvane/power/power.h"
#include "image_io.h"
#include "jse_support.h"
#include "support/temp_dir.h"
#include "rt/rt.h"
#include "sim.h"

using namespace jsetest;

namespace {

// Runs `body` in a child process; its failures fail the test.
void inChild(const std::function<void()> &body) {
    // Output still buffered at the fork would be written twice, once by each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A failed ASSERT inside the body only returns from the body, so the check below still
        // sees it. Variables the body changes are the child's copies; the parent's keep their
        // values.
        body();
        // The environment variable asks for the dump of a passing run too, and adds the trace and
        // the motor's changes to it.
        if (::testing::Test::HasFailure() || std::getenv("KX_JSE_DUMP")) {
            std::printf("---- console\n%s\n---- host\n%s\n---- messages\n%s\n---- step %zu\n",
                        sim_debugOutput().c_str(), printable(seen.host).c_str(),
                        printable(messages()).c_str(), seen.stuckAt);
            if (std::getenv("KX_JSE_DUMP")) {
                for (size_t i = 0; i < seen.trace.size(); ++i)
                    std::printf("%llu %s\n", (unsigned long long)seen.traceUs[i],
                                seen.trace[i].c_str());
                for (const Edge &e : seen.motor)
                    std::printf("motor %llu %d\n", (unsigned long long)e.us, int(e.level));
            }
        }
        std::fflush(nullptr);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent. Only this exit status carries the outcome back to it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so a crash in the firmware or the engine fails
    // the test as a failed check does.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run in the child failed";
}

// A zint symbol's grey image (empty in a build without image codecs).
SimImage zintImage(const std::string &args) {
    SimImage img;
#ifndef KX_NO_IMAGE_CODECS
    TempDir dir("kx_jse");
    std::string path = dir.file("symbol.png");
    std::string cmd = "zint " + args + " -o '" + path + "' >/dev/null";
    // When the tool is absent or refuses its arguments the image stays empty. Tests that need a
    // symbol therefore assert on the pixels before they boot.
    if (std::system(cmd.c_str()) != 0)
        return img;
    GreyImage grey;
    std::string err;
    if (!image_load(path, grey, err))
        return img;
    img.width = grey.width;
    img.height = grey.height;
    img.pixels = grey.pixels;
#else
    (void)args;
#endif
    return img;
}

// A plain grey scene: the sensor works and nothing reads.
SimImage blank() {
    SimImage img;
    img.width = 640;
    img.height = 480;
    img.pixels.assign(size_t(img.width) * size_t(img.height), 128);
    return img;
}

// Without an action the step only holds back the ones after it until its condition is met.
Step when(std::function<bool()> until, std::function<void()> act = nullptr) {
    return Step{std::move(until), std::move(act)};
}
Step now(std::function<void()> act) {
    return Step{nullptr, std::move(act)};
}
// Waits `ms` of virtual time from when the step is reached.
Step pause(uint32_t ms) {
    // The start time lives on the heap because the lambda is copied along with its Step: all
    // copies then share one start. A Step made by this function can wait only once, as the start
    // is not cleared.
    auto start = std::make_shared<uint64_t>(0);
    return Step{[start, ms] {
                    // Zero means not yet reached, so one cycle is added to keep a start at time 0
                    // apart from it. The pause thus ends at the first poll more than `ms` after
                    // the step is reached, not at the one exactly `ms` later.
                    if (!*start)
                        *start = sim_now() + 1;
                    return sim_now() >= *start + uint64_t(ms) * SIM_CYCLES_PER_MS;
                },
                nullptr};
}
// Relies on the application having set reader.debug to 2, which sends its prints to the console,
// and on its last statement being the "app ready" print. Handlers assigned at the top level are in
// place by then.
Step ready() {
    return when([] { return consoleHas("app ready"); });
}
// Patterns played: the indications' "indicate NAME" trace lines from the
// mark on.
size_t playedFrom = 0;
// Called just before the action under test, so that indications played during the start-up are
// left out of the count.
void markPlayed() {
    playedFrom = seen.trace.size();
}
uint32_t played(const char *name) {
    uint32_t n = 0;
    for (size_t i = playedFrom; i < seen.trace.size(); ++i)
        n += seen.trace[i] == std::string("indicate ") + name ? 1 : 0;
    return n;
}
// The engine is also not running before it has started, so the setting must be off as well.
// `enabled` begins at 1, so a failed query cannot pass for a stopped engine.
bool stopped() {
    uintptr_t enabled = 1;
    jse_getParam(jseParam_enableJavaScript, &enabled);
    return !engineRunning() && enabled == 0;
}

// ---- shell functions -------------------------------------------------------------

TEST(JseShell, FormatConvertsEachArgumentToItsConversionsType) {
    // Each result is printed between brackets behind its index, so padding, cut text and stray
    // characters show up in the comparison. The cases run at the top level, which makes waiting
    // for "app ready" enough.
    inChild([] {
        auto files = withApplication(R"(
var cases = [
  ['%d-%s', 5, 'a'], ['%s', 5], ['%n', 1], ['%*d', 3, 4], ['%d'], ['%x', 255],
  ['%5.1f', 3.14159], ['%c', 65], ['%hhd', 300], ['%u', -1], ['100%%'],
  ['%lld', 1099511627776], ['%p', 1], ['%d %d', 1], ['%s', 'x'.repeat(2000)], ['%d%']];
for (var i = 0; i < cases.length; i++)
  print('F' + i + '[' + format.apply(null, cases[i]) + ']');
)");
        ASSERT_TRUE(runReader(files, {ready()}, 5000));
        // 300 as a signed char is 300 - 256 = 44, -1 as unsigned is 4294967295, and 1099511627776
        // (2 to the 40th) needs the full 64 bits. A missing argument, %n, %p and a '*' width each
        // make the whole result "format error", even where an earlier conversion had its value, as
        // in '%d %d' with one argument.
        const char *expected[] = {"5-a",          "5",           "format error", "format error",
                                  "format error", "ff",          "  3.1",        "A",
                                  "44",           "4294967295",  "100%",         "1099511627776",
                                  "format error", "format error"};
        for (int i = 0; i < 14; ++i)
            EXPECT_TRUE(consoleHas("F" + std::to_string(i) + "[" + expected[i] + "]\r\n")) << i;
        // 2000 characters go in and 1023 come out: a long result is cut, not refused.
        EXPECT_TRUE(consoleHas("F14[" + std::string(1023, 'x') + "]"));
        EXPECT_TRUE(consoleHas("F15[format error]"));
    });
}

TEST(JseShell, IncludeRunsFilesInTurnAndFailsOnAMissingOne) {
    inChild([] {
        // Both included files share the global scope: two.js prints the variable that one.js
        // declared. The trigger handler then includes a file that is not on the volume, between
        // two prints that show how far it got.
        auto files = withApplication(R"(
print('inc ' + include('one.js', 'two.js'));
reader.onTrigger = function () { print('t1'); include('none.js'); print('t2'); return true; };
)");
        files["one.js"] = "var one = 1;";
        files["two.js"] = "print('two sees ' + one);";
        // The pause after the error line gives a handler that had gone on the time to print "t2";
        // without it the check for its absence could pass too early.
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { trigger(true); }),
                       when([] { return consoleHas("couldn't read file none.js"); }), pause(50)},
                      5000));
        EXPECT_TRUE(consoleHas("two sees 1"));
        EXPECT_TRUE(consoleHas("inc true"));
        EXPECT_TRUE(consoleHas("t1"));
        EXPECT_FALSE(consoleHas("t2")); // the failed include ended the callback
    });
}

// ---- the reader object -------------------------------------------------------------

bool redLit() {
    // Searches the whole trace, so it tells whether the red light was ever on in this run, not
    // whether it is on now. The search limited to position 0 makes the first test a prefix match.
    for (const std::string &l : seen.trace) {
        if (l.rfind("pwm led-red", 0) == 0 && l.find("off") == std::string::npos)
            return true;
    }
    return false;
}

// The motor's completed on periods: start and end, microseconds.
std::vector<std::pair<uint64_t, uint64_t>> motorRuns() {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    // Zero stands for "not on". A falling edge without a rising one before it is ignored, and a
    // period still open at the end is not listed.
    uint64_t on = 0;
    for (const Edge &e : seen.motor) {
        if (e.level)
            on = e.us;
        else if (on)
            runs.emplace_back(on, e.us);
        if (!e.level)
            on = 0;
    }
    return runs;
}

TEST(JseReader, VibrateTakesOffTimeBeforeOnTimeAndReadingRedLightsIt) {
    inChild([] {
        auto files = withApplication(R"(
reader.vibrate(2, 50, 200);
reader.onTrigger = function () { var v = reader.red; print('red read'); return true; };
)");
        // Starts as true so that the check below fails if the step that sets it is never reached.
        bool litBefore = true;
        ASSERT_TRUE(runReader(files,
                              {ready(), pause(20), now([&] {
                                   // Taken just before the trigger, as the handler's reading of
                                   // reader.red is what should light it.
                                   litBefore = redLit();
                                   trigger(true);
                               }),
                               when([] { return consoleHas("red read"); }),
                               when([] { return motorRuns().size() >= 3; }), pause(300)},
                              5000, {blank()}));
        // The start-up's wake-up vibration (100 ms), then the script's: two
        // of 200 ms on, the second after 50 ms off and the default 80 ms
        // delay that comes before each one.
        auto runs = motorRuns();
        // The wait above is met at three runs; the 300 ms after it would let an unwanted fourth
        // one show up here.
        ASSERT_EQ(runs.size(), 3u);
        // Rounds to the nearest millisecond, so an edge a few microseconds off does not matter:
        // 99,600 us counts as 100 ms.
        auto ms = [](uint64_t us) { return int64_t((us + 500) / 1000); };
        EXPECT_EQ(ms(runs[0].second - runs[0].first), 100);
        EXPECT_EQ(ms(runs[1].second - runs[1].first), 200);
        EXPECT_EQ(ms(runs[2].first - runs[1].second), 50 + 80);
        EXPECT_EQ(ms(runs[2].second - runs[2].first), 200);
        EXPECT_FALSE(litBefore);
        EXPECT_TRUE(redLit());
    });
}

TEST(JseReader, DecodeObjectsCarryTheResults) {
    inChild([] {
        auto files = withApplication(R"(
reader.onDecodes = function (d) {
  print('n=' + d.length + ' data=' + d[0].data + ' raw=' + d[0].rawData + ' valid=' + d[0].valid +
        ' aim=' + d[0].aimSymbology + ' x=' + d[0].x + ' corners=' + d[0].bounds.length +
        ' same=' + (reader.decode_0 === d[0]) + ' kept=' + (reader.decodes === d));
  return d;
};
)");
        // The trace counts both posted results while the array holds one. In the line expected
        // from the script, aim=67 is the character code of 'C' and x=100 the centre, both as
        // postDecodes fills them in.
        ASSERT_TRUE(runReader(files,
                              {ready(), now([] {
                                   postDecodes({"@CFG", "abc"});
                               }),
                               when([] { return traceHas("main results 2 valid 2"); })},
                              5000));
        // The configuration code is left out of the array (and still applied).
        EXPECT_TRUE(consoleHas("n=1 data=abc raw=abc valid=true aim=67 x=100 corners=4 same=true "
                               "kept=true"));
    });
}

// One handler and what must come of it. `onDecodes` is the source of a function expression that
// has to print "called", because the run waits for that word. `sent` and `notSent` are looked for
// anywhere in the host bytes, and `goodReads` is the exact number of good-read indications after
// the post.
struct TakeCase {
    const char *name;
    const char *onDecodes;
    std::vector<std::string> posted;
    std::vector<std::string> sent, notSent;
    uint32_t goodReads;
};

class JseDecodes : public ::testing::TestWithParam<TakeCase> {};

TEST_P(JseDecodes, ResultTakesChangesOrPassesTheDecodes) {
    // A copy, captured by value again in the steps, so the texts outlive this function's lambdas
    // while the timeline runs.
    const TakeCase c = GetParam();
    inChild([c] {
        auto files = withApplication(std::string("reader.onDecodes = ") + c.onDecodes + ";");
        ASSERT_TRUE(runReader(files,
                              {ready(), now([c] {
                                   // The mark comes before the post in the same step, so no
                                   // indication of these reads can slip in ahead of it.
                                   markPlayed();
                                   postDecodes(c.posted);
                               }),
                               when([] { return consoleHas("called"); }), pause(100)},
                              5000));
        for (const std::string &s : c.sent)
            EXPECT_TRUE(hostHas(s)) << s;
        for (const std::string &s : c.notSent)
            EXPECT_FALSE(hostHas(s)) << s;
        EXPECT_EQ(played("goodRead"), c.goodReads);
    });
}

// A handler that returns nothing or null takes the whole set: nothing is sent and no good read is
// played. With one of three results marked invalid, two are sent and two good reads played. In the
// last case the array comes back with one entry for two results, so not even the changed first
// text is used and both go out as read.
INSTANTIATE_TEST_SUITE_P(
    Results, JseDecodes,
    ::testing::Values(
        TakeCase{"NothingTakesThem", "function (d) { print('called'); }", {"abc"}, {}, {"abc"}, 0},
        TakeCase{"AnythingButTheArrayTakesThem",
                 "function (d) { print('called'); return null; }",
                 {"abc"},
                 {},
                 {"abc"},
                 0},
        TakeCase{"ValidFalseDropsOne",
                 "function (d) { d[1].valid = false; print('called'); return d; }",
                 {"one", "two", "three"},
                 {"one", "three"},
                 {"two"},
                 2},
        TakeCase{"NewDataReplacesText",
                 "function (d) { d[0].data = '<' + d[0].data.toUpperCase() + '>'; "
                 "print('called'); return d; }",
                 {"abc123"},
                 {"<ABC123>"},
                 {"abc123"},
                 1},
        TakeCase{"ShorterArrayLeavesThemAlone",
                 "function (d) { d[0].data = 'X'; d.pop(); print('called'); return d; }",
                 {"one", "two"},
                 {"one", "two"},
                 {"X"},
                 2}),
    [](const ::testing::TestParamInfo<TakeCase> &i) { return std::string(i.param.name); });

// The second printed number tells the edges apart: 0 for a press, 2 for the release. Only presses
// are counted, so the handler still returns true for the first release (presses is 1) and returns
// false from the second press on (presses is 2).
TEST(JseReader, TriggerTakenKeepsDecodingFromStarting) {
    inChild([] {
        auto files = withApplication(R"(
var presses = 0;
reader.onTrigger = function (n, a) {
  print('trigger ' + n + ' ' + a);
  if (a == 0) presses++;
  return presses == 1;  // the first press is taken, the second is not
};
)");
        ASSERT_TRUE(runReader(files,
                              {ready(), now([] { trigger(true); }),
                               when([] { return consoleHas("trigger 0 0"); }), pause(50), now([] {
                                   // Checked inside the timeline, 50 ms after the first press was
                                   // taken; at the end of the run the trace also holds the start
                                   // caused by the second press.
                                   EXPECT_FALSE(traceHas("trigger decoding start"));
                                   trigger(false);
                               }),
                               when([] { return consoleHas("trigger 0 2"); }), pause(20),
                               now([] { trigger(true); }),
                               when([] { return traceHas("trigger decoding start"); })},
                              5000));
    });
}

TEST(JseReader, RawHostDataTakenIsNotProcessed) {
    // A line may arrive in several pieces, so the handler collects them until the carriage return.
    // `take` is settled before `lines` goes up, so the piece that ends the first line is still
    // taken; every piece of the second line is passed on.
    inChild([] {
        auto files = withApplication(R"(
var line = '', lines = 0;
reader.onRawData = function (text, length) {
  var take = lines == 0;  // every piece of the first line
  line += text;
  if (line.indexOf('\r') >= 0) { lines++; print('raw ' + line.trim() + ' ' + take); line = ''; }
  return take;
};
)");
        uintptr_t interval = 0;
        ASSERT_TRUE(runReader(
            files,
            {ready(), now([] { hostType("++++JSPMPIT300\r"); }),
             when([] { return consoleHas("raw ++++JSPMPIT300 true"); }), pause(20), now([&] {
                 jse_getParam(jseParam_periodicInterval, &interval);
                 // Still the value from before the command, so 300 never reached the setting. The
                 // 20 ms pause before this gave the command time to run had it been passed on.
                 EXPECT_EQ(interval, 1000u); // taken: not run
                 hostType("++++JSPMPIT400\r");
             }),
             when([] { return consoleHas("raw ++++JSPMPIT400 false"); }), pause(20)},
            5000));
        jse_getParam(jseParam_periodicInterval, &interval);
        EXPECT_EQ(interval, 400u);
    });
}

TEST(JseReader, PowerChangeTakenSkipsThatState) {
    inChild([] {
        // Standby is let go on, sleep is taken: the countdown enters standby
        // and skips sleep.
        auto files = withApplication(R"(
reader.onPowerChange = function (mode) { print('power ' + mode); return mode == 2; };
)");
        // The two commands enable standby and sleep with their own delays, sleep the longer one.
        // The script's mode 1 is standby and mode 2 is sleep, and the last pause leaves time for a
        // sleep that was wrongly entered to appear in the trace.
        ASSERT_TRUE(runReader(files,
                              {ready(), now([] { hostType("++++PMSBPVA300,EN1\r"); }), pause(50),
                               now([] { hostType("++++PMSMPVA600,EN1\r"); }),
                               when([] { return consoleHas("power 1"); }),
                               when([] { return consoleHas("power 2"); }), pause(500)},
                              5000, {blank()}));
        EXPECT_TRUE(traceHas("power standby"));
        EXPECT_FALSE(traceHas("power sleep"));
        // Trace lines are compared whole, so this one is not covered by the check for "power
        // sleep" above it.
        EXPECT_FALSE(traceHas("sleep"));
        // Skipped, not left waiting: the countdown has passed sleep (off is
        // not enabled, so no state is current).
        EXPECT_EQ(power_lastEntered(), powerMode_standby);
        EXPECT_EQ(power_currentState(), powerMode_count);
        // Standby was offered first.
        EXPECT_LT(sim_debugOutput().find("power 1"), sim_debugOutput().find("power 2"));
    });
}

TEST(JseReader, ConfigureRunsCommandsAndOnConfigureMayTakeThem) {
    // The two configure calls run at the top level before onConfigure is assigned, so the handler
    // cannot take them. The first sets the interval and answers with an empty text; the second,
    // without a value, answers with the current setting.
    inChild([] {
        auto files = withApplication(R"(
var answer = reader.configure('JSPMPIT250');
print('configured ' + answer.length + ' [' + reader.configure('JSPMGIT') + ']');
reader.onConfigure = function (text) {
  print('cfg ' + text);
  return text.indexOf('JSPMPSC') >= 0;  // only these are taken
};
print('lock ' + reader.lock('1234') + ' ' + reader.lock('12') + ' ' + reader.unlock(5) + ' ' +
      reader.unlock('4321') + ' ' + reader.unlock('1234'));
)");
        uintptr_t interval = 0;
        // Each host command is followed by a wait for the handler's print and, for the first two,
        // a short pause in which a command that was passed on can run. The last one waits for the
        // console line about an event the script task has no handling for.
        ASSERT_TRUE(runReader(files,
                              {ready(), now([&] {
                                   jse_getParam(jseParam_periodicInterval, &interval);
                                   EXPECT_EQ(interval, 250u);
                                   hostType("++++JSPMPSC0\r");
                               }),
                               when([] { return consoleHas("JSPMPSC0"); }), pause(20),
                               now([] { hostType("++++JSPMPIT750\r"); }),
                               when([] { return consoleHas("JSPMPIT750"); }), pause(20),
                               now([] { hostType("++++JSCMXRS1\r"); }),
                               when([] { return consoleHas("unhandled jse_event: 1"); })},
                              5000));
        uintptr_t skip = 1;
        jse_getParam(jseParam_skipConfigDecodes, &skip);
        // The command asked for 0 and the setting is still 1, although the host line had delivered
        // it.
        EXPECT_EQ(skip, 1u); // taken: not run
        jse_getParam(jseParam_periodicInterval, &interval);
        EXPECT_EQ(interval, 750u); // passed on: run
        EXPECT_TRUE(consoleHas("configured 0 [<JS><PM IT=\"250\" /></JS>]"));
        // Locked, refused twice, a wrong PIN, unlocked again.
        EXPECT_TRUE(consoleHas("lock 0 -6 -6 -6 0"));
        EXPECT_TRUE(consoleHas("jsLockReader failed, invalid length: 2"));
        EXPECT_TRUE(consoleHas("jsUnlockReader failed, passed pin is not a string"));
    });
}

// ---- errors and limits --------------------------------------------------------------

TEST(JseErrors, AScriptErrorPlaysTheErrorFeedbackAndStopsTheEngine) {
    inChild([] {
        auto files = withApplication(R"(
reader.onDecodes = function (d) { print('in onDecodes'); noSuchFunction(); return d; };
)");
        // The second set is posted only once the engine has stopped, so it can reach the host only
        // through the firmware itself. Two "app ready" lines are needed at the end, because the
        // first is still in the console from the boot.
        ASSERT_TRUE(runReader(files,
                              {ready(), now([] {
                                   markPlayed();
                                   postDecodes({"first"});
                               }),
                               when(stopped), now([] { postDecodes({"second"}); }),
                               when([] { return hostHas("second"); }),
                               // Turned on again, the application starts afresh.
                               now([] { hostType("++++JSPMPEN1\r"); }),
                               when([] { return consoleHas("app ready", 2); })},
                              5000));
        EXPECT_GE(played("error"), 1u);
        // The reporter's line, sent twice where the report has no source line.
        EXPECT_TRUE(consoleHas(".default.js:3: ReferenceError: noSuchFunction is not defined", 2));
        EXPECT_TRUE(consoleHas("jsQuit"));
        // The read the failing callback had is not lost.
        EXPECT_TRUE(hostHas("first"));
    });
}

TEST(JseErrors, ASyntaxErrorInTheApplicationEndsInTheRecoveryAlert) {
    // The whole application is replaced, so there is no "app ready" to wait for; the timeline
    // starts from the stopped engine instead.
    inChild([] {
        auto files = withApplication("");
        // The fault is on the third line, at the '='. With the tab counted to column 8, "var "
        // adds four more, which makes the twelve dots in front of the caret.
        files[".default.js"] =
            "reader.debug = 2;\nreader.onDecodes = function (d) {\n\tvar = ;\n};\n";
        ASSERT_TRUE(runReader(files, {when(stopped), now([] { postDecodes({"abc123"}); }), when([] {
                                          return hostHas("abc123");
                                      })},
                              5000));
        std::string log = messages();
        EXPECT_NE(log.find(".default.js:3: SyntaxError: missing variable name"), std::string::npos);
        EXPECT_NE(log.find("\tvar = ;"), std::string::npos); // the source line
        // The error's place under the source line: the tab counts to column 8.
        EXPECT_TRUE(consoleHas("\n............^\r\n"));
        EXPECT_NE(log.find("jse_runScript: failed to compile script '.default.js'"),
                  std::string::npos);
        EXPECT_NE(log.find("The script contained an error and failed to run. The default "
                           "application will be restarted now."),
                  std::string::npos);
        // No mark is set in this process, so the count runs from the boot on, which it must: the
        // error is played while the application is being started.
        EXPECT_GE(played("error"), 1u);
    });
}

TEST(JseErrors, AnEndlessLoopEndsAtTheLimit) {
    inChild([] {
        // Set before the boot, inside the child, so the short limit does not reach the other
        // tests. The same number appears in the message checked below.
        jse_setRunLimitMs(200);
        auto files = withApplication(R"(
reader.onDecodes = function (d) { print('looping'); while (true) {} };
)");
        // The engine has to be stopped from outside the script, since the loop never returns. The
        // next set then shows that the reader still sends what it reads.
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { postDecodes({"first"}); }), when(stopped),
                       now([] { postDecodes({"next"}); }), when([] { return hostHas("next"); })},
                      5000));
        EXPECT_TRUE(consoleHas("looping"));
        EXPECT_TRUE(consoleHas("script ran longer than 200 ms and was stopped"));
    });
}

TEST(JseErrors, AnEndlessAllocationEndsOutOfMemory) {
    inChild([] {
        // Everything allocated stays reachable through `all`, so garbage collection cannot give
        // the memory back and the heap has to grow until it is refused.
        auto files = withApplication(R"(
reader.onDecodes = function (d) {
  print('allocating');
  var all = [];
  while (true) all.push({n: all.length, s: 'x' + all.length});
};
)");
        uintptr_t peak = 0;
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { postDecodes({"first"}); }), when(stopped), now([&] {
                           // Read after the engine has stopped, so the figure must outlive the
                           // engine it describes.
                           jse_getParam(jseParam_peakMemory, &peak);
                           postDecodes({"next"});
                       }),
                       when([] { return hostHas("next"); })},
                      20000));
        EXPECT_TRUE(consoleHas("allocating"));
        EXPECT_TRUE(consoleHas("out of memory"));
        // The heap grew to its cap: start-up heap plus 2048 KB (JSPMRS).
        EXPECT_GT(peak, 2048u * 1024);
        // One megabyte is left above the cap for the start-up heap, so the peak must lie between
        // 2,097,152 and 3,145,728 bytes.
        EXPECT_LT(peak, 2048u * 1024 + 1024u * 1024);
    });
}

TEST(JseErrors, RunawayRecursionIsAScriptErrorNotACrash) {
    inChild([] {
        // The addition after the inner call means that each level must keep its frame until the
        // call returns, so the stack fills up.
        auto files = withApplication(R"(
function deeper(n) { return deeper(n + 1) + 1; }
reader.onDecodes = function (d) { print('recursing'); deeper(0); return d; };
)");
        // The error stops the engine as any other script error does, and the set the handler had
        // been given still reaches the host.
        ASSERT_TRUE(runReader(files,
                              {ready(), now([] { postDecodes({"first"}); }), when(stopped),
                               when([] { return hostHas("first"); })},
                              5000));
        EXPECT_TRUE(consoleHas("InternalError: too much recursion"));
    });
}

TEST(JseErrors, WdtPetGivesTheScriptTheTimeItAskedFor) {
    inChild([] {
        jse_setRunLimitMs(200);
        // The loop is busy for 600 ms, three times the limit set above, so it can reach its print
        // only because wdt_pet was called first. The early return keeps the trigger's release from
        // starting a second loop.
        auto files = withApplication(R"(
function busy(ms) { var t = Date.now(); while (Date.now() - t < ms) {} }
reader.onTrigger = function (n, a) {
  if (a != 0) return true;
  wdt_pet(4);
  busy(600);
  print('survived');
  return true;
};
)");
        ASSERT_TRUE(runReader(files, {ready(), now([] { trigger(true); }), when([] {
                                          return consoleHas("survived");
                                      })},
                              5000));
        // Not being stopped counts as much as the print: a handler cut off at the limit would have
        // ended the engine.
        EXPECT_TRUE(engineRunning());
        EXPECT_FALSE(consoleHas("script ran longer"));
    });
}

TEST(JseErrors, TheHeapCapFollowsTheSettings) {
    inChild([] {
        // Needs no boot, as only the settings and the start-up heap passed in matter: 300,000 +
        // 2,097,152 = 2,397,152 bytes.
        EXPECT_EQ(jse_heapLimit(300000), 300000u + 2048u * 1024);
        jse_setParam(jseParam_runtimeSizeKb, 100); // below 256 counts as 256
        // The setting of 100 is raised to 256 KB, which gives 300,000 + 262,144 = 562,144.
        EXPECT_EQ(jse_heapLimit(300000), 300000u + 256u * 1024);
        jse_setParam(jseParam_maxMemory, 400000); // lowers it
        // The smaller of the two bounds wins: 400,000 lies below 562,144, while the 900,000 set
        // next lies above it and changes nothing.
        EXPECT_EQ(jse_heapLimit(300000), 400000u);
        jse_setParam(jseParam_maxMemory, 900000); // never raises it
        EXPECT_EQ(jse_heapLimit(300000), 300000u + 256u * 1024);
    });
}

TEST(JseErrors, ATextTheCheckRefusesNeverRuns) {
    inChild([] {
        // Prints stand on both sides of each refused call, so a missing "h2" or "i2" shows that
        // the call ended its handler. That "i1" is printed after the trigger handler failed shows
        // that the engine went on to the next callback.
        auto files = withApplication(R"(
print('header ' + storage.getHeader('plain.js'));
print('no header ' + storage.getHeader('bare.js'));
reader.onTrigger = function (n, a) {
  if (a != 0) return true;
  print('h1');
  storage.getHeader('signed.js');
  print('h2');
  return true;
};
reader.onDecodes = function (d) { print('i1'); include('signed.js'); print('i2'); return d; };
)");
        // Its first line marks the text as signed. It is refused both when its header is asked for
        // and when it is included, and its own print would give it away if it ran.
        files["signed.js"] = "//jsSignatureStart%00%01\nprint('signed ran');";
        // The header is the first block comment, even behind a statement, and the second comment
        // is not part of it. A file without one answers null.
        files["plain.js"] = "var a; /* the header */ var b; /* more */";
        files["bare.js"] = "var a = 1;";
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { trigger(true); }),
                       when([] { return consoleHas("failed to decrypt script 'signed.js'"); }),
                       now([] { postDecodes({"abc"}); }),
                       when([] { return consoleHas("failed to run 'signed.js'"); }), pause(50)},
                      // A working sensor: without one the trigger's decode
                      // session notes a failed check in the error log over
                      // and over, which keeps the flash busy.
                      5000, {blank()}));
        EXPECT_TRUE(consoleHas("header /* the header */"));
        EXPECT_TRUE(consoleHas("no header null"));
        // Whole lines: the debug menu on the same console lists "i2c".
        EXPECT_TRUE(consoleHas("h1\r\n"));
        EXPECT_FALSE(consoleHas("\nh2\r\n"));
        EXPECT_TRUE(consoleHas("\ni1\r\n"));
        EXPECT_FALSE(consoleHas("\ni2\r\n"));
        EXPECT_FALSE(consoleHas("signed ran"));
        EXPECT_TRUE(consoleHas("jse_runScript: failed to authenticate/decrypt script 'signed.js'"));
    });
}

TEST(JseErrors, ASignedApplicationDoesNotRun) {
    inChild([] {
        auto files = withApplication("");
        // The text turns on the console messages itself, so had it run, its "app ready" would be
        // visible and the check below would fail.
        files[".default.js"] = "//jsSignatureStart%00\nreader.debug = 2; print('app ready');";
        // Nothing is printed that the timeline could wait for, so it gives the script task a fixed
        // 300 ms to try the application.
        ASSERT_TRUE(runReader(files, {pause(300)}, 5000));
        EXPECT_FALSE(consoleHas("app ready"));
        EXPECT_NE(messages().find("failed to authenticate/decrypt script '.default.js'"),
                  std::string::npos);
    });
}

TEST(JseComm, SendDataFailsAndSendsNothing) {
    inChild([] {
        // On the serial line the text and the packet are sent, while the USB scan code answers
        // false. sendData raises an error instead of answering, so the print after it must not
        // appear.
        auto files = withApplication(R"(
reader.onTrigger = function (n, a) {
  if (a != 0) return true;
  print('s1 ' + comm.sendText('text!') + ' ' + comm.sendPacket('packet!') + ' ' +
        comm.sendUsbScanCode(0, 0, 4, 0, 0, 0, 0, 0) + ' ' + comm.isConnected);
  comm.sendData(0x5000, 0, 0, 64);
  print('s2');
  return true;
};
)");
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { trigger(true); }),
                       when([] { return consoleHas("comm.sendData: not available"); }), pause(50)},
                      5000));
        EXPECT_TRUE(consoleHas("s1 true true false true"));
        EXPECT_FALSE(consoleHas("s2"));
        EXPECT_TRUE(hostHas("text!"));
        EXPECT_TRUE(hostHas("packet!"));
        // The two accepted texts make 5 + 7 = 12 bytes. The refused call asked for 64, so even
        // part of them would push the total over the bound.
        EXPECT_LT(seen.host.size(), 32u) << "no memory was sent";
    });
}

// ---- storage ----------------------------------------------------------------------

TEST(JseStorage, FilesAndTheNamesTheFileSystemRefuses) {
    inChild([] {
        // Everything runs at the top level, before "app ready". Success of write, append, rename
        // and erase is 0, while a refused name gives false, or null from read and 0 from size; a
        // script therefore has to tell 0 and false apart.
        auto files = withApplication(R"(
print('missing ' + storage.read('nope.js'));
print('write ' + storage.write('note.txt', 'hello') + ' append ' + storage.append('note.txt', '!'));
print('read ' + storage.read('note.txt') + ' size ' + storage.size('note.txt') +
      ' exists ' + storage.doesFileExist('note.txt'));
print('rename ' + storage.rename('note.txt', 'kept.txt') + ' erase ' + storage.erase('kept.txt') +
      ' gone ' + storage.doesFileExist('kept.txt'));
var long = 'n'.repeat(300);
print('refused ' + storage.write('', 'x') + ' ' + storage.write('a/b', 'x') + ' ' +
      storage.write(long, 'x') + ' ' + storage.read(long) + ' ' + storage.erase('/') + ' ' +
      storage.rename('a', long) + ' ' + storage.size(long) + ' ' + storage.doesFileExist(''));
)");
        ASSERT_TRUE(runReader(files, {ready()}, 5000));
        EXPECT_TRUE(consoleHas("missing null"));
        EXPECT_TRUE(consoleHas("write 0 append 0"));
        EXPECT_TRUE(consoleHas("read hello! size 6 exists true"));
        EXPECT_TRUE(consoleHas("rename 0 erase 0 gone false"));
        EXPECT_TRUE(consoleHas("refused false false false null false false 0 false"));
        std::string log = messages();
        // A missing file is read silently; every refused name is logged.
        EXPECT_EQ(log.find("jsRead() ERROR: fileSystem_readFile"), std::string::npos);
        // One line for each of the three refused writes: the empty name and the one with a slash
        // are logged with the same words as the name of 300 characters.
        EXPECT_EQ(count(log, "jsWrite() ERROR: filename too large"), 3u);
        EXPECT_EQ(count(log, "jsRead() ERROR: filename too large (300 B)."), 1u);
        EXPECT_EQ(count(log, "jsErase() ERROR: filename exceeds max length."), 1u);
        EXPECT_EQ(count(log, "jsRename() ERROR: filename exceeds max length."), 1u);
        EXPECT_FALSE(volume().count(std::string(300, 'n')));
    });
}

// ---- the task ----------------------------------------------------------------------

TEST(JseTask, ExecuteScriptOfAMissingFileAnswersNoData) {
    inChild([] {
        int missing = 0, empty = 0, tooLong = 0;
        ASSERT_TRUE(
            runReader(withApplication(""),
                      {ready(), now([&] {
                           markPlayed();
                           // The parameter carries a pointer to the name as an integer. The calls
                           // come from the timeline and their answers are captured by reference,
                           // which works because the checks run in the same child.
                           missing = jse_setParam(jseParam_executeScript, uintptr_t("missing.js"));
                           empty = jse_setParam(jseParam_executeScript, uintptr_t(""));
                           // Static, so the characters behind the pointer are still there after
                           // the step has returned.
                           static const std::string name(300, 'm');
                           tooLong = jse_setParam(jseParam_executeScript, uintptr_t(name.c_str()));
                       })},
                      5000));
        EXPECT_EQ(missing, -10);
        EXPECT_EQ(empty, -6);
        EXPECT_EQ(tooLong, -10);
        // Three calls fail but two error patterns are played, so one of the refusals is answered
        // without any indication.
        EXPECT_EQ(played("error"), 2u);
        EXPECT_TRUE(consoleHas("ERROR: Script 'missing.js' not found."));
    });
}

TEST(JseTask, ExecuteScriptChangesTheApplication) {
    inChild([] {
        auto files = withApplication("reader.onDecodes = function (d) { return d; };");
        // This file has no prelude, so it switches its messages to the console itself; without
        // that the timeline would never see "other ready". Its handler replaces the text, while
        // the first application's returns the set unchanged, so the host bytes tell which one is
        // in charge.
        files["other.js"] = "reader.debug = 2; print('other ready');"
                            "reader.onDecodes = function (d) { d[0].data = 'other'; return d; };";
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { hostType("++++JSCMXESother.js\r"); }),
                       when([] { return consoleHas("other ready"); }),
                       now([] { postDecodes({"abc"}); }), when([] { return hostHas("other"); })},
                      5000));
        EXPECT_FALSE(hostHas("abc"));
    });
}

TEST(JseTask, DisabledJavaScriptPassesEveryNotification) {
    inChild([] {
        // Both handlers would show if they still ran: one changes the text, the other takes the
        // trigger and keeps decoding from starting.
        auto files =
            withApplication("reader.onDecodes = function (d) { d[0].data = 'changed'; return d; };"
                            "reader.onTrigger = function () { return true; };");
        // The set and the trigger are sent only once the engine has stopped, as a callback already
        // under way could otherwise still change the result.
        ASSERT_TRUE(
            runReader(files,
                      {ready(), now([] { hostType("++++JSPMPEN0\r"); }), when(stopped), now([] {
                           postDecodes({"abc"});
                           trigger(true);
                       }),
                       when([] { return hostHas("abc") && traceHas("trigger decoding start"); })},
                      5000));
        EXPECT_FALSE(hostHas("changed"));
    });
}

TEST(JseTask, WithoutTheLibraryTheEngineNeverStarts) {
    inChild([] {
        auto files = withApplication("");
        files.erase(".jseLib.js");
        // Without the library no script prints anything, so a fixed pause stands in for the usual
        // wait. The read that follows must get through with no engine at all.
        ASSERT_TRUE(runReader(files, {pause(200), now([] { postDecodes({"abc"}); }), when([] {
                                          return hostHas("abc");
                                      })},
                              5000));
        EXPECT_NE(messages().find("Installation problem:\r\nbad or missing JS library"),
                  std::string::npos);
        EXPECT_FALSE(consoleHas("jsQuit")); // never started
    });
}

TEST(JseTask, ScriptsSleepWhileCallbacksAndTicksGoOn) {
    inChild([] {
        // The trigger handler sleeps for 300 ms between its two prints, and the other two handlers
        // have to run during that time or beside it. At ten ticks a second the fifth one comes
        // after about half a second.
        auto files = withApplication(R"(
var ticks = 0;
reader.tick10Hz = function () { if (++ticks == 5) print('five ticks'); };
reader.onTrigger = function (n, a) {
  if (a != 0) return true;
  print('z1'); sleep_ms(300); print('z2');
  return true;
};
reader.onDecodes = function (d) { print('decoded while asleep'); return d; };
)");
        ASSERT_TRUE(runReader(
            files,
            {ready(), now([] { trigger(true); }), when([] { return consoleHas("z1"); }), pause(50),
             now([] {
                 // About 50 ms into the sleep, so the set posted next falls inside it.
                 EXPECT_FALSE(consoleHas("z2"));
                 postDecodes({"abc"});
             }),
             when([] { return consoleHas("z2") && hostHas("abc") && consoleHas("five ticks"); })},
            5000));
        EXPECT_TRUE(consoleHas("five ticks"));
        EXPECT_TRUE(consoleHas("decoded while asleep"));
        // The order on the console is the proof: the decode handler's print stands before the one
        // that ends the sleep, so it ran while the trigger handler was still waiting.
        EXPECT_LT(sim_debugOutput().find("decoded while asleep"), sim_debugOutput().find("z2"));
    });
}

TEST(JseTask, BatchDataToStoreReachesTheScriptOnItsOwnTask) {
    inChild([] {
        auto files = withApplication(R"(
reader.onBatchStore = function (text) { storage.write('batch.txt', text); };
)");
        int32_t answer = 0;
        // Begins with the wrong answer, so the test cannot pass if the step is skipped.
        bool seenAtOnce = true;
        ASSERT_TRUE(runReader(files,
                              {ready(), now([&] {
                                   // With the scheduler held, a script run on the notifying
                                   // side would still have written the file.
                                   rtSchedLock();
                                   // Lock, call, look at the volume, unlock: the look has to come
                                   // before the unlock, because the script task may write the file
                                   // as soon as it can run.
                                   answer = notify_onBatchStore("b1", 2);
                                   seenAtOnce = volume().count("batch.txt") != 0;
                                   rtSchedUnlock();
                               }),
                               when([] { return volume().count("batch.txt") != 0; })},
                              5000));
        EXPECT_EQ(answer, -25); // always goes on to the firmware
        EXPECT_FALSE(seenAtOnce);
        // The text arrives whole although it is handled after the notifying call has returned.
        EXPECT_EQ(volume()["batch.txt"], "b1");
    });
}

} // namespace

// ---- the sample files -----------------------------------------------------------------

#ifndef KX_NO_IMAGE_CODECS
std::map<std::string, std::string> examples() {
    std::map<std::string, std::string> files;
    for (const char *name : {".jseLib.js", ".startup.js", ".default.js", "other.js"}) {
        std::string path = std::string(KX_SOURCE_DIR) + "/JSApp/examples/" + name;
        FILE *f = std::fopen(path.c_str(), "rb");
        // An EXPECT with a skip, as ASSERT cannot be used in a function that returns a value. The
        // test then goes on without that file and is marked as failed.
        EXPECT_NE(f, nullptr) << path;
        if (!f)
            continue;
        std::string text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
        files[name] = text;
    }
    return files;
}

// The symbol is made once per process. The tests call this before they fork, so each child
// inherits the finished image and does not run the tool again.
const SimImage &abc123() {
    static SimImage img = zintImage("-b CODE128 -d abc123 --scale=2 --notext");
    return img;
}

// The sample application's messages go to the message log until a command sends them to the
// console, so waits on the console would miss the early ones.
bool logHas(const std::string &text) {
    return messages().find(text) != std::string::npos;
}

// The sample application's flow: a trigger read wrapped, script messages
// sent to the console, another application started by command.
std::vector<Step> sampleFlow() {
    // The trigger is released in the same step that sees the data arrive, and the pauses let the
    // release and each command be handled before the next input. The first wait reads the log and
    // the later one the console, because the command between them changes where messages go.
    return {when([] { return logHas("default application ready"); }),
            now([] { trigger(true); }),
            when([] { return hostHas("<ABC123>"); }, [] { trigger(false); }),
            pause(100),
            now([] { hostType("++++JSPMPDM2\r"); }),
            pause(100),
            now([] { hostType("++++JSCMXESother.js\r"); }),
            when([] { return consoleHas("other application ready"); }),
            now([] { trigger(true); }),
            when([] { return hostHas("C321cba"); }, [] { trigger(false); })};
}

TEST(JseExamples, TriggerReadsThroughTheSampleApplications) {
    ASSERT_FALSE(abc123().pixels.empty());
    inChild([] {
        ASSERT_TRUE(runReader(examples(), sampleFlow(), 20000, {abc123()}));
        EXPECT_TRUE(logHas("startup: .default.js"));
        // The comparison minds the case, so "<ABC123>" does not count; the plain text must not
        // reach the host from either application.
        EXPECT_FALSE(hostHas("abc123"));
    });
}

// Two ways to end up without a running application, after which a read must reach the host as it
// was decoded. A null command means that nothing is sent.
struct UnchangedCase {
    const char *name;
    bool syntaxError;    // in .default.js
    const char *command; // sent once the application runs (or the engine stopped)
};

class JseUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(JseUnchanged, ReadsArriveAsTheyWereRead) {
    ASSERT_FALSE(abc123().pixels.empty());
    const UnchangedCase c = GetParam();
    inChild([c] {
        auto files = examples();
        if (c.syntaxError)
            files[".default.js"] =
                "reader.onDecodes = function (d) { return d.map(; };\n" + files[".default.js"];
        std::vector<Step> steps;
        if (c.syntaxError)
            steps.push_back(when(stopped));
        else
            steps.push_back(when([] { return logHas("default application ready"); }));
        if (c.command)
            steps.push_back(now([c] { hostType(c.command); }));
        // Both cases meet here, whether the error or the command stopped the engine. The mark
        // leaves out what was played before, including the error pattern of the first case.
        steps.push_back(when(stopped, [] {
            markPlayed();
            trigger(true);
        }));
        steps.push_back(when([] { return hostHas("abc123"); }, [] { trigger(false); }));
        ASSERT_TRUE(runReader(files, steps, 20000, {abc123()}));
        EXPECT_FALSE(hostHas("<ABC123>"));
        // Exactly one: the good read comes from the firmware alone, with no script to add another
        // or to hold it back.
        EXPECT_EQ(played("goodRead"), 1u);
        if (c.syntaxError) {
            EXPECT_TRUE(logHas(".default.js:1: SyntaxError"));
            EXPECT_TRUE(logHas("The script contained an error and failed to run."));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Samples, JseUnchanged,
    ::testing::Values(UnchangedCase{"SyntaxErrorInTheApplication", true, nullptr},
                      UnchangedCase{"JavaScriptDisabled", false, "++++JSPMPEN0\r"}),
    [](const ::testing::TestParamInfo<UnchangedCase> &i) { return std::string(i.param.name); });

TEST(JseExamples, TwoRunsAreAlike) {
    // Builds the image before the loop, so both children read the same pixels.
    ASSERT_FALSE(abc123().pixels.empty());
    TempDir dir("kx_jse_runs");
    for (const char *name : {"one", "two"}) {
        std::string path = dir.file(name);
        // The parent cannot see the child's record, so each child leaves what it gathered in a
        // file whose path it was given by value.
        inChild([path] {
            ASSERT_TRUE(runReader(examples(), sampleFlow(), 20000, {abc123()}));
            FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // The trace goes in by its text only; the times of its lines are not compared.
            std::string all = seen.host + "\n---\n" + sim_debugOutput() + "\n---\n" + messages();
            for (const std::string &line : seen.trace)
                all += line + "\n";
            std::fwrite(all.data(), 1, all.size(), f);
            std::fclose(f);
        });
    }
    // Returns an empty text for a file that cannot be opened, which two failed runs would share;
    // hence the check for emptiness before the comparison.
    auto slurp = [](const std::string &path) {
        std::string text;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            return text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
        return text;
    };
    std::string one = slurp(dir.file("one")), two = slurp(dir.file("two"));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, two);
}
#endif
