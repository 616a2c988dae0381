// The source selector and the routing components made from their model
// objects on the node bench: a track's selector releasing held keys when
// its source changes, the compensation delay and its switch, the audio
// side-chain's fallbacks, the note side-chain, and the MIDI-out
// component's channel input.
#include "engine/nodes/routing/RoutingComponentNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/routing/SourceSelectorNode.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/routing/AudioOutRoutingComponent.h"
#include "engine/model/core/routing/AudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/MidiOutRoutingComponent.h"
#include "engine/model/core/routing/NoteSidechainRoutingComponent.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SourceSelector.h"

#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "testing/atoms/NodeBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using base::core::SmartPtr;
using engine::NoteEvent;
using zrv::core::AudioBusType;

// Builds selectors and routing components from model objects, changes the models or their inputs,
// and checks what the nodes deliver in the next block. Event times count 256ths of a frame, so
// at(3) is 768. Raw setters prepare a model before its node is made; the other setters and the
// apply calls act on a node that already exists. Notes flow from a Keyboard or an input port
// through the selector or component, which remembers held keys so it can end them when their
// source goes. Owned nodes disappear only once drainOnModelThread has run.
constexpr int32_t at(int32_t frame) { return frame * 256; }

// The track node as its selector sees it.
class FakeTrack final : public zrv::core::SelectorTrack {
public:
    // Only counted: the tests check that the selector asks for rewiring, not what a track does
    // about it.
    void rewireInputs() noexcept VANTOR_NONBLOCKING override { ++rewires; }
    void releaseHeldInputNotes() noexcept VANTOR_NONBLOCKING override { ++releases; }
    // Reports a change once and clears it in the same step, so one change causes one release and
    // the following block is quiet.
    bool takeNoteSettingsChanged() noexcept VANTOR_NONBLOCKING override { return std::exchange(changed, false); }
    // Returns a reference to the member, so a test sets the fields directly on the track.
    const engine::ChannelNoteMappingSettings& noteSettings() const noexcept VANTOR_NONBLOCKING override
    {
        return settings;
    }
    int rewires = 0;
    int releases = 0;
    bool changed = false;
    engine::ChannelNoteMappingSettings settings;
};

// A keyboard source (an external input) whose notes the test writes.
struct Keyboard {
    // The node is taken from the model, which works because model is declared, and so initialized,
    // before node.
    Keyboard()
        : model(object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass())),
          node(dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(model->provideNode()))
    {
    }
    // Replaces the notes rather than adding to them. The buffer keeps its content until the next
    // call, so a test passes an empty list when the same keys must not be read again in the
    // following block.
    void play(std::initializer_list<NoteEvent> events)
    {
        node->clearNotes();
        for (const NoteEvent& e : events)
            node->ownNotes().push(e);
    }
    SmartPtr<zrv::core::ComputerKeyboardSource> model;
    // A plain pointer that must not be used once the model has been released and its node disposed
    // of.
    zrv::core::ComputerKeyboardSourceNode* node;
};

// A null source gives a selector with nothing selected. The returned pointer keeps the selector
// alive until the caller or a component holds it.
SmartPtr<zrv::core::SourceSelector> selectorOf(zrv::core::SourceIoBus* source, int32_t delay = 0,
                                               bool compensate = true)
{
    auto selector = object<zrv::core::SourceSelector>(core()->getSourceSelectorClass());
    selector->setEngineSourceRaw(source);
    selector->setCompensationDelayRaw(delay);
    selector->setShouldCompensateDelayRaw(compensate);
    return selector;
}

