// Mutexes, their scope guard and a condition variable that waits on a Mutex.
//
// The base library takes these mutexes only through MutexLock and holds at
// most one of its own at a time, so it imposes no lock order.
#pragma once

#include "base/core/object/Object.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base::core {

class AbstractMutex : public NonCopyable, public NonMovable {
public:
    virtual ~AbstractMutex() = default;
    virtual void lock() = 0;
    virtual bool tryLock() = 0;
    virtual void unlock() = 0;
};

// Not re-entrant: a thread that holds it must not take it again.
class Mutex final : public AbstractMutex {
public:
    void lock() override { mMutex.lock(); }
    bool tryLock() override { return mMutex.try_lock(); }
    void unlock() override { mMutex.unlock(); }
    // For std::unique_lock and ConditionVariable.
    std::mutex& native() { return mMutex; }

private:
    std::mutex mMutex;
};

// A thread that holds it may take it again.
class RecursiveMutex final : public AbstractMutex {
public:
    void lock() override { mMutex.lock(); }
    bool tryLock() override { return mMutex.try_lock(); }
    void unlock() override { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

template <typename M>
class MutexLock {
public:
    explicit MutexLock(M& mutex) : mMutex(mutex) { mMutex.lock(); }
    ~MutexLock() { mMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    M& mMutex;
};

template <typename M>
MutexLock(M&) -> MutexLock<M>;

// Waits on a Mutex that the caller holds (through a MutexLock); the mutex is
// released while waiting and held again on return. Any thread.
class ConditionVariable : public NonCopyable, public NonMovable {
public:
    void wait(Mutex& mutex)
    {
        std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
        mCondition.wait(lock);
        lock.release();
    }

    template <typename Predicate>
    void wait(Mutex& mutex, Predicate ready)
    {
        std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
        mCondition.wait(lock, ready);
        lock.release();
    }

    // Answers false when the time-out passed without a notification.
    bool waitFor(Mutex& mutex, int64_t timeoutMillis)
    {
        std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
        const auto status = mCondition.wait_for(lock, std::chrono::milliseconds(timeoutMillis < 0 ? 0 : timeoutMillis));
        lock.release();
        return status == std::cv_status::no_timeout;
    }

    void notifyOne() noexcept { mCondition.notify_one(); }
    void notifyAll() noexcept { mCondition.notify_all(); }

private:
    std::condition_variable mCondition;
};

} // namespace base::core
