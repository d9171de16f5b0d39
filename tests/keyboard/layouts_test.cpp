// The built-in keyboard layouts: the rows the reader's manual fixes, the
// list and selection of layouts, the control-key entries, blocks that are
// refused.
#include <cstring>

#include "keyboard_support.h"
#include "kxerrors.h"

namespace {

using kbtest::Keyboard;

std::string hex(const uint8_t *e) {
    if (!e)
        return "none";
    std::string s;
    char b[4];
    for (; *e; ++e) {
        std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", *e);
        s += b;
    }
    return s;
}

const char *const kNames[20] = {
    "USEnglish_Win",     "BelgianFrench_Win", "English_Apple",     "French_Win",
    "French_Apple",      "German_Win",        "German_Apple",      "GermanSwiss_Apple",
    "SwissGerman_Win",   "Italian_Apple",     "Italian_Win",       "Japanese_Win",
    "LatinAmerican_Win", "Portuguese_Win",    "Russian_Win",       "Spanish_Win",
    "Spanish_Apple",     "Swedish_Win",       "UnitedKingdom_Win", "USInternational_Win"};

class Layouts : public Keyboard {};

TEST_F(Layouts, TellingRows) {
    struct Row {
        const char *layout;
        uint32_t code;
        const char *entry;
    } rows[] = {
        {"USEnglish_Win", 65, "02 04"},
        {"USEnglish_Win", 97, "FF 04"},
        {"USEnglish_Win", 32, "FF 2C"},
        {"USEnglish_Win", 13, "04 FF 04 62 04 FF 04 59 04 FF 04 5B 04 FF"},
        {"USEnglish_Win", 233, "04 FF 04 62 04 FF 04 5A 04 FF 04 5B 04 FF 04 5B 04 FF"},
        {"English_Apple", 33, "02 FF 02 1E"},
        {"English_Apple", 233, "04 08 04 FF FF 08"},
        {"English_Apple", 160, ""},
        {"Japanese_Win", 92, "FF 89"},
        // Keys of the layout's own: German umlauts, French accents, the
        // Y and Z keys swapped on German keyboards.
        {"German_Win", 228, "FF 34"},
        {"German_Win", 223, "FF 2D"},
        {"German_Win", 'y', "FF 1D"},
        {"German_Win", 'Z', "02 1C"},
        {"German_Win", '@', "40 14"},
        {"French_Win", 233, "FF 1F"},
        {"French_Win", 'a', "FF 14"},
        {"Swedish_Win", 229, "FF 2F"},
        // Cyrillic letters at 192-255 in the KOI8-R order, lower case first.
        {"Russian_Win", 0xC1, "FF 09"}, // а
        {"Russian_Win", 0xE1, "02 09"}, // А
    };
    for (const Row &r : rows) {
        layout(r.layout);
        EXPECT_EQ(hex(language_getScancode(r.code)), r.entry) << r.layout << " " << r.code;
    }
    layout("USEnglish_Win");
    EXPECT_EQ(hex(language_getScancode(256)), "none");
    EXPECT_EQ(hex(language_getCtrlCharScancode(0)), "03 1F");
    EXPECT_EQ(hex(language_getCtrlCharScancode(1)), "01 04");
}

TEST_F(Layouts, ControlKeyEntriesAreSharedButJapanese) {
    for (const char *name : kNames) {
        layout(name);
        bool jp = std::strcmp(name, "Japanese_Win") == 0;
        EXPECT_EQ(hex(language_getCtrlCharScancode(0)), jp ? "01 2F" : "03 1F") << name;
        EXPECT_EQ(hex(language_getCtrlCharScancode(26)), "01 1D") << name;
        EXPECT_EQ(hex(language_getCtrlCharScancode(28)), jp ? "01 89" : "01 31") << name;
        EXPECT_EQ(hex(language_getCtrlCharScancode(31)), jp ? "03 87" : "03 2D") << name;
        // Code 32 and above have no control-key entry (32 used to be a
        // fatal assertion).
        EXPECT_EQ(language_getCtrlCharScancode(32), nullptr) << name;
        EXPECT_EQ(language_getCtrlCharScancode(200), nullptr) << name;
        // Windows layouts type control characters as Alt codes; Apple ones
        // only Tab and Enter.
        bool apple = std::strstr(name, "_Apple") != nullptr;
        EXPECT_EQ(hex(language_getScancode(13)),
                  apple ? "FF 28" : "04 FF 04 62 04 FF 04 59 04 FF 04 5B 04 FF")
            << name;
        EXPECT_EQ(hex(language_getScancode(9)), apple ? "FF 2B" : "04 FF 04 62 04 FF 04 61 04 FF")
            << name;
        EXPECT_EQ(hex(language_getScancode(1)), apple ? "" : "04 FF 04 62 04 FF 04 59 04 FF")
            << name;
    }
}

TEST_F(Layouts, InstalledListAndSelection) {
    uintptr_t v = 0;
    ASSERT_EQ(language_getParam(languageParam_installedLanguages, &v), 0);
    std::string expect;
    for (int i = 19; i >= 0; --i)
        expect += std::string(expect.empty() ? "" : ",") + kNames[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v)), expect);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(v)), 287u);

    ASSERT_EQ(language_getParam(languageParam_activeLanguage, &v), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(v), "USEnglish_Win");
    // Names are matched exactly, letter case included.
    EXPECT_EQ(language_setParam(0, uintptr_t("german_win")), ERR_NOTSUPP);
    EXPECT_STREQ(language_activeName(), "USEnglish_Win");
    EXPECT_EQ(language_setParam(0, uintptr_t("German_Win")), 0);
    EXPECT_STREQ(language_activeName(), "German_Win");
    EXPECT_EQ(language_setParam(0, uintptr_t("Klingon_Win")), ERR_NOTSUPP);
    EXPECT_STREQ(language_activeName(), "German_Win");
    // No name (the reset value -1) is the default layout.
    EXPECT_EQ(language_setParam(0, uintptr_t(-1)), 0);
    EXPECT_STREQ(language_activeName(), "USEnglish_Win");
    EXPECT_EQ(language_setParam(languageParam_installedLanguages, uintptr_t("x")), ERR_NOTSUPP);
    EXPECT_EQ(language_getParam(2, &v), ERR_NOTSUPP);
}

