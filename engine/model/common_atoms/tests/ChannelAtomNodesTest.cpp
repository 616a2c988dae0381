// The channel atoms' processors inside the generic atom node: oversampled
// blocks, messages to every voice in voice order, readiness with an event
// inport that must be connected, and processors replaced between blocks.
#include "engine/model/common_atoms/ChannelAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/AtomNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace atom_bench;
using zrv::common_atoms::MultiplexerAtomProcessor;
using zrv::common_atoms::MuteAtomProcessor;
using zrv::common_atoms::VelocityAmpMultiplierAtomProcessor;

// The model side of a node, as a description and a voice count.
class Factory final : public AtomProcessorFactory {
public:
    Factory(DescriptionBuilder builder, int32_t voices) : mBuilder(std::move(builder)), mVoices(voices) {}
    std::unique_ptr<ProcessorDescription> describeProcessor() override
    {
        // Built from the same builder as the processors, so the description and the processors of
        // one factory agree on their ports.
        return std::make_unique<ProcessorDescription>(mBuilder.build());
    }
    std::unique_ptr<ProcessorVector> createProcessors() override
    {
        // Each call makes a new set, with the processor for voice v at index v. The node takes
        // over the vector, so nothing made here is shared between calls.
        auto processors = std::make_unique<ProcessorVector>();
        for (int32_t v = 0; v < mVoices; ++v)
            processors->push_back(mBuilder.makeProcessor(VoiceInfo{mVoices, v}));
        return processors;
    }
    bool wantsProcessor() const override { return true; }

private:
    DescriptionBuilder mBuilder;
    int32_t mVoices;
};

TEST(ChannelAtomNodes, OversampledProcessorsSeeTheOversampledBlock)
{
    AtomBench bench(64);
    Factory factory(DescriptionBuilder().in(0).in(0).in(0).out(0).shift(2).creator(
                        &ProcessorCreatorSingleton<VelocityAmpMultiplierAtomProcessor>::instance()),
                    1);
    // The node is given a plain pointer to the factory, so the factory is declared first and
    // outlives it.
    zrv::core::AtomNode node(nullptr, &factory);
    node.initialize();
    const AudioBuffer& out = *resolve(node.getOutport(0));
    EXPECT_EQ(out.frameCapacity, 4 * 64) << "the outport holds four engine blocks";

    // The sources hold 256 frames, four times the bench's block of 64, because the processor reads
    // its inports at the oversampled length.
    AudioOutport& signal = bench.audio(1, 256);
    AudioOutport& velocity = bench.audio(1, 256);
    AudioOutport& range = bench.audio(1, 256);
    setConstant(signal, {1.0f});
    setFrames(velocity, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 255.0f; });
    setConstant(range, {20.0f});
    node.connectInport(0, &signal);
    node.connectInport(1, &velocity);
    node.connectInport(2, &range);
    node.refreshProcessCallback();
    // A shift of 2 means four times the frames, matching the shift in the description.
    bench.time().oversampled(2);
    ASSERT_TRUE(bench.run(node));
    // With a range of 20 dB the gain is 10 to the power of velocity minus 1. Frame 100 gives about
    // 0.247 and frame 255 gives 1. Frames past 63 show that the whole oversampled block was
    // computed.
    for (int32_t i : {0, 100, 255})
        EXPECT_NEAR(sampleAt(*resolve(node.getOutport(0)), i, 0), std::pow(10.0f, i / 255.0f - 1.0f), 1e-5f)
            << "frame " << i << " of the four-times block";
}

