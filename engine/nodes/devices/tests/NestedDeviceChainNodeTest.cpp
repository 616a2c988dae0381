// Nested chains and the parallel container made from their model objects on
// the node bench, with native devices of test contents (DeviceChainRig.h):
// pass-through of an inactive chain, the note-channel filter and override
// into dedicated inputs, the callback rule through child edits, thousands of
// chains, and the chain mixer's binding to its track's mute.
#include "engine/nodes/devices/tests/NestedChainRig.h"

#include "engine/model/core/devices/DeviceChainMixerModule.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/EngineDeviceChainAudioSource.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"

#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

class NestedDeviceChainNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        engine::setCurrentEngineBlockSize(256);
    }
};

// An active chain plays its devices; an inactive one outputs its inputs
// unchanged and stops processing until it is active again.
TEST_F(NestedDeviceChainNodeTest, AnInactiveChainPassesItsInputsThrough)
{
    NodeBench bench;
    Device device(bench, true, true, 0, true, 2.0f, 0.0f);
    Nested nested(bench);
    auto* node = dynamic_cast<NestedDeviceChainNode*>(&bench.attach(*nested.model));
    ASSERT_NE(node, nullptr);
    nested.add(device);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 1.0f);
    node->connectInport(0, &in);
    node->connectInport(1, &notes);
    node->setActive(true, false);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_TRUE(node->ran());
    EXPECT_EQ(left(node->getOutport(0), 2), (std::vector<float>{2.0f, 2.0f}));

    nested.model->applyActive(false);
    EXPECT_TRUE(node->processCallback().isEmpty()) << "an inactive chain stops processing";
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), in.buffer()) << "the audio input itself";
    EXPECT_EQ(node->getOutport(1)->resolveBuffer(), notes.buffer()) << "the note input itself";
    node->setActive(true, true);
    EXPECT_TRUE(node->processCallback().isEmpty()) << "inactive: the input does not wake it";

    nested.model->applyActive(true);
    node->setActive(true, false);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(left(node->getOutport(0), 1), std::vector<float>{2.0f});
}

// Chains filtered to channels 1 and 2 with dedicated inputs: a channel-2
// note reaches only the second chain, on channel 5 by its override; the
// first chain's contents hear nothing although its note inport is the
// container's input. Removing the last chain leaves no callback.
TEST_F(NestedDeviceChainNodeTest, TheParallelContainerRoutesNotesByChannelIntoDedicatedInputs)
{
    NodeBench bench;
    Device first(bench, true, true);
    Device second(bench, true, true);
    Nested one(bench, true, 1, -1);
    Nested two(bench, true, 2, 5);
    Parallel parallel(bench);
    parallel.add(one);
    parallel.add(two);
    one.add(first);
    two.add(second);
    ASSERT_EQ(parallel.node->chains().size(), 2u);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 0.25f);
    parallel.node->connectInport(0, &in);
    parallel.node->connectInport(1, &notes);
    pushOn(notes, 2, 64);
    ASSERT_TRUE(bench.run(*parallel.node));

    EXPECT_TRUE(channelsAt(one.node()->dedicatedNotes()).empty());
    EXPECT_EQ(channelsAt(two.node()->dedicatedNotes()), std::vector<int32_t>{5});
    EXPECT_TRUE(first.contents->heard.empty()) << "a dedicated input ignores the note inport";
    ASSERT_EQ(second.contents->heard.size(), 1u);
    EXPECT_EQ(second.contents->heard[0].key, 64);
    // Both chains ran on the audio: their outputs are summed.
    EXPECT_EQ(left(parallel.node->getOutport(0), 1), std::vector<float>{0.5f});
    EXPECT_TRUE(parallel.node->isRunning());

    // The next block forgets the last block's notes.
    clearNotes(notes);
    ASSERT_TRUE(bench.run(*parallel.node));
    EXPECT_TRUE(channelsAt(two.node()->dedicatedNotes()).empty());

    parallel.model->removeNestedDeviceChain(one.model.get(), 0, false);
    EXPECT_FALSE(parallel.node->processCallback().isEmpty());
    parallel.model->removeNestedDeviceChain(two.model.get(), 0, false);
    EXPECT_TRUE(parallel.node->chains().isEmpty());
    EXPECT_TRUE(parallel.node->processCallback().isEmpty()) << "no chain, no callback";
}

