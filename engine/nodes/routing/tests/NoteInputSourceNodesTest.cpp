// The note inputs from outside the document: the keyboards' rings, the
// control-script source with its chain (test doubles for the latch and the
// arpeggiator), the direct MIDI source's input and the all-inputs merge.
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DirectMidiNoteSource.h"
#include "engine/model/core/routing/OmniNoteSource.h"
#include "engine/model/core/routing/OnscreenKeyboardSource.h"
#include "zorva_core/NoteLedAtom.h"

#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"

#include "testing/atoms/NodeBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using engine::NoteEvent;

// Feeds the MIDI rings, runs source nodes a block at a time and compares the notes they deliver
// with what went in. The rings are reached through static functions and outlast a single test, so
// the fixture empties the two keyboard rings around each test and script() empties the ring it is
// given. Keyboard nodes come from attaching a model to the bench; script nodes are constructed
// directly on their model and get their chain through attachChain before they run. The merge tests
// then read whatever the sources' buffers hold at that moment, without running the sources again.
void drain(MidiSystem::KeyboardNoteRing& ring)
{
    NoteEvent e;
    while (ring.pop(e)) {}
}

// A note LED atom whose record the test reads.
struct Led {
    // The model gets its record id here, before either test makes the atom's node from it. The
    // assignment inside the call keeps the same id for lit().
    explicit Led(NodeBench& bench) : atom(bench.object<zrv::core::NoteLedAtom>(core()->getNoteLedAtomClass()))
    {
        bench.helper(*atom)->setSharedMemoryIdRaw(record = bench.area().allocate(4));
    }
    int32_t lit(NodeBench& bench) { return bench.area().load<int32_t>(record, 0); }
    base::core::SmartPtr<zrv::core::NoteLedAtom> atom;
    // Stays -1 only until the constructor's body stores the allocated id, which lit() needs for
    // its load.
    int32_t record = -1;
};

class KeyboardSources : public ::testing::Test {
protected:
    // Creation comes first because drain takes a reference to a ring. Draining then removes events
    // an earlier user of the rings left behind, which would otherwise shift the exact counts the
    // tests expect.
    void SetUp() override
    {
        MidiSystem::createKeyboardNoteRings();
        drain(MidiSystem::computerKeyboardRing());
        drain(MidiSystem::onscreenKeyboardRing());
    }
    void TearDown() override
    {
        drain(MidiSystem::computerKeyboardRing());
        drain(MidiSystem::onscreenKeyboardRing());
    }
    engine::BlockTimeInfo& block(bool uiTick = true) { return bench.time().frames(256).analysis(uiTick).build(); }

    NodeBench bench;
};

TEST_F(KeyboardSources, TheComputerKeyboardTakesEveryPendingEventInOrderAndLightsItsLed)
{
    auto model = object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass());
    Led led(bench); // the source's node owns the LED's; the source goes last
    model->setNoteLedRaw(led.atom.get());
    // Attaching makes the node from the model, so the LED has to be set on the model before this
    // line. The cast gives null for a node of another type, which the next assertion catches
    // before any use.
    auto* node = dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isExternalInput(nullptr));
    EXPECT_EQ(node->getRecordingCompensationDelay(17), 17);
    ASSERT_EQ(node->noteLed(), led.atom->getNode());

    MidiSystem::KeyboardNoteRing& ring = MidiSystem::computerKeyboardRing();
    // 300 events are well past the 128 that the on-screen source takes in one block; this source
    // must deliver them in a single one. Times rise by one, so the time of entry i also proves its
    // position.
    for (int32_t i = 0; i < 300; ++i)
        ring.push(note(i, i % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 60 + i % 5));
    ring.push(note(400, NoteEvent::NOTE_ON, 70));
    node->processBlock(&block());
    // seen() returns a vector of its own, so these entries stay comparable after clearNotes
    // empties the node's buffer.
    const std::vector<Seen> got = seen(node->getNoteBuffer());
    ASSERT_EQ(got.size(), 301u);
    for (int32_t i = 0; i < 300; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)].time, i);
    EXPECT_EQ(led.lit(bench), 1) << "key 70 held";
    // The buffer empties on this call alone; no further block is run.
    node->clearNotes();
    EXPECT_TRUE(seen(node->getNoteBuffer()).empty());
}