TEST(ChannelAtomNodes, AMessageReachesEveryVoice)
{
    AtomBench bench(32);
    FakeModule module(8);
    Factory factory(
        DescriptionBuilder().in(1).in(25).out(1).creator(&ProcessorCreatorSingleton<MuteAtomProcessor>::instance()), 8);
    zrv::core::AtomNode node(nullptr, &factory);
    module.adopt(node);
    // Set before initialize(), so that the node has one processor per voice when the count is
    // checked.
    node.setVoiceCount(8);
    node.initialize();
    ASSERT_EQ(node.getProcessorCount(), 8u);
    // Each voice's gate: true; inverted voices pass, the others mute.
    std::vector<EventOutport*> gates;
    AudioOutport& signal = bench.audio(2);
    setConstant(signal, {1.0f, 1.0f});
    for (uint32_t v = 0; v < 8; ++v) {
        gates.push_back(&bench.events(25));
        pushBool(*gates.back(), 0, true);
        node.connectVoiceInport(0, v, &signal);
        node.connectVoiceInport(1, v, gates.back());
        module.states[v] = FakeModule::VoiceState::playing;
    }
    // One message to the node has to reach all eight processors. The argument is a temporary that
    // lives until the end of this statement, so it must be used up during the call.
    node.handleMessage(MuteAtomProcessor::kInvertMessage, Arguments::makeBool(true).get());
    for (uint32_t v = 0; v < 8; ++v)
        EXPECT_TRUE(static_cast<MuteAtomProcessor*>(node.getProcessor(v))->isInverted()) << "voice " << v;
    bench.beginBlock(); // the gates hold true from an earlier block
    ASSERT_TRUE(bench.run(node));
    // A true gate mutes unless the processor is inverted, so 1.0 here needs both the message and
    // the voice's own gate to have arrived.
    for (uint32_t v = 0; v < 8; ++v)
        EXPECT_EQ(sampleAt(*resolve(node.getVoiceOutport(0, v)), 5, 1), 1.0f) << "voice " << v;
}

TEST(ChannelAtomNodes, AnUnconnectedEventInportKeepsTheNodeFromRunning)
{
    AtomBench bench(32);
    // Selector events of code 13 arrive on an event inport, which must be
    // connected; audio inports may stay unconnected.
    Factory factory(DescriptionBuilder().in(13).in(0, 2).out(0).creator(
                        &ProcessorCreatorSingleton<MultiplexerAtomProcessor>::instance()),
                    1);
    zrv::core::AtomNode node(nullptr, &factory);
    node.initialize();
    AudioOutport& a = bench.audio(1);
    // Connecting an audio input alone does not help. The second audio input stays unconnected to
    // the end, and the node still becomes ready once the selector is there.
    node.connectInport(1, &a);
    EXPECT_FALSE(node.isReady());
    EXPECT_TRUE(node.getProcessCallback().isEmpty()) << "does not run at all";
    EventOutport& selector = bench.events(13);
    node.connectInport(0, &selector);
    EXPECT_TRUE(node.isReady());
    EXPECT_FALSE(node.getProcessCallback().isEmpty());
}

TEST(ChannelAtomNodes, ANewSetReplacesEveryProcessorBetweenBlocks)
{
    AtomBench bench(16);
    FakeModule module(4);
    Factory factory(
        DescriptionBuilder().in(1).in(25).out(1).creator(&ProcessorCreatorSingleton<MuteAtomProcessor>::instance()), 4);
    zrv::core::AtomNode node(nullptr, &factory);
    module.adopt(node);
    node.setVoiceCount(4);
    node.initialize();
    std::vector<Processor*> before;
    for (uint32_t v = 0; v < 4; ++v)
        before.push_back(node.getProcessor(v));
    // Counted before the exchange: replacing four processors must cost one install, not one per
    // voice.
    const int32_t installs = module.installs;

    Factory wider(
        DescriptionBuilder().in(3).in(25).out(3).creator(&ProcessorCreatorSingleton<MuteAtomProcessor>::instance()), 4);
    // The description and its processors travel together, since the new set has eight channels
    // where the old had two. The pack stays on the stack and owns the old processors after the
    // call.
    engine::ProcessorSetArguments set(wider.describeProcessor(), wider.createProcessors());
    node.handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
    EXPECT_EQ(module.installs, installs + 1);
    for (uint32_t v = 0; v < 4; ++v) {
        // The old processors are still alive in the pack, so a new one cannot sit at a reused
        // address and make this comparison misleading.
        EXPECT_NE(node.getProcessor(v), before[v]) << "voice " << v;
        EXPECT_EQ(set.processors->at(v).get(), before[v]) << "the old set goes back in the pack";
        EXPECT_EQ(resolve(node.getVoiceOutport(0, v))->channels, 8u);
    }
}

} // namespace
