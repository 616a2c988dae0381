// The native display: one connection to the X server, owned by the native
// event thread once that thread calls run (processEvents) and stays in it.
//
// The loop polls the connection and an eventfd. Other threads reach the
// event thread only through post, which queues a global reference to a
// Runnable and writes the eventfd; the loop runs the queued jobs in order,
// calls run on each and deletes its reference. Every X event is turned into
// calls of the Java methods of the window it belongs to (the window's
// record, attached with attach) or of the display object; a Java exception
// that a call leaves pending is described and cleared before anything else
// happens, and the loop goes on. The loop ends when the connection to the
// server is lost.
//
// Threads: create (open, reportScreens) runs on the Java thread that creates
// the display, before the loop starts; post, wake, waitUntilInitialised and
// screens on any thread; everything else on the event thread. Xlib runs
// with its own locking (XInitThreads), so other threads may make requests
// on the connection and then wake the loop. A display is never freed.
#pragma once

#include "ui/win32-window-kit/Input.h"
#include "ui/win32-window-kit/NativeWindow.h"
#include "ui/win32-window-kit/Screens.h"

#include "base/core/object/Object.h"
#include "base/core/threads/Event.h"

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct _XDisplay;
struct _XIM;
union _XEvent;

namespace ui::win32_window_kit {

enum class Hit;

struct Atoms {
    XId wmProtocols = 0;
    XId wmDeleteWindow = 0;
    XId wmState = 0;
    XId netWmState = 0;
    XId netWmStateMaximizedVert = 0;
    XId netWmStateMaximizedHorz = 0;
    XId netWmStateHidden = 0;
    XId netWmStateFullscreen = 0;
    XId netWmMoveResize = 0;
    XId clipboard = 0;
    XId targets = 0;
    XId utf8String = 0;
    XId textPlainUtf8 = 0;
    XId uriList = 0;
    XId incr = 0;
    // The target that marks what the application itself copied.
    XId internalClipboardFormat = 0;
    // The property on the message window that selection transfers use.
    XId transfer = 0;
    XId textPlain = 0;
    XId timestamp = 0;
    XId multiple = 0;
    XId netWmName = 0;
    XId netActiveWindow = 0;
    XId netSupportingWmCheck = 0;
    XId motifWmHints = 0;
    // Drag and drop (XDND).
    XId xdndAware = 0;
    XId xdndEnter = 0;
    XId xdndPosition = 0;
    XId xdndStatus = 0;
    XId xdndLeave = 0;
    XId xdndDrop = 0;
    XId xdndFinished = 0;
    XId xdndSelection = 0;
    XId xdndTypeList = 0;
    XId xdndActionList = 0;
    XId xdndActionCopy = 0;
    XId xdndActionMove = 0;
    XId xdndActionLink = 0;
    XId xdndActionPrivate = 0;
};

// What a window is created with (the window natives fill it in).
struct WindowRequest {
    // The Java handle (a local reference; the record takes a global one).
    jobject javaHandle = nullptr;
    int32_t kind = WINDOW_TITLED;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // The window it is transient for, or 0.
    XId owner = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximize = false;
    bool openGL = false;
};

class NativeDisplay {
public:
    // At most this many jobs wait for the event thread; post refuses more.
    static constexpr size_t MAX_PENDING_JOBS = 10000;

    // Opens the connection to the server that $DISPLAY names; null, with the
    // reason in failure, when it cannot.
    static NativeDisplay* open(std::string& failure);

    NativeDisplay(const NativeDisplay&) = delete;
    NativeDisplay& operator=(const NativeDisplay&) = delete;

    _XDisplay* connection() const { return mX; }
    XId root() const { return mRoot; }
    XId messageWindow() const { return mMessageWindow; }
    const Atoms& atoms() const { return mAtoms; }

    // ---- any thread

    // Queues a Runnable for the event thread (under a global reference of
    // its own). false when the loop is not ready or the queue is full.
    bool post(JNIEnv* env, jobject runnable);
    // Makes the loop look at the connection again.
    void wake();
    void waitUntilInitialised();
    // The screens of the last report.
    std::vector<Screen> screens() const;

    // ---- the creating thread, then the event thread

    // beginScreenEditing, one addScreen per monitor, endScreenEditing on the
    // Java display object.
    void reportScreens(JNIEnv* env, jobject javaDisplay);

    // ---- event thread

    // The event loop. When it cannot start it throws java/lang/Error, lets
    // the waiters go (posting stays refused) and returns; otherwise it
    // returns when the connection is lost.
    void run(JNIEnv* env, jobject javaDisplay);

    JNIEnv* env() const { return mEnv; }
    jobject javaDisplay() const { return mJavaDisplay; }

