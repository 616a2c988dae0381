/*
 * Checks threads from three sides: the name the kernel sees, the scheduling a kind or an explicit
 * setting leads to, and the life cycle from creation to join or self-release. Scheduling is tested
 * twice, first with recording functions put in place of the system calls, which needs no
 * privileges, then against the kernel, where tests are skipped if real-time scheduling is refused.
 * Tests that inspect a running thread mostly let its body release one semaphore and wait on
 * another, because the thread must stay alive while its id is used. The recorders share one list
 * under a mutex, since started threads call them too.
 */
#include "base/core/threads/Thread.h"
#include "base/core/io/Streams.h"
#include "base/core/tests/ThreadTestSupport.h"
#include "base/core/threads/Semaphore.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

using testing::eventually;
using testing::threadName;

// Runs a body that may reach its own thread object.
class BodyThread : public Thread {
public:
    // The body receives the thread object itself, so a lambda can call join or setPriority on its
    // own thread before the creating variable is even assigned.
    BodyThread(const String& name, int32_t priority, std::function<void(BodyThread&)> body)
        : Thread(name, priority), mBody(std::move(body))
    {
    }
    ~BodyThread() override { destroyed.fetch_add(1); }
    void run() override { mBody(*this); }

    // Counts over the whole program run, so a test has to compare it with a value taken
    // beforehand, not with 0.
    static inline std::atomic<int> destroyed{0};

private:
    std::function<void(BodyThread&)> mBody;
};

// ---------------------------------------------------------------- names

struct NameCase {
    const char* name;
    const char* kernelName;
};

// Found by gtest through the argument's namespace; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class ThreadNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNames, KernelSeesTheFirst15BytesCutAtACharacterBoundary)
{
    const NameCase c = GetParam();
    Semaphore started;
    Semaphore gate;
    // Declared after the semaphores and therefore destroyed before them: the destructor waits for
    // the body, which still uses both.
    SmartPtr<Thread> thread(new LambdaThread(
        [&] {
            started.release(1);
            gate.wait();
        },
        c.name, 4));
    thread->start();
    started.wait(); // named before the body runs
    // Read by id while the gate holds the thread, as the kernel forgets the name when the thread
    // ends.
    EXPECT_EQ(threadName(thread->getThreadId()), c.kernelName);
    // Only the kernel's copy is cut; the object keeps the full name.
    EXPECT_EQ(thread->getName(), String(c.name));
    // Without this the body would never return and the destructor of the thread would wait
    // forever.
    gate.release(1);
}

// Linux keeps 16 bytes for a thread name, the last of them the ending zero. "stretch Producer" has
// 16 characters and loses one, "exactly15bytes!" just fits. Eight 2-byte characters would need 16
// bytes, so seven remain, 14 bytes in all; cutting at 15 would leave half a character.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadNames,
                         ::testing::Values(NameCase{"Media Queue", "Media Queue"},
                                           NameCase{"stretch Producer", "stretch Produce"},
                                           NameCase{"exactly15bytes!", "exactly15bytes!"},
                                           // 2-byte characters: the 8th would end at byte 16.
                                           NameCase{"\xC3\x84\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
                                                    "\xC3\x84\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
                                           // A 3-byte euro sign across the limit is left out whole.
                                           NameCase{"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"}));

TEST(Thread, DefaultNameIsUnnamedThread)
{
    struct Plain : Thread {
        void run() override {}
    } plain;
    EXPECT_EQ(plain.getName(), String("Unnamed thread"));
    EXPECT_EQ(plain.getPriority(), 4);
    // The third argument is the name: a null one gives the same default as a thread built without
    // a name.
    GenericThread generic([](void*) {}, nullptr, nullptr, 4);
    EXPECT_EQ(generic.getName(), String("Unnamed thread"));
}

// ---------------------------------------------------------------- scheduling through the seam

