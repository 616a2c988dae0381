// The loop's message order (posts after the wake-ups made before them,
// coalesced wake-ups), timers and descriptors with their handlers, and
// registrations removed while their messages wait.

#include "platform/hostloop/HostLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::hostloop::HostLoop;
using platform::hostloop::Message;
using platform::hostloop::MessageKind;

// Takes messages until peekMessage first answers false and keeps their order, so an empty result
// stands for "nothing is pending".
std::vector<Message> drain(HostLoop& loop)
{
    std::vector<Message> seen;
    Message message;
    while (loop.peekMessage(message))
        seen.push_back(message);
    return seen;
}

TEST(HostLoop, PostsComeAfterTheWakeUpsMadeBeforeThem)
{
    HostLoop loop;
    loop.post(1, 10); // before any wake-up
    loop.wake();
    loop.wake(); // coalesced with the first
    loop.post(2, 20);
    loop.postQuit();
    // Five calls leave four messages: the second wake-up finds the first one still waiting and
    // adds nothing.
    std::vector<Message> seen = drain(loop);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, MessageKind::Posted);
    EXPECT_EQ(seen[0].id, 1u);
    EXPECT_EQ(seen[0].param, 10u);
    EXPECT_EQ(seen[1].kind, MessageKind::Wake);
    EXPECT_EQ(seen[2].kind, MessageKind::Posted);
    EXPECT_EQ(seen[2].id, 2u);
    EXPECT_EQ(seen[3].kind, MessageKind::Quit);
    // Wake-ups made before a Wake is handed out are covered by it.
    loop.wake();
    loop.post(3, 30);
    loop.wake();
    // The second wake-up again merges into the waiting one, so three calls give two messages, and
    // the Wake keeps the place of the first call, ahead of post 3.
    seen = drain(loop);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, MessageKind::Wake);
    EXPECT_EQ(seen[1].id, 3u);
}

TEST(HostLoop, GetMessageWaitsForAnotherThreadAndStopsAtQuit)
{
    HostLoop loop;
    std::thread poster([&] {
        // The pause gives getMessage time to be waiting already when the post arrives; the
        // expected result is the same if it is not.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.post(7, 70);
        loop.wake();
        loop.postQuit();
    });
    std::vector<MessageKind> kinds;
    Message message;
    // getMessage answers false at the quit, so the Quit message ends the loop and never enters
    // kinds.
    while (loop.getMessage(message))
        kinds.push_back(message.kind);
    // The thread uses the loop by reference and must have ended before the loop is destroyed.
    poster.join();
    EXPECT_EQ(kinds, (std::vector<MessageKind>{MessageKind::Posted, MessageKind::Wake}));
}

TEST(HostLoop, TimersTickAndCallTheirHandlerThroughDispatch)
{
    HostLoop loop;
    int ticks = 0;
    const uint32_t timer = loop.addTimer(5, [&](int32_t events) {
        EXPECT_EQ(events, 0);
        ++ticks;
    });
    // An empty handler is allowed: the timer's messages still arrive, and dispatching them calls
    // nothing.
    const uint32_t silent = loop.addTimer(5, {});
    int silentTicks = 0;
    Message message;
    // ticks grows only inside the handler, which runs from dispatch; fetching messages without
    // dispatching them would keep this loop going for ever.
    while (ticks < 3) {
        ASSERT_TRUE(loop.getMessage(message));
        ASSERT_EQ(message.kind, MessageKind::Timer);
        if (message.id == silent)
            ++silentTicks;
        else
            EXPECT_EQ(message.id, timer);
        loop.dispatch(message);
    }
    // Both timers have the same interval, so one must not starve the other while it ticks three
    // times.
    EXPECT_GE(silentTicks, 1);
    loop.remove(timer);
    loop.remove(silent);
    EXPECT_TRUE(drain(loop).empty());
}

TEST(HostLoop, DescriptorsReportTheirEventsAndMayRemoveThemselves)
{
    HostLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    // Declared before the handler, which captures it by reference and reads it only when it runs,
    // after addDescriptor has given the id.
    uint32_t id = 0;
    id = loop.addDescriptor(fds[0], POLLIN, [&](int32_t events) {
        EXPECT_NE(events & POLLIN, 0);
        ++calls;
        loop.remove(id);
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    Message message;
    ASSERT_TRUE(loop.getMessage(message));
    EXPECT_EQ(message.kind, MessageKind::Descriptor);
    EXPECT_EQ(message.id, id);
    loop.dispatch(message);
    loop.dispatch(message); // removed: nothing more
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(drain(loop).empty()); // still readable, no longer polled
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(HostLoop, AMessageOfARemovedRegistrationIsDropped)
{
    HostLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const uint32_t first = loop.addDescriptor(fds[0], POLLIN, {});
    // Two registrations of one descriptor, so that a single byte makes both ready at the same
    // time.
    const uint32_t second = loop.addDescriptor(fds[0], POLLIN, {});
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    Message message;
    ASSERT_TRUE(loop.peekMessage(message)); // both are ready now; one is handed out
    // The test does not rely on which registration is served first; it works out the one whose
    // message still waits.
    const uint32_t other = message.id == first ? second : first;
    loop.remove(other);
    loop.remove(message.id);
    // The byte was never read, so the descriptor is still readable: only the removals can explain
    // the empty result.
    EXPECT_TRUE(drain(loop).empty());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(HostLoop, NoDisplayWithoutDisplayVariable)
{
    HostLoop loop;
    EXPECT_EQ(loop.getDisplay(), nullptr);
    EXPECT_EQ(loop.getParentWindow(5), 0u);
    Message message;
    message.kind = MessageKind::Display;
    platform::hostloop::KeyEvent key;
    EXPECT_FALSE(loop.getKeyEvent(message, key));
}

} // namespace
