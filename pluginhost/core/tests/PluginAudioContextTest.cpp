// The plug-in audio memory's layout against offsets transcribed here on
// their own, and the audio contexts over it: lazy binding per engine
// thread, private buffers beyond the shared channels, the in-process calls
// with the test plug-in, and what a context does when it cannot call.

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"

#include "testing/plugin/TestPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using standin_plugin::TestPluginApi;
using standin_plugin::TestPluginInstance;

// Offsets as the layout states them, written out by hand.
constexpr size_t BLOCK = 1079920;
// Each offset is the previous one plus the size of its region. Four inputs of 4096 bytes put the
// outputs at 16384, 128 outputs more put the input events at 540672, and 256 events of 29 bytes
// take 7424 bytes, which gives 548096.
constexpr size_t INPUTS = 0, OUTPUTS = 16384, INPUT_EVENTS = 540672, OUTPUT_EVENTS = 548096;
constexpr size_t PARAMETER_CHANGES = 555520, INPUT_COUNT = 1079808, CHANGE_COUNT = 1079812;
// The time info takes 96 bytes and so ends at 1079916, which leaves four spare bytes before the
// next block starts at 1079920.
constexpr size_t OUTPUT_COUNT = 1079816, TIME_INFO = 1079820;
constexpr uint8_t SENTINEL = 0xA5;

TEST(PluginAudioLayout, OffsetsAndSizesAreThoseOfTheSharedMemory)
{
    using namespace audio_layout;
    EXPECT_EQ(BLOCK_BYTES, BLOCK);
    EXPECT_EQ(INPUT_BUFFERS, INPUTS);
    EXPECT_EQ(audio_layout::OUTPUT_BUFFERS, OUTPUTS);
    // The qualification matters: an unqualified INPUT_EVENTS finds the constant transcribed above,
    // not the one the using directive brings in, and the check would compare that constant with
    // itself.
    EXPECT_EQ(audio_layout::INPUT_EVENTS, INPUT_EVENTS);
    EXPECT_EQ(audio_layout::OUTPUT_EVENTS, OUTPUT_EVENTS);
    EXPECT_EQ(audio_layout::PARAMETER_CHANGES, PARAMETER_CHANGES);
    EXPECT_EQ(INPUT_EVENT_COUNT, INPUT_COUNT);
    EXPECT_EQ(PARAMETER_CHANGE_COUNT, CHANGE_COUNT);
    EXPECT_EQ(OUTPUT_EVENT_COUNT, OUTPUT_COUNT);
    EXPECT_EQ(audio_layout::TIME_INFO, TIME_INFO);
    // The 15 extra bytes are added once, not per block, so a memory of zero blocks still has
    // 1079920 + 15 bytes.
    EXPECT_EQ(memorySize(8), 8u * 1079920u + 15u);
    EXPECT_EQ(memorySize(0), 1079935u);
    EXPECT_EQ(memoryName(4711), "vantor-plugin-audio-4711");
    EXPECT_EQ(sizeof(PluginEvent), 29u);
    EXPECT_EQ(sizeof(PluginParameterChange), 8u);
    EXPECT_EQ(sizeof(PluginTimeInfo), 96u);
}