struct SchedulerCall {
    char kind; // 'p' policy, 'n' nice
    int policy;
    // The real-time priority for a 'p' entry, the nice value for an 'n' entry, whose policy stays
    // 0.
    int value;
    // Lets whole lists of calls be compared at once, so a missing, extra or reordered call fails
    // as well as a wrong value.
    bool operator==(const SchedulerCall&) const = default;
};

// Needed because the recorders run on whichever thread applies its scheduling, the test's own or a
// started one.
std::mutex callsMutex;
std::vector<SchedulerCall> calls;
std::atomic<bool> refuseRealtime{false};

int recordPolicy(pthread_t, int policy, int priority)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back({'p', policy, priority});
    // The error is the return value, as with the pthread functions, not errno. Only SCHED_FIFO is
    // refused, and the attempt has already been recorded by then.
    return refuseRealtime.load() && policy == SCHED_FIFO ? EPERM : 0;
}

int recordNice(pid_t, int nice)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back({'n', 0, nice});
    return 0;
}

// Has static lifetime, so the address handed to setSchedulerCalls stays valid for as long as it is
// installed.
const SchedulerCalls recordingCalls{&recordPolicy, &recordNice};

class SchedulerSeam : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        refuseRealtime = false;
        // The warning is given once only, so without the reset its appearance would depend on
        // which tests ran before.
        resetPriorityWarning();
        setSchedulerCalls(&recordingCalls);
    }
    void TearDown() override
    {
        // Ends the recording, so that the later tests, which ask the kernel, use the real calls
        // again.
        setSchedulerCalls(nullptr);
        resetPriorityWarning();
    }
    static std::vector<SchedulerCall> takeCalls()
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        // Hands over the list and leaves it empty, so each case sees only its own calls.
        return std::exchange(calls, {});
    }
};

TEST_F(SchedulerSeam, EachKindMapsToItsPolicyAndNiceValue)
{
    struct Case {
        int32_t kind;
        std::vector<SchedulerCall> expected;
    };
    // The policy always comes before the nice value. Kinds 2 and 3 give the same calls, kind 7
    // sets no nice value, and numbers outside 0 to 7 make no call at all.
    const Case cases[] = {
        {0, {{'p', SCHED_FIFO, 80}}},
        {1, {{'p', SCHED_FIFO, 70}}},
        {2, {{'p', SCHED_OTHER, 0}, {'n', 0, -5}}},
        {3, {{'p', SCHED_OTHER, 0}, {'n', 0, -5}}},
        {4, {{'p', SCHED_OTHER, 0}, {'n', 0, 0}}},
        {5, {{'p', SCHED_OTHER, 0}, {'n', 0, 5}}},
        {6, {{'p', SCHED_OTHER, 0}, {'n', 0, 10}}},
        {7, {{'p', SCHED_IDLE, 0}}},
        {8, {}},
        {-1, {}},
    };
    // Never started: setPriority reaches the scheduler calls even so, on the test's own thread,
    // and one object can serve all cases.
    BodyThread thread(String("seam"), 4, [](BodyThread&) {});
    for (const Case& c : cases) {
        thread.setPriority(c.kind);
        EXPECT_EQ(takeCalls(), c.expected) << "kind " << c.kind;
    }
}

TEST_F(SchedulerSeam, PlainKindAfterRealtimeLeavesTheRealtimeClass)
{
    BodyThread thread(String("seam"), 4, [](BodyThread&) {});
    thread.setPriority(0);
    EXPECT_TRUE(thread.isRealtime());
    // A nice value alone wouldn't end SCHED_FIFO, so the policy has to be set back first. The
    // expected list has that call between the two others.
    thread.setPriority(4);
    EXPECT_FALSE(thread.isRealtime());
    EXPECT_EQ(takeCalls(), (std::vector<SchedulerCall>{{'p', SCHED_FIFO, 80}, {'p', SCHED_OTHER, 0}, {'n', 0, 0}}));
}

