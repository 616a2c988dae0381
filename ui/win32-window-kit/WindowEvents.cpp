// The window procedure: X events of the kit's windows as calls of the Java
// window handle. Event thread only.
//
// Rules that the X side needs beyond the callbacks' own:
// - Positions come from the event, which carries them exactly (reading the
//   pointer again would be a round trip per event and report it late).
// - Positions that do not change give no motion (the one after an entry);
//   later motions of a window already queued supersede earlier ones.
// - A press takes the pointer grab (the capture); it is released when a
//   button goes up and none of left, middle, right and the side buttons is
//   still held. The side buttons (X buttons 8 and 9) report their releases
//   like the others, so that Java never sees them stuck. Crossings while the
//   grab holds do not count: the pointer stays "inside" until the grab ends.
// - Titled windows have no frame: a left press that hits a caption area or a
//   resize border becomes a _NET_WM_MOVERESIZE request to the window manager
//   (a double-click in a caption toggles maximized); middle and side presses
//   there do nothing; the pointer over those areas counts as outside the
//   client area. Their releases are dropped.
// - The window manager's state properties stand for the system commands:
//   _NET_WM_STATE_HIDDEN or an iconic WM_STATE is iconified, both maximized
//   atoms are maximized.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/HitTest.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KeyCodes.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/Text.h"
#include "ui/win32-window-kit/XProperty.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>