// Copies the value out instead of casting the pointer, because fields can be unaligned: an event's
// double sits at offset 4. T has to be trivially copyable.
template <typename T>
T readAt(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

TEST(PluginAudioLayout, RecordFieldsSitAtTheirByteOffsets)
{
    uint8_t bytes[96] = {};
    PluginTimeInfo info{};
    // Neighbouring fields of the same type get different values, so two swapped fields would fail
    // the reads below.
    info = PluginTimeInfo{48000.0, 120.0, 4.5, 2.25, 123456.0, 0.0, 8.0, 16.0, 64, 128, 99999, 0x31, 7, 8, 3, -1, 12};
    std::memcpy(bytes, &info, sizeof info);
    EXPECT_EQ(readAt<double>(bytes, 0), 48000.0);
    EXPECT_EQ(readAt<double>(bytes, 8), 120.0);
    EXPECT_EQ(readAt<double>(bytes, 16), 4.5);
    EXPECT_EQ(readAt<double>(bytes, 24), 2.25);
    EXPECT_EQ(readAt<double>(bytes, 32), 123456.0);
    EXPECT_EQ(readAt<double>(bytes, 40), 0.0);
    EXPECT_EQ(readAt<double>(bytes, 48), 8.0);
    EXPECT_EQ(readAt<double>(bytes, 56), 16.0);
    EXPECT_EQ(readAt<int32_t>(bytes, 64), 64);
    EXPECT_EQ(readAt<int32_t>(bytes, 68), 128);
    EXPECT_EQ(readAt<int64_t>(bytes, 72), 99999);
    EXPECT_EQ(readAt<int32_t>(bytes, 80), 0x31);
    EXPECT_EQ(readAt<uint16_t>(bytes, 84), 7);
    EXPECT_EQ(readAt<uint16_t>(bytes, 86), 8);
    EXPECT_EQ(readAt<int32_t>(bytes, 88), 3);
    EXPECT_EQ(readAt<int16_t>(bytes, 92), -1);
    EXPECT_EQ(readAt<int16_t>(bytes, 94), 12);

    PluginEvent event{};
    event.kind = 2;
    event.sampleOffset = 300;
    event.beatPosition = 1.75;
    event.data[0] = 0x90;
    event.byteCount = 3;
    // The record is packed: 2 + 2 + 8 bytes of header, 16 data bytes from offset 12 and the byte
    // count at 28 make 29. Padding around the double would move everything after the second field.
    uint8_t raw[29];
    std::memcpy(raw, &event, sizeof raw);
    EXPECT_EQ(readAt<uint16_t>(raw, 0), 2);
    EXPECT_EQ(readAt<uint16_t>(raw, 2), 300);
    EXPECT_EQ(readAt<double>(raw, 4), 1.75);
    EXPECT_EQ(raw[12], 0x90);
    EXPECT_EQ(raw[28], 3);

    // NO_ECHO shares a 16-bit word with a number in the low bits: 0x8000 | 12 reads back as
    // 0x800C.
    const PluginParameterChange change{0.5f, 7, static_cast<uint16_t>(PluginParameterChange::NO_ECHO | 12)};
    uint8_t packed[8];
    std::memcpy(packed, &change, sizeof packed);
    EXPECT_EQ(readAt<float>(packed, 0), 0.5f);
    EXPECT_EQ(readAt<uint16_t>(packed, 4), 7);
    EXPECT_EQ(readAt<uint16_t>(packed, 6), 0x800C);
}

// Tells how often the context re-bound.
class CountingNativeContext final : public PluginNativeAudioContext {
public:
    void contextRebound(PluginAudioContext& context) override
    {
        ++rebinds;
        // The index is read inside the callback, so the context must have stored the new block
        // before it notifies.
        lastBlock = context.mBoundProcessorIndex;
    }
    int rebinds = 0;
    int32_t lastBlock = -1;
};

// A two-block memory of the test's own, filled with a sentinel, and an
// instance of the test plug-in with its in-process context.
class AudioFixture : public ::testing::Test {
protected:
    // Two blocks are the fewest that allow a switch from one to another, and they make index 2 the
    // first one out of range.
    static constexpr int32_t BLOCKS = 2;

    // The vector holds doubles so that the memory starts aligned for them. The division rounds
    // down, hence the + 1: 2159855 / 8 gives 269981, and 269982 doubles make 2159856 bytes, enough
    // for the whole size.
    AudioFixture()
        : api(PluginApi::VST3),
          memory(audio_layout::memorySize(BLOCKS) / sizeof(double) + 1),
          handler(makeRef<standin_plugin::RecordingProxyHandler>(host))
    {
        std::memset(base(), SENTINEL, audio_layout::memorySize(BLOCKS));
        setPluginAudioMemory(base(), BLOCKS);
        // Set before an instance is created; the tests below expect this 256 back as the private
        // channel capacity and as the most frames one call takes.
        host.setBlockSize(256);
    }
    // Runs before the members are destroyed, so the registered pointer is withdrawn while the
    // vector behind it still exists.
    ~AudioFixture() override { setPluginAudioMemory(nullptr, 0); }

    uint8_t* base() { return reinterpret_cast<uint8_t*>(memory.data()); }

    // Tests that need other channel counts or note output set them on api before they call this.
    // The IO state has to be refreshed here because contextOf() reads the context from it.
    SmartPtr<TestPluginInstance> makeInstance(int32_t id)
    {
        auto created = host.createPluginInstance(id, PluginApi::VST3, String("test.vst3"), String());
        SmartPtr<TestPluginInstance> instance(dynamic_cast<TestPluginInstance*>(created.get()));
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        return instance;
    }

    // Returns a plain reference that keeps nothing alive. A test that drops the instance first has
    // to hold the context in a SmartPtr of its own.
    static PluginAudioContext& contextOf(PluginInstance& instance) { return *instance.getIOState()->mAudioContext; }

    // The declaration order counts: the handler is constructed from the host and so follows it,
    // and the memory precedes the host so that it is freed after it.
    TestPluginApi api;
    std::vector<double> memory;
    PluginHost host;
    SmartPtr<standin_plugin::RecordingProxyHandler> handler;
};

TEST_F(AudioFixture, BindingPointsTheListsIntoTheBlockOfTheCallingEngineThread)
{
    api.noteOutput = true;
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    // Creating the instance binds nothing. Both indices stay at -1 and the channel pointers null
    // until the first beginProcessing().
    EXPECT_EQ(context.mProcessorIndex, -1);
    EXPECT_EQ(context.mBoundProcessorIndex, -1);
    EXPECT_EQ(context.mInputs[0], nullptr);

    for (const int32_t block : {0, 1}) {
        ASSERT_TRUE(context.beginProcessing(block));
        uint8_t* const b = base() + static_cast<size_t>(block) * BLOCK;
        EXPECT_EQ(static_cast<void*>(context.mInputs[0]), b + INPUTS);
        // Channels lie 4096 bytes apart, room for 1024 floats, whatever the block size of 256. In
        // block 1 the second input is at 1079920 + 4096 = 1084016.
        EXPECT_EQ(static_cast<void*>(context.mInputs[1]), b + INPUTS + 4096);
        EXPECT_EQ(static_cast<void*>(context.mOutputs[1]), b + OUTPUTS + 4096);
        EXPECT_EQ(static_cast<void*>(context.mInputEvents), b + INPUT_EVENTS);
        EXPECT_EQ(static_cast<void*>(context.mOutputEvents), b + OUTPUT_EVENTS);
        EXPECT_EQ(static_cast<void*>(context.mParameterChanges), b + PARAMETER_CHANGES);
        EXPECT_EQ(static_cast<void*>(context.mInputEventCount), b + INPUT_COUNT);
        EXPECT_EQ(static_cast<void*>(context.mParameterChangeCount), b + CHANGE_COUNT);
        EXPECT_EQ(static_cast<void*>(context.mOutputEventCount), b + OUTPUT_COUNT);
        EXPECT_EQ(static_cast<void*>(context.mTimeInfo), b + TIME_INFO);
        EXPECT_EQ(context.mProcessorIndex, block);
        context.endProcessing();
        EXPECT_EQ(context.mProcessorIndex, -1);
        // Ending a call gives up the current index but keeps the bound one, which lets the next
        // call on the same block skip the binding.
        EXPECT_EQ(context.mBoundProcessorIndex, block);
    }
    // The capacities fill their regions exactly: 256 events of 29 bytes are the 7424 bytes up to
    // the next list, and 65536 changes of 8 bytes are the 524288 bytes up to the counts.
    EXPECT_EQ(context.mInputEventCapacity, 256);
    EXPECT_EQ(context.mOutputEventCapacity, 256);
    EXPECT_EQ(context.mParameterChangeCapacity, 65536);
}

TEST_F(AudioFixture, TheSameThreadAgainBindsNothingAndAnotherThreadRebinds)
{
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    auto native = makeRef<CountingNativeContext>();
    context.setNativeContext(native);
    // Only a change of block binds: the first 0, the first 1 and the final 0 make three rebinds
    // out of six calls. The native context is set before the loop, so the first binding counts
    // too.
    for (const int32_t block : {0, 0, 0, 1, 1, 0}) {
        ASSERT_TRUE(context.beginProcessing(block));
        context.endProcessing();
    }
    EXPECT_EQ(native->rebinds, 3);
    EXPECT_EQ(native->lastBlock, 0);
}

TEST_F(AudioFixture, ChannelsBeyondTheSharedOnesGetPrivateBuffers)
{
    // The shared memory has room for 4 inputs and 128 outputs, so each direction gets two channels
    // beyond it.
    api.inputChannels = 6;
    api.outputChannels = 130;
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    ASSERT_EQ(context.mInputs.size(), 6u);
    ASSERT_EQ(context.mOutputs.size(), 130u);
    ASSERT_TRUE(context.beginProcessing(1));
    const auto inMemory = [&](const float* p) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(p);
        return bytes >= base() && bytes < base() + audio_layout::memorySize(BLOCKS);
    };
    for (size_t c = 0; c < 4; ++c)
        EXPECT_TRUE(inMemory(context.mInputs[c])) << c;
    EXPECT_TRUE(inMemory(context.mOutputs[127]));
    // Channel 127 is the last shared output. It starts at 16384 + 127 * 4096 = 536576 and ends at
    // 540672, where the input events begin.
    EXPECT_EQ(static_cast<void*>(context.mOutputs[127]), base() + BLOCK + OUTPUTS + 127 * 4096);
    for (const float* p : {context.mInputs[4], context.mInputs[5], context.mOutputs[128], context.mOutputs[129]}) {
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(inMemory(p));
    }
    // The difference counts floats, not bytes, so the two private buffers cannot overlap within a
    // full block of 256 frames.
    EXPECT_GE(context.mInputs[5] - context.mInputs[4], context.mChannelCapacity);
    EXPECT_EQ(context.mChannelCapacity, 256);
    // Private buffers stay where they are across re-binding.
    float* const privateInput = context.mInputs[4];
    ASSERT_TRUE(context.beginProcessing(0));
    EXPECT_EQ(context.mInputs[4], privateInput);

    // The whole processing call writes every channel, private ones included.
    for (int i = 0; i < 256; ++i)
        privateInput[i] = 1.0f;
    context.startProcessing();
    EXPECT_EQ(context.process(256, true, true), 1);
    context.stopProcessing();
    // With six inputs, output 129 has no counterpart and must come out silent, while output 4
    // carries private input 4 at its full level.
    EXPECT_EQ(context.mOutputs[129][255], 0.0f);
    EXPECT_EQ(context.mOutputs[4][0], 1.0f);
}