// Far more chains than a fixed set of 1,024 would hold: each chain filters
// one channel, and a note reaches exactly the chains of its channel.
TEST_F(NestedDeviceChainNodeTest, ThousandsOfChainsRouteNotesCorrectly)
{
    constexpr int32_t kChains = 2000;
    NodeBench bench;
    std::vector<std::unique_ptr<Nested>> nested;
    Parallel parallel(bench);
    for (int32_t i = 0; i < kChains; ++i) {
        nested.push_back(std::make_unique<Nested>(bench, true, i % 16, -1));
        parallel.add(*nested.back());
    }
    ASSERT_EQ(parallel.node->chains().size(), static_cast<uint32_t>(kChains));
    engine::EventOutport& notes = bench.events(12);
    parallel.node->connectInport(1, &notes);
    pushOn(notes, 3, 60);
    pushOn(notes, 15, 61);
    ASSERT_TRUE(bench.run(*parallel.node));
    int32_t received = 0;
    for (int32_t i = 0; i < kChains; ++i) {
        const std::vector<int32_t> got = channelsAt(parallel.node->chainAt(static_cast<uint32_t>(i))->dedicatedNotes());
        const int32_t channel = i % 16;
        if (channel == 3 || channel == 15) {
            ASSERT_EQ(got, std::vector<int32_t>{channel}) << i;
            ++received;
        } else {
            ASSERT_TRUE(got.empty()) << i;
        }
    }
    EXPECT_EQ(received, 2 * kChains / 16);
    parallel.model->removeAllNestedDeviceChains();
    EXPECT_TRUE(parallel.node->processCallback().isEmpty());
}

// A dense block (more events than a dedicated input's 64) fills every
// chain's dedicated input to its own room and drops the rest, counted: no
// chain grows into the shared event reserve, whose blocks every other event
// buffer of the graph grows from. First blocks of 64 events let the
// chains' own buffers grow to what they carry; the dense block then takes
// no further block.
TEST_F(NestedDeviceChainNodeTest, DedicatedInputsKeepTheirOwnRoomAndLeaveTheSharedReserveAlone)
{
    constexpr int32_t kChains = 8;
    constexpr int32_t kEvents = 300;
    constexpr auto kRoom = static_cast<int32_t>(NestedDeviceChainNode::kDedicatedNoteCapacity);
    NodeBench bench;
    std::vector<std::unique_ptr<Nested>> nested;
    Parallel parallel(bench);
    for (int32_t i = 0; i < kChains; ++i) {
        nested.push_back(std::make_unique<Nested>(bench, true));
        parallel.add(*nested.back());
    }
    engine::EventOutport& notes = bench.events(12);
    notes.buffer()->reserve(kEvents);
    parallel.node->connectInport(1, &notes);
    const auto feed = [&notes](int32_t events) {
        clearNotes(notes);
        for (int32_t e = 0; e < events; ++e)
            pushOn(notes, 0, e % 128);
    };
    engine::EventStorageReserve& reserve = engine::EventStorageReserve::shared();
    const auto held = [&reserve] {
        std::vector<int32_t> blocks;
        for (int32_t c = 0; c < engine::EventStorageReserve::kClassCount; ++c)
            blocks.push_back(reserve.availableFor(engine::EventStorageReserve::kSmallestBlock << c));
        return blocks;
    };
    reserve.refill();
    for (int32_t block = 0; block < 3; ++block) {
        feed(kRoom);
        ASSERT_TRUE(bench.run(*parallel.node));
    }
    EXPECT_EQ(parallel.node->droppedNoteCount(), 0u);

    reserve.refill();
    const std::vector<int32_t> before = held();
    feed(kEvents);
    ASSERT_TRUE(bench.run(*parallel.node));
    EXPECT_EQ(held(), before) << "no block taken from the shared reserve";
    for (int32_t i = 0; i < kChains; ++i) {
        const engine::EventOutport* dedicated = parallel.node->chainAt(static_cast<uint32_t>(i))->dedicatedNotes();
        ASSERT_NE(dedicated, nullptr);
        EXPECT_EQ(dedicated->buffer()->getCount(), kRoom) << i;
        EXPECT_EQ(dedicated->buffer()->getCapacity(), kRoom) << i;
    }
    EXPECT_EQ(parallel.node->droppedNoteCount(), static_cast<uint64_t>(kChains) * (kEvents - kRoom));
}

