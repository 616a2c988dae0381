// The atom bench itself: descriptions, the time record with its transport
// history, sources and event makers, the block-size runner, the node-manager
// recorder, the fake module, the shared-memory slot and the FTZ/DAZ scope.
#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/AtomSystem.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/FixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace atom_bench;

// Out = in x 2, per sample or constant; with `perBlock` it also adds the
// frame count / 1000 of the block it runs in, so it depends on block size.
class alignas(64) Doubler final : public DynamicPortsProcessor {
public:
    explicit Doubler(const ProcessorDescription& description) { setup(description); }
    void handleMessage(int32_t id, Arguments* arguments) noexcept override
    {
        if (id == 7 && arguments != nullptr)
            perBlock = arguments->getBool(0);
    }
    ProcessCallback getProcessCallback() noexcept override { return ProcessCallback::make<&Doubler::process>(this); }
    void process(BlockTimeInfo* time) noexcept
    {
        // A description without inports is allowed: the input then counts as silence, which the
        // fake module test relies on.
        const AudioBuffer* in = getInportCount() > 0 ? static_cast<AudioInport*>(getInport(0))->buffer() : nullptr;
        AudioBuffer& out = *static_cast<AudioBuffer*>(getOutport(0)->ownBuffer());
        out.mode = 1;
        // An input of 2 gives 4. With perBlock set, a block of 64 frames gives 4.064 and one of 7
        // frames 4.007, which is the dependence the runner test needs.
        for (int32_t i = 0; i < time->frames; ++i)
            out.samples()[i] = (in != nullptr ? sampleAt(*in, i, 0) : 0.0f) * 2.0f +
                               (perBlock ? static_cast<float>(time->frames) / 1000.0f : 0.0f);
        // Doubles as proof that the processor ran, since it stays null until the first block. It
        // is a pointer and not a copy, so its fields must be read while the bench and its time
        // record live.
        lastTime = time;
    }
    bool perBlock = false;
    BlockTimeInfo* lastTime = nullptr;
};

TEST(AtomBench, DescriptionsCarryCodesShiftAndCreator)
{
    AtomBench bench(32);
    // The second argument of in() is a count: one port of code 0 and two of code 25 make three
    // inports, and index 2 is the last of them.
    const ProcessorDescription d = DescriptionBuilder().in(0).in(25, 2).out(audioCode(4)).shift(2).build();
    ASSERT_EQ(d.inportTypes.size(), 3u);
    EXPECT_EQ(d.inportTypes[0], 0u);
    EXPECT_EQ(d.inportTypes[2], 25u);
    EXPECT_EQ(d.outportTypes[0], 2u);
    EXPECT_EQ(d.oversamplingShift, 2);

    auto doubler = DescriptionBuilder().in(0).out(0).shift(2).make<Doubler>();
    ASSERT_NE(doubler, nullptr);
    const auto* out = static_cast<const AudioBuffer*>(doubler->getOutport(0)->ownBuffer());
    // A shift of 2 means four times the frames, so the bench's 32 become 128.
    EXPECT_EQ(out->frameCapacity, 32 << 2) << "outports hold the oversampled block";
}

TEST(AtomBench, RunsBlocksThroughTheConnector)
{
    AtomBench bench(16);
    auto doubler = DescriptionBuilder().in(0).out(0).make<Doubler>();
    AudioOutport& in = bench.audio(1);
    bench.connect(*doubler, 0, in);
    // Each sample holds its own index, so a shifted or repeated read would show: 0, 1, 2, 3 must
    // come out as 0, 2, 4, 6.
    setFrames(in, 16, [](int32_t i, uint32_t) { return static_cast<float>(i); });
    ASSERT_TRUE(bench.run(*doubler));
    EXPECT_EQ(doubler->lastTime->blockCounter, 1);
    EXPECT_EQ(doubler->lastTime->frames, 16);
    EXPECT_EQ(channel(*resolve(doubler->getOutport(0)), 0, 4), (std::vector<float>{0, 2, 4, 6}));
    // A skipped block still advances the counter without running the processor: the first run was
    // block 1, this is 2, and the next run sees 3.
    bench.skipBlock();
    setConstant(in, {0.5f});
    ASSERT_TRUE(bench.run(*doubler, 5));
    EXPECT_EQ(doubler->lastTime->blockCounter, 3);
    EXPECT_EQ(doubler->lastTime->frames, 5);
    // Index 4 is the last of the five frames, and the constant 0.5 doubles to 1.
    EXPECT_EQ(sampleAt(*resolve(doubler->getOutport(0)), 4, 0), 1.0f);
}

