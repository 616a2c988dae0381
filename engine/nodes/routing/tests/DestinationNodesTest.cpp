// The destinations made from their model objects on the node bench: the
// source list through the model's edits, the audio mix, the note merge with
// its held notes, the device MIDI destination's reset mask and the
// monitoring router.
#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/EngineDeviceMidiNoteDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/MonitoringRouterAudioDestination.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/routing/TrackNoteDestination.h"

#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/processors/ProcessorReports.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/object/Assert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using engine::NoteEvent;
using zrv::core::AudioBusType;

// Turns the process-wide assertion flag off for a scope. exchange hands back the earlier value,
// which the destructor restores, so nested scopes unwind in order; a copy would restore it a
// second time, hence no copying.
class AssertionsOff {
public:
    AssertionsOff() : mWas(base::core::assertionsEnabled.exchange(false)) {}
    ~AssertionsOff() { base::core::assertionsEnabled = mWas; }
    AssertionsOff(const AssertionsOff&) = delete;
    AssertionsOff& operator=(const AssertionsOff&) = delete;

private:
    bool mWas;
};

// An audio source whose node outputs a port of the test's.
struct AudioSource {
    // The bus type is set before provideNode, so the node is made from a finished model. The port
    // comes from the bench and is kept by reference, so the bench must outlive this.
    AudioSource(NodeBench& bench, AudioBusType* type, uint32_t channels)
        : model(object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          port(bench.audio(channels, 1024))
    {
        model->setAudioBusTypeRaw(type);
        node = dynamic_cast<zrv::core::SelectableAudioSourceNode*>(model->provideNode());
        node->setOutput(&port);
    }
    base::core::SmartPtr<zrv::core::SelectableAudioSource> model;
    engine::AudioOutport& port;
    zrv::core::SelectableAudioSourceNode* node = nullptr;
};

struct AudioDestination {
    AudioDestination(NodeBench& bench, AudioBusType* type)
        : model(object<zrv::core::TrackAudioDestination>(core()->getTrackAudioDestinationClass()))
    {
        model->setAudioBusTypeRaw(type);
        node = dynamic_cast<zrv::core::TrackAudioDestinationNode*>(&bench.attach(*model));
        time.frames = 256;
    }
    void add(AudioSource& source) { model->insertSource(source.model.get(), model->getSourceCount()); }
    // Runs one block of 256 frames. The result is the node's own buffer, not a copy, so a later
    // mix() changes what an earlier reference shows.
    const engine::AudioBuffer& mix()
    {
        node->processBlock(&time);
        return node->buffer();
    }
    base::core::SmartPtr<zrv::core::TrackAudioDestination> model;
    zrv::core::TrackAudioDestinationNode* node = nullptr;
    engine::BlockTimeInfo time;
};

TEST(AudioDestination, WithoutContributingSourcesIsAConstantZero)
{
    NodeBench bench;
    AudioDestination d(bench, AudioBusType::stereo());
    ASSERT_NE(d.node, nullptr);
    EXPECT_TRUE(d.mix().isConstant()) << "no sources";
    EXPECT_EQ(d.mix().samples()[0], 0.0f);

    AudioSource inactive(bench, AudioBusType::stereo(), 2);
    // The port holds ones, so a zero mix shows that the inactive source was skipped, not that
    // silence was added.
    fill(inactive.port, {1.0f, 1.0f}, 256, 0.0f);
    inactive.node->deactivate();
    AudioSource empty(bench, AudioBusType::stereo(), 2);
    empty.node->setOutput(nullptr);
    d.add(inactive);
    d.add(empty);
    // Both are listed, so the silence below comes from the mix and not from an empty list.
    ASSERT_EQ(d.node->getSourceCount(), 2u);
    const engine::AudioBuffer& mix = d.mix();
    EXPECT_TRUE(mix.isConstant()) << "an inactive source and one without a buffer";
    EXPECT_EQ(mix.samples()[0], 0.0f);
    EXPECT_EQ(mix.samples()[1], 0.0f);
}

TEST(AudioDestination, MonoMixesStereoAsTheMeanAndKeepsAConstantConstant)
{
    NodeBench bench;
    AudioDestination d(bench, AudioBusType::mono());
    AudioSource stereo(bench, AudioBusType::stereo(), 2);
    // The last argument of fill is the rise per frame: frame j holds 1 + j on the left and 3 + j
    // on the right.
    fill(stereo.port, {1.0f, 3.0f}, 256, 1.0f);
    d.add(stereo);
    const engine::AudioBuffer& mean = d.mix();
    ASSERT_EQ(mean.mode, 1);
    // The mean is 2 + j: 2 at frame 0, 3 at frame 1 and 257 at frame 255.
    for (int32_t j : {0, 1, 255})
        EXPECT_EQ(mean.samples()[j], (1.0f + 3.0f + 2.0f * static_cast<float>(j)) * 0.5f) << j;

    AudioDestination c(bench, AudioBusType::mono());
    AudioSource constant(bench, AudioBusType::mono(), 1);
    const float value[1] = {0.25f};
    engine::AudioBuffer::setConstantFrame(*constant.port.buffer(), value);
    c.add(constant);
    const engine::AudioBuffer& held = c.mix();
    // The input is a single held frame. Frame 0 alone would pass even if just that one were
    // copied; the later ones show that 0.25 reaches the rest of the block.
    for (int32_t j : {0, 7, 8, 200, 255})
        EXPECT_EQ(held.samples()[j], 0.25f) << "every frame, " << j;
}

TEST(AudioDestination, StereoSumsItsSourcesAndSpreadsAMonoOne)
{
    NodeBench bench;
    AudioDestination d(bench, AudioBusType::stereo());
    AudioSource a(bench, AudioBusType::stereo(), 2);
    AudioSource m(bench, AudioBusType::mono(), 1);
    fill(a.port, {1.0f, -1.0f}, 256, 0.0f);
    fill(m.port, {10.0f}, 256, 1.0f);
    d.add(a);
    d.add(m);
    const engine::AudioBuffer& mix = d.mix();
    ASSERT_EQ(mix.mode, 2);
    // Samples are interleaved, so frame f has its left value at 2 * f and its right one at 2 * f +
    // 1. Frame 0 gives 1 + 10 and -1 + 10.
    EXPECT_EQ(mix.samples()[0], 11.0f);
    EXPECT_EQ(mix.samples()[1], 9.0f);
    // The mono source rises by 1 a frame and holds 110 at frame 100: 1 + 110 on the left, -1 + 110
    // on the right.
    EXPECT_EQ(mix.samples()[2 * 100], 111.0f);
    EXPECT_EQ(mix.samples()[2 * 100 + 1], 109.0f);

    // A mono source first: on both channels.
    AudioDestination first(bench, AudioBusType::stereo());
    // m also stays in d's list; a source can feed more than one destination. Frame 5 holds 10 + 5
    // on both channels.
    first.add(m);
    const engine::AudioBuffer& spread = first.mix();
    EXPECT_EQ(spread.samples()[2 * 5], 15.0f);
    EXPECT_EQ(spread.samples()[2 * 5 + 1], 15.0f);
}

TEST(AudioDestination, AnUnsupportedBusTypeGivesASilentDestinationOfNoChannels)
{
    NodeBench bench;
    for (AudioBusType* type : {AudioBusType::unsupported(), static_cast<AudioBusType*>(nullptr)}) {
        AudioDestination d(bench, type);
        ASSERT_NE(d.node, nullptr);
        EXPECT_EQ(d.node->getChannelCount(), 0);
        AudioSource s(bench, AudioBusType::stereo(), 2);
        fill(s.port, {1.0f, 1.0f}, 256, 0.0f);
        d.add(s);
        const engine::AudioBuffer& mix = d.mix();
        EXPECT_TRUE(mix.isConstant());
        EXPECT_EQ(mix.samples()[0], 0.0f) << "never mixed";
    }
}

TEST(DestinationSourceList, FollowsTheModelsEdits)
{
    NodeBench bench;
    AudioDestination d(bench, AudioBusType::stereo());
    std::vector<std::unique_ptr<AudioSource>> sources;
    for (int i = 0; i < 40; ++i) // past any first room
        sources.push_back(std::make_unique<AudioSource>(bench, AudioBusType::stereo(), 2));
    // Each insertion at 0 pushes the earlier ones back by one: source 0 ends at index 39 and
    // source 39 at index 0.
    for (auto& s : sources)
        d.model->insertSource(s->model.get(), 0);
    ASSERT_EQ(d.node->getSourceCount(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(d.node->getSource(i), sources[39 - i]->node) << "inserted at the front, " << i;

    // The object and its index go together: sources[39] was inserted last and so stands at 0. The
    // list then closes up and sources[38] becomes the first.
    d.model->removeSource(sources[39]->model.get(), 0, false);
    ASSERT_EQ(d.node->getSourceCount(), 39u);
    EXPECT_EQ(d.node->getSource(0), sources[38]->node);
    d.model->removeAllSources();
    EXPECT_EQ(d.node->getSourceCount(), 0u);
}

// The weak list drops a destroyed source: its node leaves the destination's
// list before it is freed, and the mix never reads it again.
TEST(DestinationSourceList, ADestroyedSourceLeavesTheNodesList)
{
    NodeBench bench;
    AudioDestination destination(bench, AudioBusType::stereo());
    AudioSource kept(bench, AudioBusType::stereo(), 2);
    fill(kept.port, {0.25f, 0.5f}, 256, 0.0f);
    {
        AudioSource gone(bench, AudioBusType::stereo(), 2);
        // Added ahead of kept, so its departure has to move kept from index 1 to 0.
        destination.add(gone);
        destination.add(kept);
        ASSERT_EQ(destination.node->getSourceCount(), 2u);
    }
    // Its last reference went: the node disposed, handed back and deleted,
    // the object destroyed.
    bench.manager().drainOnModelThread();
    const engine::AudioBuffer& mix = destination.mix();
    EXPECT_EQ(mix.samples()[0], 0.25f);
    EXPECT_EQ(mix.samples()[1], 0.5f);
    // No removeSource was called: the model's list and the node's each shrank because the object
    // went.
    EXPECT_EQ(destination.model->getSourceCount(), 1u);
    ASSERT_EQ(destination.node->getSourceCount(), 1u);
    EXPECT_EQ(destination.node->getSource(0), kept.node);
}

TEST(DestinationSourceList, ARemovalPastTheListIsIgnored)
{
    NodeBench bench;
    AudioDestination d(bench, AudioBusType::stereo());
    AudioSource a(bench, AudioBusType::stereo(), 2), b(bench, AudioBusType::stereo(), 2),
        c(bench, AudioBusType::stereo(), 2);
    d.add(a);
    d.add(b);
    d.add(c);
    // With assertions on, the removals below would end the process, as the death test after this
    // one shows.
    const AssertionsOff off;
    // Empties the report count first, so that the 2 expected at the end comes from these two
    // messages alone.
    engine::drainProcessorReports();
    engine::ArgumentsPtr five = engine::Arguments::makeInt(5);
    // The first message carries an index and a pointer, the second just an index; both indices lie
    // outside 0 to 2 and nothing is removed.
    five->addPointer(nullptr);
    d.node->handleMessage(zrv::core::destination_io_bus_messages::kSourceRemovedMessage, five.get());
    engine::ArgumentsPtr negative = engine::Arguments::makeInt(-1);
    d.node->handleMessage(zrv::core::destination_io_bus_messages::kSourceRemovedMessage, negative.get());
    EXPECT_EQ(d.node->getSourceCount(), 3u);
    EXPECT_EQ(d.node->getSource(2), c.node);
    EXPECT_EQ(engine::drainProcessorReports(), 2) << "each reported";
}

TEST(DestinationSourceListDeathTest, ARemovalPastTheListAssertsWhileAssertionsAreOn)
{
    // The threadsafe style runs the test program again in a child process for the death statement,
    // instead of running on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the flag set there does not reach other tests and needs
    // no AssertionsOff. The source list is empty, which puts index 5 outside it.
    EXPECT_DEATH(
        {
            base::core::assertionsEnabled = true;
            NodeBench bench;
            AudioDestination d(bench, AudioBusType::stereo());
            engine::ArgumentsPtr five = engine::Arguments::makeInt(5);
            d.node->handleMessage(zrv::core::destination_io_bus_messages::kSourceRemovedMessage, five.get());
        },
        "source index out of range");
}

// ---- hardware destination

TEST(HardwareAudioDestination, TakesAtMostEightChannelsAndTheCueFlag)
{
    NodeBench bench;
    auto model = object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass());
    model->setAudioBusTypeRaw(AudioBusType::stereo());
    // Twelve entries, of which the first eight are kept in order; 8, 9, 10 and 200 are dropped.
    model->setChannelRoutingRaw(bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 200}));
    auto* node = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->routing().count, 8) << "12 routing bytes";
    EXPECT_EQ(node->routing().channels[7], 7);
    EXPECT_FALSE(node->isCueAndPreviewOutput());
    // The Raw setters above fill the model before it has a node; this call goes on to reach the
    // existing node.
    model->applyShouldBeUsedForCueAndPreview(true);
    EXPECT_TRUE(node->isCueAndPreviewOutput()) << "message 3";

    auto empty = object<zrv::core::EngineHardwareAudioDestination>(core()->getEngineHardwareAudioDestinationClass());
    empty->setAudioBusTypeRaw(AudioBusType::stereo());
    auto* none = dynamic_cast<zrv::core::EngineHardwareAudioDestinationNode*>(&bench.attach(*empty));
    EXPECT_FALSE(none->hasChannels());
}

