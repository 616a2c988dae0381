// The kit-backed stretch worker and the process's cache of ready kit
// instances (platform/elastique/StretchKit.h).
//
// The cache holds four pools, one per kit mode, each with a mono and a
// stereo queue of ready instances: three (mono, stereo) pairs per track of
// the mode, sized by the document on the model thread through
// setTrackCount, so that workers made on the deadline threads rarely create
// an instance themselves. A worker borrows one instance for its lifetime and
// gives it back when destroyed; an instance that comes back to a pool that
// has shrunk meanwhile (its surplus counter is positive) is destroyed instead
// of queued.
//
// ElastiqueTimeStretchEngine drives its instance in sub-blocks of 512 frames
// and corrects the drift between the input the instance has consumed and
// the input the timeline asked for, so the output stays on the timeline.
//
// Threads: the cache's constructor, destructor and setTrackCount on the
// model thread; acquire and release on any thread but the audio threads
// (they may create or destroy an instance); the worker on one deadline
// thread at a time. The queues are lock-free and the surpluses atomic.
#pragma once

#include "engine/media/timestretch/TimeStretch.h"
#include "engine/media/timestretch/TimeStretchHost.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/ConcurrentQueue.h"
#include "platform/elastique/StretchKit.h"

#include <atomic>
#include <cstdint>

namespace zrv::core {

using platform::elastique::CElastiqueProV3If;

// A kit instance as a pool hands it out. instance is null when the kit
// refused to create it (createResult says why).
struct PooledElastiqueInstance {
    CElastiqueProV3If* instance = nullptr;
    int32_t channelCount = 0;
    int32_t mode = 0;
    int32_t createResult = 0;
};

class ElastiqueInstancePool : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t kQueueSlots = 4096;
    static constexpr int32_t kPairsPerTrack = 3;
    static constexpr float kMinimumStretchFactor = 0.115f;

    // host: where the engine block size and sample rate come from (not
    // owned; must outlive the pool).
    ElastiqueInstancePool(int32_t mode, TimeStretchHost& host);
    // Destroys what is still queued (setTrackCount(0) by the cache first).
    ~ElastiqueInstancePool();

    // Grows or shrinks the pool to three pairs per track: grows by creating
    // pairs; shrinks by destroying queued instances, counting as surplus
    // what is out with workers. Model thread.
    void setTrackCount(int32_t tracks);
    // A stereo instance for 2 channels, else a mono one; created on the
    // calling thread when the queue is empty. The caller owns the record
    // until release.
    PooledElastiqueInstance* acquire(int32_t channelCount);
    // Gives a record back: queued, or destroyed when the pool has a surplus
    // of its kind (or a full queue, or another channel count).
    void release(PooledElastiqueInstance* pooled);
    // A new record with an instance of this pool's mode for the engine's
    // block size and sample rate, set up with no options.
    PooledElastiqueInstance* createInstance(int32_t channelCount) { return create(mMode, channelCount, mHost); }
    static PooledElastiqueInstance* create(int32_t mode, int32_t channelCount, TimeStretchHost& host);
    // Destroys the record and its instance.
    static void destroy(PooledElastiqueInstance* pooled) noexcept;

    int32_t mode() const noexcept { return mMode; }
    int32_t pairCount() const noexcept { return mPairCount; }
    int32_t monoSurplus() const noexcept { return mMonoSurplus.load(std::memory_order_relaxed); }
    int32_t stereoSurplus() const noexcept { return mStereoSurplus.load(std::memory_order_relaxed); }
    // Queued instances now (snapshots, for tests and diagnostics).
    int32_t queuedMono() const noexcept { return queued(mMonoQueue); }
    int32_t queuedStereo() const noexcept { return queued(mStereoQueue); }

private:
    static int32_t queued(const base::core::ConcurrentQueue& queue) noexcept
    {
        return static_cast<int32_t>(queue.getWriteIndex() - queue.getReadIndex());
    }
    // Pops a queued record and destroys it, else counts a surplus.
    void shrinkOne(base::core::ConcurrentQueue& queue, std::atomic<int32_t>& surplus);
    void giveBack(PooledElastiqueInstance* pooled, base::core::ConcurrentQueue& queue, std::atomic<int32_t>& surplus);

