// The engine classes of sample_reference_prime_location: which blocks of a
// sample file's stream the user interface wants kept loaded (primed).
//
// The user interface sends pairs of block indexes (first, last, both
// inclusive). SampleReferencePrimeLocationLocation keeps them as a bitmap
// that the stream queries block by block (isBlockNeeded): bit k in byte
// k >> 3 under the mask 0x80 >> (k & 7), most significant bit first. The
// bitmap grows to cover the ranges and never shrinks; after fewer ranges
// the surplus bits are cleared. The stream is told (updateReferrer) only
// when the bitmap grew or a bit changed; an empty list clears every bit
// without telling it.
//
// Ranges are outside input: a pair with a negative index or first > last,
// and a trailing odd entry, are skipped; a last index at or beyond the
// block limit (the stream's block count, kUnboundedBlocks without a stream)
// is cut to the limit. Each location reports the first such list once.
//
// SampleReferencePrimeLocation acquires the media item of its playback
// path once its initial state has arrived (like EngineAudioFileReference),
// updates the location and attaches it to the item's stream; every applied
// range list (stored when it differs) updates the location again. When the
// object goes, the location is detached, the media reference given back
// and the location handed to the media queue, which deletes it after the
// jobs posted for it before.
//
// Threads: the model thread (the location's owner thread).
#pragma once

#include "engine/media/SamplePrimeLocation.h"

#include "zorva_core/SampleReferencePrimeLocationBase.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace engine {
class MediaItemReferrer;
class MediaQueue;
} // namespace engine

namespace zrv::core {

class SampleReferencePrimeLocationLocation final : public engine::SamplePrimeLocation {
public:
    static constexpr int32_t kUnboundedBlocks = 1 << 24;

    explicit SampleReferencePrimeLocationLocation(engine::MediaQueue& queue);

    bool isBlockNeeded(int32_t block) const override { return isBlockPrimed(block); }
    // The bitmap exists, 0 <= block < the bit count and the block's bit is
    // set.
    bool isBlockPrimed(int32_t block) const noexcept;

    // Takes the ranges (see above) with blocks below blockLimit; answers
    // whether the stream was told.
    bool update(const std::vector<int32_t>& ranges, int32_t blockLimit);

    int32_t getBitCount() const noexcept { return mBitCount; }
    // How often update told the stream.
    uint64_t getNotificationCount() const noexcept { return mNotifications; }

private:
    std::vector<uint8_t> mBitmap; // bit count / 8 + 1 bytes once needed
    int32_t mBitCount = 0;
    uint64_t mNotifications = 0;
    bool mReported = false;
};

class SampleReferencePrimeLocation : public SampleReferencePrimeLocationBase {
public:
    SampleReferencePrimeLocation();
    ~SampleReferencePrimeLocation() override;

    void onReadComplete(ostrel::core::ReadOptions* options) override;
    void applyInterleavedBlockRanges(const std::vector<int32_t>& value) override;

    SampleReferencePrimeLocationLocation& getLocation() const noexcept { return *mLocation; }
    // Null while none is held.
    engine::MediaItemReferrer* getReferrer() const noexcept { return mReferrer; }

private:
    int32_t blockLimit() const noexcept;

    base::core::SmartPtr<SampleReferencePrimeLocationLocation> mLocation;
    engine::MediaItemReferrer* mReferrer = nullptr;
};

} // namespace zrv::core
