// A sleep that a stop cuts short, for the threads that pace themselves on a
// clock (the audio devices' own threads): the thread sleeps to its next
// deadline with sleepUntil; stop, from another thread, wakes it at once, and
// from then on every sleep returns at once until rearm. So a stop never
// waits for the rest of a period, however long the period is.
//
// The sleeping thread waits on an anonymous semaphore (sem_clockwait on
// CLOCK_MONOTONIC) and takes no lock.
//
// Threads: sleepUntil on the one sleeping thread; stop and isStopped on any
// thread; rearm while no thread sleeps (before the thread starts).
#pragma once

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <semaphore.h>

namespace base::core {

class StoppableSleep : public NonCopyable, public NonMovable {
public:
    // Not stopped. Raises IOException "Could not initialize semaphore".
    StoppableSleep();
    ~StoppableSleep();

    // Sleeps until the absolute CLOCK_MONOTONIC deadline in nanoseconds (a
    // past one returns at once) or until stop. Answers false once stopped.
    bool sleepUntil(int64_t deadlineNanos);
    // Wakes the sleeper and makes every later sleep return at once.
    void stop();
    bool isStopped() const { return mStopped.load(std::memory_order_acquire); }
    // Not stopped again: the next sleeps last until their deadlines.
    void rearm();

private:
    std::atomic<bool> mStopped{false};
    // One unit per stop; a sleep that takes it puts it back, so that every
    // later sleep finds it.
    sem_t mWake;
};

} // namespace base::core
