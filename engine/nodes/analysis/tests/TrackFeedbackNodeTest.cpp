// The track feedback node on the node bench: made from its model object,
// publishing its launcher values while the user interface asks for them,
// read back by the user interface's own offsets (packed, little-endian).
#include "engine/nodes/analysis/TrackFeedbackNode.h"

#include "engine/model/core/track/TrackFeedback.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace atom_bench;
namespace layout = standin_shm::layout;
using zrv::core::TrackFeedbackNode;

// One beat in the 32.32 fixed-point positions: kBeat / 2 is half a beat.
constexpr int64_t kBeat = int64_t{1} << 32;

// The record as the user interface reads it: byte by byte, little-endian.
struct Read {
    uint8_t state;
    int32_t playCount;
    float sinceLaunch;
    uint8_t pending;
    float span;
};

// Builds the word from its highest byte down, so the result depends neither on the host's byte
// order nor on the address being aligned. Bytes 05 01 00 00 give 0x105.
uint32_t word(const std::byte* at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(at[i]);
    return v;
}

// The bits are copied, not converted: 0x3FC00000 reads as 1.5.
float floatAt(const std::byte* at)
{
    const uint32_t bits = word(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Read readRecord(const std::byte* d)
{
    return {static_cast<uint8_t>(d[layout::feedbackState]), static_cast<int32_t>(word(d + layout::feedbackPlayCount)),
            floatAt(d + layout::feedbackSinceLaunch), static_cast<uint8_t>(d[layout::feedbackPending]),
            floatAt(d + layout::feedbackSpan)};
}

// The model object, its helper and its node, with or without a record. Without one the helper gets
// no record id and record stays -1. The two extra bytes leave room for a sentinel right behind the
// published fields.
struct Feedback {
    explicit Feedback(NodeBench& bench, bool withRecord = true)
        : atom(bench.object<zrv::core::TrackFeedback>(zrv::core::ZorvaCoreModule::instance()->getTrackFeedbackClass()))
    {
        helper = bench.helper(*atom);
        if (withRecord) {
            record = bench.area().allocate(layout::feedbackBytes + 2);
            helper->applySharedMemoryId(record);
        }
        node = dynamic_cast<TrackFeedbackNode*>(&bench.attach(*atom));
    }
    base::core::SmartPtr<zrv::core::TrackFeedback> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    TrackFeedbackNode* node = nullptr;
};

TEST(TrackFeedbackNode, TheModelObjectMakesTheNodeWithItsValuesZero)
{
    NodeBench bench;
    Feedback f(bench);
    ASSERT_NE(f.node, nullptr);
    // The bench must respect the node's 64-byte alignment when it is made from the model.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f.node) % 64, 0u);
    EXPECT_EQ(f.node->values(), zrv::core::TrackLauncherFeedback{});
}

TEST(TrackFeedbackNode, TheRecordByThePeersOffsets)
{
    NodeBench bench;
    Feedback f(bench);
    ASSERT_NE(f.node, nullptr);
    std::byte* d = bench.area().data(f.record);
    // A sentinel past the record stays.
    d[layout::feedbackBytes] = std::byte{0x5A};
    engine::BlockTimeInfo time;
    time.clear();
    int64_t counts[1] = {10 * kBeat + kBeat / 2};
    time.secondaryPositions = counts;
    // Set far from the per-sample count of 10.5 beats, so that reading the wrong source would
    // show: the clip launched at beat 9 would read 90 instead of 1.5.
    time.secondaryPosition = 99 * kBeat;

    struct Case {
        const char* what;
        zrv::core::TrackLauncherFeedback values;
        Read expected;
    };
    // Values are state, launch position, play count, pending and span. Since launch is 10.5 beats
    // minus the position: 10.5 - 9 = 1.5 and 10.5 - 6.5 = 4. State 0 suppresses the 7.5 that beat
    // 3 would give, and 0x102 is cut to its low byte, 2.
    const Case cases[] = {
        {"nothing launched: 0.0 whatever the position", {0, 3 * kBeat, 7, false, 0}, {0, 7, 0.0f, 0, 0.0f}},
        {"a clip plays: 1.5 x 2^32 reads 1.5", {1, 9 * kBeat, 2, true, 3 * kBeat + kBeat / 4}, {1, 2, 1.5f, 1, 3.25f}},
        {"recording: beats since it started", {2, 6 * kBeat + kBeat / 2, 0, false, 0}, {2, 0, 4.0f, 0, 0.0f}},
        {"the state's low byte, a negative count", {0x102, 10 * kBeat, -1, false, -kBeat}, {2, -1, 0.5f, 0, -1.0f}},
    };
    for (const Case& k : cases) {
        f.node->values() = k.values;
        // The same node and record serve all cases, so each publish must overwrite every field,
        // zeros included.
        f.node->publish(&time);
        const Read r = readRecord(d);
        EXPECT_EQ(r.state, k.expected.state) << k.what;
        EXPECT_EQ(r.playCount, k.expected.playCount) << k.what;
        EXPECT_EQ(r.sinceLaunch, k.expected.sinceLaunch) << k.what;
        EXPECT_EQ(r.pending, k.expected.pending) << k.what;
        EXPECT_EQ(r.span, k.expected.span) << k.what;
    }
    EXPECT_EQ(d[layout::feedbackBytes], std::byte{0x5A});
    // Without per-sample counts the block's count is c.
    time.secondaryPositions = nullptr;
    f.node->values() = {1, 98 * kBeat, 0, false, 0};
    f.node->publish(&time);
    // 99 - 98 = 1 beat, now taken from the block's own position.
    EXPECT_EQ(readRecord(d).sinceLaunch, 1.0f);
}

TEST(TrackFeedbackNode, ItRunsWhileAskedAndWritesNothingWithoutARecord)
{
    NodeBench bench;
    // No record was applied, so the run has nowhere to write. The callback must still be there and
    // get through the block.
    Feedback unresolved(bench, false);
    ASSERT_NE(unresolved.node, nullptr);
    unresolved.node->values() = {1, 0, 5, true, kBeat};
    EXPECT_TRUE(bench.run(*unresolved.node)) << "a callback while shouldUpdate is set";

    Feedback f(bench);
    f.node->values() = {1, 0, 5, true, kBeat};
    EXPECT_TRUE(bench.run(*f.node));
    EXPECT_EQ(readRecord(bench.area().data(f.record)).playCount, 5);
    EXPECT_EQ(readRecord(bench.area().data(f.record)).span, 1.0f);

    // Switching the request off takes the callback away, so the new count of 6 never reaches the
    // record and the reader still sees 5.
    f.helper->applyShouldBeUpdatedByEngine(false);
    f.node->values().playCount = 6;
    EXPECT_FALSE(bench.run(*f.node)) << "no callback once the user interface stops asking";
    EXPECT_EQ(readRecord(bench.area().data(f.record)).playCount, 5);
}

} // namespace