TEST_F(Layouts, BlocksWithAWrongMarkerOrVersionAreRefused) {
    // A valid block but for its marker or version.
    std::vector<uint8_t> block = {'C', 'L', '0', '1', 0, 0, 0, 0, 'T', 'e', 's', 't', 0};
    block.resize(block.size() + 288, 0);
    std::vector<uint8_t> badMarker = block, badVersion = block;
    badMarker[1] = 'X';
    badVersion[3] = '2';
    EXPECT_FALSE(language_install(badMarker.data()));
    EXPECT_FALSE(language_install(badVersion.data()));
    EXPECT_EQ(language_setParam(0, uintptr_t("Test")), ERR_NOTSUPP);
    ASSERT_TRUE(language_install(block.data()));
    EXPECT_EQ(language_setParam(0, uintptr_t("Test")), 0);
    EXPECT_EQ(hex(language_getScancode('A')), "");
}

TEST_F(Layouts, AppleLayoutsLeaveWhatTheyCannotTypeEmpty) {
    for (const char *name : kNames) {
        if (!std::strstr(name, "_Apple"))
            continue;
        layout(name);
        int empty = 0;
        for (uint32_t c = 0; c < 256; ++c)
            empty += *language_getScancode(c) == 0;
        // 29 control characters, DEL and 128-159 at least; every printable
        // ASCII character is typed.
        EXPECT_GE(empty, 62) << name;
        for (uint32_t c = 32; c < 127; ++c)
            EXPECT_NE(*language_getScancode(c), 0) << name << " " << c;
    }
}

} // namespace
