/*
 * Translates keys between X11 and the numbers Java expects, by range arithmetic where codes run in
 * sequence and by switch or table elsewhere. A keysym leads to a layout-dependent virtual key or
 * to a character, while a hardware key code leads through a table built at compile time to the
 * virtual key of a US keyboard. toJavaKeyCode takes virtual keys from either route. The functions
 * keep no state, and 0 means no counterpart throughout.
 */
#include "ui/win32-window-kit/KeyCodes.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace ui::win32_window_kit {

int32_t toJavaKeyCode(int32_t virtualKey)
{
    // Letters become 1 to 26: 'A' is 65, less 64 is 1.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return virtualKey - 64;
    // Digits follow the letters: '0' is 48, less 21 is 27, and '9' gives 36.
    if (virtualKey >= '0' && virtualKey <= '9')
        return virtualKey - 21;
    // Keypad digits keep codes of their own, 81 to 90, apart from the main row.
    if (virtualKey >= vk::NUMPAD0 && virtualKey <= vk::NUMPAD0 + 9)
        return virtualKey - 15;
    // F1 (112) gives 131 and F24 (135) gives 154.
    if (virtualKey >= vk::F1 && virtualKey <= vk::F24)
        return virtualKey + 19;
    switch (virtualKey) {
    case vk::MULTIPLY: return 46;
    // The keypad and main-row keys for plus share a code, as do those for minus, so Java cannot
    // tell them apart by it.
    case vk::ADD:
    case vk::OEM_PLUS: return 47;
    case vk::OEM_COMMA: return 48;
    case vk::SUBTRACT:
    case vk::OEM_MINUS: return 49;
    case vk::OEM_PERIOD: return 50;
    case vk::DIVIDE: return 51;
    // The generic Shift, Control and Alt codes count as the left key. virtualKeyOfKeysym yields
    // only the generic ones, so a right-hand code here needs a virtual key from the US table.
    case vk::SHIFT:
    case vk::LSHIFT: return 96;
    case vk::RSHIFT: return 97;
    case vk::CONTROL:
    case vk::LCONTROL: return 98;
    case vk::RCONTROL: return 99;
    case vk::MENU:
    case vk::LMENU: return 100;
    case vk::RMENU: return 101;
    case vk::CAPITAL: return 103;
    case vk::RETURN: return 105;
    case vk::SPACE: return 106;
    case vk::TAB: return 107;
    case vk::BACK: return 108;
    case vk::DELETE: return 109;
    case vk::INSERT: return 110;
    case vk::ESCAPE: return 111;
    case vk::APPS: return 118;
    case vk::UP: return 123;
    case vk::DOWN: return 124;
    case vk::LEFT: return 125;
    case vk::RIGHT: return 126;
    case vk::PRIOR: return 127;
    case vk::NEXT: return 128;
    case vk::HOME: return 129;
    case vk::END: return 130;
    case vk::PLAY: return 161;
    case vk::MEDIA_STOP: return 162;
    case vk::PAUSE: return 163;
    case vk::MEDIA_NEXT_TRACK: return 164;
    case vk::MEDIA_PREV_TRACK: return 165;
    case vk::VOLUME_UP: return 166;
    case vk::VOLUME_DOWN: return 167;
    case vk::VOLUME_MUTE: return 168;
    case vk::ZOOM: return 171;
    case vk::MEDIA_PLAY_PAUSE: return 172;
    default: return 0;
    }
}

