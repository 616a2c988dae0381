// Counting semaphore with untimed, relative and absolute waits.
//
// The anonymous kind is made by the constructor; the named kinds (created or
// opened by name) are handed over through setHandle by their owner. Any
// thread may release or wait.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <semaphore.h>

namespace base::core {

class Semaphore : public NonCopyable, public NonMovable {
public:
    static constexpr int32_t KIND_CREATED = 0;
    static constexpr int32_t KIND_OPENED = 1;
    static constexpr int32_t KIND_ANONYMOUS = 2;
    static constexpr int32_t MAXIMUM_COUNT = 0x7FFFFFFF;

    // Anonymous, count 0. Throws IOException "Could not initialize semaphore".
    Semaphore();
    // Destroys the anonymous semaphore or closes the named handle.
    ~Semaphore();

    // Adds count units (0 adds nothing). A refusal (negative count, the
    // maximum passed, a bad handle) ends the process. Any thread, the audio
    // thread included.
    void release(int32_t count = 1) VANTOR_NONBLOCKING;
    // Waits without a time-out for one unit.
    void wait();
    // Takes one unit when one is there, without waiting. Answers whether it
    // took one. Any thread, the audio thread included.
    bool tryWait() noexcept VANTOR_NONBLOCKING;
    // Waits for one unit at most timeoutMillis milliseconds on the monotonic
    // clock (a negative time-out counts as 0). Answers whether a unit was taken.
    bool waitFor(int64_t timeoutMillis);
    // The same in nanoseconds, for the short sleeps of the audio threads'
    // bounded waits.
    bool waitForNanos(int64_t timeoutNanos);
    // Waits for one unit until an absolute wall-clock deadline in nanoseconds
    // since 1601-01-01 (currentTimeNanos(true)). A unit that is available wins
    // over a deadline already past. Answers whether a unit was taken.
    bool waitUntil(uint64_t deadline);

    // Takes over a named semaphore handle (from sem_open) with its name and
    // kind; the previous handle is released first.
    void setHandle(sem_t* handle, const String& name, int32_t kind);

    // Creates the named semaphore "/" + name exclusively (mode 0600) with the
    // initial count; the name is removed again when this semaphore lets go of
    // it, and a lock on it marks it as in use meanwhile. Raises IOException
    // "Could not create named semaphore \"NAME\": " and the system's text.
    void createNamed(const String& name, int32_t initialCount);
    // Removes this user's named semaphores whose names start with the prefix
    // and whose creator is gone (a killed process leaves them behind), once
    // they are older than minimumAgeSeconds; answers how many. Any thread.
    static int32_t removeStaleNamed(const String& prefix, int64_t minimumAgeSeconds = 10);
    // Opens a named semaphore that another process created. Raises IOException.
    void openNamed(const String& name);
    // Removes the name "/" + name, as a creator does with what a crashed run
    // left; processes that have it open keep their semaphore. Answers whether
    // a name was removed.
    static bool removeNamed(const String& name);

    sem_t* getHandle() const { return mHandle; }
    const String& getName() const { return mName; }
    int32_t getKind() const { return mKind; }

private:
    void releaseHandle() noexcept;

    sem_t* mHandle = nullptr;
    // Held while this object owns a created name (see removeStaleNamed).
    int mLockFd = -1;
    String mName;
    int32_t mKind = KIND_ANONYMOUS;
    sem_t mAnonymous;
};

} // namespace base::core