// ---- note destinations

struct NoteSource {
    // The channel goes in before provideNode, because the node takes it from the model when it is
    // made.
    explicit NoteSource(NodeBench& bench, int32_t channel = 0)
        : model(object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass())), port(bench.events(12))
    {
        model->setMidiChannelRaw(channel);
        node = dynamic_cast<zrv::core::SelectableNoteSourceNode*>(model->provideNode());
        node->setOutput(&port);
    }
    // Replaces the port's events. Nothing here empties the port afterwards, so a second merge()
    // with no new send finds the same events again.
    void send(std::initializer_list<NoteEvent> events)
    {
        auto& buffer = static_cast<engine::EventBuffer<NoteEvent>&>(*port.buffer());
        buffer.clear();
        for (const NoteEvent& e : events)
            buffer.push(e);
    }
    base::core::SmartPtr<zrv::core::SelectableNoteSource> model;
    engine::EventOutport& port;
    zrv::core::SelectableNoteSourceNode* node = nullptr;
};

// One fixture for the track and the device MIDI destinations. Node has to match what attach makes
// for Model, or the cast leaves node null.
template <typename Model, typename Node>
struct NoteDestination {
    NoteDestination(NodeBench& bench, ostrel::core::ClassDefinition* cls) : model(object<Model>(cls))
    {
        node = dynamic_cast<Node*>(&bench.attach(*model));
    }
    // seen copies time, kind (0 on, 1 off) and key into a vector, so a result outlives the next
    // merge; channel and value are left out and must be read from the node's events.
    std::vector<Seen> merge()
    {
        node->processBlock(nullptr);
        return seen(&node->notes());
    }
    base::core::SmartPtr<Model> model;
    Node* node = nullptr;
};
using TrackNotes = NoteDestination<zrv::core::TrackNoteDestination, zrv::core::TrackNoteDestinationNode>;

