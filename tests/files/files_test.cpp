// File commands and signature checks on a reader with its settings store
// and a mounted file-system volume: transfers (RD FS, then RD FD), names
// from the host, firmware packages, raw and application images, scripts,
// the post-upgrade script and the signature checks behind them. Signed
// scripts and images come from kxsign with the key pairs of tests/keys.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "../config/config_support.h"
#include "Norvane/crypt/crypt.h"
#include "Norvane/storage/fileCommands.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/flashMgr.h"
#include "Norvane/url/url.h"
#include "kxerrors.h"
#include "sim.h"
#include "support/flash_volume.h"
#include "support/signing.h"

using namespace configtest;

namespace {

// CRC-16 with polynomial 0x1021 and initial value 0, bit by bit.
uint16_t crc16(const std::string &data) {
    // Starts at 0 and is returned without a final XOR; the test of a zero CRC depends on both.
    uint16_t crc = 0;
    for (unsigned char c : data) {
        // The byte enters at the top of the register, and the eight shifts below work it out
        // through bit 15.
        crc ^= uint16_t(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::string be16(uint16_t v) {
    // Braces build the string from its two characters; with parentheses the first value would be
    // taken as a repeat count.
    return std::string{char(v >> 8), char(v & 0xFF)};
}

std::string be32(uint32_t v) {
    return be16(uint16_t(v >> 16)) + be16(uint16_t(v));
}

// A firmware image the settings store takes: "VRON" at byte 32.
std::string firmwareImage(uint32_t size) {
    // The size must be at least 36, because the mark is copied over bytes 32 to 35 whatever the
    // length.
    std::string img(size, '\0');
    // i * 13 alone repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte blocks
    // differ, so a block written to the wrong place shows up in a comparison. The whole pattern
    // repeats after 64 KB.
    for (uint32_t i = 0; i < size; ++i)
        img[i] = char(i * 13 + (i >> 8));
    std::memcpy(img.data() + 32, "VRON", 4);
    return img;
}

// Package building.
std::string packageHeader(uint8_t maxChipRev = 9) {
    // Twelve bytes in all. The zeros are added as characters or counted strings because a literal
    // would end at its first zero. The package tests rely on these positions: byte 0 starts the
    // mark, byte 3 is the format, and the first entry begins at byte 12.
    return std::string("VF") + '\0' + '\x01' + std::string(3, '\0') + '\x01' + '\x02' +
           char(maxChipRev) + '\x02' + '\x05';
}

// An 18-byte entry header, then the payload. The length is big-endian in bytes 8 to 11 and the CRC
// is in bytes 12 and 13. A checksum of -1 means the right one is computed; any value from 0 up is
// written as given, which is how a wrong one is made.
std::string entry(const std::string &payload, int checksum = -1) {
    // The CRC leaves out the first two payload bytes, so a payload shorter than two bytes makes
    // substr throw.
    uint16_t crc = checksum >= 0 ? uint16_t(checksum) : crc16(payload.substr(2));
    return be16(1) + be16(0) + be32(0x10000) + be32(uint32_t(payload.size())) + be16(crc) +
           be32(0) + payload;
}

// Payload of a named file: type, a zero, the path with its terminating zero, then the data. For
// type 2, "fs/a.txt" and "AAAA" that is 1 + 1 + 8 + 1 + 4 = 15 bytes, of which entry() checksums
// the last 13.
std::string named(uint8_t type, const std::string &path, const std::string &data) {
    return std::string(1, char(type)) + '\0' + path + '\0' + data;
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        fileCommands_testReset();
        crypt_testReset();
        freshDatabase();
        fileCommands_init();
        crypt_init();
        flashvolume::mountFresh();
        // Cleared last, so that searches of console() find only what the test itself caused.
        sim_clearDebugOutput();
    }
    void TearDown() override {
        fileCommands_testReset();
        crypt_testReset();
        configMgr_testReset();
    }
    // The transfer of one file: its RD FS parameters, then RD FD.
    int transfer(int format, const std::string &name, const std::string &data, int crc = -2) {
        // A crc of -2 stands for the data's own CRC; any other value is sent as it is, even -1.
        // For "a.js" holding print('a'); the command is RDFSXFM2,SZ11,CR and the CRC, then
        // FN"a.js". An empty name leaves FN out, as the raw images do.
        std::string fs = "RDFSXFM" + std::to_string(format) + ",SZ" + std::to_string(data.size()) +
                         ",CR" + std::to_string(crc == -2 ? crc16(data) : crc);
        if (!name.empty())
            fs += ",FN\"" + name + "\"";
        // A refused RD FS ends the transfer before any data is sent, so an error returned from
        // here may come from either command.
        int r = run(fs, 0);
        if (r != 0)
            return r;
        // The data follows the command unquoted and may hold any byte, zeros included, so its
        // length has to come from the string and not from a terminator.
        return run("RDFD" + data, 0);
    }
    static std::string console() { return sim_debugOutput(); }
    static uint32_t norOps() { return sim_flashOps(simFlashNor); }
    // A script run from a buffer of its own.
    static int script(const std::string &text) {
        // The text is copied because the call takes a writable buffer. The copy has no terminating
        // zero, so the length passed is the only mark of its end.
        std::vector<char> buf(text.begin(), text.end());
        return processKxccsFile(buf.data(), uint32_t(buf.size()));
    }
    static std::string readSetting(const std::string &command) {
        // The result of run is dropped: callers judge by the text left in the shared answer, which
        // the next command may replace.
        run(command, 1);
        return answer;
    }
};

// ---- signature checks ------------------------------------------------------

TEST_F(Files, SignedScriptsRunStrippedAndAnyChangeIsRefused) {
    const std::string text = "reader.beep();\n// end\n";
    const std::string good = signing::sign("script", text);
    // The tests below step past this 18-character opening by fixed offsets, so there is no point
    // in going on if it differs.
    ASSERT_EQ(good.compare(0, 18, "//jsSignatureStart"), 0);
    struct Case {
        const char *what;
        std::string input;
        Crypt_Result result;
    };
    std::string textChanged = good;
    // The third byte from the end is the n of "end", which becomes an o. Only a comment in the
    // script changes, and it must still be refused.
    textChanged[textChanged.size() - 3] ^= 1;
    // A byte of the block written as itself (no escape near it).
    std::string blockChanged = good;
    // Beginning two bytes into the block keeps both looks back, at raw - 1 and raw - 2, inside the
    // block.
    size_t raw = 20;
    while (!std::isalnum(uint8_t(good[raw])) || good[raw - 1] == '%' || good[raw - 2] == '%')
        ++raw;
    // One letter or digit replaces another, so the block keeps its length and its escapes, and
    // only the signature's value is wrong.
    blockChanged[raw] = good[raw] == 'A' ? 'B' : 'A';
    // The results tell two failures apart: a block that reads well but does not match, and one
    // that cannot be read. Cut at 100, the input has 82 characters after the opening, too few for
    // 128 block bytes even at one character each.
    std::vector<Case> cases = {
        {"signed", good, crypt_ok},
        {"one text byte changed", textChanged, crypt_invalidSignature},
        {"one block byte changed", blockChanged, crypt_invalidSignature},
        {"a byte more than signed", good + " ", crypt_invalidSignature},
        {"a byte less than signed", good.substr(0, good.size() - 1), crypt_invalidSignature},
        {"signed with an unknown key", signing::sign("script", text, "other"),
         crypt_invalidSignature},
        {"cut inside the block", good.substr(0, 100), crypt_invalidData},
    };
    for (Case &c : cases) {
        size_t outLen = 0;
        // The script is stripped in place, which is why the cases are not const: on success the
        // buffer starts with the bare text and outLen is its length.
        EXPECT_EQ(crypt_decryptJavaScript(c.input.data(), c.input.size(), &outLen), c.result)
            << c.what;
        // The string object keeps its old size after stripping, so only its first outLen
        // characters are compared.
        if (c.result == crypt_ok) {
            EXPECT_EQ(std::string(c.input.data(), outLen), text) << c.what;
        }
    }
    // This check takes const data and strips nothing; good is still whole because the cases worked
    // on copies.
    EXPECT_TRUE(crypt_validJavaScriptFile(good.data(), good.size()));
    EXPECT_FALSE(crypt_validJavaScriptFile(textChanged.data(), textChanged.size()));
}

TEST_F(Files, TheBlockMayBeWrittenRawOrAsHexEscapes) {
    const std::string text = "print('x');";
    const std::string good = signing::sign("script", text);
    // The same block with every byte as %XX.
    size_t header = 18, at = header;
    std::string escaped = good.substr(0, header);
    // The block is 128 bytes, each taking one character when raw or three as an escape. The loop
    // therefore counts bytes while `at` moves by characters, and ends on the first character after
    // the block.
    for (int item = 0; item < 128; ++item) {
        unsigned byte;
        if (good[at] == '%') {
            byte = unsigned(url_hexVal(good[at + 1]) * 16 + url_hexVal(good[at + 2]));
            at += 3;
        } else {
            byte = uint8_t(good[at]);
            at += 1;
        }
        char hex[4];
        // Even items get upper-case digits and odd ones lower-case, so both spellings are tried:
        // 0xAB becomes %AB or %ab. Three characters and the terminator fill hex exactly.
        std::snprintf(hex, sizeof hex, item % 2 ? "%%%02x" : "%%%02X", byte);
        escaped += hex;
    }
    escaped += good.substr(at);
    // If the signing tool already wrote each byte this way, the two inputs would be equal and the
    // test would show nothing new.
    ASSERT_NE(escaped, good);
    size_t outLen = 0;
    EXPECT_EQ(crypt_decryptJavaScript(escaped.data(), escaped.size(), &outLen), crypt_ok);
    EXPECT_EQ(std::string(escaped.data(), outLen), text);
}

TEST_F(Files, UnsignedScriptsRunOnlyWhileAllowed) {
    std::string text = "print('plain');";
    size_t outLen = 0;
    EXPECT_EQ(readSetting("JSPMGUS"), "<JS><PM US=\"1\" /></JS>");
    EXPECT_EQ(crypt_decryptJavaScript(text.data(), text.size(), &outLen), crypt_ok);
    // With no signature to strip, the text comes back at its full length.
    EXPECT_EQ(outLen, text.size());
    ASSERT_EQ(run("JSPMPUS0", 0), 0);
    EXPECT_EQ(crypt_decryptJavaScript(text.data(), text.size(), &outLen), crypt_invalidSignature);
    // Refused as a whole: the setting read next is still 1, so the command in the script did not
    // run.
    EXPECT_EQ(script("RDTCPMD0"), ERR_INVAL);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"1\" /></RD>");
    // A signed script still runs.
    std::string good = signing::sign("script", "RDTCPMD0\n");
    // The same command now takes effect from a signed script while unsigned ones are still
    // refused.
    EXPECT_EQ(script(good), 0);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
}

TEST_F(Files, UpgradeImagesVerifyOnlyWhenTheySignExactlyThePayload) {
    const std::string img = firmwareImage(4096);
    const std::string good = signing::sign("image", img);
    size_t at = 0;
    // Returns 0 when the signature verifies and 1 when it does not, and sets `at` to the offset
    // where the payload begins.
    ASSERT_EQ(crypt_verifyUpgrade(reinterpret_cast<const uint8_t *>(good.data()), good.size(), &at),
              0);
    EXPECT_EQ(good.substr(at), img);
    std::string altered = good;
    // The payload is the last 4096 bytes, so a place 100 from the end is well inside it.
    altered[good.size() - 100] ^= 0x40;
    // One changed bit, one byte more, one byte less, another key, and an image with no signature
    // at all.
    std::vector<std::string> refused = {altered, good + "x", good.substr(0, good.size() - 1),
                                        signing::sign("image", img, "other"), img};
    for (const std::string &r : refused) {
        EXPECT_EQ(crypt_verifyUpgrade(reinterpret_cast<const uint8_t *>(r.data()), r.size(), &at),
                  1);
    }
}

TEST_F(Files, TheSettingsStoresKeyReplacesTheBuildsKey) {
    const std::string text = "print(1);";
    std::string byOther = signing::sign("script", text, "other");
    std::string byBuild = signing::sign("script", text);
    // Checked before the key is stored, so that the acceptance below can only come from the write.
    EXPECT_FALSE(crypt_validJavaScriptFile(byOther.data(), byOther.size()));
    std::string key = signing::publicKey("other");
    ASSERT_EQ(flashMgr_write(flashType_rsaPubKey, reinterpret_cast<const uint8_t *>(key.data()),
                             uint32_t(key.size())),
              0);
    EXPECT_TRUE(crypt_validJavaScriptFile(byOther.data(), byOther.size()));
    // The stored key is used instead of the built-in one, not beside it: what verified by the
    // build's key no longer does.
    EXPECT_FALSE(crypt_validJavaScriptFile(byBuild.data(), byBuild.size()));
}

TEST_F(Files, HashesAgainstKnownDigests) {
    // SHA-1 and MD5 of "abc" (FIPS 180, RFC 1321).
    const uint8_t abcSha1[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    const auto *abc = reinterpret_cast<const uint8_t *>("abc");
    EXPECT_TRUE(crypt_validateBarcodeData(abc, abcSha1, 3, 40));
    uint8_t wrong[20];
    std::memcpy(wrong, abcSha1, 20);
    // Only the last byte differs, so a comparison that stopped short of all 20 bytes would wrongly
    // accept it.
    wrong[19] ^= 1;
    EXPECT_FALSE(crypt_validateBarcodeData(abc, wrong, 3, 40));
    uint8_t out[20];
    size_t outLen = sizeof out;
    ASSERT_TRUE(crypt_hashMemory(abc, 3, out, &outLen));
    EXPECT_EQ(std::memcmp(out, abcSha1, 20), 0);

    flashvolume::write("abc.txt", "abc");
    // Room for the 32 hex digits of an MD5 and their terminator.
    char hex[40] = {};
    EXPECT_EQ(crypt_md5_hashFileByName("abc.txt", hex, sizeof hex), crypt_hash_ok);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    // Longer than one read piece: MD5 of 3000 'a's.
    flashvolume::write("long.txt", std::string(3000, 'a'));
    EXPECT_EQ(crypt_md5_hashFileByName("long.txt", hex, sizeof hex), crypt_hash_ok);
    // hex still held the digest of "abc" before the call, so a difference shows that a new digest
    // was written.
    EXPECT_STRNE(hex, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(crypt_md5_hashFileByName("none.txt", hex, sizeof hex), crypt_hash_fileNotFound);
    EXPECT_EQ(url_hexVal('G'), -1);
    EXPECT_EQ(url_hexVal('f'), 15);
    EXPECT_EQ(url_hexVal('A'), 10);
}

// ---- transfers -------------------------------------------------------------

TEST_F(Files, AFileTransferStoresTheFileAfterItsSizeAndCrc) {
    ASSERT_EQ(transfer(2, "a.js", "print('a');"), 0);
    EXPECT_EQ(flashvolume::read("a.js"), "print('a');");
    struct Case {
        const char *what;
        std::string data;
        int size; // told size (-1: the data's)
        int crc;  // told CRC (-2: the data's)
        int result;
    };
    // Data whose CRC is 0: its own CRC appended (big-endian).
    std::string zero = "zero crc";
    // Feeding a CRC back, high byte first, cancels the register. With 0xABCD in it, the byte 0xAB
    // leaves 0x00CD, eight shifts without a carry make 0xCD00, and the byte 0xCD leaves 0.
    zero += be16(crc16(zero));
    ASSERT_EQ(crc16(zero), 0);
    // The last two cases belong together: a told CRC of 0 is a real value and must be accepted
    // when it matches, while -1 is refused.
    const Case cases[] = {
        {"size told too small", "abcdef", 5, -2, ERR_SIZE},
        {"size told too large", "abcdef", 7, -2, ERR_SIZE},
        {"wrong CRC", "abcdef", -1, int(crc16("abcdef") ^ 1), ERR_CRC},
        {"no CRC told", "abcdef", -1, -1, ERR_CRC},
        {"CRC 0 of data whose CRC is 0", zero, -1, 0, 0},
    };
    for (const Case &c : cases) {
        // Each case starts without b.txt, so finding it afterwards means this case stored it.
        fileSystem_eraseAllFiles();
        int size = c.size >= 0 ? c.size : int(c.data.size());
        int crc = c.crc == -2 ? crc16(c.data) : c.crc;
        // RD FS accepts even a wrong size or CRC, since there is no data yet to hold against them;
        // the error comes from RD FD. The command is written out here because transfer() always
        // tells the true size.
        ASSERT_EQ(
            run("RDFSXFM2,SZ" + std::to_string(size) + ",CR" + std::to_string(crc) + ",FN\"b.txt\"",
                0),
            0)
            << c.what;
        EXPECT_EQ(run("RDFD" + c.data, 0), c.result) << c.what;
        // A refused transfer must leave no file behind, not even a partial one.
        EXPECT_EQ(flashvolume::exists("b.txt"), c.result == 0) << c.what;
    }
}

TEST_F(Files, NamesFromTheHostAreCheckedBeforeAnyFileIsTouched) {
    // Two of the refused names exist beforehand, so that a command which erased or overwrote them
    // would be noticed at the end.
    flashvolume::write(".error.log", "kept");
    flashvolume::write("settings_a", "kept");
    const char *refused[] = {"../a",       "a/b",         "a\\b",
                             "..",         "b..c",        ".postUpgrade.kxccs",
                             ".error.log", ".update.log", ".settings.txt",
                             "trash.txt",  "settings_a",  ".log3",
                             "a\tb"};
    // Each name goes through every command that takes one, since a check missing from a single
    // command would be enough to reach the file.
    for (const char *name : refused) {
        EXPECT_FALSE(fileCommands_isSafeName(name, false)) << name;
        EXPECT_EQ(transfer(2, name, "data"), ERR_INVAL) << name;
        EXPECT_EQ(run(std::string("STFSXRM") + name, 0), ERR_INVAL) << name;
        EXPECT_EQ(run(std::string("STFSXRD") + name, 0), ERR_INVAL) << name;
        EXPECT_EQ(run(std::string("STFSXCF") + name, 0), ERR_INVAL) << name;
        EXPECT_EQ(run(std::string("RDFSXFN\"") + name + "\"", 0), ERR_INVAL) << name;
    }
    EXPECT_FALSE(fileCommands_isSafeName(std::string(256, 'a').c_str(), false));
    EXPECT_FALSE(fileCommands_isSafeName("", false));
    // The limit is 255 characters: this length passes, and the 256 above does not.
    EXPECT_TRUE(fileCommands_isSafeName(std::string(255, 'a').c_str(), false));
    // Close to the refused .log3, yet allowed: beginning with ".log" is not enough to be refused.
    EXPECT_TRUE(fileCommands_isSafeName(".logs.txt", false));
    // The second argument admits the post-upgrade script, which is among the refused names above
    // when it is false.
    EXPECT_TRUE(fileCommands_isSafeName(".postUpgrade.kxccs", true));
    EXPECT_EQ(flashvolume::read(".error.log"), "kept");
    EXPECT_EQ(flashvolume::read("settings_a"), "kept");
    EXPECT_FALSE(flashvolume::exists("..") || flashvolume::exists("a"));
    // A name of the host's own works for the same commands.
    flashvolume::write("c.txt", "crc me");
    // One command computes the CRC and the next reads it back, so their order matters.
    ASSERT_EQ(run("STFSXCFc.txt", 0), 0);
    ASSERT_EQ(run("STFSGGC", 1), 0);
    char expected[48];
    // The 16-bit CRC is shown padded to eight digits: 0x1a2b would read 0x00001a2b.
    std::snprintf(expected, sizeof expected, "<ST><FS GC=\"0x%08x\" /></ST>", crc16("crc me"));
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(run("STFSXRMc.txt", 0), 0);
    EXPECT_FALSE(flashvolume::exists("c.txt"));
}

TEST_F(Files, WhileLockedTransfersAreRefused) {
    configMgr_testSetLocked(true);
    EXPECT_EQ(run("RDFSXFM2", 0), ERR_LOCKED);
    EXPECT_EQ(run("RDFDabc", 0), ERR_LOCKED);
    // The checks above are EXPECT and not ASSERT, so this line is reached even when one fails and
    // the lock is not left set.
    configMgr_testSetLocked(false);
}

TEST_F(Files, ARawImageIsWrittenOnlyWhenItsSignatureVerifies) {
    const std::string img = firmwareImage(0x12000);
    const std::string good = signing::sign("image", img);
    std::string altered = good;
    altered[good.size() / 2] ^= 1;
    const std::string refused[] = {img, altered, signing::sign("image", img, "other")};
    for (const std::string &r : refused) {
        // The count is taken anew for each image; if it is unchanged after the transfer, the
        // refusal came before any flash operation.
        uint32_t ops = norOps();
        EXPECT_EQ(transfer(0, "", r), ERR_INVAL);
        EXPECT_EQ(norOps(), ops); // nothing erased
    }
    EXPECT_EQ(transfer(0, "", good), 0);
    // The flash starts with the image itself, without its signature. Bytes 0x4000 to 0x7FFF are
    // left out of the comparison; from 0x8000 on, the remaining 0xA000 bytes must match.
    EXPECT_EQ(std::memcmp(sim_norBytes(), img.data(), 0x4000), 0);
    EXPECT_EQ(std::memcmp(sim_norBytes() + 0x8000, img.data() + 0x8000, img.size() - 0x8000), 0);
}

// ---- packages --------------------------------------------------------------

TEST_F(Files, PackagesAreValidatedAndTheirPayloadsProcessedInOrder) {
    struct Case {
        const char *what;
        std::string package;
        int result;
        std::vector<std::string> files; // present afterwards
    };
    const std::string fileA = entry(named(2, "fs/a.txt", "AAAA"));
    const std::string fileB = entry(named(1, "fs/b.txt", "BBBB"));
    std::string badCrcB = entry(named(1, "fs/b.txt", "BBBB"), 0x1234);
    std::string noSof = packageHeader() + fileA;
    noSof[0] = 'X';
    std::string badFormat = packageHeader() + fileA;
    badFormat[3] = 2;
    std::string pastEnd = packageHeader() + fileA;
    // Byte 11 of the first entry is the low byte of its length. It goes from 15 to 16, with no
    // carry into the next byte, so the payload claims one byte that is not there.
    pastEnd[12 + 11] = char(pastEnd[12 + 11] + 1); // length one more than the data
    // Payloads are handled as they are reached, so a.txt stays although a later checksum is wrong.
    // After the end entry nothing more is read: b.txt is absent and the result is still 0.
    const std::vector<Case> cases = {
        {"two files", packageHeader() + fileA + fileB, 0, {"a.txt", "b.txt"}},
        {"a bad start", noSof, ERR_INVAL, {}},
        {"a bad format", badFormat, ERR_INVAL, {}},
        {"a payload past the end", pastEnd, ERR_INVAL, {}},
        {"a wrong checksum stops there",
         packageHeader() + fileA + badCrcB + fileA,
         ERR_CRC,
         {"a.txt"}},
        {"a path that climbs", packageHeader() + entry(named(2, "fs/../x", "X")), ERR_INVAL, {}},
        {"the post-upgrade script unsigned",
         packageHeader() + entry(named(2, "fs/.postUpgrade.kxccs", "RDTCPMD0")),
         ERR_INVAL,
         {}},
        {"the end entry",
         packageHeader() + fileA + be16(0) + be16(0) + be32(0xFFFFFFFF) + be32(0) + be16(0) +
             be32(0) + fileB,
         0,
         {"a.txt"}},
    };
    for (const Case &c : cases) {
        fileSystem_eraseAllFiles();
        const std::string &p = c.package;
        EXPECT_EQ(fileCommands_storeKXVFW(reinterpret_cast<const uint8_t *>(p.data()),
                                          uint32_t(p.size())),
                  c.result)
            << c.what;
        std::vector<std::string> names;
        // Names beginning with a dot are passed over, because the volume may hold files of its
        // own, such as .formatted.
        for (const std::string &n : flashvolume::names())
            if (n[0] != '.')
                names.push_back(n);
        EXPECT_EQ(names, c.files) << c.what;
    }
}

TEST_F(Files, AScriptOnlyPackageRunsItsScript) {
    // A type 3 payload is run as a script; the line also carries a comment and a CR LF ending,
    // which must not disturb the command.
    std::string p = packageHeader() + entry(named(3, "fs/set.kxccs", "RDTCPMD0 // off\r\n"));
    EXPECT_EQ(
        fileCommands_storeKXVFW(reinterpret_cast<const uint8_t *>(p.data()), uint32_t(p.size())),
        0);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
}

TEST_F(Files, APackagesFirmwareImageIsWrittenOnlyWhenSigned) {
    const std::string img = firmwareImage(0x11000);
    const std::string signedImg = signing::sign("image", img);
    const std::string post = named(2, "fs/.postUpgrade.kxccs", "RDTCPMD0");
    uint32_t ops = norOps();
    // An image payload has no path: the image follows the type byte 0 directly.
    std::string unsignedPackage = packageHeader() + entry(std::string(1, '\0') + img);
    EXPECT_EQ(fileCommands_storeKXVFW(reinterpret_cast<const uint8_t *>(unsignedPackage.data()),
                                      uint32_t(unsignedPackage.size())),
              ERR_INVAL);
    EXPECT_EQ(norOps(), ops);
    // The image comes before the script, so it has already verified when the script's name is
    // checked. The same script in a package without an image is refused in the validation test
    // above.
    std::string p = packageHeader() + entry(std::string(1, '\0') + signedImg) + entry(post);
    EXPECT_EQ(
        fileCommands_storeKXVFW(reinterpret_cast<const uint8_t *>(p.data()), uint32_t(p.size())),
        0);
    EXPECT_EQ(std::memcmp(sim_norBytes() + 0x8000, img.data() + 0x8000, img.size() - 0x8000), 0);
    // A package whose image verified may bring the post-upgrade script.
    EXPECT_EQ(flashvolume::read(".postUpgrade.kxccs"), "RDTCPMD0");
}

TEST_F(Files, AnApplicationImageGoesToAPartitionOnlyWhenSigned) {
    std::string app(3000, 'q');
    EXPECT_EQ(
        saveFileByType("app.kxcaz", reinterpret_cast<uint8_t *>(app.data()), uint32_t(app.size())),
        ERR_INVAL);
    // Signed in the same way as firmware, although this content carries no "VRON" mark.
    std::string good = signing::sign("image", app);
    EXPECT_EQ(saveFileByType("app.kxcaz", reinterpret_cast<uint8_t *>(good.data()),
                             uint32_t(good.size())),
              0);
}

// ---- scripts ---------------------------------------------------------------

TEST_F(Files, ScriptLinesRunTheirFirstCommandAndPassTheLock) {
    // The comment holds a command that would set 1; reading back 0 shows that it was not run.
    EXPECT_EQ(script("RDTCPMD0 // a comment RDTCPMD1\n"), 0);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
    // Only the first command of a line counts: the second would have put the setting back to 0.
    EXPECT_EQ(script("RDTCPMD1 RDTCPMD0\n"), 0);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"1\" /></RD>");
    // A lone '/' is reported and passed over; the line goes on.
    EXPECT_EQ(script("/ RDTCPMD0\n"), 0);
    EXPECT_NE(console().find("Malformed KXCCS File"), std::string::npos);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
    // Quotes hold spaces.
    flashvolume::write("a b.txt", "x");
    EXPECT_EQ(script("STFSXRM\"a b.txt\" // erased\n"), 0);
    EXPECT_FALSE(flashvolume::exists("a b.txt"));
    configMgr_testSetLocked(true);
    // The setting is 0 at this point and the first line would make it 1, so reading 0 after
    // unlocking shows that the lock stopped it.
    EXPECT_EQ(script("RDTCPMD1\nRDTCGMD\n"), ERR_LOCKED);
    configMgr_testSetLocked(false);
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
}

TEST_F(Files, ThePostUpgradeScriptIsErasedBeforeItRuns) {
    EXPECT_EQ(fileCommands_processPostUpgrade(), ERR_INVAL); // none there
    // The script lists the files, leaving out what holds ".post": a
    // script still on the volume would be named as left out.
    flashvolume::write(".postUpgrade.kxccs", "STFSXLS.post\nRDTCPMD0\n");
    sim_clearDebugOutput();
    EXPECT_EQ(fileCommands_processPostUpgrade(), 0);
    EXPECT_FALSE(flashvolume::exists(".postUpgrade.kxccs"));
    // No such message means that the script's own file was already gone when its first line made
    // the listing.
    EXPECT_EQ(console().find("is excluded from list"), std::string::npos) << console();
    EXPECT_EQ(readSetting("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
    // The same listing sees a file that is there.
    flashvolume::write("x.post", "x");
    // Counterpart of the check above: with a matching file present the message does appear, so its
    // absence there meant something.
    sim_clearDebugOutput();
    script("STFSXLS.post\n"); // the listing itself has no host here
    EXPECT_NE(console().find("x.post is excluded from list!"), std::string::npos);
}

TEST_F(Files, ClearingTheFileSystemLeavesAnEmptyMountedVolume) {
    flashvolume::write("a.txt", "a");
    EXPECT_EQ(run("RDCMXFC1", 0), 0);
    EXPECT_TRUE(fileSystem_isMounted());
    // The volume may keep its .formatted marker; any other name left over is a failure.
    EXPECT_TRUE(flashvolume::names().empty() ||
                flashvolume::names() == std::vector<std::string>{".formatted"});
    EXPECT_FALSE(flashvolume::exists("a.txt"));
    // Writing and reading back shows that the cleared volume can be used at once, without another
    // mount.
    flashvolume::write("b.txt", "b");
    EXPECT_EQ(flashvolume::read("b.txt"), "b");
}

} // namespace
