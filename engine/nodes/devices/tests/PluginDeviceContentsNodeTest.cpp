// The plug-in device contents node against a recording audio context: what
// it writes into the block (parameter changes, inputs, time info), what it
// makes of what the plug-in wrote (output, silence, note output, a host that
// overruns its lists, the output fx slot that plays it), the fades and the
// restart (alone and inside a device node), unload and host-death
// handshakes, and auto-suspend. The node's reports to the model are read
// back through the bench's node manager.
#include "engine/nodes/devices/PluginDeviceContentsNode.h"
#include "engine/nodes/devices/tests/DeviceChainRig.h"
#include "engine/nodes/devices/tests/PluginOutputChainRig.h"

#include "engine/model/core/devices/NestedDeviceChainSlot.h"

#include "testing/atoms/NodeBench.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeOwner.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHostProxy.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Realtime.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using zrv::core::PluginDeviceContentsNode;
namespace m = zrv::core::plugin_device_contents_messages;

constexpr double kRate = 48000.0;
// The tests count in whole blocks of this size: a 960-sample fade is 15 blocks and two seconds at
// 48 kHz are exactly 1500. Another size would shift those block counts.
constexpr int32_t kFrames = 64;

// The proxy only stands for the host in messages 0 and 3.
class IdleProxy final : public pluginhost::PluginHostProxy {
public:
    void forgetPluginInstance(int32_t) override {}
    SmartPtr<pluginhost::PluginAudioContext> createAudioContext(int32_t, pluginhost::PluginIOState&) override
    {
        return {};
    }
    SmartPtr<pluginhost::PluginHostReply> sendRequest(SmartPtr<pluginhost::PluginHostRequest>,
                                                      SmartPtr<pluginhost::PluginHostAsyncReplyHandler>) override
    {
        return {};
    }
};

// Records the calls and what the block held at process; writes the outputs
// and output events the test set. Nothing here allocates while a block runs.
class RecordingContext final : public pluginhost::PluginAudioContext {
public:
    // Unlike a context with its own arrays, this one leaves the base's list pointers alone; they
    // lead into the memory registered with setPluginAudioMemory.
    explicit RecordingContext(const pluginhost::PluginIOState& state) : PluginAudioContext(1024, state) {}

    void startProcessing() override { record('S'); }
    void stopProcessing() override { record('T'); }
    // Inputs and lists are copied out first, then outputs and events are written, and a failure
    // comes last. A failing call has therefore already left sound in the block, which the node
    // must not play.
    int32_t process(int32_t frames, bool inputActive, bool) override
    {
        record('P');
        lastFrames = frames;
        lastInputActive = inputActive;
        // The full count is kept even when it exceeds the 16 records copied below.
        changeCount = *mParameterChangeCount;
        for (int32_t i = 0; i < changeCount && i < static_cast<int32_t>(changes.size()); ++i)
            changes[static_cast<size_t>(i)] = mParameterChanges[i];
        // The lists and the time record lie in memory that later blocks reuse, so the test keeps
        // copies.
        time = *mTimeInfo;
        // Only the first sample of each of the first four channels is kept; the tests feed
        // constant input, so it stands for the whole block.
        for (size_t c = 0; c < mInputs.size() && c < firstInput.size(); ++c)
            firstInput[c] = mInputs[c][0];
        // A channel with an entry in channelOutput plays that value, the others play output. With
        // {0.25, 0.25, 10, -10} channel 2 is 10 throughout; with an empty vector every channel is
        // output.
        for (size_t c = 0; c < mOutputs.size(); ++c)
            for (int32_t i = 0; i < frames; ++i)
                mOutputs[c][i] = c < channelOutput.size() ? channelOutput[c] : output;
        // The pointer can be null, in which case there is no list to write events or a count to.
        if (mOutputEventCount != nullptr) {
            // The records written and the count reported are set separately, so a test can play a
            // host that claims 100000 events and writes none.
            for (int32_t i = 0; i < eventsToWrite && i < mOutputEventCapacity; ++i)
                mOutputEvents[i] = events[static_cast<size_t>(i)];
            *mOutputEventCount = eventCountToWrite;
        }
        if (failProcess == Failure::Answer) {
            // The host's pipe broke: what a remote context answers.
            markFailed();
            // The context is already marked failed when the node sees this answer, so both signs
            // of a dead host are present together.
            return PROCESS_FAILED;
        }
        if (failProcess == Failure::Throw) {
            // An in-process plug-in that throws (third-party code; the
            // exception made outside the node's checks, as it would be).
            const base::core::RealtimeChecksOff plugin;
            // The guard above lives until the exception leaves this scope, so building the String
            // and the exception is covered by it.
            throw base::core::IOException(String("plug-in threw"));
        }
        return result;
    }
    // The first calls, up to 64.
    std::string callsMade() const { return std::string(calls.data(), std::min<size_t>(callCount, calls.size())); }
    // Only the first 64 calls are stored, while callCount and lastCall go on. Long runs must look
    // at lastCall; indexing with callCount - 1 is valid only up to 64 calls.
    void record(char call)
    {
        if (callCount < calls.size()) {
            calls[callCount] = call;
            // This is the block the context is bound to during the call, not the one it was bound
            // to last.
            callBlocks[callCount] = mProcessorIndex;
        }
        ++callCount;
        lastCall = call;
    }
    char lastCall = 0;

    std::array<char, 64> calls{};
    std::array<int32_t, 64> callBlocks{}; // the block each call was bound to
    size_t callCount = 0;
    int32_t lastFrames = 0;
    bool lastInputActive = false;
    int32_t changeCount = 0;
    std::array<pluginhost::PluginParameterChange, 16> changes{};
    pluginhost::PluginTimeInfo time{};
    std::array<float, 4> firstInput{};
    // The default is well above the silence threshold, so a plain attach() and run() give a
    // sounding block.
    float output = 0.25f;
    // A vector may allocate when assigned, so tests set it between blocks; process() only reads
    // it.
    std::vector<float> channelOutput; // per channel, before output
    std::array<pluginhost::PluginEvent, 8> events{};
    int32_t eventsToWrite = 0;
    int32_t eventCountToWrite = 0;
    // What a successful process() returns; the auto-suspend tests use 1 to keep the plug-in awake.
    int32_t result = 0;
    enum class Failure { None, Answer, Throw };
    Failure failProcess = Failure::None;
};