TEST(NoteDestination, ASingleSourcePassesInArrivalOrder)
{
    NodeBench bench;
    TrackNotes d(bench, core()->getTrackNoteDestinationClass());
    NoteSource s(bench);
    d.model->insertSource(s.model.get(), 0);
    s.send({note(512, NoteEvent::NOTE_ON, 60), note(0, NoteEvent::NOTE_ON, 62)});
    EXPECT_EQ(d.merge(), (std::vector<Seen>{{512, 0, 60}, {0, 0, 62}})) << "not sorted";
}

TEST(NoteDestination, SeveralSourcesAreMergedInTimeOrderStably)
{
    NodeBench bench;
    TrackNotes d(bench, core()->getTrackNoteDestinationClass());
    NoteSource a(bench), b(bench);
    d.model->insertSource(a.model.get(), 0);
    d.model->insertSource(b.model.get(), 1);
    a.send({note(256, NoteEvent::NOTE_ON, 60), note(768, NoteEvent::NOTE_OFF, 60)});
    b.send({note(256, NoteEvent::NOTE_ON, 64), note(0, NoteEvent::NOTE_ON, 67)});
    // At time 256 key 60 comes ahead of 64 because a is listed before b. Key 67, sent last, moves
    // to the front with time 0.
    EXPECT_EQ(d.merge(), (std::vector<Seen>{{0, 0, 67}, {256, 0, 60}, {256, 0, 64}, {768, 1, 60}}));
    // The held set follows the merged events: 64 went on and never off, while 60 went off at 768.
    EXPECT_TRUE(d.node->heldNotes().contains(0, 64));
    EXPECT_FALSE(d.node->heldNotes().contains(0, 60));
}