TEST(AtomBench, TheTimeRecordCarriesTransportAndHistory)
{
    TimeBuilder builder(8, 44100.0);
    builder.tempo(90.0)
        .playing(true)
        .beats(kOneBeat, kOneBeat / 64)
        .perSampleBeats(true)
        .groove(2.0, 0.5)
        .analysis(true)
        .history(32)
        .oversampled(2);
    // Each call names a sample, a delay and the flags, and lookBack below must find them under the
    // same sample and delay. The distance back from the newest entry is 7 - sample + delay: 4 for
    // the first pair, 17 for the second.
    builder.flagsAt(3, 0, kTransportPlayingFlag | kTransportJumpFlag).flagsAt(0, 10, kTransportEventFlag);
    const BlockTimeInfo& time = builder.build();
    EXPECT_EQ(*time.tempo, 90.0);
    EXPECT_EQ(time.playing, 1);
    EXPECT_EQ(time.uiTick, 1);
    EXPECT_EQ(time.shuffleRate, 2.0);
    EXPECT_EQ(time.shuffleAmount, 0.5);
    ASSERT_NE(time.positions, nullptr);
    EXPECT_EQ(time.positions[5], kOneBeat + 5 * (kOneBeat / 64));
    // Sample 3 at no delay is 4 entries behind the newest (sample 7).
    EXPECT_EQ(time.flagHistory.lookBack(8, 3, 0) - time.flagHistory.entries, 31 - 4);
    EXPECT_EQ(*time.flagHistory.lookBack(8, 3, 0), kTransportPlayingFlag | kTransportJumpFlag);
    // 17 back from sample 0 wraps: 31 - 17 = 14.
    EXPECT_EQ(time.flagHistory.lookBack(8, 0, 10) - time.flagHistory.entries, 14);
    EXPECT_EQ(*time.flagHistory.lookBack(8, 0, 10), kTransportEventFlag);
    // Sample 7 is the last of the block, so with no delay it reads the newest position, seven
    // steps of kOneBeat / 64 after the start.
    EXPECT_EQ(*time.positionHistory.lookBack(8, 7, 0), kOneBeat + 7 * (kOneBeat / 64));
    EXPECT_EQ(*time.beatCountHistory.lookBack(8, 2, 0), kOneBeat + 2 * (kOneBeat / 64));
    // A sample beyond the look-back clamps to the newest entry.
    EXPECT_EQ(time.flagHistory.lookBack(8, 7, -3) - time.flagHistory.entries, 31);
    ASSERT_NE(time.oversampledCopies[1], nullptr);
    // The copy for shift 2 is found at index 1. It covers the same stretch of time with 8 << 2 =
    // 32 frames at four times the sample rate.
    EXPECT_EQ(time.oversampledCopies[1]->frames, 32);
    EXPECT_EQ(time.oversampledCopies[1]->sampleRate, 4 * 44100.0);
}

TEST(AtomBench, BuffersForEveryChannelCount)
{
    AtomBench bench(8);
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        AudioOutport& port = bench.audio(channels);
        std::vector<float> frame(channels);
        // Each channel gets a value of its own, so swapped channels cannot pass.
        for (uint32_t c = 0; c < channels; ++c)
            frame[c] = static_cast<float>(c) + 0.5f;
        AudioBuffer::setConstantFrame(*port.buffer(), frame.data());
        // Frame 6 was not written by itself: a constant buffer must answer the same at every
        // frame. The lane check below expects 0.5, 1.5, 0.5, 1.5 and so on for two channels.
        for (uint32_t c = 0; c < channels; ++c)
            EXPECT_EQ(sampleAt(*port.buffer(), 6, c), frame[c]);
        // The lanes repeat the frame over the first eight floats.
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(port.buffer()->samples()[k], frame[k % channels]) << channels << " channels, lane " << k;
        setFrames(port, 8, [](int32_t i, uint32_t c) { return static_cast<float>(i * 10 + static_cast<int>(c)); });
        // Reads the last channel of the last frame, where a wrong stride would show: with 8
        // channels it is 70 + 7 = 77.
        EXPECT_EQ(sampleAt(*port.buffer(), 7, channels - 1), static_cast<float>(70 + channels - 1));
    }
}