TEST_F(AudioFixture, WithoutNoteOutputTheOutputEventListStaysUnbound)
{
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    ASSERT_TRUE(context.beginProcessing(0));
    EXPECT_EQ(context.mOutputEventCapacity, 0);
    EXPECT_EQ(context.mOutputEvents, nullptr);
    EXPECT_EQ(context.mOutputEventCount, nullptr);
    EXPECT_NE(context.mInputEvents, nullptr);
}

TEST_F(AudioFixture, ABlockOutsideTheMemoryBindsNothingAndProcessesNothing)
{
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    // BLOCKS is one past the last valid index. A failed call leaves the context unbound, so
    // process() returns 0 without reaching the plug-in.
    EXPECT_FALSE(context.beginProcessing(BLOCKS));
    EXPECT_FALSE(context.beginProcessing(-1));
    EXPECT_EQ(context.process(64, true, true), 0);
    // Without a registered memory even index 0 is refused. The same context can bind again once
    // the memory is back.
    setPluginAudioMemory(nullptr, 0);
    EXPECT_FALSE(context.beginProcessing(0));
    EXPECT_EQ(instance->processed.load(), 0);
    // More frames than a buffer holds do not reach the plug-in either.
    setPluginAudioMemory(base(), BLOCKS);
    ASSERT_TRUE(context.beginProcessing(0));
    EXPECT_EQ(context.getMaxProcessFrames(), 256);
    EXPECT_EQ(context.process(257, true, true), 0);
    EXPECT_EQ(instance->processed.load(), 0);
}