TEST(NoteDestination, ASourceLeavingWhileKeysAreHeldEndsThemAtTimeZero)
{
    NodeBench bench;
    TrackNotes d(bench, core()->getTrackNoteDestinationClass());
    NoteSource s(bench);
    d.model->insertSource(s.model.get(), 0);
    // Key 64 is sent before key 60, so the sorted note-offs cannot be mistaken for arrival order.
    s.send({note(0, NoteEvent::NOTE_ON, 64, 3), note(0, NoteEvent::NOTE_ON, 60, 3), note(0, NoteEvent::NOTE_ON, 1, 9)});
    // This merge fills the destination's held set; without it the removal would have nothing to
    // end.
    d.merge();
    d.model->removeSource(s.model.get(), 0, false);
    const std::vector<Seen> offs = d.merge();
    ASSERT_EQ(offs, (std::vector<Seen>{{0, 1, 60}, {0, 1, 64}, {0, 1, 1}})) << "channel 3 then 9, keys ascending";
    EXPECT_EQ(d.node->notes().eventAt(0)->channel, 3);
    EXPECT_EQ(d.node->notes().eventAt(2)->channel, 9);
    EXPECT_EQ(d.node->notes().eventAt(0)->value, 0.5f);
    EXPECT_FALSE(d.node->heldNotes().any());
    // The note-offs emptied the held set, and the port's note-ons no longer reach the destination.
    EXPECT_TRUE(d.merge().empty()) << "once";
}

