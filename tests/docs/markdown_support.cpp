/*
 * Picks what the documentation tests need out of Markdown pages and --help text by looking at how
 * lines begin, without a full Markdown parser. Most functions cut their input into lines and scan
 * them from top to bottom; docs_options and docs_missing work on sets such as the list readers
 * return. docs_examples passes its run comments to readDirective, which takes quoted texts through
 * quoted and then docs_unescape. A directive that cannot be read does not stop the scan: its
 * message travels in the step's error field.
 */
#include "markdown_support.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The space after the '#' run is required: "## Options" gives 2, while "##Options" and a bare "##"
// give 0. So does an indented line, since counting starts at the first character.
size_t headingLevel(const std::string &line) {
    size_t n = 0;
    while (n < line.size() && line[n] == '#')
        ++n;
    return n > 0 && n < line.size() && line[n] == ' ' ? n : 0;
}

// A quoted text at `at` (after its opening quote): its content up to the
// closing quote, escapes kept; `at` moves past the closing quote.
bool quoted(const std::string &s, size_t *at, std::string *out) {
    out->clear();
    for (size_t i = *at; i < s.size(); ++i) {
        // Takes the escaped character along with its backslash, so the quote in \" does not end
        // the text. The pair stays as written because docs_unescape decodes it afterwards.
        if (s[i] == '\\' && i + 1 < s.size()) {
            *out += s[i];
            *out += s[++i];
        } else if (s[i] == '"') {
            *at = i + 1;
            return true;
        } else {
            *out += s[i];
        }
    }
    return false;
}

// Reads the clauses of a "run:" directive into `step`.
void readDirective(const std::string &text, DocsStep *step) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ';'))
            ++at;
        if (at >= text.size())
            break;
        size_t wordEnd = text.find_first_of(" ;", at);
        std::string word =
            text.substr(at, wordEnd == std::string::npos ? std::string::npos : wordEnd - at);
        at = wordEnd == std::string::npos ? text.size() : wordEnd;
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (word == "ends") {
            step->ends = true;
        } else if (word == "in" || word == "file") {
            // A name ends at the next space or ';'. In "in ; ends" the cursor already stands on
            // the ';', so the name is empty and the error is set, but reading goes on with the
            // next clause.
            size_t end = text.find_first_of(" ;", at);
            std::string name =
                text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end;
            (word == "in" ? step->terminal : step->file) = name;
            if (name.empty())
                step->error = "\"" + word + "\" needs a name";
        } else if (word == "type" || word == "shows") {
            std::string value, bytes;
            // The order matters: ++at steps over the opening quote before quoted reads, and quoted
            // must fill value before docs_unescape decodes it.
            if (at >= text.size() || text[at] != '"' || !(++at, quoted(text, &at, &value)) ||
                !docs_unescape(value, &bytes)) {
                step->error = "\"" + word + "\" needs a quoted text";
                return;
            }
            // Repeated "type" clauses join into one run of keys, while each "shows" stays a text
            // of its own.
            if (word == "type")
                step->keys += bytes;
            else
                step->shows.push_back(bytes);
        } else {
            step->error = "unknown clause \"" + word + "\"";
            return;
        }
    }
}

} // namespace

std::string docs_readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string docs_section(const std::string &markdown, const std::string &heading) {
    std::vector<std::string> all = lines(markdown);
    size_t level = headingLevel(heading);
    std::string text;
    bool inside = false;
    for (const std::string &line : all) {
        size_t l = headingLevel(line);
        // For "## Options" the level is 2, so a "###" line stays in the section and a "##" or "#"
        // line ends it. A `heading` without '#' has level 0, which no line can end, so the text
        // runs to the end of the page.
        if (inside && l > 0 && l <= level)
            break;
        if (inside)
            text += line + "\n";
        else if (trim(line) == heading)
            inside = true;
    }
    return text;
}

std::set<std::string> docs_listEntries(const std::string &text) {
    std::set<std::string> out;
    for (const std::string &line : lines(text)) {
        if (line.rfind("- `", 0) != 0)
            continue;
        // Searching from 3 skips the opening "- `": in "- `--json`: x" the closing backquote is at
        // 9, which leaves 6 characters. An item without one is left out.
        size_t end = line.find('`', 3);
        if (end != std::string::npos)
            out.insert(line.substr(3, end - 3));
    }
    return out;
}