TEST(SourceSelector, ATrackSelectorReleasesHeldKeysAtTheNextBlockAfterASwitch)
{
    NodeBench bench;
    Keyboard a, b;
    auto selector = selectorOf(a.model.get());
    auto* node = dynamic_cast<zrv::core::SourceSelectorNode*>(&bench.attach(*selector));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->sourceIsNote());
    FakeTrack track;
    node->setTrack(&track);
    engine::BlockTimeInfo time;
    time.frames = 256;

    // The second key is on channel 2, so the release after the switch can be checked for keeping a
    // key's channel.
    a.play({note(at(3), NoteEvent::NOTE_ON, 60), note(at(9), NoteEvent::NOTE_ON, 64, 2)});
    node->processBlock(&time);
    EXPECT_EQ(seen(&node->notes()),
              (std::vector<Seen>{{at(3), NoteEvent::NOTE_ON, 60}, {at(9), NoteEvent::NOTE_ON, 64}}));

    // The switch reaches the node at once: its source changes and the track is called. The note
    // buffer stays untouched until processBlock runs, as the count of 2 below shows.
    selector->setEngineSource(b.model.get());
    EXPECT_EQ(node->source(), b.node);
    EXPECT_EQ(track.rewires, 1);
    EXPECT_EQ(track.releases, 1);
    EXPECT_EQ(seen(&node->notes()).size(), 2u) << "nothing is written before the next block";

    // This note-off comes from the deselected keyboard and must not appear; the releases of 60 and
    // 64 come from the selector's own record of held keys.
    a.play({note(at(1), NoteEvent::NOTE_OFF, 60)}); // no longer selected
    b.play({note(at(5), NoteEvent::NOTE_ON, 67)});
    node->processBlock(&time);
    // Releases stand at time 0, ahead of the new source's note at 5 * 256 = 1280, so the old keys
    // end before the new one starts.
    EXPECT_EQ(seen(&node->notes()),
              (std::vector<Seen>{
                  {0, NoteEvent::NOTE_OFF, 60}, {0, NoteEvent::NOTE_OFF, 64}, {at(5), NoteEvent::NOTE_ON, 67}}));
    EXPECT_EQ(node->notes().eventAt(1)->channel, 2);
    EXPECT_FLOAT_EQ(node->notes().eventAt(0)->value, 0.5f);

    // Changed note settings release what the new source holds.
    track.changed = true;
    // Without this the note-on for 67 would still be in the keyboard's buffer and be read a second
    // time.
    b.play({});
    node->processBlock(&time);
    EXPECT_EQ(seen(&node->notes()), (std::vector<Seen>{{0, NoteEvent::NOTE_OFF, 67}}));
    // The change was consumed by the block before and 67 is no longer held, so nothing is left to
    // release.
    node->processBlock(&time);
    EXPECT_TRUE(seen(&node->notes()).empty());
}

// A note source that goes inactive while keys it played are held: the
// recorder's step asks the selector, whose next block ends them; an active
// source, or one without held keys, is left alone.
TEST(SourceSelector, KeysOfANoteSourceGoneInactiveEndAtTheNextBlock)
{
    NodeBench bench;
    Keyboard keys;
    auto selector = selectorOf(keys.model.get());
    auto* node = dynamic_cast<zrv::core::SourceSelectorNode*>(&bench.attach(*selector));
    ASSERT_NE(node, nullptr);
    FakeTrack track;
    node->setTrack(&track);
    engine::BlockTimeInfo time;
    time.frames = 256;

    keys.play({note(at(2), NoteEvent::NOTE_ON, 60)});
    node->processBlock(&time);
    // Empties the keyboard but sends no note-off, so key 60 remains held in the selector.
    keys.play({});
    node->releaseNotesOfInactiveSource(); // still active
    node->processBlock(&time);
    EXPECT_TRUE(seen(&node->notes()).empty());

    // The same request as above now has an effect, since the source is inactive and 60 is still
    // held. The release is written by the next processBlock, at time 0 with value 0.5.
    keys.node->deactivate();
    node->releaseNotesOfInactiveSource();
    node->processBlock(&time);
    EXPECT_EQ(seen(&node->notes()), (std::vector<Seen>{{0, NoteEvent::NOTE_OFF, 60}}));
    EXPECT_FLOAT_EQ(node->notes().eventAt(0)->value, 0.5f);
    EXPECT_FALSE(node->heldNotes().any());

    node->releaseNotesOfInactiveSource(); // nothing held now
    node->processBlock(&time);
    EXPECT_TRUE(seen(&node->notes()).empty());
    // Unlike a switch of source, this way of ending keys never calls the track.
    EXPECT_EQ(track.releases, 0);
}

