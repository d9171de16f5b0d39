// Symbology names and identifier prefixes.
#include <gtest/gtest.h>

#include <cstring>

#include "format_fixture.h"

namespace {

// Exercises cdnrgoJob, which writes an identifier prefix and its length for a job, and cdnrgsJob,
// which writes a symbology name into the caller's buffer. A row gives the two symbology words, the
// modifier and the option bits, then the return value, prefix and modifier expected afterwards.
// Both calls can rewrite job.aimModifier, so it is an output as well as an input and must be set
// again before a job is reused.
struct PrefixCase {
    uint32_t symbology;
    uint32_t symbologyEx;
    int modifier;
    uint32_t options;
    int result;
    const char *prefix;
    int modifierAfter;
};

TEST(FormatPrefix, SchemesAndSymbologies) {
    // A return of 0 does not promise a prefix: DotCode under Wincnix gives 0 with an empty string.
    // The rows expect -1 when the symbology is missing or ambiguous and -2 when no scheme bit is
    // set.
    const PrefixCase cases[] = {
        // GS1-128 with a CC-A component: the composite row, modifier rewritten.
        {kSymCode128 | kSymCca, 0, '1', kTxPrefixAim, 0, "]e0", '0'},
        // The same under Verifone: the linear part's GS1-128 code.
        {kSymCode128 | kSymCca, 0, '1', kTxPrefixVerifone, 0, "K", '1'},
        // AIM and Verifone together: AIM wins, the composite keeps its modifier.
        {kSymCode128 | kSymCca, 0, '1', kTxPrefixAim | kTxPrefixVerifone, 0, "]C1", '1'},
        {kSymCode128, 0, '0', kTxPrefixAim, 0, "]C0", '0'},
        {kSymCode128, 0, '1', kTxPrefixNcr, 0, "", '1'},
        {kSymCode128, 0, '0', kTxPrefixNcr, 0, "f", '0'},
        {kSymCode128, 0, '1', kTxPrefixWincnix, 0, "P", '1'},
        {kSymCode128, 0, '0', kTxPrefixWincnix, 0, "K", '0'},
        // UPC-E sent as UPC-A.
        {kSymUpcE, 0, '0', kTxPrefixVerifone | kTxUpceAsUpca, 0, "A", '0'},
        {kSymUpcE, 0, '0', kTxPrefixAim | kTxUpceAsUpca, 0, "]E0", '0'},
        {kSymUpcE, 0, '0', kTxPrefixGilbarco, 0, "E0", '0'},
        {kSymUpcA, 0, '0', kTxPrefixNcr | kTxUpcaAsEan13, 0, "F", '0'},
        {kSymEan8, 0, '4', kTxPrefixWincnix | kTxEan8AsEan13, 0, "A", '4'},
        // DotCode: only AIM has a prefix.
        {kSymDotCode, 0, '1', kTxPrefixWincnix, 0, "", '1'},
        {kSymDotCode, 0, '1', kTxPrefixNcr2, 0, "", '1'},
        {kSymDotCode, 0, '1', kTxPrefixAim, 0, "]J1", '1'},
        {kSymQr, 0, '1', kTxPrefixVerifone, 0, "P01", '1'},
        // Extended word.
        {0, 1u << 1, '0', kTxPrefixNcr, 0, "a", '0'},
        {0, 1u << 23, '0', kTxPrefixAim, 0, "]R0", '0'},
        {0, 1u << 8, '0', kTxPrefixWincnix, 0, "H", '0'},
        {0, 1u << 3, '0', kTxPrefixVerifone, 0, "", '0'},
        // No single bit, no scheme.
        {0, 0, '0', kTxPrefixAim, -1, "", '0'},
        {kSymQr | kSymCode39, 0, '0', kTxPrefixAim, -1, "", '0'},
        {kSymQr, 0, '0', 0, -2, "", '0'},
    };
    for (const PrefixCase &c : cases) {
        FormatFixture f;
        FormatJob &job = f.make("DATA", c.symbology, c.modifier);
        job.symbologyEx = c.symbologyEx;
        job.transmitOptions = c.options;
        // The length 77 and the text "stale" are planted so that a call leaving them alone fails
        // the row. The rows returning -1 and -2 expect an empty prefix and length 0 too, so the
        // outputs must be cleared on failure.
        job.identifierPrefixLength = 77;
        std::strcpy(f.prefix, "stale");
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(cdnrgoJob(job), c.result);
        EXPECT_STREQ(f.prefix, c.prefix);
        EXPECT_EQ(job.identifierPrefixLength, static_cast<int32_t>(std::strlen(c.prefix)));
        EXPECT_EQ(job.aimModifier, c.modifierAfter);
    }
}

TEST(FormatPrefix, Names) {
    FormatFixture f;
    // Room for the longest name used here, "DataBarExpandedStacked": 22 characters plus the
    // terminating NUL.
    char name[23];
    FormatJob &job = f.make("D", kSymCode128 | kSymCca, '1');
    job.transmitOptions = kTxPrefixAim;
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "CCA");
    EXPECT_EQ(job.aimModifier, '0');

    // job is a reference, so this assigns through it and does not rebind it. The new job also
    // brings back modifier '1', which the call above turned into '0'.
    job = f.make("D", kSymCode128 | kSymCca, '1');
    job.transmitOptions = kTxPrefixVerifone;
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "Code128");

    // UPC-E is named UPC-A only while a scheme bit is set.
    job = f.make("D", kSymUpcE, '0');
    job.transmitOptions = kTxUpceAsUpca;
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "UPC-E");
    job.transmitOptions = kTxUpceAsUpca | kTxPrefixAim;
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "UPC-A");

    job = f.make("D", 0, '0');
    job.symbologyEx = 1u << 8;
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "Stright2of5");
    // Bit 23 of the main word is a different symbology from bit 23 of symbologyEx, which has the
    // AIM prefix "]R0" in the table above.
    job = f.make("D", 1u << 23, '0');
    EXPECT_EQ(cdnrgsJob(job, name), 0);
    EXPECT_STREQ(name, "DataBarExpandedStacked");
    EXPECT_EQ(std::strlen(name) + 1, 23u);

    // On failure the name buffer keeps its old content, unlike the prefix, which cdnrgoJob
    // empties.
    std::strcpy(name, "keep");
    job = f.make("D", 0, '0');
    EXPECT_EQ(cdnrgsJob(job, name), -1);
    EXPECT_STREQ(name, "keep");
}

} // namespace