// A full dedicated input never costs a chain the end of a note: a note-off
// or a pedal release takes the place of the latest event that ends nothing
// (the ending events after it keep their order), counted as a drop there
// and in the process-wide count. An input that holds only ending events
// drops the next one.
TEST_F(NestedDeviceChainNodeTest, AFullDedicatedInputKeepsTheEventsThatEndNotes)
{
    constexpr int32_t kChains = 4;
    constexpr int32_t kEvents = 300;
    constexpr auto kRoom = static_cast<int32_t>(NestedDeviceChainNode::kDedicatedNoteCapacity);
    const auto pedalUp = [](int32_t time) {
        NoteEvent event(time, 0, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
        event.midiMessage = 0xB0 | (64u << 8); // sustain, value 0
        return event;
    };
    struct Case {
        const char* name;
        bool onlyEnding;
    };
    for (const Case& c : {Case{"note-ons with their ends", false}, Case{"only note-offs", true}}) {
        SCOPED_TRACE(c.name);
        NodeBench bench;
        std::vector<std::unique_ptr<Device>> devices;
        std::vector<std::unique_ptr<Nested>> nested;
        Parallel parallel(bench);
        for (int32_t i = 0; i < kChains; ++i) {
            devices.push_back(std::make_unique<Device>(bench, false, true));
            nested.push_back(std::make_unique<Nested>(bench, true));
            parallel.add(*nested.back());
            nested.back()->add(*devices.back());
        }
        engine::EventOutport& notes = bench.events(12);
        notes.buffer()->reserve(kEvents);
        parallel.node->connectInport(1, &notes);
        auto& in = *static_cast<engine::EventBuffer<NoteEvent>*>(notes.buffer());
        std::vector<Note> expected;
        for (int32_t e = 0; e < kEvents; ++e) {
            const int32_t time = e << 8;
            NoteEvent event(time, 0, e % 128, NoteEvent::NOTE_ON, 0.8f, 0);
            if (c.onlyEnding)
                event = NoteEvent(time, 0, e % 128, NoteEvent::NOTE_OFF, 0.5f, 0);
            else if (e == 70 || e == 200 || e == kEvents - 1)
                event = NoteEvent(time, 0, e / 10, NoteEvent::NOTE_OFF, 0.5f, 0); // of a kept note-on
            else if (e == 250)
                event = pedalUp(time);
            ASSERT_TRUE(in.push(event));
        }
        if (c.onlyEnding) {
            for (int32_t e = 0; e < kRoom; ++e)
                expected.push_back(noteOf(*in.eventAt(static_cast<uint16_t>(e))));
        } else {
            for (int32_t e = 0; e < kRoom - 4; ++e)
                expected.push_back(noteOf(*in.eventAt(static_cast<uint16_t>(e))));
            for (const int32_t e : {70, 200, 250, kEvents - 1})
                expected.push_back(noteOf(*in.eventAt(static_cast<uint16_t>(e))));
        }
        const uint64_t droppedBefore = engine::EventBufferBase::droppedEventCount();
        ASSERT_TRUE(bench.run(*parallel.node));

        const auto same = [](const std::vector<Note>& a, const std::vector<Note>& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Note& x, const Note& y) {
                return x.time == y.time && x.eventType == y.eventType && x.key == y.key;
            });
        };
        for (int32_t i = 0; i < kChains; ++i) {
            SCOPED_TRACE(testing::Message() << "chain " << i);
            EXPECT_TRUE(same(notesAt(parallel.node->chainAt(static_cast<uint32_t>(i))->dedicatedNotes()), expected));
            if (c.onlyEnding)
                continue; // the chain's device passes no note-off of a note it never had
            const NoteLog& heard = devices[static_cast<size_t>(i)]->contents->heard;
            std::vector<Note> got;
            for (size_t k = 0; k < heard.size(); ++k)
                got.push_back(heard[k]);
            EXPECT_TRUE(same(got, expected)) << "what the chain's device played";
        }
        const auto lost = static_cast<uint64_t>(kChains) * (kEvents - kRoom);
        EXPECT_EQ(parallel.node->droppedNoteCount(), lost);
        EXPECT_EQ(engine::EventBufferBase::droppedEventCount() - droppedBefore, lost);
    }
}