    // Takes a window created on the event thread (window, geometry, kind and
    // javaHandle filled in): selects the events the kit handles, asks for
    // WM_DELETE_WINDOW, makes its input context, keeps the record and tells
    // Java the interaction mode. The record goes when the server reports the
    // window destroyed.
    NativeWindow& attach(std::unique_ptr<NativeWindow> record);
    // The record of a window of this display, or null.
    NativeWindow* find(XId window) const;
    // The events attach selects; code that changes a window's event mask keeps them.
    static long windowEventMask();
    // The records of all windows.
    const std::unordered_map<XId, std::unique_ptr<NativeWindow>>& windows() const { return mWindows; }

    // ---- windows (Windows.cpp), event thread

    // Creates, attaches and answers the window; 0 when it cannot be made
    // (openGL without a GLX visual of 24-bit colour and depth).
    XId createWindow(const WindowRequest& request);
    // The window's state: 0 normal, 1 maximized, 2 minimized, 3 fullscreen.
    // Leaving fullscreen restores the placement saved on entering it first.
    void setWindowState(NativeWindow& window, int32_t state);
    void activate(NativeWindow& window);
    void bringToFront(NativeWindow& window);
    // Whether a window manager runs (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning() const;

    // Cursors: ids 0..2 are built in (1 the cross, the others the arrow),
    // 3 + i the i-th registered one; an id past them, or a registered file
    // that could not be loaded, hides the cursor. showCursor counts as the
    // system's ShowCursor does: shown while the count is not negative.
    void registerCursor(const std::string& path);
    void setCursor(int32_t style);
    int32_t showCursor(bool show);

    // ---- the clipboard (Clipboard.cpp), event thread

    // Empties the application's clipboard and takes CLIPBOARD for the
    // message window (at the server's current time).
    bool clearClipboard();
    // Adds a target to what the application offers (clearClipboard first).
    bool offerClipboard(XId target, std::string data);

    // ---- drag and drop (DragAndDrop.cpp), event thread

    // The outgoing drag: runs until the drop ends or is cancelled and
    // answers the finishedDrop code (0 not dropped, 2 copied, 3 moved, 4
    // linked, 1 another effect). files holds NUL-separated paths.
    int32_t dragAndDrop(const std::optional<std::u16string>& text, const std::optional<std::u16string>& files,
                        bool touch);

    // Handles what arrived and runs the jobs, then waits up to timeoutMs (-1
    // for ever) for more, also on fd when it is not -1; no wait when done is
    // set by then. Answers false once the connection is lost. Nested loops
    // (modal drags, dialogs) call it; the main loop is made of it.
    bool pump(int timeoutMs, int fd = -1, const bool* done = nullptr);

private:
    NativeDisplay() = default;

    bool startLoop();
    void runJobs();
    void dropJobs();
    void dispatch(_XEvent& event);
    bool dispatchDisplayEvent(_XEvent& event);
    void destroyRecord(XId window);

    // The window procedure (WindowEvents.cpp).
    void windowEvent(NativeWindow& window, _XEvent& event);
    void keyPressed(NativeWindow& window, _XEvent& event);
    void keyReleased(NativeWindow& window, _XEvent& event);
    void buttonPressed(NativeWindow& window, _XEvent& event);
    void buttonReleased(NativeWindow& window, _XEvent& event);
    void pointerMoved(NativeWindow& window, _XEvent& event);
    void pointerCrossed(NativeWindow& window, _XEvent& event);
    void focusChanged(NativeWindow& window, _XEvent& event);
    void configured(NativeWindow& window, _XEvent& event);
    void stateChanged(NativeWindow& window);
    void wmStateChanged(NativeWindow& window);
    void applyWindowState(NativeWindow& window);
    // A client message to the root for the window manager, about the window.
    void askWindowManager(const NativeWindow& window, XId messageType, const long (&data)[5]);
    void startMoveResize(NativeWindow& window, Hit hit, int32_t screenX, int32_t screenY, unsigned button);
    void toggleMaximized(NativeWindow& window);
    Hit hitAt(const NativeWindow& window, int32_t screenX, int32_t screenY) const;
    HeldKeys heldKeys() const;
    int32_t modifiers(unsigned xState) const;
    uint32_t levelZeroKeysym(unsigned keycode, unsigned xState) const;
    int32_t virtualKeyOf(unsigned keycode, unsigned xState) const;
    void releaseCaptureUnlessHeld(unsigned xState);

    // The clipboard report on activation (Clipboard.cpp).
    void reportClipboard();
    std::optional<std::string> convertSelection(XId selection, XId target, XId& type, unsigned long time = 0);
    bool waitForEvent(int eventType, XId window, _XEvent& event);
    // Answers a request for a selection that the application holds.
    void serveSelection(const _XEvent& event);
    // The server's time now (a zero-length change of a message window property).
    unsigned long serverTime();