namespace ui::win32_window_kit {

namespace {

jboolean jbool(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

template <typename... Args>
void callWindow(JNIEnv* env, const NativeWindow& window, jmethodID method, Args... args)
{
    if (!window.javaHandle)
        return;
    env->CallVoidMethod(window.javaHandle, method, args...);
    ui::jni::describePendingException(env);
}

// The X state mask of buttons 1–5.
unsigned stateBitOfButton(unsigned button) { return button >= 1 && button <= 5 ? Button1Mask << (button - 1) : 0; }

bool isWheel(unsigned button) { return button >= 4 && button <= 7; }

constexpr long kCaptureEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

} // namespace

void NativeDisplay::windowEvent(NativeWindow& window, XEvent& event)
{
    const JavaBindings& j = java();
    switch (event.type) {
    case KeyPress: keyPressed(window, event); break;
    case KeyRelease: keyReleased(window, event); break;
    case ButtonPress: buttonPressed(window, event); break;
    case ButtonRelease: buttonReleased(window, event); break;
    case MotionNotify: pointerMoved(window, event); break;
    case EnterNotify:
    case LeaveNotify: pointerCrossed(window, event); break;
    case FocusIn:
    case FocusOut: focusChanged(window, event); break;
    case Expose: {
        const XExposeEvent& e = event.xexpose;
        if (!window.exposePending) {
            window.exposePending = true;
            window.exposeLeft = e.x;
            window.exposeTop = e.y;
            window.exposeRight = e.x + e.width;
            window.exposeBottom = e.y + e.height;
        } else {
            window.exposeLeft = std::min(window.exposeLeft, e.x);
            window.exposeTop = std::min(window.exposeTop, e.y);
            window.exposeRight = std::max(window.exposeRight, e.x + e.width);
            window.exposeBottom = std::max(window.exposeBottom, e.y + e.height);
        }
        if (e.count == 0) {
            window.exposePending = false;
            if (window.exposeRight > window.exposeLeft && window.exposeBottom > window.exposeTop)
                callWindow(mEnv, window, j.exposed, jint(window.exposeLeft), jint(window.exposeTop),
                           jint(window.exposeRight - window.exposeLeft), jint(window.exposeBottom - window.exposeTop));
        }
        break;
    }
    case ConfigureNotify: configured(window, event); break;
    case ReparentNotify: window.parent = event.xreparent.parent; break;
    case MapNotify:
        if (window.unmappedIconic)
            window.unmappedIconic = false;
        else
            callWindow(mEnv, window, j.shown);
        break;
    case UnmapNotify:
        if (event.xunmap.send_event)
            break;
        if (window.iconic || window.wmIconic || window.netHidden)
            window.unmappedIconic = true;
        else
            callWindow(mEnv, window, j.hidden);
        break;
    case PropertyNotify:
        if (event.xproperty.atom == mAtoms.netWmState)
            stateChanged(window);
        else if (event.xproperty.atom == mAtoms.wmState)
            wmStateChanged(window);
        break;
    case ClientMessage:
        if (event.xclient.message_type == mAtoms.wmProtocols && event.xclient.format == 32 &&
            static_cast<XId>(event.xclient.data.l[0]) == mAtoms.wmDeleteWindow)
            callWindow(mEnv, window, j.closeRequest);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- keys

HeldKeys NativeDisplay::heldKeys() const
{
    HeldKeys held;
    mKeysDown.forEach([&](unsigned keycode) {
        addHeldKey(held, static_cast<uint32_t>(XkbKeycodeToKeysym(mX, static_cast<KeyCode>(keycode), 0, 0)));
    });
    return held;
}

int32_t NativeDisplay::modifiers(unsigned xState) const { return modifierMask(xState, heldKeys(), mExtraButtons); }

uint32_t NativeDisplay::levelZeroKeysym(unsigned keycode, unsigned xState) const
{
    // The group and Num Lock choose the symbol; Shift, Caps Lock and AltGr do not.
    unsigned used = 0;
    KeySym keysym = NoSymbol;
    XkbLookupKeySym(mX, static_cast<KeyCode>(keycode), xState & (Mod2Mask | 0x6000), &used, &keysym);
    return static_cast<uint32_t>(keysym);
}

int32_t NativeDisplay::virtualKeyOf(unsigned keycode, unsigned xState) const
{
    if (const int32_t key = virtualKeyOfKeysym(levelZeroKeysym(keycode, xState)))
        return key;
    // Layouts with digits on the shifted level of the top row.
    unsigned used = 0;
    KeySym shifted = NoSymbol;
    XkbLookupKeySym(mX, static_cast<KeyCode>(keycode), (xState & (Mod2Mask | 0x6000)) | ShiftMask, &used, &shifted);
    if (shifted >= XK_0 && shifted <= XK_9)
        return static_cast<int32_t>(shifted - XK_0) + '0';
    // Keys without a Latin symbol take the virtual key of their place.
    return usVirtualKeyOfKeycode(keycode);
}

void NativeDisplay::keyPressed(NativeWindow& window, XEvent& event)
{
    XKeyEvent& key = event.xkey;
    std::u16string units;
    KeySym keysym = NoSymbol;
    if (window.inputContext) {
        char buffer[64];
        Status status = 0;
        int n = Xutf8LookupString(window.inputContext, &key, buffer, sizeof buffer, &keysym, &status);
        if (status == XBufferOverflow && n > 0) {
            std::string text(static_cast<size_t>(n), '\0');
            n = Xutf8LookupString(window.inputContext, &key, text.data(), n, &keysym, &status);
            text.resize(static_cast<size_t>(std::max(n, 0)));
            if (status == XLookupChars || status == XLookupBoth)
                units = utf8ToUtf16(text);
        } else if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
            units = utf8ToUtf16(std::string_view(buffer, static_cast<size_t>(n)));
        }
    } else {
        char buffer[64];
        const int n = XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
        units = latin1ToUtf16(std::string_view(buffer, static_cast<size_t>(std::max(n, 0))));
    }
    const JavaBindings& j = java();
    if (key.keycode == 0) {
        // Text the input method composed: characters without a key of their own.
        const int32_t mask = modifiers(key.state);
        for (const char16_t unit : units)
            callWindow(mEnv, window, j.character, jint(mask), jint(unit), jint(0));
        return;
    }
    const bool repeat = mKeysDown.contains(key.keycode);
    mKeysDown.set(key.keycode, true);
    mSwallowedKeys.set(key.keycode, false);

    const uint32_t base = levelZeroKeysym(key.keycode, key.state);
    const int32_t mask = modifiers(stateAfterKey(key.state, base, true, heldKeys()));
    const bool caps = capsLockAfter(key.state, base, true);
    if (base == XK_Caps_Lock)
        mCapsAtPress = caps;
    const size_t n = units.size();
    const char16_t c = n ? units[0] : 0;
    bool produced = false;
    if (c < 32 || c == 127) {
        if (n > 1) {
            mSwallowedKeys.set(key.keycode, true);
            return;
        }
    } else {
        if (n != 1) {
            mSwallowedKeys.set(key.keycode, true);
            return;
        }
        produced = true;
        callWindow(mEnv, window, j.character, jint(mask), jint(c), jint(0));
    }
    const int32_t virtualKey = virtualKeyOf(key.keycode, key.state);
    callWindow(mEnv, window, j.keyPressed, jint(mask), jbool(caps), jint(virtualKey), jint(toJavaKeyCode(virtualKey)),
               jint(toJavaKeyCode(usVirtualKeyOfKeycode(key.keycode))), jint(characterOfKeysym(base)), jbool(repeat),
               jbool(produced));
}

void NativeDisplay::keyReleased(NativeWindow& window, XEvent& event)
{
    const XKeyEvent& key = event.xkey;
    mKeysDown.set(key.keycode, false);
    if (mSwallowedKeys.contains(key.keycode)) {
        mSwallowedKeys.set(key.keycode, false);
        return;
    }
    const uint32_t base = levelZeroKeysym(key.keycode, key.state);
    const int32_t mask = modifiers(stateAfterKey(key.state, base, false, heldKeys()));
    // The lock may change at the release; the toggle changed at the press.
    const bool caps = base == XK_Caps_Lock ? mCapsAtPress : capsLockAfter(key.state, base, false);
    const int32_t virtualKey = virtualKeyOf(key.keycode, key.state);
    callWindow(mEnv, window, java().keyReleased, jint(mask), jbool(caps), jint(virtualKey),
               jint(toJavaKeyCode(virtualKey)), jint(toJavaKeyCode(usVirtualKeyOfKeycode(key.keycode))),
               jint(characterOfKeysym(base)));
}

// ---------------------------------------------------------------- pointer

Hit NativeDisplay::hitAt(const NativeWindow& window, int32_t screenX, int32_t screenY) const
{
    // The event thread writes the screens, so it reads them without the lock.
    const int32_t dpi = effectiveDpiAt(mScreens, window.x + window.width / 2, window.y + window.height / 2);
    return hitTest(window, screenX, screenY, window.x, window.y, window.width, window.height, dpi, false);
}

void NativeDisplay::buttonPressed(NativeWindow& window, XEvent& event)
{
    const XButtonEvent& b = event.xbutton;
    const JavaBindings& j = java();
    const bool caps = (b.state & LockMask) != 0;
    if (isWheel(b.button)) {
        const bool horizontal = b.button >= 6;
        const int32_t delta = b.button == 4 || b.button == 6 ? -120 : 120;
        int32_t mask = modifiers(b.state);
        bool flag = horizontal;
        if (b.state & ControlMask) {
            mask |= modifier::CONTROL;
            flag = true;
        }
        callWindow(mEnv, window, j.mouseWheel, jint(mask), jbool(caps), jint(b.x), jint(b.y), jint(b.x_root),
                   jint(b.y_root), jint(delta), jbool(flag), jbool(kit().lastInputFromPen));
        return;
    }
    const int32_t button = javaButtonOf(b.button);
    if (window.windowKind == WINDOW_TITLED && !mCapture && button != BUTTON_RIGHT) {
        const Hit hit = hitAt(window, b.x_root, b.y_root);
        if (hit != Hit::Client) {
            if (b.button < 32)
                mNonClientButtons |= 1u << b.button;
            if (button == BUTTON_LEFT) {
                // Caption clicks count apart from client clicks.
                if (hit == Hit::Caption && mClicks.press(window.window, -1, b.x_root, b.y_root, b.time))
                    toggleMaximized(window);
                else
                    startMoveResize(window, hit, b.x_root, b.y_root, b.button);
            }
            return;
        }
    }
    const int32_t bit = buttonBit(button);
    if (button == BUTTON_EXTRA_1 || button == BUTTON_EXTRA_2)
        mExtraButtons |= bit;
    if (!mCapture && XGrabPointer(mX, window.window, False, kCaptureEvents, GrabModeAsync, GrabModeAsync, None, None,
                                  b.time) == GrabSuccess)
        mCapture = window.window;
    int32_t clickKind = 0;
    if (button >= BUTTON_LEFT && button <= BUTTON_RIGHT)
        clickKind = mClicks.press(window.window, button, b.x_root, b.y_root, b.time) ? 1 : 0;
    else
        mClicks.reset();
    if (kit().dragState == DRAG_BY_MOUSE)
        return;
    callWindow(mEnv, window, j.buttonPressed, jint(modifiers(b.state) | bit), jbool(caps), jint(button), jint(b.x),
               jint(b.y), jint(b.x_root), jint(b.y_root), jint(clickKind), jbool(kit().lastInputFromPen));
}

void NativeDisplay::buttonReleased(NativeWindow& window, XEvent& event)
{
    const XButtonEvent& b = event.xbutton;
    if (isWheel(b.button))
        return;
    if (b.button < 32 && (mNonClientButtons & (1u << b.button))) {
        mNonClientButtons &= ~(1u << b.button);
        return;
    }
    const int32_t button = javaButtonOf(b.button);
    if (button == BUTTON_EXTRA_1 || button == BUTTON_EXTRA_2)
        mExtraButtons &= ~buttonBit(button);
    // X gives the state before the release.
    const unsigned state = b.state & ~stateBitOfButton(b.button);
    callWindow(mEnv, window, java().buttonReleased, jint(modifiers(state)), jbool((b.state & LockMask) != 0),
               jint(button), jint(b.x), jint(b.y), jint(b.x_root), jint(b.y_root), jint(1),
               jbool(kit().lastInputFromPen));
    kit().lastInputFromPen = false;
    const bool captured = mCapture == window.window;
    releaseCaptureUnlessHeld(state);
    // The server reports no crossing when a grab ends outside the window
    // that the pointer already left under the grab.
    if (captured && !mCapture && window.mouseInside &&
        (b.x < 0 || b.y < 0 || b.x >= window.width || b.y >= window.height)) {
        window.mouseInside = false;
        mPointerWindow = 0;
        callWindow(mEnv, window, java().mouseExit, jint(modifiers(state)), jbool((b.state & LockMask) != 0), jint(b.x),
                   jint(b.y), jint(b.x_root), jint(b.y_root), jbool(kit().lastInputFromPen));
    }
}

void NativeDisplay::releaseCaptureUnlessHeld(unsigned xState)
{
    if (!mCapture || (xState & (Button1Mask | Button2Mask | Button3Mask)) || mExtraButtons)
        return;
    // Released when this returns, as the capture is.
    XUngrabPointer(mX, CurrentTime);
    XSync(mX, False);
    mCapture = 0;
}

void NativeDisplay::pointerMoved(NativeWindow& window, XEvent& event)
{
    const XMotionEvent& m = event.xmotion;
    // A later motion of the same window supersedes this one.
    if (XEventsQueued(mX, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(mX, &next);
        if (next.type == MotionNotify && next.xmotion.window == m.window && next.xmotion.state == m.state)
            return;
    }
    if (m.window == mPointerWindow && m.x_root == mPointerX && m.y_root == mPointerY)
        return;
    const JavaBindings& j = java();
    const int32_t mask = modifiers(m.state);
    const bool caps = (m.state & LockMask) != 0;
    const jboolean pen = jbool(kit().lastInputFromPen);
    if (window.windowKind == WINDOW_TITLED && !mCapture && hitAt(window, m.x_root, m.y_root) != Hit::Client) {
        if (window.mouseInside) {
            window.mouseInside = false;
            mPointerWindow = 0;
            callWindow(mEnv, window, j.mouseExit, jint(mask), jbool(caps), jint(m.x), jint(m.y), jint(m.x_root),
                       jint(m.y_root), pen);
        }
        return;
    }
    const jmethodID method = window.mouseInside ? j.mouseMoved : j.mouseEnter;
    window.mouseInside = true;
    mPointerWindow = m.window;
    mPointerX = m.x_root;
    mPointerY = m.y_root;
    callWindow(mEnv, window, method, jint(mask), jbool(caps), jint(m.x), jint(m.y), jint(m.x_root), jint(m.y_root),
               pen);
}

void NativeDisplay::pointerCrossed(NativeWindow& window, XEvent& event)
{
    const XCrossingEvent& c = event.xcrossing;
    if (c.detail == NotifyInferior || (mCapture && c.mode == NotifyNormal))
        return;
    const JavaBindings& j = java();
    const bool enter = event.type == EnterNotify;
    if (enter == window.mouseInside)
        return;
    if (enter && window.windowKind == WINDOW_TITLED && !mCapture && hitAt(window, c.x_root, c.y_root) != Hit::Client)
        return;
    window.mouseInside = enter;
    mPointerWindow = enter ? c.window : 0;
    mPointerX = c.x_root;
    mPointerY = c.y_root;
    callWindow(mEnv, window, enter ? j.mouseEnter : j.mouseExit, jint(modifiers(c.state)),
               jbool((c.state & LockMask) != 0), jint(c.x), jint(c.y), jint(c.x_root), jint(c.y_root),
               jbool(kit().lastInputFromPen));
}

void NativeDisplay::askWindowManager(const NativeWindow& window, XId messageType, const long (&data)[5])
{
    // The window manager needs the pointer: give up the press's grab.
    XUngrabPointer(mX, CurrentTime);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window.window;
    request.xclient.message_type = messageType;
    request.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        request.xclient.data.l[i] = data[i];
    XSendEvent(mX, mRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(mX);
}

void NativeDisplay::startMoveResize(NativeWindow& window, Hit hit, int32_t screenX, int32_t screenY, unsigned button)
{
    // Source 1: a normal application.
    askWindowManager(window, mAtoms.netWmMoveResize,
                     {screenX, screenY, moveResizeDirection(hit), static_cast<long>(button), 1});
}

void NativeDisplay::toggleMaximized(NativeWindow& window)
{
    constexpr long kToggle = 2;
    askWindowManager(window, mAtoms.netWmState,
                     {kToggle, static_cast<long>(mAtoms.netWmStateMaximizedVert),
                      static_cast<long>(mAtoms.netWmStateMaximizedHorz), 1, 0});
}

// ---------------------------------------------------------------- focus, geometry, state

void NativeDisplay::focusChanged(NativeWindow& window, XEvent& event)
{
    const XFocusChangeEvent& f = event.xfocus;
    if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior || f.detail == NotifyPointer ||
        f.detail == NotifyPointerRoot || f.detail == NotifyDetailNone)
        return;
    const bool active = event.type == FocusIn;
    if (active == window.active)
        return;
    window.active = active;
    const JavaBindings& j = java();
    if (!active) {
        if (window.inputContext)
            XUnsetICFocus(window.inputContext);
        callWindow(mEnv, window, j.deactivated);
        return;
    }
    if (window.inputContext)
        XSetICFocus(window.inputContext);
    callWindow(mEnv, window, j.activated);
    if (kit().clipboardChanged) {
        kit().clipboardChanged = false;
        reportClipboard();
    }
}

void NativeDisplay::configured(NativeWindow& window, XEvent& event)
{
    const XConfigureEvent& c = event.xconfigure;
    int32_t x = c.x + c.border_width;
    int32_t y = c.y + c.border_width;
    // A framed window's own events give its place in the frame; the window
    // manager's synthetic ones give it on the root.
    if (!c.send_event && window.parent != mRoot) {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        if (!XTranslateCoordinates(mX, window.window, mRoot, 0, 0, &rootX, &rootY, &child))
            return;
        x = rootX;
        y = rootY;
    }
    const bool moved = x != window.x || y != window.y;
    const bool resized = c.width != window.width || c.height != window.height;
    window.x = x;
    window.y = y;
    window.width = c.width;
    window.height = c.height;
    const JavaBindings& j = java();
    if (moved)
        callWindow(mEnv, window, j.windowMoved, jint(x), jint(y));
    if (resized) {
        callWindow(mEnv, window, j.windowResized, jint(c.width), jint(c.height));
        kit().javaResizePending = false;
    }
}

void NativeDisplay::stateChanged(NativeWindow& window)
{
    bool vertical = false;
    bool horizontal = false;
    bool hidden = false;
    const std::optional<XProperty> state = readProperty(mX, window.window, mAtoms.netWmState, XA_ATOM, 64 * 4);
    for (const long atom : state ? state->longs() : std::vector<long>()) {
        const auto a = static_cast<XId>(atom);
        vertical = vertical || a == mAtoms.netWmStateMaximizedVert;
        horizontal = horizontal || a == mAtoms.netWmStateMaximizedHorz;
        hidden = hidden || a == mAtoms.netWmStateHidden;
    }
    window.maximized = vertical && horizontal;
    window.netHidden = hidden;
    applyWindowState(window);
}

void NativeDisplay::wmStateChanged(NativeWindow& window)
{
    constexpr long kIconicState = 3;
    const std::optional<XProperty> state = readProperty(mX, window.window, mAtoms.wmState, mAtoms.wmState, 2 * 4);
    const std::vector<long> values = state ? state->longs() : std::vector<long>();
    window.wmIconic = !values.empty() && values[0] == kIconicState;
    applyWindowState(window);
}

void NativeDisplay::applyWindowState(NativeWindow& window)
{
    const JavaBindings& j = java();
    const bool iconic = window.netHidden || window.wmIconic;
    if (iconic != window.iconic) {
        window.iconic = iconic;
        callWindow(mEnv, window, iconic ? j.iconified : j.restored);
    }
    // An iconified window is neither maximized nor restored.
    if (iconic || window.windowState == WINDOW_FULLSCREEN)
        return;
    if (window.maximized && window.windowState != WINDOW_MAXIMIZED) {
        window.windowState = WINDOW_MAXIMIZED;
        callWindow(mEnv, window, j.maximized);
    } else if (!window.maximized && window.windowState != WINDOW_NORMAL) {
        window.windowState = WINDOW_NORMAL;
        callWindow(mEnv, window, j.restored);
    }
}

} // namespace ui::win32_window_kit