// A slot runs its chain with the presence of its inputs; a new chain
// replaces it in the slot's node, and the proxies follow.
TEST_F(NestedDeviceChainNodeTest, ASlotRunsItsChainAndTakesANewOne)
{
    NodeBench bench;
    auto slot = bench.object<zrv::core::NestedDeviceChainSlot>(core()->getNestedDeviceChainSlotClass());
    Device first(bench, true, false, 0, true, 3.0f, 0.0f);
    Device second(bench, true, false, 0, true, 5.0f, 0.0f);
    Nested one(bench);
    Nested two(bench);
    slot->setNestedDeviceChainRaw(one.model.get());
    auto* node = dynamic_cast<zrv::core::NestedDeviceChainSlotNode*>(&bench.attach(*slot));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->chain(), one.node());
    one.add(first);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node->connectInport(0, &in);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(left(node->getOutport(0), 1), std::vector<float>{3.0f});
    EXPECT_TRUE(node->isRunning());

    (void)two.model->provideNode();
    two.add(second);
    slot->setNestedDeviceChain(two.model.get());
    ASSERT_EQ(node->chain(), two.node());
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(left(node->getOutport(0), 1), std::vector<float>{5.0f});
    slot->setNestedDeviceChain(nullptr);
    EXPECT_EQ(node->chain(), nullptr);
    EXPECT_TRUE(node->processCallback().isEmpty());
}

// A child edit of a container other than 0 is a broken contract.
TEST_F(NestedDeviceChainNodeTest, AnEditOfAnotherContainerEndsTheProcessNamingIt)
{
    NodeBench bench;
    Nested one(bench);
    Parallel parallel(bench);
    parallel.add(one);
    EXPECT_DEATH(parallel.node->clearChildren(2), "Unknown child type \\(chain container 2\\)");
}

// The chain mixer binds its mute combiner to the enclosing track mixer's
// mute value once both have nodes; without the track mixer's node nothing
// happens.
TEST_F(NestedDeviceChainNodeTest, TheChainMixerBindsToItsTracksMuteWhenBothHaveNodes)
{
    NodeBench bench;
    // Owners first, so that their parts go before them (as contained
    // objects do); the track last: its value atoms wait on it.
    auto track = bench.object<zrv::core::Track>(core()->getTrackClass());
    auto trackMixer = bench.object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass());
    auto chainMixer = bench.object<zrv::core::DeviceChainMixerModule>(core()->getDeviceChainMixerModuleClass());
    auto volume = bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass());
    auto pan = bench.object<zrv::core::PanValueAtom>(core()->getPanValueAtomClass());
    auto mute = bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass());
    auto preFader =
        bench.object<zrv::core::EngineDeviceChainAudioSource>(core()->getEngineDeviceChainAudioSourceClass());
    auto trackVolume = bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass());
    auto trackPan = bench.object<zrv::core::PanValueAtom>(core()->getPanValueAtomClass());
    auto trackMute = bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass());
    chainMixer->setVolumeRaw(volume.get());
    chainMixer->setPanRaw(pan.get());
    chainMixer->setMuteRaw(mute.get());
    preFader->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
    chainMixer->setPreFaderAudioOutputSourceRaw(preFader.get());
    trackMixer->setVolumeRaw(trackVolume.get());
    trackMixer->setPanRaw(trackPan.get());
    trackMixer->setMuteRaw(trackMute.get());
    track->setMixerRaw(trackMixer.get());

    auto* node = dynamic_cast<zrv::core::DeviceChainMixerModuleNode*>(&bench.attach(*chainMixer));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(chainMixer->bindToTrack(*track)) << "the track mixer has no node yet";
    EXPECT_FALSE(node->isBoundToTrack());
    auto* trackNode = dynamic_cast<zrv::core::TrackMixerModuleNode*>(&bench.attach(*trackMixer));
    ASSERT_NE(trackNode, nullptr);
    EXPECT_TRUE(chainMixer->bindToTrack(*track));
    EXPECT_TRUE(node->isBoundToTrack());
    // The pre-fader source follows the mixer's input.
    engine::AudioOutport& in = bench.audio(2);
    node->connectInport(0, &in);
    ASSERT_NE(node->preFaderSource(), nullptr);
    EXPECT_EQ(node->preFaderSource()->getAudioOutport(), &in);
    // A track destroyed with its mixer still in it calls its value atoms'
    // leaving back while it is half destroyed: the mixer leaves first.
    track->setMixerRaw(nullptr);
}

