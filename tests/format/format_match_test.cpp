// Data-match rules.
#include <gtest/gtest.h>

#include <string>

#include "format_fixture.h"

namespace {

// A single rule for every symbology: flags, ten '0', then the rule body.
std::string rule(const std::string &body, const char *flags = "00") {
    return flags + kAllSymbologies + body;
}

// A result of 1 means that the rule was carried out, even if nothing matched and a failure action
// supplied the output; the status tells which. A result of 0 is for rules that cannot be read.
struct MatchCase {
    const char *name;
    // The body may begin with conditions after ||, then has ! with the start and end of the search
    // range, then groups of a search pattern and an action. Positions count from 1: !4,, starts
    // behind the first dash of 12-34-56, and !,-3, leaves off the last three characters. Lengths
    // are hexadecimal, so $005010 admits 5 to 16.
    std::string config;
    // A star in a search pattern stands for one character, so a* on aaa replaces the first two and
    // leaves the third. A set such as #3039 limits it to a hexadecimal character range, here the
    // digits.
    std::string data;
    int result;
    // After a failed search the letter decides: A writes nothing, B the error text and the data, C
    // its text and the data, D its text alone. Without a letter, a failed search keeps the data
    // but a failed condition gives nothing.
    std::string output;
    // Tells the failures apart: 218 is the length, 277 the data condition and 219 a search that
    // found nothing.
    int32_t status;
};

TEST(FormatMatch, SingleRules) {
    const MatchCase cases[] = {
        {"replace all", rule("!,,|ABC^2XYZ"), "xxABCxx", 1, "XYZ", 100},
        {"not found", rule("!,,|ABC^2XYZ"), "xyz", 1, "xyz", 219},
        {"replace", rule("!,,|-^1+"), "12-34-56", 1, "12+34+56", 100},
        {"truncate", rule("!,,|-^4END"), "12-34-56", 1, "12END", 100},
        {"append", rule("!,,|-^3END"), "12-34-56", 1, "12-34-56END", 100},
        {"insert", rule("!,,|-^0PRE"), "12-34-56", 1, "PRE12-34-56", 100},
        {"keep range", rule("!,,|-^52,4,"), "12-34-56", 1, "2-3", 100},
        {"unchanged", rule("!,,|-^7"), "12-34-56", 1, "12-34-56", 100},
        {"empty text", rule("!,,|-^2"), "12-34-56", 1, "", 200},
        {"escaped search", rule("!,,|/2D^1/2F"), "12-34-56", 1, "12/34/56", 100},
        {"first match flag", rule("!,,|-^1+", "08"), "12-34-56", 1, "12+34-56", 100},
        {"search range", rule("!4,,|-^1+"), "12-34-56", 1, "12-34+56", 100},
        {"range end", rule("!,-3,|-^1+"), "12-34-56", 1, "12+34-56", 100},
        {"wildcard", rule("!,,|a*^1X"), "aaa", 1, "Xa", 100},
        {"wildcard set", rule("!,,|*#3039^1D"), "a1b22", 1, "aDbDD", 100},
        {"two wildcard sets", rule("!,,|**#4141#4242^1-"), "AAABAB", 1, "AA--", 100},
        {"no-match letter D", rule("!,,|Q^DNONE"), "12-34", 1, "NONE", 219},
        {"no-match letter C", rule("!,,|Q^CT:"), "12-34", 1, "T:12-34", 219},
        {"no-match letter B", rule("!,,|Q^B"), "12", 1, "<ERROR:Data_Not_Match> 12", 219},
        {"no-match letter A", rule("!,,|Q^A"), "12", 1, "", 219},
        {"chained groups", rule("!,,|-^1+|+^4E"), "12-34-56", 1, "12E", 100},
        {"letter A then group", rule("!,,|Q^A|-^1+"), "12-34-56", 1, "12+34+56", 100},
        {"moved range end", rule("!,5,|-^1--|-^1+"), "12-34-56", 1, "12++34-56", 100},
        {"no groups", rule("!,,"), "12", 1, "", 100},
        // Conditions.
        {"length ok", rule("||$008!,,|-^1+"), "12-34-56", 1, "12+34+56", 100},
        {"length fails", rule("||$008!,,|-^1+"), "12-34", 1, "", 218},
        {"length alternatives", rule("||$005$00A!,,|-^1+"), "1-345", 1, "1+345", 100},
        {"length alt 10", rule("||$005$00A!,,|-^1+"), "1-34567890", 1, "1+34567890", 100},
        {"length alt fails", rule("||$005$00A^C!,,|-^1+"), "1-3456", 1, "1-3456", 218},
        {"length range", rule("||$005010!,,|-^1+"), std::string(15, '-'), 1, std::string(15, '+'),
         100},
        {"length range fails", rule("||$005010!,,|-^1+"), std::string(17, '-'), 1, "", 218},
        {"digits only", rule("||*#3039!,,|1^1X"), "0123", 1, "0X23", 100},
        {"digits only fails", rule("||*#3039^Bx!,,|1^1X"), "01a3", 1,
         "<ERROR:Condition-Data_Not_Match> 01a3", 277},
        {"prefix", rule("||AB*!,,|B^1X"), "ABAB", 1, "AXAX", 100},
        {"prefix fails", rule("||AB*^DNO!,,|B^1X"), "BAB", 1, "NO", 277},
        {"prefix suffix set", rule("||A*Z#3039!,,|Z^1!"), "A12Z", 1, "A12!", 100},
        {"middle", rule("||A*-*Z#3039#3039!,,|-^1+"), "A1-2Z", 1, "A1+2Z", 100},
        {"middle set fails", rule("||A*-*Z#3039#3039!,,|-^1+"), "A1-xZ", 1, "", 277},
        {"alternatives", rule("||X*|*#3039!,,|1^1X"), "0123", 1, "0X23", 100},
        {"length and data", rule("||$004||*#3039!,,|1^1X"), "0123", 1, "0X23", 100},
        // Malformed rules.
        {"no bang", rule("|-^1+"), "12-34", 0, "", 202},
        {"bad range", rule("!0,,|-^1+"), "12-34", 0, "", 202},
        {"range beyond data", rule("!1,9,|-^1+"), "12-34", 0, "", 202},
        {"bad action", rule("!,,|-^x+"), "12-34", 0, "", 207},
        {"bad set", rule("!,,|*#303^1X"), "12-34", 0, "", 208},
        {"bad action range", rule("!,,|-^50,2,"), "12-34", 0, "", 202},
        {"condition without star", rule("||AB!,,|-^1+"), "AB-", 0, "", 278},
        {"odd set", rule("||*#303!,,|-^1+"), "12-34", 0, "", 278},
        {"two sets one star", rule("||A*#30393039#3039!,,|-^1+"), "A1", 0, "", 278},
        {"bad length", rule("||$0G8!,,|-^1+"), "12-34", 0, "", 201},
        {"bad length width", rule("||$0008!,,|-^1+"), "12-34", 0, "", 278},
        {"bad flags", rule("!,,|-^1+", "0G"), "12-34", 0, "", 201},
        {"missing", "", "12", 0, "", 204},
    };
    for (const MatchCase &c : cases) {
        // A new fixture for each case keeps output and status of one rule from reaching the next.
        FormatFixture f;
        FormatJob &job = f.make(c.data, kSymCode128, '0', c.config.c_str());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framthJob(job, *f.ws), c.result);
        EXPECT_EQ(f.output(), c.output);
        EXPECT_EQ(job.decodeStatus, c.status);
    }
}

