// The launcher's clip-slot navigation over a column built in code: the
// rules over slots [c0, c1, -, c3, c4, -, c6], the fallbacks at the column's
// ends, and the random choices: only candidates, each as often as the
// others (a chi-squared test over 10,000 seeded draws), the same sequence
// from the same seed.
#include "engine/nodes/sequencing/ClipSlotNavigator.h"

#include "engine/nodes/sequencing/tests/ClipRig.h"
#include "engine/nodes/sequencing/tests/SlotRig.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using zrv::core::ClipSlotNavigator;

class ClipSlotNavigatorTest : public ::testing::Test {
protected:
    ClipSlotNavigatorTest()
    {
        for (auto& clip : clips)
            clip.reset(clip_rig::makeClip({}));
    }
    // Slots by pattern: a clip index, or -1 for an empty slot.
    std::unique_ptr<slot_rig::Column> column(const std::vector<int>& pattern)
    {
        std::vector<engine::EngineNode*> nodes;
        for (int i : pattern)
            nodes.push_back(i < 0 ? nullptr : clips[static_cast<size_t>(i)].get());
        auto c = std::make_unique<slot_rig::Column>(nodes);
        nav.setSlots(&c->slots());
        return c;
    }
    engine::EngineNode* c(int i) { return clips[static_cast<size_t>(i)].get(); }

    std::array<std::unique_ptr<zrv::core::NoteClipEventNode>, 8> clips;
    ClipSlotNavigator nav{12345u};
};

TEST_F(ClipSlotNavigatorTest, TheDeterministicRulesOverAColumnWithGaps)
{
    auto col = column({0, 1, -1, 3, 4, -1, 6});
    EXPECT_EQ(nav.findFirstClip(), c(0));
    EXPECT_EQ(nav.findLastClip(), c(6));
    EXPECT_EQ(nav.findFirstClipInBlock(c(4)), c(3));
    EXPECT_EQ(nav.findFirstClipInBlock(c(0)), c(0));
    EXPECT_EQ(nav.findLastClipInBlock(c(3)), c(4));
    EXPECT_EQ(nav.findLastClipInBlock(c(6)), c(6));
    EXPECT_EQ(nav.findNextSlotClip(c(0)), c(1));
    EXPECT_EQ(nav.findNextSlotClip(c(1)), nullptr); // the next slot is empty
    EXPECT_EQ(nav.findNextSlotClip(c(6)), nullptr); // the last slot
    EXPECT_EQ(nav.findPreviousSlotClip(c(3)), nullptr);
    EXPECT_EQ(nav.findPreviousSlotClip(c(4)), c(3));
    EXPECT_EQ(nav.findPreviousSlotClip(c(0)), nullptr);
    EXPECT_EQ(nav.findNextOccupiedClip(c(1)), c(3));
    EXPECT_EQ(nav.findNextOccupiedClip(c(6)), nullptr);
    EXPECT_EQ(nav.findFirstClipInNextBlock(c(1)), c(3));
    EXPECT_EQ(nav.findFirstClipInNextBlock(c(0)), c(3));
    EXPECT_EQ(nav.findFirstClipInNextBlock(c(6)), nullptr);
    EXPECT_EQ(nav.findFirstClipInPreviousBlock(c(4)), c(0));
    EXPECT_EQ(nav.findFirstClipInPreviousBlock(c(6)), c(3));
    EXPECT_EQ(nav.findFirstClipInPreviousBlock(c(1)), c(0)); // the fallback: slot 0's clip
    EXPECT_EQ(nav.pickOtherClipInBlock(c(6)), nullptr);
    EXPECT_EQ(nav.pickRandomClipInBlock(c(6)), c(6));
    // A clip in no slot.
    EXPECT_EQ(nav.findNextSlotClip(c(7)), nullptr);
    EXPECT_EQ(nav.pickRandomClipInBlock(c(7)), nullptr);
    EXPECT_EQ(nav.pickFirstClipOfOtherBlock(c(7)), nullptr);

    const std::vector<std::pair<int32_t, int32_t>> blocks = {{-1, -1}, {0, 0}, {1, 0}, {2, 0}, {3, 1},
                                                             {4, 1},   {5, 1}, {6, 2}, {9, 2}};
    for (const auto& [slot, block] : blocks)
        EXPECT_EQ(nav.blockIndexOfSlot(slot), block) << "slot " << slot;
}

