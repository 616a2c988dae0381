// The root generic module node on components built in code: wiring rules,
// converters, the step list, the voice table, the strategies and sleep.
#include "engine/nodes/devices/tests/DeviceGraphRig.h"

#include "engine/nodes/devices/DeviceAtomProcessors.h"
#include "engine/nodes/devices/GraphWiring.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "engine/processors/OutportConverter.h"

#include "base/core/threads/ThreadPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using device_rig::Component;
using device_rig::EventReader;
using device_rig::GainProcessor;
using device_rig::LevelProcessor;
using device_rig::Rig;
using zrv::core::RootGenericModuleNode;
namespace wiring = zrv::core::wiring;

// Reads one sample from either buffer form. A constant buffer holds a single frame, so its stride
// is 0 and the frame index drops out; otherwise samples are interleaved, and frame 3, channel 1 of
// a stereo buffer is element 3 * 2 + 1 = 7.
float sampleAt(const engine::AudioBuffer& buffer, int32_t frame, uint32_t channel)
{
    const int32_t stride = buffer.isConstant() ? 0 : static_cast<int32_t>(buffer.channels);
    return buffer.samples()[frame * stride + static_cast<int32_t>(channel)];
}

// Frame 0 of the processor's first outport. The downcast is unchecked, so outport 0 must be an
// audio port; an event processor may not be passed here.
float outputOf(const engine::Processor& processor, uint32_t channel = 0)
{
    auto& port = *static_cast<engine::AudioOutport*>(const_cast<engine::Processor&>(processor).getOutport(0));
    return sampleAt(*port.buffer(), 0, channel);
}

// The outport an inport reads from, or null when the wiring left it unconnected. The tests compare
// this pointer by identity to tell a direct connection from one through a converter.
engine::Outport* sourceOf(const engine::Processor& processor, uint32_t inport)
{
    return const_cast<engine::Processor&>(processor).getInport(inport)->source();
}

// Compatibility has a direction: 14 feeds 9 but 9 does not feed 14, while 0x8004 and 12 feed each
// other. A mono to stereo pair such as 0 to 1 is not compatible, which is why such connections
// need a converter in the wiring tests below.
TEST(GraphWiring, CompatibleTypesAndConstantsFollowTheTable)
{
    struct Case {
        uint32_t source, destination;
        bool compatible;
    };
    const Case cases[] = {
        {1, 1, true},  {0, 1, false},      {14, 9, true},      {9, 14, false},     {24, 13, true},  {13, 24, false},
        {11, 8, true}, {0x8004, 12, true}, {12, 0x8004, true}, {0x8004, 0, false}, {12, 11, false}, {25, 25, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wiring::compatibleTypes(c.source, c.destination), c.compatible)
            << c.source << " -> " << c.destination;
    for (uint32_t type : {0u, 1u, 2u, 3u, 24u, 25u, wiring::kCustomBoolDiscreteType})
        EXPECT_TRUE(wiring::takesConstant(type)) << type;
    for (uint32_t type : {4u, 8u, 12u, 26u, 29u})
        EXPECT_FALSE(wiring::takesConstant(type)) << type;
}

// Each unconnected inport is served by a constant made in the inport's own type: audio keeps the
// number, a flag turns any nonzero value into 1, and an integer drops the fraction.
TEST(RootModuleWiring, UnconnectedInportsReadTheirUnconnectedValue)
{
    Rig rig;
    Component& gain = rig.add<GainProcessor>({0}, {0});
    Component& flag = rig.add<EventReader>({25}, {});
    Component& number = rig.add<EventReader>({24}, {});
    Component& notes = rig.add<EventReader>({12}, {});
    rig.connect(gain, 0, nullptr, 0, 0.5);
    rig.connect(flag, 0, nullptr, 0, 0.3);
    rig.connect(number, 0, nullptr, 0, -2.7);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    EXPECT_FLOAT_EQ(outputOf(gain.processor()), 1.0f) << "0.5 x 2";
    auto& flagReader = static_cast<EventReader&>(flag.processor());
    EXPECT_EQ(flagReader.value, 1) << "0.3 reads true";
    // The carried-over time marks the value as one that was already in force, not as an event that
    // happens inside this block.
    EXPECT_EQ(flagReader.time, wiring::kCarriedOverTime);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(static_cast<EventReader&>(number.processor()).value, -2) << "truncated";
    EXPECT_EQ(sourceOf(notes.processor(), 0), nullptr) << "a note inport takes no constant";
    // Four inports but three constants, since the note inport gets none.
    EXPECT_EQ(rig.root.getConstantCount(), 3u);
}

// Covers the three voice pairings. Poly to poly connects voice v to voice v, mono to poly shares
// the one source outport among all voices, and poly to mono makes no connection, as no single
// voice could be chosen. The port types match throughout, so any converter here would be an error.
TEST(RootModuleWiring, PolyphonicDestinationsTakeTheirOwnVoice)
{
    Rig rig(4);
    Component& polySource = rig.add<LevelProcessor>({}, {0}, 4);
    Component& polyDestination = rig.add<GainProcessor>({0}, {0}, 4);
    Component& monoDestination = rig.add<GainProcessor>({0}, {0}, 1);
    Component& monoSource = rig.add<LevelProcessor>({}, {0}, 1);
    Component& fedByMono = rig.add<GainProcessor>({0}, {0}, 4);
    rig.connect(polyDestination, 0, &polySource);
    rig.connect(monoDestination, 0, &polySource);
    rig.connect(fedByMono, 0, &monoSource);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(sourceOf(polyDestination.processor(v), 0), polySource.processor(v).getOutport(0)) << v;
        EXPECT_EQ(sourceOf(fedByMono.processor(v), 0), monoSource.processor(0).getOutport(0)) << v;
    }
    EXPECT_EQ(sourceOf(monoDestination.processor(), 0), nullptr);
    EXPECT_EQ(rig.root.getConverterCount(), 0u);
}