    base::core::ConcurrentQueue mMonoQueue{kQueueSlots};
    base::core::ConcurrentQueue mStereoQueue{kQueueSlots};
    int32_t mPairCount = 0;
    int32_t mMode;
    std::atomic<int32_t> mMonoSurplus{0};
    std::atomic<int32_t> mStereoSurplus{0};
    TimeStretchHost& mHost;
};

// Held through SmartPtr: each worker holds a reference while its instance
// is out, so the pools outlive the document's reference as long as needed.
class ElastiqueInstanceCache : public base::core::Object {
public:
    // Builds the four pools and publishes the cache; one cache at a time.
    explicit ElastiqueInstanceCache(TimeStretchHost& host = currentEngineHost());
    // Clears the published pointer first, then empties every pool.
    ~ElastiqueInstanceCache() override;

    // The published cache, or null. Any thread.
    static ElastiqueInstanceCache* current() noexcept;

    ElastiqueInstancePool& standard() noexcept { return mStandard; }
    ElastiqueInstancePool& pro() noexcept { return mPro; }
    ElastiqueInstancePool& eco() noexcept { return mEco; }
    ElastiqueInstancePool& solo() noexcept { return mSolo; }
    // The pool of a kit mode (0 pro, 1 standard, 2 eco, 3 solo), else null.
    ElastiqueInstancePool* poolOfMode(int32_t mode) noexcept;

private:
    ElastiqueInstancePool mStandard;
    ElastiqueInstancePool mPro;
    ElastiqueInstancePool mEco;
    ElastiqueInstancePool mSolo;
};

class ElastiqueTimeStretchEngine final : public TimeStretchWorker {
public:
    static constexpr int32_t kSubBlockFrames = 512;
    // Stretch factors above this are a standstill.
    static constexpr float kStandstillStretch = 100.0f;
    static constexpr float kStandstillStretchSent = 6.0f;

    // Borrows an instance from the cache's pool of the mode (without a
    // cache, creates one that it destroys itself), then resets it and hands
    // it elastiqueSetting. A record without an instance makes a silent
    // worker, reported once.
    ElastiqueTimeStretchEngine(int32_t mode, int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate,
                               int32_t elastiqueSetting);
    // Gives the instance back to the pool of its mode (destroys it without
    // a cache).
    ~ElastiqueTimeStretchEngine() override;

    // Both do nothing: the kit keeps its state and the input position.
    void reset() noexcept VANTOR_NONBLOCKING override {}
    void setEnd(int64_t) noexcept VANTOR_NONBLOCKING override {}
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    // What one sub-block hands the kit.
    struct KitSettings {
        float stretch = 1.0f;
        float pitch = 1.0f;
        float envelope = 1.0f;
        bool standstill = false;
    };
    // The settings for a sub-block at a rate and pitch ratio, with the
    // consumed frames and the input position so far.
    static KitSettings settingsFor(int64_t rate, float pitchRatio, float formantSemitones, int32_t framesConsumed,
                                   int64_t inputPosition) noexcept VANTOR_NONBLOCKING;

    const PooledElastiqueInstance* pooled() const noexcept { return mPooled; }
    int64_t inputPosition() const noexcept { return mInputPosition; }

private:
    PooledElastiqueInstance* mPooled = nullptr;
    CElastiqueProV3If* mInstance = nullptr;
    int64_t mInputPosition = 0;
    // Holds the cache (and so the pool) while the instance is out.
    base::core::SmartPtr<ElastiqueInstanceCache> mCache;
};

} // namespace zrv::core