std::set<std::string> docs_helpEntries(const std::string &help, const std::string &header) {
    std::set<std::string> out;
    bool inside = header.empty();
    bool seen = false;
    for (const std::string &line : lines(help)) {
        if (!header.empty()) {
            // Only the first line equal to the header opens the block; `seen` keeps a repeat from
            // opening it again.
            if (!seen && line == header) {
                inside = seen = true;
                continue;
            }
            if (inside && (line.empty() || line[0] != ' '))
                inside = false;
        }
        if (!inside || line.size() < 3 || line[0] != ' ' || line[1] != ' ' || line[2] == ' ')
            continue;
        // In "  --wait MS   quiet" the gap is found at 11, so 9 characters are taken. Without a
        // gap find gives npos, and npos - 2 still exceeds any line, so the whole rest is taken.
        std::string entry = line.substr(2, line.find("  ", 2) - 2);
        out.insert(trim(entry));
    }
    return out;
}

std::set<std::string> docs_options(const std::set<std::string> &entries) {
    std::set<std::string> out;
    for (const std::string &e : entries)
        if (!e.empty() && e[0] == '-')
            out.insert(e);
    return out;
}

std::string docs_missing(const std::set<std::string> &a, const std::set<std::string> &b) {
    std::string text;
    for (const std::string &e : a)
        if (!b.count(e))
            text += (text.empty() ? "" : ", ") + e;
    return text;
}

std::vector<DocsStep> docs_examples(const std::string &markdown) {
    std::vector<DocsStep> steps;
    std::vector<std::string> all = lines(markdown);
    bool inside = false;
    // Holds a directive until its shell block is reached. It is set only when that block is known
    // to come next, so it cannot slip to a later one.
    DocsStep pending;
    bool havePending = false;
    for (size_t i = 0; i < all.size(); ++i) {
        std::string line = trim(all[i]);
        if (line == "<!-- examples -->") {
            inside = true;
            continue;
        }
        if (line == "<!-- /examples -->") {
            inside = false;
            continue;
        }
        if (!inside)
            continue;
        if (line.rfind("<!-- run:", 0) == 0) {
            DocsStep step;
            size_t end = line.rfind("-->");
            if (end == std::string::npos || end < 9)
                step.error = "a directive ends with -->";
            else
                readDirective(trim(line.substr(9, end - 9)), &step);
            // It tells how the block right below it runs; with anything
            // else below it, it is an action of its own.
            size_t next = i + 1;
            while (next < all.size() && trim(all[next]).empty())
                ++next;
            if (next < all.size() && trim(all[next]) == "```sh") {
                pending = step;
                havePending = true;
            } else {
                steps.push_back(step);
            }
            continue;
        }
        if (line.rfind("```", 0) != 0)
            continue;
        std::string language = trim(line.substr(3));
        std::vector<std::string> body;
        // Leaves i on the closing fence, which the outer ++i then passes; without one the block
        // runs to the end of the page. Blocks in other languages are read through too, so their
        // lines are not taken for directives.
        for (++i; i < all.size() && trim(all[i]).rfind("```", 0) != 0; ++i)
            body.push_back(all[i]);
        if (language == "sh") {
            DocsStep step = havePending ? pending : DocsStep{};
            havePending = false;
            for (const std::string &b : body)
                step.commands += b + "\n";
            // From here the step collects the ```text blocks that follow, until another step is
            // pushed. A text block whose latest step has no commands is dropped.
            steps.push_back(step);
        } else if (language == "text" && !steps.empty() && !steps.back().commands.empty()) {
            for (const std::string &b : body)
                steps.back().printed.push_back(b);
        }
    }
    return steps;
}

bool docs_unescape(const std::string &text, std::string *bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *bytes += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'r':
            *bytes += '\r';
            break;
        case 'n':
            *bytes += '\n';
            break;
        case 't':
            *bytes += '\t';
            break;
        case '\\':
        case '"':
            *bytes += text[i];
            break;
        case 'x': {
            // Exactly two digits are read, so "\x411" gives 'A' and then '1'. Checking both first
            // keeps std::stoi from throwing, and the casts keep bytes above 127 from reaching
            // isxdigit as negative values.
            if (i + 2 >= text.size() || !std::isxdigit(uint8_t(text[i + 1])) ||
                !std::isxdigit(uint8_t(text[i + 2])))
                return false;
            *bytes += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}