int32_t virtualKeyOfKeysym(uint32_t keysym)
{
    // Both cases give the same virtual key, since it names the key and not the character: XK_a and
    // XK_A both give 'A'.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<int32_t>(keysym - XK_a) + 'A';
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<int32_t>(keysym - XK_A) + 'A';
    // Only the digit keysyms themselves match; a shifted sign such as XK_exclam has no case below
    // and gives 0.
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<int32_t>(keysym - XK_0) + '0';
    // The keypad sends these with Num Lock on. With it off the same keys send XK_KP_Home and the
    // like, which the switch maps to the navigation keys.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<int32_t>(keysym - XK_KP_0) + vk::NUMPAD0;
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<int32_t>(keysym - XK_F1) + vk::F1;
    switch (keysym) {
    case XK_BackSpace: return vk::BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab: return vk::TAB;
    // XK_KP_Begin is the keypad 5 with Num Lock off.
    case XK_Clear:
    case XK_KP_Begin: return vk::CLEAR;
    case XK_Return:
    case XK_KP_Enter: return vk::RETURN;
    case XK_Shift_L:
    case XK_Shift_R: return vk::SHIFT;
    case XK_Control_L:
    case XK_Control_R: return vk::CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: return vk::MENU;
    case XK_Pause:
    case XK_Break: return vk::PAUSE;
    case XK_Caps_Lock: return vk::CAPITAL;
    case XK_Escape: return vk::ESCAPE;
    case XK_space:
    case XK_KP_Space: return vk::SPACE;
    case XK_Prior:
    case XK_KP_Prior: return vk::PRIOR;
    case XK_Next:
    case XK_KP_Next: return vk::NEXT;
    case XK_End:
    case XK_KP_End: return vk::END;
    case XK_Home:
    case XK_KP_Home: return vk::HOME;
    case XK_Left:
    case XK_KP_Left: return vk::LEFT;
    case XK_Up:
    case XK_KP_Up: return vk::UP;
    case XK_Right:
    case XK_KP_Right: return vk::RIGHT;
    case XK_Down:
    case XK_KP_Down: return vk::DOWN;
    case XK_Print:
    case XK_Sys_Req: return vk::SNAPSHOT;
    case XK_Insert:
    case XK_KP_Insert: return vk::INSERT;
    case XK_Delete:
    case XK_KP_Delete: return vk::DELETE;
    case XK_Super_L: return vk::LWIN;
    case XK_Super_R: return vk::RWIN;
    case XK_Menu: return vk::APPS;
    case XK_KP_Multiply: return vk::MULTIPLY;
    case XK_KP_Add: return vk::ADD;
    case XK_KP_Separator: return vk::SEPARATOR;
    case XK_KP_Subtract: return vk::SUBTRACT;
    case XK_KP_Decimal: return vk::DECIMAL;
    case XK_KP_Divide: return vk::DIVIDE;
    case XK_Num_Lock: return vk::NUMLOCK;
    case XK_Scroll_Lock: return vk::SCROLL;
    case XK_semicolon:
    case XK_colon: return vk::OEM_1;
    case XK_equal:
    case XK_plus: return vk::OEM_PLUS;
    case XK_comma: return vk::OEM_COMMA;
    // The less sign is the unshifted sign of the extra key on many ISO keyboards, so it goes to
    // OEM_102 and not to the comma key, whose shifted US sign it is as well. The greater sign goes
    // with the period.
    case XK_less: return vk::OEM_102;
    case XK_minus:
    case XK_underscore: return vk::OEM_MINUS;
    case XK_period:
    case XK_greater: return vk::OEM_PERIOD;
    case XK_slash:
    case XK_question: return vk::OEM_2;
    case XK_grave:
    case XK_asciitilde: return vk::OEM_3;
    case XK_bracketleft:
    case XK_braceleft: return vk::OEM_4;
    case XK_backslash:
    case XK_bar: return vk::OEM_5;
    case XK_bracketright:
    case XK_braceright: return vk::OEM_6;
    case XK_apostrophe:
    case XK_quotedbl: return vk::OEM_7;
    case XF86XK_AudioMute: return vk::VOLUME_MUTE;
    case XF86XK_AudioLowerVolume: return vk::VOLUME_DOWN;
    case XF86XK_AudioRaiseVolume: return vk::VOLUME_UP;
    case XF86XK_AudioNext: return vk::MEDIA_NEXT_TRACK;
    case XF86XK_AudioPrev: return vk::MEDIA_PREV_TRACK;
    case XF86XK_AudioStop: return vk::MEDIA_STOP;
    case XF86XK_AudioPlay:
    case XF86XK_AudioPause: return vk::MEDIA_PLAY_PAUSE;
    default: return 0;
    }
}

