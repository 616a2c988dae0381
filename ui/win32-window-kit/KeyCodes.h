// Keys as the Java side knows them: Windows virtual-key codes, the Java key
// codes they map to, and where both come from on X11.
//
// The virtual key of a key event comes from the key's keysym in the current
// layout (a French layout's A key gives VK 'A'); the physical-key argument
// comes from a fixed table of hardware key codes as a US keyboard names
// them. Pure functions, any thread.
#pragma once

#include <cstdint>

namespace ui::win32_window_kit {

// The virtual-key codes used here (the values the Java side was written against).
namespace vk {
inline constexpr int32_t BACK = 0x08, TAB = 0x09, CLEAR = 0x0C, RETURN = 0x0D, SHIFT = 0x10, CONTROL = 0x11,
                         MENU = 0x12, PAUSE = 0x13, CAPITAL = 0x14, ESCAPE = 0x1B, SPACE = 0x20, PRIOR = 0x21,
                         NEXT = 0x22, END = 0x23, HOME = 0x24, LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28,
                         SNAPSHOT = 0x2C, INSERT = 0x2D, DELETE = 0x2E, LWIN = 0x5B, RWIN = 0x5C, APPS = 0x5D,
                         NUMPAD0 = 0x60, MULTIPLY = 0x6A, ADD = 0x6B, SEPARATOR = 0x6C, SUBTRACT = 0x6D, DECIMAL = 0x6E,
                         DIVIDE = 0x6F, F1 = 0x70, F24 = 0x87, NUMLOCK = 0x90, SCROLL = 0x91, LSHIFT = 0xA0,
                         RSHIFT = 0xA1, LCONTROL = 0xA2, RCONTROL = 0xA3, LMENU = 0xA4, RMENU = 0xA5,
                         VOLUME_MUTE = 0xAD, VOLUME_DOWN = 0xAE, VOLUME_UP = 0xAF, MEDIA_NEXT_TRACK = 0xB0,
                         MEDIA_PREV_TRACK = 0xB1, MEDIA_STOP = 0xB2, MEDIA_PLAY_PAUSE = 0xB3, OEM_1 = 0xBA,
                         OEM_PLUS = 0xBB, OEM_COMMA = 0xBC, OEM_MINUS = 0xBD, OEM_PERIOD = 0xBE, OEM_2 = 0xBF,
                         OEM_3 = 0xC0, OEM_4 = 0xDB, OEM_5 = 0xDC, OEM_6 = 0xDD, OEM_7 = 0xDE, OEM_102 = 0xE2,
                         PLAY = 0xFA, ZOOM = 0xFB;
} // namespace vk

// The Java side's key code of a virtual key; 0 for keys it has no code for.
int32_t toJavaKeyCode(int32_t virtualKey);

// The virtual key of a keysym; 0 when none corresponds. Shift and Control
// keys give the generic VK_SHIFT and VK_CONTROL, both Alt keys and AltGr
// VK_MENU, as a key event names them.
int32_t virtualKeyOfKeysym(uint32_t keysym);

// The virtual key a US keyboard gives the key with this X key code (an
// evdev code plus 8), left and right modifiers apart; 0 for unknown codes.
int32_t usVirtualKeyOfKeycode(uint32_t keycode);

// The character a key's unshifted keysym stands for, as the key's character
// argument gives it: letters in upper case, Backspace, Tab, Enter and Escape
// as their control codes, dead keys as their spacing accent with bit 31 set;
// 0 for keys without a character (and for keysyms of the legacy non-Latin
// ranges, which carry no direct Unicode value).
int32_t characterOfKeysym(uint32_t keysym);

// The Unicode code point of a keysym of the Latin-1 or Unicode ranges, or of
// the keypad; 0 for others.
uint32_t codePointOfKeysym(uint32_t keysym);

} // namespace ui::win32_window_kit