TEST(FormatMatch, SymbologyOfSingleRule) {
    // The failure action stands before the !, so it also applies when the symbology is not covered
    // and the search never runs.
    std::string seg = "00" + selectorFor(kSymQr) + "^Dqr only!,,|-^1+";
    std::string cfg = withTable({seg});
    FormatFixture f;
    FormatJob &job = f.make("12-34", kSymCode128, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "qr only");
    EXPECT_EQ(job.decodeStatus, 217);
    // job is a reference, so this assigns to the job bound above and does not rebind it; the later
    // calls go on using the same fixture.
    job = f.make("12-34", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "12+34");
}

TEST(FormatMatch, Chains) {
    std::string only128 = "00" + selectorFor(kSymCode128) + "^Dfirst!,,|-^1+";
    // Accepts digits only and otherwise writes "second". For 0123 it replaces the 1 and gives
    // 0X23, the sign in the checks below that this rule was the one applied.
    std::string digits = "00" + kAllSymbologies + "||*#3039^Dsecond!,,|1^1X";
    // The & joins the rules into a chain that is tried in order.
    std::string cfg = withTable({only128, digits}, '&');
    FormatFixture f;
    // The first rule's selector excludes QR Code: the second applies.
    FormatJob &job = f.make("0123", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "0X23");
    EXPECT_EQ(job.decodeStatus, 100);
    // Both rules fail in their conditions: the second's failure action.
    job = f.make("ab", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "second");
    EXPECT_EQ(job.decodeStatus, 277);
    // The first rule matches Code 128.
    job = f.make("1-2", kSymCode128, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "1+2");

    // A rule whose search finds nothing hands on to the next.
    std::string search = "00" + kAllSymbologies + "!,,|Q^1X";
    cfg = withTable({search, digits}, '&');
    job = f.make("0123", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "0X23");
    // ...and after the last rule the last output stands (default letter C).
    cfg = withTable({digits, search}, '&');
    // The digits rule fails first, but its text "second" is not kept: the failed search that
    // follows decides the output.
    job = f.make("ab", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "ab");

    // A malformed rule is passed over.
    std::string bad = "00" + kAllSymbologies + "!0,,|-^1+";
    cfg = withTable({bad, digits}, '&');
    job = f.make("0123", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), "0X23");

    // A rule whose selector does not cover the symbology, last in the chain.
    cfg = withTable({digits, only128}, '&');
    job = f.make("ab", kSymQr, '0', cfg.c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    // The text and status of the last rule replace those of the failed digits rule before it.
    EXPECT_EQ(f.output(), "first");
    EXPECT_EQ(job.decodeStatus, 217);
}

