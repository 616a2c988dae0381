// Mutexes and their scope guard.
#pragma once

#include <mutex>

namespace base::core {

class Mutex {
public:
    void lock() { mMutex.lock(); }
    bool tryLock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }
    // For std::unique_lock / condition variables.
    std::mutex& native() { return mMutex; }

private:
    std::mutex mMutex;
};

// A thread that holds it may take it again.
class RecursiveMutex {
public:
    void lock() { mMutex.lock(); }
    bool tryLock() { return mMutex.try_lock(); }
    void unlock() { mMutex.unlock(); }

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

} // namespace base::core
