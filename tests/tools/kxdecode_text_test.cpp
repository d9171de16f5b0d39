// What kxdecode shows of a symbol's text: UTF-8 of its characters, read by
// its ECIs or its symbology's character set, on zint's own PNG files; the
// JSON "hex" keeps the bytes as decoded.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/temp_dir.h"

namespace {

std::string field(const std::string &json, const std::string &name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos)
        return "<no " + name + ">";
    const size_t from = at + key.size();
    return json.substr(from, json.find('"', from) - from);
}

TEST(KxdecodeText, Utf8ByEciOrSymbologyDefault) {
    struct Case {
        const char *name;
        const char *zint; // type and options
        const char *data; // shell-quoted for zint
        const char *text; // UTF-8
        const char *aim;
        const char *hexStart;
        const char *flags = ""; // for kxdecode
    };
    const Case cases[] = {
        // zint writes Japanese in Kanji mode: Shift JIS bytes, no ECI.
        {"Kanji mode", "QRCODE --scale=2", "'Google モバイル'", "Google モバイル", "]Q1",
         "476F6F676C65208382836F8343838B"},
        {"ECI 26", "QRCODE --scale=2 --eci=26", "'Grüße €'", "Grüße €", "]Q2",
         "5C3030303032364772C3BC"},
        {"UTF-8 bytes without ECI", "QRCODE --scale=2 --binary --esc", "'caf\\xC3\\xA9'", "café",
         "]Q1", "636166C3A9"},
        {"Shift JIS bytes without ECI", "QRCODE --scale=2 --binary --esc",
         "'\\x83\\x82\\x83\\x6F\\x83\\x43\\x83\\x8B'", "モバイル", "]Q1", "8382836F8343838B"},
        {"ISO-8859-1 in QR Code", "QRCODE --scale=2", "'Grüße'", "Grüße", "]Q1", "4772FC"},
        // Half-width katakana are single bytes 0xA1-0xDF in Shift JIS.
        {"Shift JIS half-width katakana", "QRCODE --scale=2 --binary --esc",
         "'\\xC3\\xDE\\xBB\\xDE\\xB2\\xDD'", "ﾃﾞｻﾞｲﾝ", "]Q1", "C3DEBBDEB2DD"},
        {"Shift JIS kanji", "QRCODE --scale=2 --binary --esc", "'\\x8A\\xBF\\x8E\\x9A'", "漢字",
         "]Q1", "8ABF8E9A"},
        // The ECI applied; the bytes delivered keep its designator.
        {"MicroPDF417 ECI 26", "MICROPDF417 --scale=2 --eci=26", "'Grüße €'", "Grüße €", "]L0",
         "5C3030303032364772C3BC", "--enable MicroPDF "},
        {"PDF417 ECI 26", "PDF417 --scale=2 --eci=26", "'Grüße €'", "Grüße €", "]L0",
         "5C3030303032364772C3BC"},
        // ISO-8859-1 through FNC4, latched and shifted.
        {"Code 128 FNC4", "CODE128 --quietzones", "'óóóó1234óóabózz'", "óóóó1234óóabózz", "]C0",
         "F3F3F3F331323334F3F36162F37A7A"},
    };
    TempDir dir("kx_text");
    const std::string file = dir.file("text.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        runCommandOutput(std::string("zint -b ") + c.zint + " -o '" + file + "' -d " + c.data,
                         &status);
        ASSERT_EQ(status, 0) << "zint failed";
        const std::string line = runCommandOutput(
            std::string(KXDECODE_PATH) + " " + c.flags + "'" + file + "'", &status);
        EXPECT_EQ(status, 0);
        const size_t colon = line.find(": ", line.find(": ") + 2);
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_EQ(line.substr(colon + 2), std::string(c.text) + "\n");
        const std::string json = runCommandOutput(
            std::string(KXDECODE_PATH) + " --json " + c.flags + "'" + file + "'", &status);
        EXPECT_EQ(field(json, "text"), c.text) << json;
        EXPECT_EQ(field(json, "aim"), c.aim) << json;
        EXPECT_EQ(field(json, "hex").rfind(c.hexStart, 0), 0u) << json;
    }
}

} // namespace
