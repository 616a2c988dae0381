/*
 * Connects to the X server and runs the event loop that turns X events and posted Java jobs into
 * JNI calls. open builds the display, run starts the loop, and each pump round dispatches events,
 * reports changed screens, sleeps in poll and then runs jobs. Other threads hand work over through
 * mJobs under mJobsLock, with the eventfd ending the sleep, and read the screens through a copy
 * under mScreensLock. Window records live in mWindows from attach until the DestroyNotify that
 * dispatchDisplayEvent passes to destroyRecord. A lost connection sets mBroken, which is checked
 * before further Xlib work so that the loop can wind down.
 */
#include "ui/win32-window-kit/NativeDisplay.h"

#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/KitState.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace ui::win32_window_kit {

// The state is built on the first call. C++ makes that construction happen once even when several
// threads call together, which matters because some members are open to any thread.
KitState& kit()
{
    static KitState state;
    return state;
}

namespace {

// The events every window of the kit selects (an input context may add its own).
constexpr long kWindowEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                               LeaveWindowMask | PointerMotionMask | KeymapStateMask | ExposureMask |
                               StructureNotifyMask | FocusChangeMask | PropertyChangeMask;

// Protocol errors do not end the process: a window that went away between a
// request and its error is part of normal life; others are reported.
int reportProtocolError(Display* display, XErrorEvent* error)
{
    // Returning drops the error: Xlib ignores the handler's result and carries on with the
    // connection.
    if (error->error_code == BadWindow)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[400];
    std::snprintf(line, sizeof line, "win32-window-kit: X error %s (request %d.%d, resource 0x%lx)", text,
                  error->request_code, error->minor_code, error->resourceid);
    base::core::report(line);
    return 0;
}

// The connection is gone: let Xlib return instead of ending the process.
int reportIoError(Display*) { return 0; }

// Local references made while one event or job is handled go with it.
class LocalFrame {
public:
    // PushLocalFrame gives 0 on success. On failure it leaves an OutOfMemoryError pending, which
    // is cleared here so that the JNI calls that follow may run; they then use the surrounding
    // frame.
    explicit LocalFrame(JNIEnv* env) : mEnv(env), mPushed(env->PushLocalFrame(32) == 0)
    {
        if (!mPushed)
            ui::jni::describePendingException(env);
    }
    ~LocalFrame()
    {
        // Popping without a successful push would release the references of an outer frame.
        if (mPushed)
            mEnv->PopLocalFrame(nullptr);
    }
    // A copy would pop the same frame twice.
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* mEnv;
    bool mPushed;
};

} // namespace

// Xlib calls this in place of ending the process, on whichever thread met the error, so it does no
// more than set an atomic flag.
void NativeDisplay::connectionLost(_XDisplay*, void* self) { static_cast<NativeDisplay*>(self)->mBroken.store(true); }