// Types 14 and 9 differ but are compatible, so the inport must point at the source's own outport
// with no converter step between them.
TEST(RootModuleWiring, NoteTriggersFeedAFloatEventInportDirectly)
{
    Rig rig;
    Component& source = rig.add<EventReader>({}, {14});
    Component& destination = rig.add<EventReader>({9}, {});
    rig.connect(destination, 0, &source);
    rig.rewire();
    rig.run();
    EXPECT_EQ(sourceOf(destination.processor(), 0), source.processor().getOutport(0));
    EXPECT_EQ(rig.root.getConverterCount(), 0u);
}

// Follows one converter through its life: made for a mono to stereo connection, kept by an
// identical rewiring, dropped when the connection goes, then returned with the next rewire's
// arguments.
TEST(RootModuleWiring, AConverterIsReusedAcrossRewiringsAndErasedWhenUnused)
{
    Rig rig;
    Component& mono = rig.add<LevelProcessor>({}, {0});
    Component& stereo = rig.add<GainProcessor>({1}, {1});
    rig.connect(stereo, 0, &mono);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    ASSERT_EQ(rig.root.getConverterCount(), 1u);
    // Kept as a raw pointer so that the later check can compare identity; an equal but newly built
    // converter would fail it.
    const engine::OutportConverter* converter = rig.root.getConverter(0);
    EXPECT_EQ(converter->source(), mono.processor().getOutport(0));
    EXPECT_EQ(sourceOf(stereo.processor(), 0), const_cast<engine::OutportConverter*>(converter)->getOutport(0));
    // The mono level 0.25 is copied to both channels and doubled by the gain, so the right channel
    // shows 0.5. Reading channel 1 proves the upmix, which channel 0 alone would not.
    EXPECT_FLOAT_EQ(outputOf(stereo.processor(), 1), 0.5f) << "the upmixed level x 2 on the right";
    // The converter runs right after its source.
    ASSERT_EQ(rig.root.getStepCount(), 3u);
    // The steps are source, converter, gain. With the converter anywhere but in the middle, the
    // gain would read a buffer not yet filled for this block.
    EXPECT_EQ(rig.root.getStep(1), const_cast<engine::OutportConverter*>(converter)->processCallback());

    rig.rewire();
    rig.run();
    ASSERT_EQ(rig.root.getConverterCount(), 1u);
    EXPECT_EQ(rig.root.getConverter(0), converter) << "reused";

    // Replaces the connection with the constant 0, after which nothing reads the converter.
    rig.connect(stereo, 0, nullptr, 0, 0.0);
    rig.rewire();
    rig.run();
    EXPECT_EQ(rig.root.getConverterCount(), 0u) << "erased";
    // The erased converter is not freed during the block. It travels in the retired stock of a
    // rewire's arguments, so one more rewire is sent before the returned arguments are examined.
    rig.rewire();
    auto& back = static_cast<zrv::core::RewireArguments&>(*rig.returned.back());
    EXPECT_EQ(back.retired->converters.size(), 1u) << "and handed back to the model thread";
}

