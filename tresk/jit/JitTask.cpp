/*
 * Holds the sleeping and waking side of a task; setState itself notifies nobody, so wakeWaiters
 * must follow it.
 */
#include "tresk/jit/JitTask.h"

#include "tresk_cache/TreskCompilerCacheEntry.h"

namespace tresk::jit {

JitTask::JitTask(tresk_cache::TreskCompilerCacheEntry* entry, std::string irText)
    : mEntry(entry), mIrText(std::move(irText)), mComponent(new tresk::lang::ComponentInterface())
{
}

JitTask::~JitTask() = default;

int32_t JitTask::waitUntilFinished()
{
    std::unique_lock lock(mMutex);
    // Returns at once for a finished task; the predicate also absorbs spurious wake-ups.
    mCondition.wait(lock, [this] { return isFinished(); });
    return getState();
}

void JitTask::wakeWaiters()
{
    const std::lock_guard lock(mMutex);
    mCondition.notify_all();
}

} // namespace tresk::jit
