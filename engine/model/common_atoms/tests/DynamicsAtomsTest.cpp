// The envelope and dynamics atoms' engine classes: the processor each names,
// and the gain computers' node on the node bench: the helper's node taken or
// made, the levels published into the helper's record only in analysis
// blocks while the user interface asks, (0, 0) on deactivate, and a node
// without a helper that publishes nothing.
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"
#include "engine/model/common_atoms/dynamics/DynamicsGainComputerAtom.h"
#include "engine/model/common_atoms/dynamics/GateGainComputerAtom.h"
#include "engine/model/common_atoms/dynamics/TransferFunctionAtomNode.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "zorva_common_atoms/AhdsrAtomClass.h"
#include "zorva_common_atoms/AnalogAdsrAtomClass.h"
#include "zorva_common_atoms/DynamicsGainComputerAtomClass.h"
#include "zorva_common_atoms/ExponentialDecayAtomClass.h"
#include "zorva_common_atoms/FeedbackCompressorAtomClass.h"
#include "zorva_common_atoms/GainDetectorAtomClass.h"
#include "zorva_common_atoms/GateGainComputerAtomClass.h"
#include "zorva_common_atoms/LimiterGainComputerAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

TEST(DynamicsAtoms, EachNamesItsProcessor)
{
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getAhdsrAtomClass(), "zrv::common_atoms::AhdsrAtomProcessor"},
        {commonAtoms()->getAnalogAdsrAtomClass(), "engine::AnalogAdsrProcessor"},
        {commonAtoms()->getExponentialDecayAtomClass(), "zrv::common_atoms::ExponentialDecayAtomProcessor"},
        {commonAtoms()->getDynamicsGainComputerAtomClass(), "zrv::common_atoms::DynamicsGainComputerAtomProcessor"},
        {commonAtoms()->getGateGainComputerAtomClass(), "zrv::common_atoms::GateGainComputerAtomProcessor"},
        {commonAtoms()->getLimiterGainComputerAtomClass(), "zrv::common_atoms::LimiterGainComputerAtomProcessor"},
        {commonAtoms()->getGainDetectorAtomClass(), "zrv::common_atoms::GainDetectorAtomProcessor"},
        {commonAtoms()->getFeedbackCompressorAtomClass(), "zrv::common_atoms::FeedbackCompressorAtomProcessor"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
}

// A soft-knee atom with seven mono inports fed by constant sources and a
// gain outport.
struct KneeAtom {
    KneeAtom(NodeBench& bench, bool withHelper, uint32_t recordBytes = 8)
        : atom(bench.object<ca::DynamicsGainComputerAtom>(commonAtoms()->getDynamicsGainComputerAtomClass()))
    {
        atom->applyChannelCount(zrv::core::ChannelCount::mono());
        for (int i = 0; i < 7; ++i)
            addInPort(*atom, coreModule()->getAudioPortClass());
        addOutPort(*atom, coreModule()->getAudioPortClass());
        if (withHelper) {
            helper = bench.helper(*atom);
            record = bench.area().allocate(recordBytes);
            helper->applySharedMemoryId(record);
        }
        node = dynamic_cast<ca::TransferFunctionAtomAtomNode*>(&bench.attach(*atom));
        level = &bench.audio(1);
        bench.connect(*node, 0, *level);
        const float settings[6] = {-40.0f, 1.0f, 0.0f, -10.0f, 0.5f, 0.0f};
        for (uint32_t i = 0; i < 6; ++i) {
            AudioOutport& control = bench.audio(1);
            setConstant(control, {settings[i]});
            bench.connect(*node, i + 1, control);
        }
    }
    // The block's levels: a ramp from low to high over the whole groups,
    // beyond them a level outside both.
    void feed(NodeBench& bench, float low, float high, int32_t frames)
    {
        const int32_t whole = frames & ~3;
        setFrames(*level, frames, [=](int32_t j, uint32_t) {
            return j >= whole ? 50.0f : low + (high - low) * static_cast<float>(j) / static_cast<float>(whole - 1);
        });
        (void)bench;
    }
    float published(NodeBench& bench, size_t index) const { return bench.area().loadFloat(record, index * 4); }

    SmartPtr<ca::DynamicsGainComputerAtom> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    ca::TransferFunctionAtomAtomNode* node = nullptr;
    AudioOutport* level = nullptr;
};

TEST(DynamicsAtoms, TheNodeMakesTheHelpersNodeAndIsItsParent)
{
    NodeBench bench(64);
    KneeAtom knee(bench, true);
    ASSERT_NE(knee.node, nullptr);
    zrv::core::EngineSharedMemoryHelperNode* helperNode = knee.node->helperNode();
    ASSERT_NE(helperNode, nullptr);
    EXPECT_EQ(knee.helper->getNode(), helperNode);
    EXPECT_EQ(helperNode->getParent(), knee.node);
    EXPECT_EQ(helperNode->forwardMessageId(), 0);
    EXPECT_TRUE(helperNode->shouldUpdate());
    ASSERT_NE(dynamic_cast<ca::DynamicsGainComputerAtomProcessor*>(knee.node->getProcessor(0)), nullptr);
}