TEST_F(SchedulerSeam, RefusedRealtimeWarnsOnceAndFallsBackToHighest)
{
    refuseRealtime = true;
    getOutputStream().flush();
    ::testing::internal::CaptureStdout();

    // Started threads: a refusal must not stop them.
    std::atomic<int> ran{0};
    SmartPtr<Thread> first(new BodyThread(String("rt first"), 0, [&ran](BodyThread& self) {
        // Counts only if the thread knows that it isn't real-time, so a final value of 2 proves
        // both that the bodies ran and that the refusal was noted.
        if (!self.isRealtime())
            ran.fetch_add(1);
    }));
    first->start();
    // Joined before the second thread is made, which fixes the order of the recorded calls.
    first->join();
    SmartPtr<Thread> second(new BodyThread(String("rt second"), 1, [&ran](BodyThread& self) {
        if (!self.isRealtime())
            ran.fetch_add(1);
    }));
    second->start();
    second->join();

    getOutputStream().flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Two threads were refused, but the text must appear once. Its last line is the system's
    // message for the EPERM that recordPolicy returned.
    EXPECT_EQ(out, "WARNING Couldn't setThreadPriority\nReason:\nOperation not permitted\n");
    EXPECT_EQ(ran.load(), 2);
    // Each refused request is followed by nice -10 alone. The policy needs no call, because the
    // failed attempt left it as it was.
    EXPECT_EQ(takeCalls(),
              (std::vector<SchedulerCall>{{'p', SCHED_FIFO, 80}, {'n', 0, -10}, {'p', SCHED_FIFO, 70}, {'n', 0, -10}}));
}

TEST_F(SchedulerSeam, AnExplicitSchedulingTakesThePlaceOfTheKind)
{
    struct Case {
        ThreadScheduling scheduling;
        bool refused;
        std::vector<SchedulerCall> expected;
        bool realtime;
    };
    // priority has two meanings: with realtime set it is the FIFO priority, otherwise the nice
    // value. So {true, 64} asks for FIFO 64, and when refused falls back to nice -10, while
    // {false, 3} gives the normal policy with nice 3.
    const Case cases[] = {
        {{true, 64}, false, {{'p', SCHED_FIFO, 64}}, true},
        {{true, 1}, false, {{'p', SCHED_FIFO, 1}}, true},
        {{true, 64}, true, {{'p', SCHED_FIFO, 64}, {'n', 0, -10}}, false},
        {{false, 3}, false, {{'p', SCHED_OTHER, 0}, {'n', 0, 3}}, false},
        {{false, -5}, false, {{'p', SCHED_OTHER, 0}, {'n', 0, -5}}, false},
    };
    // The refused case prints a warning. It is caught here to keep it out of the test's output and
    // then dropped, as its text is checked elsewhere.
    getOutputStream().flush();
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        refuseRealtime = c.refused;
        std::atomic<bool> realtime{false};
        // Kind 0 would ask for FIFO 80: the scheduling replaces it.
        SmartPtr<Thread> thread(
            new BodyThread(String("explicit"), 0, [&realtime](BodyThread& self) { realtime = self.isRealtime(); }));
        // Has to come before start, since the new thread applies its scheduling before the body
        // runs.
        thread->setScheduling(c.scheduling);
        thread->start();
        // After the join the list of calls is complete and the body has stored its answer.
        thread->join();
        EXPECT_EQ(takeCalls(), c.expected) << c.scheduling.realtime << " " << c.scheduling.priority;
        EXPECT_EQ(realtime.load(), c.realtime) << c.scheduling.realtime << " " << c.scheduling.priority;
    }
    getOutputStream().flush();
    (void)::testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- scheduling as the kernel sees it

bool realtimePermitted()
{
    // Tried once and remembered. The attempt is made on a thread of its own, so a success doesn't
    // turn the test's thread into a real-time one.
    static const bool permitted = [] {
        bool ok = false;
        std::thread probe([&ok] {
            sched_param param{};
            param.sched_priority = 1;
            ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        });
        // ok is a plain bool written by the probe; the join makes it readable here.
        probe.join();
        return ok;
    }();
    return permitted;
}

struct Observed {
    int policy;
    int priority;
    int nice;
};