// No conversion exists from audio to notes, and a note inport takes no constant either, so the
// inport ends with no source at all.
TEST(RootModuleWiring, AnAudioToEventConnectionStaysUnconnected)
{
    Rig rig;
    Component& audio = rig.add<LevelProcessor>({}, {0});
    Component& events = rig.add<EventReader>({12}, {});
    rig.connect(events, 0, &audio);
    rig.rewire();
    rig.run();
    EXPECT_EQ(sourceOf(events.processor(), 0), nullptr);
    EXPECT_EQ(rig.root.getConverterCount(), 0u);
}

// A source that is never executed would leave a stale buffer, so the wiring treats the connection
// as absent and uses the value given with it: 0.25 x 2 = 0.5. No converter may be made for it,
// although its type would have needed one inside the module.
TEST(RootModuleWiring, ASourceOutsideTheExecutionListFeedsTheUnconnectedValue)
{
    Rig rig;
    Component& stereo = rig.add<GainProcessor>({1}, {1});
    Component stray(1); // a node the module does not execute
    // Built by hand instead of through rig.add, so the node exists but is not among the components
    // the root executes.
    stray.node = std::make_unique<zrv::core::AtomNode>(&stray.owner, nullptr);
    rig.connect(stereo, 0, &stray, 0, 0.25);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    EXPECT_FLOAT_EQ(outputOf(stereo.processor(), 1), 0.5f);
    EXPECT_EQ(rig.root.getConverterCount(), 0u);
}

// Two gains of 2 in series turn 0.25 into 0.5 and then 1.0. The right channel is checked at each
// frame, so a block rendered only in part would fail.
TEST(RootModuleGraph, GainChainRendersItsClosedForm)
{
    Rig rig;
    // The level is static and shared by every LevelProcessor, so it is set here rather than left
    // to whatever an earlier test stored.
    LevelProcessor::level = 0.25f;
    Component& source = rig.add<LevelProcessor>({}, {1});
    Component& gain = rig.add<GainProcessor>({1}, {1});
    Component& output = rig.add<GainProcessor>({1}, {1});
    rig.connect(gain, 0, &source);
    rig.connect(output, 0, &gain);
    rig.makeOutput(output);
    rig.rewire();
    ASSERT_TRUE(rig.run());
    const engine::AudioBuffer* out = rig.output();
    ASSERT_NE(out, nullptr);
    for (int32_t f = 0; f < rig.frames; ++f)
        ASSERT_FLOAT_EQ(sampleAt(*out, f, 1), 1.0f) << f;
}

// The bit follows the atom's own voice count, not the module's: the mono source stays serial in a
// module of four voices, and the last gain is parallel though nothing is connected to it.
TEST(RootModuleGraph, ParallelBitsMarkAtomsOfSeveralVoices)
{
    Rig rig(4);
    rig.add<LevelProcessor>({}, {0}, 1);
    Component& poly = rig.add<GainProcessor>({0}, {0}, 4);
    rig.add<GainProcessor>({0}, {0}, 4);
    rig.connect(poly, 0, nullptr, 0, 1.0);
    rig.rewire();
    rig.run();
    ASSERT_EQ(rig.root.getStepCount(), 3u);
    EXPECT_FALSE(rig.root.isParallelStep(0));
    EXPECT_TRUE(rig.root.isParallelStep(1));
    EXPECT_TRUE(rig.root.isParallelStep(2));
}

