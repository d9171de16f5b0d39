// What the documentation tests read from the Markdown pages and from the
// programs' --help: the entries of a list (options, steps, control
// commands) and the runnable examples with their checks.
#pragma once

#include <set>
#include <string>
#include <vector>

// The whole file; "" when it cannot be read.
std::string docs_readFile(const std::string &path);

// The text under the heading line `heading` (e.g. "## Options") up to the
// next heading of the same or a higher level; "" when there is none.
std::string docs_section(const std::string &markdown, const std::string &heading);

// The entries of a Markdown list: the code at the start of every item that
// begins "- `" (e.g. "- `--json`: one JSON object" gives "--json").
std::set<std::string> docs_listEntries(const std::string &text);

// The entries of a --help text: each line indented by exactly two spaces
// gives its text up to the first two spaces in a row ("  --wait MS   quiet
// time" gives "--wait MS"). With `header`, only the lines from the line
// equal to it up to the next line that does not begin with a space.
std::set<std::string> docs_helpEntries(const std::string &help, const std::string &header = "");

// Only the entries that begin with '-' (command-line options).
std::set<std::string> docs_options(const std::set<std::string> &entries);

// The entries of `a` missing from `b`, joined by ", ".
std::string docs_missing(const std::set<std::string> &a, const std::set<std::string> &b);

// One step of a page's examples. Examples lie between the lines
// "<!-- examples -->" and "<!-- /examples -->". A fenced block of shell
// commands (```sh) runs; a fenced ```text block after it is what the
// commands print. A comment "<!-- run: CLAUSE; CLAUSE... -->" right above
// a shell block tells how it runs; with anything else below it, it is an
// action of its own:
//   in NAME      the block runs as terminal NAME: in the background, its
//                input a keyboard the test types on (alone: the action
//                goes to that terminal)
//   type "KEYS"  keys typed on the terminal (C escapes)
//   shows "TEXT" wait until TEXT shows in a terminal's output, or the
//                block's own, after this step began
//   file NAME    "shows" looks in the file NAME (a trace) instead
//   ends         wait until the terminal's commands end
struct DocsStep {
    std::string commands;             // the shell block; "" for an action alone
    std::string terminal;             // "in NAME"; "" runs in the foreground
    std::string keys;                 // "type"
    std::vector<std::string> shows;   // "shows", in order
    std::string file;                 // "file": where "shows" looks
    bool ends = false;                // "ends"
    std::vector<std::string> printed; // lines of the ```text block after it
    std::string error;                // a directive the test cannot read
};
std::vector<DocsStep> docs_examples(const std::string &markdown);

// The bytes of a C-escaped text (\r \n \t \\ \" \xHH); false for a broken
// escape.
bool docs_unescape(const std::string &text, std::string *bytes);