// Takes the kernel's id of a thread. On Linux these calls then describe that single thread, not
// the whole process, so the thread must still be running.
Observed observe(uint32_t threadId)
{
    sched_param param{};
    sched_getparam(static_cast<pid_t>(threadId), &param);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, threadId);
    return {sched_getscheduler(static_cast<pid_t>(threadId)), param.sched_priority, nice};
}

TEST(ThreadScheduling, KernelSeesThePolicyOfEachKind)
{
    if (!realtimePermitted())
        GTEST_SKIP() << "real-time scheduling and negative nice values are not permitted here";
    struct Case {
        int32_t kind;
        Observed expected;
    };
    const Case cases[] = {
        {0, {SCHED_FIFO, 80, 0}}, {1, {SCHED_FIFO, 70, 0}},  {2, {SCHED_OTHER, 0, -5}}, {4, {SCHED_OTHER, 0, 0}},
        {5, {SCHED_OTHER, 0, 5}}, {6, {SCHED_OTHER, 0, 10}}, {7, {SCHED_IDLE, 0, 0}},
    };
    for (const Case& c : cases) {
        Semaphore started;
        Semaphore gate;
        SmartPtr<Thread> thread(new LambdaThread(
            [&] {
                started.release(1);
                gate.wait();
            },
            "sched", c.kind));
        thread->start();
        // The thread applies its kind before its body runs.
        started.wait();
        const Observed seen = observe(thread->getThreadId());
        EXPECT_EQ(seen.policy, c.expected.policy) << "kind " << c.kind;
        EXPECT_EQ(seen.priority, c.expected.priority) << "kind " << c.kind;
        // The nice value has no effect under SCHED_FIFO or SCHED_IDLE, so it is compared for the
        // normal policy only.
        if (c.expected.policy == SCHED_OTHER) {
            EXPECT_EQ(seen.nice, c.expected.nice) << "kind " << c.kind;
        }
        gate.release(1);
    }
}

// What a thread given a scheduling runs with, as the kernel and
// getThreadScheduling (by its id and on the thread itself) see it.
TEST(ThreadScheduling, AThreadRunsWithTheSchedulingItWasGiven)
{
    if (!realtimePermitted())
        GTEST_SKIP() << "real-time scheduling and negative nice values are not permitted here";
    const ThreadScheduling cases[] = {{true, 33}, {true, 1}, {false, 7}, {false, -3}, {false, 0}};
    for (const ThreadScheduling& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.realtime << " " << c.priority);
        Semaphore started;
        Semaphore gate;
        // Written by the thread before it releases started and read after the wait for it, so it
        // needs no atomic.
        ThreadScheduling own;
        SmartPtr<Thread> thread(new LambdaThread(
            [&] {
                // Without an argument the call describes the calling thread, which is why it has
                // to be made inside the body.
                own = getThreadScheduling();
                started.release(1);
                gate.wait();
            },
            "given", 4));
        thread->setScheduling(c);
        thread->start();
        started.wait();
        const Observed seen = observe(thread->getThreadId());
        EXPECT_EQ(seen.policy, c.realtime ? SCHED_FIFO : SCHED_OTHER);
        // Picks the field that priority stands for: {true, 33} is compared with the FIFO priority,
        // {false, 7} with the nice value.
        EXPECT_EQ(c.realtime ? seen.priority : seen.nice, c.priority);
        EXPECT_EQ(getThreadScheduling(thread->getThreadId()), c);
        EXPECT_EQ(own, c);
        gate.release(1);
    }
}

