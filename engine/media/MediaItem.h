// Media items and the media manager: one shared SampleMediaItem per sample
// file (its path and the byte offset of its RIFF form), whose stream is
// loaded when the first reference is taken and unloaded when the last one
// is given back.
//
// A reference is a MediaItemReferrer handle; whoever acquired one gives it
// back with destroy(). Loading opens the file and reads its header on the
// thread that takes the first reference (the model thread); the media queue
// loads the blocks later. A file that cannot be opened leaves its item in
// state STATE_FAILED with no stream (its users play silence), and nothing
// is thrown; one line is reported for the path, and none for the next
// failures until it loads. The next first reference tries again.
//
// Threads: the manager, the items' references, load and unload on the
// model thread; refresh on the media queue (media lock held). The item's
// stream pointer changes under the media lock, so the media queue's passes
// never see it half-changed.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "engine/media/MediaQueue.h"
#include "engine/media/SampleStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class MediaItem;

// A reference to a media item, held by whoever acquired it.
class MediaItemReferrer {
public:
    explicit MediaItemReferrer(MediaItem* item) : mItem(item) {}
    MediaItemReferrer(const MediaItemReferrer&) = delete;
    MediaItemReferrer& operator=(const MediaItemReferrer&) = delete;

    MediaItem* getItem() const noexcept { return mItem; }
    // Gives the reference back to the item and deletes the handle.
    void destroy();

private:
    MediaItem* mItem;
};

class MediaItem {
public:
    MediaItem(MediaQueue& queue, const base::core::String& path);
    MediaItem(const MediaItem&) = delete;
    MediaItem& operator=(const MediaItem&) = delete;
    virtual ~MediaItem();

    virtual MediaStream* stream() const noexcept VANTOR_NONBLOCKING { return nullptr; }
    // Appends the handle; the first one loads the item.
    virtual void addReference(MediaItemReferrer* handle);
    // Removes the handle (nothing when it is not there); the last one
    // unloads the item.
    virtual void removeReference(MediaItemReferrer* handle);
    virtual void load() = 0;
    virtual void unload() = 0;
    // Posts to the media queue.
    virtual void post(MediaQueueJob* job);

    const base::core::String& getPath() const noexcept { return mPath; }
    size_t referenceCount() const noexcept { return mReferences.size(); }
    MediaQueue& getQueue() const noexcept { return mQueue; }

protected:
    MediaQueue& mQueue;
    std::vector<MediaItemReferrer*> mReferences;
    base::core::String mPath;
};

class SampleMediaItem final : public MediaItem {
public:
    static constexpr int32_t STATE_UNLOADED = 0;
    static constexpr int32_t STATE_LOADED = 1;
    static constexpr int32_t STATE_FAILED = 3;

    SampleMediaItem(MediaQueue& queue, const base::core::String& path, uint64_t riffOffset);
    ~SampleMediaItem() override;

    // Null unless loaded.
    SampleStream* stream() const noexcept VANTOR_NONBLOCKING override { return mStream.get(); }
    // Creates and opens the stream: STATE_LOADED, or STATE_FAILED without a
    // stream when the file cannot be read.
    void load() override;
    // Hands the stream to a delete job, so that it dies on the media queue.
    void unload() override;
    // Updates the blocks of the stream, if any (media queue, media lock held).
    void refresh(int64_t now);

    uint64_t getRiffOffset() const noexcept { return mRiffOffset; }
    int32_t getState() const noexcept { return mState; }

private:
    void setStream(base::core::SmartPtr<SampleStream> stream);

    uint64_t mRiffOffset;
    int32_t mState = STATE_UNLOADED;
    // A failed load was reported, and no load succeeded since.
    bool mFailureReported = false;
    base::core::SmartPtr<SampleStream> mStream;
};

// Gives every user of a sample file the one item of that file. Items live
// as long as the manager. Model thread; the manager must outlive every
// handle and prime location of its items.
class MediaManager : public base::core::NonCopyable, public base::core::NonMovable {
public:
    explicit MediaManager(MediaQueue& queue);
    // Unloads the items, runs what the queue still holds and takes the
    // items off the queue's item list.
    ~MediaManager();

    // The item of (path, riffOffset), created unloaded on first use.
    SampleMediaItem* findOrCreateSampleMediaItem(const base::core::String& path, uint64_t riffOffset);
    // A new reference to the item of (path, riffOffset); null for the empty path.
    MediaItemReferrer* acquireSampleMediaItem(const base::core::String& path, uint64_t riffOffset);

    size_t itemCount() const noexcept { return mItems.size(); }
    MediaQueue& getQueue() const noexcept { return mQueue; }

    // Appends an item to the queue's item list.
    class AddToMediaQueItemListJob final : public MediaQueueJob {
    public:
        AddToMediaQueItemListJob(MediaQueue& queue, SampleMediaItem* item) : mQueue(queue), mItem(item) {}
        void run() override;

    private:
        MediaQueue& mQueue;
        SampleMediaItem* mItem;
    };

    // Hands a referrer record to a stream and updates its blocks.
    class AddReferrerJob final : public MediaQueueJob {
    public:
        AddReferrerJob(SampleStream* stream, std::unique_ptr<ReferrerRecord> record)
            : mStream(stream), mRecord(std::move(record))
        {
        }
        void run() override;

    private:
        base::core::SmartPtr<SampleStream> mStream;
        std::unique_ptr<ReferrerRecord> mRecord;
    };

    // Replaces the record of the new record's location.
    class UpdateReferrerJob final : public MediaQueueJob {
    public:
        UpdateReferrerJob(SampleStream* stream, std::unique_ptr<ReferrerRecord> record)
            : mStream(stream), mRecord(std::move(record))
        {
        }
        void run() override;

    private:
        base::core::SmartPtr<SampleStream> mStream;
        std::unique_ptr<ReferrerRecord> mRecord;
    };

    // Removes the record of a location and updates the blocks.
    class RemoveReferrerJob final : public MediaQueueJob {
    public:
        RemoveReferrerJob(SampleStream* stream, const SamplePrimeLocation* location)
            : mStream(stream), mLocation(location)
        {
        }
        void run() override;

    private:
        base::core::SmartPtr<SampleStream> mStream;
        const SamplePrimeLocation* mLocation;
    };

    // Drops one reference to a stream, so that a last one goes on the media queue.
    class DeleteStreamJob final : public MediaQueueJob {
    public:
        explicit DeleteStreamJob(SampleStream* stream) : mStream(stream) {}
        void run() override;

    private:
        base::core::SmartPtr<SampleStream> mStream;
    };

    // Calls a function with its user data on the media queue.
    class DeleteAnythingJob final : public MediaQueueJob {
    public:
        using Callback = void (*)(void* userData);
        DeleteAnythingJob(Callback callback, void* userData) : mCallback(callback), mUserData(userData) {}
        void run() override;

    private:
        Callback mCallback;
        void* mUserData;
    };

private:
    MediaQueue& mQueue;
    std::vector<std::unique_ptr<SampleMediaItem>> mItems;
};

// The process's media manager, over processMediaQueue(). Model thread.
MediaManager& processMediaManager();

} // namespace engine
