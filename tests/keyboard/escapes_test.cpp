// Keystroke escape sequences over a recording sink: plain text, keys,
// modifier toggles, raw reports, literal sequences, sequences without an
// end, modifiers held from one sequence into the next, long sequences,
// and the sequence-only test.
#include <string>

#include "Norvane/keyboard/norvaneXML.h"
#include "keyboard_support.h"

namespace {

using kbtest::plain;
using kbtest::Rec;
using kbtest::recorded;
using kbtest::show;

// The lock set-up and restore around every transmission (delays 0).
const std::vector<Rec> kSetup = {
    {0, 57, 0, 0x01}, {0, 0, 100, 0x02}, {0, 83, 0, 0x10}, {0, 0, 100, 0x20}};
const std::vector<Rec> kRestore = {
    {0, 57, 0, 0x04}, {0, 0, 0, 0x08}, {0, 83, 0, 0x40}, {0, 0, 0, 0x80}};

const std::string SEQ = "\x01Y\x1E";
const std::string END = "\x04";

class Escapes : public kbtest::Keyboard {
  protected:
    // The reports between the lock set-up and restore.
    static std::vector<Rec> send(const std::string &data) {
        recorded().clear();
        norvaneXML_parseSequences(reinterpret_cast<const uint8_t *>(data.data()),
                                  uint32_t(data.size()), kbtest::recordingSink);
        std::vector<Rec> all = recorded();
        EXPECT_GE(all.size(), 8u);
        if (all.size() < 8)
            return {};
        EXPECT_EQ(show({all.begin(), all.begin() + 4}), show(kSetup));
        EXPECT_EQ(show({all.end() - 4, all.end()}), show(kRestore));
        EXPECT_EQ(kbModifierByte, 0) << "modifiers left held";
        return {all.begin() + 4, all.end() - 4};
    }
};

TEST_F(Escapes, Sequences) {
    const struct {
        std::string data;
        std::vector<Rec> reports;
    } cases[] = {
        {"ABC", plain({{2, 4}, {0, 0}, {2, 5}, {0, 0}, {2, 6}, {0, 0}})},
        {SEQ + "an/12/n" + END, plain({{0, 0x1E}, {0, 0}, {0, 0x1F}, {0, 0}, {0, 0x28}, {0, 0}})},
        {SEQ + "an//ca/c" + END, plain({{1, 0}, {1, 4}, {1, 0}, {0, 0}})},
        {SEQ + "an//s/f5" + END, plain({{2, 0}, {2, 0x3E}, {2, 0}, {0, 0}})},
        {SEQ + "an//k0204/k0000" + END, plain({{2, 4}, {0, 0}})},
        {SEQ + "an//f13/f24/f25/f0" + END, plain({{0, 0x68}, {0, 0}, {0, 0x73}, {0, 0}})},
        {SEQ + "an//fx" + END, plain({{2, 0x09}, {0, 0}, {0, 0x1B}, {0, 0}})}, // "F" then x
        {"a" + SEQ + "ax//n" + END + "b",
         plain({{0, 4}, {0, 0}, {0, 0x38}, {0, 0}, {0, 0x11}, {0, 0}, {0, 5}, {0, 0}})},
        // Without an end the sequence runs to the end of the data.
        {SEQ + "an//t/e", plain({{0, 0x2B}, {0, 0}, {0, 0x29}, {0, 0}})},
        // Other selectors are dropped with their '/', and so is a final '/'.
        {SEQ + "an//j/Q/-x/" + END, plain({{0, 0x1B}, {0, 0}})},
        {SEQ + "an/a//b" + END, plain({{0, 4}, {0, 0}, {0, 0x38}, {0, 0}, {0, 5}, {0, 0}})},
        // Raw groups stop at the first character that is not part of one.
        {SEQ + "an//k02zz" + END,
         plain({{0, 0x27}, {0, 0}, {0, 0x1F}, {0, 0}, {0, 0x1D}, {0, 0}, {0, 0x1D}, {0, 0}})},
        // Another tag: the text from the field mark is plain text.
        {SEQ + "zz" + END, plain({{4, 0},
                                  {4, 0x62},
                                  {4, 0},
                                  {4, 0x5B},
                                  {4, 0},
                                  {4, 0x62},
                                  {4, 0},
                                  {0, 0},
                                  {0, 0x1D},
                                  {0, 0},
                                  {0, 0x1D},
                                  {0, 0}})},
        {SEQ + "an//0/9/d/u/l/r/h/v/p/x/i/z/b/m" + END,
         [] {
             std::vector<Rec> v;
             for (int u : {0x62, 0x61, 0x51, 0x52, 0x50, 0x4F, 0x4A, 0x4D, 0x4B, 0x4E, 0x49, 0x4C,
                           0x2A, 0x76}) {
                 v.push_back({0, uint8_t(u), 0, 0});
                 v.push_back({0, 0, 0, 0});
             }
             return v;
         }()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(send(c.data)), show(c.reports)) << c.data;
}

TEST_F(Escapes, PausesAndModifierBits) {
    EXPECT_EQ(send(SEQ + "an//," + END), (std::vector<Rec>{{0, 0, 500, 0}}));
    EXPECT_EQ(show(send(SEQ + "an//a/c/s/w/g" + END)),
              show(plain({{4, 0}, {5, 0}, {7, 0}, {0xF, 0}, {0x4F, 0}, {0, 0}})));
}

// Each code of an ID keyboard template is a sequence of its own: toggled
// modifiers stay held into a sequence that follows at once, so that Alt
// 0233 types é on a Windows host; they are let go before plain text.
TEST_F(Escapes, ModifiersHeldAcrossAdjacentSequences) {
    auto esc = [](const char *k) { return SEQ + "an//" + k + END; };
    std::string alt0233 = esc("a") + esc("0") + esc("2") + esc("3") + esc("3") + esc("a");
    EXPECT_EQ(show(send(alt0233)), show(plain({{4, 0},
                                               {4, 0x62},
                                               {4, 0},
                                               {4, 0x5A},
                                               {4, 0},
                                               {4, 0x5B},
                                               {4, 0},
                                               {4, 0x5B},
                                               {4, 0},
                                               {0, 0}})));
    // Shift held, then plain text: released before the text.
    EXPECT_EQ(show(send(esc("s") + "a")), show(plain({{2, 0}, {0, 0}, {0, 4}, {0, 0}})));
    // Shift held to the end of the transmission: released before the restore.
    EXPECT_EQ(show(send(esc("s") + esc("t"))), show(plain({{2, 0}, {2, 0x2B}, {2, 0}, {0, 0}})));
}

// Script output may be longer than the longest decode result: such a
// sequence is typed whole (it used to be a fatal assertion).
TEST_F(Escapes, LongSequences) {
    std::string text(8000, 'a');
    text[7999] = 'b';
    std::vector<Rec> got = send(SEQ + "an/" + text + "/n" + END);
    ASSERT_EQ(got.size(), 2u * 8001);
    EXPECT_EQ(got[2 * 7999].key, 0x05);
    EXPECT_EQ(got[2 * 8000].key, 0x28);
}

TEST_F(Escapes, SequenceOnlyTest) {
    EXPECT_TRUE(
        norvaneXML_containsOnlyNorvaneXML((SEQ + "an/x" + END + SEQ + "an/y" + END).c_str()));
    EXPECT_FALSE(norvaneXML_containsOnlyNorvaneXML((SEQ + "an/x" + END + "z").c_str()));
    EXPECT_FALSE(norvaneXML_containsOnlyNorvaneXML((SEQ + "an/x" + END + "z" + END).c_str()));
    EXPECT_FALSE(norvaneXML_containsOnlyNorvaneXML(("z" + SEQ + "an/x" + END).c_str()));
    EXPECT_FALSE(norvaneXML_containsOnlyNorvaneXML(""));
    EXPECT_TRUE(norvaneXML_containsOnlyNorvaneXML("\x01Y\x04"));
}

} // namespace