TEST_F(KeyboardSources, TheOnscreenKeyboardSpreadsMoreThan128EventsOverBlocksInOrder)
{
    auto model = object<zrv::core::OnscreenKeyboardSource>(core()->getOnscreenKeyboardSourceClass());
    auto* node = dynamic_cast<zrv::core::OnscreenKeyboardSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    MidiSystem::KeyboardNoteRing& ring = MidiSystem::onscreenKeyboardRing();
    // Times wrap at 256, so event 256 has time 0 again. Order over the whole run can therefore be
    // judged only by the keys gathered block by block, not by time.
    for (int32_t i = 0; i < 300; ++i)
        ring.push(note(i % 256, i % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, i % 128));
    std::vector<int32_t> keys;
    std::vector<size_t> perBlock;
    // 300 events leave as 128, 128 and 44. The fourth block finds the ring empty and must also
    // clear the 44 notes of the third.
    for (int b = 0; b < 4; ++b) {
        node->processBlock(&block());
        const std::vector<Seen> got = seen(node->getNoteBuffer());
        perBlock.push_back(got.size());
        for (const Seen& s : got)
            keys.push_back(s.key);
    }
    EXPECT_EQ(perBlock, (std::vector<size_t>{128, 128, 44, 0}));
    ASSERT_EQ(keys.size(), 300u);
    for (int32_t i = 0; i < 300; ++i)
        EXPECT_EQ(keys[static_cast<size_t>(i)], i % 128) << i;
    EXPECT_EQ(node->getNoteBuffer()->getCount(), 0) << "emptied by the next step";
}

TEST_F(KeyboardSources, TheOnscreenKeyboardRepeatsAnExpressionUnlessItIsTheNoteOnsOwn)
{
    auto model = object<zrv::core::OnscreenKeyboardSource>(core()->getOnscreenKeyboardSourceClass());
    auto* node = dynamic_cast<zrv::core::OnscreenKeyboardSourceNode*>(&bench.attach(*model));
    MidiSystem::KeyboardNoteRing& ring = MidiSystem::onscreenKeyboardRing();
    // The note-on and the pressure share time 512 and key 60, which marks the pressure as the
    // note-on's own. The middle field of the expected entries is the event type: 0 for the
    // note-on, 6 for the pressure.
    ring.push(note(512, NoteEvent::NOTE_ON, 60));
    ring.push(note(512, NoteEvent::PRESSURE_EXPRESSION, 60, 0, 0.3f)); // the note-on's own
    ring.push(note(512, NoteEvent::WRAPPED_MIDI_EVENT, 60));           // dropped
    node->processBlock(&block());
    EXPECT_EQ(seen(node->getNoteBuffer()), (std::vector<Seen>{{512, 0, 60}, {512, 6, 60}}));
    EXPECT_EQ(node->writer().pendingCount(), 0) << "not repeated";
    EXPECT_EQ(node->getNoteBuffer()->eventAt(1)->noteId, 0) << "at once";

    // Time 1024 is frame 4, at 256 time units a frame. No note-on accompanies this pressure, so
    // the writer keeps one repeat pending.
    ring.push(note(1024, NoteEvent::PRESSURE_EXPRESSION, 60, 0, 0.6f)); // later: glides, then lands
    node->processBlock(&block());
    EXPECT_EQ(node->writer().pendingCount(), 1);
    const int32_t delay = static_cast<int32_t>(bench.sampleRate() * 0.02); // 960 frames
    // Starts at 1 because the block that took the expression counts too. The limit of 10 ends the
    // loop should the repeat never land.
    int32_t blocks = 1;
    while (node->writer().pendingCount() > 0 && blocks < 10) {
        node->processBlock(&block());
        ++blocks;
    }
    // With a delay of 960 frames the repeat is due at frame 4 + 960 = 964. 964 / 256 is 3, plus 1
    // gives the fourth block, which covers frames 768 to 1023.
    EXPECT_EQ(blocks, (4 + delay) / 256 + 1) << "the repeat lands its delay after the expression";
}

// ---- control scripts