// Writes a block's inputs, events, a parameter change and the time info, as
// the engine does before a call.
void prepareBlock(PluginAudioContext& context, float level, uint8_t key)
{
    // The context must be between beginProcessing() and endProcessing() here, since the lists are
    // written through its bound pointers. Each input gets 256 samples, which is all a private
    // buffer is sure to hold.
    for (float* in : context.mInputs)
        for (int i = 0; i < 256; ++i)
            in[i] = level;
    PluginEvent noteOn{};
    noteOn.kind = PLUGIN_EVENT_MIDI;
    noteOn.sampleOffset = 17;
    // 0x91 is a MIDI note-on on channel index 1. The velocity of 127 is the maximum and is
    // expected back as 1.0.
    noteOn.data[0] = 0x91;
    noteOn.data[1] = key;
    noteOn.data[2] = 127;
    context.mInputEvents[0] = noteOn;
    // Differs from the note only in its status byte: 0xB1 is a control change on the same channel.
    PluginEvent controller = noteOn;
    controller.data[0] = 0xB1;
    context.mInputEvents[1] = controller;
    *context.mInputEventCount = 2;
    context.mParameterChanges[0] = PluginParameterChange{0.25f, TestPluginInstance::GAIN_INDEX, 0};
    *context.mParameterChangeCount = 1;
    *context.mTimeInfo = PluginTimeInfo{48000.0, 120.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 4, 4, -1, -1};
}