TEST(SourceSelector, PitchBendsOfATrackSourceBecomeTuningOfHeldKeys)
{
    NodeBench bench;
    Keyboard keys;
    auto selector = selectorOf(keys.model.get());
    auto* node = dynamic_cast<zrv::core::SourceSelectorNode*>(&bench.attach(*selector));
    FakeTrack track;
    // Set before the track is handed over, so the first block already converts bends with an
    // upward range of 12.
    track.settings.convertBends = true;
    track.settings.bendRangeUp = 12;
    node->setTrack(&track);
    engine::BlockTimeInfo time;
    time.frames = 256;
    // The bend carries no key of its own; the tuning event it turns into is addressed to 60, the
    // key held at frame 4.
    NoteEvent bend = note(at(4), NoteEvent::WRAPPED_MIDI_EVENT, 0);
    // The high seven bits are 0x60 and the low ones 0, giving 96 * 128 = 12288. Measured from the
    // centre, (12288 - 8192) / 8192 = 0.5, and half of the range of 12 is the expected 6.0.
    bend.midiMessage = 0xE0 | (0x00 << 8) | (0x60 << 16); // 12288: half way up
    keys.play({note(0, NoteEvent::NOTE_ON, 60), bend});
    node->processBlock(&time);
    ASSERT_EQ(seen(&node->notes()),
              (std::vector<Seen>{{0, NoteEvent::NOTE_ON, 60}, {at(4), NoteEvent::TUNING_EXPRESSION, 60}}));
    EXPECT_FLOAT_EQ(node->notes().eventAt(1)->value, 6.0f);

    // A selectable source (another part of the document) is the track's to
    // take: the track rewires, the selector's step leaves it alone.
    auto other = object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass());
    selector->setEngineSource(other.get());
    EXPECT_EQ(track.rewires, 1);
    EXPECT_TRUE(node->sourceIsNote());
}

TEST(SourceSelector, ADestroyedSourceIsDeselectedBeforeItsNodeGoes)
{
    NodeBench bench;
    // Held through a unique_ptr so that the test can end the source while the selector still
    // refers to it.
    auto keys = std::make_unique<Keyboard>();
    auto selector = selectorOf(keys->model.get());
    auto* node = dynamic_cast<zrv::core::SourceSelectorNode*>(&bench.attach(*selector));
    ASSERT_EQ(node->source(), keys->node);
    FakeTrack track;
    node->setTrack(&track);
    keys.reset();
    // Disposal of the model's node is carried out here. The selector must have let go of it by
    // then, since the next block asks its source a question.
    bench.manager().drainOnModelThread();
    engine::BlockTimeInfo time;
    time.frames = 256;
    node->processBlock(&time); // asks the source whether it is an external input
    EXPECT_EQ(selector->getEngineSource(), nullptr);
    EXPECT_EQ(node->source(), nullptr);
    EXPECT_FALSE(node->sourceIsNote());
}

