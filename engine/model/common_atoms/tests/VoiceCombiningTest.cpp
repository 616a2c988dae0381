// The audio voice sum and combiner on the node bench: one processor of V
// voices fed per voice by bench outports, the fake module's voice table
// marked by hand (state, release counter), and what the output and the
// table show: the sum of the active voices, the combiner's linear fade from
// the release sample and the stop at the end of the block it reaches 0,
// true mono, the gate kinds, the fade-out time's bounds, many voices, and
// both outside a module.
#include "VoiceCombiningRig.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace combining_rig;

// Sets up the small object pool once, before the first test runs.
class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
// Registered during static initialization, so it is in place before the tests start. The framework
// takes ownership of the environment; the variable exists just to make the call happen.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// ---- the atoms

TEST(VoiceCombiningAtoms, NameTheirProcessorsAndTheCombinerPostsTheFadeOutTime)
{
    EXPECT_TRUE(
        namesProcessor(commonAtoms()->getAudioVoiceSumAtomClass(), "zrv::common_atoms::AudioVoiceSumProcessor"));
    EXPECT_TRUE(namesProcessor(commonAtoms()->getAudioVoiceCombinerAtomClass(),
                               "zrv::common_atoms::AudioVoiceCombinerProcessor"));
    SmartPtr<ca::AudioVoiceCombinerAtom> atom =
        makeAtom<ca::AudioVoiceCombinerAtom>(commonAtoms()->getAudioVoiceCombinerAtomClass());
    EXPECT_FALSE(atom->isPolyphonic());
    // The recorder takes the node's place on the atom, so whatever the atom posts can be read back
    // without a processor.
    NodeRecorder recorder;
    recorder.standIn(*atom);
    atom->applyFadeOutTime(-7);
    std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::audio_voice_combiner_messages::kFadeOutTimeMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    EXPECT_EQ(static_cast<int32_t>(messages[0].values.at(0)), -7) << "held to its range by the processor";
    atom->applyGateIsAudio(true);
    EXPECT_TRUE(recorder.takeMessages().empty()) << "read when the processor is built";
    EXPECT_TRUE(atom->getGateIsAudio());
    // The recorder is destroyed before the atom, being declared after it, so the atom must let go
    // of it first.
    atom->setNode(nullptr);
}

// ---- the sum