// Receives the node's reports.
class RecordingOwner final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        // Reports are appended in arrival order and never cleared here, so a test that makes
        // several nodes has to compare against an earlier count.
        reports.push_back(kind);
        if (kind == m::kReleasedReport && arguments != nullptr)
            releasedRequest = arguments->getInt(0);
        // The list was sent with its reference released into the message, and the node hands the
        // same pointer back. Adopting it into a temporary drops that reference; otherwise the list
        // would leak.
        if (kind == m::kValuesConsumedReport && arguments != nullptr)
            (void)SmartPtr<pluginhost::NotAutomatableParameterValues>::adopt(
                static_cast<pluginhost::NotAutomatableParameterValues*>(arguments->getPointer(0)));
    }
    std::vector<int32_t> reports;
    // Starts at a value no test sends as a request, so a missing release report cannot pass for an
    // answer.
    int32_t releasedRequest = -2;
};

// The process's plug-in audio memory: one block.
uint8_t* audioMemory()
{
    // The vector is static and shared by all tests, so its address stays valid after any node or
    // context, and its contents are not cleared between tests.
    static std::vector<uint8_t> memory(pluginhost::audio_layout::memorySize(1));
    return memory.data();
}

SmartPtr<pluginhost::PluginIOState> layout(int32_t inputs, int32_t outputs, bool noteOutput)
{
    // A count of 0 or less adds no bus at all on that side, rather than a bus without channels.
    auto io = makeRef<pluginhost::PluginIOState>();
    if (inputs > 0)
        io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("In"), 0, inputs));
    if (outputs > 0)
        io->mOutputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Out"), 0, outputs));
    io->mHasNoteOutput = noteOutput;
    return io;
}

// A note on the plug-in wrote: channel 0, velocity 0.5.
pluginhost::PluginEvent pluginNoteOn(uint16_t offset, uint16_t key)
{
    // Zeroing the record first leaves the payload bytes that are not written below at a known
    // value.
    pluginhost::PluginEvent e{};
    e.kind = pluginhost::PLUGIN_EVENT_NOTE_ON;
    e.sampleOffset = offset;
    const uint16_t channel = 0;
    const float velocity = 0.5f;
    // The note payload is packed as channel in bytes 0 and 1, key in 2 and 3, velocity in 4 to 7.
    std::memcpy(e.data, &channel, 2);
    std::memcpy(e.data + 2, &key, 2);
    std::memcpy(e.data + 4, &velocity, 4);
    return e;
}

// A test usually calls attach() for a context, run() for blocks, then reads the node, the context
// or reports(). SetUp has already made a node with the default setup; a test that needs another
// one calls makeNode() again.
class PluginContentsNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        // The memory is registered before any node or context exists, since both reach their lists
        // through it.
        pluginhost::setPluginAudioMemory(audioMemory(), 1);
        time.clear();
        time.frames = kFrames;
        time.sampleRate = kRate;
        time.sampleRateReciprocal = 1.0 / kRate;
        makeNode({});
    }
    void TearDown() override
    {
        // The node goes first, so that anything it still reports is delivered by the drain while
        // owner is alive. Only then is the audio memory withdrawn, when no node can touch it.
        node.reset();
        drain();
        pluginhost::setPluginAudioMemory(nullptr, 0);
    }

    void makeNode(zrv::core::PluginDeviceContentsSetup setup)
    {
        // The old node is destroyed and its reports drained before the new one is built, so late
        // reports of the old one cannot turn up in the middle of the new one's blocks. They still
        // land in the same owner.
        node.reset();
        drain();
        node = std::make_unique<PluginDeviceContentsNode>(&owner, setup);
        node->initialize();
    }
    // Message 0 with a new context of the layout; the node holds its
    // references, the test reads through the raw pointers.
    RecordingContext& attach(int32_t inputs = 2, int32_t outputs = 2, bool noteOutput = false)
    {
        // The reference is given up here and travels in the message as a bare pointer. The member
        // stays behind for comparison, as when the proxy's death is announced.
        proxy = makeRef<IdleProxy>().release();
        auto made = makeRef<RecordingContext>(*layout(inputs, outputs, noteOutput));
        // The raw pointer is good while the node holds the context. A test that reads it after the
        // node lets go has to keep a reference of its own.
        context = made.get();
        // The node reads the arguments by position: proxy, context, then the note output flag.
        engine::ArgumentsPtr pack = engine::Arguments::makePointer(proxy);
        pack->addPointer(made.release());
        pack->addBool(noteOutput);
        node->handleMessage(m::kAudioContextMessage, pack.get());
        return *context;
    }
    // Without a pack the node receives a null argument pointer, which is how messages without
    // arguments are sent.
    void send(int32_t id, engine::ArgumentsPtr pack = {}) { node->handleMessage(id, pack.get()); }
    void run(int32_t blocks = 1)
    {
        for (int32_t b = 0; b < blocks; ++b)
            node->process(&time);
    }
    const engine::AudioBuffer& out() const { return *node->audioOutport().buffer(); }
    float outAt(int32_t frame, int32_t channel) const
    {
        // A constant buffer holds a single stereo frame, so the frame number is ignored. Otherwise
        // the samples are interleaved: frame 63, channel 1 is sample 127.
        return out().isConstant() ? out().samples()[channel] : out().samples()[frame * 2 + channel];
    }
    // The node's reports wait in the manager until they are drained; owner sees nothing before
    // this call.
    void drain() { bench.manager().drainOnModelThread(); }
    std::vector<int32_t> reports()
    {
        drain();
        // The list is everything since the fixture was built, not just what this drain delivered.
        return owner.reports;
    }

    atom_bench::NodeBench bench{kFrames, kRate};
    RecordingOwner owner;
    engine::BlockTimeInfo time{};
    std::unique_ptr<PluginDeviceContentsNode> node;
    pluginhost::PluginHostProxy* proxy = nullptr;
    RecordingContext* context = nullptr;
};

// ---- parameter changes -------------------------------------------------------------

