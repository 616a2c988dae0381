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
    std::optional<std::string> convertSelection(XId selection, XId target, XId& type);
    bool waitForEvent(int eventType, XId window, _XEvent& event);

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

    static void watchConnection(_XDisplay* display, char* self, int fd, int opening, char** data);
    static void connectionLost(_XDisplay* display, void* self);
};

} // namespace ui::win32_window_kit