// The latch's or arpeggiator's node: a note inport 0 and a note outport 0;
// moves every key up by `shift`. The arpeggiator's double also takes the
// transport information.
class StageDouble final : public engine::EngineNode, public zrv::core::ArpeggiatorTransportInput {
public:
    explicit StageDouble(int32_t shift_) : shift(shift_), mOut(12, 64) {}
    // Keeps a plain pointer for index 0, which the tests compare with the expected upstream port;
    // other indices are ignored.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            input = source;
    }
    // Hands out the address of a member, so the pointer stays the same for the double's life and
    // tests can compare ports by identity.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOut : nullptr;
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&StageDouble::process>(this);
    }
    // Reads the upstream buffer as it stands, so the stage before it must have run in the same
    // block.
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
    {
        auto& out = static_cast<engine::EventBuffer<NoteEvent>&>(*mOut.buffer());
        // Without this the notes of the previous block would be delivered again.
        out.clear();
        // A null buffer, as with nothing connected, leaves the output empty but still counts as a
        // run.
        if (const auto* in = zrv::core::noteBufferOf(input))
            for (uint16_t i = 0; i < in->getCount(); ++i) {
                // Works on a copy: the upstream buffer keeps its keys, which lets a test see 60 in
                // the source's own notes and 71 after both stages.
                NoteEvent e = *in->eventAt(i);
                e.key += shift;
                out.push(e);
            }
        ++runs;
    }
    void setTransportInformation(const engine::BlockTimeInfo& transport) noexcept VANTOR_NONBLOCKING override
    {
        transportFrames = transport.frames;
    }

    int32_t shift;
    engine::Outport* input = nullptr;
    int32_t runs = 0;
    // -1 means the transport was never handed over, which a real frame count cannot be mistaken
    // for.
    int32_t transportFrames = -1;

private:
    engine::EventOutport mOut;
};

class ScriptSources : public KeyboardSources {
protected:
    // Sets the model up before a node is constructed on it and empties the index's ring. The ring
    // pointer is checked because the tests also pass indices that have none.
    base::core::SmartPtr<zrv::core::ControlScriptNoteSource> script(int32_t index, bool include = true)
    {
        auto model = object<zrv::core::ControlScriptNoteSource>(core()->getControlScriptNoteSourceClass());
        model->setControlSurfaceNoteInputIdRaw(index);
        model->setIncludeInAllInputsRaw(include);
        if (MidiSystem::NoteInputRing* ring = MidiSystem::getNoteInputRing(index)) {
            MidiSystem::NoteInputEntry e;
            while (ring->pop(e)) {}
        }
        return model;
    }
    static void press(int32_t index, int32_t key)
    {
        // Packs a MIDI note-on for channel 0 with velocity 100: key 60 gives 0x90 | 0x3C00 |
        // 0x640000 = 0x643C90. The ring is used unchecked, so the index must have one.
        MidiSystem::getNoteInputRing(index)->push({0, 0x90u | (static_cast<uint32_t>(key) << 8) | (100u << 16)});
    }
};

TEST_F(ScriptSources, ConvertsItsNoteInputsRingThroughTheChain)
{
    Led led(bench);
    auto model = script(7);
    zrv::core::ControlScriptNoteSourceNode node(*model);
    auto* latch = new StageDouble(1);
    auto* arpeggiator = new StageDouble(10);
    // Hands the two stages and the LED's node to the script's node; the test deletes none of them
    // itself.
    node.attachChain(latch, arpeggiator, led.atom->provideNode());
    led.atom->setNode(nullptr); // the script's node owns it (the script model's own LED goes with it)
    EXPECT_EQ(latch->input, &node.ownOutport());
    EXPECT_EQ(arpeggiator->input, latch->getOutport(0));
    EXPECT_EQ(node.getOutport(0), arpeggiator->getOutport(0)) << "the source's output is the arpeggiator's";

    // The shifts add up along the chain: 60 + 1 + 10 = 71 and 64 + 1 + 10 = 75, while the node's
    // own notes keep 60 and 64.
    press(7, 60);
    press(7, 64);
    node.processBlock(&block());
    EXPECT_EQ(seen(&node.ownNotes()), (std::vector<Seen>{{0, 0, 60}, {0, 0, 64}}));
    EXPECT_EQ(seen(node.getNoteBuffer()), (std::vector<Seen>{{0, 0, 71}, {0, 0, 75}}));
    EXPECT_EQ(led.lit(bench), 1) << "the LED reads the arpeggiator's output";
    // Both doubles could take the transport, but only the one in the arpeggiator's place is given
    // it; the latch keeps its -1.
    node.setTransportInformation(block());
    EXPECT_EQ(arpeggiator->transportFrames, 256);
    EXPECT_EQ(latch->transportFrames, -1);
}