TEST(ThreadScheduling, NormalKindAfterRealtimeReturnsToNormalPriority)
{
    if (!realtimePermitted())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    // Three semaphores lead the thread through fixed stages: real-time until toNormal, normal from
    // isNormal on, and alive until finish, so each look at the kernel falls into a known stage.
    Semaphore toNormal;
    Semaphore isNormal;
    Semaphore finish;
    SmartPtr<Thread> thread(new BodyThread(String("rt then normal"), 0, [&](BodyThread& self) {
        toNormal.wait();
        self.setPriority(4);
        isNormal.release(1);
        finish.wait();
    }));
    thread->start();
    // Polled, as the body gives no signal before its first wait.
    ASSERT_TRUE(eventually([&] { return observe(thread->getThreadId()).policy == SCHED_FIFO; }));
    EXPECT_EQ(observe(thread->getThreadId()).priority, 80);
    toNormal.release(1);
    isNormal.wait();
    const Observed seen = observe(thread->getThreadId());
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.nice, 0);
    finish.release(1);
}

// ---------------------------------------------------------------- lifecycle and joining

TEST(ThreadLifecycle, IdIsKnownAfterStartAndClearedByJoin)
{
    std::atomic<uint32_t> seenInside{0};
    Semaphore gate;
    SmartPtr<Thread> thread(new LambdaThread(
        [&] {
            seenInside = currentThreadId();
            gate.wait();
        },
        "id", 4));
    // Before start there is no kernel thread, so the id is 0. After start the id must be there at
    // once, without polling.
    EXPECT_EQ(thread->getState(), Thread::STATE_CREATED);
    EXPECT_EQ(thread->getThreadId(), 0u);
    thread->start();
    EXPECT_EQ(thread->getState(), Thread::STATE_STARTED);
    EXPECT_NE(thread->getThreadId(), 0u);
    EXPECT_FALSE(thread->isCurrentThread());
    // start may return before the body has run, so the value from inside needs polling although
    // the id itself doesn't.
    ASSERT_TRUE(eventually([&] { return seenInside.load() != 0; }));
    EXPECT_EQ(seenInside.load(), thread->getThreadId());
    // Must come before the join, which would otherwise wait for a body that waits for this gate.
    gate.release(1);
    EXPECT_TRUE(thread->join());
    EXPECT_EQ(thread->getState(), Thread::STATE_JOINED);
    // The kernel may give an ended thread's id to a new one, so the object must not keep it. The
    // second join finds nothing to wait for and returns false.
    EXPECT_EQ(thread->getThreadId(), 0u);
    EXPECT_FALSE(thread->join());
}

TEST(ThreadLifecycle, JoinFromTheThreadItselfReturnsAtOnce)
{
    // -1 means the body never got there, 0 a refused join and 1 a performed one.
    std::atomic<int> selfJoin{-1};
    SmartPtr<Thread> thread(new BodyThread(String("self join"), 4, [&](BodyThread& self) {
        selfJoin = self.join() ? 1 : 0;
        EXPECT_TRUE(self.isCurrentThread());
    }));
    thread->start();
    // Still true: the refused join from inside must not use up the one that belongs to the owner.
    EXPECT_TRUE(thread->join());
    EXPECT_EQ(selfJoin.load(), 0);
}

