// Threads on pthreads. The owner creates the thread; the new thread publishes
// its kernel id and waits until the owner has stored the handle, so that the
// body never runs before the object is complete (a suspended start).
#include "base/core/threads/Thread.h"

#include "base/core/system/CrashReport.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/system/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace base::core {

namespace {

int systemSetPolicy(pthread_t thread, int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(thread, policy, &param);
}

int systemSetNice(pid_t threadId, int nice)
{
    // Linux keeps a nice value per thread, so PRIO_PROCESS with a kernel thread id changes that
    // thread alone. The -1 of a failure is turned into its errno value, the form
    // pthread_setschedparam answers in.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0 ? 0 : errno;
}

constexpr SchedulerCalls kSystemCalls{&systemSetPolicy, &systemSetNice};

// Holds only the pointer: a table given to setSchedulerCalls must stay alive for as long as it is
// installed.
std::atomic<const SchedulerCalls*> schedulerCalls{&kSystemCalls};
std::atomic<int32_t> priorityFailures{0};

constexpr int kRealtimePriorityCritical = 80;
constexpr int kRealtimePriorityHigh = 70;
constexpr int kNiceHighest = -10;

// Nice values of the plain kinds 2 to 6.
constexpr int kPlainNice[] = {-5, -5, 0, 5, 10};

void reportRefusal(int error)
{
    // Each refusal raises the counter and only the one that finds 0 writes, so threads refused at
    // the same moment still produce a single warning.
    if (priorityFailures.fetch_add(1) != 0)
        return;
    OutputStream& out = getOutputStream();
    out.println("WARNING Couldn't setThreadPriority");
    out.println("Reason:");
    errno = error; // pthread calls answer the error instead of setting it
    out.println(getLastErrorMessage());
    out.flush();
}

} // namespace

void setSchedulerCalls(const SchedulerCalls* calls) { schedulerCalls.store(calls ? calls : &kSystemCalls); }

void resetPriorityWarning() { priorityFailures.store(0); }

uint32_t currentThreadId() { return static_cast<uint32_t>(gettid()); }

void setCurrentThreadName(const char* name)
{
    // Linux takes at most 16 bytes with the terminator, and pthread_setname_np refuses a longer
    // name instead of cutting it. With 14 ASCII bytes and then a two-byte character, byte 15 is a
    // continuation byte, so the cut moves back to 14 and drops the whole character.
    constexpr size_t kMaxBytes = 15;
    char shortName[kMaxBytes + 1];
    size_t length = name ? std::strlen(name) : 0;
    if (length > kMaxBytes) {
        length = kMaxBytes;
        // Step back over continuation bytes so that no character is split.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    // A null name has length 0 and must not reach memcpy; the thread then gets an empty name.
    if (length > 0)
        std::memcpy(shortName, name, length);
    shortName[length] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

int32_t getNumberOfProcessors()
{
    // The processors this process may run on (taskset, cgroup cpusets), not
    // all that are online: threads sized by the latter crowd the former.
    static const int32_t count = [] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
            const int n = CPU_COUNT(&mask);
            if (n >= 1)
                return static_cast<int32_t>(n);
        }
        // A mask larger than cpu_set_t (over 1024 processors) or no answer.
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n < 1 ? 1 : static_cast<int32_t>(n);
    }();
    return count;
}

ThreadScheduling getThreadScheduling(uint32_t threadId)
{
    const auto id = static_cast<pid_t>(threadId);
    const int policy = sched_getscheduler(id);
    // A failed query answers -1 and so takes the path of the ordinary class below.
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        sched_param param{};
        if (sched_getparam(id, &param) == 0)
            return {true, param.sched_priority};
        return {};
    }
    // getpriority may answer -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure from nice -1.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    return {false, errno == 0 ? nice : 0};
}

// ---------------------------------------------------------------- Thread

Thread::Thread(const String& name, int32_t priority) : mName(name), mPriority(priority) {}

Thread::~Thread() { joinOrDetach(); }

void Thread::start()
{
    mState = STATE_STARTED;
    pthread_t handle{};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (mStackSize != 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 25 pages, 102400 bytes.
        // Sizes under PTHREAD_STACK_MIN are raised to it, as pthread_attr_setstacksize refuses
        // them.
        const size_t size = std::max((mStackSize + page - 1) / page * page, static_cast<size_t>(PTHREAD_STACK_MIN));
        if (pthread_attr_setstacksize(&attributes, size) != 0)
            BASE_FATAL_STATE("CreateThread() failed");
    }
    const int created = pthread_create(&handle, &attributes, &Thread::threadEntry, this);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        BASE_FATAL_STATE("CreateThread() failed");
    // Once resumed, the body may release the object: nothing here touches it
    // after the unlock.
    std::unique_lock<std::mutex> lock(mStartMutex);
    // The new thread may have published its id and notified before this wait begins; the predicate
    // then lets the owner pass without sleeping. It also covers spurious wake-ups.
    mStartCondition.wait(lock, [this] { return mThreadId.load(std::memory_order_relaxed) != 0; });
    mHandle = handle;
    mHasHandle = true;
    mResumed = true;
    // Notified while the lock is held: the new thread cannot leave its wait before the unlock, so
    // the condition variable still exists here.
    mStartCondition.notify_all();
}

