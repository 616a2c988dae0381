// The main-thread loop of a plug-in host: what a thread's message queue is to
// a Windows program, as a poll() over descriptors.
//
// One thread, the loop thread, takes messages with getMessage (blocking) or
// peekMessage and hands the ones it does not handle itself to dispatch. The
// sources, all in one poll():
//   - posted messages (post, postQuit): any thread, in the order posted;
//   - the wake-up (wake): any thread, lock-free, an eventfd; wake-ups that
//     arrive before the loop takes one are coalesced into one Wake message.
//     A posted message comes out after every wake-up made before it was
//     posted, so a wake-up and a later post keep their order;
//   - timers (addTimer, a timerfd each; expirations that were missed are
//     coalesced into one Timer message) and descriptors (addDescriptor) that
//     the loop thread registers, with an optional handler that dispatch calls;
//   - the X11 display connection, once openDisplay has made it.
// Registration, the display and dispatch belong to the loop thread. The loop
// owns its timers' descriptors and the display connection, never a
// registered descriptor.
#pragma once

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace platform::hostloop {

enum class MessageKind : uint8_t { Posted, Wake, Timer, Descriptor, Display, Quit };

// One message as the loop hands it out. Display messages carry the X event.
struct Message {
    MessageKind kind = MessageKind::Posted;
    // Posted: the message id; Timer and Descriptor: the registration id.
    uint32_t id = 0;
    // Posted: the parameter; Descriptor: the poll() events that were seen.
    uintptr_t param = 0;
    alignas(8) unsigned char event[192] = {};
};

// What getKeyEvent tells of a key press or release.
struct KeyEvent {
    // The window the key event is for.
    uint64_t window = 0;
    // The key is the space bar, or Caps Lock was on.
    bool spaceOrCapsLock = false;
};

class HostLoop : public base::core::NonCopyable, public base::core::NonMovable {
public:
    // Called by dispatch with the poll() events seen (0 for a timer).
    using Handler = std::function<void(int32_t events)>;
    using DisplayHandler = std::function<void(const _XEvent& event)>;

    // Throws base::core::IOException when no wake-up descriptor can be made.
    HostLoop();
    // Closes the timers and the display; posted messages are dropped.
    ~HostLoop();

    // Any thread.
    void post(uint32_t id, uintptr_t param);
    void postQuit();
    void wake() noexcept;

    // Loop thread. getMessage waits for the next message and answers false
    // for a Quit; peekMessage answers false when nothing is pending now (a
    // Quit is handed out like any other message).
    bool getMessage(Message& out);
    bool peekMessage(Message& out);
    // Calls the handler of a Timer or Descriptor message whose registration
    // still exists, and the display handler for a Display message.
    void dispatch(const Message& message);

    // Loop thread. Ids are never 0 and not reused. A timer's interval is at
    // least 1 ms. Throws base::core::IOException when no timer can be made.
    uint32_t addTimer(int32_t intervalMillis, Handler handler);
    uint32_t addDescriptor(int fd, int16_t events, Handler handler);
    // Removes a timer or descriptor; messages of it not yet taken are dropped.
    void remove(uint32_t id);

    // Loop thread. Connects to the display named by DISPLAY on the first call
    // and answers that connection afterwards. Throws base::core::IOException
    // when there is no display. X errors on it are reported, not fatal.
    _XDisplay* openDisplay();
    _XDisplay* getDisplay() const { return mDisplay; }
    void setDisplayHandler(DisplayHandler handler);
    // For a Display message with a key press or release: fills key and
    // answers true.
    bool getKeyEvent(const Message& message, KeyEvent& key) const;
    // The parent of a window on the display, 0 when it has none or is unknown.
    uint64_t getParentWindow(uint64_t window) const;
    // Sends the message's X event unchanged to the window (XSendEvent).
    void sendEvent(const Message& message, uint64_t window) const;

private:
    struct Posted {
        Message message;
        // The wake-ups made before this message was posted.
        uint64_t wakesBefore;
    };
    struct Registration {
        int fd;
        int16_t events;
        bool ownsFd;
        Handler handler;
    };

    bool takeNext(Message& out);
    void waitForInput(int timeoutMillis);
    void postMessage(const Message& message);

    int mWakeFd = -1;
    std::atomic<uint64_t> mWakes{0};
    // Loop thread: the wake-up count that the last Wake message covered.
    uint64_t mWakesDelivered = 0;
    std::mutex mPostedLock;
    std::deque<Posted> mPosted;
    // Loop thread.
    std::map<uint32_t, std::shared_ptr<Registration>> mRegistrations;
    std::deque<Message> mReady;
    std::vector<uint32_t> mPollIds;
    uint32_t mNextId = 1;
    _XDisplay* mDisplay = nullptr;
    DisplayHandler mDisplayHandler;
};

} // namespace platform::hostloop