// Decibels and seconds arrive in messages and are held as a linear level and a sample count. At 48
// kHz, 2 s becomes 96000 samples, and -120 dB becomes 10^(-120/20) = 1e-6.
TEST(RootModuleMessages, ThresholdTimeoutAndStrategy)
{
    Rig rig;
    rig.root.setSampleRate(48000.0);
    EXPECT_EQ(rig.root.getTimeoutSamples(), 2400) << "0.05 s at 48 kHz";
    // The default threshold of -96 dB is about 1.58e-5 as a linear level.
    EXPECT_FLOAT_EQ(rig.root.getThreshold(), std::pow(10.0f, -96.0f / 20.0f));
    auto threshold = engine::Arguments::makeDouble(-120.0);
    rig.root.handleMessage(RootGenericModuleNode::kThresholdMessage, threshold.get());
    EXPECT_NEAR(rig.root.getThreshold(), 1e-6f, 1e-12f);
    auto timeout = engine::Arguments::makeDouble(2.0);
    rig.root.handleMessage(RootGenericModuleNode::kTimeoutMessage, timeout.get());
    EXPECT_EQ(rig.root.getTimeoutSamples(), 96000);
    auto strategy = engine::Arguments::makeInt(1);
    rig.root.handleMessage(RootGenericModuleNode::kStrategyMessage, strategy.get());
    EXPECT_EQ(rig.root.getStrategy(), RootGenericModuleNode::kParallelVoices);
}

// A plain root module treats these message ids as a programming error and ends the process instead
// of ignoring them.
TEST(RootModuleMessagesDeathTest, DeviceMessagesToAPlainRootModuleEndTheProcess)
{
    // The threadsafe style runs the test binary anew for each death check instead of only forking,
    // so threads of the parent process cannot disturb the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int32_t id : {4, 5, 7}) {
        EXPECT_DEATH(
            {
                Rig rig;
                auto pack = engine::Arguments::makeInt(2);
                rig.root.handleMessage(id, pack.get());
            },
            "Illegal state: bad message id")
            << id;
    }
}

// Runs the sum processor on its own, outside any graph. Inport 1 stays unconnected between two
// connected ones, so the processor has to skip gaps and not stop at the first one.
TEST(DeviceAtomProcessors, TheSumAddsItsConnectedInportsAndIsSilentWithoutAny)
{
    Rig rig; // the silent ports and the block size
    engine::ProcessorDescription description;
    description.inportTypes = engine::PortTypeList(3);
    for (uint32_t i = 0; i < 3; ++i)
        description.inportTypes[i] = 1;
    description.outportTypes = engine::PortTypeList(1);
    description.outportTypes[0] = 1;
    std::unique_ptr<engine::Processor> sum(
        engine::ProcessorCreatorSingleton<zrv::core::SumProcessor>::instance().create(description, {}));
    engine::AudioOutport a(256, 2);
    engine::AudioOutport b(256, 2);
    const float left[2] = {0.25f, -1.0f};
    const float right[2] = {0.5f, 4.0f};
    engine::AudioBuffer::setConstantFrame(*a.buffer(), left);
    engine::AudioBuffer::setConstantFrame(*b.buffer(), right);
    // b per sample, a constant: the sum is per sample.
    b.buffer()->mode = 2;
    for (int32_t f = 0; f < 256; ++f) {
        b.buffer()->samples()[2 * f] = 0.5f + static_cast<float>(f);
        b.buffer()->samples()[2 * f + 1] = 4.0f;
    }
    sum->connectInport(0, &a);
    sum->connectInport(2, &b);
    // The process callback is refreshed once the inports are connected and before it is invoked.
    sum->refreshProcessCallback();
    ASSERT_TRUE(engine::ProcessCallback::invoke(sum->processCallback(), &rig.time));
    const engine::AudioBuffer& out = *static_cast<engine::AudioOutport*>(sum->getOutport(0))->buffer();
    for (int32_t f = 0; f < rig.frames; ++f) {
        // Left is 0.25 + 0.5 + f, so 3.75 at frame 3; right is -1 + 4 = 3 at every frame.
        ASSERT_FLOAT_EQ(sampleAt(out, f, 0), 0.75f + static_cast<float>(f)) << f;
        ASSERT_FLOAT_EQ(sampleAt(out, f, 1), 3.0f) << f;
    }
    // With no inports left, the same output buffer must go from per-sample contents back to
    // constant zero; leftovers of the first sum would show here.
    sum->connectInport(0, nullptr);
    sum->connectInport(2, nullptr);
    engine::ProcessCallback::invoke(sum->processCallback(), &rig.time);
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 0, 0), 0.0f);
    EXPECT_EQ(sampleAt(out, 0, 1), 0.0f);
}

