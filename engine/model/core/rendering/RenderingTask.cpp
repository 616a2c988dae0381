/*
 * Adds engine-side steps to the base calls: both overrides run the base first, then pass the
 * marker on or set a flag that nothing here clears again.
 */
#include "engine/model/core/rendering/RenderingTask.h"

#include "engine/model/core/rendering/RenderingSubTask.h"

namespace zrv::core {

void RenderingTask::addWarpMarker(double beatsSinceStart, double secondsSinceStart)
{
    RenderingTaskBase::addWarpMarker(beatsSinceStart, secondsSinceStart);
    const uint64_t count = getSubTaskCount();
    // The count is read once, so the list should keep its length during the loop; null entries are
    // skipped.
    for (uint64_t i = 0; i < count; ++i)
        if (RenderingSubTask* subTask = getSubTask(i))
            subTask->addWarpMarker(beatsSinceStart, secondsSinceStart);
}

void RenderingTask::finishedRendering(bool wasSuccessful, const base::core::String& reason)
{
    RenderingTaskBase::finishedRendering(wasSuccessful, reason);
    mFinished = true;
}

bool RenderingTask::claimFinalMarker() noexcept
{
    // A plain test and set without a lock, so claims must come from one thread.
    if (mFinalMarkerAdded)
        return false;
    mFinalMarkerAdded = true;
    return true;
}

} // namespace zrv::core