TEST(AtomBench, EventMakersWriteEveryType)
{
    AtomBench bench(8);
    EventOutport& triggers = bench.events(8);
    pushTrigger(triggers, at(1));
    EventOutport& floats = bench.events(9);
    pushFloat(floats, at(2), 0.25f);
    EventOutport& midi = bench.events(11);
    pushMidi(midi, at(3), 0x90, 60, 100);
    EventOutport& notes = bench.events(12);
    pushNote(notes, noteOn(at(4), 60, 0.5f));
    pushNote(notes, noteExpression(at(5), NoteEvent::TUNING_EXPRESSION, 60, 500.0f, 16));
    pushNote(notes, noteOff(at(6), 60));
    EventOutport& ints = bench.events(24);
    pushInt(ints, at(5), -3);
    EventOutport& gates = bench.events(14);
    pushNoteTrigger(gates, NoteTriggerEvent{at(6), 1, 60, 64, 2, 3});
    EventOutport& bools = bench.events(25);
    pushBool(bools, at(7), true);
    EventOutport& custom = bench.events(0x8008);
    const struct {
        int32_t time;
        int64_t payload;
    } frame{at(2), 42};
    pushRecord(custom, &frame, 12);

    // Event times count in 256ths of a sample, so at(1) is 256.
    EXPECT_EQ(times(&triggers), std::vector<int32_t>{256});
    EXPECT_EQ(static_cast<const FloatEvent*>(floats.buffer()->at(0))->value, 0.25f);
    // The MIDI bytes are packed from the lowest up: status 0x90, then note 60 as 0x3C, then
    // velocity 100 as 0x64.
    EXPECT_EQ(static_cast<const MidiEvent*>(midi.buffer()->at(0))->message, 0x00643C90u);
    // Notes keep the order they were pushed in: index 0 is the note-on, 1 the expression, 2 the
    // note-off.
    const auto* expression = static_cast<const NoteEvent*>(notes.buffer()->at(1));
    EXPECT_EQ(expression->value, 128.0f) << "clamped as the engine's notes are";
    EXPECT_EQ(expression->noteId, 16);
    EXPECT_EQ(static_cast<const NoteEvent*>(notes.buffer()->at(2))->eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(static_cast<const IntEvent*>(ints.buffer()->at(0))->value, -3);
    EXPECT_EQ(static_cast<const NoteTriggerEvent*>(gates.buffer()->at(0))->channel, 3);
    // The namespace must be spelled out, because the local outport named bools hides the function.
    EXPECT_EQ(atom_bench::bools(&bools), (std::vector<BoolAt>{{at(7), true}}));
    EXPECT_EQ(times(&custom), std::vector<int32_t>{at(2)});

    // A new block drops the event at sample 7 but keeps its value: the port then holds one
    // carried-over event that still says true.
    bench.beginBlock();
    EXPECT_EQ(atom_bench::bools(&bools), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}}));
}

// Returns a maker and not a rig, so each bench gets a fresh processor and input port and no state
// passes from one block-size run to the next.
RigMaker doublerRig(bool perBlock)
{
    return [perBlock](AtomBench& bench) {
        RunnerRig rig;
        auto doubler = DescriptionBuilder().in(0).out(0).make<Doubler>();
        doubler->perBlock = perBlock;
        AudioOutport* in = &bench.audio(1);
        bench.connect(*doubler, 0, *in);
        rig.processor = std::move(doubler);
        // The signal depends on the absolute frame alone, so cutting it into blocks differently
        // does not change the input. Frame 70 is sin(0.70) whether it is sample 6 of a block
        // starting at 64 or sample 0 of one starting at 70. The captured port pointer is valid
        // while its bench lives.
        rig.feed = [in](int64_t start, int32_t frames) {
            setFrames(*in, frames,
                      [start](int32_t i, uint32_t) { return std::sin(0.01f * static_cast<float>(start + i)); });
        };
        return rig;
    };
}

TEST(AtomBench, TheRunnerTellsBlockSizeIndependenceApart)
{
    const std::vector<std::vector<int32_t>> sizes{{1}, {7}, {64}, randomBlockSizes(5, 300, 100)};
    EXPECT_TRUE(sameInAnyBlockSize(doublerRig(false), 300, sizes));
    // The counter-check: this rig adds 0.001 in blocks of one frame and 0.064 in blocks of 64, so
    // a runner that called it equal would prove nothing with the line above.
    EXPECT_FALSE(sameInAnyBlockSize(doublerRig(true), 300, sizes));
    // The arguments after the first are the total and the largest block. The sizes must add up to
    // exactly 1000, with no empty block among them.
    const std::vector<int32_t> random = randomBlockSizes(9, 1000, 64);
    int32_t sum = 0;
    for (int32_t s : random) {
        EXPECT_GE(s, 1);
        EXPECT_LE(s, 64);
        sum += s;
    }
    EXPECT_EQ(sum, 1000);
}

