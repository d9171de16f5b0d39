// The keyboard wedge over a recording sink: layout entries, Alt + keypad
// sequences with their delays, control-character modes, output methods,
// conversion errors and cut-short characters, keys by usage, the lock-key
// sequences and the settings.
#include "keyboard_support.h"
#include "kxerrors.h"

namespace {

using kbtest::plain;
using kbtest::Rec;
using kbtest::recorded;
using kbtest::show;

class Wedge : public kbtest::Keyboard {};

// Alt + keypad digits with all delays 0.
std::vector<Rec> alt(const char *digits) {
    static const uint8_t kp[10] = {0x62, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61};
    std::vector<Rec> v = {{4, 0, 0, 0}};
    for (const char *d = digits; *d; ++d) {
        v.push_back({4, kp[*d - '0'], 0, 0});
        v.push_back({4, 0, 0, 0});
    }
    v.push_back({0, 0, 0, 0});
    return v;
}

TEST_F(Wedge, LayoutCharacters) {
    EXPECT_EQ(show(type("A")), show(plain({{2, 4}, {0, 0}})));
    EXPECT_EQ(show(type("a ")), show(plain({{0, 4}, {0, 0}, {0, 0x2C}, {0, 0}})));
    layout("German_Win");
    EXPECT_EQ(show(type("yz")), show(plain({{0, 0x1D}, {0, 0}, {0, 0x1C}, {0, 0}})));
    // An unmapped character of an Apple layout: only the release.
    layout("English_Apple");
    EXPECT_EQ(show(type("\xA0")), show(plain({{0, 0}})));
    EXPECT_EQ(show(type("!")), show(plain({{2, 0}, {2, 0x1E}, {0, 0}})));
}

TEST_F(Wedge, AltSequencesWithDelays) {
    set(hidParam_interCharacterDelay, 20);
    set(hidParam_interScancodeDelay, 5);
    set(hidParam_releaseDelay, 10);
    set(hidParam_outputMethod, 1);
    set(hidParam_inputConversion, 1);
    std::vector<Rec> expect = {{4, 0, 20, 0}, {4, 0x62, 5, 0}, {4, 0, 5, 0}, {4, 0x5A, 5, 0},
                               {4, 0, 5, 0},  {4, 0x5B, 5, 0}, {4, 0, 5, 0}, {4, 0x5B, 5, 0},
                               {4, 0, 5, 0},  {0, 0, 10, 0}};
    EXPECT_EQ(show(type("\xE9")), show(expect));
    set(hidParam_winExtAsciiCodepage, 1);
    expect.erase(expect.begin() + 1, expect.begin() + 3);
    EXPECT_EQ(show(type("\xE9")), show(expect));
    EXPECT_EQ(type("\xE9").size(), 8u);
    // Layout entries: the first pair with the inter-character delay, the
    // release with the release delay.
    set(hidParam_outputMethod, 0);
    EXPECT_EQ(show(type("A")), show(std::vector<Rec>{{2, 4, 20, 0}, {0, 0, 10, 0}}));
}

TEST_F(Wedge, ControlCharacterModes) {
    const struct {
        uint32_t mode;
        std::vector<Rec> reports;
    } cases[] = {
        {0, alt("013")},
        {1, plain({{1, 0x10}, {0, 0}})}, // Ctrl+M
        {2, alt("13")},
        {3, alt("013")},
    };
    for (const auto &c : cases) {
        set(hidParam_ctrlCharMode, c.mode);
        EXPECT_EQ(show(type("\r")), show(c.reports)) << c.mode;
    }
    EXPECT_EQ(hidKb_setParam(hidParam_ctrlCharMode, 4), ERR_INVAL);
    uintptr_t v = 9;
    EXPECT_EQ(hid_getParam(hidParam_ctrlCharMode, &v), 0);
    EXPECT_EQ(v, 3u);
}

TEST_F(Wedge, OutputMethods) {
    // UTF-8 in, each method.
    set(hidParam_inputConversion, 2);
    set(hidParam_outputMethod, 1);
    EXPECT_EQ(show(type("\xE2\x82\xAC")), show(alt("8364"))); // €: Alt code of the code point
    set(hidParam_outputMethod, 2);
    EXPECT_EQ(show(type("A")), show(alt("65"))); // Thai: even Latin letters
    EXPECT_EQ(show(type("\xE0\xB8\x81")), show(alt("161")));
    set(hidParam_outputMethod, 4);
    EXPECT_EQ(show(type("\xE3\x81\x82")), show(alt("33440"))); // あ: Shift-JIS 0x82A0
    EXPECT_EQ(show(type("A")), show(plain({{2, 4}, {0, 0}})));
    // Shift-JIS values in, method 3.
    set(hidParam_inputConversion, 5);
    set(hidParam_outputMethod, 3);
    EXPECT_EQ(show(type("\x82\xA0"
                        "a")),
              show([] {
                  auto v = alt("33440");
                  auto a = plain({{0, 4}, {0, 0}});
                  v.insert(v.end(), a.begin(), a.end());
                  return v;
              }()));
}

TEST_F(Wedge, ConversionErrorsAndCutShortCharacters) {
    set(hidParam_inputConversion, 2);
    set(hidParam_outputMethod, 1);
    // A malformed byte is typed through the layout, the rest goes on.
    auto expect = alt("0255");
    auto a = plain({{2, 4}, {0, 0}});
    expect.insert(expect.end(), a.begin(), a.end());
    EXPECT_EQ(show(type("\xFF"
                        "A")),
              show(expect));
    // A character cut short by the end of the data: its bytes are typed
    // one by one (the wedge used to loop for ever).
    auto cut = plain({{2, 4}, {0, 0}});
    auto e2 = alt("0226");
    auto x82 = alt("0130");
    cut.insert(cut.end(), e2.begin(), e2.end());
    cut.insert(cut.end(), x82.begin(), x82.end());
    EXPECT_EQ(show(type("A\xE2\x82")), show(cut));
    set(hidParam_inputConversion, 4);
    EXPECT_EQ(show(type(std::string(1, 0))), show(alt("00")));
}

TEST_F(Wedge, Utf8ThroughTheLayoutIsRefused) {
    EXPECT_EQ(hidKb_validateConfig(), 0);
    set(hidParam_inputConversion, 2);
    EXPECT_EQ(hidKb_validateConfig(), ERR_INVAL);
    set(hidParam_outputMethod, 1);
    EXPECT_EQ(hidKb_validateConfig(), 0);
    set(hidParam_outputMethod, 0);
    EXPECT_EQ(hidKb_validateConfig(), ERR_INVAL);
    set(hidParam_inputConversion, 3);
    EXPECT_EQ(hidKb_validateConfig(), 0);
    // Refused values change nothing.
    EXPECT_EQ(hidKb_setParam(hidParam_inputConversion, 6), ERR_INVAL);
    EXPECT_EQ(hidKb_setParam(hidParam_outputMethod, 5), ERR_INVAL);
    EXPECT_EQ(hidKb_setParam(hidParam_winExtAsciiCodepage, 2), ERR_INVAL);
    EXPECT_EQ(hid_setParam(7, 0), ERR_NOTSUPP);
    EXPECT_EQ(hid_getParam(7, nullptr), ERR_NOTSUPP);
    EXPECT_EQ(hid_getParam(0, nullptr), ERR_INVAL);
    uintptr_t v = 0;
    hidKb_getParam(hidParam_inputConversion, &v);
    EXPECT_EQ(v, 3u);
    // Delays are cut to 16 bits.
    set(hidParam_releaseDelay, 0x12345);
    hidKb_getParam(hidParam_releaseDelay, &v);
    EXPECT_EQ(v, 0x2345u);
}

TEST_F(Wedge, KeysByUsageAndLockSequences) {
    set(hidParam_interCharacterDelay, 3);
    set(hidParam_interScancodeDelay, 4);
    set(hidParam_releaseDelay, 7);
    hidKb_sendNorvaneXml(0x28, kbtest::recordingSink);
    EXPECT_EQ(show(recorded()), show(std::vector<Rec>{{0, 0x28, 3, 0}, {0, 0, 7, 0}}));
    recorded().clear();
    kbModifierByte = 0x05;
    hidKb_sendNorvaneXml(0, kbtest::recordingSink);
    EXPECT_EQ(show(recorded()), show(std::vector<Rec>{{5, 0, 3, 0}}));
    kbModifierByte = 0;
    recorded().clear();
    hidKb_setupLockState(kbtest::recordingSink);
    hidKb_restoreLockState(kbtest::recordingSink);
    EXPECT_EQ(recorded(), (std::vector<Rec>{{0, 57, 3, 0x01},
                                            {0, 0, 100, 0x02},
                                            {0, 83, 3, 0x10},
                                            {0, 0, 100, 0x20},
                                            {0, 57, 3, 0x04},
                                            {0, 0, 7, 0x08},
                                            {0, 83, 3, 0x40},
                                            {0, 0, 7, 0x80}}));
}

TEST_F(Wedge, WithoutConversionEachByteIsAKeyCode) {
    layout("USEnglish_Win");
    EXPECT_EQ(show(type("\xE9")), show(alt("0233")));
    // A sink error is not passed back for text.
    kbtest::sinkResult() = ERR_NOMEM;
    EXPECT_EQ(hidKb_sendData(reinterpret_cast<const uint8_t *>("ab"), 2, kbtest::recordingSink), 0);
}

} // namespace