TEST_F(PluginContentsNode, AChangeOfTheLastRecordsIndexReplacesItAndValuesAreHeldToTheUnitRange)
{
    // Five changes give four records: the second change of index 3 overwrites the first, because
    // that record is still the last in the list.
    RecordingContext& c = attach();
    struct Case {
        int32_t index;
        float value;
        bool noEcho;
    };
    // Queued from inside the block, as the parameter nodes do.
    const std::array<Case, 5> queued = {{{3, 0.2f, false},
                                         {3, 0.4f, true},
                                         {5, 1.7f, false},
                                         {6, std::numeric_limits<float>::quiet_NaN(), false},
                                         {7, -0.5f, false}}};
    run(); // binds the lists
    for (const Case& q : queued)
        node->queueParameterChange(q.index, q.value, q.noEcho);
    ASSERT_EQ(*c.mParameterChangeCount, 4);
    EXPECT_FLOAT_EQ(c.mParameterChanges[0].value, 0.4f);
    // The replacement takes over the flag as well as the value; the first change of index 3 had
    // asked for an echo.
    EXPECT_EQ(c.mParameterChanges[0].offsetAndFlags, pluginhost::PluginParameterChange::NO_ECHO);
    EXPECT_EQ(c.mParameterChanges[1].value, 1.0f) << "1.7 is queued as 1";
    EXPECT_EQ(c.mParameterChanges[1].offsetAndFlags, 0);
    EXPECT_EQ(c.mParameterChanges[2].value, 0.0f) << "NaN is queued as 0";
    EXPECT_EQ(c.mParameterChanges[3].value, 0.0f);
}

TEST_F(PluginContentsNode, AFullChangeListDropsTheNewChangeAndCountsIt)
{
    RecordingContext& c = attach();
    run();
    *c.mParameterChangeCount = c.mParameterChangeCapacity - 1;
    // One slot is free, so this change fills it. The next has another index and cannot replace the
    // last record, so it finds the list full and is dropped.
    node->queueParameterChange(1, 0.5f, false);
    node->queueParameterChange(2, 0.5f, false);
    EXPECT_EQ(*c.mParameterChangeCount, c.mParameterChangeCapacity);
    EXPECT_EQ(node->droppedParameterChanges(), 1u);
}

TEST_F(PluginContentsNode, PendingValueListsGiveTheLatestValuePerIndexWithoutEchoAndGoBack)
{
    RecordingContext& c = attach();
    using Value = pluginhost::NotAutomatableParameterValues::Value;
    // The message carries the list's own reference; it comes back to owner in a consumed report,
    // which releases it.
    send(m::kNotAutomatableValuesMessage,
         engine::Arguments::makePointer(
             makeRef<pluginhost::NotAutomatableParameterValues>(std::vector<Value>{{4, 0.1f}, {2, 0.2f}}).release()));
    send(m::kNotAutomatableValuesMessage,
         engine::Arguments::makePointer(
             makeRef<pluginhost::NotAutomatableParameterValues>(std::vector<Value>{{4, 0.9f}}).release()));
    run();
    // Index 4 of the first list is superseded by the second list and skipped, so index 2 comes
    // first and 4 follows with 0.9.
    ASSERT_EQ(c.changeCount, 2);
    EXPECT_EQ(c.changes[0].parameterIndex, 2);
    EXPECT_FLOAT_EQ(c.changes[0].value, 0.2f);
    EXPECT_EQ(c.changes[1].parameterIndex, 4);
    EXPECT_FLOAT_EQ(c.changes[1].value, 0.9f) << "only the later list's value";
    EXPECT_EQ(c.changes[1].offsetAndFlags, pluginhost::PluginParameterChange::NO_ECHO);
    // A list is returned even when some of its values were never queued, so two lists make two
    // reports.
    EXPECT_EQ(reports(), (std::vector<int32_t>{m::kValuesConsumedReport, m::kValuesConsumedReport}));
}

// Blocks of pending value lists and what each block queued, in order: a
// value goes out unless a later list of the block holds its index.
TEST_F(PluginContentsNode, PendingValueListsQueueInListOrderSkippingIndexesOfLaterLists)
{
    using Value = pluginhost::NotAutomatableParameterValues::Value;
    using Lists = std::vector<std::vector<Value>>;
    struct Case {
        const char* name;
        std::vector<Lists> blocks;
        std::vector<std::vector<Value>> queued; // per block
    };
    // In the second row the last list holds indexes 1 and 2, so the first list queues nothing; 3
    // comes from the middle list, then 1 and 2 with their new values. The single-list row instead
    // relies on the last record being replaced.
    const Case cases[] = {
        {"one list: a repeated index replaces the last record",
         {{{{4, 0.1f}, {4, 0.2f}, {3, 0.3f}}}},
         {{{4, 0.2f}, {3, 0.3f}}}},
        {"an index of the first and last lists, not the middle one",
         {{{{1, 0.1f}, {2, 0.2f}}, {{3, 0.3f}}, {{1, 0.9f}, {2, 0.8f}}}},
         {{{3, 0.3f}, {1, 0.9f}, {2, 0.8f}}}},
        {"the later block keeps nothing of the earlier one's lists",
         {{{{5, 0.1f}}, {{5, 0.2f}}}, {{{5, 0.3f}}, {{6, 0.4f}}}},
         {{{5, 0.2f}}, {{5, 0.3f}, {6, 0.4f}}}},
        {"ten lists, each superseding the one before",
         {{{{7, 0.0f}, {8, 0.0f}},
           {{7, 0.1f}},
           {{7, 0.2f}},
           {{7, 0.3f}},
           {{7, 0.4f}},
           {{7, 0.5f}},
           {{7, 0.6f}},
           {{7, 0.7f}},
           {{7, 0.8f}},
           {{9, 0.5f}, {7, 0.9f}}}},
         {{{8, 0.0f}, {9, 0.5f}, {7, 0.9f}}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh node and context for each row keep pending lists and recorded changes of one row
        // out of the next.
        makeNode({});
        RecordingContext& c = attach();
        const auto returned = [this] {
            const std::vector<int32_t> got = reports();
            return std::count(got.begin(), got.end(), m::kValuesConsumedReport);
        };
        // Reports pile up in owner across rows, so only the difference to this count belongs to
        // the row.
        const std::ptrdiff_t returnedBefore = returned();
        for (size_t b = 0; b < row.blocks.size(); ++b) {
            // All lists of a block are sent before it runs, so they are pending together and can
            // supersede one another.
            for (const auto& list : row.blocks[b])
                send(
                    m::kNotAutomatableValuesMessage,
                    engine::Arguments::makePointer(makeRef<pluginhost::NotAutomatableParameterValues>(list).release()));
            run();
            // Only index and value are compared. No row expects more than three changes, well
            // within the 16 the context copies.
            std::vector<Value> queued;
            for (int32_t i = 0; i < c.changeCount; ++i)
                queued.push_back(
                    {c.changes[static_cast<size_t>(i)].parameterIndex, c.changes[static_cast<size_t>(i)].value});
            EXPECT_EQ(queued, row.queued[b]) << "block " << b;
        }
        // The expected number is the lists of all blocks together: the third row has two blocks of
        // two lists, so four go back.
        EXPECT_EQ(returned() - returnedBefore,
                  static_cast<std::ptrdiff_t>(std::accumulate(row.blocks.begin(), row.blocks.end(), size_t{0},
                                                              [](size_t n, const Lists& l) { return n + l.size(); })))
            << "every list goes back";
    }
}

// ---- inputs and outputs --------------------------------------------------------------

TEST_F(PluginContentsNode, AMonoPluginInputTakesTheDownmixAndAStereoOneBothChannels)
{
    atom_bench::NodeBench& b = bench;
    // The source is a constant buffer, so every frame holds 0.2 left and 0.6 right and the first
    // sample is enough to check.
    engine::AudioOutport& source = b.audio(2, kFrames);
    const float frame[2] = {0.2f, 0.6f};
    engine::AudioBuffer::setConstantFrame(*source.buffer(), frame);
    node->connectInport(0, &source);
    RecordingContext& c = attach(2, 2);
    // A second channel of -1 makes the main input mono, so channel 0 receives (0.2 + 0.6) / 2 =
    // 0.4.
    send(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, -1));
    run();
    EXPECT_FLOAT_EQ(c.firstInput[0], 0.4f) << "(L + R) / 2";
    send(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, 1));
    run();
    EXPECT_FLOAT_EQ(c.firstInput[0], 0.2f);
    EXPECT_FLOAT_EQ(c.firstInput[1], 0.6f);
    // The shared memory still holds 0.2 and 0.6 from the block before, so the node has to write
    // zeros rather than just skip the copy.
    node->connectInport(0, nullptr);
    run();
    EXPECT_EQ(c.firstInput[0], 0.0f) << "nothing connected clears the channels";
}