// Keeps the list of extra descriptors that Xlib opens for itself, such as an input method's
// connection. pump polls them along with the main one.
void NativeDisplay::watchConnection(_XDisplay*, char* self, int fd, int opening, char**)
{
    auto& fds = reinterpret_cast<NativeDisplay*>(self)->mInternalConnections;
    if (opening)
        fds.push_back(fd);
    else
        fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

NativeDisplay* NativeDisplay::open(std::string& failure)
{
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        const char* name = std::getenv("DISPLAY");
        failure = std::string("Could not open the X display ") + (name ? name : "(DISPLAY is not set)");
        return nullptr;
    }
    // These two handlers are process-wide, while the exit handler set below belongs to this
    // connection and receives the display as its argument.
    XSetErrorHandler(reportProtocolError);
    XSetIOErrorHandler(reportIoError);
    auto* display = new NativeDisplay();
    display->mX = x;
    display->mRoot = DefaultRootWindow(x);
    XSetIOErrorExitHandler(x, connectionLost, display);

    // Pairs each atom's name with the member that receives it, so a new atom needs one row here
    // and one member in Atoms.
    const std::pair<const char*, XId Atoms::*> table[] = {
        {"WM_PROTOCOLS", &Atoms::wmProtocols},
        {"WM_DELETE_WINDOW", &Atoms::wmDeleteWindow},
        {"WM_STATE", &Atoms::wmState},
        {"_NET_WM_STATE", &Atoms::netWmState},
        {"_NET_WM_STATE_MAXIMIZED_VERT", &Atoms::netWmStateMaximizedVert},
        {"_NET_WM_STATE_MAXIMIZED_HORZ", &Atoms::netWmStateMaximizedHorz},
        {"_NET_WM_STATE_HIDDEN", &Atoms::netWmStateHidden},
        {"_NET_WM_STATE_FULLSCREEN", &Atoms::netWmStateFullscreen},
        {"_NET_WM_MOVERESIZE", &Atoms::netWmMoveResize},
        {"CLIPBOARD", &Atoms::clipboard},
        {"TARGETS", &Atoms::targets},
        {"UTF8_STRING", &Atoms::utf8String},
        {"text/plain;charset=utf-8", &Atoms::textPlainUtf8},
        {"text/uri-list", &Atoms::uriList},
        {"INCR", &Atoms::incr},
        {"internalClipboardFormat", &Atoms::internalClipboardFormat},
        {"VANTOR_SELECTION", &Atoms::transfer},
        {"text/plain", &Atoms::textPlain},
        {"TIMESTAMP", &Atoms::timestamp},
        {"MULTIPLE", &Atoms::multiple},
        {"_NET_WM_NAME", &Atoms::netWmName},
        {"_NET_ACTIVE_WINDOW", &Atoms::netActiveWindow},
        {"_NET_SUPPORTING_WM_CHECK", &Atoms::netSupportingWmCheck},
        {"_MOTIF_WM_HINTS", &Atoms::motifWmHints},
        {"XdndAware", &Atoms::xdndAware},
        {"XdndEnter", &Atoms::xdndEnter},
        {"XdndPosition", &Atoms::xdndPosition},
        {"XdndStatus", &Atoms::xdndStatus},
        {"XdndLeave", &Atoms::xdndLeave},
        {"XdndDrop", &Atoms::xdndDrop},
        {"XdndFinished", &Atoms::xdndFinished},
        {"XdndSelection", &Atoms::xdndSelection},
        {"XdndTypeList", &Atoms::xdndTypeList},
        {"XdndActionList", &Atoms::xdndActionList},
        {"XdndActionCopy", &Atoms::xdndActionCopy},
        {"XdndActionMove", &Atoms::xdndActionMove},
        {"XdndActionLink", &Atoms::xdndActionLink},
        {"XdndActionPrivate", &Atoms::xdndActionPrivate},
    };
    constexpr int kCount = sizeof table / sizeof table[0];
    char* names[kCount];
    // XInternAtoms takes char** but does not write to the names, so the cast is harmless.
    for (int i = 0; i < kCount; ++i)
        names[i] = const_cast<char*>(table[i].first);
    Atom atoms[kCount] = {};
    // One round trip for all of them.
    XInternAtoms(x, names, kCount, False, atoms);
    for (int i = 0; i < kCount; ++i)
        display->mAtoms.*table[i].second = atoms[i];

    // The error bases land here and are not used; major and minor serve both version checks in
    // turn.
    int error = 0;
    int major = 0;
    int minor = 0;
    // RandR counts as present from 1.5 on, the version that brought monitors: 1.4 fails both
    // tests, 1.5 passes the second and 2.0 the first. The event base is stored because extension
    // event numbers are assigned by the server.
    display->mHaveRandr = XRRQueryExtension(x, &display->mRandrEventBase, &error) &&
                          XRRQueryVersion(x, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    display->mHaveXfixes = XFixesQueryExtension(x, &display->mXfixesEventBase, &error) &&
                           XFixesQueryVersion(x, &major, &minor) && major >= 1;
    if (display->mHaveRandr)
        XRRSelectInput(x, display->mRoot, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // Resource changes (a new Xft.dpi) arrive as property changes of the root.
    XWindowAttributes root{};
    // XSelectInput replaces this client's whole mask for the window, so the current mask is read
    // first and extended.
    XGetWindowAttributes(x, display->mRoot, &root);
    XSelectInput(x, display->mRoot, root.your_event_mask | PropertyChangeMask);
    // The starting value against which dispatchDisplayEvent compares later resource changes.
    display->mXftDpi = xftDpiOf(resourceManagerText(x));
    return display;
}

// ---------------------------------------------------------------- any thread

bool NativeDisplay::post(JNIEnv* env, jobject runnable)
{
    // The caller's reference may be local, valid on its own thread and until its native call
    // returns; the job outlives both.
    jobject job = env->NewGlobalRef(runnable);
    if (!job)
        return false;
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        // mReady is read under the lock that run holds to clear it. A job is therefore either
        // queued before dropJobs empties the queue or refused. With 10000 jobs waiting, the next
        // one is refused.
        if (mReady.load() && mJobs.size() < MAX_PENDING_JOBS) {
            mJobs.push_back(job);
            // Null marks that the queue now owns the reference; otherwise it is deleted below,
            // outside the lock.
            job = nullptr;
        }
    }
    if (job) {
        env->DeleteGlobalRef(job);
        return false;
    }
    wake();
    return true;
}

void NativeDisplay::wake()
{
    // The descriptor is -1 until startLoop has created it, and a wake before that does nothing.
    const int fd = mWakeFd.load();
    if (fd < 0)
        return;
    // An eventfd takes writes of eight bytes and adds them to its counter. A full counter fails
    // with EAGAIN, which ends the retry loop.
    const uint64_t one = 1;
    // A full counter already wakes the loop.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

// Also returns when the loop could not start, since run signals on that path too. A return is no
// proof that post will accept jobs.
void NativeDisplay::waitUntilInitialised() { mInitialised->wait(); }

std::vector<Screen> NativeDisplay::screens() const
{
    std::lock_guard<std::mutex> guard(mScreensLock);
    return mScreens;
}

// ---------------------------------------------------------------- screens

void NativeDisplay::reportScreens(JNIEnv* env, jobject javaDisplay)
{
    // Queried before the lock is taken, so readers of screens() do not wait for the server. The
    // lock is released again before the Java calls, so Java code that asks for the screens does
    // not deadlock.
    std::vector<Screen> screens = describeScreens(queryMonitors(mX, mHaveRandr), mXftDpi, serverDpi(mX));
    {
        std::lock_guard<std::mutex> guard(mScreensLock);
        mScreens = screens;
    }
    const JavaBindings& j = java();
    env->CallVoidMethod(javaDisplay, j.beginScreenEditing);
    // Cleared after each call, because JNI forbids further method calls while an exception is
    // pending. One failing addScreen therefore does not keep the remaining screens or
    // endScreenEditing from being called.
    ui::jni::describePendingException(env);
    for (const Screen& s : screens) {
        // The casts matter: the call is variadic, so an argument of another type would be misread
        // instead of converted.
        env->CallVoidMethod(javaDisplay, j.addScreen, jboolean(s.primary ? JNI_TRUE : JNI_FALSE), jint(s.left),
                            jint(s.top), jint(s.width), jint(s.height), jdouble(s.effectiveDpi), jdouble(s.rawDpi),
                            jdouble(s.scale));
        ui::jni::describePendingException(env);
    }
    env->CallVoidMethod(javaDisplay, j.endScreenEditing);
    ui::jni::describePendingException(env);
}

// ---------------------------------------------------------------- the loop

bool NativeDisplay::startLoop()
{
    // Non-blocking, because runJobs may read the counter when an outer round has already emptied
    // it, and that read must not hang.
    mWakeFd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (mWakeFd.load() < 0) {
        throwError(mEnv, "Could not create the event loop's wake-up descriptor");
        return false;
    }
    // The message window: never mapped, the owner of selection transfers
    // and the listener for clipboard changes.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // An InputOnly window must have depth 0 and border width 0.
    mMessageWindow = XCreateWindow(mX, mRoot, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);

    // Keys through the input method: dead keys compose, and a method named
    // by XMODIFIERS that does not answer gives way to the built-in one.
    if (XSupportsLocale()) {
        // The empty string takes the modifiers from XMODIFIERS. They must be set before XOpenIM,
        // which chooses the method by them.
        XSetLocaleModifiers("");
        mInputMethod = XOpenIM(mX, nullptr, nullptr, nullptr);
        if (!mInputMethod) {
            XSetLocaleModifiers("@im=none");
            // If this fails as well, mInputMethod stays null and attach creates windows without an
            // input context.
            mInputMethod = XOpenIM(mX, nullptr, nullptr, nullptr);
        }
    }
    // Xlib calls the watch at once for connections that are already open, so those made by XOpenIM
    // above are not missed.
    XAddConnectionWatch(mX, watchConnection, reinterpret_cast<char*>(this));
    // Held keys repeat as presses without releases.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(mX, True, &supported);
    // Waits until the server has handled the requests so far, so the message window exists there
    // before waiting threads go on. False keeps the events that have arrived in the queue.
    XSync(mX, False);
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        // Set before the signal, so a thread released by waitUntilInitialised finds post open.
        mReady.store(true);
    }
    mInitialised->signal();
    if (mHaveXfixes)
        XFixesSelectSelectionInput(mX, mMessageWindow, mAtoms.clipboard,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    return true;
}

void NativeDisplay::run(JNIEnv* env, jobject javaDisplay)
{
    // Set before startLoop, which needs mEnv to throw its error.
    mEnv = env;
    mJavaDisplay = javaDisplay;
    kit().display.store(this);
    if (!startLoop()) {
        // Threads waiting for the loop go on; their jobs are refused.
        mInitialised->signal();
        return;
    }

    // -1 sleeps without a time limit; pump returns false when the connection is lost or poll
    // fails.
    while (pump(-1)) {}
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        // Closes post before the queue is emptied; in the other order a job could slip in after
        // dropJobs and keep its global reference.
        mReady.store(false);
    }
    dropJobs();
    if (mBroken.load())
        std::fputs("win32-window-kit: the connection to the X server is lost; the event loop ends\n", stderr);
    else if (mHaveXfixes)
        XFixesSelectSelectionInput(mX, mMessageWindow, mAtoms.clipboard, 0);
    // Cleared only if it still names this display, so that another display's entry is left alone.
    if (kit().display.load() == this)
        kit().display.store(nullptr);
}

// Runs one round of the loop, also for nested loops. timeoutMs limits the sleep, fd is one more
// descriptor that may end it (poll ignores a negative one), and done, if given, ends the round
// before the sleep once it is true. False means that the loop must end; true says nothing about
// whether anything happened.
bool NativeDisplay::pump(int timeoutMs, int fd, const bool* done)
{
    // What has arrived, without blocking; events that handling queues wait
    // for the next round, after the jobs had their turn.
    for (int n = XEventsQueued(mX, QueuedAfterReading); n > 0 && !mBroken.load(); --n) {
        XEvent event;
        XNextEvent(mX, &event);
        LocalFrame frame(mEnv);
        dispatch(event);
        ui::jni::describePendingException(mEnv);
    }
    // The flag gathers a burst of changes: three RandR events in one round give one report.
    if (mScreensDirty && !mBroken.load()) {
        mScreensDirty = false;
        LocalFrame frame(mEnv);
        reportScreens(mEnv, mJavaDisplay);
    }
    if (mBroken.load())
        return false;
    // poll does not send Xlib's output buffer, so without the flush, requests made above could sit
    // unsent while the loop sleeps.
    XFlush(mX);
    // Checked after dispatching, so a flag set by an event of this round returns without sleeping.
    if (done && *done)
        return true;
    // Jobs queued while an outer round ran them (it read the wake-up) are
    // this round's to run.
    bool jobsWaiting = false;
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        jobsWaiting = !mJobs.empty();
    }
    // Events already in Xlib's queue no longer make the socket readable. With any of them or a job
    // waiting, poll gets a timeout of 0 and just collects what is ready.
    const bool more = XEventsQueued(mX, QueuedAlready) > 0 || jobsWaiting;
    // The order is relied on below: 0 is the server, 1 the eventfd, 2 the caller's descriptor, and
    // Xlib's internal ones start at 3.
    std::vector<pollfd> fds{{ConnectionNumber(mX), POLLIN, 0}, {mWakeFd.load(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (int internal : mInternalConnections)
        fds.push_back({internal, POLLIN, 0});
    // An interrupted poll goes on with the revents still 0, which amounts to a round in which
    // nothing arrived.
    if (::poll(fds.data(), fds.size(), more ? 0 : timeoutMs) < 0 && errno != EINTR) {
        std::perror("win32-window-kit: poll");
        return false;
    }
    // A closed connection is seen here, before Xlib meets it: its own
    // handling of a lost connection does not unwind cleanly.
    char byte = 0;
    // A readable socket that yields 0 bytes has been closed by the other end. MSG_PEEK leaves real
    // data in place for Xlib, and an empty socket gives -1, not 0.
    if ((fds[0].revents & (POLLHUP | POLLERR)) ||
        ((fds[0].revents & POLLIN) && ::recv(fds[0].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
        mBroken.store(true);
        return false;
    }
    // Walks the local copy, since processing a connection may open or close others and so change
    // mInternalConnections through watchConnection.
    for (size_t i = 3; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN)
            XProcessInternalConnection(mX, fds[i].fd);
    }
    if ((fds[1].revents & POLLIN) || jobsWaiting)
        runJobs();
    return true;
}

void NativeDisplay::runJobs()
{
    uint64_t count = 0;
    // One read resets the counter, however many wakes it holds. It comes before the jobs are
    // counted: a post after the read raises the counter again, so the next poll returns at once.
    while (::read(mWakeFd.load(), &count, sizeof count) < 0 && errno == EINTR) {}
    // One at a time from the queue: a job that runs a nested loop (a modal
    // drag or dialog) leaves the ones behind it to that loop. Jobs that jobs
    // post wait for the next round.
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        // With three jobs waiting, of which the first posts a fourth, this round runs three and
        // leaves the fourth, so events get their turn in between.
        waiting = mJobs.size();
    }
    for (; waiting > 0; --waiting) {
        jobject job = nullptr;
        {
            std::lock_guard<std::mutex> guard(mJobsLock);
            // A nested loop inside an earlier job may have run the rest already.
            if (mJobs.empty())
                return;
            job = mJobs.front();
            // Taken off the queue before it runs, so a nested loop does not run it again. The lock
            // is free during the call, which lets the job itself post.
            mJobs.pop_front();
        }
        {
            LocalFrame frame(mEnv);
            mEnv->CallVoidMethod(job, java().run);
            ui::jni::describePendingException(mEnv);
        }
        mEnv->DeleteGlobalRef(job);
    }
}

void NativeDisplay::dropJobs()
{
    // Swapped out under the lock and released outside it, so JNI is not called with the lock held.
    std::deque<jobject> jobs;
    {
        std::lock_guard<std::mutex> guard(mJobsLock);
        jobs.swap(mJobs);
    }
    for (jobject job : jobs)
        mEnv->DeleteGlobalRef(job);
}

// ---------------------------------------------------------------- events

void NativeDisplay::dispatch(XEvent& event)
{
    // The input method may rewrite a press it takes.
    const unsigned keycode = event.type == KeyPress ? event.xkey.keycode : 0;
    if (XFilterEvent(&event, None)) {
        // The input method took the press (a dead key, a key it composes
        // with): its release gives no key event either.
        if (keycode != 0) {
            // The key is recorded as down although Java hears nothing of it, so the key state
            // stays true to the keyboard.
            mKeysDown.set(keycode, true);
            mSwallowedKeys.set(keycode, true);
        }
        return;
    }
    // Display-wide events come before the drag and the windows, so screen changes and selection
    // requests are still served while a drag runs.
    if (dispatchDisplayEvent(event))
        return;
    if (dragRunning()) {
        // The drag holds the pointer and the keyboard; its source window hears the targets.
        switch (event.type) {
        case MotionNotify:
        case ButtonPress:
        case ButtonRelease:
        case KeyPress:
        case KeyRelease: dragStep(*mDrag, event); return;
        case ClientMessage:
            if (event.xclient.window == mMessageWindow) {
                dragStep(*mDrag, event);
                return;
            }
            break;
        default: break;
        }
    }
    // Events for windows without a record, such as one already destroyed, are dropped here.
    if (NativeWindow* window = find(event.xany.window))
        windowEvent(*window, event);
}

bool NativeDisplay::dispatchDisplayEvent(XEvent& event)
{
    if (mHaveRandr &&
        (event.type == mRandrEventBase + RRScreenChangeNotify || event.type == mRandrEventBase + RRNotify)) {
        // Refreshes the screen size that Xlib caches, which does not follow RandR changes by
        // itself.
        XRRUpdateConfiguration(&event);
        mScreensDirty = true;
        return true;
    }
    if (mHaveXfixes && event.type == mXfixesEventBase + XFixesSelectionNotify) {
        kit().clipboardChanged = true;
        return true;
    }
    switch (event.type) {
    case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); return true;
    // The server sends the whole key vector after focus or the pointer enters a window, which
    // corrects keys pressed or released while events went elsewhere.
    case KeymapNotify: mKeysDown.assign(event.xkeymap.key_vector); return true;
    case PropertyNotify:
        if (event.xproperty.window == mRoot) {
            if (event.xproperty.atom == XA_RESOURCE_MANAGER) {
                const std::optional<double> dpi = xftDpiOf(resourceManagerText(mX));
                // The resource text holds other settings too, so a change that leaves the DPI
                // alone reports nothing. Two unset values compare equal; 96 becoming 144, or unset
                // becoming 96, marks the screens for a new report.
                if (dpi != mXftDpi) {
                    mXftDpi = dpi;
                    mScreensDirty = true;
                }
            }
            return true;
        }
        // Those of the message window stop here; the property changes of other windows go on to
        // windowEvent.
        return event.xproperty.window == mMessageWindow;
    case SelectionRequest: serveSelection(event); return true;
    case SelectionClear:
        // Another owner has taken the clipboard, so what this side offered no longer counts.
        if (event.xselectionclear.window == mMessageWindow && event.xselectionclear.selection == mAtoms.clipboard)
            mClipboardOffers.clear();
        return true;
    case DestroyNotify:
        // The two fields are equal when the window itself reports its end; they differ when a
        // parent reports a child.
        if (event.xdestroywindow.window == event.xdestroywindow.event && find(event.xdestroywindow.window)) {
            destroyRecord(event.xdestroywindow.window);
            return true;
        }
        return false;
    default: return false;
    }
}

NativeWindow& NativeDisplay::attach(std::unique_ptr<NativeWindow> record)
{
    // Stays valid after the move into mWindows below, since the map holds a pointer and the record
    // itself does not move.
    NativeWindow& window = *record;
    if (!window.parent)
        window.parent = mRoot;
    long events = kWindowEvents;
    if (mInputMethod) {
        window.inputContext = XCreateIC(mInputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                        XNClientWindow, window.window, XNFocusWindow, window.window, nullptr);
        long filtered = 0;
        // XGetICValues returns null on success. The events it names must be selected too, or the
        // input method would not get to see them.
        if (window.inputContext && !XGetICValues(window.inputContext, XNFilterEvents, &filtered, nullptr))
            events |= filtered;
    }
    XSelectInput(mX, window.window, events);
    // With this protocol the window manager sends a message when the user closes the window;
    // without it, it may cut the whole connection.
    Atom protocols[] = {mAtoms.wmDeleteWindow};
    XSetWMProtocols(mX, window.window, protocols, 1);
    mWindows[window.window] = std::move(record);
    if (window.javaHandle) {
        // The interaction mode is never touch here.
        mEnv->CallVoidMethod(window.javaHandle, java().userInteractionMode, jboolean(JNI_FALSE));
        ui::jni::describePendingException(mEnv);
    }
    return window;
}

long NativeDisplay::windowEventMask() { return kWindowEvents; }

// The map keeps ownership; the pointer is good until destroyRecord runs for that window.
NativeWindow* NativeDisplay::find(XId window) const
{
    const auto found = mWindows.find(window);
    return found == mWindows.end() ? nullptr : found->second.get();
}

void NativeDisplay::destroyRecord(XId window)
{
    const auto found = mWindows.find(window);
    if (found == mWindows.end())
        return;
    // The record leaves the map first, so find no longer returns it while its resources are
    // released. It is freed at the end of this function, and a second call for the same id does
    // nothing.
    std::unique_ptr<NativeWindow> record = std::move(found->second);
    mWindows.erase(found);
    if (record->inputContext)
        XDestroyIC(record->inputContext);
    if (record->javaHandle)
        mEnv->DeleteGlobalRef(record->javaHandle);
    // The id must not linger as the pointer's holder or as the target of an incoming drag once the
    // window is gone.
    if (mCapture == window)
        mCapture = 0;
    if (mIncoming && mIncoming->target == window)
        mIncoming.reset();
}

} // namespace ui::win32_window_kit
