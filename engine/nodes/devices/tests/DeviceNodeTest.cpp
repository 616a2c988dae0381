// The device node made from a native device on the node bench, with test
// contents: the wet and dry paths, the bypass crossfade against the fading
// switcher's own curve, the dry delays, the run rules, the note releases and
// the activity word.
#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/processors/ProcessorSupport.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

class DeviceNodeTest : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

TEST_F(DeviceNodeTest, AnEnabledDeviceOutputsItsContentsAndItsFlagsChooseItsOutports)
{
    NodeBench bench;
    Device audio(bench, true, false, 0, true, 2.0f, 0.5f);
    DeviceNode& node = audio.attach(bench);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node.connectInport(0, &in);
    ASSERT_TRUE(bench.run(node));
    EXPECT_EQ(audio.contents->runs, 1);
    EXPECT_EQ(left(node.getOutport(0), 4), (std::vector<float>{2.5f, 2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(node.getOutport(1), nullptr) << "no note output, no dry note delay";
    EXPECT_EQ(node.audioOutputSource() != nullptr ? 1 : 0, 0) << "the test device has no output source object";

    Device neither(bench, false, false);
    DeviceNode& silent = neither.attach(bench);
    EXPECT_EQ(silent.getOutport(0), nullptr);
    EXPECT_EQ(silent.getOutport(1), nullptr);
    bench.run(silent);
    bench.run(silent);
    EXPECT_EQ(neither.contents->runs, 0) << "a device with no output flag never runs its contents";
    EXPECT_FALSE(neither.contents->isActive());
}

TEST_F(DeviceNodeTest, DisablingCrossfadesOnTheSwitchersCurveThenDeactivatesTheContents)
{
    NodeBench bench;
    Device d(bench, true, false, 0, true, 2.0f, 0.0f);
    DeviceNode& node = d.attach(bench);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node.connectInport(0, &in);
    node.setInputPresence(true, false); // as the chain says: audio at the input
    bench.run(node);
    bench.run(node);

    d.setEnabled(false);
    std::vector<float> got;
    for (int block = 0; block < 3; ++block) {
        bench.run(node);
        for (float v : left(node.getOutport(0), 256))
            got.push_back(v);
    }
    // The reference: the same switcher class, dry 1.0 and wet 2.0.
    const std::vector<float> expected = referenceDisableFade(bench, 1.0f, 2.0f, 3);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_FLOAT_EQ(got[i], expected[i]) << "sample " << i;
    EXPECT_GT(got[478], 1.0f) << "still fading at sample 478";
    EXPECT_FLOAT_EQ(got[479], 1.0f) << "480 samples of fade at 48 kHz: dry from sample 479 on";
    const int32_t runs = d.contents->runs;
    bench.run(node);
    bench.run(node);
    EXPECT_FALSE(d.contents->isActive()) << "the crossfade reached the dry side";
    EXPECT_LE(d.contents->runs, runs + 1);
}

TEST_F(DeviceNodeTest, TheDryPathIsDelayedByTheContentsDelay)
{
    constexpr int32_t kDelay = 37;
    NodeBench bench;
    Device d(bench, true, false, kDelay, true, 1.0f, 0.0f);
    d.enabled->setValueRaw(false);
    DeviceNode& node = d.attach(bench);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(0, &in);
    node.connectInport(1, &notes);
    node.setInputPresence(true, true);
    ASSERT_NE(node.getOutport(1), nullptr) << "a dry note delay passes notes";
    fill(in, 256, 0.0f);
    in.buffer()->samples()[0] = 1.0f;
    in.buffer()->samples()[1] = 1.0f;
    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.5f);
    ASSERT_TRUE(bench.run(node));
    const std::vector<float> out = left(node.getOutport(0), 256);
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(i)], i == kDelay ? 1.0f : 0.0f) << "sample " << i;
    const std::vector<Note> passed = notesAt(node.getOutport(1));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].time, kDelay * 256);
    EXPECT_EQ(passed[0].key, 60);
}

TEST_F(DeviceNodeTest, DisablingAnInstrumentReleasesTheNotesThatReachedIt)
{
    NodeBench bench;
    Device d(bench, true, true);
    DeviceNode& node = d.attach(bench);
    engine::EventOutport& notes = bench.events(12);
    node.connectInport(1, &notes);
    node.setInputPresence(false, true);
    pushNote(notes, 0, NoteEvent::NOTE_ON, 64, 0.8f);
    bench.run(node);
    ASSERT_EQ(d.contents->heard.size(), 1u);
    EXPECT_TRUE(node.holdsNotes());
    clearNotes(notes);
    d.contents->heard.clear();
    d.setEnabled(false);
    bench.run(node);
    // The input note mute cut the held key on its way to the contents; the
    // note switch cut it on the output.
    ASSERT_FALSE(d.contents->heard.empty());
    EXPECT_EQ(d.contents->heard[0].eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(d.contents->heard[0].key, 64);
    bool cut = false;
    for (const Note& e : notesAt(node.getOutport(1)))
        cut = cut || (e.eventType == NoteEvent::NOTE_OFF && e.key == 64);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(node.holdsNotes());
}

TEST_F(DeviceNodeTest, WithoutContentsOnlyTheDryPathRuns)
{
    NodeBench bench;
    Device d(bench, true, true, 0, false);
    DeviceNode& node = d.attach(bench);
    EXPECT_EQ(node.contents(), nullptr);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 0.25f);
    node.connectInport(0, &in);
    node.connectInport(1, &notes);
    pushNote(notes, 3, NoteEvent::NOTE_ON, 50, 1.0f);
    ASSERT_TRUE(bench.run(node)) << "the dry path needs the block";
    EXPECT_EQ(left(node.getOutport(0), 2), (std::vector<float>{0.25f, 0.25f}));
    const std::vector<Note> passed = notesAt(node.getOutport(1));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].key, 50);
}

TEST_F(DeviceNodeTest, TheActivityWordFollowsActivation)
{
    NodeBench bench;
    Device d(bench, true, false);
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    const int32_t record = bench.area().allocate(4);
    helper->setShouldBeUpdatedByEngineRaw(true);
    helper->setSharedMemoryIdRaw(record);
    d.model->setEngineSharedMemoryHelperRaw(helper.get());
    DeviceNode& node = d.attach(bench);
    bench.run(node);
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 1);
    d.model->applyEffectiveActive(false);
    EXPECT_FALSE(node.isActive());
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 0);
    EXPECT_FALSE(d.contents->isActive());
    d.model->applyEffectiveActive(true);
    EXPECT_TRUE(node.isActive());
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 1);
}

TEST_F(DeviceNodeTest, TheModelsMessagesReachTheNode)
{
    NodeBench bench;
    Device d(bench, false, false);
    DeviceNode& node = d.attach(bench);
    d.model->applyHasAudioOutput(true);
    EXPECT_TRUE(node.hasAudioOutput());
    EXPECT_NE(node.getOutport(0), nullptr);
    d.model->applyHasNoteOutput(true);
    EXPECT_NE(node.getOutport(1), nullptr);
    d.model->applyDeviceContentsDelay(-5);
    EXPECT_EQ(node.dryDelay(), 0) << "held to 0";
    d.model->applyDeviceContentsDelay(64);
    EXPECT_EQ(node.dryDelay(), 64);
    node.reset();
    EXPECT_EQ(d.contents->resets, 1);
}

} // namespace
