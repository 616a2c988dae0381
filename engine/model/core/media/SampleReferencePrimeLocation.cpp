/*
 * Keeps a bitmap of the blocks of a sample that are to be primed, built from a flat list of first
 * and last block pairs. The model object acquires the media item, passes the ranges and the
 * stream's block count to its location object and then attaches the stream. The location checks
 * and cuts the pairs, rebuilds the bitmap and calls updateReferrer only when something changed.
 */
#include "engine/model/core/media/SampleReferencePrimeLocation.h"

#include "engine/model/core/media/PlaybackPath.h"

#include "engine/media/MediaItem.h"

#include "base/core/system/Report.h"

#include <algorithm>

namespace zrv::core {

namespace {

// Sets the bits first to last, both included, with block 0 in the top bit of byte 0. For 3 to 17
// the first loop gives byte 0 the bits 0x1F, the second fills byte 1 and the third gives byte 2
// the bits 0xC0.
void setBits(std::vector<uint8_t>& bitmap, int32_t first, int32_t last)
{
    int32_t k = first;
    for (; k <= last && (k & 7) != 0; ++k)
        bitmap[static_cast<size_t>(k >> 3)] |= static_cast<uint8_t>(0x80u >> (k & 7));
    for (; last - k >= 7; k += 8)
        bitmap[static_cast<size_t>(k >> 3)] = 0xFF;
    for (; k <= last; ++k)
        bitmap[static_cast<size_t>(k >> 3)] |= static_cast<uint8_t>(0x80u >> (k & 7));
}

} // namespace

// ---- SampleReferencePrimeLocationLocation

SampleReferencePrimeLocationLocation::SampleReferencePrimeLocationLocation(engine::MediaQueue& queue)
    : SamplePrimeLocation(queue)
{
}

bool SampleReferencePrimeLocationLocation::isBlockPrimed(int32_t block) const noexcept
{
    if (block < 0 || block >= mBitCount || mBitmap.empty())
        return false;
    return (mBitmap[static_cast<size_t>(block >> 3)] & (0x80u >> (block & 7))) != 0;
}

bool SampleReferencePrimeLocationLocation::update(const std::vector<int32_t>& ranges, int32_t blockLimit)
{
    if (ranges.empty()) {
        std::fill(mBitmap.begin(), mBitmap.end(), uint8_t{0});
        return false;
    }
    const int32_t limit = std::clamp(blockLimit, 0, kUnboundedBlocks);
    bool refused = ranges.size() % 2 != 0;
    // The pairs kept, cut to the limit, and the bits they need.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(ranges.size() / 2);
    int32_t needed = 0;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const int32_t first = ranges[i];
        int32_t last = ranges[i + 1];
        if (first < 0 || last < 0 || first > last) {
            refused = true;
            continue;
        }
        // With a limit of 10, the pair 8, 15 becomes 8, 9, while 12, 15 is dropped because its
        // first block lies beyond the cut. The cut also keeps last + 1 below from overflowing.
        if (last >= limit) {
            refused = true;
            last = limit - 1;
            if (first > last)
                continue;
        }
        pairs.emplace_back(first, last);
        needed = std::max(needed, last + 1);
    }
    if (refused && !mReported) {
        mReported = true;
        base::core::report(base::core::String("SampleReferencePrimeLocation: block ranges with a negative index, "
                                              "a first block after its last, a last block at or beyond ") +
                           base::core::String::valueOf(limit) + " or an odd count were skipped or cut (reported once)");
    }

    bool changed = false;
    if (mBitCount < needed) {
        // The bitmap grows but does not shrink; 18 bits take 18 / 8 + 1 = 3 bytes. Old bits can be
        // wiped because the full set is rebuilt below.
        mBitmap.assign(static_cast<size_t>(needed / 8 + 1), uint8_t{0});
        mBitCount = needed;
        changed = true;
    }
    // Built aside and compared, so that the same set of blocks given again causes no notification.
    std::vector<uint8_t> bits(mBitmap.size(), uint8_t{0});
    for (const auto& [first, last] : pairs)
        setBits(bits, first, last);
    if (bits != mBitmap) {
        mBitmap.swap(bits);
        changed = true;
    }
    if (!changed)
        return false;
    ++mNotifications;
    updateReferrer();
    return true;
}

// ---- SampleReferencePrimeLocation

SampleReferencePrimeLocation::SampleReferencePrimeLocation()
    : mLocation(new SampleReferencePrimeLocationLocation(engine::processMediaManager().getQueue()))
{
}

SampleReferencePrimeLocation::~SampleReferencePrimeLocation()
{
    // The stream comes from the item behind mReferrer, so the location lets go of it before that
    // reference is given back.
    mLocation->setStream(nullptr);
    replaceReferrer(mReferrer, nullptr);
    mLocation->dispose();
}

int32_t SampleReferencePrimeLocation::blockLimit() const noexcept
{
    engine::MediaItem* item = mReferrer != nullptr ? mReferrer->getItem() : nullptr;
    auto* stream = item != nullptr ? dynamic_cast<engine::SampleStream*>(item->stream()) : nullptr;
    return stream != nullptr ? stream->getBlockCount() : SampleReferencePrimeLocationLocation::kUnboundedBlocks;
}

void SampleReferencePrimeLocation::onReadComplete(ostrel::core::ReadOptions* options)
{
    SampleReferencePrimeLocationBase::onReadComplete(options);
    replaceReferrer(mReferrer, acquirePlaybackPath(getLocalPlaybackPath(), "SampleReferencePrimeLocation"));
    engine::MediaItem* item = mReferrer != nullptr ? mReferrer->getItem() : nullptr;
    if (item == nullptr)
        return;
    // blockLimit reads the stream through mReferrer, so the reference has to be acquired first.
    // The ranges are in place before the location gets its stream.
    mLocation->update(getInterleavedBlockRanges(), blockLimit());
    mLocation->setStream(dynamic_cast<engine::SampleStream*>(item->stream()));
}

void SampleReferencePrimeLocation::applyInterleavedBlockRanges(const std::vector<int32_t>& value)
{
    if (value != getInterleavedBlockRanges())
        SampleReferencePrimeLocationBase::applyInterleavedBlockRanges(value);
    // Runs for an unchanged list too, because the limit is read afresh and may cut the ranges
    // differently.
    mLocation->update(value, blockLimit());
}

} // namespace zrv::core