TEST(DeviceMidiNoteDestination, MarksTheChannelsOfSourcesThatComeGoOrMove)
{
    NodeBench bench;
    // The sources outlive the destination: a source leaves a destination's
    // list before its node goes.
    NoteSource a(bench, 2), b(bench, 5);
    NoteDestination<zrv::core::EngineDeviceMidiNoteDestination, zrv::core::EngineDeviceMidiNoteDestinationNode> d(
        bench, core()->getEngineDeviceMidiNoteDestinationClass());
    d.model->insertSource(a.model.get(), 0);
    d.model->insertSource(b.model.get(), 1);
    // One bit per channel: 4 | 32 for channels 2 and 5. Taking the mask clears it, which lets each
    // step below see its own marks alone.
    EXPECT_EQ(d.node->takeChannelsToReset(), (1u << 2) | (1u << 5));
    EXPECT_EQ(d.node->channelsToReset(), 0u) << "taken";
    EXPECT_EQ(a.node->destination(), d.node);

    a.model->applyMidiChannel(7);
    EXPECT_EQ(d.node->takeChannelsToReset(), (1u << 2) | (1u << 7)) << "old and new channel";
    d.model->removeSource(b.model.get(), 1, false);
    EXPECT_EQ(d.node->takeChannelsToReset(), 1u << 5);
    EXPECT_EQ(b.node->destination(), nullptr);
    // Its destination pointer is null by now, so the move from 5 to 1 marks nothing.
    b.model->applyMidiChannel(1);
    EXPECT_EQ(d.node->channelsToReset(), 0u) << "b feeds it no more";
}

// ---- monitoring router