TEST(FormatMatch, Bounds) {
    FormatFixture f;
    // 500 places are fine, the 501st stops the search.
    FormatJob &job = f.make(std::string(500, 'a'), kSymCode128, '0', rule("!,,|a^1b").c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    EXPECT_EQ(f.output(), std::string(500, 'b'));
    job = f.make(std::string(501, 'a'), kSymCode128, '0', rule("!,,|a^1b").c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, 210);
    // Too many places leave no output at all, unlike a full buffer, which leaves the original
    // data.
    EXPECT_EQ(job.formattedLength, 0);

    // Replacements that would pass the output buffer: the data unchanged.
    std::string data(400, 'a');
    // Every one of the 400 places would grow to 20 characters, 8000 in all.
    job = f.make(data, kSymCode128, '0', rule("!,,|a^1" + std::string(20, 'b')).c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    // The whole input is compared, so a partly replaced text would be noticed.
    EXPECT_EQ(f.output(), data);

    // A pattern or text longer than its 100-byte buffer.
    job = f.make("abc", kSymCode128, '0', rule("!,,|" + std::string(100, 'a') + "^1b").c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
    EXPECT_EQ(f.output(), "abc");
    // 99 characters are accepted where 100 are not. The pattern is not in the data, but a failed
    // search still returns 1.
    job = f.make("abc", kSymCode128, '0', rule("!,,|" + std::string(99, 'a') + "^1b").c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 1);
    // The same limit for the replacement text; here the pattern does occur, so the text is really
    // needed.
    job = f.make("abc", kSymCode128, '0', rule("!,,|b^1" + std::string(100, 'x')).c_str());
    EXPECT_EQ(framthJob(job, *f.ws), 0);
    EXPECT_EQ(job.decodeStatus, FmtStatusBufferFull);
}

} // namespace
