// The node of a single-sample resource and its data object: one sample file
// with its playback settings, as the sample players read them.
//
// Messages (audio thread, between blocks; the pack is the node manager's):
//   0  raw pointer: the new media item referrer, or null (taken over; the
//      one it replaces goes to the model thread to be given back)
//   1  int32 loop mode     2  bool reverse     3  double keytrack
//   4  int32 root key      5  double fine tune (stored as float)
//   6  double gain in dB (stored as float)     7  double sample start
//   8  double sample end   9  double loop start   10  double loop end
//   11 double loop crossfade length
// Other ids are ignored.
//
// The playing counter (layers of the sample players that play the resource)
// changes atomically on any graph thread; each change is stored into the
// int32 of the engine shared memory that the resource's helper resolved to,
// when it resolved to one. The node and every data object it made share the
// counter, so a layer still playing an older data object, or one whose node
// has gone, counts down the same counter and never reaches the node.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "engine/model/core/sampling/SamplerResourceNode.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include <atomic>
#include <cstdint>

namespace engine {
class MediaItemReferrer;
} // namespace engine

namespace zrv::core {

class SingleSampleResource;

// The layers that play a resource, shared by its node and its data objects;
// released on the model thread with the last data object that holds it.
class SamplePlayingCounter final : public base::core::Object {
public:
    // record (null for none) takes the count in its first int32 when it has
    // room for it.
    explicit SamplePlayingCounter(base::core::SmartPtr<SharedRecord> record) noexcept;

    // Up and down by one, mirrored. Any graph thread.
    void increment() noexcept VANTOR_NONBLOCKING;
    void decrement() noexcept VANTOR_NONBLOCKING;
    int32_t count() const noexcept VANTOR_NONBLOCKING { return mPlaying.load(std::memory_order_acquire); }
    // The int32 the count is mirrored into, null for none.
    int32_t* sharedCounter() const noexcept VANTOR_NONBLOCKING { return mSharedCounter; }

private:
    void mirror(int32_t count) noexcept VANTOR_NONBLOCKING;

    std::atomic<int32_t> mPlaying{0};
    // The helper's record, held while the count is mirrored into it.
    base::core::SmartPtr<SharedRecord> mSharedRecord;
    int32_t* mSharedCounter = nullptr;
};

class SingleSampleResourceData final : public SamplerResourceData {
public:
    SingleSampleResourceData() = default;
    // Gives the media item referrer back (ModelThreadRelease: on the model
    // thread when an engine runs).
    ~SingleSampleResourceData() override;

    // One call: this data, gain 1, parameters 0, zone index 0.
    void forEachSample(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                       const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING override;
    using SamplerResourceData::forEachSample;

    // Takes over referrer and answers the one it held (the caller's now).
    engine::MediaItemReferrer* exchangeReferrer(engine::MediaItemReferrer* referrer) noexcept VANTOR_NONBLOCKING;
    engine::MediaItemReferrer* getReferrer() const noexcept VANTOR_NONBLOCKING { return mReferrer; }

    // Seconds in the sample file.
    double sampleStart = 0.0;
    double sampleEnd = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    // Fraction of the loop length.
    double loopCrossfadeLength = 0.0;
    // 1 = full key tracking.
    double keytrack = 0.0;
    int32_t rootKey = 60;
    // Semitones.
    float fineTune = 0.0f;
    float gainDb = 0.0f;
    // 0 off, 1 loop, 2 ping-pong.
    int32_t loopMode = 0;
    bool reverse = false;
    // The resource's playing counter (null for data made without a node).
    base::core::SmartPtr<SamplePlayingCounter> playing;

private:
    engine::MediaItemReferrer* mReferrer = nullptr;
};

class SingleSampleResourceNode final : public SamplerResourceNode {
public:
    static constexpr int32_t kReferrerMessage = 0;
    static constexpr int32_t kLoopModeMessage = 1;
    static constexpr int32_t kReverseMessage = 2;
    static constexpr int32_t kKeytrackMessage = 3;
    static constexpr int32_t kRootKeyMessage = 4;
    static constexpr int32_t kFineTuneMessage = 5;
    static constexpr int32_t kGainDbMessage = 6;
    static constexpr int32_t kSampleStartMessage = 7;
    static constexpr int32_t kSampleEndMessage = 8;
    static constexpr int32_t kLoopStartMessage = 9;
    static constexpr int32_t kLoopEndMessage = 10;
    static constexpr int32_t kLoopCrossfadeLengthMessage = 11;

    explicit SingleSampleResourceNode(SingleSampleResource* resource) noexcept;
    // Drops the node's reference to its data. Model thread.
    ~SingleSampleResourceNode() override;

    // Copies the resource's settings into a new data object, resolves its
    // playback path and takes the shared-memory address of its helper.
    // Model thread, before the node joins the graph.
    void initialize() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    SamplerResourceData* getResourceData() const noexcept VANTOR_NONBLOCKING override { return mData.get(); }
    SingleSampleResourceData* getData() const noexcept VANTOR_NONBLOCKING { return mData.get(); }

    // The layers that play the resource: up and down by one, mirrored. Any
    // graph thread.
    void incrementPlayingCount() noexcept VANTOR_NONBLOCKING { mPlaying->increment(); }
    void decrementPlayingCount() noexcept VANTOR_NONBLOCKING { mPlaying->decrement(); }
    int32_t getPlayingCount() const noexcept VANTOR_NONBLOCKING { return mPlaying->count(); }
    // The int32 the counter is mirrored into, null for none.
    int32_t* getSharedCounter() const noexcept VANTOR_NONBLOCKING { return mPlaying->sharedCounter(); }

private:
    SingleSampleResource* mResource;
    base::core::SmartPtr<SingleSampleResourceData> mData;
    // Made by initialize (a counter without a record before it).
    base::core::SmartPtr<SamplePlayingCounter> mPlaying;
};

} // namespace zrv::core
