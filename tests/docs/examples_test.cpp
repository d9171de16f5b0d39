// The examples of the README and of the manuals, run as written on the
// programs of this build: each page's shell blocks between its markers run
// in order in one scratch directory, in the foreground or as terminals in
// the background (a reader, a terminal program, a host program), with the
// keys a person would type; what a page says a block prints must show.
// The machine may be busy: every wait is long, and nothing depends on how
// long anything takes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "markdown_support.h"
#include "process_support.h"
#include "support/temp_dir.h"

namespace {

// Turns a page's example steps into running shells and checks what they print. docs_examples
// parses the page, Examples::run hands its steps in order to step, and a shell started under a
// name stays in terminals_ so that later steps can type on it or wait for its end. Output goes to
// files that are read again and again, with sizes noted before a step acts, so that older text
// does not count as new. The constant bounds a single wait, in milliseconds: two minutes.
constexpr int patienceMs = 120000;

// A pid of -1 means that no shell runs under the name, and a keyboard of -1 that there is no
// descriptor to write to or close. step sets both back once it has waited for the shell's end.
struct Terminal {
    pid_t pid = -1;
    int keyboard = -1;
    std::string output; // the file its output goes to
};

std::string lastLines(const std::string &text) {
    return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
}

// The lines of `printed` appear in `output` in this order, each a whole line.
std::string missingLine(const std::string &output, const std::vector<std::string> &printed) {
    // Moves past each match, so a line listed twice must be printed twice, and a line printed too
    // early does not count.
    size_t at = 0;
    for (const std::string &line : printed) {
        size_t found = std::string::npos;
        // A hit inside a longer line is passed over and the search goes on one character later:
        // for "A" in "BA\nA" the hit at 1 follows a B and is refused, the one at 3 is taken.
        for (size_t from = at; (from = output.find(line, from)) != std::string::npos; ++from) {
            bool starts = from == 0 || output[from - 1] == '\n';
            size_t end = from + line.size();
            // A carriage return ends a line too, so output with "\r\n" matches the page's plain
            // lines.
            bool ends = end == output.size() || output[end] == '\n' || output[end] == '\r';
            if (starts && ends) {
                found = from;
                break;
            }
        }
        if (found == std::string::npos)
            return line;
        at = found + line.size();
    }
    return "";
}

class Examples {
  public:
    explicit Examples(const std::string &page) : page_(page) {}
    // Runs before the members are destroyed, so shells left by a failed step are stopped while
    // dir_, their working directory, still exists.
    ~Examples() {
        for (auto &[name, t] : terminals_) {
            if (t.keyboard >= 0)
                close(t.keyboard);
            docs_stop(t.pid, patienceMs);
        }
    }

    // Runs every step; false (with a failure named) at the first that fails.
    bool run(const std::vector<DocsStep> &steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(page_ + ", example step " + std::to_string(i + 1) + ":\n" +
                         steps[i].commands);
            // Later steps may need a terminal or a file that this one should have left, so going
            // on would only add misleading failures.
            if (!step(steps[i], i))
                return false;
        }
        return true;
    }

  private:
    std::string page_;
    TempDir dir_{"kx-docs"};
    std::map<std::string, Terminal> terminals_;

    // How much of each terminal's output there is now.
    std::map<std::string, size_t> marks() {
        std::map<std::string, size_t> m;
        for (auto &[name, t] : terminals_)
            m[name] = docs_readFile(t.output).size();
        return m;
    }

