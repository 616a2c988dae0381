/*
 * Ties the life of a sample stream to the number of handles on its item. The first handle opens
 * the stream on the calling thread; giving back the last one posts a job that releases it. A new
 * item reaches the queue's item list through a job too, and from then on the queue's passes call
 * refresh on it. Both sides meet at the stream pointer, which setStream changes under the media
 * lock.
 */
#include "engine/media/MediaItem.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <exception>

namespace engine {

using base::core::SmartPtr;
using base::core::String;

// ---------------------------------------------------------------- items

void MediaItemReferrer::destroy()
{
    // The item drops its pointer before the handle is deleted. The handle must come from new and
    // must not be used after this call.
    mItem->removeReference(this);
    delete this;
}

MediaItem::MediaItem(MediaQueue& queue, const String& path) : mQueue(queue), mPath(path) {}

MediaItem::~MediaItem() = default;

void MediaItem::addReference(MediaItemReferrer* handle)
{
    mReferences.push_back(handle);
    // A size of 1 means the first handle since the last unload; a second handle on an item whose
    // load failed does not try again.
    if (mReferences.size() == 1)
        load();
}

void MediaItem::removeReference(MediaItemReferrer* handle)
{
    const auto found = std::find(mReferences.begin(), mReferences.end(), handle);
    // Without this return an unknown handle would pass end() to erase, which is undefined.
    if (found == mReferences.end())
        return;
    mReferences.erase(found);
    if (mReferences.empty())
        unload();
}

void MediaItem::post(MediaQueueJob* job) { mQueue.post(job); }

SampleMediaItem::SampleMediaItem(MediaQueue& queue, const String& path, uint64_t riffOffset)
    : MediaItem(queue, path), mRiffOffset(riffOffset)
{
}

SampleMediaItem::~SampleMediaItem() = default;

void SampleMediaItem::setStream(SmartPtr<SampleStream> stream)
{
    MediaLockScope lock(mQueue.mediaLock());
    mStream = std::move(stream);
}

void SampleMediaItem::load()
{
    SmartPtr<SampleStream> stream(new SampleStream(mQueue, this));
    try {
        // Opened before setStream publishes it, so a pass of the queue sees either no stream or an
        // opened one. When open throws, mStream stays null.
        stream->open(mPath, static_cast<int64_t>(mRiffOffset));
    } catch (const base::core::IOException& e) {
        mState = STATE_FAILED;
        // Once per path until it loads: later first references of a file
        // that stays missing add no line.
        if (!mFailureReported)
            base::core::report(String("Sample file ") + mPath + String(" could not be loaded (") + e.getMessage() +
                               String("); it plays as silence"));
        mFailureReported = true;
        return;
    } catch (const base::core::Exception& e) {
        mState = STATE_FAILED;
        base::core::getOutputStream().println(String("SampleMediaItem exception: ") + e.getMessage());
        return;
    } catch (const std::exception& e) {
        mState = STATE_FAILED;
        base::core::getOutputStream().println(String("SampleMediaItem exception: ") + String(e.what()));
        return;
    }
    setStream(std::move(stream));
    mState = STATE_LOADED;
    mFailureReported = false;
}

void SampleMediaItem::unload()
{
    if (mStream) {
        // Keeps the stream alive between clearing the member and the job taking its own reference.
        SmartPtr<SampleStream> stream = mStream;
        setStream(nullptr);
        post(new MediaManager::DeleteStreamJob(stream.get()));
    }
    mState = STATE_UNLOADED;
}

void SampleMediaItem::refresh(int64_t now)
{
    if (!mStream)
        return;
    SampleStream::LockGuard guard(*mStream);
    mStream->updateBlocks(now);
}

// ---------------------------------------------------------------- manager

MediaManager::MediaManager(MediaQueue& queue) : mQueue(queue) {}

MediaManager::~MediaManager()
{
    // The order matters: unload posts the stream releases, then the queued jobs run, pending
    // additions to the item list among them, and only then are items taken off. Removing first
    // would let a late addition list an item about to be destroyed.
    for (const auto& item : mItems)
        item->unload();
    mQueue.runQueuedJobs();
    for (const auto& item : mItems)
        mQueue.removeItem(item.get());
}

SampleMediaItem* MediaManager::findOrCreateSampleMediaItem(const String& path, uint64_t riffOffset)
{
    // Path and offset together are the key: one path at offsets 0 and 4096 gives two items.
    for (const auto& item : mItems) {
        if (item->getRiffOffset() == riffOffset && item->getPath() == path)
            return item.get();
    }
    // Items are held by unique_ptr, so pointers given out stay valid when the vector grows.
    mItems.push_back(std::make_unique<SampleMediaItem>(mQueue, path, riffOffset));
    SampleMediaItem* item = mItems.back().get();
    mQueue.post(new AddToMediaQueItemListJob(mQueue, item));
    return item;
}

MediaItemReferrer* MediaManager::acquireSampleMediaItem(const String& path, uint64_t riffOffset)
{
    if (path.isEmpty())
        return nullptr;
    SampleMediaItem* item = findOrCreateSampleMediaItem(path, riffOffset);
    auto* handle = new MediaItemReferrer(item);
    item->addReference(handle);
    return handle;
}

MediaManager& processMediaManager()
{
    // Made after the queue, so it goes before it at exit.
    static MediaManager manager(processMediaQueue());
    return manager;
}

// ---------------------------------------------------------------- jobs

void MediaManager::AddToMediaQueItemListJob::run() { mQueue.addItem(mItem); }

void MediaManager::AddReferrerJob::run()
{
    SampleStream::LockGuard guard(*mStream);
    mStream->addReferrer(std::move(mRecord));
    mStream->update();
}

void MediaManager::UpdateReferrerJob::run()
{
    SampleStream::LockGuard guard(*mStream);
    // The location is read through mRecord, so the removal has to come before the move that
    // empties it.
    mStream->removeReferrer(mRecord->location, false);
    mStream->addReferrer(std::move(mRecord));
    mStream->update();
}

void MediaManager::RemoveReferrerJob::run()
{
    SampleStream::LockGuard guard(*mStream);
    mStream->removeReferrer(mLocation, true);
}

void MediaManager::DeleteStreamJob::run() { mStream = nullptr; }

// Runs under the media lock; the user data must stay valid until then.
void MediaManager::DeleteAnythingJob::run() { mCallback(mUserData); }

} // namespace engine
