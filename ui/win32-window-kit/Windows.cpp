// Windows of the kit: creation, state, activation and cursors. Event thread.
//
// Titled windows are undecorated top-level windows (the window procedure
// does its own hit testing) transient for their owner; popups are
// override-redirect windows of an ARGB visual that never take the focus.
// OpenGL windows take a GLX visual of 24-bit colour and a 24-bit depth
// buffer.
//
// State requests go to the window manager as _NET_WM_STATE client messages
// (and WM_CHANGE_STATE for iconifying). Without one the kit writes the
// window's _NET_WM_STATE itself and moves fullscreen windows itself, so that
// the state reads back as it would under a window manager. The Java
// callbacks of the system commands are made when the request is made; the
// flags it predicts are set at once, so the property change that follows
// reports nothing twice.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/XProperty.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <climits>

namespace ui::win32_window_kit {

namespace {

// Action codes of the _NET_WM_STATE protocol, sent as the first data item of the message.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
// The version of the drag and drop protocol the windows speak.
constexpr long kXdndVersion = 5;

// Windows without a Java peer are skipped. A Java exception is dealt with right after the call,
// because most JNI functions must not be called while one is pending.
void callWindow(JNIEnv* env, const NativeWindow& window, jmethodID method)
{
    if (!window.javaHandle)
        return;
    env->CallVoidMethod(window.javaHandle, method);
    ui::jni::describePendingException(env);
}

// The screen that holds the window's centre, else the one nearest to it.
const Screen* nearestScreen(const std::vector<Screen>& screens, const NativeWindow& window)
{
    // Widened to 64 bits first, so that a position near the int32 limit plus half the size cannot
    // overflow.
    const int64_t cx = int64_t{window.x} + window.width / 2;
    const int64_t cy = int64_t{window.y} + window.height / 2;
    const Screen* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    for (const Screen& s : screens) {
        // Distance along one axis, 0 when the centre is within the screen's span. With left 0,
        // width 1920 and cx 2000 the three values are -2000, 0 and 81, so dx is 81.
        const int64_t dx = std::max<int64_t>({s.left - cx, 0, cx - (int64_t{s.left} + s.width - 1)});
        const int64_t dy = std::max<int64_t>({s.top - cy, 0, cy - (int64_t{s.top} + s.height - 1)});
        const int64_t distance = dx * dx + dy * dy;
        // Strictly less, so the first screen in the list wins a tie, as with two screens showing
        // the same area. An empty list leaves best null.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &s;
        }
    }
    return best;
}

// X refuses a window of zero width or height with BadValue, and a negative value would turn into a
// huge unsigned one. Both become 1.
unsigned positive(int32_t value) { return static_cast<unsigned>(std::max(value, 1)); }

} // namespace