TEST_F(AudioFixture, TwoEngineThreadsProcessTwoInstancesInTwoBlocksAtOnce)
{
    api.noteOutput = true;
    auto first = makeInstance(1);
    auto second = makeInstance(2);
    // Processing starts once, in the first round, and stops once after the last, each inside a
    // begin/end pair on the engine's own thread. The loop in between binds the same block 50 times
    // over.
    const auto run = [](PluginAudioContext* context, int32_t block, float level, uint8_t key, int32_t* status) {
        for (int round = 0; round < 50; ++round) {
            context->beginProcessing(block);
            prepareBlock(*context, level, key);
            if (round == 0)
                context->startProcessing();
            *status = context->process(256, true, true);
            context->endProcessing();
        }
        context->beginProcessing(block);
        context->stopProcessing();
        context->endProcessing();
    };
    int32_t firstStatus = 0, secondStatus = 0;
    std::thread engine0(run, &contextOf(*first), 0, 1.0f, uint8_t{60}, &firstStatus);
    std::thread engine1(run, &contextOf(*second), 1, 2.0f, uint8_t{64}, &secondStatus);
    // Both threads are joined before anything is checked, so the statuses, counters and audio
    // memory are read without a race.
    engine0.join();
    engine1.join();
    EXPECT_EQ(firstStatus, 1);
    EXPECT_EQ(secondStatus, 1);
    EXPECT_EQ(first->processed.load(), 50);
    EXPECT_EQ(first->getProcessingState(), PluginInstance::STATE_STOPPED);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"startProcessing", "stopProcessing"}));
    EXPECT_NE(first->processingThreads[0], 0u);

    // Gain 0.25 (x 0.5) from the parameter change; the note-on echoed, the
    // controller not.
    for (const auto& [block, level, key] : {std::tuple{0, 1.0f, 60}, std::tuple{1, 2.0f, 64}}) {
        // Reads the raw memory after the calls ended, because a block keeps its results until
        // something overwrites them. Level 1.0 in block 0 becomes 0.5 and level 2.0 in block 1
        // becomes 1.0, so mixed-up blocks would show.
        const uint8_t* b = base() + static_cast<size_t>(block) * BLOCK;
        EXPECT_EQ(readAt<float>(b, OUTPUTS + 4 * 255), level * 0.5f);
        EXPECT_EQ(readAt<float>(b, OUTPUTS + 4096), level * 0.5f);
        EXPECT_EQ(readAt<int32_t>(b, OUTPUT_COUNT), 1);
        EXPECT_EQ(readAt<uint16_t>(b, OUTPUT_EVENTS), PLUGIN_EVENT_NOTE_ON);
        EXPECT_EQ(readAt<uint16_t>(b, OUTPUT_EVENTS + 2), 17);
        // The echoed note's payload starts at byte 12 of the record: the channel from the low
        // nibble of 0x91, then the key, then the velocity as a float at byte 16.
        EXPECT_EQ(readAt<uint16_t>(b, OUTPUT_EVENTS + 12), 1);
        EXPECT_EQ(readAt<uint16_t>(b, OUTPUT_EVENTS + 14), key);
        EXPECT_EQ(readAt<float>(b, OUTPUT_EVENTS + 16), 1.0f);
    }
}