TEST(ThreadLifecycle, LastReferenceDroppedByTheOwnerWaitsForTheThread)
{
    const int before = BodyThread::destroyed.load();
    std::atomic<bool> finished{false};
    SmartPtr<Thread> thread(new BodyThread(String("waited for"), 4, [&](BodyThread&) {
        // Makes it likely that the last reference is dropped while the body is still running,
        // which is the case to be tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }));
    thread->start();
    // Returns only when the thread has ended, so finished and the counter can be checked straight
    // away.
    thread = nullptr;
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(BodyThread::destroyed.load(), before + 1);
}

// Holds a pointer to the very reference that keeps it alive, so that its body can drop it and
// destroy the object on its own thread.
class SelfReleasingThread : public Thread {
public:
    SelfReleasingThread(SmartPtr<Thread>* holder, Semaphore* done, std::atomic<int>* destroyedOnItself)
        : Thread(String("self release"), 4), mHolder(holder), mDone(done), mDestroyedOnItself(destroyedOnItself)
    {
    }
    ~SelfReleasingThread() override
    {
        // The base part still exists at this point, so the object can tell which thread is
        // destroying it.
        if (isCurrentThread())
            mDestroyedOnItself->fetch_add(1);
    }
    void run() override
    {
        // The object is gone after the reset: keep what is needed on the stack.
        Semaphore* done = mDone;
        // Runs the destructor of this object before returning. A destructor that waited for the
        // thread here would wait for itself.
        mHolder->reset();
        done->release(1);
    }

private:
    SmartPtr<Thread>* mHolder;
    Semaphore* mDone;
    std::atomic<int>* mDestroyedOnItself;
};

TEST(ThreadLifecycle, LastReferenceDroppedInsideRunDestroysWithoutWaitingForItself)
{
    // Static, because nobody joins this thread: it may still be leaving the release when the test
    // returns, and must not touch a stack that is gone.
    static Semaphore done;
    static std::atomic<int> destroyedOnItself{0};
    static SmartPtr<Thread> holder;
    // Set again for repeated runs in one process, where a static keeps its value.
    destroyedOnItself = 0;
    holder.reset(new SelfReleasingThread(&holder, &done, &destroyedOnItself));
    holder->start();
    done.wait();
    EXPECT_EQ(destroyedOnItself.load(), 1);
    EXPECT_TRUE(holder.isNull());
}

TEST(ThreadLifecycle, UnstartedThreadIsNotJoined)
{
    // Goes out of scope without ever being started, so the destructor must not wait for a thread
    // either.
    BodyThread thread(String("never started"), 4, [](BodyThread&) {});
    EXPECT_FALSE(thread.join());
    EXPECT_EQ(thread.getState(), Thread::STATE_CREATED);
}

TEST(ThreadLifecycle, GenericThreadPassesItsUserData)
{
    // A plain int is enough, as the join orders the thread's write before the read.
    int value = 0;
    SmartPtr<Thread> thread(new GenericThread([](void* data) { *static_cast<int*>(data) = 42; }, &value, "generic", 4));
    thread->start();
    thread->join();
    EXPECT_EQ(value, 42);
}

TEST(ThreadLifecycle, EmptyLambdaFailsInRunNotAtConstruction)
{
    SmartPtr<LambdaThread> thread;
    // An empty function is accepted here and fails only when called. run is called directly, on
    // the test's thread, so the exception reaches the check.
    ASSERT_NO_THROW(thread.reset(new LambdaThread(std::function<void()>(), "empty", 4)));
    EXPECT_THROW(thread->run(), std::bad_function_call);
}

size_t stackSizeOfThread(size_t asked)
{
    size_t got = 0;
    SmartPtr<Thread> thread(new LambdaThread(
        [&got] {
            pthread_attr_t attributes;
            // Asks for the attributes of the running thread, so the size is the one really in use
            // and not just the one requested. If the call fails, the lambda returns and got stays
            // 0.
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
            pthread_attr_getstacksize(&attributes, &got);
            pthread_attr_destroy(&attributes);
        },
        "stack", 4));
    // 0 leaves the default untouched. Any other size has to be set before start, when the stack is
    // made.
    if (asked != 0)
        thread->setStackSize(asked);
    thread->start();
    thread->join();
    return got;
}

TEST(ThreadLifecycle, TheStackHasAtLeastTheSizeAskedForInWholePages)
{
    // The system's default first: the C library may hand a larger cached
    // stack to a later thread.
    const size_t asked = (size_t{24} << 20) + 1;
    EXPECT_LT(stackSizeOfThread(0), asked);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The odd byte forces rounding up. With pages of 4096 bytes, 25165825 bytes need 6145 pages,
    // 25169920 bytes. At least and not exactly, since a larger cached stack is allowed.
    EXPECT_GE(stackSizeOfThread(asked), (asked + page - 1) / page * page);
}

TEST(Thread, NumberOfProcessorsIsPositiveAndStable)
{
    const int32_t n = getNumberOfProcessors();
    EXPECT_GE(n, 1);
    // Asked a second time, since code that sizes something by the first answer relies on it not
    // changing.
    EXPECT_EQ(getNumberOfProcessors(), n);
}

} // namespace
} // namespace base::core
