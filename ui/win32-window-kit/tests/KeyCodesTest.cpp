/*
 * Checks four pure lookups with tables of input and expected answer: virtual key to Java key code,
 * keysym to virtual key, X key code to US virtual key, and keysym to character. Each test walks
 * its table through the same Mapping rows and calls one function a row, so a new case is a new
 * row. Zero is the answer for no match in all four. The rows share no state, so their order does
 * not matter.
 */
#include "ui/win32-window-kit/KeyCodes.h"

#include "gtest/gtest.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {

using namespace ui::win32_window_kit;

// The input is unsigned because keysyms and virtual keys are, while the answer is signed like the
// Java codes it is compared with. In the character table a dead key therefore appears as a
// negative number.
struct Mapping {
    uint32_t from;
    int32_t to;
};

TEST(KeyCodes, JavaKeyCodesFollowTheTable)
{
    // Rows sit on the edges of the runs: letters give 1 to 26, digits 27 to 36, and F1 to F24 give
    // 131 to 154, so F1 + 4 gives 135. The characters just outside the letters, '@' and '[', and
    // the value after F24 must give 0, which catches a range check that is off by one.
    const Mapping table[] = {
        {'A', 1},
        {'Z', 26},
        {'0', 27},
        {'9', 36},
        {vk::MULTIPLY, 46},
        {vk::ADD, 47},
        {vk::OEM_PLUS, 47},
        {vk::OEM_COMMA, 48},
        {vk::SUBTRACT, 49},
        {vk::OEM_MINUS, 49},
        {vk::OEM_PERIOD, 50},
        {vk::DIVIDE, 51},
        {vk::NUMPAD0, 81},
        {vk::NUMPAD0 + 9, 90},
        {vk::SHIFT, 96},
        {vk::LSHIFT, 96},
        {vk::RSHIFT, 97},
        {vk::CONTROL, 98},
        {vk::LCONTROL, 98},
        {vk::RCONTROL, 99},
        {vk::MENU, 100},
        {vk::LMENU, 100},
        {vk::RMENU, 101},
        {vk::CAPITAL, 103},
        {vk::RETURN, 105},
        {vk::SPACE, 106},
        {vk::TAB, 107},
        {vk::BACK, 108},
        {vk::DELETE, 109},
        {vk::INSERT, 110},
        {vk::ESCAPE, 111},
        {vk::APPS, 118},
        {vk::UP, 123},
        {vk::DOWN, 124},
        {vk::LEFT, 125},
        {vk::RIGHT, 126},
        {vk::PRIOR, 127},
        {vk::NEXT, 128},
        {vk::HOME, 129},
        {vk::END, 130},
        {vk::F1, 131},
        {vk::F1 + 4, 135},
        {vk::F24, 154},
        {vk::PLAY, 161},
        {vk::MEDIA_STOP, 162},
        {vk::PAUSE, 163},
        {vk::MEDIA_NEXT_TRACK, 164},
        {vk::MEDIA_PREV_TRACK, 165},
        {vk::VOLUME_UP, 166},
        {vk::VOLUME_DOWN, 167},
        {vk::VOLUME_MUTE, 168},
        {vk::ZOOM, 171},
        {vk::MEDIA_PLAY_PAUSE, 172},
        // Not in the table.
        {'@', 0},
        {'[', 0},
        {vk::LWIN, 0},
        {vk::SEPARATOR, 0},
        {vk::DECIMAL, 0},
        {vk::F24 + 1, 0},
        {vk::NUMLOCK, 0},
        {vk::OEM_1, 0},
        {0, 0},
        {0xFFFF, 0},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the hexadecimal key in the message
    // tells which row failed.
    for (const Mapping& m : table)
        EXPECT_EQ(toJavaKeyCode(static_cast<int32_t>(m.from)), m.to) << "virtual key 0x" << std::hex << m.from;
}

TEST(KeyCodes, KeysymsGiveTheVirtualKeysOfKeyEvents)
{
    // Left and right modifiers fold into one key here, so Shift_R gives SHIFT and not RSHIFT. Both
    // cases of a letter give the capital's code, and F5 is written out as 0x74, which is F1 (0x70)
    // plus 4.
    const Mapping table[] = {
        {XK_a, 'A'},
        {XK_A, 'A'},
        {XK_z, 'Z'},
        {XK_5, '5'},
        {XK_KP_5, vk::NUMPAD0 + 5},
        {XK_KP_End, vk::END},
        {XK_KP_Enter, vk::RETURN},
        {XK_F5, 0x74},
        {XK_F24, vk::F24},
        {XK_Shift_R, vk::SHIFT},
        {XK_Control_R, vk::CONTROL},
        {XK_Alt_R, vk::MENU},
        {XK_ISO_Level3_Shift, vk::MENU},
        {XK_Return, vk::RETURN},
        {XK_ISO_Left_Tab, vk::TAB},
        {XK_equal, vk::OEM_PLUS},
        {XK_less, vk::OEM_102},
        {XK_bracketleft, vk::OEM_4},
        {XF86XK_AudioPlay, vk::MEDIA_PLAY_PAUSE},
        {XF86XK_AudioRaiseVolume, vk::VOLUME_UP},
        {XK_eacute, 0},
        {XK_dead_acute, 0},
        {0, 0},
    };
    for (const Mapping& m : table)
        EXPECT_EQ(virtualKeyOfKeysym(m.from), m.to) << "keysym 0x" << std::hex << m.from;
}

TEST(KeyCodes, HardwareCodesGiveUsVirtualKeysWithSidesApart)
{
    // X key codes: the evdev code plus 8.
    const Mapping table[] = {
        {38, 'A'},
        {24, 'Q'},
        {10, '1'},
        {19, '0'},
        {36, vk::RETURN},
        {50, vk::LSHIFT},
        {62, vk::RSHIFT},
        {37, vk::LCONTROL},
        {105, vk::RCONTROL},
        {64, vk::LMENU},
        {108, vk::RMENU},
        {111, vk::UP},
        {71, vk::F1 + 4},
        {96, vk::F1 + 11},
        {191, vk::F1 + 12},
        {202, vk::F24},
        {87, vk::NUMPAD0 + 1},
        {90, vk::NUMPAD0},
        {104, vk::RETURN},
        {94, vk::OEM_102},
        {0, 0},
        {7, 0},
        {93, 0},
        {203, 0},
        {300, 0},
    };
    // The rows 7, 203 and 300 lie outside the codes that have a key: 7 is below the offset of 8,
    // and 203 comes right after F24 at 202.
    for (const Mapping& m : table)
        EXPECT_EQ(usVirtualKeyOfKeycode(m.from), m.to) << "key code " << m.from;
}

TEST(KeyCodes, TheCharacterOfAKey)
{
    // A dead key carries its accent with the top bit set: dead_acute is 0x80000000 plus 0xB4. The
    // cast is needed because such a value does not fit int32_t, and braces refuse to narrow it.
    // 0x10020AC is a Unicode keysym, 0x1000000 plus the code point 0x20AC.
    const Mapping table[] = {
        {XK_a, 'A'},
        {XK_A, 'A'},
        {XK_1, '1'},
        {XK_space, ' '},
        {XK_semicolon, ';'},
        {XK_Return, 13},
        {XK_KP_Enter, 13},
        {XK_BackSpace, 8},
        {XK_Tab, 9},
        {XK_Escape, 27},
        {XK_KP_7, '7'},
        {XK_KP_Decimal, '.'},
        {XK_eacute, 0xE9},
        {0x10020AC, 0x20AC},
        {XK_dead_acute, static_cast<int32_t>(0x800000B4u)},
        {XK_dead_grave, static_cast<int32_t>(0x80000060u)},
        {XK_F5, 0},
        {XK_Shift_L, 0},
        {XK_Delete, 0},
        // Outside the basic plane, and a legacy Cyrillic keysym: no character.
        {0x101F600, 0},
        {XK_Cyrillic_ef, 0},
    };
    for (const Mapping& m : table)
        EXPECT_EQ(characterOfKeysym(m.from), m.to) << "keysym 0x" << std::hex << m.from;
}

} // namespace
