// Drag and drop by XDND (version 5), both ways. Event thread.
//
// Outgoing: dragAndDrop owns XdndSelection for the message window (the drag
// source), grabs the pointer and the keyboard on the root and runs nested
// rounds of the event loop until the drop ends. The offered targets are, in
// order, the internal target (no data), text/plain;charset=utf-8 (also
// served as UTF8_STRING) and text/uri-list. The allowed effects are copy
// and link: the source proposes copy, link with Control and Shift held.
// Releasing the left button drops (an accepting target gets XdndDrop and
// its XdndFinished ends the drag; one that does not answer within 5 s
// counts as not dropped); Escape cancels. A drag that cannot grab the
// pointer (another client holds it) ends at once, not dropped. Touch drags
// (no X11 touch input reaches the kit) start without a pressed button and
// end at the next button release. Over one of our own windows the
// target side is called directly, without XDND messages.
//
// Incoming: every window is XdndAware. At XdndEnter, unless our own drag
// runs, the data is read at once (bounded, as the clipboard's): local files
// of a text/uri-list as one string of NUL-separated paths (malformed entries
// skipped), else the text; then handleDragEnterEvent. Positions, the leave
// and the drop call the Java handle and answer with XdndStatus and
// XdndFinished.
//
// Effects are the DROPEFFECT bits: copy 1, move 2, link 4.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/Input.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/Text.h"
#include "ui/win32-window-kit/XProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