// The least an owner can be: it has no model object and serves as a holder for the node that
// standIn gives it.
class Owner final : public NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
};

TEST(AtomBench, TheRecorderSeesMessagesBothWays)
{
    Owner owner; // outlives the recorder
    NodeRecorder recorder;
    recorder.standIn(owner);
    {
        // The inner scope ends the transaction, and its commit is what applies both messages.
        // Taking them before the closing brace would be too early.
        const NodeManager::Transaction transaction(recorder.manager());
        recorder.manager().sendMessage(owner.getNode(), 3, Arguments::makeFloat(0.25f));
        recorder.manager().sendMessage(owner.getNode(), 0, Arguments::makeBool(true));
    }
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    // Sent order is kept, so the float with id 3 comes first although its id is higher.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, 3);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::FLOAT});
    EXPECT_EQ(messages[0].floatAt(0), 0.25f);
    EXPECT_TRUE(messages[1].boolAt(0));

    EXPECT_TRUE(recorder.postingNode().postToModel(9, Arguments::makeInt(-4)));
    EXPECT_TRUE(recorder.takePosted().empty()) << "delivered on the drain";
    recorder.drain();
    const std::vector<RecordedMessage> posted = recorder.takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, 9);
    // A negative number must survive the trip through the 8-byte slot, which intAt narrows back to
    // 32 bits.
    EXPECT_EQ(posted[0].intAt(0), -4);
}

TEST(AtomBench, TheFakeModuleRunsActiveVoicesAndRecordsInstalls)
{
    AtomBench bench(16);
    FakeModule module(3);
    zrv::core::AtomNode node(nullptr, nullptr);
    module.adopt(node);
    ASSERT_EQ(node.findModuleNode(), &module);
    ProcessorVector processors;
    // One processor per voice, each told the voice count and its own index. They have no inport,
    // so whether lastTime is set tells which of them ran.
    for (int i = 0; i < 3; ++i)
        processors.push_back(DescriptionBuilder().out(0).makeWith<Doubler>(VoiceInfo{3, i}));
    node.setVoiceCount(3);
    // Installing three processors counts as a single install, reported to the module that adopt
    // made the node's parent.
    node.installProcessors(processors);
    EXPECT_EQ(module.installs, 1);
    EXPECT_EQ(module.lastInstalled, &node);
    // Replaces the whole vector, so it must list all three voices: a voice past its end would
    // count as off.
    module.states = {FakeModule::VoiceState::playing, FakeModule::VoiceState::off, FakeModule::VoiceState::released};
    EXPECT_TRUE(module.isVoiceActive(0));
    EXPECT_FALSE(module.isVoiceActive(1));
    EXPECT_TRUE(module.isVoiceActive(2));
    // Voice 3 is one past the last and must read as inactive, not out of bounds.
    EXPECT_FALSE(module.isVoiceActive(3));
    node.refreshProcessCallback();
    ASSERT_TRUE(bench.run(node));
    EXPECT_NE(static_cast<Doubler*>(node.getProcessor(0))->lastTime, nullptr);
    EXPECT_EQ(static_cast<Doubler*>(node.getProcessor(1))->lastTime, nullptr) << "an off voice does not run";
    EXPECT_NE(static_cast<Doubler*>(node.getProcessor(2))->lastTime, nullptr);
    module.requestContinuousProcessing();
    EXPECT_EQ(module.continuousRequests, 1);
}

TEST(AtomBench, SharedSlotAndFloatingPointMode)
{
    FakeSharedSlot slot(64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.data()) % 64, 0u);
    EXPECT_EQ(slot.load<int32_t>(8), 0);
    const float value = 0.75f;
    // Offset 16 is a multiple of the float's size, as the atomic load needs. The bytes are written
    // plainly, which is enough with a single thread.
    std::memcpy(slot.data() + 16, &value, sizeof value);
    EXPECT_EQ(slot.load<float>(16), 0.75f);

    // The thread may already have both flags on, so the end of the test compares with this and
    // does not expect false.
    const bool before = FtzDazScope::active();
    // Lies below the smallest normal float, about 1.18e-38. Being volatile, it is read at run
    // time, so the product cannot be worked out in advance without the scope's mode.
    volatile float tiny = 1e-40f; // a denormal
    {
        const FtzDazScope scope;
        EXPECT_TRUE(FtzDazScope::active());
        const float product = tiny * 1.0f;
        EXPECT_EQ(product, 0.0f) << "denormals read as zero";
    }
    EXPECT_EQ(FtzDazScope::active(), before);
}

} // namespace