TEST_F(ScriptSources, AnIndexOutsideTheRingsReadsNothingButTheChainStillRuns)
{
    // Covers a negative index, the one just past 511, whose ring is used below, and one far
    // outside.
    for (int32_t index : {-1, 512, 100000}) {
        auto model = script(index);
        zrv::core::ControlScriptNoteSourceNode node(*model);
        auto* latch = new StageDouble(0);
        node.attachChain(latch, nullptr, nullptr);
        EXPECT_EQ(node.getOutport(0), latch->getOutport(0)) << "no arpeggiator: the latch's output";
        press(511, 60); // another input's ring
        node.processBlock(&block());
        EXPECT_EQ(node.ownNotes().getCount(), 0) << index;
        EXPECT_EQ(latch->runs, 1) << index;
        // The model has its include switch on, so it is the index alone that keeps the node out of
        // the merge.
        EXPECT_FALSE(node.contributesToAllInputs()) << index;
    }
    MidiSystem::NoteInputEntry e;
    EXPECT_TRUE(MidiSystem::getNoteInputRing(511)->pop(e)) << "left unread";
}

TEST_F(ScriptSources, TheAllInputsMergeTakesTheKeyboardsAndTheIncludedMergedScripts)
{
    auto omniModel = object<zrv::core::OmniNoteSource>(core()->getOmniNoteSourceClass());
    auto* omni = dynamic_cast<zrv::core::OmniNoteSourceNode*>(&bench.attach(*omniModel));
    ASSERT_NE(omni, nullptr);
    auto keyboardModel = object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass());
    auto* keyboard = dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(&bench.attach(*keyboardModel));

    // Each of the three differs in one condition: 20 is included and merged, 21 is merged but not
    // included, 22 is included but not merged. Only 20 may reach the merge.
    auto included = script(20);
    auto excluded = script(21, false);
    auto unmerged = script(22);
    MidiSystem::setNoteInputMerged(20, true);
    MidiSystem::setNoteInputMerged(21, true);
    MidiSystem::setNoteInputMerged(22, false);
    zrv::core::ControlScriptNoteSourceNode a(*included), b(*excluded), c(*unmerged);
    // With no stage in the chain, a node's delivered buffer holds its own converted notes.
    for (auto* node : {&a, &b, &c})
        node->attachChain(nullptr, nullptr, nullptr);
    press(20, 62);
    press(21, 63);
    press(22, 64);
    for (auto* node : {&a, &b, &c})
        node->processBlock(&block());
    EXPECT_EQ(seen(b.getNoteBuffer()).size(), 1u) << "it still feeds its own consumers";

    zrv::core::ControlScriptNoteSourceNode* scripts[] = {&a, &b, &c};
    // The keyboard has not run yet and holds no notes, so script 20 is the only one with something
    // to give. A null keyboard argument is allowed and adds nothing.
    zrv::core::mergeAllInputs(*omni, keyboard, nullptr, scripts);
    EXPECT_EQ(seen(omni->getNoteBuffer()), (std::vector<Seen>{{0, 0, 62}})) << "one buffer, copied";

    // Pushed with the later time first, so the keyboard's buffer is out of time order. Script 20
    // does not run again and still offers its note 62.
    MidiSystem::computerKeyboardRing().push(note(300, NoteEvent::NOTE_ON, 40));
    MidiSystem::computerKeyboardRing().push(note(10, NoteEvent::NOTE_ON, 41));
    keyboard->processBlock(&block());
    zrv::core::mergeAllInputs(*omni, keyboard, nullptr, scripts);
    EXPECT_EQ(seen(omni->getNoteBuffer()), (std::vector<Seen>{{0, 0, 62}, {10, 0, 41}, {300, 0, 40}}))
        << "appended, then sorted by time";

    // Goes to the node as a message and takes effect at the next merge. The keyboard is then the
    // sole contributor and its buffer is copied unsorted, which is why time 300 comes before 10.
    a.handleMessage(zrv::core::control_script_note_source_messages::kIncludeInAllInputsMessage,
                    engine::Arguments::makeBool(false).get());
    zrv::core::mergeAllInputs(*omni, keyboard, nullptr, scripts);
    EXPECT_EQ(seen(omni->getNoteBuffer()), (std::vector<Seen>{{300, 0, 40}, {10, 0, 41}})) << "the keyboard alone";
    // The merged flags are set through static functions and outlive the nodes, so they are put
    // back for later tests.
    MidiSystem::setNoteInputMerged(20, false);
    MidiSystem::setNoteInputMerged(21, false);
}