    // Drag and drop (DragAndDrop.cpp).
    void xdndMessage(NativeWindow& window, const _XEvent& event);
    struct Drag;
    // A drag of another client over one of our windows.
    struct IncomingDrag {
        XId source = 0;
        XId target = 0;
        long version = 0;
        // The XDND actions the source allows (ACTION_* bits) and the last proposed.
        uint32_t allowed = 0;
        int32_t lastEffect = 0;
        unsigned long time = 0;
        int32_t x = 0;
        int32_t y = 0;
    };
    // (window, allowed effects, keys) of the target side, shared by XDND
    // and the application's own drags.
    void targetEnter(NativeWindow& window, const std::optional<std::u16string>& text,
                     const std::optional<std::u16string>& files);
    int32_t targetOver(NativeWindow& window, int32_t screenX, int32_t screenY, uint32_t allowed, unsigned xState);
    void targetLeave(NativeWindow& window);
    int32_t targetDrop(NativeWindow& window, uint32_t allowed, unsigned xState);
    void dragStep(Drag& drag, const _XEvent& event);
    // A drag runs and has not ended yet.
    bool dragRunning() const;
    void dragMoveTo(Drag& drag, int32_t screenX, int32_t screenY, unsigned xState, unsigned long time);
    void dragLeaveTarget(Drag& drag);
    void sendXdnd(XId target, XId type, const long (&data)[5]);
    // Where window states are written when no window manager runs.
    void writeNetState(const NativeWindow& window);
    void loadBuiltInCursors();
    void applyCursor(XId window);
    // A client message about the window to the root, for the window manager.
    void sendToRoot(const NativeWindow& window, XId messageType, const long (&data)[5]);
    XId invisibleCursor();

    _XDisplay* mX = nullptr;
    XId mRoot = 0;
    XId mMessageWindow = 0;
    Atoms mAtoms;
    bool mHaveRandr = false;
    int mRandrEventBase = 0;
    bool mHaveXfixes = false;
    int mXfixesEventBase = 0;
    _XIM* mInputMethod = nullptr;
    // Set by the connection's I/O error handler.
    std::atomic<bool> mBroken{false};

    JNIEnv* mEnv = nullptr;
    jobject mJavaDisplay = nullptr;
    std::unordered_map<XId, std::unique_ptr<NativeWindow>> mWindows;
    // Keys held down, as the server's key vector and our key events tell.
    KeySet mKeysDown;
    // Presses that gave no key event: their releases give none either.
    KeySet mSwallowedKeys;
    // EXTRA_BUTTON_* bits of the side buttons held (X keeps no state bits for them).
    int32_t mExtraButtons = 0;
    // X buttons whose press hit a non-client area: their releases are dropped.
    uint32_t mNonClientButtons = 0;
    // The window that holds the pointer grab of a press (the capture), or 0.
    XId mCapture = 0;
    // Where the pointer was last reported, and to which window: a motion
    // that does not move it (the one after an entry) is no news.
    XId mPointerWindow = 0;
    int32_t mPointerX = 0;
    int32_t mPointerY = 0;
    // The Caps Lock toggle as its last press left it (its release reports it).
    bool mCapsAtPress = false;
    DoubleClickDetector mClicks;
    std::optional<double> mXftDpi;
    bool mScreensDirty = false;
    std::vector<int> mInternalConnections;

    // Set once by the event thread; read by wake on any thread.
    std::atomic<int> mWakeFd{-1};
    std::mutex mJobsLock;
    std::deque<jobject> mJobs;
    std::atomic<bool> mReady{false};
    base::core::SmartPtr<base::core::Event> mInitialised{new base::core::Event(true, false)};

    mutable std::mutex mScreensLock;
    std::vector<Screen> mScreens;

    // Cursors.
    std::vector<XId> mRegisteredCursors;
    XId mArrowCursor = 0;
    XId mCrossCursor = 0;
    XId mInvisibleCursor = 0;
    // The cursor setCursor chose (0 for none) and the ShowCursor count.
    XId mCursor = 0;
    int32_t mCursorCount = 0;

    // What the application copied: target and bytes, served while the
    // message window owns CLIPBOARD.
    std::vector<std::pair<XId, std::string>> mClipboardOffers;
    // What an outgoing drag offers through XdndSelection.
    std::vector<std::pair<XId, std::string>> mDragOffers;
    // The drag running on the event thread, or null.
    Drag* mDrag = nullptr;
    // The XDND drag over one of our windows from another client, or null.
    std::optional<IncomingDrag> mIncoming;

    static void watchConnection(_XDisplay* display, char* self, int fd, int opening, char** data);
    static void connectionLost(_XDisplay* display, void* self);
};

} // namespace ui::win32_window_kit
