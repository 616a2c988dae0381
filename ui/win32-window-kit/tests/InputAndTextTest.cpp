/*
 * Checks the translation of X input and foreign text into the forms the Java side uses. The input
 * tests cover buttons, modifier masks, the set of pressed keys and double clicks, where the
 * outcome depends on earlier presses. The text tests cover decoding to UTF-16 and picking local
 * paths out of a URI list, mostly with malformed input.
 */
#include "ui/win32-window-kit/Input.h"
#include "ui/win32-window-kit/Text.h"

#include "gtest/gtest.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using namespace ui::win32_window_kit;

TEST(Input, XButtonsAsJavaButtons)
{
    // X numbers the wheel directions 4 to 7, so they are no Java buttons, and the side buttons 8
    // and 9 move down to 4 and 5.
    const std::pair<unsigned, int32_t> table[] = {{1, 1}, {2, 2}, {3, 3}, {8, 4}, {9, 5},
                                                  {4, 0}, {5, 0}, {6, 0}, {7, 0}, {10, 0}};
    for (const auto& [x, java] : table)
        EXPECT_EQ(javaButtonOf(x), java) << "X button " << x;
    EXPECT_EQ(buttonBit(4), modifier::EXTRA_BUTTON_1);
    EXPECT_EQ(buttonBit(5), modifier::EXTRA_BUTTON_2);
    EXPECT_EQ(buttonBit(0), 0);
}

