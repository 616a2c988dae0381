// Order of takeNext: posted messages (after the wake-ups made before them),
// then a pending wake-up, then X events that Xlib has queued already, then
// timers and descriptors that the last poll() found ready. The eventfd only
// makes poll() return; the wake-up count itself is mWakes, raised before the
// eventfd is written, so a wake-up seen in the count is never lost and one
// seen only in the eventfd becomes at most one empty round.
#include "platform/hostloop/HostLoop.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#if VANTOR_HOSTLOOP_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::hostloop {

#if VANTOR_HOSTLOOP_X11
// The X event travels as raw bytes in Message::event, so the build stops here if an XEvent would
// not fit; with 64-bit longs it is 24 longs, exactly the 192 bytes reserved.
static_assert(sizeof(XEvent) <= sizeof(Message::event));
static_assert(alignof(XEvent) <= alignof(Message));
#endif

namespace {

// Reads errno when it is called, so it has to run before any cleanup that could change the value.
base::core::IOException systemError(const char* what)
{
    return base::core::IOException(base::core::String(what) + base::core::String(std::strerror(errno)));
}

#if VANTOR_HOSTLOOP_X11
// X errors on the loops' displays are logged; others go to the handler that
// was installed before the first loop connected.
std::mutex gDisplaysLock;
std::vector<Display*> gDisplays;
XErrorHandler gPreviousErrorHandler = nullptr;

// Xlib calls this for every connection in the process, so the display is looked up first.
// Returning keeps the process running, whereas Xlib's default handler would end it.
int logDisplayError(Display* display, XErrorEvent* error)
{
    {
        const std::lock_guard<std::mutex> lock(gDisplaysLock);
        if (std::find(gDisplays.begin(), gDisplays.end(), display) == gDisplays.end())
            return gPreviousErrorHandler != nullptr ? gPreviousErrorHandler(display, error) : 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
    base::core::report(
        base::core::String("PluginHost: X error: ") + base::core::String(text) + base::core::String(", request ") +
        base::core::String::valueOf(static_cast<int>(error->request_code)) + base::core::String(", resource ") +
        base::core::String::valueOf(static_cast<int64_t>(error->resourceid)));
    return 0;
}

// Copies the bytes into a real XEvent instead of casting the array. Callers also get an object of
// their own to pass to Xlib functions that take a non-const pointer.
XEvent eventOf(const Message& message)
{
    XEvent event;
    std::memcpy(&event, message.event, sizeof(event));
    return event;
}
#endif

} // namespace

HostLoop::HostLoop() : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (mWakeFd < 0)
        throw systemError("Could not create the plug-in host's wake-up descriptor: ");
}

// Only descriptors the loop created are closed; those from addDescriptor stay open for their
// owner. The display leaves gDisplays before it is closed, so the list never holds a pointer to a
// freed connection.
HostLoop::~HostLoop()
{
    for (const auto& [id, registration] : mRegistrations)
        if (registration->ownsFd)
            ::close(registration->fd);
#if VANTOR_HOSTLOOP_X11
    if (mDisplay != nullptr) {
        {
            const std::lock_guard<std::mutex> lock(gDisplaysLock);
            gDisplays.erase(std::remove(gDisplays.begin(), gDisplays.end(), mDisplay), gDisplays.end());
        }
        XCloseDisplay(mDisplay);
    }
#endif
    ::close(mWakeFd);
}

void HostLoop::postMessage(const Message& message)
{
    {
        const std::lock_guard<std::mutex> lock(mPostedLock);
        // The count is read under the lock, so wakesBefore never decreases along the queue and
        // takeNext needs to look at the front entry only.
        mPosted.push_back(Posted{message, mWakes.load(std::memory_order_acquire)});
    }
    const uint64_t one = 1;
    // A full counter (never reached) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
}

void HostLoop::post(uint32_t id, uintptr_t param)
{
    Message message;
    message.kind = MessageKind::Posted;
    message.id = id;
    message.param = param;
    postMessage(message);
}

// Quit goes through the same queue as post, so messages posted earlier are handed out before it.
void HostLoop::postQuit()
{
    Message message;
    message.kind = MessageKind::Quit;
    postMessage(message);
}

void HostLoop::wake() noexcept
{
    mWakes.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
}