namespace {

// US virtual keys by evdev code (the X key code less 8).
constexpr std::array<int32_t, 195> makeUsTable()
{
    // Starts as all zeros, so codes not assigned below read as unknown.
    std::array<int32_t, 195> t{};
    t[1] = vk::ESCAPE;
    // Codes run consecutively along a keyboard row, so a string can fill it: '1' lands in t[2] and
    // '0' in t[11]. The loop bounds leave out the terminating null.
    const char digits[] = "1234567890";
    for (int i = 0; i < 10; ++i)
        t[2 + i] = digits[i];
    t[12] = vk::OEM_MINUS;
    t[13] = vk::OEM_PLUS;
    t[14] = vk::BACK;
    t[15] = vk::TAB;
    const char top[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        t[16 + i] = top[i];
    t[26] = vk::OEM_4;
    t[27] = vk::OEM_6;
    t[28] = vk::RETURN;
    t[29] = vk::LCONTROL;
    const char home[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        t[30 + i] = home[i];
    t[39] = vk::OEM_1;
    t[40] = vk::OEM_7;
    t[41] = vk::OEM_3;
    t[42] = vk::LSHIFT;
    t[43] = vk::OEM_5;
    const char bottom[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        t[44 + i] = bottom[i];
    t[51] = vk::OEM_COMMA;
    t[52] = vk::OEM_PERIOD;
    t[53] = vk::OEM_2;
    t[54] = vk::RSHIFT;
    t[55] = vk::MULTIPLY;
    t[56] = vk::LMENU;
    t[57] = vk::SPACE;
    t[58] = vk::CAPITAL;
    // The function keys lie in three runs: F1 to F10 here at 59 to 68, F11 and F12 at 87 and 88,
    // and F13 to F24 from 183.
    for (int i = 0; i < 10; ++i)
        t[59 + i] = vk::F1 + i;
    t[69] = vk::NUMLOCK;
    t[70] = vk::SCROLL;
    // The keypad in code order from 71, row by row, with -1 for minus and -2 for plus: index 3
    // puts SUBTRACT in t[74], index 7 puts ADD in t[78], and the final 0 lands in t[82].
    const int keypad[] = {7, 8, 9, -1, 4, 5, 6, -2, 1, 2, 3, 0};
    for (int i = 0; i < 12; ++i)
        t[71 + i] = keypad[i] >= 0 ? vk::NUMPAD0 + keypad[i] : keypad[i] == -1 ? vk::SUBTRACT : vk::ADD;
    t[83] = vk::DECIMAL;
    t[86] = vk::OEM_102;
    t[87] = vk::F1 + 10;
    t[88] = vk::F1 + 11;
    t[96] = vk::RETURN;
    t[97] = vk::RCONTROL;
    t[98] = vk::DIVIDE;
    t[99] = vk::SNAPSHOT;
    t[100] = vk::RMENU;
    t[102] = vk::HOME;
    t[103] = vk::UP;
    t[104] = vk::PRIOR;
    t[105] = vk::LEFT;
    t[106] = vk::RIGHT;
    t[107] = vk::END;
    t[108] = vk::DOWN;
    t[109] = vk::NEXT;
    t[110] = vk::INSERT;
    t[111] = vk::DELETE;
    t[113] = vk::VOLUME_MUTE;
    t[114] = vk::VOLUME_DOWN;
    t[115] = vk::VOLUME_UP;
    t[119] = vk::PAUSE;
    t[125] = vk::LWIN;
    t[126] = vk::RWIN;
    t[127] = vk::APPS;
    t[163] = vk::MEDIA_NEXT_TRACK;
    t[164] = vk::MEDIA_PLAY_PAUSE;
    t[165] = vk::MEDIA_PREV_TRACK;
    t[166] = vk::MEDIA_STOP;
    // The last entry, t[194], is F24 and fixes the array size at 195; a higher code needs a larger
    // array here, in the return type and in kUsKeys.
    for (int i = 0; i < 12; ++i)
        t[183 + i] = vk::F1 + 12 + i;
    return t;
}

// Being constexpr, the table is built by the compiler, which rejects an index outside the array.
constexpr std::array<int32_t, 195> kUsKeys = makeUsTable();

// The spacing accents of the dead keys, from dead_grave on.
constexpr char16_t kDeadAccents[] = {u'`',   0x00B4, u'^',   u'~',   0x00AF, 0x02D8, 0x02D9,
                                     0x00A8, 0x02DA, 0x02DD, 0x02C7, 0x00B8, 0x02DB};

} // namespace

int32_t usVirtualKeyOfKeycode(uint32_t keycode)
{
    // The test against 8 comes first because the unsigned subtraction would wrap below it. Key
    // code 38 reads entry 30, 'A'; 202 is the last code inside the table.
    if (keycode < 8 || keycode - 8 >= kUsKeys.size())
        return 0;
    return kUsKeys[keycode - 8];
}

uint32_t codePointOfKeysym(uint32_t keysym)
{
    // Latin-1 keysyms equal their code points; the gap from 0x7F to 0x9F holds control codes and
    // is left out.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return keysym;
    // Unicode keysyms are the code point plus 0x01000000: 0x010020AC gives 0x20AC, the euro sign.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        return keysym - 0x01000000;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return '0' + (keysym - XK_KP_0);
    switch (keysym) {
    case XK_KP_Space: return ' ';
    case XK_KP_Equal: return '=';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Separator: return ',';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    default: return 0;
    }
}

int32_t characterOfKeysym(uint32_t keysym)
{
    // These keysyms lie outside the ranges codePointOfKeysym knows, so without this switch they
    // would end as 0.
    switch (keysym) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab: return 0x09;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    default: break;
    }
    // The accent table is indexed by distance from XK_dead_grave, so the range tested must match
    // its 13 entries. XK_dead_acute is entry 1 and gives 0x800000B4, which is negative as an
    // int32_t.
    if (keysym >= XK_dead_grave && keysym <= XK_dead_ogonek)
        return static_cast<int32_t>(0x80000000u | kDeadAccents[keysym - XK_dead_grave]);
    const uint32_t c = codePointOfKeysym(keysym);
    // Raises only a to z; an accented letter such as 0xE9 passes through in its own case.
    if (c >= 'a' && c <= 'z')
        return static_cast<int32_t>(c - 'a' + 'A');
    // A code point above 0xFFFF does not fit one UTF-16 unit and is reported as no character.
    return c <= 0xFFFF ? static_cast<int32_t>(c) : 0;
}

} // namespace ui::win32_window_kit
