// Named threads with a scheduling kind, and the processor count.
//
// A Thread is created, started once by its owner, and joined when the last
// reference goes away (or in the destructor, or by an explicit join). A thread
// that drops the last reference to itself is detached instead: it must not
// touch its object after that.
//
// Priority kinds (the process-wide convention):
//   0, 1  real-time (SCHED_FIFO 80 and 70); refused: nice -10
//   2, 3  nice -5        4  nice 0        5  nice 5        6  nice 10
//   7     SCHED_IDLE     other values leave the scheduling untouched
// The first refused change in the process writes three warning lines to the
// output stream; every refusal falls back and the thread runs on. A thread
// given an explicit scheduling (setScheduling) takes it instead of its kind:
// SCHED_FIFO at a priority (refused: nice -10, as kinds 0 and 1), or the
// ordinary class at a nice value.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

namespace base::core {

// A thread's scheduling: SCHED_FIFO (or SCHED_RR) at `priority` when
// realtime, else the ordinary class at the nice value `priority`.
struct ThreadScheduling {
    bool realtime = false;
    int32_t priority = 0;

    bool operator==(const ThreadScheduling&) const = default;
};

class Thread : public Object {
public:
    static constexpr int32_t STATE_CREATED = 0;
    static constexpr int32_t STATE_STARTED = 1;
    static constexpr int32_t STATE_JOINED = 2;

    explicit Thread(const String& name = String("Unnamed thread"), int32_t priority = 4);
    ~Thread() override;

    // Starts the thread; owner only, once. Returns when the thread exists and
    // its id is known. Ends the process when no thread can be created.
    void start();
    // The stack size of the thread start() creates, in bytes (rounded up to
    // whole pages); 0, the default, takes the system's. Owner, before start().
    void setStackSize(size_t bytes) { mStackSize = bytes; }

    // Runs first on the new thread: names it and applies the priority kind.
    virtual void onThreadStart();
    // The thread's body; the thread ends when it returns.
    virtual void run() = 0;

    // Applies a priority kind to the calling thread (the thread itself).
    void setPriority(int32_t kind);
    // The scheduling the thread takes at its start instead of its priority
    // kind. Owner, before start().
    void setScheduling(const ThreadScheduling& scheduling)
    {
        mScheduling = scheduling;
        mHasScheduling = true;
    }
    // Applies a scheduling to the calling thread (the thread itself).
    void applyScheduling(const ThreadScheduling& scheduling);

    // Waits without limit for a started thread to end (owner thread). Answers
    // false without waiting when called on the thread itself or when the
    // thread is not running (never started, or already joined).
    bool join();

    bool onLastReferenceReleased() override;

    const String& getName() const { return mName; }
    int32_t getPriority() const { return mPriority; }
    int32_t getState() const { return mState; }
    // Kernel thread id; 0 before start and after the join.
    uint32_t getThreadId() const { return mThreadId.load(std::memory_order_acquire); }
    // True on the thread that this object runs.
    bool isCurrentThread() const;
    // True while the thread runs in the real-time class (the thread itself).
    bool isRealtime() const { return mRealtime; }

private:
    static void* threadEntry(void* thread);
    // Joins from another thread, detaches from the thread itself.
    void joinOrDetach();

    std::atomic<uint32_t> mThreadId{0};
    bool mRealtime = false;
    bool mHasHandle = false;
    pthread_t mHandle{};
    String mName;
    int32_t mPriority;
    ThreadScheduling mScheduling;
    bool mHasScheduling = false;
    int32_t mState = STATE_CREATED;
    size_t mStackSize = 0;

    // Start handshake: the new thread publishes its id, then waits until the
    // owner has stored the handle. mStartMutex guards mResumed.
    std::mutex mStartMutex;
    std::condition_variable mStartCondition;
    bool mResumed = false;
};

// Runs a plain function with a user-data pointer.
class GenericThread : public Thread {
public:
    using Function = void (*)(void*);

    GenericThread(Function function, void* userData, const char* name, int32_t priority);
    void run() override;

private:
    Function mFunction;
    void* mUserData;
};

// Runs a copy of a callable; an empty callable throws std::bad_function_call
// from run().
class LambdaThread : public Thread {
public:
    LambdaThread(std::function<void()> callable, const char* name, int32_t priority);
    void run() override;

private:
    std::function<void()> mCallable;
};

// Names the calling thread: the first 15 bytes of the UTF-8 name, cut at a
// character boundary.
void setCurrentThreadName(const char* name);

// The kernel id of the calling thread.
uint32_t currentThreadId();

// Logical processors in the process's affinity mask, read once; at least 1.
int32_t getNumberOfProcessors();

// The scheduling of the thread with the kernel id (0: the calling thread);
// an ordinary nice 0 when the kernel does not answer.
ThreadScheduling getThreadScheduling(uint32_t threadId = 0);

// Seam over the scheduler calls, so that refusals can be tested. Each call
// answers 0 or an errno value.
struct SchedulerCalls {
    int (*setPolicy)(pthread_t thread, int policy, int priority);
    int (*setNice)(pid_t threadId, int nice);
};
// Replaces the scheduler calls; null restores the system's. Tests only.
void setSchedulerCalls(const SchedulerCalls* calls);
// Lets the next refusal write the warning lines again. Tests only.
void resetPriorityWarning();

} // namespace base::core