TEST(MonitoringRouter, OffersItsDestinationsMixThroughItsSourceMonoOnRequest)
{
    NodeBench bench;
    auto router = object<zrv::core::MonitoringRouter>(core()->getMonitoringRouterClass());
    auto destination =
        object<zrv::core::MonitoringRouterAudioDestination>(core()->getMonitoringRouterAudioDestinationClass());
    auto pull = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
    destination->setAudioBusTypeRaw(AudioBusType::stereo());
    pull->setAudioBusTypeRaw(AudioBusType::stereo());
    // Router, destination and source are joined in the model before attach, which then makes the
    // nodes of all three.
    router->setDestinationRaw(destination.get());
    router->setSourceToPullRaw(pull.get());
    AudioSource input(bench, AudioBusType::stereo(), 2);
    fill(input.port, {1.0f, 3.0f}, 256, 0.0f);
    destination->insertSource(input.model.get(), 0);

    auto* node = dynamic_cast<zrv::core::MonitoringRouterNode*>(&bench.attach(*router));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->source(), nullptr);
    ASSERT_NE(node->destination(), nullptr);
    EXPECT_EQ(node->destination(), destination->getNode());
    // The pulled source points at the router's own outport, so whoever reads the source reads the
    // router's buffer without a copy.
    EXPECT_EQ(node->source()->getAudioOutport(), node->getOutport(0));
    EXPECT_EQ(node->source()->getParent(), node);

    engine::BlockTimeInfo time;
    time.frames = 256;
    node->processBlock(&time);
    const engine::AudioBuffer* offered = node->source()->getAudioBuffer();
    // The same address, so offered stays good for the second block below and shows its new
    // content.
    ASSERT_EQ(offered, &node->buffer());
    EXPECT_EQ(offered->samples()[2 * 10], 1.0f);
    EXPECT_EQ(offered->samples()[2 * 10 + 1], 3.0f);

    // Left 1 and right 3 become their mean, 2, on both channels. For soloAsCue only the arrival of
    // the flag is checked.
    router->applyMonoPreview(true);
    router->applySoloAsCue(true);
    EXPECT_TRUE(node->monoPreview());
    EXPECT_TRUE(node->soloAsCue());
    node->processBlock(&time);
    EXPECT_EQ(offered->samples()[2 * 10], 2.0f);
    EXPECT_EQ(offered->samples()[2 * 10 + 1], 2.0f);
}

// The router's destination and source leave on their own while the router
// stays: their nodes are disposed and deleted by the node manager, and the
// router lets go of them first (it is silent without a destination, and
// deletes neither again when it goes).
TEST(MonitoringRouter, LetsGoOfItsDestinationAndSourceDisposedOnTheirOwn)
{
    NodeBench bench;
    auto router = object<zrv::core::MonitoringRouter>(core()->getMonitoringRouterClass());
    {
        // When this scope ends the router holds the last references, so setting null below
        // destroys each object.
        auto destination =
            object<zrv::core::MonitoringRouterAudioDestination>(core()->getMonitoringRouterAudioDestinationClass());
        auto pull = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
        destination->setAudioBusTypeRaw(AudioBusType::stereo());
        pull->setAudioBusTypeRaw(AudioBusType::stereo());
        router->setDestinationRaw(destination.get());
        router->setSourceToPullRaw(pull.get());
    }
    auto* node = dynamic_cast<zrv::core::MonitoringRouterNode*>(&bench.attach(*router));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->destination(), nullptr);
    ASSERT_NE(node->source(), nullptr);

    router->setDestinationRaw(nullptr);
    // Setting null starts the disposal; the drain lets the manager finish it before the node is
    // looked at again.
    bench.manager().drainOnModelThread();
    EXPECT_EQ(node->destination(), nullptr);
    engine::BlockTimeInfo time;
    time.frames = 256;
    node->processBlock(&time);
    EXPECT_TRUE(node->buffer().isConstant());
    EXPECT_EQ(node->buffer().samples()[0], 0.0f);

    // Released separately from the destination, so each pointer is shown to clear by itself.
    router->setSourceToPullRaw(nullptr);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(node->source(), nullptr);
}

} // namespace