// Picks the visual first, since depth, colormap and attributes all follow from it, then sets the
// hints a window manager reads when the window is mapped, and last files the record. Returns 0,
// with nothing created, when OpenGL is asked for and no GLX visual fits.
XId NativeDisplay::createWindow(const WindowRequest& request)
{
    const int screen = DefaultScreen(mX);
    Visual* visual = DefaultVisual(mX, screen);
    int depth = DefaultDepth(mX, screen);
    if (request.openGL) {
        // GLX_RGBA and GLX_DOUBLEBUFFER stand alone in this list, while each size is followed by
        // its minimum. None ends the list.
        int wanted[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                        8,        GLX_DEPTH_SIZE,   24,           None};
        int errorBase = 0;
        int eventBase = 0;
        XVisualInfo* info =
            glXQueryExtension(mX, &errorBase, &eventBase) ? glXChooseVisual(mX, screen, wanted) : nullptr;
        if (!info)
            return 0;
        visual = info->visual;
        depth = info->depth;
        // Frees only the description; the Visual it pointed to belongs to the display connection
        // and stays valid.
        XFree(info);
    } else if (request.kind == WINDOW_POPUP) {
        XVisualInfo info{};
        // Without a 32-bit TrueColor visual the popup keeps the default visual and has no alpha
        // channel.
        if (XMatchVisualInfo(mX, screen, 32, TrueColor, &info)) {
            visual = info.visual;
            depth = 32;
        }
    }
    XSetWindowAttributes attributes{};
    // The border pixel must be given even though the border is 0 wide: the default copies the
    // parent's border, which is a BadMatch when the depths differ. Both pixels are 0, fully
    // transparent in an ARGB visual.
    unsigned long mask = CWBackPixel | CWBorderPixel;
    // A colormap has to belong to the window's visual, so a window with another visual than the
    // root's default cannot inherit one.
    if (visual != DefaultVisual(mX, screen)) {
        attributes.colormap = XCreateColormap(mX, mRoot, visual, AllocNone);
        mask |= CWColormap;
    }
    if (request.kind == WINDOW_POPUP) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    const Window window = XCreateWindow(mX, mRoot, request.x, request.y, positive(request.width),
                                        positive(request.height), 0, depth, InputOutput, visual, mask, &attributes);
    if (!window)
        return 0;

    const char* className = request.kind == WINDOW_POPUP ? "vantorpopup" : "vantor";
    XClassHint classHint{const_cast<char*>(className), const_cast<char*>(className)};
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = request.kind == WINDOW_POPUP ? False : True;
    XSetWMProperties(mX, window, nullptr, nullptr, nullptr, 0, nullptr, &hints, &classHint);
    if (request.kind == WINDOW_TITLED) {
        // Motif hints: decorations (flag 2) none.
        const long motif[5] = {2, 0, 0, 0, 0};
        // Format 32 data is passed as an array of C long, even where long has 64 bits, and the 5
        // counts items, not bytes.
        XChangeProperty(mX, window, mAtoms.motifWmHints, mAtoms.motifWmHints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
        if (request.owner)
            XSetTransientForHint(mX, window, static_cast<Window>(request.owner));
    }
    XChangeProperty(mX, window, mAtoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&kXdndVersion), 1);

    auto record = std::make_unique<NativeWindow>();
    record->windowKind = request.kind;
    record->creationStyle = request.style;
    record->creationExStyle = request.exStyle;
    record->window = window;
    record->x = request.x;
    record->y = request.y;
    // Records the size the server was asked for after clamping, so a request of width 0 reads back
    // as 1.
    record->width = static_cast<int32_t>(positive(request.width));
    record->height = static_cast<int32_t>(positive(request.height));
    if (request.javaHandle) {
        // The record outlives this call and so needs a global reference. The Java object receives
        // its window id before the maximized callback below can run.
        record->javaHandle = mEnv->NewGlobalRef(request.javaHandle);
        mEnv->SetLongField(request.javaHandle, java().windowId, static_cast<jlong>(window));
    }
    // The record is moved away here; from now on it is reached only through the returned
    // reference.
    NativeWindow& attached = attach(std::move(record));
    applyCursor(window);
    if (request.maximize && request.kind == WINDOW_TITLED) {
        // Before the window is mapped the state is the client's to set.
        attached.maximized = true;
        attached.windowState = WINDOW_MAXIMIZED;
        writeNetState(attached);
        callWindow(mEnv, attached, java().maximized);
    }
    XFlush(mX);
    return window;
}

// The root property names a check window, and that window must carry the same property naming
// itself. The second read catches a property left behind by a window manager that has ended. Each
// call asks the server anew, so the answer follows a manager that starts or stops.
bool NativeDisplay::windowManagerRunning() const
{
    const auto checkWindow = [&](XId window) -> XId {
        const std::optional<XProperty> p = readProperty(mX, window, mAtoms.netSupportingWmCheck, XA_WINDOW, 4);
        const std::vector<long> values = p ? p->longs() : std::vector<long>();
        return values.empty() ? 0 : static_cast<XId>(values[0]);
    };
    const XId check = checkWindow(mRoot);
    // The test for 0 matters: a failed lookup also gives 0, and two failures would otherwise
    // compare equal.
    return check != 0 && checkWindow(check) == check;
}