TEST_F(PluginContentsNode, AMonoPluginFillsBothOutputChannels)
{
    // The layout has one output channel, so whatever is read on channel 1 can only have been
    // copied from channel 0.
    RecordingContext& c = attach(2, 1);
    c.output = 0.5f;
    run();
    EXPECT_FLOAT_EQ(outAt(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(outAt(kFrames - 1, 1), 0.5f);
}

TEST_F(PluginContentsNode, APeakOfExactlyTheThresholdIsSoundAndASmallerOneSilence)
{
    struct Case {
        float peak;
        bool silent;
    };
    // The cases sit on both sides of the limit: the value itself, the next float below it, and its
    // negative, which shows that the magnitude counts.
    for (const Case& k : {Case{1.1920929e-7f, false}, Case{std::nextafter(1.1920929e-7f, 0.0f), true},
                          Case{-1.1920929e-7f, false}, Case{0.0f, true}}) {
        makeNode({});
        RecordingContext& c = attach();
        c.output = k.peak;
        run();
        // Silence shows up as a constant output buffer, and the count of silent samples grows by
        // the whole block.
        EXPECT_EQ(out().isConstant(), k.silent) << k.peak;
        EXPECT_EQ(node->silentSamples(), k.silent ? kFrames : 0) << k.peak;
    }
}

TEST_F(PluginContentsNode, NoteOutputOffsetsNeverGoBackAndStayInsideTheBlock)
{
    RecordingContext& c = attach(2, 2, true);
    // The offsets go down and then past the block end on purpose: 10, 5, 2000 must come out as 10,
    // 10, 63.
    c.events = {pluginNoteOn(10, 60), pluginNoteOn(5, 62), pluginNoteOn(2000, 64)};
    c.eventsToWrite = 3;
    c.eventCountToWrite = 3;
    run();
    const auto* notes = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(node->noteOutport().buffer());
    ASSERT_EQ(notes->getCount(), 3);
    // The event time carries eight bits below the sample, so shifting by 8 gives the sample
    // offset.
    EXPECT_EQ(notes->eventAt(0)->time >> 8, 10);
    EXPECT_EQ(notes->eventAt(1)->time >> 8, 10) << "a decreasing offset takes the previous one";
    EXPECT_EQ(notes->eventAt(2)->time >> 8, kFrames - 1) << "past the end: the last frame";
}

TEST_F(PluginContentsNode, AHostWritingFarTooManyOutputEventsIsHeldToTheList)
{
    // One count is far above the list's capacity and the other is negative; neither may be used as
    // a loop bound as it stands.
    for (const int32_t written : {100000, -5}) {
        makeNode({});
        RecordingContext& c = attach(2, 2, true);
        c.eventCountToWrite = written; // the host's count; the records are zeroed MIDI
        c.eventsToWrite = 0;
        run();
        const auto* notes = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(node->noteOutport().buffer());
        EXPECT_LE(notes->getCount(), c.mOutputEventCapacity) << written;
        // Refused events are those beyond the capacity: 100000 minus the capacity in the first
        // case, none for -5.
        EXPECT_EQ(node->refusedOutputEvents(), written > 0 ? uint64_t(written - c.mOutputEventCapacity) : 0u)
            << written;
        // A wrong count is limited, not taken as a sign that the host died.
        EXPECT_FALSE(node->isHostCrashed());
    }
}

// ---- time info -------------------------------------------------------------------------

TEST_F(PluginContentsNode, TimeInfoFollowsARunningTransportAndRepeatsWhileStopped)
{
    RecordingContext& c = attach();
    std::array<uint8_t, 256> flags{};
    std::array<int64_t, 256> positions{};
    std::array<double, 256> tempi{};
    tempi.fill(120.0);
    // Each history is given as last index, length and data. All entries hold the same value, so
    // the test does not depend on which one the node reads.
    time.flagHistory = {static_cast<int32_t>(flags.size()) - 1, static_cast<int32_t>(flags.size()), flags.data()};
    time.positionHistory = {static_cast<int32_t>(positions.size()) - 1, static_cast<int32_t>(positions.size()),
                            positions.data()};
    time.tempoHistory = {static_cast<int32_t>(tempi.size()) - 1, static_cast<int32_t>(tempi.size()), tempi.data()};
    flags.fill(engine::kTransportPlayingFlag);
    // Positions are fixed point with 32 fraction bits, so 3 shifted left by 31 is 1.5 times 2^32.
    positions.fill(int64_t{3} << 31); // 1.5 beats
    time.transportSeconds = 2.0;
    time.samplePosition = 96000;
    time.loopEnd = int64_t{8} << 32;
    run();
    // Bit 0 of the flags says that the transport is playing.
    EXPECT_EQ(c.time.flags & 1, 1);
    EXPECT_DOUBLE_EQ(c.time.sampleRate, kRate);
    EXPECT_DOUBLE_EQ(c.time.tempo, 120.0);
    EXPECT_DOUBLE_EQ(c.time.beatPosition, 1.5);
    EXPECT_DOUBLE_EQ(c.time.timeInSeconds, 2.0);
    EXPECT_EQ(c.time.samplePosition, 96000);
    EXPECT_DOUBLE_EQ(c.time.loopEndBeats, 8.0);
    // The test sets no time signature, so 4/4 is what results from the cleared time record.
    EXPECT_EQ(c.time.timeSignatureNumerator, 4);
    EXPECT_EQ(c.time.timeSignatureDenominator, 4);

    // Position, seconds and samples all move while the transport stands, so a node that passed
    // them on would show 9 beats, 5 seconds and 240000.
    flags.fill(0);
    positions.fill(int64_t{9} << 32);
    time.transportSeconds = 5.0;
    time.samplePosition = 240000;
    run();
    EXPECT_EQ(c.time.flags & 1, 0);
    EXPECT_DOUBLE_EQ(c.time.beatPosition, 1.5) << "stopped: the last playing block's values";
    EXPECT_DOUBLE_EQ(c.time.timeInSeconds, 2.0);
    EXPECT_EQ(c.time.samplePosition, 96000);

    // At 48 kHz 480 samples are 0.01 s, so the plug-in is told 4.99 s and sample 239520 once the
    // transport runs again.
    send(m::kTimeAlignmentDelayMessage, engine::Arguments::makeInt(480));
    flags.fill(engine::kTransportPlayingFlag);
    run();
    EXPECT_EQ(c.time.inputLatency, 480);
    EXPECT_DOUBLE_EQ(c.time.timeInSeconds, 5.0 - 0.01) << "d samples earlier";
    EXPECT_EQ(c.time.samplePosition, 240000 - 480);
}

// ---- fades and restart ---------------------------------------------------------------------

TEST_F(PluginContentsNode, ARestartWhileNotProcessingIsAnsweredAtOnce)
{
    // No block has run since the context arrived, so the plug-in was never started; there is
    // nothing to fade and the report can go out straight away.
    attach();
    send(m::kPrepareRestartMessage);
    EXPECT_EQ(node->audioContext(), nullptr);
    EXPECT_EQ(reports(), (std::vector<int32_t>{m::kReadyToRestartReport}));
}

TEST_F(PluginContentsNode, ARestartFadesOutOverAFiftiethOfASecondThenStopsAndFadesInAfterActivate)
{
    RecordingContext& c = attach();
    c.output = 1.0f;
    run();
    ASSERT_TRUE(node->isProcessing());
    send(m::kPrepareRestartMessage);
    EXPECT_EQ(node->fadeTarget(), 0.0f);
    EXPECT_EQ(node->fadeIncrement(), -node->fadeStep());
    // The step is a hair under 1/960, so 960 samples bring the gain from 1 to almost exactly 0.
    EXPECT_FLOAT_EQ(node->fadeStep(), 49.999996f / 48000.0f);
    // 1/50 s at 48 kHz is 960 samples, 15 blocks: after 14 the gain is
    // still there, after 16 it is gone.
    run(14);
    // 14 blocks are 896 samples, which leaves a gain of about 0.067. The output is not that value
    // but its smoothstep, about 0.013.
    const float left = 1.0f - 896.0f * node->fadeStep();
    EXPECT_NEAR(node->fadeGain(), left, 1e-4f);
    EXPECT_TRUE(reports().empty()) << "no 12 before the gain reached 0";
    EXPECT_NEAR(outAt(kFrames - 1, 0), left * left * (3.0f - 2.0f * left), 1e-4f) << "smoothstep of the gain";
    // Two blocks are run rather than one, since rounding in the step may leave a trace of gain
    // after sample 960.
    run(2);
    EXPECT_EQ(node->fadeGain(), 0.0f);
    EXPECT_FALSE(node->isProcessing());
    EXPECT_EQ(c.lastCall, 'T') << "the plug-in stopped";
    EXPECT_EQ(reports(), (std::vector<int32_t>{m::kReadyToRestartReport}));
    EXPECT_EQ(node->audioContext(), nullptr);

    // The new context alone does not start the fade in; here activate() is called by hand, as the
    // enclosing device would do.
    RecordingContext& next = attach();
    next.output = 1.0f;
    node->activate();
    EXPECT_EQ(node->fadeIncrement(), node->fadeStep());
    run();
    // Sample k of the fade in has gain smoothstep(k x step).
    for (const int32_t k : {1, 32, 64}) {
        // The gain moves on before it is applied, so the first sample already has one step and the
        // sample at index k - 1 has k steps.
        const float g = static_cast<float>(k) * node->fadeStep();
        EXPECT_NEAR(outAt(k - 1, 0), g * g * (3.0f - 2.0f * g), 1e-6f) << k;
    }
    // With the block above this makes 14 blocks, still short of the 960 samples; the two after it
    // go past them.
    run(13);
    EXPECT_LT(node->fadeGain(), 1.0f);
    run(2);
    EXPECT_EQ(node->fadeGain(), 1.0f);
    EXPECT_EQ(node->fadeIncrement(), 0.0f);
    EXPECT_FLOAT_EQ(outAt(kFrames - 1, 1), 1.0f);
}

// In a graph the enclosing device activates the contents before it runs
// them: the restart's new context plays again, fading in, with no help.
TEST_F(PluginContentsNode, InsideADeviceARestartsNewContextPlaysAgainAndFadesIn)
{
    // The device is local to the test, while the contents node belongs to the fixture; the device
    // only runs it as its contents.
    device_chain_test::Device device(bench, true, false, 0, false);
    zrv::core::DeviceNode& deviceNode = device.attach(bench);
    deviceNode.handleMessage(zrv::core::DeviceNode::kContentsMessage, engine::Arguments::makeObject(node.get()).get());
    RecordingContext& c = attach();
    SmartPtr<RecordingContext> keep(&c); // read after the node let go
    c.output = 1.0f;
    ASSERT_TRUE(bench.run(deviceNode));
    ASSERT_TRUE(node->isProcessing());

    send(m::kPrepareRestartMessage);
    // The fade needs about 16 blocks, so the limit of 20 ends the loop only if the report never
    // comes. reports() drains on each turn, or the report would stay in the queue.
    for (int32_t b = 0; b < 20 && reports().empty(); ++b)
        bench.run(deviceNode);
    ASSERT_EQ(reports(), (std::vector<int32_t>{m::kReadyToRestartReport}));
    EXPECT_EQ(c.lastCall, 'T');
    bench.run(deviceNode); // no context: silent

    RecordingContext& next = attach();
    next.output = 1.0f;
    // activate() is not called by the test here; the device does it before this block.
    ASSERT_TRUE(bench.run(deviceNode));
    EXPECT_TRUE(node->isActive());
    EXPECT_TRUE(node->isProcessing());
    // The first block with the new context starts the plug-in and processes once, with no stop
    // left over from the restart.
    EXPECT_EQ(next.callsMade(), "SP") << "started once, processing on";
    EXPECT_GT(node->fadeGain(), 0.0f);
    EXPECT_LT(node->fadeGain(), 1.0f);
    // With the block above this is 17 blocks, past the 15 the fade in takes.
    for (int32_t b = 0; b < 16; ++b)
        bench.run(deviceNode);
    EXPECT_EQ(node->fadeGain(), 1.0f);
    EXPECT_EQ(next.callsMade().find('T'), std::string::npos) << "never stopped again";
    EXPECT_FLOAT_EQ(device_chain_test::left(deviceNode.getOutport(0), 4).back(), 1.0f);
    // The device has to let go of the contents before it is destroyed at the end of the test,
    // because the fixture still owns the node and resets it later.
    deviceNode.handleMessage(zrv::core::DeviceNode::kContentsMessage, nullptr);
}

// ---- unload and host death ----------------------------------------------------------------------

TEST_F(PluginContentsNode, AnUnloadStopsTheProcessingBeforeItIsAnswered)
{
    RecordingContext& c = attach();
    run();
    ASSERT_TRUE(node->isProcessing());
    SmartPtr<RecordingContext> keep(&c); // read after the node let go
    // The argument is a request number that the node returns in its release report, so the asker
    // can match the answer.
    send(m::kUnloadMessage, engine::Arguments::makeInt(9));
    // The stop is recorded on the old context, so it happened before the node gave the context up.
    EXPECT_EQ(c.callsMade(), "SPT");
    EXPECT_EQ(node->audioContext(), nullptr);
    EXPECT_EQ(node->hostProxy(), nullptr);
    EXPECT_EQ(reports().back(), m::kReleasedReport);
    EXPECT_EQ(owner.releasedRequest, 9);
}

TEST_F(PluginContentsNode, AnotherHostsDeathChangesNothingAndOursSilencesUntilANewContext)
{
    attach();
    run();
    // A proxy on the stack is enough, since the death message carries it only as an address to
    // compare with the node's own.
    IdleProxy other;
    send(m::kProxyDiedMessage, engine::Arguments::makePointer(&other));
    EXPECT_NE(node->audioContext(), nullptr);
    EXPECT_FALSE(node->isHostCrashed());

    send(m::kProxyDiedMessage, engine::Arguments::makePointer(proxy));
    EXPECT_TRUE(node->isHostCrashed());
    EXPECT_EQ(node->audioContext(), nullptr);
    // With no context the block has nothing to call; it leaves constant silence and the node
    // disables itself.
    run();
    EXPECT_TRUE(out().isConstant());
    EXPECT_TRUE(node->isDisabled());

    // A new context clears both the crashed and the disabled state by itself, without activate().
    attach();
    EXPECT_FALSE(node->isHostCrashed());
    EXPECT_FALSE(node->isDisabled());
    run();
    EXPECT_FALSE(out().isConstant());
}

TEST_F(PluginContentsNode, AHostFailingInsideTheBlockLeavesSilenceAndNoException)
{
    using Failure = RecordingContext::Failure;
    // The same node goes through both failures, so the second round also shows that attach()
    // brings it back after the first.
    for (const Failure failure : {Failure::Answer, Failure::Throw}) {
        SCOPED_TRACE(failure == Failure::Answer ? "the context answers a dead host" : "the plug-in throws");
        RecordingContext& c = attach();
        run();
        ASSERT_FALSE(out().isConstant());
        // The context writes 0.25 to the outputs before it fails, so the constant output below
        // proves that the node threw those samples away.
        c.failProcess = failure;
        EXPECT_NO_THROW(run());
        EXPECT_TRUE(node->isHostCrashed());
        EXPECT_FALSE(node->isProcessing());
        EXPECT_EQ(node->audioContext(), nullptr);
        EXPECT_TRUE(out().isConstant());
        EXPECT_TRUE(node->isDisabled());
        run();
        EXPECT_TRUE(node->isDisabled()) << "no new context: the next block changes nothing";
        EXPECT_TRUE(out().isConstant());
    }
    attach(); // message 0: a new context
    EXPECT_FALSE(node->isHostCrashed());
    EXPECT_FALSE(node->isDisabled());
    run();
    EXPECT_FALSE(out().isConstant());
}

// The calls go through the block of the thread that runs the node's block
// (the time record says which); a stop outside a block is the audio
// thread's. A thread without a block leaves that block silent and the
// plug-in as it was.
TEST_F(PluginContentsNode, TheCallsUseTheBlockOfTheThreadThatRunsTheNode)
{
    constexpr int32_t kBlocks = 3;
    // The memory is static because the node is only destroyed in TearDown, after this function's
    // locals are gone.
    static std::vector<uint8_t> memory(pluginhost::audio_layout::memorySize(kBlocks));
    // This replaces the single block registered in SetUp and has to come before attach(), so that
    // the context sees three blocks.
    pluginhost::setPluginAudioMemory(memory.data(), kBlocks);
    RecordingContext& c = attach();
    // The numbers are neither ascending nor start at 0, so a node that always used the first block
    // or counted upwards would fail.
    for (const int32_t processor : {2, 0, 1}) {
        SCOPED_TRACE(processor);
        time.processorIndex = processor;
        run();
        EXPECT_EQ(c.lastCall, 'P');
        EXPECT_EQ(c.callBlocks[c.callCount - 1], processor);
        EXPECT_EQ(c.mBoundProcessorIndex, processor);
        // The time record's address shows which block was really used: processor 2 puts it two
        // BLOCK_BYTES plus TIME_INFO from the start of the memory.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(c.mTimeInfo),
                  memory.data() + static_cast<size_t>(processor) * pluginhost::audio_layout::BLOCK_BYTES +
                      pluginhost::audio_layout::TIME_INFO);
        EXPECT_FALSE(c.isBound()) << "each call ends in its block";
    }
    // Changing the thread does not restart the plug-in: one start serves all three blocks.
    EXPECT_EQ(c.callsMade(), "SPPP");
    EXPECT_EQ(c.callBlocks[0], 2) << "the start goes with the first block";

    const size_t calls = c.callCount;
    // Valid blocks are 0 to 2, so index 3 is the first one without memory.
    time.processorIndex = kBlocks;
    run();
    EXPECT_EQ(c.callCount, calls) << "nothing called without a block";
    EXPECT_TRUE(out().isConstant());
    EXPECT_FALSE(node->isHostCrashed());
    EXPECT_FALSE(node->isDisabled());
    EXPECT_EQ(node->audioContext(), &c);
    EXPECT_TRUE(node->isProcessing());

    // Back on a valid block the same context plays at once; the silent block was not treated as a
    // failure.
    time.processorIndex = 1;
    run();
    EXPECT_EQ(c.lastCall, 'P');
    EXPECT_FALSE(out().isConstant());

    node->deactivate(); // as the node manager does, between blocks
    EXPECT_EQ(c.lastCall, 'T');
    // The last block ran on processor 1, yet the stop goes through block 0, because it is called
    // outside any block.
    EXPECT_EQ(c.callBlocks[c.callCount - 1], 0);
}

// ---- output chains -------------------------------------------------------------------------------

// A plug-in of four outputs whose channels 2/3 feed an output chain: the
// chain takes them clamped to +-4, and the device's output is the chains'
// sum (channels 0/1 have no chain and add nothing).
TEST_F(PluginContentsNode, TheOutputChainsTakeTheirChannelsAndTheirSumIsTheOutput)
{
    // The chain takes channels 2 and 3 and has a gain of 0.5.
    device_chain_test::OutputChain chain(bench, {2, 3}, 0.5f);
    device_chain_test::Outputs outputs(bench);
    outputs.add(chain);
    node->setOutputChainsNode(outputs.node);
    RecordingContext& c = attach(2, 4);
    // Channel 2 plays 10, is clamped to 4 and halved by the chain to 2; channel 3 mirrors it to
    // -2. The 0.25 on channels 0 and 1 would show in the sum if they were mixed in.
    c.channelOutput = {0.25f, 0.25f, 10.0f, -10.0f};
    run();
    EXPECT_FLOAT_EQ(device_chain_test::sampleOf(chain.input(), 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(device_chain_test::sampleOf(chain.input(), 0, 1), -4.0f);
    ASSERT_FALSE(out().isConstant());
    for (const int32_t frame : {0, kFrames - 1}) {
        EXPECT_FLOAT_EQ(outAt(frame, 0), 2.0f) << frame;
        EXPECT_FLOAT_EQ(outAt(frame, 1), -2.0f) << frame;
    }

    // The chain's channels fall silent: its input is the constant silent
    // block and the device's output is zero.
    c.channelOutput = {0.25f, 0.25f, 0.0f, 0.0f};
    run();
    EXPECT_TRUE(chain.input().isConstant());
    EXPECT_FLOAT_EQ(outAt(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(outAt(kFrames - 1, 1), 0.0f);
    // chain and outputs are locals and die before the fixture's node, so the node has to drop its
    // pointer to them first.
    node->setOutputChainsNode(nullptr);
}

// ---- the output fx slot -------------------------------------------------------------------------

// A slot whose chain holds an effect of gain 0.5 (notes pass it by),
// embedded in the node.
class OutputFxSlot : public PluginContentsNode {
protected:
    void SetUp() override
    {
        // The base has to run first, because it makes the node that the slot is embedded in.
        PluginContentsNode::SetUp();
        // The slot gets its nested chain before it is embedded, so the node built for it already
        // has a chain to play.
        slot->setNestedDeviceChainRaw(nested.model.get());
        node->embedOutputFxSlot(slot.get());
        nested.add(device);
        node->connectInport(1, &incoming);
    }
    void TearDown() override
    {
        // The node owns the slot's node and so the chain's: they go before
        // the slot's objects.
        letGoOfChain();
        // After this the base's own reset finds no node and only drains the queue and withdraws
        // the audio memory.
        node.reset();
        forgetChainNodes();
        PluginContentsNode::TearDown();
    }
    // The chain's devices leave while its nodes live.
    void letGoOfChain() { nested.chain->removeAllPlaybackDevices(); }
    // The slot's node deleted the chain's nodes; their objects forget them,
    // as the engine's disposal of a subtree leaves them alone.
    void forgetChainNodes()
    {
        // Both objects would otherwise keep pointers to nodes that are already deleted.
        nested.model->setNode(nullptr);
        nested.chain->setNode(nullptr);
    }
    // The keys of the note ons at outport 1 (the chain ends a held key
    // before it sounds again).
    std::vector<int32_t> keysOut() const
    {
        std::vector<int32_t> keys;
        for (const device_chain_test::Note& note : device_chain_test::notesAt(node->getOutport(1)))
            if (note.eventType == engine::NoteEvent::NOTE_ON)
                keys.push_back(note.key);
        return keys;
    }

    // The slot and the chain are built from the base's bench as members, so they exist before
    // SetUp links them to the node.
    SmartPtr<zrv::core::NestedDeviceChainSlot> slot =
        bench.object<zrv::core::NestedDeviceChainSlot>(device_chain_test::core()->getNestedDeviceChainSlotClass());
    device_chain_test::Nested nested{bench};
    device_chain_test::Device device{bench, true, false, 0, true, 0.5f, 0.0f};
    engine::EventOutport& incoming = bench.events(12);
};

// The slot's device plays what the plug-in wrote: outports 0 and 1 are the
// slot's, the node's own output stays the plug-in's.
TEST_F(OutputFxSlot, TheSlotsDevicePlaysThePluginsOutputAndItsOutputIsTheNodes)
{
    ASSERT_NE(node->outputFxSlotNode(), nullptr);
    EXPECT_EQ(slot->getNode(), node->outputFxSlotNode()) << "registered as the slot's node";
    EXPECT_EQ(node->outputFxSlotNode()->getParent(), node.get());
    RecordingContext& c = attach(2, 2);
    c.output = 0.5f;
    run();
    EXPECT_FLOAT_EQ(outAt(0, 0), 0.5f) << "the plug-in's output before the slot";
    // The plug-in's 0.5 passes the effect's gain of 0.5 and arrives as 0.25 in every frame, while
    // the node's own outport above still holds 0.5.
    EXPECT_EQ(device_chain_test::left(node->getOutport(0), kFrames),
              std::vector<float>(static_cast<size_t>(kFrames), 0.25f));
    // The run count shows that the effect was really processed and the level did not come from
    // somewhere else.
    EXPECT_GT(device.contents->runs, 0);
}

// Without a note output the slot hears the incoming notes; with one, the
// plug-in's; a layout without one again gives the incoming notes back.
TEST_F(OutputFxSlot, TheSlotsNotesAreThePluginsWithANoteOutputElseTheIncomingOnes)
{
    // The note is pushed once and the buffer is not cleared by the test, so each of the three
    // blocks finds key 48 again.
    auto& in = *static_cast<engine::EventBuffer<engine::NoteEvent>*>(incoming.buffer());
    (void)in.push(engine::NoteEvent(0, 0, 48, engine::NoteEvent::NOTE_ON, 0.8f, 0));
    struct Case {
        bool noteOutput;
        std::vector<int32_t> keys;
    };
    // The plug-in writes key 72 in all three cases. Going back to no note output at the end checks
    // that the routing is undone, not just set once.
    for (const Case& k : {Case{false, {48}}, Case{true, {72}}, Case{false, {48}}}) {
        RecordingContext& c = attach(2, 2, k.noteOutput);
        c.events = {pluginNoteOn(0, 72)};
        c.eventsToWrite = 1;
        c.eventCountToWrite = 1;
        run();
        EXPECT_EQ(keysOut(), k.keys) << "note output " << k.noteOutput;
    }
}

// The slot's node disposed on its own: the outports are the node's own
// again and blocks go on.
TEST_F(OutputFxSlot, ASlotDisposedOnItsOwnLeavesTheNodesOwnOutputs)
{
    RecordingContext& c = attach(2, 2);
    c.output = 0.5f;
    run();
    // The devices have to leave the chain while its nodes are alive, so this comes before the
    // slot's node is disposed.
    letGoOfChain();
    device_chain_test::disposeAlone(node->outputFxSlotNode());
    forgetChainNodes();
    EXPECT_EQ(node->outputFxSlotNode(), nullptr);
    run();
    // The outports are compared by buffer address, which shows that they lead directly to the
    // node's own audio and, without a note output, to the incoming notes.
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), node->audioOutport().buffer());
    EXPECT_FLOAT_EQ(device_chain_test::left(node->getOutport(0), 1).at(0), 0.5f);
    EXPECT_EQ(node->getOutport(1)->resolveBuffer(), incoming.buffer());
}

// ---- auto-suspend ---------------------------------------------------------------------------------

// A child whose callback is not empty, as a parameter node that woke.
class AwakeChild final : public engine::EngineNode {
public:
    // The body is empty because only the existence of a callback matters: it makes the child count
    // as awake.
    void tick(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&AwakeChild::tick>(this);
    }
};

// These tests run some 1500 blocks per case, so they judge the calls by lastCall rather than by
// the stored list.
class AutoSuspend : public PluginContentsNode {
protected:
    // A new node with auto-suspend on and a plug-in that plays silence.
    RecordingContext& silentPlugin()
    {
        zrv::core::PluginDeviceContentsSetup setup;
        // The setup is read when the node is built, so auto-suspend is switched on here and the
        // node made anew.
        setup.autoSuspendMode = 1;
        makeNode(setup);
        RecordingContext& c = attach();
        c.output = 0.0f;
        return c;
    }
    // Silent blocks until just past int(2 x rate) samples.
    void runSilence()
    {
        // 96000 / 64 + 1 = 1501 blocks, or 96064 silent samples, one block beyond the limit.
        const int32_t blocks = static_cast<int32_t>(2 * kRate) / kFrames + 1;
        run(blocks);
    }
};

TEST_F(AutoSuspend, SilenceBeyondTwoSecondsStopsTheProcessingAndDisablesTheNode)
{
    RecordingContext& c = silentPlugin();
    // These 1500 blocks give exactly 96000 silent samples. The limit has to be exceeded, so only
    // the next block suspends the node.
    run(static_cast<int32_t>(2 * kRate) / kFrames);
    EXPECT_FALSE(node->isDisabled()) << "exactly two seconds: not yet";
    run();
    EXPECT_TRUE(node->isDisabled());
    EXPECT_FALSE(node->isProcessing());
    EXPECT_EQ(c.lastCall, 'T');
}

TEST_F(AutoSuspend, ResultOneOrAnOpenWindowKeepsThePluginAwake)
{
    RecordingContext& c = silentPlugin();
    c.result = 1;
    runSilence();
    EXPECT_FALSE(node->isDisabled());
    // Every block starts the count afresh and adds its own 64 samples, so it never gets near the
    // limit.
    EXPECT_EQ(node->silentSamples(), kFrames) << "result 1 restarts the count";
    c.result = 0;
    // With result 0 the silence adds up again and passes the limit, so only the open window keeps
    // the node enabled.
    send(m::kWindowOpenMessage, engine::Arguments::makeBool(true));
    runSilence();
    EXPECT_FALSE(node->isDisabled());
}

TEST_F(AutoSuspend, UpstreamActivityTheWindowModeOffOrAWakingParameterEnableASuspendedNode)
{
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; the node is
        // passed in, since each case has a new one.
        void (*wake)(PluginDeviceContentsNode& node);
    };
    const Case cases[] = {
        {"upstream audio", [](PluginDeviceContentsNode& n) { n.setInputActive(0, true); }},
        {"upstream notes", [](PluginDeviceContentsNode& n) { n.setInputActive(1, true); }},
        {"window opened",
         [](PluginDeviceContentsNode& n) {
             n.handleMessage(m::kWindowOpenMessage, engine::Arguments::makeBool(true).get());
         }},
        {"auto-suspend off",
         [](PluginDeviceContentsNode& n) {
             n.handleMessage(m::kAutoSuspendMessage, engine::Arguments::makeInt(0).get());
         }},
        {"a parameter node woke",
         [](PluginDeviceContentsNode& n) {
             // The child is static so that it outlives the node it is reported to.
             static AwakeChild child;
             // The callback has to be refreshed before the node is told, or the node would still
             // find the child without one.
             child.refreshProcessCallback();
             n.childCallbackChanged(&child);
         }},
    };
    for (const Case& k : cases) {
        // Each case gets its own suspended node, so one wake-up cannot hide the failure of the
        // next.
        silentPlugin();
        runSilence();
        ASSERT_TRUE(node->isDisabled()) << k.name;
        k.wake(*node);
        // The wake-up takes effect inside the call itself, before any block; starting the plug-in
        // again is left to the next block.
        EXPECT_FALSE(node->isDisabled()) << k.name;
        run();
        EXPECT_TRUE(node->isProcessing()) << k.name << ": processing starts again";
    }
}

} // namespace
