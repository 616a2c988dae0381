/*
 * Ties a location to a sample stream through posted jobs that carry a snapshot of the blocks it
 * needs. Binding, unbinding and updating share one pattern: post the job, mark the stream dirty,
 * then update it directly if no queue thread runs. SimpleSamplePrimeLocation answers isBlockNeeded
 * from one block range. dispose posts the deletion after the removal, because the removal job
 * still names the location by its address.
 */
#include "engine/media/SamplePrimeLocation.h"

#include "engine/media/MediaItem.h"

namespace engine {

using base::core::SmartPtr;

SamplePrimeLocation::SamplePrimeLocation(MediaQueue& queue) : mQueue(queue) {}

SamplePrimeLocation::~SamplePrimeLocation() = default;

std::unique_ptr<ReferrerRecord> SamplePrimeLocation::buildRecord(const SampleStream& stream) const
{
    // The need is sampled here, before the post, so later setting changes don't alter this record.
    // Blocks 2 to 3 enabled on a five-block stream give 0 0 1 1 0.
    auto record = std::make_unique<ReferrerRecord>();
    record->location = this;
    const int32_t count = stream.getBlockCount();
    record->needed.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        record->needed[static_cast<size_t>(i)] = isBlockNeeded(i) ? 1 : 0;
    return record;
}

void SamplePrimeLocation::updateIfNotRunning(SampleStream& stream)
{
    if (!stream.getQueue().isRunning())
        stream.update();
}

void SamplePrimeLocation::setStream(SampleStream* stream)
{
    // Covers null to null too: disposing of an unbound location posts no removal.
    if (stream == mStream.get())
        return;
    if (SmartPtr<SampleStream> old = mStream) {
        old->post(new MediaManager::RemoveReferrerJob(old.get(), this));
        old->markDirty();
        updateIfNotRunning(*old);
    }
    mStream.reset(stream);
    if (stream != nullptr) {
        stream->post(new MediaManager::AddReferrerJob(stream, buildRecord(*stream)));
        stream->markDirty();
        updateIfNotRunning(*stream);
    }
}

void SamplePrimeLocation::updateReferrer()
{
    if (!mStream)
        return;
    mStream->post(new MediaManager::UpdateReferrerJob(mStream.get(), buildRecord(*mStream)));
    mStream->markDirty();
    updateIfNotRunning(*mStream);
}

void SamplePrimeLocation::dispose()
{
    setStream(nullptr);
    {
        base::core::SpinLockGuard guard(mLock);
        mDisposed = true;
    }
    // The job's reference: the location goes once the job has run and no
    // owner holds it any longer.
    incrementRefCount();
    mQueue.post(new MediaManager::DeleteAnythingJob(
        [](void* location) { static_cast<SamplePrimeLocation*>(location)->decrementRefCount(); }, this));
}

void SimpleSamplePrimeLocation::setStream(SampleStream* stream)
{
    SamplePrimeLocation::setStream(stream);
    if (stream == nullptr) {
        mFirstBlock = -1;
        mLastBlock = -1;
        mEnabled = false;
    }
}

bool SimpleSamplePrimeLocation::isBlockNeeded(int32_t block) const
{
    return mEnabled && mFirstBlock <= block && block <= mLastBlock;
}

bool SimpleSamplePrimeLocation::set(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock,
                                    int32_t lastBlock)
{
    if (enabled == mEnabled && startFrame == mStartFrame && endFrame == mEndFrame && firstBlock == mFirstBlock &&
        lastBlock == mLastBlock)
        return false;
    mEnabled = enabled;
    mStartFrame = startFrame;
    mEndFrame = endFrame;
    mFirstBlock = firstBlock;
    mLastBlock = lastBlock;
    // The fields must be stored first, since the record is built from them. While unbound nothing
    // is posted; the next setStream sends these settings.
    updateReferrer();
    return true;
}

} // namespace engine