// ---- voices

// Starts (+v+1) and stops (-(v+1)) in a fixed log: the table calls it as
// real-time code.
struct VoiceLog final : zrv::core::VoiceStateTable::Owner {
    void startVoice(int32_t voice) noexcept override { log(voice + 1); }
    void stopVoice(int32_t voice) noexcept override { log(-(voice + 1)); }
    void log(int32_t event) noexcept
    {
        if (count < entries.size())
            entries[count++] = event;
    }
    // Copies into a vector and so allocates; it is meant for the test's checks, not for the
    // table's callbacks.
    std::vector<int32_t> events() const { return {entries.begin(), entries.begin() + count}; }
    std::array<int32_t, 16> entries{};
    size_t count = 0;
};

// State 0 frees a voice and 1 holds it, while 3 marks it released yet keeps it allocated. Only
// moves between free and allocated reach the owner, so releasing voice 2 and holding it again logs
// nothing.
TEST(VoiceStateTable, StatesStartAndStopVoicesInAllocationOrder)
{
    VoiceLog log;
    zrv::core::VoiceStateTable table(log, 4);
    table.setState(2, 1);
    table.setState(0, 1);
    table.setState(2, 3);
    EXPECT_TRUE(table.isReleased(2));
    table.setState(2, 1);
    EXPECT_FALSE(table.isReleased(2));
    // A free voice set straight to released is still allocated and started, which is the 4 in the
    // log.
    table.setState(3, 3);
    table.setState(9, 1); // outside: ignored
    ASSERT_EQ(table.getAllocatedCount(), 3);
    EXPECT_EQ(table.getAllocated(0), 2);
    EXPECT_EQ(table.getAllocated(1), 0);
    EXPECT_EQ(table.getAllocated(2), 3);
    // Freeing voice 0 closes the gap in the list, so voice 3 moves from place 2 to place 1.
    table.setState(0, 0);
    EXPECT_EQ(table.getAllocated(1), 3) << "the others keep their order";
    // Resizing frees what is still allocated, from the end of the list: voice 3 stops first (-4),
    // then voice 2 (-3).
    table.resize(8);
    EXPECT_EQ(table.getAllocatedCount(), 0);
    EXPECT_EQ(table.getVoiceCount(), 8);
    EXPECT_EQ(log.events(), (std::vector<int32_t>{3, 1, 4, -1, -4, -3}));
}

// ---- strategies