// Replaces the whole property from the three flags, so callers must update the flags first. Other
// atoms in the list are dropped, and with no flag set an empty list is written.
void NativeDisplay::writeNetState(const NativeWindow& window)
{
    std::vector<long> atoms;
    if (window.maximized) {
        atoms.push_back(static_cast<long>(mAtoms.netWmStateMaximizedVert));
        atoms.push_back(static_cast<long>(mAtoms.netWmStateMaximizedHorz));
    }
    if (window.fullscreen)
        atoms.push_back(static_cast<long>(mAtoms.netWmStateFullscreen));
    if (window.netHidden)
        atoms.push_back(static_cast<long>(mAtoms.netWmStateHidden));
    XChangeProperty(mX, window.window, mAtoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// Leaves fullscreen first, if need be, and then enters the new state. The old state is kept in a
// local because windowState is overwritten before the Java callbacks run.
void NativeDisplay::setWindowState(NativeWindow& window, int32_t state)
{
    const int32_t old = window.windowState;
    window.windowState = state;
    const bool managed = windowManagerRunning();
    // One message can change two atoms, which lets both maximized directions change together. The
    // 1 after them marks the sender as a normal application.
    const auto ask = [&](long action, XId first, XId second) {
        sendToRoot(window, mAtoms.netWmState, {action, static_cast<long>(first), static_cast<long>(second), 1, 0});
    };
    if (old == WINDOW_FULLSCREEN && state != WINDOW_FULLSCREEN) {
        window.fullscreen = false;
        if (managed) {
            ask(kNetWmStateRemove, mAtoms.netWmStateFullscreen, 0);
        } else {
            // The saved flag matters when the next state is minimized, which leaves maximized
            // alone; normal and maximized set it again below.
            const WindowPlacement& saved = window.savedPlacement;
            window.maximized = saved.maximized;
            writeNetState(window);
            XMoveResizeWindow(mX, window.window, saved.x, saved.y, positive(saved.width), positive(saved.height));
        }
    }
    const JavaBindings& j = java();
    switch (state) {
    case WINDOW_NORMAL:
    case WINDOW_MAXIMIZED: {
        const bool maximize = state == WINDOW_MAXIMIZED;
        callWindow(mEnv, window, maximize ? j.maximized : j.restored);
        // Read before the flag is cleared, since it decides below whether the window must be
        // mapped again.
        const bool wasIconic = window.iconic;
        window.maximized = maximize;
        window.iconic = false;
        window.netHidden = false;
        if (managed) {
            ask(maximize ? kNetWmStateAdd : kNetWmStateRemove, mAtoms.netWmStateMaximizedVert,
                mAtoms.netWmStateMaximizedHorz);
            // Mapping the window is how a client asks the window manager to bring it back from the
            // iconic state.
            if (wasIconic)
                XMapWindow(mX, window.window);
        } else {
            window.wmIconic = false;
            writeNetState(window);
        }
        break;
    }
    case WINDOW_MINIMIZED:
        callWindow(mEnv, window, j.iconified);
        window.iconic = true;
        if (managed) {
            XIconifyWindow(mX, window.window, DefaultScreen(mX));
        } else {
            // Nothing is unmapped here: without a window manager only the state property tells
            // that the window is minimized. With one, the flag is not set here.
            window.netHidden = true;
            writeNetState(window);
        }
        break;
    case WINDOW_FULLSCREEN: {
        const Screen* screen = nearestScreen(mScreens, window);
        if (!screen)
            break;
        // Saved only on entry. A second fullscreen request would otherwise store the screen's own
        // rectangle as the place to return to.
        if (old != WINDOW_FULLSCREEN)
            window.savedPlacement = {window.x, window.y, window.width, window.height, window.maximized};
        window.fullscreen = true;
        if (managed) {
            ask(kNetWmStateAdd, mAtoms.netWmStateFullscreen, 0);
        } else {
            writeNetState(window);
            XMoveResizeWindow(mX, window.window, screen->left, screen->top, positive(screen->width),
                              positive(screen->height));
        }
        break;
    }
    default: break;
    }
    XFlush(mX);
}

// A window manager is only asked, and decides itself about stacking and focus. Without one the
// window is raised and focused directly.
void NativeDisplay::activate(NativeWindow& window)
{
    if (windowManagerRunning()) {
        // Source 1: a normal application.
        sendToRoot(window, mAtoms.netActiveWindow, {1, CurrentTime, 0, 0, 0});
        return;
    }
    XRaiseWindow(mX, window.window);
    XWindowAttributes attributes{};
    // Focusing a window that is not viewable is a BadMatch error, so the map state is asked for
    // first.
    if (XGetWindowAttributes(mX, window.window, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(mX, window.window, RevertToParent, CurrentTime);
    XFlush(mX);
}

// Does nothing for the window that already has the focus. Otherwise it maps the window if needed
// and raises it, without setting the focus itself.
void NativeDisplay::bringToFront(NativeWindow& window)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(mX, &focus, &revert);
    if (focus == window.window)
        return;
    XMapRaised(mX, window.window);
    XFlush(mX);
}

// ---------------------------------------------------------------- cursors

XId NativeDisplay::invisibleCursor()
{
    // Made on first use and kept. The one-pixel bitmap serves as both image and mask, and a mask
    // with no bit set draws nothing.
    if (!mInvisibleCursor) {
        const char bits[1] = {0};
        const Pixmap blank = XCreateBitmapFromData(mX, mRoot, bits, 1, 1);
        XColor black{};
        mInvisibleCursor = XCreatePixmapCursor(mX, blank, blank, &black, &black, 0, 0);
        // The pixmap may go at once, as the cursor does not depend on it after creation.
        XFreePixmap(mX, blank);
        if (mHaveXfixes)
            XFixesSetCursorName(mX, mInvisibleCursor, "none");
    }
    return mInvisibleCursor;
}

// The arrow stands for the whole group: once it exists nothing is loaded again and mCursor keeps
// the shape chosen since.
void NativeDisplay::loadBuiltInCursors()
{
    if (!mArrowCursor) {
        mArrowCursor = XCreateFontCursor(mX, XC_left_ptr);
        mCrossCursor = XCreateFontCursor(mX, XC_crosshair);
        if (mHaveXfixes) {
            XFixesSetCursorName(mX, mArrowCursor, "left_ptr");
            XFixesSetCursorName(mX, mCrossCursor, "crosshair");
        }
        mCursor = mArrowCursor;
    }
}

// The invisible cursor is used in two cases: the show count is below 0, or the chosen cursor is 0.
void NativeDisplay::applyCursor(XId window)
{
    loadBuiltInCursors();
    XDefineCursor(mX, window, mCursorCount >= 0 && mCursor ? mCursor : invisibleCursor());
}

// A failed load still takes a slot, so later cursors keep their numbers: the first path registered
// is style 3, the second style 4.
void NativeDisplay::registerCursor(const std::string& path)
{
    // A file that cannot be loaded registers no cursor: choosing it hides the cursor.
    mRegisteredCursors.push_back(XcursorFilenameLoadCursor(mX, path.c_str()));
}

void NativeDisplay::setCursor(int32_t style)
{
    // Must come before the choice: the first load sets mCursor to the arrow and would undo a
    // choice made earlier.
    loadBuiltInCursors();
    // Style 1 is the cross and any other style below 3 the arrow, negative ones included. From 3
    // on the style indexes the registered cursors, so 4 picks index 1. A style past the list hides
    // the cursor.
    if (style == 1)
        mCursor = mCrossCursor;
    else if (style < 3)
        mCursor = mArrowCursor;
    else if (static_cast<size_t>(style) - 3 < mRegisteredCursors.size())
        mCursor = mRegisteredCursors[static_cast<size_t>(style) - 3];
    else
        mCursor = 0;
    for (const auto& [id, record] : mWindows)
        applyCursor(id);
    XFlush(mX);
}

// Counts rather than switches. From 0, two hides give -2, one show then gives -1 and the cursor
// stays hidden, and the next show reaches 0 and reveals it.
int32_t NativeDisplay::showCursor(bool show)
{
    mCursorCount += show ? 1 : -1;
    for (const auto& [id, record] : mWindows)
        applyCursor(id);
    XFlush(mX);
    return mCursorCount;
}

} // namespace ui::win32_window_kit