namespace ui::win32_window_kit {

namespace {

constexpr uint32_t EFFECT_COPY = 1;
constexpr uint32_t EFFECT_MOVE = 2;
constexpr uint32_t EFFECT_LINK = 4;
constexpr long kXdndVersion = 5;
constexpr auto kFinishTimeout = std::chrono::seconds(5);
// Deep enough for a client window inside a window manager's frames.
constexpr int kSearchDepth = 6;

// The action Java is offered: Control with copy allowed copies, Shift with
// move allowed moves, else move, else copy.
int32_t proposedAction(uint32_t allowed, unsigned xState)
{
    if ((xState & ControlMask) && (allowed & EFFECT_COPY))
        return 2;
    if ((xState & ShiftMask) && (allowed & EFFECT_MOVE))
        return 3;
    if (allowed & EFFECT_MOVE)
        return 3;
    if (allowed & EFFECT_COPY)
        return 2;
    return 0;
}

// Java's answer as an effect.
uint32_t answerEffect(int32_t answer, uint32_t allowed)
{
    switch (answer) {
    case 2: return (allowed & EFFECT_COPY) ? EFFECT_COPY : EFFECT_LINK;
    case 3: return (allowed & EFFECT_MOVE) ? EFFECT_MOVE : (allowed & EFFECT_COPY) ? EFFECT_COPY : EFFECT_LINK;
    case 4:
    case 1: return EFFECT_LINK;
    default: return 0;
    }
}

// finishedDrop's code for the effect of a drop.
int32_t dropResult(uint32_t effect)
{
    switch (effect) {
    case 0: return 0;
    case EFFECT_COPY: return 2;
    case EFFECT_MOVE: return 3;
    case EFFECT_LINK: return 4;
    default: return 1;
    }
}

jstring newJavaString(JNIEnv* env, const std::u16string& text)
{
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

} // namespace

struct NativeDisplay::Drag {
    bool touch = false;
    bool done = false;
    int32_t result = 0;
    // The XDND-aware window under the pointer (0 for none), and whether it is ours.
    XId target = 0;
    bool ours = false;
    long version = 0;
    // Another client's target: a position waits for its status; the last status.
    bool statusPending = false;
    bool positionQueued = false;
    bool accepted = false;
    XId action = 0;
    // Our own target: the effect of its last answer.
    uint32_t effect = 0;
    // The pointer as last seen.
    int32_t x = 0;
    int32_t y = 0;
    unsigned state = 0;
    unsigned long time = 0;
    // The button went up: the drop waits for the status of the last position.
    bool dropRequested = false;
    // XdndDrop went out: waiting for XdndFinished until the deadline.
    bool dropping = false;
    std::chrono::steady_clock::time_point deadline;
};

// ---------------------------------------------------------------- the target side

void NativeDisplay::targetEnter(NativeWindow& window, const std::optional<std::u16string>& text,
                                const std::optional<std::u16string>& files)
{
    const JavaBindings& j = java();
    if (window.javaHandle && kit().dragState == DRAG_NONE && (text || files)) {
        if (jstring value = newJavaString(mEnv, text ? *text : *files)) {
            mEnv->CallVoidMethod(window.javaHandle, text ? j.externalDragText : j.externalDragFile, value);
            mEnv->DeleteLocalRef(value);
        }
        ui::jni::describePendingException(mEnv);
    }
    if (window.javaHandle) {
        mEnv->CallVoidMethod(window.javaHandle, j.dragEnter);
        ui::jni::describePendingException(mEnv);
    }
    window.dragInside = true;
}

int32_t NativeDisplay::targetOver(NativeWindow& window, int32_t screenX, int32_t screenY, uint32_t allowed,
                                  unsigned xState)
{
    if (!window.javaHandle)
        return 0;
    const jint answer = mEnv->CallIntMethod(window.javaHandle, java().dragOver, jint(screenX), jint(screenY),
                                            jint(proposedAction(allowed, xState)), jint(modifiers(xState)),
                                            jboolean((xState & LockMask) ? JNI_TRUE : JNI_FALSE));
    if (ui::jni::describePendingException(mEnv))
        return 0;
    return static_cast<int32_t>(answerEffect(answer, allowed));
}

void NativeDisplay::targetLeave(NativeWindow& window)
{
    window.dragInside = false;
    if (!window.javaHandle)
        return;
    mEnv->CallVoidMethod(window.javaHandle, java().dragExit);
    ui::jni::describePendingException(mEnv);
}

int32_t NativeDisplay::targetDrop(NativeWindow& window, uint32_t allowed, unsigned xState)
{
    window.dragInside = false;
    if (!window.javaHandle)
        return 0;
    const jint answer =
        mEnv->CallIntMethod(window.javaHandle, java().drop, jint(proposedAction(allowed, xState)),
                            jint(modifiers(xState)), jboolean((xState & LockMask) ? JNI_TRUE : JNI_FALSE));
    if (ui::jni::describePendingException(mEnv))
        return 0;
    return static_cast<int32_t>(answerEffect(answer, allowed));
}

void NativeDisplay::sendXdnd(XId target, XId type, const long (&data)[5])
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        message.xclient.data.l[i] = data[i];
    XSendEvent(mX, target, False, NoEventMask, &message);
    XFlush(mX);
}

// ---------------------------------------------------------------- incoming

void NativeDisplay::xdndMessage(NativeWindow& window, const XEvent& event)
{
    const XClientMessageEvent& m = event.xclient;
    if (m.format != 32)
        return;
    const auto source = static_cast<XId>(m.data.l[0]);
    const auto actionEffect = [&](XId action) -> uint32_t {
        return action == mAtoms.xdndActionCopy   ? EFFECT_COPY
               : action == mAtoms.xdndActionMove ? EFFECT_MOVE
               : action == mAtoms.xdndActionLink ? EFFECT_LINK
                                                 : 0;
    };
    const auto effectAction = [&](uint32_t effect) -> long {
        return static_cast<long>(effect == EFFECT_COPY   ? mAtoms.xdndActionCopy
                                 : effect == EFFECT_MOVE ? mAtoms.xdndActionMove
                                 : effect == EFFECT_LINK ? mAtoms.xdndActionLink
                                                         : None);
    };
    const auto pointerState = [&]() -> unsigned {
        Window rootReturn = 0;
        Window child = 0;
        int rx = 0;
        int ry = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(mX, mRoot, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
        return mask;
    };

    if (m.message_type == mAtoms.xdndEnter) {
        if (mIncoming && mIncoming->target != window.window) {
            if (NativeWindow* previous = find(mIncoming->target))
                targetLeave(*previous);
        }
        IncomingDrag drag;
        drag.source = source;
        drag.target = window.window;
        drag.version = (m.data.l[1] >> 24) & 0xFF;
        std::vector<XId> types;
        if (m.data.l[1] & 1) {
            const std::optional<XProperty> list = readProperty(mX, source, mAtoms.xdndTypeList, XA_ATOM, 64 * 1024);
            for (const long type : list ? list->longs() : std::vector<long>())
                types.push_back(static_cast<XId>(type));
        } else {
            for (int i = 2; i < 5; ++i) {
                if (m.data.l[i])
                    types.push_back(static_cast<XId>(m.data.l[i]));
            }
        }
        const std::optional<XProperty> actions = readProperty(mX, source, mAtoms.xdndActionList, XA_ATOM, 4 * 64);
        for (const long action : actions ? actions->longs() : std::vector<long>())
            drag.allowed |= actionEffect(static_cast<XId>(action));
        mIncoming = drag;

        std::optional<std::u16string> text;
        std::optional<std::u16string> files;
        const auto offers = [&](XId type) { return std::find(types.begin(), types.end(), type) != types.end(); };
        if (kit().dragState == DRAG_NONE) {
            XId type = None;
            if (offers(mAtoms.uriList)) {
                if (const std::optional<std::string> list =
                        convertSelection(mAtoms.xdndSelection, mAtoms.uriList, type)) {
                    std::u16string joined;
                    for (const std::string& path : filePathsOfUriList(*list)) {
                        if (!joined.empty())
                            joined.push_back(u'\0');
                        joined += utf8ToUtf16(path);
                    }
                    if (!joined.empty())
                        files = std::move(joined);
                }
            }
            for (const XId target : {mAtoms.utf8String, mAtoms.textPlainUtf8, mAtoms.textPlain, XId{XA_STRING}}) {
                if (files || text || !offers(target))
                    continue;
                if (const std::optional<std::string> bytes = convertSelection(mAtoms.xdndSelection, target, type))
                    text = target == XA_STRING ? latin1ToUtf16(*bytes) : utf8ToUtf16(*bytes);
            }
        }
        targetEnter(window, text, files);
        return;
    }
    if (!mIncoming || mIncoming->source != source || mIncoming->target != window.window) {
        // Not the drag we know of: refuse its drop so that its source ends.
        if (m.message_type == mAtoms.xdndDrop)
            sendXdnd(source, mAtoms.xdndFinished, {static_cast<long>(window.window), 0, None, 0, 0});
        return;
    }
    IncomingDrag& drag = *mIncoming;
    if (m.message_type == mAtoms.xdndPosition) {
        drag.x = static_cast<int32_t>((m.data.l[2] >> 16) & 0xFFFF);
        drag.y = static_cast<int32_t>(m.data.l[2] & 0xFFFF);
        drag.time = static_cast<unsigned long>(m.data.l[3]);
        const uint32_t allowed = drag.allowed | actionEffect(static_cast<XId>(m.data.l[4]));
        const auto effect = static_cast<uint32_t>(targetOver(window, drag.x, drag.y, allowed, pointerState()));
        drag.lastEffect = static_cast<int32_t>(effect);
        // Bit 1: send positions also inside the rectangle (it is empty).
        sendXdnd(source, mAtoms.xdndStatus,
                 {static_cast<long>(window.window), (effect ? 1 : 0) | 2, 0, 0, effect ? effectAction(effect) : None});
    } else if (m.message_type == mAtoms.xdndLeave) {
        mIncoming.reset();
        targetLeave(window);
    } else if (m.message_type == mAtoms.xdndDrop) {
        const uint32_t allowed = drag.allowed | static_cast<uint32_t>(drag.lastEffect);
        mIncoming.reset();
        const auto effect = static_cast<uint32_t>(targetDrop(window, allowed ? allowed : EFFECT_COPY, pointerState()));
        sendXdnd(source, mAtoms.xdndFinished,
                 {static_cast<long>(window.window), effect ? 1 : 0, effect ? effectAction(effect) : None, 0, 0});
    }
}

// ---------------------------------------------------------------- outgoing

int32_t NativeDisplay::dragAndDrop(const std::optional<std::u16string>& text,
                                   const std::optional<std::u16string>& files, bool touch)
{
    if (mDrag)
        return 0;
    mDragOffers.clear();
    mDragOffers.emplace_back(mAtoms.internalClipboardFormat, std::string());
    if (text)
        mDragOffers.emplace_back(mAtoms.textPlainUtf8, utf16ToUtf8(text->substr(0, text->find(u'\0'))));
    if (files) {
        std::vector<std::string> paths;
        for (const std::u16string& path : splitAtNuls(*files))
            paths.push_back(utf16ToUtf8(path));
        mDragOffers.emplace_back(mAtoms.uriList, uriListOfPaths(paths));
    }
    std::vector<long> types;
    for (const auto& offer : mDragOffers)
        types.push_back(static_cast<long>(offer.first));
    XChangeProperty(mX, mMessageWindow, mAtoms.xdndTypeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    const unsigned long start = serverTime();
    XSetSelectionOwner(mX, mAtoms.xdndSelection, mMessageWindow, start);

    Drag drag;
    drag.touch = touch;
    drag.time = start;
    mDrag = &drag;
    kit().dragState = touch ? DRAG_BY_TOUCH : DRAG_BY_MOUSE;
    kit().lastSynthesizedX = -1;
    kit().lastSynthesizedY = -1;
    constexpr unsigned kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Without the pointer the drag could never end: another client's grab refuses it.
    const bool grabbed = XGrabPointer(mX, mRoot, False, kPointerEvents, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    if (grabbed)
        XGrabKeyboard(mX, mRoot, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    else
        drag.done = true;

    Window rootReturn = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned state = 0;
    XQueryPointer(mX, mRoot, &rootReturn, &child, &x, &y, &wx, &wy, &state);
    if (grabbed)
        dragMoveTo(drag, x, y, state, start);
    if (grabbed && !touch && !(state & Button1Mask)) {
        // The button is up already: the drop happens where the pointer is.
        XEvent release{};
        release.xbutton.type = ButtonRelease;
        release.xbutton.button = Button1;
        release.xbutton.x_root = x;
        release.xbutton.y_root = y;
        release.xbutton.state = state;
        release.xbutton.time = start;
        dragStep(drag, release);
    }
    while (!drag.done) {
        int timeout = -1;
        if (drag.dropping || drag.dropRequested) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(drag.deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // The target does not answer: not dropped.
                drag.done = true;
                drag.result = 0;
                break;
            }
            timeout = static_cast<int>(left.count());
        }
        if (!pump(timeout, -1, &drag.done))
            break;
    }
    XUngrabKeyboard(mX, CurrentTime);
    XUngrabPointer(mX, CurrentTime);
    // Processed, not only sent, before the caller hears the drop's end: a
    // button released after that reaches the window under the pointer, not
    // the drag's grab.
    XSync(mX, False);
    mCapture = 0;
    mDrag = nullptr;
    mDragOffers.clear();
    kit().dragState = DRAG_NONE;
    return drag.result;
}

void NativeDisplay::dragLeaveTarget(Drag& drag)
{
    if (!drag.target)
        return;
    if (drag.ours) {
        if (NativeWindow* window = find(drag.target))
            targetLeave(*window);
    } else {
        sendXdnd(drag.target, mAtoms.xdndLeave, {static_cast<long>(mMessageWindow), 0, 0, 0, 0});
    }
    drag.target = 0;
    drag.ours = false;
    drag.statusPending = false;
    drag.positionQueued = false;
    drag.accepted = false;
    drag.action = 0;
    drag.effect = 0;
}

void NativeDisplay::dragMoveTo(Drag& drag, int32_t screenX, int32_t screenY, unsigned xState, unsigned long time)
{
    drag.x = screenX;
    drag.y = screenY;
    drag.state = xState;
    drag.time = time;
    // The XDND-aware window under the pointer: ours, or the first aware
    // window on the way down from the top-level.
    XId target = 0;
    bool ours = false;
    long version = 0;
    Window from = mRoot;
    for (int depth = 0; depth < kSearchDepth; ++depth) {
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(mX, mRoot, from, screenX, screenY, &x, &y, &child) || child == None)
            break;
        if (find(child)) {
            target = child;
            ours = true;
            break;
        }
        const std::optional<XProperty> aware = readProperty(mX, child, mAtoms.xdndAware, XA_ATOM, 4);
        const std::vector<long> versions = aware ? aware->longs() : std::vector<long>();
        if (!versions.empty() && versions[0] >= 3) {
            target = child;
            version = std::min(versions[0], kXdndVersion);
            break;
        }
        from = child;
    }
    constexpr uint32_t kAllowed = EFFECT_COPY | EFFECT_LINK;
    if (target != drag.target) {
        dragLeaveTarget(drag);
        drag.target = target;
        drag.ours = ours;
        drag.version = version;
        if (ours) {
            targetEnter(*find(target), std::nullopt, std::nullopt);
        } else if (target) {
            long data[5] = {static_cast<long>(mMessageWindow), version << 24, 0, 0, 0};
            for (size_t i = 0; i < mDragOffers.size() && i < 3; ++i)
                data[2 + i] = static_cast<long>(mDragOffers[i].first);
            if (mDragOffers.size() > 3)
                data[1] |= 1;
            sendXdnd(target, mAtoms.xdndEnter, data);
        }
    }
    if (!target)
        return;
    if (ours) {
        if (NativeWindow* window = find(target))
            drag.effect = static_cast<uint32_t>(targetOver(*window, screenX, screenY, kAllowed, xState));
        return;
    }
    if (drag.statusPending) {
        drag.positionQueued = true;
        return;
    }
    const bool link = (xState & ControlMask) && (xState & ShiftMask);
    const long action = static_cast<long>(link ? mAtoms.xdndActionLink : mAtoms.xdndActionCopy);
    sendXdnd(target, mAtoms.xdndPosition,
             {static_cast<long>(mMessageWindow), 0, (long{screenX} << 16) | (screenY & 0xFFFF), static_cast<long>(time),
              action});
    drag.statusPending = true;
}

bool NativeDisplay::dragRunning() const { return mDrag && !mDrag->done; }

void NativeDisplay::dragStep(Drag& drag, const XEvent& event)
{
    const auto finishDrop = [&] {
        // The last status of another client's target decides.
        if (!drag.accepted) {
            dragLeaveTarget(drag);
            drag.done = true;
            drag.result = 0;
            return;
        }
        sendXdnd(drag.target, mAtoms.xdndDrop,
                 {static_cast<long>(mMessageWindow), 0, static_cast<long>(drag.time), 0, 0});
        drag.dropping = true;
        drag.deadline = std::chrono::steady_clock::now() + kFinishTimeout;
    };
    const auto actionResult = [&](XId action) {
        return action == mAtoms.xdndActionCopy   ? 2
               : action == mAtoms.xdndActionMove ? 3
               : action == mAtoms.xdndActionLink ? 4
                                                 : 1;
    };
    switch (event.type) {
    case MotionNotify:
        if (!drag.dropping && !drag.dropRequested)
            dragMoveTo(drag, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state, event.xmotion.time);
        return;
    case ButtonRelease:
        if (drag.dropping || drag.dropRequested || (!drag.touch && event.xbutton.button != Button1))
            return;
        drag.time = event.xbutton.time;
        if (!drag.target) {
            drag.done = true;
            drag.result = 0;
        } else if (drag.ours) {
            NativeWindow* window = find(drag.target);
            const uint32_t effect =
                window ? static_cast<uint32_t>(targetDrop(*window, EFFECT_COPY | EFFECT_LINK, event.xbutton.state)) : 0;
            drag.target = 0;
            drag.done = true;
            drag.result = dropResult(effect);
        } else if (drag.statusPending) {
            drag.dropRequested = true;
            drag.deadline = std::chrono::steady_clock::now() + kFinishTimeout;
        } else {
            finishDrop();
        }
        return;
    case KeyPress:
    case KeyRelease: {
        // Keys are the drag's while it runs: a release after it of a key
        // pressed during it gives no key event either.
        mKeysDown.set(event.xkey.keycode, event.type == KeyPress);
        mSwallowedKeys.set(event.xkey.keycode, event.type == KeyPress);
        if (event.type == KeyPress && XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0) == XK_Escape) {
            dragLeaveTarget(drag);
            drag.done = true;
            drag.result = 0;
            return;
        }
        // A modifier changes the proposed action: the position again.
        if (!drag.dropping && !drag.dropRequested) {
            const unsigned state = stateAfterKey(
                event.xkey.state, static_cast<uint32_t>(XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0)),
                event.type == KeyPress, heldKeys());
            dragMoveTo(drag, drag.x, drag.y, state, event.xkey.time);
        }
        return;
    }
    case ClientMessage: {
        const XClientMessageEvent& m = event.xclient;
        if (m.format != 32 || static_cast<XId>(m.data.l[0]) != drag.target || !drag.target || drag.ours)
            return;
        if (m.message_type == mAtoms.xdndStatus) {
            drag.statusPending = false;
            drag.accepted = (m.data.l[1] & 1) != 0;
            drag.action = drag.accepted ? static_cast<XId>(m.data.l[4]) : 0;
            if (drag.dropRequested) {
                drag.dropRequested = false;
                finishDrop();
            } else if (drag.positionQueued) {
                drag.positionQueued = false;
                dragMoveTo(drag, drag.x, drag.y, drag.state, drag.time);
            }
        } else if (m.message_type == mAtoms.xdndFinished && drag.dropping) {
            // Version 5 tells the outcome; earlier ones leave the last status.
            const bool accepted = drag.version >= 5 ? (m.data.l[1] & 1) != 0 : drag.accepted;
            const XId action = drag.version >= 5 ? static_cast<XId>(m.data.l[2]) : drag.action;
            drag.target = 0;
            drag.done = true;
            drag.result = accepted ? actionResult(action) : 0;
        }
        return;
    }
    default: return;
    }
}

} // namespace ui::win32_window_kit
