// The state behind the arguments of the input callbacks: the modifier mask
// (as the live key and button state gives it), the keys held down, and the
// double-click rule. Pure; the event thread owns the instances.
#pragma once

#include <array>
#include <cstdint>

namespace ui::win32_window_kit {

// Bits of the modifier mask.
namespace modifier {
inline constexpr int32_t SHIFT = 0x0001;
inline constexpr int32_t CONTROL = 0x0002;
inline constexpr int32_t LEFT_ALT = 0x0008;
inline constexpr int32_t RIGHT_ALT = 0x0010;
inline constexpr int32_t LEFT_BUTTON = 0x0400;
inline constexpr int32_t MIDDLE_BUTTON = 0x0800;
inline constexpr int32_t RIGHT_BUTTON = 0x1000;
inline constexpr int32_t EXTRA_BUTTON_1 = 0x2000;
inline constexpr int32_t EXTRA_BUTTON_2 = 0x4000;
} // namespace modifier

// Mouse buttons as the Java side numbers them.
inline constexpr int32_t BUTTON_LEFT = 1;
inline constexpr int32_t BUTTON_MIDDLE = 2;
inline constexpr int32_t BUTTON_RIGHT = 3;
inline constexpr int32_t BUTTON_EXTRA_1 = 4;
inline constexpr int32_t BUTTON_EXTRA_2 = 5;

// The Java button of an X button: 1–3 as they are, 8 and 9 (the side
// buttons) as 4 and 5, others 0. The wheel buttons 4–7 are no buttons here.
int32_t javaButtonOf(unsigned xButton);
// The modifier bit of a Java button (0 for button 0).
int32_t buttonBit(int32_t javaButton);

// Modifier keys held down, from the keys tracked as down.
struct HeldKeys {
    bool shift = false;
    bool control = false;
    bool leftAlt = false;
    bool rightAlt = false;
    // AltGr (ISO_Level3_Shift): right Alt together with Control, as Windows
    // reports it.
    bool altGr = false;
};

// Classifies a keysym for HeldKeys; answers whether it is a modifier key.
bool addHeldKey(HeldKeys& held, uint32_t keysym);

// The modifier mask of an X state (Shift, Control, Mod1 for Alt, buttons
// 1–3) with the tracked keys and extra buttons (bits EXTRA_BUTTON_*).
int32_t modifierMask(unsigned xState, const HeldKeys& held, int32_t extraButtons);

// The X state as it stands after a key event of this keysym: X reports the
// state before the event, the mask names the state after it. held is the
// tracking after the event.
unsigned stateAfterKey(unsigned xState, uint32_t keysym, bool press, const HeldKeys& held);

// The Caps Lock toggle after an event: X gives the lock before it.
bool capsLockAfter(unsigned xState, uint32_t keysym, bool press);

// Key codes held down (0..255).
class KeySet {
public:
    bool contains(unsigned keycode) const { return keycode < 256 && (mBits[keycode / 8] >> (keycode % 8)) & 1; }
    void set(unsigned keycode, bool down);
    // Takes the server's key vector (32 bytes, as KeymapNotify carries it).
    void assign(const char* vector);
    void clear() { mBits.fill(0); }
    template <typename F>
    void forEach(F&& f) const
    {
        for (unsigned k = 0; k < 256; ++k) {
            if (contains(k))
                f(k);
        }
    }

private:
    std::array<uint8_t, 32> mBits{};
};

// Presses of one button on one window close enough in time and place make a
// double-click; the press after a double-click starts over.
class DoubleClickDetector {
public:
    static constexpr uint32_t TIME_MS = 500;
    // The rectangle around the first press, as SM_CXDOUBLECLK by SM_CYDOUBLECLK.
    static constexpr int32_t WIDTH = 4;
    static constexpr int32_t HEIGHT = 4;

    // Answers whether this press completes a double-click. timeMs is the
    // server's time stamp (it wraps).
    bool press(unsigned long window, int32_t button, int32_t x, int32_t y, uint32_t timeMs);
    void reset() { mButton = 0; }

private:
    unsigned long mWindow = 0;
    int32_t mButton = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    uint32_t mTime = 0;
};

} // namespace ui::win32_window_kit