// A chain switched off in the parallel container adds nothing to the sum:
// neither its last block nor its input passed through.
TEST_F(NestedDeviceChainNodeTest, AChainSwitchedOffLeavesTheContainersSum)
{
    NodeBench bench;
    Device first(bench, true, false, 0, true, 2.0f, 0.0f);
    Device second(bench, true, false, 0, true, 3.0f, 0.0f);
    Nested one(bench);
    Nested two(bench);
    Parallel parallel(bench);
    parallel.add(one);
    parallel.add(two);
    one.add(first);
    two.add(second);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    parallel.node->connectInport(0, &in);
    ASSERT_TRUE(bench.run(*parallel.node));
    ASSERT_TRUE(bench.run(*parallel.node));
    EXPECT_EQ(left(parallel.node->getOutport(0), 1), std::vector<float>{5.0f});

    one.model->applyActive(false);
    for (int block = 0; block < 2; ++block) {
        ASSERT_TRUE(bench.run(*parallel.node));
        EXPECT_EQ(left(parallel.node->getOutport(0), 2), (std::vector<float>{3.0f, 3.0f})) << block;
    }
    two.model->applyActive(false);
    ASSERT_TRUE(bench.run(*parallel.node));
    EXPECT_EQ(left(parallel.node->getOutport(0), 2), (std::vector<float>{0.0f, 0.0f})) << "no chain on";
    EXPECT_FALSE(parallel.node->isRunning());
}

// The container's output is of the engine's block size, whatever it is: a
// block longer than 4,096 frames is filled to its end.
TEST_F(NestedDeviceChainNodeTest, TheContainersOutputHoldsTheEnginesBlock)
{
    constexpr int32_t kFrames = 8192;
    engine::setCurrentEngineBlockSize(kFrames);
    {
        NodeBench bench(kFrames);
        Device device(bench, true, false, 0, true, 2.0f, 0.0f);
        Nested one(bench);
        Parallel parallel(bench);
        parallel.add(one);
        one.add(device);
        engine::AudioOutport& in = bench.audio(2, kFrames);
        fill(in, kFrames, 1.0f);
        parallel.node->connectInport(0, &in);
        ASSERT_TRUE(bench.run(*parallel.node, kFrames));
        const std::vector<float> out = left(parallel.node->getOutport(0), kFrames);
        ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(out.back(), 2.0f);
        EXPECT_EQ(out[5000], 2.0f);
    }
    engine::setCurrentEngineBlockSize(256);
}

// A nested chain's new mixer reaches the node, which runs it after the
// chain; no mixer leaves the chain's own output.
TEST_F(NestedDeviceChainNodeTest, ANewChainMixerReachesTheNode)
{
    NodeBench bench;
    Device device(bench, true, false, 0, true, 2.0f, 0.0f);
    ChainMixer first(bench);
    ChainMixer second(bench);
    Nested nested(bench);
    nested.model->setMixerRaw(first.model.get());
    auto* node = dynamic_cast<NestedDeviceChainNode*>(&bench.attach(*nested.model));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->mixer(), first.node());
    nested.add(device);

    (void)second.model->provideNode();
    nested.model->setMixer(second.model.get());
    ASSERT_NE(second.node(), nullptr);
    EXPECT_EQ(node->mixer(), second.node());
    EXPECT_EQ(second.node()->getEmbedder(), node);
    EXPECT_EQ(second.node()->input(), node->chain()->getOutport(0)) << "the mixer reads the chain";
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node->connectInport(0, &in);
    node->setActive(true, false);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), second.node()->getOutport(0)->resolveBuffer());

    nested.model->setMixer(nullptr);
    EXPECT_EQ(node->mixer(), nullptr);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(left(node->getOutport(0), 1), std::vector<float>{2.0f});
}

