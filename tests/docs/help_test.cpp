// Each program's --help against its manual in doc/: the same options, the
// same kxhost steps and the same kxreader control commands, each list read
// from its source (the program's own help, the manual's list), so that a
// new option or command needs only its line in each.
#include <gtest/gtest.h>

#include <string>

#include "markdown_support.h"
#include "process_support.h"

namespace {

// Reads the same list from two places, a program's --help output and its manual, and compares them
// as sets of strings. help and manual fetch the texts, docs_helpEntries and docs_listEntries cut
// the entries out of them, and expectSameEntries reports what either side lacks. The last two
// tests give the readers fixed texts instead, so that a reader that skips or invents entries is
// noticed even while programs and manuals agree.
const std::string source = KX_SOURCE_DIR;
const std::string tools = KX_TOOLS_DIR;

std::string help(const std::string &program) {
    std::string out;
    // EXPECT, since GoogleTest's ASSERT macros need a function that returns void. After a failed
    // run the caller still goes on with whatever output there is.
    EXPECT_EQ(docs_run({tools + "/" + program, "--help"}, &out), 0) << program;
    return out;
}

std::string manual(const std::string &program) {
    std::string text = docs_readFile(source + "/doc/" + program + ".md");
    EXPECT_FALSE(text.empty()) << "doc/" << program << ".md is missing";
    return text;
}

// Both ways, each difference named.
void expectSameEntries(const std::set<std::string> &fromHelp,
                       const std::set<std::string> &fromManual, const std::string &what) {
    // Two empty sets would compare as equal, so a help list that could not be read must fail here.
    // An empty manual list shows up in the next check.
    EXPECT_FALSE(fromHelp.empty()) << what << ": --help lists none";
    EXPECT_EQ(docs_missing(fromHelp, fromManual), "")
        << what << " in --help but not in the manual's list";
    EXPECT_EQ(docs_missing(fromManual, fromHelp), "")
        << what << " in the manual's list but not in --help";
}

TEST(Manuals, EachProgramsHelpNamesItsUsageAndManual) {
    for (const char *program : {"kxdecode", "kxrender", "kxreader", "kxhost"}) {
        SCOPED_TRACE(program);
        std::string text = help(program);
        // rfind from position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(text.rfind(std::string("usage: ") + program + " ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string("Manual: doc/") + program + ".md\n"), std::string::npos);
        // The manual's synopsis is the usage line of --help.
        std::string usage = text.substr(7, text.find('\n') - 7);
        // The 7 is the length of "usage: ". For "usage: x [options]\n" the newline is at 18, so 11
        // characters remain: "x [options]". The four spaces before it are Markdown's indented
        // code, and the newline after it rules out a synopsis that goes on.
        EXPECT_NE(docs_section(manual(program), "## Synopsis").find("    " + usage + "\n"),
                  std::string::npos)
            << usage;
    }
}

TEST(Manuals, TheOptionsOfHelpAreTheManualsOptions) {
    for (const char *program : {"kxdecode", "kxrender", "kxreader", "kxhost"}) {
        SCOPED_TRACE(program);
        // docs_options keeps the entries that are options, so the commands and steps that the same
        // help lists do not count as missing from the manual's options.
        expectSameEntries(
            docs_options(docs_helpEntries(help(program))),
            docs_options(docs_listEntries(docs_section(manual(program), "## Options"))), "options");
    }
}

TEST(Manuals, KxreadersControlCommandsAreTheManualsList) {
    expectSameEntries(docs_helpEntries(help("kxreader"), "Control commands (--control, --script):"),
                      docs_listEntries(docs_section(manual("kxreader"), "## Control commands")),
                      "control commands");
}

TEST(Manuals, KxhostsStepsAreTheManualsList) {
    expectSameEntries(docs_helpEntries(help("kxhost"), "Steps:"),
                      docs_listEntries(docs_section(manual("kxhost"), "## Steps")), "steps");
}

// The readers of both lists on a help and a manual that differ: every
// difference is named, an entry continued on the next line included.
TEST(Manuals, TheComparisonNamesWhatOneListLacks) {
    // Holds the awkward cases: an entry whose description is on the next line, one with no
    // description, and an indented line after the blank line that ends the list.
    const std::string helpText = "usage: x [options]\n"
                                 "Options:\n"
                                 "  --json              one object a line\n"
                                 "  -v, --verbose       more\n"
                                 "Commands:\n"
                                 "  power-cycle         off and on\n"
                                 "  i2c nack ADDR [BYTE] | hold\n"
                                 "                      faults\n"
                                 "  image PATH\n"
                                 "\n"
                                 "  not-a-command       after the list\n";
    // The lower heading "### More" must not end the section, while "## Other" must, so `off`
    // belongs to the control commands and `image PATH` does not.
    const std::string manualText = "# x\n## Options\n"
                                   "- `--json`: one object a line\n"
                                   "- `--all`: every one\n"
                                   "## Control commands\n"
                                   "Text with `code` is no entry.\n"
                                   "- `power-cycle`: off and on\n"
                                   "- `i2c nack ADDR [BYTE] | hold`: faults\n"
                                   "### More\n"
                                   "- `off`: under a lower heading, still in the list\n"
                                   "## Other\n"
                                   "- `image PATH`: another list\n";
    std::set<std::string> commands = docs_helpEntries(helpText, "Commands:");
    std::set<std::string> listed =
        docs_listEntries(docs_section(manualText, "## Control commands"));
    // The whole result is compared, so a description line taken for an entry, or a list read past
    // its blank line, would show up here as an extra name.
    EXPECT_EQ(docs_missing(commands, listed), "image PATH");
    EXPECT_EQ(docs_missing(listed, commands), "off");
    std::set<std::string> options = docs_options(docs_helpEntries(helpText));
    std::set<std::string> manualOptions = docs_listEntries(docs_section(manualText, "## Options"));
    // The short and long form make one entry, so a manual has to write both just as the help does.
    EXPECT_EQ(docs_missing(options, manualOptions), "-v, --verbose");
    EXPECT_EQ(docs_missing(manualOptions, options), "--all");
}

// The examples' reader: blocks, what they print, directives before a block
// and alone, and a directive it cannot read.
TEST(Manuals, TheExamplesReaderTakesBlocksAndDirectives) {
    // A directive belongs to a block that follows it directly. Before another directive, or before
    // prose, it becomes a step of its own.
    const std::string page = "```sh\nnot run: before the examples\n```\n"
                             "<!-- examples -->\n"
                             "```sh\nkxdecode a.png\n```\n"
                             "```text\na.png: QRCode: A\n```\n"
                             "<!-- run: in reader; shows \"host port\" -->\n"
                             "```sh\nkxreader --image a.png\n```\n"
                             "<!-- run: in reader; type \"\\x01\\x18\\r\"; ends -->\n"
                             "<!-- run: shows \"say \\\"A\\\"\"; file t.txt; shows \"B\" -->\n"
                             "```sh\necho A\necho B\n```\n"
                             "<!-- run: in reader; ends -->\n"
                             "Prose between: the directive stands alone.\n"
                             "```sh\necho C\n```\n"
                             "<!-- run: wobble -->\n"
                             "<!-- /examples -->\n"
                             "```sh\nnot run: after\n```\n";
    std::vector<DocsStep> steps = docs_examples(page);
    // Four shell blocks between the markers, two directives standing alone and the unreadable one;
    // the blocks outside the markers add nothing.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].commands, "kxdecode a.png\n");
    EXPECT_EQ(steps[0].printed, std::vector<std::string>{"a.png: QRCode: A"});
    EXPECT_EQ(steps[1].terminal, "reader");
    EXPECT_EQ(steps[1].shows, std::vector<std::string>{"host port"});
    EXPECT_EQ(steps[2].commands, "");
    EXPECT_EQ(steps[2].terminal, "reader");
    // The page spells the keys as escapes, and the step holds the three bytes they stand for.
    EXPECT_EQ(steps[2].keys, "\x01\x18\r");
    EXPECT_TRUE(steps[2].ends);
    EXPECT_EQ(steps[3].commands, "echo A\necho B\n");
    EXPECT_EQ(steps[3].shows, (std::vector<std::string>{"say \"A\"", "B"}));
    EXPECT_EQ(steps[3].file, "t.txt");
    // No text block follows these commands, so nothing is expected of their output beyond the
    // directive's own texts.
    EXPECT_TRUE(steps[3].printed.empty());
    EXPECT_EQ(steps[4].commands, "");
    EXPECT_TRUE(steps[4].ends);
    EXPECT_EQ(steps[5].commands, "echo C\n");
    // The prose cut the block off from the directive above it, so it runs in the foreground and
    // not in the reader's terminal.
    EXPECT_EQ(steps[5].terminal, "");
    // A directive that cannot be read still yields a step, with the reason in it, so a misspelt
    // clause makes the page's run fail instead of being skipped.
    EXPECT_EQ(steps[6].error, "unknown clause \"wobble\"");
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(steps[i].error, "") << i;
}

} // namespace
