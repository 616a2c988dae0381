// What a sample player's layer asks of its prime location: which stream it
// plays and which of that stream's frames must stay loaded (the blocks
// that hold them). The layer calls it on the audio thread; the media side
// behind it builds referrer records and posts media-queue jobs, which
// allocate, so no implementation may do that work in these calls.
//
// ModelThreadPrimeLocation is the engine's: the audio thread keeps its own
// counted reference to the stream and writes the wanted state into a small
// published record; a process-wide receiver on the model thread (reached
// through the node manager's node-to-model queue, one message in flight per
// location) applies the latest record to a SimpleSamplePrimeLocation, which
// the model thread owns. A released stream reference travels the same
// queue after the record that stopped naming it, so the model thread never
// reads a stream that is gone. Without an engine nothing runs concurrently
// and the record is applied at once.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/NodeOwner.h"

#include <atomic>
#include <cstdint>

namespace engine {
class SampleStream;
class SimpleSamplePrimeLocation;
} // namespace engine

namespace zrv::common_atoms {

class LayerPrimeLocation {
public:
    virtual ~LayerPrimeLocation();

    // Binds the location to stream (null: none, which also empties the
    // region). The location holds the stream while bound. Audio thread.
    virtual void setStream(engine::SampleStream* stream) noexcept VANTOR_NONBLOCKING = 0;
    virtual engine::SampleStream* getStream() const noexcept VANTOR_NONBLOCKING = 0;
    // The frames [startFrame, endFrame] held in the blocks [firstBlock,
    // lastBlock]; enabled false is the empty region. Stored only: the media
    // side hears of it at updateReferrer. Audio thread.
    virtual void setRegion(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock,
                           int32_t lastBlock) noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isEnabled() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getFirstBlock() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getLastBlock() const noexcept VANTOR_NONBLOCKING = 0;
    // Tells the media side the stored region. Audio thread.
    virtual void updateReferrer() noexcept VANTOR_NONBLOCKING = 0;
    // Ends the location: it is unbound and goes once the media side is done
    // with it; the owner does not touch it again. Model thread.
    virtual void dispose() = 0;
};

class ModelThreadPrimeLocation final : public LayerPrimeLocation, public base::core::Object {
public:
    // A new location holding one reference for its owner (given back by
    // dispose). Model thread.
    static ModelThreadPrimeLocation* create();

    void setStream(engine::SampleStream* stream) noexcept VANTOR_NONBLOCKING override;
    engine::SampleStream* getStream() const noexcept VANTOR_NONBLOCKING override { return mStream; }
    void setRegion(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock,
                   int32_t lastBlock) noexcept VANTOR_NONBLOCKING override;
    bool isEnabled() const noexcept VANTOR_NONBLOCKING override { return mEnabled; }
    int32_t getFirstBlock() const noexcept VANTOR_NONBLOCKING override { return mFirstBlock; }
    int32_t getLastBlock() const noexcept VANTOR_NONBLOCKING override { return mLastBlock; }
    void updateReferrer() noexcept VANTOR_NONBLOCKING override;
    void dispose() override;

    // The media side's location (model thread; null once disposed).
    engine::SimpleSamplePrimeLocation* mediaLocation() const noexcept { return mMedia.get(); }
    // Records that could not be posted (the queue was full; the next change
    // posts again). Any thread.
    uint64_t getDroppedCount() const noexcept { return mDropped.load(std::memory_order_relaxed); }

private:
    class Receiver;

    ModelThreadPrimeLocation();
    ~ModelThreadPrimeLocation() override;

    // Publishes the audio side's state and makes sure a message is on its way.
    void publish() noexcept VANTOR_NONBLOCKING;
    // Applies the latest published state to the media location. Model thread.
    void apply();

    // Audio side.
    engine::SampleStream* mStream = nullptr; // one counted reference
    bool mEnabled = false;
    int64_t mStartFrame = 0;
    int64_t mEndFrame = 0;
    int32_t mFirstBlock = -1;
    int32_t mLastBlock = -1;

    // The published record: written by the audio thread under an odd
    // sequence number, read by the model thread until it reads one even
    // number twice.
    std::atomic<uint32_t> mSequence{0};
    std::atomic<engine::SampleStream*> mPublishedStream{nullptr};
    std::atomic<bool> mPublishedEnabled{false};
    std::atomic<int64_t> mPublishedStart{0};
    std::atomic<int64_t> mPublishedEnd{0};
    std::atomic<int32_t> mPublishedFirst{-1};
    std::atomic<int32_t> mPublishedLast{-1};
    std::atomic<bool> mPosted{false};
    std::atomic<uint64_t> mDropped{0};

    // Model side.
    base::core::SmartPtr<engine::SimpleSamplePrimeLocation> mMedia;
    bool mDisposed = false;
};

} // namespace zrv::common_atoms