TEST_F(ScriptSources, TheAllInputsMergeTakesAtMost1024Buffers)
{
    auto omniModel = object<zrv::core::OmniNoteSource>(core()->getOmniNoteSourceClass());
    auto* omni = dynamic_cast<zrv::core::OmniNoteSourceNode*>(&bench.attach(*omniModel));
    auto model = script(30);
    MidiSystem::setNoteInputMerged(30, true);
    std::vector<std::unique_ptr<zrv::core::ControlScriptNoteSourceNode>> nodes;
    std::vector<zrv::core::ControlScriptNoteSourceNode*> scripts;
    // Makes 1,030 nodes on one model, six more than the merge takes.
    for (int32_t i = 0; i < zrv::core::kMaxMergedBuffers + 6; ++i) {
        nodes.push_back(std::make_unique<zrv::core::ControlScriptNoteSourceNode>(*model));
        nodes.back()->attachChain(nullptr, nullptr, nullptr);
        // Written straight into the node's own buffer, so no ring or processBlock is involved. The
        // time equals the node's position in the list.
        nodes.back()->ownNotes().push(note(i, NoteEvent::NOTE_ON, i % 128));
        scripts.push_back(nodes.back().get());
    }
    zrv::core::mergeAllInputs(*omni, nullptr, nullptr, scripts);
    const std::vector<Seen> got = seen(omni->getNoteBuffer());
    ASSERT_EQ(got.size(), static_cast<size_t>(zrv::core::kMaxMergedBuffers));
    // Times run from 0, so a last time of 1023 shows that the six buffers dropped were those at
    // the end of the list.
    EXPECT_EQ(got.back().time, zrv::core::kMaxMergedBuffers - 1) << "the first 1,024 in order";
    MidiSystem::setNoteInputMerged(30, false);
}

// ---- direct MIDI

TEST(DirectMidiNoteSource, HoldsItsInputOpenForItsLife)
{
    NodeBench bench;
    auto model = object<zrv::core::DirectMidiNoteSource>(core()->getDirectMidiNoteSourceClass());
    model->setMidiDeviceIndexRaw(42);
    model->setMidiDeviceNameRaw(base::core::String("keys"));
    // Taken as a baseline, so the test depends on the change in the count and not on its absolute
    // value.
    const int32_t before = MidiSystem::MidiProvider::inputReferenceCount(42);
    {
        // The constructor opens the device's input and adds one reference; leaving this scope
        // destroys the node and gives it back. The index therefore has to be on the model
        // beforehand.
        zrv::core::DirectMidiNoteSourceNode node(*model);
        EXPECT_TRUE(node.isInputOpen());
        EXPECT_TRUE(node.isExternalInput(nullptr));
        EXPECT_EQ(MidiSystem::MidiProvider::inputReferenceCount(42), before + 1);
    }
    EXPECT_EQ(MidiSystem::MidiProvider::inputReferenceCount(42), before);

    model->setMidiDeviceIndexRaw(-1);
    zrv::core::DirectMidiNoteSourceNode none(*model);
    EXPECT_FALSE(none.isInputOpen());
    // A source without a device returns no buffer at all, not an empty one, so a reader has to
    // check for null.
    EXPECT_EQ(none.getNoteBuffer(), nullptr) << "delivers nothing";
}

} // namespace
