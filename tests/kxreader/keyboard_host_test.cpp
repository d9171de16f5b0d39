// kxreader's computer behind the USB keyboard: in each of the 20 layouts,
// every code 32-255 the reader types comes out as its character on a
// computer of that layout; Caps Lock at the computer; Alt + keypad codes
// from held modifiers of keystroke escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/keyboard/hidKb.h"
#include "Norvane/keyboard/language.h"
#include "Norvane/keyboard/norvaneXML.h"
#include "reader.h"

namespace {

std::vector<std::pair<uint8_t, uint8_t>> reports;
int record(InputReport *r) {
    reports.push_back({r->data[0], r->data[2]});
    return 0;
}

std::string utf8(uint32_t u) {
    std::string s;
    if (u < 0x80) {
        s += char(u);
    } else if (u < 0x800) {
        s += char(0xC0 | u >> 6);
        s += char(0x80 | (u & 0x3F));
    } else {
        s += char(0xE0 | u >> 12);
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    }
    return s;
}

// Code page 1252 at 0x80-0x9F (0 where it has no character), and the
// KOI8-R letters at 0xC0-0xFF.
const uint16_t cp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
const char koi8[] = "юабцдефгхийклмнопярстужвьызшэщчъЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";

std::string expected(const std::string &layout, uint32_t code) {
    bool apple = layout.find("_Apple") != std::string::npos;
    if (code < 128 || code >= 160 || apple) {
        if (layout == "Russian_Win" && code >= 192) {
            // Cyrillic letters are two bytes each in UTF-8.
            return std::string(koi8 + 2 * (code - 192), 2);
        }
        return utf8(code);
    }
    return cp1252[code - 128] ? utf8(cp1252[code - 128]) : utf8(code);
}

class KeyboardHost : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::bootWithConsole();
        hidKb_testReset();
        hidKb_init();
        language_init();
    }
    static std::string typed(const std::string &layout, const std::string &data,
                             uint8_t leds = 0x01) {
        reports.clear();
        language_setParam(languageParam_activeLanguage, uintptr_t(layout.c_str()));
        norvaneXML_parseSequences(reinterpret_cast<const uint8_t *>(data.data()),
                                  uint32_t(data.size()), record);
        // Lock keys are the class's business: the computer sees the rest.
        std::vector<std::pair<uint8_t, uint8_t>> keys;
        for (auto r : reports)
            if (r.second != 57 && r.second != 83)
                keys.push_back(r);
        return reader_keyboardDecode(layout, leds, keys);
    }
};

TEST_F(KeyboardHost, EveryCodeArrivesUnchangedInEachLayout) {
    const char *const layouts[] = {
        "USEnglish_Win",     "BelgianFrench_Win", "English_Apple",     "French_Win",
        "French_Apple",      "German_Win",        "German_Apple",      "GermanSwiss_Apple",
        "SwissGerman_Win",   "Italian_Apple",     "Italian_Win",       "Japanese_Win",
        "LatinAmerican_Win", "Portuguese_Win",    "Russian_Win",       "Spanish_Win",
        "Spanish_Apple",     "Swedish_Win",       "UnitedKingdom_Win", "USInternational_Win"};
    for (const char *layout : layouts) {
        ASSERT_EQ(language_setParam(languageParam_activeLanguage, uintptr_t(layout)), 0);
        int typedCodes = 0;
        for (uint32_t code = 32; code < 256; ++code) {
            if (*language_getScancode(code) == 0)
                continue; // an Apple layout cannot type it
            ++typedCodes;
            EXPECT_EQ(typed(layout, std::string(1, char(code))), expected(layout, code))
                << layout << " " << code;
        }
        EXPECT_GE(typedCodes, 140) << layout;
    }
}

TEST_F(KeyboardHost, CapsLockAtTheComputerChangesLettersAndAltCodesFollowHeldModifiers) {
    EXPECT_EQ(typed("USEnglish_Win", "aB1"), "aB1");
    EXPECT_EQ(typed("USEnglish_Win", "aB1", 0x03), "Ab1");
    // ID template codes 700 718 720 721 721 700: each its own sequence.
    std::string esc;
    for (const char *k : {"a", "0", "2", "3", "3", "a"})
        esc += std::string("\x01Y\x1E"
                           "an//") +
               k + "\x04";
    EXPECT_EQ(typed("USEnglish_Win", esc), "é");
    EXPECT_EQ(typed("German_Win", "yz"), "yz");
    // On a US computer the German reader's "yz" comes out swapped.
    reports.clear();
    language_setParam(languageParam_activeLanguage, uintptr_t("German_Win"));
    hidKb_sendData(reinterpret_cast<const uint8_t *>("yz"), 2, record);
    EXPECT_EQ(reader_keyboardDecode("USEnglish_Win", 0x01, reports), "zy");
}

} // namespace