TEST_F(ClipSlotNavigatorTest, TheEndsOfTheColumn)
{
    {
        auto col = column({-1, 1, 2});
        EXPECT_EQ(nav.findFirstClipInPreviousBlock(c(1)), nullptr);
        EXPECT_EQ(nav.findFirstClipInBlock(nullptr), nullptr); // slot 0 is the first empty one
        EXPECT_EQ(nav.blockIndexOfSlot(0), -1);
        EXPECT_EQ(nav.pickFirstClipOfOtherBlock(c(2)), nullptr); // one block
    }
    {
        auto col = column({0, 1});
        EXPECT_EQ(nav.findFirstClipInBlock(nullptr), nullptr); // no empty slot
        EXPECT_EQ(nav.pickOtherClip(c(0)), c(1));
    }
    {
        auto col = column({0});
        EXPECT_EQ(nav.pickOtherClip(c(0)), nullptr);
        EXPECT_EQ(nav.pickRandomClip(), c(0));
    }
    {
        auto col = column({-1, -1});
        EXPECT_EQ(nav.findFirstClip(), nullptr);
        EXPECT_EQ(nav.pickRandomClip(), nullptr);
    }
    nav.setSlots(nullptr);
    EXPECT_EQ(nav.findFirstClip(), nullptr);
    EXPECT_EQ(nav.slotCount(), 0);
}

TEST(ClipSlotNavigatorIndex, TheUniformIndexRejectsTheShortLastBucket)
{
    // n = 1 draws nothing; a power of two takes every draw; otherwise a draw
    // in the last, short bucket is thrown away.
    std::mt19937 a(7);
    std::mt19937 b(7);
    EXPECT_EQ(ClipSlotNavigator::uniformIndex(a, 1), 0u);
    EXPECT_EQ(a(), b());
    for (uint32_t n : {2u, 4u, 1024u}) {
        const uint32_t x = static_cast<uint32_t>(b());
        EXPECT_EQ(ClipSlotNavigator::uniformIndex(a, n), x % n);
    }
    // With n = 3 * 2^30 + 1 about a quarter of the draws fall in the last
    // bucket: each must be skipped.
    const uint32_t n = 3u * (1u << 30) + 1u;
    std::mt19937 ref(11);
    std::mt19937 gen(11);
    for (int i = 0; i < 200; ++i) {
        uint32_t x = 0;
        do
            x = static_cast<uint32_t>(ref());
        while (x / n >= UINT32_MAX / n);
        ASSERT_EQ(ClipSlotNavigator::uniformIndex(gen, n), x % n);
    }
}

// Pearson's statistic of counts against an even spread.
double chiSquared(const std::map<const engine::EngineNode*, int>& counts, int cells, int draws)
{
    const double expected = static_cast<double>(draws) / cells;
    double sum = 0.0;
    for (const auto& [clip, n] : counts)
        sum += (n - expected) * (n - expected) / expected;
    return sum;
}

TEST_F(ClipSlotNavigatorTest, RandomRulesDrawOnlyTheirCandidatesEvenly)
{
    auto col = column({0, 1, -1, 3, 4, -1, 6});
    struct Case {
        const char* rule;
        std::function<engine::EngineNode*()> pick;
        std::vector<int> candidates;
    };
    const std::vector<Case> cases = {
        {"random", [&] { return nav.pickRandomClip(); }, {0, 1, 3, 4, 6}},
        {"other", [&] { return nav.pickOtherClip(c(3)); }, {0, 1, 4, 6}},
        {"random in block", [&] { return nav.pickRandomClipInBlock(c(4)); }, {3, 4}},
        {"other in block", [&] { return nav.pickOtherClipInBlock(c(1)); }, {0}},
        {"first of other block", [&] { return nav.pickFirstClipOfOtherBlock(c(4)); }, {0, 6}},
        {"first of other block from the first", [&] { return nav.pickFirstClipOfOtherBlock(c(1)); }, {3, 6}},
    };
    // The 0.999 quantiles of chi-squared for 1 to 4 degrees of freedom.
    const double limit[] = {0.0, 10.83, 13.82, 16.27, 18.47};
    constexpr int kDraws = 10000;
    for (const Case& k : cases) {
        nav.randomEngine().seed(2024);
        std::map<const engine::EngineNode*, int> counts;
        for (int i : k.candidates)
            counts[c(i)] = 0;
        for (int i = 0; i < kDraws; ++i) {
            engine::EngineNode* got = k.pick();
            ASSERT_TRUE(counts.contains(got)) << k.rule << ": drew a clip that is no candidate";
            ++counts[got];
        }
        const auto cells = static_cast<int>(k.candidates.size());
        if (cells > 1) {
            EXPECT_LT(chiSquared(counts, cells, kDraws), limit[cells - 1]) << k.rule;
        }
    }
}

TEST_F(ClipSlotNavigatorTest, TheSameSeedGivesTheSameChoices)
{
    auto col = column({0, 1, 2, 3, 4, 5, 6});
    std::vector<engine::EngineNode*> first;
    nav.randomEngine().seed(99);
    for (int i = 0; i < 50; ++i)
        first.push_back(nav.pickRandomClip());
    nav.randomEngine().seed(99);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(nav.pickRandomClip(), first[static_cast<size_t>(i)]);
    // In candidate order (i, then down, then up): index 0 is the clip itself.
    std::mt19937 probe(5);
    nav.randomEngine().seed(5);
    const uint32_t k = ClipSlotNavigator::uniformIndex(probe, 7);
    const int expected[] = {3, 2, 1, 0, 4, 5, 6};
    EXPECT_EQ(nav.pickRandomClipInBlock(c(3)), c(expected[k]));
}

} // namespace
