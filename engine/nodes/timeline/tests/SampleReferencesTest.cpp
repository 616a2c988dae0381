// The sample file references: the media item a playback path names, and the
// prime locations' block bitmap.
#include "TimelineFixture.h"

#include "engine/model/core/media/EngineAudioFileReference.h"
#include "engine/model/core/media/SampleReferencePrimeLocation.h"

#include "engine/media/MediaItem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace timeline_test;
using zrv::core::SampleReferencePrimeLocationLocation;

// Checks how a playback path is split into a file and an offset, and how block ranges become the
// bitmap of primed blocks. A reference is given its path, finds its media item in onReadComplete
// and gives it back when destroyed. The bitmap is first driven directly through update() and then
// through the model object, which passes on its stored ranges and later changes. All tests share
// the process-wide media manager, so item counts are compared with an earlier reading instead of a
// fixed number.
TEST(EngineAudioFileReferences, APathWithAnOffsetNamesThatItem)
{
    engine::MediaManager& media = engine::processMediaManager();
    const struct {
        // Only a last question mark followed by digits alone is taken as the offset: "c.wav?3?4"
        // gives file "c.wav?3" and offset 4, while "b?1.wav" stays whole with offset 0. A negative
        // offset or an empty path gives no item.
        const char* path;
        const char* file; // null: no item
        uint64_t offset;
    } cases[] = {
        {"/nonexistent/a.wav?12", "/nonexistent/a.wav", 12},
        {"/nonexistent/b?1.wav", "/nonexistent/b?1.wav", 0},
        {"/nonexistent/c.wav?3?4", "/nonexistent/c.wav?3", 4},
        {"/nonexistent/d.wav?-5", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        auto reference =
            atom_bench::makeAtom<zrv::core::EngineAudioFileReference>(core()->getEngineAudioFileReferenceClass());
        reference->setLocalPlaybackPathRaw(base::core::String(c.path));
        reference->onReadComplete(nullptr);
        if (c.file == nullptr) {
            EXPECT_EQ(reference->getReferrer(), nullptr) << c.path;
            continue;
        }
        ASSERT_NE(reference->getReferrer(), nullptr) << c.path;
        // This returns the existing item only if file and offset both match. A path split
        // differently would get another item here, and the comparison would fail.
        engine::SampleMediaItem* item = media.findOrCreateSampleMediaItem(base::core::String(c.file), c.offset);
        EXPECT_EQ(reference->getMediaItem(), item) << c.path;
        // Read after the lookup and before the reference is destroyed, so the only difference left
        // is the one registration.
        const size_t held = item->referenceCount();
        reference = nullptr;
        EXPECT_EQ(item->referenceCount(), held - 1) << "destroying the reference unregisters it";
    }
}

std::vector<bool> primed(const SampleReferencePrimeLocationLocation& location, int32_t blocks)
{
    std::vector<bool> bits;
    // May ask beyond the bitmap's bit count; such blocks read as not primed, as blocks 6 and 7 do
    // in the first step below.
    for (int32_t b = 0; b < blocks; ++b)
        bits.push_back(location.isBlockPrimed(b));
    return bits;
}

TEST(PrimeLocations, TheBitmapFollowsTheRangesAndTellsTheStreamOfChanges)
{
    SampleReferencePrimeLocationLocation location(engine::processMediaManager().getQueue());
    constexpr int32_t kAny = SampleReferencePrimeLocationLocation::kUnboundedBlocks;
    // ranges, bit count after, primed blocks 0..7, notifications so far.
    const struct {
        std::vector<int32_t> ranges;
        int32_t bits;
        std::vector<bool> primed;
        uint64_t told;
    } steps[] = {
        {{0, 2, 5, 5}, 6, {true, true, true, false, false, true, false, false}, 1},
        {{0, 2, 5, 5}, 6, {true, true, true, false, false, true, false, false}, 1},
        {{1, 1}, 6, {false, true, false, false, false, false, false, false}, 2},
        {{5, 2}, 6, {false, false, false, false, false, false, false, false}, 3},
        {{-1, 3, 4}, 6, {false, false, false, false, false, false, false, false}, 3},
        {{3, 7}, 8, {false, false, false, true, true, true, true, true}, 4},
        {{}, 8, {false, false, false, false, false, false, false, false}, 4},
    };
    // The steps run on one location, so each expectation builds on the state left by the step
    // before and the order matters.
    for (size_t i = 0; i < std::size(steps); ++i) {
        location.update(steps[i].ranges, kAny);
        EXPECT_EQ(location.getBitCount(), steps[i].bits) << "step " << i;
        EXPECT_EQ(primed(location, 8), steps[i].primed) << "step " << i;
        EXPECT_EQ(location.getNotificationCount(), steps[i].told) << "step " << i;
    }
    EXPECT_FALSE(location.isBlockPrimed(-1));
    EXPECT_FALSE(location.isBlockPrimed(location.getBitCount()));
}

TEST(PrimeLocations, RangesPastTheBlockLimitAreCut)
{
    SampleReferencePrimeLocationLocation location(engine::processMediaManager().getQueue());
    // The range would need 2^30 + 1 bits, but the limit of 20 leaves blocks 0 to 19.
    location.update({0, 1 << 30}, 20);
    EXPECT_EQ(location.getBitCount(), 20) << "sized by the limit, not by the last value + 1";
    EXPECT_TRUE(location.isBlockPrimed(19));
    EXPECT_FALSE(location.isBlockPrimed(20));

    SampleReferencePrimeLocationLocation unbounded(engine::processMediaManager().getQueue());
    // kUnboundedBlocks is itself a finite cap, so even without a stream limit a huge end value
    // cannot set the size of the bitmap.
    unbounded.update({0, 1 << 30}, SampleReferencePrimeLocationLocation::kUnboundedBlocks);
    EXPECT_EQ(unbounded.getBitCount(), SampleReferencePrimeLocationLocation::kUnboundedBlocks);
    EXPECT_TRUE(unbounded.isBlockPrimed(SampleReferencePrimeLocationLocation::kUnboundedBlocks - 1));
}

TEST(PrimeLocations, TheModelObjectStoresAndAppliesItsRanges)
{
    auto location =
        atom_bench::makeAtom<zrv::core::SampleReferencePrimeLocation>(core()->getSampleReferencePrimeLocationClass());
    location->setLocalPlaybackPathRaw(base::core::String("/nonexistent/e.wav?7"));
    // Stored only; the bitmap gets these ranges in onReadComplete, which therefore comes after
    // both setters.
    location->setInterleavedBlockRangesRaw({2, 3});
    location->onReadComplete(nullptr);
    ASSERT_NE(location->getReferrer(), nullptr);
    EXPECT_TRUE(location->getLocation().isBlockPrimed(3)) << "the initial ranges";
    // New ranges replace the old ones instead of adding to them, so block 3 is no longer primed
    // afterwards.
    location->applyInterleavedBlockRanges({0, 0});
    EXPECT_EQ(location->getInterleavedBlockRanges(), (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(location->getLocation().isBlockPrimed(0));
    EXPECT_FALSE(location->getLocation().isBlockPrimed(3));
}

} // namespace
