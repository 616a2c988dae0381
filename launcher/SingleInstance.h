// The single-instance rule: one running launcher per user and test-bot
// identifier.
//
// The first instance holds an exclusive flock on the file
// "VantorStudioSingleInstanceMutex" + the test-bot identifier in
// $XDG_RUNTIME_DIR (else in the private folder /tmp/vantor-launcher-<uid>)
// for its whole run. The lock goes with the process, however it ends; the
// descriptor is not inherited by child processes. Main thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <string>

namespace launcher {

inline constexpr const char* SINGLE_INSTANCE_MUTEX_NAME = "VantorStudioSingleInstanceMutex";

class SingleInstanceLock : public base::core::NonCopyable {
public:
    enum class Outcome {
        Acquired,       // this is the first instance
        AlreadyRunning, // another process holds the lock
        Failed          // no lock could be made (errno says why)
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock() { release(); }

    Outcome acquire(const base::core::String& testBotId);
    void release();
    bool isHeld() const { return mFd >= 0; }

    // The lock file's path; empty when no folder for it can be made.
    static std::string lockFilePath(const base::core::String& testBotId);

private:
    int mFd = -1;
};

} // namespace launcher