TEST(AudioVoiceSum, OneVoiceIsCopiedWhateverTheTableSays)
{
    NodeBench bench(64, 48000.0, 1);
    Rig rig(bench, 1, Gate::none);
    ASSERT_NE(rig.node, nullptr);
    EXPECT_TRUE(rig.node->hasPolyphonicInput());
    EXPECT_FALSE(rig.node->hasPolyphonicOutput());
    // A ramp rather than a constant shows that samples are copied one by one: frame 63 holds 0.25
    // * 63 = 15.75.
    setFrames(*rig.inputs[0], 64, [](int32_t j, uint32_t) { return 0.25f * static_cast<float>(j); });
    // The voice is off on purpose. With several voices an off voice is left out of the sum, but a
    // single voice passes through without a look at its state.
    ASSERT_EQ(rig.table().getState(0), kOff);
    rig.block();
    EXPECT_FALSE(rig.out().isConstant());
    EXPECT_FLOAT_EQ(rig.at(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(63), 15.75f);
}

TEST(AudioVoiceSum, AddsTheActiveVoicesAndIsZeroWithoutOne)
{
    // Voice v is fed 2^v, that is 1, 2, 4 and 8, so a total tells exactly which voices went into
    // it: 10 can only be voices 1 and 3.
    NodeBench bench(64, 48000.0, 4);
    Rig rig(bench, 4, Gate::none);
    for (int32_t v = 0; v < 4; ++v)
        setConstant(*rig.inputs[static_cast<size_t>(v)], {static_cast<float>(1 << v)});
    rig.block();
    EXPECT_TRUE(rig.out().isConstant());
    EXPECT_FLOAT_EQ(rig.at(0), 0.0f) << "no active voice";

    rig.mark(1, kPlaying);
    rig.mark(3, kReleased);
    rig.block();
    EXPECT_FLOAT_EQ(rig.at(0), 2.0f + 8.0f);
    EXPECT_EQ(rig.table().getState(3), kReleased) << "the sum never changes the table";
}

TEST(VoiceReducerNodes, ConnectInportFeedsEveryVoiceFromOneSource)
{
    NodeBench bench(32, 48000.0, 3);
    Rig rig(bench, 3, Gate::none);
    AudioOutport& shared = bench.audio(1);
    setConstant(shared, {0.5f});
    // connect replaces the source of all three voices, where connectVoice replaces one. The total
    // is 3 * 0.5 = 1.5; had voice 0 alone been switched, the others would still bring 1 each and
    // give 2.5.
    bench.connect(*rig.node, 0, shared);
    for (int32_t v = 0; v < 3; ++v)
        rig.mark(v, kPlaying);
    rig.block();
    EXPECT_FLOAT_EQ(rig.at(0), 1.5f);
    ASSERT_NE(rig.node->reducer(), nullptr);
    EXPECT_EQ(rig.node->reducer()->node(), rig.node);
}

// ---- the combiner

TEST(AudioVoiceCombiner, AReleasedVoiceFadesLinearlyFromItsReleaseSampleAndIsStoppedAtTheEnd)
{
    // At 48 kHz a fade of 10 ms lasts 480 samples. With the release at sample 20 the gain reaches
    // 0 at sample 500, which lies in the block of samples 384 to 511.
    NodeBench bench(128, 48000.0, 2);
    Rig rig(bench, 2, Gate::events, false, 10);
    rig.mark(0, kPlaying);
    rig.mark(1, kPlaying);
    pushBool(*rig.eventGates[1], at(0), true);
    rig.block(); // voice 1 is gated on; voice 0 (gate closed) fades
    // Takes voice 0 out so that voice 1 alone is heard below, and clears the stop list so that it
    // records just the stop under test.
    rig.mark(0, kOff);
    bench.module().stopped.clear();

    // Voice 1 released at sample 20 of the next block: 480 samples of fade.
    rig.mark(1, kReleased, -20);
    std::vector<float> heard;
    int32_t stoppedAfter = -1;
    // Runs until the table shows voice 1 off, six blocks at most, so that a fade that never ends
    // fails the check below instead of looping forever.
    for (int32_t b = 0; b < 6 && stoppedAfter < 0; ++b) {
        rig.block();
        for (int32_t j = 0; j < 128; ++j)
            heard.push_back(rig.at(j));
        if (rig.table().getState(1) == kOff)
            stoppedAfter = b;
    }
    ASSERT_EQ(stoppedAfter, 3) << "the gain reaches 0 at sample 500, in the fourth block";
    for (int32_t n : {0, 19, 20, 140, 260, 380, 499, 500, 511}) {
        // The gain is 1 up to the release, then falls by 1/480 per sample: 0.75 at 140, 0.5 at
        // 260, 0.25 at 380. The clamp covers the samples before the release and after the end.
        const float expected = std::clamp(1.0f - static_cast<float>(n - 20) / 480.0f, 0.0f, 1.0f);
        EXPECT_NEAR(heard[static_cast<size_t>(n)], expected, 1e-4f) << "sample " << n;
    }
    EXPECT_EQ(bench.module().stopped, (std::vector<int32_t>{1}));
    // Stopping the voice also puts its release counter back to 0.
    EXPECT_EQ(rig.table().getCounter(1), 0);
    rig.block();
    EXPECT_TRUE(rig.out().isConstant());
    EXPECT_FLOAT_EQ(rig.at(0), 0.0f) << "no voice left";
}

TEST(AudioVoiceCombiner, TheFadeOutTimeIsHeldToOneToAThousandMilliseconds)
{
    struct Case {
        int32_t ms;
        float samples; // of the whole fade at 48 kHz
    };
    // Times below 1 ms fade over 48 samples and times above 1000 ms over 48000, as if the nearest
    // bound had been given.
    for (const Case c : {Case{0, 48.0f}, Case{-5, 48.0f}, Case{1, 48.0f}, Case{5000, 48000.0f}, Case{20, 960.0f}}) {
        NodeBench bench(64, 48000.0, 1);
        Rig rig(bench, 1, Gate::events, false, 10);
        rig.node->handleMessage(ca::audio_voice_combiner_messages::kFadeOutTimeMessage,
                                engine::Arguments::makeInt(c.ms).get());
        // The processor reports the time as it was sent. The bounds act on the length of the fade,
        // not on the stored value.
        EXPECT_EQ(rig.combinerProcessor()->fadeOutTime(), c.ms);
        rig.mark(0, kReleased, 0);
        rig.block();
        // At sample 32 the gain is 1/3 for a fade of 48 samples, about 0.9667 for 960 and 0.9993
        // for 48000. An unbounded 5000 ms would give 0.9999, which the tolerance still tells
        // apart.
        EXPECT_NEAR(rig.at(32), std::max(0.0f, 1.0f - 32.0f / c.samples), 1e-4f) << c.ms << " ms";
    }
}

TEST(AudioVoiceCombiner, GatesDecideWhichPlayingVoicesFadeOutsideTrueMono)
{
    NodeBench bench(64, 48000.0, 3);
    Rig rig(bench, 3, Gate::audio, true, 1000);
    ASSERT_TRUE(rig.combinerProcessor()->gateIsAudio());
    for (int32_t v = 0; v < 3; ++v)
        rig.mark(v, kPlaying);
    setConstant(*rig.audioGates[0], {1.0f});
    // A gate that is zero for 63 samples and then slightly negative counts as open for the whole
    // block: the size of the sample matters, not its sign.
    setFrames(*rig.audioGates[1], 64, [](int32_t j, uint32_t) { return j == 63 ? -1e-6f : 0.0f; });
    setConstant(*rig.audioGates[2], {1e-8f}); // below 2^-23: closed
    rig.block();
    EXPECT_FLOAT_EQ(rig.combinerProcessor()->fadeGain(0), 1.0f);
    EXPECT_FLOAT_EQ(rig.combinerProcessor()->fadeGain(1), 1.0f);
    EXPECT_LT(rig.combinerProcessor()->fadeGain(2), 1.0f) << "a closed gate fades a playing voice";
    // Two voices at full gain give 2, and the third has fallen to 1 - 63/48000, about 0.9987, by
    // the last sample.
    EXPECT_NEAR(rig.at(63), 2.0f + (1.0f - 63.0f / 48000.0f), 1e-4f);
}

TEST(AudioVoiceCombiner, InTrueMonoOnlyAReleasedVoiceFades)
{
    NodeBench bench(64, 48000.0, 2);
    // Set before the rig is built, so the node and its processor see a true mono module from the
    // start.
    bench.module().trueMono = true;
    Rig rig(bench, 2, Gate::events, false, 1);
    rig.mark(0, kPlaying); // gate never opened
    rig.mark(1, kReleased, 0);
    rig.block();
    EXPECT_NEAR(rig.at(0), 2.0f, 1e-5f);
    // A fade of 1 ms ends at sample 48, inside this block, so voice 1 is already marked off
    // afterwards. Outside true mono, voice 0 would fade as well, because its gate is closed.
    EXPECT_NEAR(rig.at(48), 1.0f, 1e-5f) << "voice 1 has faded out, voice 0 keeps sounding";
    EXPECT_EQ(rig.table().getState(0), kPlaying);
    EXPECT_EQ(rig.table().getState(1), kOff);
}

TEST(AudioVoiceCombiner, BooleanEventGatesOpenByTheirLastEvent)
{
    // The two gates get the same pair of values in opposite order. Voice 0 keeps a gain of exactly
    // 1 even though its gate is closed for the first ten samples, so the last event decides for
    // the whole block.
    NodeBench bench(64, 48000.0, 2);
    Rig rig(bench, 2, Gate::events, false, 1000);
    rig.mark(0, kPlaying);
    rig.mark(1, kPlaying);
    pushBool(*rig.eventGates[0], at(0), false);
    pushBool(*rig.eventGates[0], at(10), true);
    pushBool(*rig.eventGates[1], at(0), true);
    pushBool(*rig.eventGates[1], at(10), false);
    rig.block();
    EXPECT_FLOAT_EQ(rig.combinerProcessor()->fadeGain(0), 1.0f);
    EXPECT_LT(rig.combinerProcessor()->fadeGain(1), 1.0f);
}

TEST(AudioVoiceCombiner, AGatePortOfTheOtherKindReadsClosed)
{
    NodeBench bench(64, 48000.0, 1);
    Rig rig(bench, 1, Gate::events, true, 1000); // audio gates asked, event port given
    rig.mark(0, kPlaying);
    pushBool(*rig.eventGates[0], at(0), true);
    rig.block();
    // The gain falls although an opening event was pushed: the event port is not read as an audio
    // gate, and a gate that cannot be read leaves a playing voice fading.
    EXPECT_LT(rig.combinerProcessor()->fadeGain(0), 1.0f);
}

TEST(AudioVoiceCombiner, FourHundredVoicesFadeAndStopWithinBounds)
{
    constexpr int32_t kVoices = 400;
    NodeBench bench(128, 48000.0, kVoices);
    Rig rig(bench, kVoices, Gate::events, false, 1);
    for (int32_t v = 0; v < kVoices; ++v)
        rig.mark(v, kReleased, 0);
    // The fade lasts 48 samples and the block 128, so all the voices start at full gain, reach 0
    // and are stopped within this one run.
    rig.block();
    // The tolerance is wider here because the rounding of 400 additions can pile up.
    EXPECT_NEAR(rig.at(0), static_cast<float>(kVoices), 1e-2f);
    EXPECT_FLOAT_EQ(rig.at(100), 0.0f);
    EXPECT_EQ(rig.table().getAllocatedCount(), 0) << "every voice stopped";
    EXPECT_EQ(bench.module().stopped.size(), static_cast<size_t>(kVoices));
}

TEST(VoiceReducerNodes, OutsideAModuleTheOutputIsZeroAndTheTableUntouched)
{
    for (const Gate gate : {Gate::none, Gate::events}) {
        NodeBench bench(64, 48000.0, 2);
        Rig rig(bench, 2, gate, false, 1);
        rig.mark(0, kPlaying);
        rig.mark(1, kReleased, 0);
        // Without a parent the node cannot reach the module's voice table, while rig.table() still
        // can. Inside the module voice 1 would fade out within this block and be marked off, so
        // finding it still released shows that nothing was written.
        rig.node->setParent(nullptr);
        rig.block();
        EXPECT_TRUE(rig.out().isConstant());
        EXPECT_FLOAT_EQ(rig.at(0), 0.0f);
        EXPECT_EQ(rig.table().getState(1), kReleased);
        EXPECT_EQ(rig.table().getCounter(1), 0);
    }
}

TEST(AudioVoiceCombiner, ARebuiltProcessorHasNoNodeUntilTheNextConnection)
{
    NodeBench bench(64, 48000.0, 2);
    Rig rig(bench, 2, Gate::events);
    EXPECT_EQ(rig.combinerProcessor()->node(), rig.node);
    std::unique_ptr<engine::ProcessorDescription> description = rig.combiner->describeProcessor();
    auto processors = std::make_unique<engine::ProcessorVector>();
    processors->emplace_back(description->creator->create(*description, {2, 0}));
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    rig.node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
    // Installing a processor set does not link the new processor to its node, so code that runs
    // before the next connection has to expect null here.
    EXPECT_EQ(rig.combinerProcessor()->node(), nullptr);
    // One connection for a single voice is enough to restore the link.
    bench.connectVoice(*rig.node, 0, 1, *rig.inputs[1]);
    EXPECT_EQ(rig.combinerProcessor()->node(), rig.node);
}

} // namespace
