// Prime locations: what one user of a sample stream (a sampler voice, a
// time-stretch reader, a sample reference of the document) needs loaded.
//
// A location is bound to a stream with setStream and tells it which blocks
// it needs through referrer records, which media-queue jobs hand to the
// stream; the stream keeps the union of its records loaded. The owner calls
// updateReferrer when what the location needs has changed, and ends the
// location with dispose, which deletes it on the media queue after its last
// job has run (jobs run in order). The owner never deletes a location
// itself; it may hold it with SmartPtr, which dispose does not release.
//
// While no media-queue thread runs, every job runs before the call returns,
// so binding a location loads its blocks at once.
//
// Threads: one owner thread per location (setStream, updateReferrer,
// dispose and the owner's own settings); isBlockNeeded is called on that
// thread while a record is built.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "engine/media/SampleStream.h"

#include <cstdint>
#include <memory>

namespace engine {

class SamplePrimeLocation : public base::core::Object {
public:
    explicit SamplePrimeLocation(MediaQueue& queue);
    ~SamplePrimeLocation() override;

    // Binds the location to stream (or to none): posts the removal of its
    // record from the old stream, then a new record to the new one.
    virtual void setStream(SampleStream* stream);
    virtual bool isBlockNeeded(int32_t block) const = 0;

    // Posts a new record to the bound stream, replacing the old one.
    void updateReferrer();
    // Unbinds the location and posts its deletion.
    void dispose();

    SampleStream* getStream() const noexcept { return mStream.get(); }
    bool isDisposed() const noexcept { return mDisposed; }

protected:
    std::unique_ptr<ReferrerRecord> buildRecord(const SampleStream& stream) const;

private:
    // Without a media-queue thread the jobs have run already; the update
    // is what the stream does at once.
    static void updateIfNotRunning(SampleStream& stream);

    MediaQueue& mQueue;
    base::core::SmartPtr<SampleStream> mStream;
    base::core::SpinLock mLock{SampleStream::SPIN_LIMIT};
    bool mDisposed = false;
};

// Needs the blocks firstBlock to lastBlock while enabled.
class SimpleSamplePrimeLocation final : public SamplePrimeLocation {
public:
    explicit SimpleSamplePrimeLocation(MediaQueue& queue) : SamplePrimeLocation(queue) {}

    // Unbinding also disables the location and clears its blocks.
    void setStream(SampleStream* stream) override;
    bool isBlockNeeded(int32_t block) const override;

    // The owner's settings: the frame range it covers [startFrame, endFrame)
    // and the blocks that hold it. When anything changed, posts the new
    // record (updateReferrer) and answers true.
    bool set(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock, int32_t lastBlock);

    bool isEnabled() const noexcept { return mEnabled; }
    int64_t getStartFrame() const noexcept { return mStartFrame; }
    int64_t getEndFrame() const noexcept { return mEndFrame; }
    int32_t getFirstBlock() const noexcept { return mFirstBlock; }
    int32_t getLastBlock() const noexcept { return mLastBlock; }

private:
    bool mEnabled = false;
    int64_t mStartFrame = 0;
    int64_t mEndFrame = 0;
    int32_t mFirstBlock = -1;
    int32_t mLastBlock = -1;
};

} // namespace engine
