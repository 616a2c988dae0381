/*
 * Turns X11 button numbers, keysyms and state bits into the button numbers and modifier mask the
 * Java callbacks take. addHeldKey builds a HeldKeys from keysyms; stateAfterKey and modifierMask
 * then use it to settle what the X state alone leaves open. KeySet and DoubleClickDetector carry
 * state from one event to the next.
 */
#include "ui/win32-window-kit/Input.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace ui::win32_window_kit {

int32_t javaButtonOf(unsigned xButton)
{
    switch (xButton) {
    case 1: return BUTTON_LEFT;
    case 2: return BUTTON_MIDDLE;
    case 3: return BUTTON_RIGHT;
    case 8: return BUTTON_EXTRA_1;
    case 9: return BUTTON_EXTRA_2;
    default: return 0;
    }
}

int32_t buttonBit(int32_t javaButton)
{
    switch (javaButton) {
    case BUTTON_LEFT: return modifier::LEFT_BUTTON;
    case BUTTON_MIDDLE: return modifier::MIDDLE_BUTTON;
    case BUTTON_RIGHT: return modifier::RIGHT_BUTTON;
    case BUTTON_EXTRA_1: return modifier::EXTRA_BUTTON_1;
    case BUTTON_EXTRA_2: return modifier::EXTRA_BUTTON_2;
    default: return 0;
    }
}

bool addHeldKey(HeldKeys& held, uint32_t keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R: held.shift = true; return true;
    case XK_Control_L:
    case XK_Control_R: held.control = true; return true;
    case XK_Alt_L:
    case XK_Meta_L: held.leftAlt = true; return true;
    case XK_Alt_R:
    case XK_Meta_R: held.rightAlt = true; return true;
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch: held.altGr = true; return true;
    default: return false;
    }
}

int32_t modifierMask(unsigned xState, const HeldKeys& held, int32_t extraButtons)
{
    int32_t mask = 0;
    if (xState & ShiftMask)
        mask |= modifier::SHIFT;
    if (xState & ControlMask)
        mask |= modifier::CONTROL;
    // Mod1 does not tell which Alt is down, so the tracked keys decide: right alone gives
    // RIGHT_ALT, both give both bits, and none tracked counts as left.
    if (xState & Mod1Mask) {
        if (held.leftAlt || !held.rightAlt)
            mask |= modifier::LEFT_ALT;
        if (held.rightAlt)
            mask |= modifier::RIGHT_ALT;
    }
    // Needs no X state bit: a held AltGr alone gives 0x0010 | 0x0002 = 0x0012.
    if (held.altGr)
        mask |= modifier::RIGHT_ALT | modifier::CONTROL;
    if (xState & Button1Mask)
        mask |= modifier::LEFT_BUTTON;
    if (xState & Button2Mask)
        mask |= modifier::MIDDLE_BUTTON;
    if (xState & Button3Mask)
        mask |= modifier::RIGHT_BUTTON;
    // The core X state has no bits for buttons 8 and 9, so the caller passes them; the mask keeps
    // its other bits out.
    return mask | (extraButtons & (modifier::EXTRA_BUTTON_1 | modifier::EXTRA_BUTTON_2));
}

unsigned stateAfterKey(unsigned xState, uint32_t keysym, bool press, const HeldKeys& held)
{
    // A release clears the bit only if the other key of the pair is up: letting go of left Shift
    // with right Shift down keeps ShiftMask.
    auto apply = [&](unsigned bit, bool stillHeld) { xState = press || stillHeld ? xState | bit : xState & ~bit; };
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R: apply(ShiftMask, held.shift); break;
    case XK_Control_L:
    case XK_Control_R: apply(ControlMask, held.control); break;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: apply(Mod1Mask, held.leftAlt || held.rightAlt); break;
    default: break;
    }
    return xState;
}

bool capsLockAfter(unsigned xState, uint32_t keysym, bool press)
{
    const bool locked = (xState & LockMask) != 0;
    return keysym == XK_Caps_Lock && press ? !locked : locked;
}

void KeySet::set(unsigned keycode, bool down)
{
    if (keycode >= 256)
        return;
    // Key code 38 is bit 6 of byte 4, the layout of the server's key vector, which lets assign
    // copy bytes unchanged.
    const auto bit = static_cast<uint8_t>(1u << (keycode % 8));
    mBits[keycode / 8] = down ? mBits[keycode / 8] | bit : mBits[keycode / 8] & ~bit;
}

void KeySet::assign(const char* vector)
{
    for (size_t i = 0; i < mBits.size(); ++i)
        mBits[i] = static_cast<uint8_t>(vector[i]);
}

bool DoubleClickDetector::press(unsigned long window, int32_t button, int32_t x, int32_t y, uint32_t timeMs)
{
    // The unsigned difference survives the wrap of the time stamp: from 0xFFFFFF00 to 0x10 is 272
    // ms. Up to 2 pixels either way still counts.
    const bool isDouble = mButton != 0 && button == mButton && window == mWindow && timeMs - mTime <= TIME_MS &&
                          std::abs(x - mX) <= WIDTH / 2 && std::abs(y - mY) <= HEIGHT / 2;
    if (isDouble) {
        // Button 0 means no first press is stored, so a third quick press starts a new pair.
        mButton = 0;
        return true;
    }
    mWindow = window;
    mButton = button;
    mX = x;
    mY = y;
    mTime = timeMs;
    return false;
}

} // namespace ui::win32_window_kit