    // Whether `text` showed after `from` in a terminal's output or in `own`.
    bool shown(const std::string &text, const std::map<std::string, size_t> &from,
               const std::string &own) {
        // The file belongs to this step alone, its name holding the step's index, so it is
        // searched from its start without a mark.
        if (!own.empty() && docs_readFile(own).find(text) != std::string::npos)
            return true;
        for (auto &[name, t] : terminals_) {
            std::string out = docs_readFile(t.output);
            auto mark = from.find(name);
            // A terminal first named by this step was not yet in the map when the marks were
            // taken, so its output counts from the start.
            size_t start = mark == from.end() ? 0 : mark->second;
            if (start <= out.size() && out.find(text, start) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string everything() {
        std::string text;
        for (auto &[name, t] : terminals_)
            text += "--- terminal " + name + ":\n" + lastLines(docs_readFile(t.output)) + "\n";
        return text;
    }

    bool step(const DocsStep &s, size_t index) {
        if (!s.error.empty()) {
            ADD_FAILURE() << "directive: " << s.error;
            return false;
        }
        // Taken before anything is started or typed: marks taken later could already include a
        // quick answer, and the wait for it would run out.
        std::map<std::string, size_t> from = marks();
        size_t fileMark = s.file.empty() ? 0 : docs_readFile(dir_.file(s.file)).size();
        std::string own = dir_.file(".step" + std::to_string(index) + ".out");
        Terminal *terminal = nullptr;
        if (!s.terminal.empty()) {
            terminal = &terminals_[s.terminal];
            if (!s.commands.empty()) {
                // The pid stays positive until a step with `ends` has waited for the shell, even
                // if the shell is already gone, so a page must end a terminal before it starts
                // another under that name.
                if (terminal->pid > 0) {
                    ADD_FAILURE() << "terminal " << s.terminal << " is still busy";
                    return false;
                }
                terminal->output = own;
                terminal->pid = docs_startShell(s.commands, dir_.path(), own, &terminal->keyboard);
                if (terminal->pid <= 0) {
                    ADD_FAILURE() << "cannot start terminal " << s.terminal;
                    return false;
                }
            } else if (terminal->pid <= 0) {
                ADD_FAILURE() << "no terminal " << s.terminal;
                return false;
            }
            if (!s.keys.empty() &&
                write(terminal->keyboard, s.keys.data(), s.keys.size()) != ssize_t(s.keys.size())) {
                ADD_FAILURE() << "cannot type on terminal " << s.terminal;
                return false;
            }
        } else if (!s.commands.empty()) {
            pid_t pid = docs_startShell(s.commands, dir_.path(), own, nullptr);
            int status = docs_waitEnd(pid, patienceMs);
            std::string out = docs_readFile(own);
            if (status != 0) {
                // A negative status means the wait ran out with the shell still running, so it is
                // stopped here; it is not in terminals_, and the destructor would not reach it.
                if (status < 0)
                    docs_stop(pid, patienceMs);
                ADD_FAILURE() << "ended with status " << status << ":\n"
                              << lastLines(out) << everything();
                return false;
            }
            std::string missing = missingLine(out, s.printed);
            if (!missing.empty()) {
                ADD_FAILURE() << "the page says it prints\n  " << missing << "\nbut it printed\n"
                              << out;
                return false;
            }
        }
        // Every text has its own deadline and is searched from the same marks, so the order of the
        // texts is not checked.
        for (const std::string &text : s.shows) {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
            auto seen = [&] {
                // With a file named, that file alone is searched, past its size before the step.
                // Otherwise any terminal may show the text; a terminal step passes no own file
                // because its output is already among the terminals'.
                if (s.file.empty())
                    return shown(text, from, terminal ? "" : own);
                std::string content = docs_readFile(dir_.file(s.file));
                return fileMark <= content.size() &&
                       content.find(text, fileMark) != std::string::npos;
            };
            while (!seen()) {
                if (std::chrono::steady_clock::now() > end) {
                    ADD_FAILURE() << "\"" << text << "\" never showed\n" << everything();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Any exit status will do here, while a foreground block must end with 0.
        if (s.ends && terminal) {
            int status = docs_waitEnd(terminal->pid, patienceMs);
            if (status < 0) {
                ADD_FAILURE() << "terminal " << s.terminal << " did not end\n" << everything();
                return false;
            }
            terminal->pid = -1;
            if (terminal->keyboard >= 0)
                close(terminal->keyboard);
            // Keeps the destructor from closing a descriptor number that may by then belong to
            // another file.
            terminal->keyboard = -1;
        }
        return true;
    }
};

class PageExamples : public ::testing::TestWithParam<const char *> {};

TEST_P(PageExamples, RunAsWritten) {
    std::string text = docs_readFile(std::string(KX_SOURCE_DIR) + "/" + GetParam());
    ASSERT_FALSE(text.empty()) << GetParam() << " is missing";
    std::vector<DocsStep> steps = docs_examples(text);
    // Directives without commands are not counted. Without this check a page that lost its markers
    // would pass, as run returns true for an empty list.
    size_t blocks = 0;
    for (const DocsStep &s : steps)
        blocks += s.commands.empty() ? 0 : 1;
    ASSERT_GT(blocks, 0u) << GetParam() << " has no examples between its markers";
    Examples examples(GetParam());
    EXPECT_TRUE(examples.run(steps));
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "doc/kxhost.md"
// becomes "doc_kxhost_md". Two pages must not map to the same name.
std::string pageName(const ::testing::TestParamInfo<const char *> &info) {
    std::string name;
    for (const char *c = info.param; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, PageExamples,
                         ::testing::Values("README.md", "doc/kxdecode.md", "doc/kxrender.md",
                                           "doc/kxreader.md", "doc/kxhost.md", "doc/commands.md",
                                           "doc/reading-limits.md", "doc/service-tests.md",
                                           "doc/legacy-protocol.md"),
                         pageName);

} // namespace