TEST_F(AudioFixture, TheLastFourBytesOfEveryBlockAndTheTrailingBytesAreNeverWritten)
{
    api.noteOutput = true;
    // All shared channels are in use, so the outputs are written right up to the start of the
    // event list.
    api.inputChannels = 4;
    api.outputChannels = 128;
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    for (const int32_t block : {0, 1}) {
        ASSERT_TRUE(context.beginProcessing(block));
        prepareBlock(context, 1.0f, 60);
        // Replaces the time info with a pattern of its own, so that its last byte, next to the
        // four spare ones, can be told from the sentinel.
        std::memset(context.mTimeInfo, 0x5A, sizeof(PluginTimeInfo));
        context.process(256, true, true);
        context.endProcessing();
    }
    for (const size_t block : {0u, 1u})
        for (size_t i = BLOCK - 4; i < BLOCK; ++i)
            EXPECT_EQ(base()[block * BLOCK + i], SENTINEL) << block << ":" << i;
    // The trailing bytes follow the second block, from 2 * 1079920 = 2159840 on.
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(base()[2 * BLOCK + i], SENTINEL) << i;
    EXPECT_EQ(base()[TIME_INFO + 95], 0x5A);
}

TEST_F(AudioFixture, ASimulatedAudioCrashIsReportedAndIgnoredInProcess)
{
    auto instance = makeInstance(1);
    PluginAudioContext& context = contextOf(*instance);
    // The flag is static and so outlasts this test. It is raised only while the debug action is
    // invoked and is down again before process() runs.
    PluginHost::setPluginHostProcess(true);
    instance->invokeDebugAction(String("simulate-audio-crash"));
    PluginHost::setPluginHostProcess(false);
    ASSERT_TRUE(context.beginProcessing(0));
    ::testing::internal::CaptureStderr();
    context.startProcessing();
    EXPECT_EQ(context.process(64, true, true), 1);
    // The capture stays open until the reports are drained, so that a message written at that
    // point is still caught.
    EXPECT_EQ(host.drainAudioReports(), 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Ignoring the debug action simulate-audio-crash"), std::string::npos) << log;
    // The ignored action costs no audio: the call returned 1 and reached the plug-in.
    EXPECT_EQ(instance->processed.load(), 1);
}

TEST_F(AudioFixture, AContextOutlivingItsInstanceCallsNothing)
{
    auto instance = makeInstance(1);
    // Holds a reference of its own, because the context is still called after the instance has
    // been released.
    const SmartPtr<PluginAudioContext> context(&contextOf(*instance));
    ASSERT_TRUE(context->beginProcessing(0));
    // First stage: the plug-in is gone but the instance still exists, so its counter can be read
    // to show that no call arrived.
    instance->destroyPlugin();
    EXPECT_EQ(context->process(64, true, true), 0);
    EXPECT_EQ(instance->processed.load(), 0);
    // Second stage: the instance is taken out of the host and the test's own reference dropped.
    // Starting, processing and stopping must then all do nothing, and getInstance() must give null
    // instead of a dangling pointer.
    host.removePluginInstance(1);
    instance.reset();
    context->startProcessing();
    EXPECT_EQ(context->process(64, true, true), 0);
    context->stopProcessing();
    EXPECT_EQ(static_cast<LocalPluginAudioContext&>(*context).getInstance(), nullptr);
}

} // namespace