// A chain mixer whose mute value is disposed on its own lets go of it: the
// blocks after it read no freed port (ASan).
TEST_F(NestedDeviceChainNodeTest, AChainMixerLetsGoOfItsDisposedMute)
{
    NodeBench bench;
    ChainMixer mixer(bench);
    auto* node = dynamic_cast<zrv::core::DeviceChainMixerModuleNode*>(&bench.attach(*mixer.model));
    ASSERT_NE(node, nullptr);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node->connectInport(0, &in);
    node->setHasSignal(true);
    ASSERT_TRUE(bench.run(*node));
    ASSERT_NE(node->getMuteNode(), nullptr);

    disposeAlone(node->getMuteNode());
    EXPECT_EQ(node->getMuteNode(), nullptr);
    ASSERT_TRUE(bench.run(*node));
    ASSERT_TRUE(bench.run(*node));
}

// A bound chain mixer follows the track mixer's node: the track's mute
// value disposed on its own, or the track mixer's node disposed, unbinds it,
// and the blocks after read no freed port (ASan).
TEST_F(NestedDeviceChainNodeTest, AChainMixerLetsGoOfTheTracksMuteWhenItGoes)
{
    NodeBench bench;
    auto track = bench.object<zrv::core::Track>(core()->getTrackClass());
    auto trackMixer = bench.object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass());
    ChainMixer chain(bench);
    auto trackVolume = bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass());
    auto trackPan = bench.object<zrv::core::PanValueAtom>(core()->getPanValueAtomClass());
    auto trackMute = bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass());
    trackMixer->setVolumeRaw(trackVolume.get());
    trackMixer->setPanRaw(trackPan.get());
    trackMixer->setMuteRaw(trackMute.get());
    track->setMixerRaw(trackMixer.get());

    auto* node = dynamic_cast<zrv::core::DeviceChainMixerModuleNode*>(&bench.attach(*chain.model));
    auto* trackNode = dynamic_cast<zrv::core::TrackMixerModuleNode*>(&bench.attach(*trackMixer));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(trackNode, nullptr);
    ASSERT_TRUE(chain.model->bindToTrack(*track));
    ASSERT_TRUE(node->isBoundToTrack());
    EXPECT_EQ(node->followedTrack(), trackNode);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    node->connectInport(0, &in);
    node->setHasSignal(true);
    (void)bench.run(*trackNode);
    ASSERT_TRUE(bench.run(*node));

    // The unbinding its object sends before its subtree's node goes.
    chain.model->unbindFromTrack();
    EXPECT_EQ(node->followedTrack(), nullptr);
    ASSERT_TRUE(chain.model->bindToTrack(*track));
    EXPECT_EQ(node->followedTrack(), trackNode);

    disposeAlone(trackNode->getMuteNode());
    EXPECT_FALSE(node->isBoundToTrack()) << "the track's mute value is gone";
    ASSERT_TRUE(bench.run(*node));
    ASSERT_TRUE(bench.run(*node));
    EXPECT_FALSE(node->muteExpression()->processCallback().isEmpty()) << "its own mute value decides";

    // The track mixer's node goes: the chain mixer follows nothing.
    trackNode->onDispose();
    EXPECT_EQ(node->followedTrack(), nullptr);
    EXPECT_FALSE(node->isBoundToTrack());
    ASSERT_TRUE(bench.run(*node));
    // Unbinding by message leaves it as it is.
    engine::ArgumentsPtr unbind = engine::Arguments::makePointer(nullptr);
    node->handleMessage(zrv::core::DeviceChainMixerModuleNode::kBindTrackMuteMessage, unbind.get());
    EXPECT_FALSE(node->isBoundToTrack());
    track->setMixerRaw(nullptr);
}

} // namespace