TEST(Input, ModifierMasks)
{
    const HeldKeys none;
    HeldKeys right;
    right.rightAlt = true;
    HeldKeys both = right;
    both.leftAlt = true;
    HeldKeys altGr;
    altGr.altGr = true;
    struct Case {
        unsigned state;
        HeldKeys held;
        int32_t extra;
        int32_t mask;
    };
    // The X state tells only that some Alt is down; the held keys tell which side, and without
    // them the left bit 0x0008 is used. AltGr yields 0x0012 with no state bit at all. Lock and
    // Mod2 add nothing, so 0x6000 comes from the extra buttons alone.
    const Case cases[] = {
        {ShiftMask | ControlMask | Button1Mask, none, 0, 0x0403},
        {Mod1Mask, none, 0, 0x0008},
        {Mod1Mask, right, 0, 0x0010},
        {Mod1Mask, both, 0, 0x0018},
        {0, altGr, 0, 0x0012},
        {Button2Mask | Button3Mask, none, 0, 0x1800},
        {LockMask | Mod2Mask, none, modifier::EXTRA_BUTTON_1 | modifier::EXTRA_BUTTON_2, 0x6000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modifierMask(c.state, c.held, c.extra), c.mask) << "state 0x" << std::hex << c.state;
}

TEST(Input, AModifierKeysOwnEventShowsItsEffect)
{
    HeldKeys shiftR;
    shiftR.shift = true;
    // The state in an X key event is the one before the key took effect, so a press has to add its
    // bit and a release remove it, unless the other key of the pair is still down.
    EXPECT_EQ(stateAfterKey(0, XK_Shift_L, true, shiftR), unsigned{ShiftMask});
    EXPECT_EQ(stateAfterKey(ShiftMask, XK_Shift_L, false, shiftR), unsigned{ShiftMask}) << "the other Shift is held";
    EXPECT_EQ(stateAfterKey(ShiftMask, XK_Shift_L, false, HeldKeys{}), 0u);
    EXPECT_EQ(stateAfterKey(ControlMask, XK_Control_R, false, HeldKeys{}), 0u);
    EXPECT_EQ(stateAfterKey(0, XK_Alt_L, true, HeldKeys{}), unsigned{Mod1Mask});
    EXPECT_EQ(stateAfterKey(ShiftMask, XK_a, false, HeldKeys{}), unsigned{ShiftMask});
    // Caps Lock toggles on the press; its release and other keys leave the lock as it was.
    EXPECT_TRUE(capsLockAfter(0, XK_Caps_Lock, true));
    EXPECT_FALSE(capsLockAfter(LockMask, XK_Caps_Lock, true));
    EXPECT_TRUE(capsLockAfter(LockMask, XK_a, true));
    EXPECT_TRUE(capsLockAfter(LockMask, XK_Caps_Lock, false));
}

TEST(Input, KeySets)
{
    KeySet keys;
    keys.set(38, true);
    keys.set(255, true);
    // Key codes end at 255, so setting 256 is ignored.
    keys.set(256, true);
    EXPECT_TRUE(keys.contains(38));
    EXPECT_TRUE(keys.contains(255));
    EXPECT_FALSE(keys.contains(256));
    keys.set(38, false);
    EXPECT_FALSE(keys.contains(38));
    char vector[32] = {};
    vector[4] = 0x40; // key code 38
    // Key code 38 is byte 38 / 8 = 4, bit 38 % 8 = 6, hence 0x40. Assigning replaces the whole
    // set, which is why 255 is gone afterwards.
    keys.assign(vector);
    EXPECT_TRUE(keys.contains(38));
    EXPECT_FALSE(keys.contains(255));
}

TEST(Input, DoubleClicks)
{
    struct Press {
        unsigned long window;
        int32_t button;
        int32_t x;
        int32_t y;
        uint32_t time;
        bool isDouble;
    };
    // A completed pair is used up, so a third quick press is single. A press that fails to pair
    // starts a new one: 1501 is 501 ms after 1000 and too late, but 1900 pairs with 1501. A shift
    // of 3 pixels breaks a pair, while 2 on each axis does not.
    const std::vector<std::vector<Press>> sequences = {
        {{1, 1, 10, 10, 1000, false}, {1, 1, 10, 10, 1300, true}, {1, 1, 10, 10, 1400, false}},
        {{1, 1, 10, 10, 1000, false}, {1, 1, 10, 10, 1501, false}, {1, 1, 10, 10, 1900, true}},
        {{1, 1, 10, 10, 1000, false}, {1, 1, 13, 10, 1100, false}, {1, 1, 15, 12, 1200, true}},
        {{1, 1, 10, 10, 1000, false}, {1, 3, 10, 10, 1100, false}, {1, 3, 10, 10, 1200, true}},
        {{1, 1, 10, 10, 1000, false}, {2, 1, 10, 10, 1100, false}},
        // The server's clock wraps.
        {{1, 2, 10, 10, 0xFFFFFFF0u, false}, {1, 2, 10, 10, 0x10, true}},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        // A fresh detector for each sequence, as it remembers the previous press.
        DoubleClickDetector clicks;
        for (size_t i = 0; i < sequences[s].size(); ++i) {
            const Press& p = sequences[s][i];
            // In the wrapping sequence the unsigned difference 0x10 - 0xFFFFFFF0 is 0x20, so only
            // 32 ms have passed.
            EXPECT_EQ(clicks.press(p.window, p.button, p.x, p.y, p.time), p.isDouble)
                << "sequence " << s << ", press " << i;
        }
    }
}

TEST(Text, Utf8WithReplacementForWhatIsNotUtf8)
{
    EXPECT_EQ(utf8ToUtf16("a\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u20AC\U0001F600");
    // The explicit length keeps the zero byte inside the text.
    EXPECT_EQ(utf8ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
    // A cut-off sequence, an overlong form, an encoded surrogate and a value past U+10FFFF each
    // give one replacement character, not one per byte. The last literal is split because the hex
    // escape would otherwise take in the letter a.
    const std::pair<std::string, std::u16string> broken[] = {
        {"\xFF", u"\uFFFD"},
        {"x\xE2\x82", u"x\uFFFD"},
        {"\xC0\x80", u"\uFFFD"},
        {"\xED\xA0\x80z", u"\uFFFDz"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},
        {"\x80"
         "a",
         u"\uFFFDa"},
    };
    for (const auto& [in, out] : broken)
        EXPECT_EQ(utf8ToUtf16(in), out);
    // Latin-1 bytes equal their code points, so E9 becomes U+00E9.
    EXPECT_EQ(latin1ToUtf16("caf\xE9"), u"caf\u00E9");
}

TEST(Text, LocalFilesOfAUriList)
{
    EXPECT_EQ(filePathsOfUriList("file:///tmp/a%20b\r\nfile:///tmp/c\r\n"),
              (std::vector<std::string>{"/tmp/a b", "/tmp/c"}));
    // Only absolute paths with no host or with localhost pass. Comments, other schemes and hosts,
    // broken escapes and an encoded zero byte drop their own line and no other. The last line
    // needs no line break, and its escapes decode to raw UTF-8 bytes.
    EXPECT_EQ(filePathsOfUriList("# a comment\r\n"
                                 "http://example.org/x\r\n"
                                 "file://localhost/etc/x\r\n"
                                 "file://elsewhere/y\r\n"
                                 "file:/plain\r\n"
                                 "file:///bad%zz\r\n"
                                 "file:///short%2\r\n"
                                 "file:///nul%00x\r\n"
                                 "file:relative\r\n"
                                 "file:///%C3%A9t%C3%A9"),
              (std::vector<std::string>{"/etc/x", "/plain", "/\xC3\xA9t\xC3\xA9"}));
    EXPECT_TRUE(filePathsOfUriList("").empty());
}

} // namespace