bool HostLoop::takeNext(Message& out)
{
    {
        const std::lock_guard<std::mutex> lock(mPostedLock);
        // Holds a post back until the wake-ups before it are delivered. After wake, wake, post the
        // entry has wakesBefore 2 while mWakesDelivered is 0, so this round falls through to the
        // Wake below, which sets it to 2, and the next round hands out the post.
        if (!mPosted.empty() && mPosted.front().wakesBefore <= mWakesDelivered) {
            out = mPosted.front().message;
            mPosted.pop_front();
            return true;
        }
    }
    const uint64_t wakes = mWakes.load(std::memory_order_acquire);
    if (wakes > mWakesDelivered) {
        // Stores the count that was loaded, not a fresh one: going from 2 to 5 gives one Wake for
        // three calls, and a wake-up made after the load still exceeds it and gives another.
        mWakesDelivered = wakes;
        out = Message{};
        out.kind = MessageKind::Wake;
        return true;
    }
#if VANTOR_HOSTLOOP_X11
    // QueuedAlready looks only at Xlib's own queue and does no I/O; waitForInput is what reads the
    // connection. The check also keeps XNextEvent from blocking.
    if (mDisplay != nullptr && XEventsQueued(mDisplay, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(mDisplay, &event);
        out = Message{};
        out.kind = MessageKind::Display;
        std::memcpy(out.event, &event, sizeof(event));
        return true;
    }
#endif
    while (!mReady.empty()) {
        out = mReady.front();
        mReady.pop_front();
        // A registration may have been removed after poll() reported it. Its message is skipped
        // here, and since ids are not reused it cannot be taken for a newer registration's.
        if (mRegistrations.count(out.id) != 0)
            return true;
    }
    return false;
}

// Runs only after takeNext found nothing, so mReady is empty on entry and holds at most one
// message per registration afterwards. A timeout of -1 waits without limit, 0 only looks.
void HostLoop::waitForInput(int timeoutMillis)
{
    std::vector<pollfd> fds;
    fds.reserve(2 + mRegistrations.size());
    fds.push_back(pollfd{mWakeFd, POLLIN, 0});
#if VANTOR_HOSTLOOP_X11
    if (mDisplay != nullptr) {
        // Requests still in Xlib's output buffer would not reach the server while poll() sleeps,
        // and the events they should cause would never arrive.
        XFlush(mDisplay);
        fds.push_back(pollfd{ConnectionNumber(mDisplay), POLLIN, 0});
    }
#endif
    const size_t firstRegistration = fds.size();
    mPollIds.clear();
    for (const auto& [id, registration] : mRegistrations) {
        fds.push_back(pollfd{registration->fd, registration->events, 0});
        // mPollIds runs parallel to the registrations' part of fds: with a display open
        // firstRegistration is 2, so fds[3] belongs to mPollIds[1].
        mPollIds.push_back(id);
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMillis);
    if (ready < 0) {
        // A signal is no failure: getMessage goes round again, and peekMessage answers with
        // whatever is pending.
        if (errno == EINTR)
            return;
        throw systemError("The plug-in host's loop failed: ");
    }
    if (ready == 0)
        return;
    if ((fds[0].revents & POLLIN) != 0) {
        // Reading resets the eventfd to zero, without which every later poll() would return at
        // once. The value is dropped because mWakes holds the real count.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(mWakeFd, &count, sizeof(count));
    }
#if VANTOR_HOSTLOOP_X11
    if (mDisplay != nullptr && fds[1].revents != 0)
        XEventsQueued(mDisplay, QueuedAfterReading);
#endif
    for (size_t i = firstRegistration; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        const uint32_t id = mPollIds[i - firstRegistration];
        const auto found = mRegistrations.find(id);
        if (found == mRegistrations.end())
            continue;
        Message message;
        message.id = id;
        // ownsFd also tells the two kinds apart, as only timers own their descriptor. Reading the
        // timerfd clears its expiry count, so a timer that missed three ticks gives one message
        // and is not reported again until the next tick.
        if (found->second->ownsFd) {
            uint64_t expirations = 0;
            if (::read(found->second->fd, &expirations, sizeof(expirations)) != sizeof(expirations))
                continue; // read before the tick was due again
            message.kind = MessageKind::Timer;
        } else {
            message.kind = MessageKind::Descriptor;
            // Going through uint16_t keeps the sign of the short from spreading into the wider
            // param. POLLIN with POLLHUP arrives as 1 + 16 = 17; poll() can report hang-ups and
            // errors that were not asked for.
            message.param = static_cast<uint16_t>(fds[i].revents);
        }
        mReady.push_back(message);
    }
}

bool HostLoop::getMessage(Message& out)
{
    // A return from waitForInput does not promise a message, for instance after a signal or a
    // wake-up already delivered, hence the loop.
    while (!takeNext(out))
        waitForInput(-1);
    return out.kind != MessageKind::Quit;
}

bool HostLoop::peekMessage(Message& out)
{
    // What is already queued is handed out without a poll(); descriptors are looked at only when
    // nothing is left.
    if (takeNext(out))
        return true;
    waitForInput(0);
    return takeNext(out);
}

// Posted, Wake and Quit messages have no handler here and are ignored, so the caller has to act on
// them itself.
void HostLoop::dispatch(const Message& message)
{
    switch (message.kind) {
    case MessageKind::Timer:
    case MessageKind::Descriptor: {
        const auto found = mRegistrations.find(message.id);
        if (found == mRegistrations.end() || !found->second->handler)
            return;
        // Held, so that the handler may remove its own registration.
        const std::shared_ptr<Registration> registration = found->second;
        registration->handler(message.kind == MessageKind::Timer ? 0 : static_cast<int32_t>(message.param));
        return;
    }
    case MessageKind::Display:
#if VANTOR_HOSTLOOP_X11
        if (mDisplayHandler) {
            const XEvent event = eventOf(message);
            mDisplayHandler(event);
        }
#endif
        return;
    default: return;
    }
}

uint32_t HostLoop::addTimer(int32_t intervalMillis, Handler handler)
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0)
        throw systemError("Could not create a plug-in host timer: ");
    // An interval of 0 or less becomes 1 ms, because a zero it_value would leave the timerfd
    // disarmed. 1500 ms splits into 1 s and 500000000 ns, and the first tick comes after one full
    // interval.
    const int64_t millis = std::max<int32_t>(intervalMillis, 1);
    itimerspec spec{};
    spec.it_interval.tv_sec = static_cast<time_t>(millis / 1000);
    spec.it_interval.tv_nsec = static_cast<long>((millis % 1000) * 1000000);
    spec.it_value = spec.it_interval;
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        // The exception is built before close, which could overwrite errno.
        const base::core::IOException failure = systemError("Could not start a plug-in host timer: ");
        ::close(fd);
        throw failure;
    }
    const uint32_t id = mNextId++;
    mRegistrations.emplace(id, std::make_shared<Registration>(Registration{fd, POLLIN, true, std::move(handler)}));
    return id;
}