void* Thread::threadEntry(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    {
        std::unique_lock<std::mutex> lock(thread->mStartMutex);
        thread->mThreadId.store(currentThreadId(), std::memory_order_release);
        thread->mStartCondition.notify_all();
        // The wait gives up the mutex, which lets start() see the id, store the handle and set
        // mResumed.
        thread->mStartCondition.wait(lock, [thread] { return thread->mResumed; });
    }
    enableCrashReportStackForThread();
    thread->onThreadStart();
    // The body may drop the last reference: the object is not touched after it.
    thread->run();
    return nullptr;
}

void Thread::onThreadStart()
{
    // Naming and scheduling both act on the calling thread, so this has to run on the new thread,
    // before run().
    const std::string name = mName.toStdString();
    setCurrentThreadName(name.c_str());
    if (mHasScheduling)
        applyScheduling(mScheduling);
    else
        setPriority(mPriority);
}

void Thread::applyScheduling(const ThreadScheduling& scheduling)
{
    const SchedulerCalls& calls = *schedulerCalls.load();
    if (scheduling.realtime) {
        const int result = calls.setPolicy(pthread_self(), SCHED_FIFO, scheduling.priority);
        if (result == 0) {
            mRealtime = true;
            return;
        }
        reportRefusal(result);
        // The result is ignored because the refusal is already reported; if this fails too, the
        // thread keeps the nice value it had.
        calls.setNice(gettid(), kNiceHighest);
        mRealtime = false;
        return;
    }
    // The class changes before the nice value, which has no effect under SCHED_FIFO. SCHED_OTHER
    // accepts only priority 0 here.
    const int result = calls.setPolicy(pthread_self(), SCHED_OTHER, 0);
    if (result != 0) {
        reportRefusal(result);
        // The old class still applies, so mRealtime and the nice value stay as they are.
        return;
    }
    mRealtime = false;
    const int niceResult = calls.setNice(gettid(), scheduling.priority);
    if (niceResult != 0)
        reportRefusal(niceResult);
}

void Thread::setPriority(int32_t kind)
{
    const SchedulerCalls& calls = *schedulerCalls.load();
    const pthread_t self = pthread_self();
    if (kind == 0 || kind == 1) {
        const int result =
            calls.setPolicy(self, SCHED_FIFO, kind == 0 ? kRealtimePriorityCritical : kRealtimePriorityHigh);
        if (result == 0) {
            mRealtime = true;
            return;
        }
        reportRefusal(result);
        calls.setNice(gettid(), kNiceHighest);
        return;
    }
    // Kinds 0 and 1 have returned above, so this turns away negative kinds and those over 7, and
    // keeps the table index below in range.
    if (kind < 2 || kind > 7)
        return;
    // Leave the real-time class (or one inherited from the creating thread).
    const int result = calls.setPolicy(self, kind == 7 ? SCHED_IDLE : SCHED_OTHER, 0);
    if (result != 0) {
        reportRefusal(result);
        return;
    }
    mRealtime = false;
    // The nice value has no influence under SCHED_IDLE.
    if (kind == 7)
        return;
    // Kinds 2 to 6 map to entries 0 to 4; kind 6 reads entry 4, nice 10.
    const int niceResult = calls.setNice(gettid(), kPlainNice[kind - 2]);
    if (niceResult != 0)
        reportRefusal(niceResult);
}

bool Thread::isCurrentThread() const
{
    const uint32_t id = mThreadId.load(std::memory_order_acquire);
    return id != 0 && id == currentThreadId();
}

bool Thread::join()
{
    // A thread cannot wait for its own end, and a pthread handle may be joined only once, which
    // the state ensures.
    if (mState != STATE_STARTED || isCurrentThread())
        return false;
    if (mHasHandle) {
        pthread_join(mHandle, nullptr);
        mHasHandle = false;
        // The kernel may give the id to a new thread once this one has ended; clearing it keeps
        // isCurrentThread from answering true there.
        mThreadId.store(0, std::memory_order_release);
    }
    mState = STATE_JOINED;
    return true;
}

void Thread::joinOrDetach()
{
    if (mState != STATE_STARTED)
        return;
    if (!isCurrentThread()) {
        join();
        return;
    }
    // After a detach the system frees the thread's resources when it ends. The state stays
    // STATE_STARTED, so a later call, such as the destructor's, can come here again; the cleared
    // flag prevents a second detach.
    if (mHasHandle) {
        pthread_detach(mHandle);
        mHasHandle = false;
    }
}

bool Thread::onLastReferenceReleased()
{
    // Ends the thread while the derived object is still whole. In ~Thread the derived members that
    // run() uses are already destroyed, and after a join here the call there finds STATE_JOINED
    // and does nothing.
    joinOrDetach();
    return true;
}

// ---------------------------------------------------------------- subclasses

namespace {
String threadName(const char* name) { return name ? String(name) : String("Unnamed thread"); }
} // namespace

// Only the pointer is kept: what userData points to must live until the function is done with it,
// and this class does not free it.
GenericThread::GenericThread(Function function, void* userData, const char* name, int32_t priority)
    : Thread(threadName(name), priority), mFunction(function), mUserData(userData)
{
}

void GenericThread::run() { mFunction(mUserData); }

// The callable is a member, so its captures are destroyed with this object and not when run()
// returns. Whatever it captures by reference must outlive the run.
LambdaThread::LambdaThread(std::function<void()> callable, const char* name, int32_t priority)
    : Thread(threadName(name), priority), mCallable(std::move(callable))
{
}

void LambdaThread::run() { mCallable(); }

} // namespace base::core
