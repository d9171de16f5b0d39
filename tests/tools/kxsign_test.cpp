// kxsign's lock codes: known codes (digests worked out apart from this
// project), the forms, keys and seeds against the codes made from first
// principles, and refused arguments.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/lock_codes.h"

namespace {

// Runs the kxsign program through the shell and compares its exact stdout and exit status with the
// expected code. The helper drops stderr, so a refusal shows as empty output with a nonzero
// status. Arguments reach the shell as written, which is why a key with a space carries its own
// quotes.
std::string kxsign(const std::string &args, int *status) {
    return runCommandOutput(std::string(KXSIGN_PATH) + " " + args + " 2>/dev/null", status);
}

TEST(Kxsign, KnownLockCodes) {
    struct Case {
        const char *args;
        std::string code;
    };
    const Case cases[] = {
        {"lock 1234", "CFLKXLKpBb573c329c911e636f162f40ed21b9abd8eafa0bbqE"},
        {"lock 1234 RDTCSMD0",
         std::string("CFLKXLKpB221faaa65f1c0ce163b4c83d72a1356152a4de40qE\x03RDTCSMD0\x03\x04")},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that a status left unset cannot pass for the expected 0.
        int status = -1;
        EXPECT_EQ(kxsign(c.args, &status), c.code) << c.args;
        EXPECT_EQ(status, 0);
    }
}

TEST(Kxsign, FormsKeysAndSeeds) {
    struct Case {
        const char *args;
        std::string code;
    };
    // A hex escape runs on over every hex digit after it: "\x03R" ends at the R, but a command
    // starting with A to F or a digit would need a split literal.
    const Case cases[] = {
        {"unlock 87654321", lockcodes::code("XUK", "87654321")},
        {"reset 0000", lockcodes::code("XRK", "0000")},
        {"lock 1357 -k 'factory key' RDTCSMD0 RDTCST21",
         lockcodes::barcode("XLK", "1357", "\x03RDTCSMD0\x03RDTCST21\x03\x04", "factory key")},
        {"unlock 24680 --seed 66", lockcodes::code("XUK", "24680", "", "", 66)},
    };
    for (const Case &c : cases) {
        int status = -1;
        EXPECT_EQ(kxsign(c.args, &status), c.code) << c.args;
        EXPECT_EQ(status, 0);
    }
}

TEST(Kxsign, BadArgumentsAreRefused) {
    // Lengths 3 and 9 lie just outside the 4 and 8 digits accepted above.
    for (const char *args :
         {"", "lock", "lock 123", "lock 123456789", "lock 12a4", "reset 1234 CMD",
          "lock 1234 -s 256", "lock 1234 -s x", "sign2 1234", "lock 1234 -k"}) {
        int status = -1;
        EXPECT_EQ(kxsign(args, &status), "") << args;
        EXPECT_NE(status, 0) << args;
    }
    // A seed that would scramble into control characters.
    int status = -1;
    EXPECT_EQ(kxsign("lock 1234 -s 0", &status), "");
    EXPECT_EQ(status, 1);
}

} // namespace