uint32_t HostLoop::addDescriptor(int fd, int16_t events, Handler handler)
{
    const uint32_t id = mNextId++;
    mRegistrations.emplace(id, std::make_shared<Registration>(Registration{fd, events, false, std::move(handler)}));
    return id;
}

// An unknown or already removed id is ignored. During a dispatch the handler survives the erase,
// because dispatch holds its own reference.
void HostLoop::remove(uint32_t id)
{
    const auto found = mRegistrations.find(id);
    if (found == mRegistrations.end())
        return;
    if (found->second->ownsFd)
        ::close(found->second->fd);
    mRegistrations.erase(found);
}

#if VANTOR_HOSTLOOP_X11
_XDisplay* HostLoop::openDisplay()
{
    if (mDisplay != nullptr)
        return mDisplay;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw base::core::IOException(base::core::String("Could not open the X display \"") +
                                      base::core::String(name != nullptr ? name : "") + base::core::String("\""));
    }
    {
        const std::lock_guard<std::mutex> lock(gDisplaysLock);
        if (gDisplays.empty()) {
            const XErrorHandler previous = XSetErrorHandler(logDisplayError);
            // The handler stays installed after the last display closes. When a later loop
            // connects, XSetErrorHandler then answers logDisplayError itself, and storing that
            // would make it call itself without end.
            if (previous != logDisplayError)
                gPreviousErrorHandler = previous;
        }
        gDisplays.push_back(display);
    }
    mDisplay = display;
    return mDisplay;
}

#else
// A build without X11 (the 32-bit host): no display, so no editor windows.
_XDisplay* HostLoop::openDisplay()
{
    throw base::core::IOException(base::core::String("No X display in this build: plug-in editors are unavailable"));
}
#endif

// Replaces the earlier handler; with an empty one, dispatch drops Display messages.
void HostLoop::setDisplayHandler(DisplayHandler handler) { mDisplayHandler = std::move(handler); }

#if VANTOR_HOSTLOOP_X11
bool HostLoop::getKeyEvent(const Message& message, KeyEvent& key) const
{
    if (message.kind != MessageKind::Display || mDisplay == nullptr)
        return false;
    XEvent event = eventOf(message);
    // The xkey member of the union is meaningful for these two event types only.
    if (event.type != KeyPress && event.type != KeyRelease)
        return false;
    key.window = event.xkey.window;
    // Index 0 is the key's unshifted symbol, so Shift does not change the answer. The state holds
    // the modifiers from just before the event, so the press that turns Caps Lock on does not
    // count as locked yet.
    const KeySym symbol = XLookupKeysym(&event.xkey, 0);
    key.spaceOrCapsLock = symbol == XK_space || (event.xkey.state & LockMask) != 0;
    return true;
}

uint64_t HostLoop::getParentWindow(uint64_t window) const
{
    if (mDisplay == nullptr || window == 0)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Xlib allocates the list of children even though only the parent is wanted, so it has to be
    // freed. A root window's parent is None, which is 0.
    if (XQueryTree(mDisplay, static_cast<Window>(window), &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent;
}

void HostLoop::sendEvent(const Message& message, uint64_t window) const
{
    if (mDisplay == nullptr || message.kind != MessageKind::Display)
        return;
    XEvent event = eventOf(message);
    // The server delivers to the clients that selected this mask on the window; with NoEventMask
    // the event goes to the client that created the window.
    const long mask = event.type == KeyPress ? KeyPressMask : event.type == KeyRelease ? KeyReleaseMask : NoEventMask;
    XSendEvent(mDisplay, static_cast<Window>(window), False, mask, &event);
    XFlush(mDisplay);
}

#else
// Without X11 openDisplay throws and mDisplay stays null, so these answer as the X11 versions do
// when no display is open.
bool HostLoop::getKeyEvent(const Message&, KeyEvent&) const { return false; }

uint64_t HostLoop::getParentWindow(uint64_t) const { return 0; }

void HostLoop::sendEvent(const Message&, uint64_t) const {}
#endif

} // namespace platform::hostloop
