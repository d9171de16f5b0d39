// Commands made from pieces of the grammar (codes, actions, items, quotes,
// brackets, long tokens, control and high bytes, ETX), seeded, through the
// root handler and the raw input: answers stay well-formed XML with every
// value escaped, results are known error codes, the heap comes back to
// where it was, and a locked reader changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Norvane/configMgr/configUi.h"
#include "config_support.h"
#include "utils/mallocWrap.h"

using namespace configtest;

namespace {

// Vocabulary taken from the live database, so that most generated commands name real entries. An
// element of subs is a category and sub-category joined, ready to be used as a command prefix;
// params holds bare parameter names.
struct Codes {
    std::vector<std::string> cats, subs, params;
};

// Callback for configMgr_forEachParameter; ctx must point to a Codes. A prefix is compared just
// with the last one stored, which removes duplicates as long as the parameters of a sub-category
// are visited one after another.
void collectCodes(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    auto *c = static_cast<Codes *>(ctx);
    c->params.push_back(p->name);
    std::string s = std::string(cat->name) + sub->name;
    if (c->subs.empty() || c->subs.back() != s)
        c->subs.push_back(s);
}

std::string randomToken(std::mt19937 &rng, size_t maxLen) {
    // The same draws on every platform: no distribution of size_t.
    std::string t;
    // The + 1 makes maxLen itself reachable, and a length of 0 gives an empty token.
    size_t n = rng() % (maxLen + 1);
    for (size_t i = 0; i < n; ++i) {
        uint32_t k = rng() % 10;
        if (k < 6)
            t += char('0' + rng() % 75); // digits, letters, punctuation
        else if (k < 7)
            t += char(rng() % 32); // control bytes, NUL and ETX included
        else if (k < 8)
            t += char(0x80 + rng() % 128);
        else
            t += ",\"[]<&>-x "[rng() % 10];
    }
    return t;
}

// Of twenty draws, one gives a root command, one a raw token of up to 600 characters, and the
// other eighteen build prefix, action and up to three items. Changing the number or order of draws
// changes what a given seed produces.
std::string randomCommand(std::mt19937 &rng, const Codes &codes) {
    static const char *const roots[] = {"CFG",      "CFX",      "CFS", "CFC", "CFR",    "CFG[^CF]",
                                        "CFG[^PL]", "CFR[^AL]", "CFQ", "CF",  "CFLKXLK"};
    static const char actions[] = "GSPRXLCQTZ";
    static const char *const values[] = {"1",   "0",     "-1",         "0x1F",    "1F",
                                         "abc", "12abc", "4294967296", "\"A,B\"", "\"",
                                         "[x]", "[",     "UI",         "\"\r\n\""};
    uint32_t k = rng() % 20;
    if (k == 0)
        return roots[rng() % (sizeof roots / sizeof roots[0])];
    if (k == 1)
        return randomToken(rng, 600);
    std::string c;
    if (rng() % 8 == 0)
        c = codes.cats[rng() % codes.cats.size()] + randomToken(rng, 4);
    else
        c = codes.subs[rng() % codes.subs.size()];
    if (rng() % 10 == 0)
        c = c.substr(0, 2) + "ALLS";
    c += actions[rng() % 10];
    int items = int(rng() % 4);
    for (int i = 0; i < items; ++i) {
        // One separator in eight is doubled, which leaves an empty item between two real ones.
        if (i)
            c += rng() % 8 ? "," : ",,";
        c += codes.params[rng() % codes.params.size()];
        // Draws 2 and 3 add no value, so about half of the items are a bare parameter name.
        uint32_t v = rng() % 4;
        if (v == 0)
            c += values[rng() % (sizeof values / sizeof values[0])];
        else if (v == 1)
            c += randomToken(rng, rng() % 16 ? 12 : 600);
    }
    if (rng() % 16 == 0)
        c += '\x03';
    return c;
}

// Well-formed: tags, attributes name="value" with no raw '<', '&' or '"'
// in a value (entities only), and every element closed in order.
bool wellFormed(const std::string &x, std::string *why) {
    std::vector<std::string> open;
    size_t i = 0;
    // Expects at on the opening quote and, on success, leaves it just past the closing one.
    // Reading x[at] at the very end is allowed, as std::string yields a NUL there, which fails the
    // quote test.
    auto value = [&](size_t &at) {
        if (x[at] != '"')
            return false;
        ++at;
        while (at < x.size() && x[at] != '"') {
            if (x[at] == '<' || x[at] == '>')
                return false;
            if (x[at] == '&') {
                size_t semi = x.find(';', at);
                if (semi == std::string::npos)
                    return false;
                // Cuts out the entity with both its ends: for &lt; the semicolon is 3 past the
                // ampersand, so 4 characters are compared.
                std::string e = x.substr(at, semi - at + 1);
                if (e != "&quot;" && e != "&lt;" && e != "&gt;" && e != "&amp;")
                    return false;
                at = semi + 1;
                continue;
            }
            // The cast matters where char is signed: bytes from 0x80 up would otherwise be
            // negative.
            if (uint8_t(x[at]) < 32 || uint8_t(x[at]) > 126)
                return false;
            ++at;
        }
        if (at >= x.size())
            return false;
        ++at;
        return true;
    };
    while (i < x.size()) {
        if (x[i] != '<') {
            *why = "text outside tags at " + std::to_string(i);
            return false;
        }
        // An error element carries its text straight after the name, with no attribute name, so
        // the general tag parser below would reject it. 7 is the length of "<error=".
        if (x.compare(i, 7, "<error=") == 0) {
            size_t at = i + 7;
            if (!value(at) || x.compare(at, 2, "/>") != 0) {
                *why = "error text at " + std::to_string(i);
                return false;
            }
            i = at + 2;
            continue;
        }
        size_t j = i + 1;
        bool closing = x[j] == '/';
        if (closing)
            ++j;
        size_t nameEnd = j;
        while (nameEnd < x.size() && (isalnum(uint8_t(x[nameEnd]))))
            ++nameEnd;
        std::string name = x.substr(j, nameEnd - j);
        // Rejecting a name that runs to the end of the text lets the branches below read
        // x[nameEnd] as a real character.
        if (name.empty() || nameEnd >= x.size()) {
            *why = "bad tag at " + std::to_string(i);
            return false;
        }
        if (closing) {
            if (x[nameEnd] != '>' || open.empty() || open.back() != name) {
                *why = "bad close " + name;
                return false;
            }
            open.pop_back();
            i = nameEnd + 1;
        } else if (x[nameEnd] == '>') {
            open.push_back(name);
            i = nameEnd + 1;
        } else if (x[nameEnd] == ' ') {
            // A tag with a blank after its name must end in "/>", so it is not pushed on the
            // stack. For <FW /> the loop is skipped at once; for <FW MJ="1" /> it runs once and
            // the blank after the value is stepped over.
            size_t at = nameEnd + 1;
            while (at < x.size() && x.compare(at, 2, "/>") != 0) {
                size_t eq = at;
                while (eq < x.size() && isalnum(uint8_t(x[eq])))
                    ++eq;
                if (eq == at || eq >= x.size() || x[eq] != '=') {
                    *why = "bad attribute in " + name;
                    return false;
                }
                at = eq + 1;
                if (!value(at)) {
                    *why = "bad value in " + name;
                    return false;
                }
                while (at < x.size() && x[at] == ' ')
                    ++at;
            }
            if (at >= x.size()) {
                *why = "unclosed " + name;
                return false;
            }
            i = at + 2;
        } else {
            *why = "bad tag " + name;
            return false;
        }
    }
    // An empty answer gets here with nothing open and so counts as well-formed.
    if (!open.empty()) {
        *why = "open " + open.back();
        return false;
    }
    return true;
}

bool knownResult(int r) {
    // Codes without a text of their own are recognised by a string that starts with "Error"; a
    // positive result fails before the lookup.
    return r <= 0 && std::strncmp(getErrorCodeStr(r), "Error", 5) != 0;
}

size_t heapInUse() {
    return size_t(mallocWrap_getHeapInfo().mallocInfo.uordblks);
}

TEST(ConfigFuzz, GrammarPiecesNeverBreakTheDatabaseOrItsAnswers) {
    freshDatabase();
    configOwners_testReset();
    // Measured after the owners' reset, and compared after the same reset at the end, so both
    // readings are taken in the same state.
    size_t baseline = heapInUse();
    Codes codes;
    configMgr_forEachParameter(collectCodes, &codes);
    ConfigList *root = configMgr_getConfigMgr();
    for (list_head *n = root->configs.next; n != &root->configs; n = n->next)
        codes.cats.push_back(list_entry(n, ConfigList, item)->name);

    const char *seedText = std::getenv("CONFIG_FUZZ_SEED");
    // The fixed default makes runs repeatable; CONFIG_FUZZ_SEED takes a decimal number to try or
    // replay another sequence.
    std::mt19937 rng(seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : 20261214u);
    for (int i = 0; i < 20000; ++i) {
        std::string c = randomCommand(rng, codes);
        if (c.rfind("RDFB", 0) == 0 && c.find("VB3") != std::string::npos)
            c = "RDFBGVB"; // level 3 would silence every later answer
        int level = int(rng() % 4);
        int r = run(c, level);
        ASSERT_TRUE(knownResult(r)) << r << " for " << c;
        // A value "UI" opens a collection that takes every command as a
        // piece: closed again now and then.
        if (configUi_collecting() && rng() % 4 == 0) {
            ASSERT_EQ(run("UICNX", level), 0);
        }
        std::string why;
        ASSERT_TRUE(wellFormed(answer, &why)) << why << " for " << c << "\n" << answer;
        // One command in seven also goes through the raw input, framed by "++++" and a carriage
        // return. No result is checked here, but what it leaves allocated shows in the heap
        // comparison.
        if (i % 7 == 0) {
            std::string raw = "++++" + c + "\r";
            cmd_processRawData(reinterpret_cast<const uint8_t *>(raw.data()), uint32_t(raw.size()));
        }
    }
    // Without stored records (custom defaults would come back), the factory
    // reset frees every text the commands made.
    if (configUi_collecting()) {
        ASSERT_EQ(run("UICNX", 0), 0);
    }
    run("RDFBPVB0", 0);
    configStore_testReset();
    EXPECT_EQ(run("CFR", 0), 0);
    configOwners_testReset();
    EXPECT_EQ(heapInUse(), baseline);

    // Locked: nothing a listing shows changes.
    freshDatabase();
    run("CFG");
    std::string before = answer;
    // Locked after the first listing and unlocked before the second, so both are made under the
    // same conditions and can be compared as plain text.
    configMgr_testSetLocked(true);
    for (int i = 0; i < 5000; ++i) {
        std::string c = randomCommand(rng, codes);
        int r = run(c, int(rng() % 4));
        ASSERT_TRUE(knownResult(r)) << c;
    }
    configMgr_testSetLocked(false);
    run("CFG");
    EXPECT_EQ(answer, before);
    configMgr_testReset();
}

} // namespace