// Sixteen voices of two polyphonic gains after a mono source; every voice
// allocated.
struct PolyRig {
    // Each of the three components has one processor per voice, so every voice is an independent
    // chain. That independence lets voices run on different threads without reading each other's
    // buffers.
    explicit PolyRig(int32_t voices = 16) : rig(voices)
    {
        LevelProcessor::level = 0.25f;
        Component& source = rig.add<LevelProcessor>({}, {1}, voices);
        first = &rig.add<GainProcessor>({1}, {1}, voices);
        second = &rig.add<GainProcessor>({1}, {1}, voices);
        rig.connect(*first, 0, &source);
        rig.connect(*second, 0, first);
        rig.rewire();
        for (int32_t v = 0; v < voices; ++v)
            rig.root.voices().setState(v, 1);
    }
    // Voices follow one another, each with its frames of the right channel, so voice v at frame f
    // sits at v * frames + f.
    std::vector<float> outputs() const
    {
        std::vector<float> values;
        for (int32_t v = 0; v < rig.root.getVoiceCount(); ++v) {
            auto& port = *static_cast<engine::AudioOutport*>(second->processor(static_cast<uint32_t>(v)).getOutport(0));
            for (int32_t f = 0; f < rig.frames; ++f)
                values.push_back(sampleAt(*port.buffer(), f, 1));
        }
        return values;
    }
    Rig rig;
    Component* first = nullptr;
    Component* second = nullptr;
};

// Compares the same graph run on one thread and across the pool. The two rigs have run a different
// number of blocks by then, so the match also requires that a block's output does not depend on
// how many came before.
TEST(RootModuleStrategies, ParallelVoicesMatchStraightBitForBit)
{
    base::core::ThreadPool pool(base::core::String("audio"), 4, 3);
    PolyRig straight;
    ASSERT_TRUE(straight.rig.run());
    PolyRig parallel;
    // The pool is declared before the rig that borrows it, so it is destroyed after that rig.
    parallel.rig.root.setWorkerPool(&pool);
    auto strategy = engine::Arguments::makeInt(RootGenericModuleNode::kParallelVoices);
    parallel.rig.root.handleMessage(RootGenericModuleNode::kStrategyMessage, strategy.get());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(parallel.rig.run());
        pool.waitUntilIdle(); // every run the pool owes returned: no section falls back
    }
    ASSERT_TRUE(straight.rig.run());
    const std::vector<float> a = straight.outputs();
    const std::vector<float> b = parallel.outputs();
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than comparing floats: 0 and -0 would differ here, though they
    // are equal as numbers.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // Voice 15 at frame 0: 15.25 * 4 + 4500 = 4561.
    EXPECT_FLOAT_EQ(b[static_cast<size_t>(15 * parallel.rig.frames)], (0.25f + 15.0f) * 4.0f + 4500.0f);
    EXPECT_EQ(parallel.rig.root.getPoolSections(), 20u) << "one section (two steps) per block";
    EXPECT_EQ(parallel.rig.root.getInlineSections(), 0u);
    // Twenty runs in twenty blocks means no voice was skipped and none was run twice by two
    // workers.
    for (int32_t v = 0; v < 16; ++v)
        EXPECT_EQ(static_cast<GainProcessor&>(parallel.second->processor(static_cast<uint32_t>(v))).runs, 20) << v;
}

// At most eight sections of a block go to the pool. A further one is run inline, so the limit
// changes where the work is done and not whether it is done.
TEST(RootModuleStrategies, ANinthSectionInABlockRunsOnTheAudioThread)
{
    base::core::ThreadPool pool(base::core::String("audio"), 4, 3);
    Rig rig(4);
    // Nine runs of parallel steps, each cut off by a mono step.
    std::vector<Component*> poly;
    for (int i = 0; i < 9; ++i) {
        // The mono step cannot join a parallel section, so each pair added here starts a new one.
        rig.add<LevelProcessor>({}, {0}, 1);
        poly.push_back(&rig.add<GainProcessor>({0}, {0}, 4));
    }
    rig.rewire();
    for (int32_t v = 0; v < 4; ++v)
        rig.root.voices().setState(v, 1);
    rig.root.setWorkerPool(&pool);
    auto strategy = engine::Arguments::makeInt(RootGenericModuleNode::kParallelVoices);
    rig.root.handleMessage(RootGenericModuleNode::kStrategyMessage, strategy.get());
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.root.getPoolSections(), 8u);
    EXPECT_EQ(rig.root.getInlineSections(), 1u);
    for (Component* component : poly)
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_EQ(static_cast<GainProcessor&>(component->processor(v)).runs, 1);
}