TEST(DynamicsAtoms, ANodeUnregistersTheHelpersNodeItMadeAndDetachesFromOneItTook)
{
    NodeBench bench(64);
    SmartPtr<ca::DynamicsGainComputerAtom> atom =
        bench.object<ca::DynamicsGainComputerAtom>(commonAtoms()->getDynamicsGainComputerAtomClass());
    zrv::core::EngineSharedMemoryHelper* helper = bench.helper(*atom);
    {
        const std::unique_ptr<ca::TransferFunctionAtomAtomNode> made(new ca::TransferFunctionAtomAtomNode(*atom));
        ASSERT_NE(made->helperNode(), nullptr);
        EXPECT_EQ(helper->getNode(), made->helperNode());
    }
    EXPECT_EQ(helper->getNode(), nullptr) << "a later node makes its own";

    engine::EngineNode* own = helper->provideNode();
    ASSERT_NE(own, nullptr);
    {
        const std::unique_ptr<ca::TransferFunctionAtomAtomNode> took(new ca::TransferFunctionAtomAtomNode(*atom));
        EXPECT_EQ(took->helperNode(), own);
        EXPECT_EQ(own->getParent(), took.get());
    }
    EXPECT_EQ(helper->getNode(), own) << "the helper keeps its own node";
    EXPECT_EQ(own->getParent(), nullptr);
}

TEST(DynamicsAtoms, LevelsArePublishedInAnalysisBlocksWhileAskedAndClearedOnDeactivate)
{
    NodeBench bench(64);
    KneeAtom knee(bench, true);
    knee.feed(bench, -30.0f, -12.0f, 62); // 60 frames in whole groups
    ASSERT_TRUE(bench.run(*knee.node, 62, false));
    EXPECT_EQ(knee.published(bench, 0), 0.0f) << "not an analysis block";
    EXPECT_EQ(knee.published(bench, 1), 0.0f);

    bench.beginBlock();
    knee.feed(bench, -20.0f, -5.0f, 64);
    ASSERT_TRUE(bench.run(*knee.node, 64, true));
    EXPECT_EQ(knee.published(bench, 0), -30.0f) << "both blocks gathered";
    EXPECT_EQ(knee.published(bench, 1), -5.0f);

    bench.beginBlock();
    knee.feed(bench, -25.0f, -24.0f, 64);
    ASSERT_TRUE(bench.run(*knee.node, 64, true));
    EXPECT_EQ(knee.published(bench, 0), -25.0f) << "restarted after publishing";
    EXPECT_EQ(knee.published(bench, 1), -24.0f);

    knee.helper->applyShouldBeUpdatedByEngine(false);
    bench.beginBlock();
    knee.feed(bench, -60.0f, 0.0f, 64);
    ASSERT_TRUE(bench.run(*knee.node, 64, true));
    EXPECT_EQ(knee.published(bench, 0), -25.0f) << "not asked: nothing written";

    knee.helper->applyShouldBeUpdatedByEngine(true);
    bench.beginBlock();
    knee.feed(bench, -8.0f, -7.0f, 64);
    ASSERT_TRUE(bench.run(*knee.node, 64, true));
    EXPECT_EQ(knee.published(bench, 0), -8.0f) << "the unasked block's levels were dropped";
    EXPECT_EQ(knee.published(bench, 1), -7.0f);

    bench.module().states[0] = FakeModule::VoiceState::playing; // the node deactivates playing voices
    knee.node->deactivate();
    EXPECT_EQ(knee.published(bench, 0), 0.0f);
    EXPECT_EQ(knee.published(bench, 1), 0.0f);
}

TEST(DynamicsAtoms, WithoutAHelperOrWithATooSmallRecordNothingIsPublished)
{
    NodeBench bench(64);
    KneeAtom bare(bench, false);
    ASSERT_NE(bare.node, nullptr);
    EXPECT_EQ(bare.node->helperNode(), nullptr);
    bare.feed(bench, -30.0f, -10.0f, 64);
    ASSERT_TRUE(bench.run(*bare.node, 64, true));
    bench.module().states[0] = FakeModule::VoiceState::playing;
    bare.node->deactivate();

    KneeAtom small(bench, true, 4);
    small.feed(bench, -30.0f, -10.0f, 64);
    ASSERT_TRUE(bench.run(*small.node, 64, true));
    EXPECT_EQ(small.published(bench, 0), 0.0f);
}

TEST(DynamicsAtoms, TheGateComputerPassesAudio)
{
    NodeBench bench(64);
    SmartPtr<ca::GateGainComputerAtom> gate =
        bench.object<ca::GateGainComputerAtom>(commonAtoms()->getGateGainComputerAtomClass());
    gate->applyChannelCount(zrv::core::ChannelCount::mono());
    addInPort(*gate, coreModule()->getAudioPortClass());
    addOutPort(*gate, coreModule()->getAudioPortClass());
    auto* node = dynamic_cast<ca::TransferFunctionAtomAtomNode*>(&bench.attach(*gate));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->helperNode(), nullptr);
    bench.connect(*node, 0, bench.audio(1));
    bench.run(*node);
    const AudioBuffer* out = resolve(node->getOutport(0));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->isConstant());
    EXPECT_EQ(sampleAt(*out, 0, 0), 1.0f);
}

} // namespace