// An audio side-chain whose selector may pick a stereo source of sample j = j.
struct Sidechain {
    // The order matters: the source gets its bus type before its node is made, and the component
    // gets its selector and has-source flag before attach builds its node from them.
    Sidechain(NodeBench& bench, int32_t delay, bool compensate, bool withSource = true)
        : source(object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          model(object<zrv::core::AudioSidechainRoutingComponent>(core()->getAudioSidechainRoutingComponentClass())),
          signal(bench.audio(2, 1024))
    {
        source->setAudioBusTypeRaw(AudioBusType::stereo());
        fill(signal, {0.0f, 0.0f}, 256, 1.0f);
        dynamic_cast<zrv::core::AudioSourceNode*>(source->provideNode())->setOutput(&signal);
        // The component holds its selector, as the model does: it goes with
        // the component (and its node with the component's node).
        const SmartPtr<zrv::core::SourceSelector> made =
            selectorOf(withSource ? source.get() : nullptr, delay, compensate);
        model->setSourceRaw(made.get());
        // A plain pointer is enough because the component now holds the selector; it is valid only
        // until the component's source is replaced or cleared.
        selector = made.get();
        model->setHasSourceRaw(withSource);
        node = dynamic_cast<zrv::core::SidechainAudioSourceRoutingComponentNode*>(&bench.attach(*model));
    }
    // Returns the buffer the port resolves to, not a copy. Tests compare its address to tell a
    // straight pass from a delayed one, and read its samples before the next run.
    const engine::AudioBuffer& run(NodeBench& bench)
    {
        bench.run(*node);
        return *static_cast<const engine::AudioBuffer*>(node->getOutport(0)->resolveBuffer());
    }
    SmartPtr<zrv::core::SelectableAudioSource> source;
    SmartPtr<zrv::core::AudioSidechainRoutingComponent> model;
    zrv::core::SourceSelector* selector = nullptr;
    // Refers to a port obtained from the bench, so the bench has to be declared before the
    // Sidechain and outlive it.
    engine::AudioOutport& signal;
    zrv::core::SidechainAudioSourceRoutingComponentNode* node = nullptr;
};

// Samples are interleaved in pairs, so the left sample of frame 10 is at index 20.
float left(const engine::AudioBuffer& b, int32_t frame) { return b.samples()[static_cast<size_t>(frame) * 2]; }

TEST(SourceSelector, TheDelayAppliesOnlyWhileCompensationIsOn)
{
    NodeBench bench;
    Sidechain chain(bench, 3, false);
    ASSERT_NE(chain.node, nullptr);
    ASSERT_NE(chain.node->selector(), nullptr);
    EXPECT_TRUE(chain.node->keepsModuleActive());
    EXPECT_EQ(chain.node->selector()->delayInForce(), 0);
    const engine::AudioBuffer& direct = chain.run(bench);
    // Comparing addresses shows that the source's own buffer is passed on, with no delay line in
    // between.
    EXPECT_EQ(&direct, chain.signal.buffer()) << "should_compensate_delay false ignores the delay";

    chain.selector->applyShouldCompensateDelay(true);
    EXPECT_EQ(chain.node->selector()->delayInForce(), 3);
    const engine::AudioBuffer& delayed = chain.run(bench);
    // The line starts empty, so the first three frames are silent.
    for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(left(delayed, j), 0.0f) << j;
    // Also 0, but for another reason: this is the source's frame 0, whose sample is 0. From here
    // on frame j carries j - 3, so 10 gives 7 and 255 gives 252.
    EXPECT_EQ(left(delayed, 3), 0.0f);
    EXPECT_EQ(left(delayed, 10), 7.0f);
    EXPECT_EQ(left(delayed, 255), 252.0f);

    // A longer delay brings its own line with the message; off again passes
    // the source straight.
    chain.selector->applyCompensationDelay(300);
    const engine::AudioBuffer& longer = chain.run(bench);
    // A delay of 300 exceeds the 256 frames of the block, so the last frame is still silent. Had
    // the earlier block's samples been kept, frame 255 would reach back 45 frames into it and read
    // 211.
    EXPECT_EQ(left(longer, 255), 0.0f);
    EXPECT_EQ(chain.node->selector()->delayInForce(), 300);
    chain.selector->applyShouldCompensateDelay(false);
    EXPECT_EQ(&chain.run(bench), chain.signal.buffer());

    // A peer's delay past the longest line, or below 0, is held.
    chain.selector->applyCompensationDelay(2147483647);
    EXPECT_EQ(chain.node->selector()->compensationDelay(), zrv::core::kMaxCompensationDelay);
    chain.selector->applyCompensationDelay(-5);
    EXPECT_EQ(chain.node->selector()->compensationDelay(), 0);
}

TEST(AudioSidechainRoutingComponent, PassesItsInputWithoutASourceAndSilenceWithoutEither)
{
    NodeBench bench;
    // Gives the component a selector with no source and its has-source flag off, so the input and
    // then silence have to stand in.
    Sidechain chain(bench, 0, true, false);
    ASSERT_NE(chain.node, nullptr);
    EXPECT_FALSE(chain.node->keepsModuleActive());
    EXPECT_EQ(chain.node->getNodeInportType(0), 1u);
    EXPECT_EQ(chain.node->getNodeOutportType(0), 1u);
    // With neither source nor input the component hands out the two-channel silent port's own
    // buffer.
    EXPECT_EQ(&chain.run(bench), engine::AudioOutport::silentPort(2)->buffer());

    engine::AudioOutport& input = bench.audio(2, 1024);
    chain.node->connectInport(0, &input);
    // The input's buffer is passed on by address as well, without copying.
    EXPECT_EQ(&chain.run(bench), input.buffer());

    chain.selector->setEngineSource(chain.source.get());
    // The has-source flag is still false here, so the choice of signal follows the selector. The
    // flag is what keepsModuleActive answers to, as the next two lines show.
    EXPECT_EQ(&chain.run(bench), chain.signal.buffer()) << "a selected source goes before the input";
    chain.model->applyHasSource(true);
    EXPECT_TRUE(chain.node->keepsModuleActive());
}

TEST(NoteSidechainRoutingComponent, PassesTheSourceElseItsInputAndReleasesWhatChangedHands)
{
    NodeBench bench;
    Keyboard keys;
    auto model = object<zrv::core::NoteSidechainRoutingComponent>(core()->getNoteSidechainRoutingComponentClass());
    // The temporary pointer dies at the end of the line, but the component holds the selector, so
    // it is fetched back from the model next.
    model->setSourceRaw(selectorOf(nullptr).get());
    zrv::core::SourceSelector* selector = model->getSource(); // the component's
    auto* node = dynamic_cast<zrv::core::NoteSourceRoutingComponentNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    engine::EventOutport& input = bench.events(12);
    node->connectInport(0, &input);
    auto& inputNotes = static_cast<engine::EventBuffer<NoteEvent>&>(*input.buffer());

    // Nothing is selected, so the input's note passes and 48 is recorded as held; that record is
    // what produces its release later.
    inputNotes.push(note(at(7), NoteEvent::NOTE_ON, 48));
    bench.run(*node);
    EXPECT_EQ(seen(&node->notes()), (std::vector<Seen>{{at(7), NoteEvent::NOTE_ON, 48}}));

    // The keyboard is selected: the input's key ends, the keyboard's notes
    // follow, sorted by time.
    selector->setEngineSource(keys.model.get());
    // Clears the note-on so that the buffer no longer mentions 48. The expected note-off can then
    // come only from the component.
    inputNotes.clear();
    keys.play({note(at(2), NoteEvent::NOTE_ON, 50)});
    bench.run(*node);
    EXPECT_EQ(seen(&node->notes()), (std::vector<Seen>{{0, NoteEvent::NOTE_OFF, 48}, {at(2), NoteEvent::NOTE_ON, 50}}));
    keys.play({});
    bench.run(*node);
    EXPECT_TRUE(seen(&node->notes()).empty());
    // A block without events is not a release: 50 on channel 0 stays held until a note-off or a
    // change of source.
    EXPECT_TRUE(node->heldNotes().contains(0, 50));
}

TEST(MidiOutRoutingComponent, ItsChannelInputMovesTheSourceAndOutOfRangeValuesAreIgnored)
{
    NodeBench bench;
    auto model = object<zrv::core::MidiOutRoutingComponent>(core()->getMidiOutRoutingComponentClass());
    model->setSourceToPullRaw(
        object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()).get()); // the component's
    auto* node = dynamic_cast<zrv::core::NoteOutDestinationRoutingComponentNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    auto* pulled = dynamic_cast<zrv::core::SelectableNoteSourceNode*>(node->source());
    ASSERT_NE(pulled, nullptr);
    // The component delivers nothing on its own outport; its notes are reached through the source
    // it offers.
    EXPECT_EQ(node->getOutport(0), engine::EventOutport::emptyPort());
    EXPECT_EQ(node->getNodeInportType(0), 12u);
    EXPECT_EQ(node->getNodeInportType(1), 24u);