// Neither case uses the pool even though one is set: a single voice leaves nothing to share out,
// and the parallel components strategy renders as the straight one does.
TEST(RootModuleStrategies, OneAllocatedVoiceAndParallelComponentsRunStraight)
{
    base::core::ThreadPool pool(base::core::String("audio"), 4, 3);
    PolyRig reference;
    reference.rig.run();
    for (int32_t strategyValue : {RootGenericModuleNode::kParallelVoices, RootGenericModuleNode::kParallelComponents}) {
        PolyRig rig;
        rig.rig.root.setWorkerPool(&pool);
        // Frees voices 1 to 15 and leaves voice 0 alone.
        if (strategyValue == RootGenericModuleNode::kParallelVoices) {
            for (int32_t v = 1; v < 16; ++v)
                rig.rig.root.voices().setState(v, 0);
        }
        auto strategy = engine::Arguments::makeInt(strategyValue);
        rig.rig.root.handleMessage(RootGenericModuleNode::kStrategyMessage, strategy.get());
        rig.rig.run();
        EXPECT_EQ(rig.rig.root.getPoolSections(), 0u) << strategyValue;
        // Outputs are compared only here, because in the other case fifteen voices no longer run
        // and their buffers say nothing.
        if (strategyValue == RootGenericModuleNode::kParallelComponents) {
            EXPECT_EQ(rig.outputs(), reference.outputs());
        }
    }
}

// ---- sleep

// A silent effect: a gain of 0 feeding the output, threshold -120 dB.
struct SleepRig {
    // The silence comes from the inport's constant 0, which stays 0 after a gain of 2. The timeout
    // is counted in samples, so 0.01 s at 48 kHz is 480.
    explicit SleepRig(int32_t frames, double timeout) : rig(1, frames)
    {
        GainProcessor::gain = 2.0f;
        Component& gain = rig.add<GainProcessor>({1}, {1});
        rig.connect(gain, 0, nullptr, 0, 0.0);
        rig.makeOutput(gain);
        rig.root.setSampleRate(48000.0);
        auto threshold = engine::Arguments::makeDouble(-120.0);
        rig.root.handleMessage(RootGenericModuleNode::kThresholdMessage, threshold.get());
        auto seconds = engine::Arguments::makeDouble(timeout);
        rig.root.handleMessage(RootGenericModuleNode::kTimeoutMessage, seconds.get());
        rig.rewire();
        input = &rig.components.front()->settings();
    }
    // Blocks until the module drops out; the frames run.
    int64_t framesUntilAsleep(int64_t most)
    {
        int64_t frames = 0;
        while (frames < most && rig.run())
            frames += rig.frames;
        return frames;
    }
    Rig rig;
    zrv::core::ComponentSettingsNode* input = nullptr;
};

TEST(RootModuleSleep, ASilentEffectSleepsAfterItsTimeout)
{
    // Blocks of one frame let the count resolve the timeout to a single sample; with 256 frames it
    // could be off by most of a block.
    SleepRig sleeper(1, 2.0);
    const int64_t frames = sleeper.framesUntilAsleep(200000);
    EXPECT_NEAR(static_cast<double>(frames), 96000.0, 1.0) << "2 s at 48 kHz, within a sample";
    EXPECT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAsleep);
    // An empty callback means there is nothing left to invoke while the module sleeps.
    EXPECT_TRUE(sleeper.rig.root.processCallback().isEmpty());
    EXPECT_FALSE(sleeper.rig.root.isActive());
}