    engine::EventOutport& notes = bench.events(12);
    node->connectInport(0, &notes);
    // The offered source hands out the connected port itself, so connecting the input is enough
    // and no block has to run first.
    EXPECT_EQ(pulled->getOutport(0), &notes) << "other destinations pull the device's notes";

    engine::EventOutport& channel = bench.events(24);
    node->connectInport(1, &channel);
    channel.pushIntEvent(0, 3);
    bench.run(*node);
    EXPECT_EQ(pulled->midiChannel(), 3);
    // MIDI's sixteen channels count from 0, so 16 is the first value past the end. The channel
    // must stay at 3 from before, not move to the nearest valid one.
    for (int32_t bad : {20, -1, 16}) {
        // Removes the previous event, so the block sees just the value under test.
        channel.buffer()->clear();
        channel.pushIntEvent(0, bad);
        bench.run(*node);
        EXPECT_EQ(pulled->midiChannel(), 3) << bad;
    }
}

// The nodes a routing component owns (its selector's, the source it
// offers, its settings) go on their own while the component stays: the
// node manager disposes of and deletes them, and the component lets go of
// them first, runs without them and does not delete them again.
TEST(RoutingComponents, LetGoOfTheirOwnedNodesDisposedOnTheirOwn)
{
    NodeBench bench;
    Keyboard keys;
    // The settings object is made and handed over in one expression; after that the component is
    // its only holder. Call this before attach, so that the settings node is made with the
    // component's.
    auto settingsOf = [](zrv::core::Component& component) {
        component.setSettingsRaw(
            object<zrv::core::ComponentSettings>(core()->getComponentSettingsClass()).get()); // the component's
    };

    {
        SCOPED_TRACE("audio side-chain: its selector");
        Sidechain chain(bench, 0, true);
        ASSERT_NE(chain.node, nullptr);
        ASSERT_NE(chain.node->selector(), nullptr);
        // Drops the component's hold on the selector, so chain.selector must not be used from here
        // on.
        chain.model->setSourceRaw(nullptr);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(chain.node->selector(), nullptr);
        // No input is connected, so with the selector gone only silence is left.
        EXPECT_EQ(&chain.run(bench), engine::AudioOutport::silentPort(2)->buffer());
    }
    {
        SCOPED_TRACE("note side-chain: its selector");
        auto model = object<zrv::core::NoteSidechainRoutingComponent>(core()->getNoteSidechainRoutingComponentClass());
        model->setSourceRaw(selectorOf(keys.model.get()).get());
        auto* node = dynamic_cast<zrv::core::NoteSourceRoutingComponentNode*>(&bench.attach(*model));
        ASSERT_NE(node, nullptr);
        engine::EventOutport& input = bench.events(12);
        node->connectInport(0, &input);
        keys.play({note(at(1), NoteEvent::NOTE_ON, 60)});
        bench.run(*node);
        // Guards the check below: without a held key there would be nothing to release once the
        // selector is gone.
        ASSERT_TRUE(node->heldNotes().contains(0, 60));
        model->setSourceRaw(nullptr);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(node->selector(), nullptr);
        bench.run(*node);
        // The keyboard still has its note-on for 60 in the buffer, yet it is no longer read; the
        // component ends the key from its own record.
        EXPECT_EQ(seen(&node->notes()), (std::vector<Seen>{{0, NoteEvent::NOTE_OFF, 60}}))
            << "the source's keys end, the input follows";
    }
    {
        SCOPED_TRACE("MIDI out: the source it offers, and its settings");
        auto model = object<zrv::core::MidiOutRoutingComponent>(core()->getMidiOutRoutingComponentClass());
        model->setSourceToPullRaw(
            object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass()).get());
        settingsOf(*model);
        auto* node = dynamic_cast<zrv::core::NoteOutDestinationRoutingComponentNode*>(&bench.attach(*model));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->source(), nullptr);
        ASSERT_NE(node->getSettingsNode(), nullptr);
        engine::EventOutport& channel = bench.events(24);
        node->connectInport(1, &channel);
        model->setSourceToPullRaw(nullptr);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(node->source(), nullptr);
        // The channel input still gets an event although there is no source to move; the run has
        // to get through it.
        channel.pushIntEvent(0, 3);
        bench.run(*node);
        // The settings go in a second step with their own drain, after the component has already
        // run without its source.
        model->setSettingsRaw(nullptr);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(node->getSettingsNode(), nullptr);
    }
    {
        SCOPED_TRACE("audio out: the source it offers");
        auto model = object<zrv::core::AudioOutRoutingComponent>(core()->getAudioOutRoutingComponentClass());
        auto pulled = object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass());
        pulled->setAudioBusTypeRaw(AudioBusType::stereo());
        model->setSourceToPullRaw(pulled.get());
        // Gives up the test's own reference. Otherwise clearing the model's source below would not
        // end the object or its node.
        pulled = nullptr; // the component's
        auto* node = dynamic_cast<zrv::core::AudioOutDestinationRoutingComponentNode*>(&bench.attach(*model));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->source(), nullptr);
        model->setSourceToPullRaw(nullptr);
        bench.manager().drainOnModelThread();
        EXPECT_EQ(node->source(), nullptr);
        engine::AudioOutport& input = bench.audio(2, 1024);
        node->connectInport(0, &input);
        // Activation, deactivation and a run have no expectations of their own; the check is that
        // they complete with an input connected and no source.
        node->activate();
        node->deactivate();
        bench.run(*node);
    }
}

TEST(MidiOutRoutingComponentDeathTest, AnInputIndexOtherThanZeroOrOneEndsTheProcess)
{
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, so threads of the parent are not carried over by a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bench and model are built inside the statement, so they exist in the child process that
    // is meant to end. The text is matched against the child's error output, so a crash for
    // another reason does not pass.
    EXPECT_DEATH(
        {
            NodeBench bench;
            auto model = object<zrv::core::MidiOutRoutingComponent>(core()->getMidiOutRoutingComponentClass());
            bench.attach(*model).connectInport(2, nullptr);
        },
        "Unknown port index 2");
}

} // namespace