// Each waker gets a fresh module that is already asleep. One block of 256 frames is shorter than
// the 480-sample timeout, so the module must still be running after it.
TEST(RootModuleSleep, WakersBringItBack)
{
    struct Waker {
        const char* name;
        void (*wake)(SleepRig&);
    };
    const Waker wakers[] = {
        {"wake message", [](SleepRig& s) { s.rig.root.handleMessage(RootGenericModuleNode::kWakeMessage, nullptr); }},
        {"threshold off",
         [](SleepRig& s) {
             // A threshold this low switches sleeping off, so the message has to wake a module
             // that already sleeps.
             auto pack = engine::Arguments::makeDouble(-200.0);
             s.rig.root.handleMessage(RootGenericModuleNode::kThresholdMessage, pack.get());
         }},
        {"audio input active", [](SleepRig& s) { s.rig.root.setInputActive(0, true); }},
        {"settings change", [](SleepRig& s) { s.rig.rewire(); }},
    };
    for (const Waker& waker : wakers) {
        SleepRig sleeper(256, 0.01);
        sleeper.framesUntilAsleep(48000);
        ASSERT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAsleep) << waker.name;
        waker.wake(sleeper);
        EXPECT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAwake) << waker.name;
        EXPECT_TRUE(sleeper.rig.run()) << waker.name;
    }
}

// Every ordered comparison with a NaN is false, so a test for a level above the threshold would
// take it for silence. The NaN case pins down that it counts as sound.
TEST(RootModuleSleep, SoundOrANaNKeepsItAwake)
{
    for (double value : {0.5, std::numeric_limits<double>::quiet_NaN()}) {
        SleepRig sleeper(256, 0.01);
        sleeper.rig.connect(*sleeper.rig.components.front(), 0, nullptr, 0, value);
        sleeper.rig.rewire();
        EXPECT_EQ(sleeper.framesUntilAsleep(48000), 48128) << value;
        EXPECT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAwake) << value;
    }
}

// The output is silent in both rigs, so only the allocated voice and the cleared flag can keep
// them running.
TEST(RootModuleSleep, AnAllocatedVoiceOrAModuleThatCannotSleepStaysAwake)
{
    SleepRig voice(256, 0.01);
    voice.rig.root.voices().setState(0, 1);
    EXPECT_EQ(voice.framesUntilAsleep(48000), 48128);
    SleepRig plugin(256, 0.01);
    plugin.rig.root.sleeps = false;
    EXPECT_EQ(plugin.framesUntilAsleep(48000), 48128);
}

// Unlike the other wakers, this request leaves a lasting state: the module wakes and then stays
// awake through any length of silence.
TEST(RootModuleSleep, AContinuousProcessingRequestWakesItAndKeepsItAwakeForGood)
{
    SleepRig sleeper(256, 0.01);
    sleeper.framesUntilAsleep(48000);
    ASSERT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAsleep);
    // A component node inside asks, through the chain of its parents.
    zrv::core::ComponentNode& inside = *sleeper.rig.components.front()->node;
    ASSERT_EQ(inside.getParentContainer(), &sleeper.rig.root);
    inside.requestContinuousProcessing();
    EXPECT_TRUE(sleeper.rig.root.isContinuouslyProcessing());
    EXPECT_EQ(sleeper.rig.root.getSleepState(), RootGenericModuleNode::kAwake);
    EXPECT_TRUE(sleeper.rig.root.isActive());
    EXPECT_EQ(sleeper.framesUntilAsleep(48000), 48128) << "silent, yet it never sleeps again";
}

// Counters are signed and start at 0. An index outside the table, on either side, is ignored when
// writing and reads as 0, so callers need no range check.
TEST(VoiceStateTable, CountersAreKeptPerVoiceInsideTheTable)
{
    struct Owner final : zrv::core::VoiceStateTable::Owner {
        void startVoice(int32_t) noexcept override {}
        void stopVoice(int32_t) noexcept override {}
    } owner;
    zrv::core::VoiceStateTable table(owner, 4);
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(table.getCounter(v), 0);
    table.setCounter(2, -37);
    table.setCounter(3, 1000);
    table.setCounter(4, 5);  // outside: ignored
    table.setCounter(-1, 5); // outside: ignored
    EXPECT_EQ(table.getCounter(2), -37);
    EXPECT_EQ(table.getCounter(3), 1000);
    EXPECT_EQ(table.getCounter(4), 0);
    EXPECT_EQ(table.getCounter(-1), 0);
}

} // namespace
