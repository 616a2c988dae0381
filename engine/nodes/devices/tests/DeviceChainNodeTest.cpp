// The device chain node made from its model object on the node bench, with
// native devices of test contents (DeviceChainRig.h): the order of the
// devices, pass-through and drop-out, skipped devices, note releases on list
// edits, the first-instrument switcher, the input merge with the preview
// player and the velocity report.
#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/model/core/track/PreviewNotePlayer.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/devices/DeviceChainMeter.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "zorva_core/DeviceChainInsertPreviewSession.h"
#include "zorva_core/DeviceContentsClass.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

// A chain on the bench; its playback devices leave it before it goes.
struct Chain {
    // Everything the node needs at birth goes into the model before the attach call: the position
    // -1 and, when asked for, the preview player. Attaching makes the node, so a test that has to
    // set up something more on the model first cannot use this helper.
    explicit Chain(NodeBench& bench, bool withPreview = false)
        : model(bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass()))
    {
        model->setPositionOfFirstInstrumentRaw(-1); // the schema's default
        if (withPreview) {
            preview = bench.object<zrv::core::PreviewNotePlayer>(core()->getPreviewNotePlayerClass());
            model->setPreviewNotePlayerRaw(preview.get());
        }
        node = dynamic_cast<DeviceChainNode*>(&bench.attach(*model));
    }
    // The tests declare their Devices ahead of the Chain, and C++ destroys locals in reverse
    // order, so the devices are still alive while they are taken out here. Keep that order in new
    // tests.
    ~Chain() { model->removeAllPlaybackDevices(); }
    // The index is the position in the playback list, so a device can also go in ahead of those
    // already there, as the arpeggiator does below with index 0.
    void add(Device& device, uint64_t index)
    {
        model->insertPlaybackDevice(device.model.get(), index);
        device.giveContents();
    }

    base::core::SmartPtr<zrv::core::DeviceChain> model;
    base::core::SmartPtr<zrv::core::PreviewNotePlayer> preview;
    // Not owned. The cast leaves it null if the model was given another kind of node, and the
    // tests use it without checking.
    DeviceChainNode* node = nullptr;
};

class DeviceChainNodeTest : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

// The last two Device arguments are a gain and an offset, applied as input x gain + offset. With 1
// going in, the order a, b, c gives 2, 3, 9, while the other five orders end at 7, 8 or 12, so the
// one value checked proves the order.
TEST_F(DeviceChainNodeTest, DevicesRunInOrderEachReadingItsPredecessor)
{
    NodeBench bench;
    Device a(bench, true, false, 0, true, 2.0f, 0.0f);
    Device b(bench, true, false, 0, true, 1.0f, 1.0f);
    Device c(bench, true, false, 0, true, 3.0f, 0.0f);
    Chain chain(bench);
    chain.add(a, 0);
    chain.add(b, 1);
    chain.add(c, 2);
    ASSERT_EQ(chain.node->devices().size(), 3u);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    chain.node->connectInport(0, &in);
    chain.node->setInputActive(0, true);
    ASSERT_TRUE(bench.run(*chain.node));
    // ((1 x 2) x 1 + 1) x 3; any other order gives another value.
    EXPECT_EQ(left(chain.node->getOutport(0), 3), (std::vector<float>{9.0f, 9.0f, 9.0f}));
    EXPECT_TRUE(a.contents->audioActive) << "the chain passes its input facts on";

    // Skipped when not effective-active: its predecessor's output reaches
    // its successor unchanged.
    b.model->applyEffectiveActive(false);
    // The count is taken after the switch-off and compared after the next block, which shows that
    // b's contents did not run at all, not just that their output was ignored. Without b's + 1 the
    // signal is 1 x 2 x 3 = 6.
    const int32_t runs = b.contents->runs;
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(left(chain.node->getOutport(0), 3), (std::vector<float>{6.0f, 6.0f, 6.0f}));
    EXPECT_EQ(b.contents->runs, runs);
}

TEST_F(DeviceChainNodeTest, AnEmptyIdleChainPassesItsInputThroughAndDropsOut)
{
    NodeBench bench;
    Chain chain(bench);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 0.75f);
    chain.node->connectInport(0, &in);
    // The buffer holds 0.75 although the port is marked inactive: the chain goes by the flag and
    // not by the samples. Connecting a port and marking it active are separate steps.
    chain.node->setInputActive(0, false);
    EXPECT_FALSE(bench.run(*chain.node)) << "no callback";
    // This compares pointers, not samples. The outport resolves to the input's own buffer, so a
    // reader downstream gets the right signal even though the chain did no work in this block.
    EXPECT_EQ(chain.node->getOutport(0)->resolveBuffer(), in.buffer());
    // An active input wakes it; the output is still the input.
    chain.node->setInputActive(0, true);
    EXPECT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{0.75f});
}

// Devices with a note output change the path the notes take, so a held note could lose its
// note-off when one joins or leaves. The chain marks a release as pending on the edit and carries
// it out in the next block.
TEST_F(DeviceChainNodeTest, ANoteDeviceJoiningOrLeavingWithHeldNotesReleasesEveryDevicesNotes)
{
    NodeBench bench;
    Device synth(bench, true, true);
    Device effect(bench, true, false);
    Device arpeggiator(bench, false, true);
    Chain chain(bench);
    chain.add(synth, 0);
    engine::EventOutport& notes = bench.events(12);
    chain.node->connectInport(1, &notes);
    chain.node->setInputActive(1, true);
    // Adding the synth has already asked for a release. Spending it on an empty block keeps it
    // away from the note-on that follows, so that the synth hears exactly one event there.
    bench.run(*chain.node); // the addition's release, with nothing held
    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.9f);
    bench.run(*chain.node);
    ASSERT_EQ(synth.contents->heard.size(), 1u);
    // Both the input and the record of heard events are emptied, so a note-off found at the synth
    // later can come only from the release and not from the input.
    clearNotes(notes);
    synth.contents->heard.clear();

    // The second flag after the bench is the note output. The effect is made without one, so
    // adding it asks for no release although the synth is holding key 60; the arpeggiator has one,
    // and adding it does.
    chain.add(effect, 1);
    EXPECT_FALSE(chain.node->releasePending()) << "no note output";
    chain.add(arpeggiator, 0);
    EXPECT_TRUE(chain.node->releasePending());
    bench.run(*chain.node);
    ASSERT_FALSE(synth.contents->heard.empty());
    EXPECT_EQ(synth.contents->heard[0].eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(synth.contents->heard[0].key, 60);
    // One block uses up the request; it does not repeat in the blocks after.
    EXPECT_FALSE(chain.node->releasePending());

    // The arpeggiator now holds a note; removing it releases again.
    pushNote(notes, 0, NoteEvent::NOTE_ON, 62, 0.9f);
    bench.run(*chain.node);
    clearNotes(notes);
    // A precondition for the next check: the removal has to happen while the arpeggiator really
    // holds key 62.
    ASSERT_TRUE(arpeggiator.node->holdsNotes());
    chain.model->removePlaybackDevice(arpeggiator.model.get(), 0, false);
    EXPECT_TRUE(chain.node->releasePending());
    // Removing a device that holds nothing does not.
    bench.run(*chain.node);
    // The effect is at index 1 by now, because the arpeggiator's removal moved the synth to 0. The
    // block before this line has used up the earlier release, so a pending one here could come
    // only from this removal.
    chain.model->removePlaybackDevice(effect.model.get(), 1, false);
    EXPECT_FALSE(chain.node->releasePending());
}

// Inport 2 carries the control and inport 3 the alternative audio. The position of the first
// instrument in the model decides where the switcher sits, and the pre-FX output is taken at that
// same point. Device a doubles its input and b adds 10, so each final value tells which devices
// the chosen signal went through.
TEST_F(DeviceChainNodeTest, TheFirstInstrumentSwitcherActsBeforeTheFirstDeviceOrAfterDeviceP)
{
    NodeBench bench;
    Device a(bench, true, false, 0, true, 2.0f, 0.0f);
    Device b(bench, true, false, 0, true, 1.0f, 10.0f);
    Chain chain(bench);
    chain.add(a, 0);
    chain.add(b, 1);
    engine::AudioOutport& in = bench.audio(2);
    engine::AudioOutport& alternative = bench.audio(2);
    fill(in, 256, 1.0f);
    fill(alternative, 256, 5.0f);
    engine::EventOutport& control = bench.events(25);
    chain.node->connectInport(0, &in);
    chain.node->connectInport(3, &alternative);
    chain.node->setInputActive(0, true);
    // The alternative audio alone makes no switcher; it appears once the control port is
    // connected.
    EXPECT_FALSE(chain.node->hasSwitcher());
    ASSERT_TRUE(control.pushBoolEvent(0, true)); // the alternative input
    chain.node->connectInport(2, &control);
    ASSERT_TRUE(chain.node->hasSwitcher());

    // -1: before the first device: (5 x 2) + 10.
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{20.0f});
    EXPECT_EQ(left(chain.node->preFxOutport(), 1), std::vector<float>{1.0f}) << "pre-FX: the input";

    // 0: right after device 0, which the switcher replaces: 5 + 10; the
    // pre-FX output carries the switcher's output.
    chain.model->applyPositionOfFirstInstrument(0);
    // The control's last event stays in the buffer for the next block, so the switcher goes on
    // choosing the alternative input while its position changes.
    control.keepLastEventOnly();
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{15.0f});
    EXPECT_EQ(left(chain.node->preFxOutport(), 1), std::vector<float>{5.0f});

    // The control switched to the chain's own audio: (1 x 2) + 10.
    static_cast<engine::EventBufferBase*>(control.buffer())->clear();
    ASSERT_TRUE(control.pushBoolEvent(0, false));
    // The block that carries the change is run but not checked. The checks read the block after
    // it, with the event kept, when the switch to the chain's own audio is complete. Device a
    // counts again, so pre-FX is 1 x 2 = 2.
    ASSERT_TRUE(bench.run(*chain.node));
    control.keepLastEventOnly();
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{12.0f});
    EXPECT_EQ(left(chain.node->preFxOutport(), 1), std::vector<float>{2.0f});
}

TEST_F(DeviceChainNodeTest, TheInputAndThePreviewPlayerMergeAndTheLoudestNoteOnIsReported)
{
    NodeBench bench;
    Chain chain(bench, true);
    ASSERT_NE(chain.node->previewPlayer(), nullptr);
    engine::EventOutport& notes = bench.events(12);
    chain.node->connectInport(1, &notes);
    chain.node->setInputActive(1, true);
    chain.model->applyObserveInputEvents(true);
    EXPECT_TRUE(chain.node->observesInputEvents());

    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.3f);
    // The same key at the start of the same block as the input's note-on, to force the merge to
    // deal with a key that is already sounding.
    chain.preview->doStartPlayingNote(0, 60, 0.8f);
    ASSERT_TRUE(bench.run(*chain.node));
    const std::vector<Note> out = notesAt(chain.node->getOutport(1));
    // Two note-ons become three events: the merge puts a note-off between them, so key 60 is ended
    // before the input starts it again at 0.3.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].eventType, NoteEvent::NOTE_ON);
    EXPECT_FLOAT_EQ(out[0].value, 0.8f) << "the preview player is merge input 0";
    EXPECT_EQ(out[1].eventType, NoteEvent::NOTE_OFF);
    EXPECT_EQ(out[2].eventType, NoteEvent::NOTE_ON);
    EXPECT_FLOAT_EQ(out[2].value, 0.3f);
    // One report for the block, not one per note-on, and it carries the larger of 0.8 and 0.3.
    EXPECT_EQ(chain.node->velocityReports(), 1u);
    EXPECT_FLOAT_EQ(chain.node->lastReportedVelocity(), 0.8f);

    // A block without note-ons posts nothing.
    clearNotes(notes);
    pushNote(notes, 10, NoteEvent::NOTE_OFF, 60, 0.0f);
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(chain.node->velocityReports(), 1u);
    // Off: nothing either.
    chain.model->applyObserveInputEvents(false);
    clearNotes(notes);
    pushNote(notes, 0, NoteEvent::NOTE_ON, 61, 0.5f);
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(chain.node->velocityReports(), 1u);
}

TEST_F(DeviceChainNodeTest, ResetAndActivationReachTheDevices)
{
    NodeBench bench;
    Device a(bench, true, false);
    Chain chain(bench);
    chain.add(a, 0);
    chain.node->reset();
    // The count is kept by the test contents, so 1 means that the reset went from the chain
    // through the device to its contents, once, and that adding the device had not caused one.
    EXPECT_EQ(a.contents->resets, 1);
    chain.node->deactivate();
    EXPECT_FALSE(chain.node->isActive());
    chain.node->activate();
    EXPECT_TRUE(chain.node->isActive());
}

TEST_F(DeviceChainNodeTest, MoreDevicesThanTheRoomPlannedGrowTheContainerOnTheModelThread)
{
    NodeBench bench;
    std::vector<std::unique_ptr<Device>> devices;
    // Each device adds 1 to its input, so with silence going in the output counts the devices that
    // ran. A result of 20 shows that none was lost or run twice when the list grew.
    for (int i = 0; i < 20; ++i)
        devices.push_back(std::make_unique<Device>(bench, true, false, 0, true, 1.0f, 1.0f));
    {
        Chain chain(bench);
        for (size_t i = 0; i < devices.size(); ++i)
            chain.add(*devices[i], i);
        EXPECT_EQ(chain.node->devices().size(), 20u);
        EXPECT_GE(chain.node->devices().capacity(), 20u);
        engine::AudioOutport& in = bench.audio(2);
        fill(in, 256, 0.0f);
        chain.node->connectInport(0, &in);
        chain.node->setInputActive(0, true);
        ASSERT_TRUE(bench.run(*chain.node));
        EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{20.0f});
    }
}

TEST_F(DeviceChainNodeTest, AnInsertedOrPreviewedDeviceGetsItsNodeAtOnce)
{
    NodeBench bench;
    Device owned(bench, true, false, 0, false);
    Device previewed(bench, true, false, 0, false);
    Chain chain(bench);
    // insertDevice fills a different list from insertPlaybackDevice. It is enough to give the
    // device a node, but the chain does not play it, hence the empty devices().
    chain.model->insertDevice(owned.model.get(), 0);
    EXPECT_NE(dynamic_cast<DeviceNode*>(owned.model->getNode()), nullptr);
    EXPECT_EQ(chain.node->devices().size(), 0u) << "only playback_devices are played";
    auto session =
        bench.object<zrv::core::DeviceChainInsertPreviewSession>(core()->getDeviceChainInsertPreviewSessionClass());
    session->setPreviewPlaybackDevice(previewed.model.get());
    EXPECT_NE(dynamic_cast<DeviceNode*>(previewed.model->getNode()), nullptr);
    // Both devices are taken out by hand while everything is still alive, because the Chain
    // destructor clears only the playback devices.
    session->setPreviewPlaybackDevice(nullptr);
    chain.model->removeDevice(owned.model.get(), 0, false);
}

TEST_F(DeviceChainNodeTest, ANativeDevicesContentsModuleRunsInsideTheChain)
{
    NodeBench bench;
    Device d(bench, true, false, 0, false);
    auto contents = bench.object<zrv::core::DeviceContents>(core()->getDeviceContentsClass());
    // The contents come from a model object here instead of the bench's test contents. They are
    // set before the device joins the chain, and the device must then use that object's own node,
    // not a second one.
    d.model->setDeviceContentsRaw(contents.get());
    Chain chain(bench);
    chain.add(d, 0);
    ASSERT_NE(d.node->contents(), nullptr);
    auto* module = dynamic_cast<zrv::core::RootGenericModuleNode*>(d.node->contents());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, contents->getNode());
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 0.5f);
    chain.node->connectInport(0, &in);
    chain.node->setInputActive(0, true);
    ASSERT_TRUE(bench.run(*chain.node));
    EXPECT_EQ(module->getSleepState(), zrv::core::RootGenericModuleNode::kAwake) << "its input is active";
    EXPECT_TRUE(module->isActive());
    // Switched off: the device and its contents are deactivated.
    d.model->applyEffectiveActive(false);
    EXPECT_FALSE(module->isActive());
    // The run still counts as work although the only device is skipped, since the audio input is
    // marked active. An empty chain with an idle input returns false instead.
    ASSERT_TRUE(bench.run(*chain.node)) << "the input keeps the chain running";
    EXPECT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{0.5f})
        << "the skipped device leaves the input as the output";
    d.model->applyEffectiveActive(true);
    EXPECT_TRUE(module->isActive());
}

// The contents double an input of 1, so wet is 2 and dry is 1. The fade of 480 samples is longer
// than one block of 256 and ends at sample 223 of the second, so three blocks (768 samples) cover
// it and leave a dry stretch to check.
TEST_F(DeviceChainNodeTest, AnInstrumentDisabledWhileANoteIsHeldFadesToItsDryPathIn480SamplesAndReleasesTheNote)
{
    NodeBench bench;
    Device synth(bench, true, true, 0, true, 2.0f, 0.0f);
    Chain chain(bench);
    chain.add(synth, 0);
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 1.0f);
    engine::EventOutport& notes = bench.events(12);
    chain.node->connectInport(0, &in);
    chain.node->connectInport(1, &notes);
    chain.node->setInputActive(0, true);
    chain.node->setInputActive(1, true);
    bench.run(*chain.node); // the addition's release, with nothing held
    pushNote(notes, 0, NoteEvent::NOTE_ON, 60, 0.9f);
    ASSERT_TRUE(bench.run(*chain.node));
    clearNotes(notes);
    ASSERT_EQ(synth.contents->heard.size(), 1u);
    ASSERT_TRUE(synth.node->holdsNotes());
    ASSERT_EQ(left(chain.node->getOutport(0), 1), std::vector<float>{2.0f}) << "wet: the contents double the input";
    synth.contents->heard.clear();

    synth.setEnabled(false);
    std::vector<float> out;
    bool released = false;
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(bench.run(*chain.node));
        for (float v : left(chain.node->getOutport(0), 256))
            out.push_back(v);
        // The note-off may leave the chain in whichever of the three blocks, so the result is
        // gathered over all of them.
        for (const Note& e : notesAt(chain.node->getOutport(1)))
            released = released || (e.eventType == NoteEvent::NOTE_OFF && e.key == 60);
    }
    // The fading switcher's own crossfade from wet to dry, from the first
    // sample after the switch: 480 samples at 48 kHz.
    const std::vector<float> expected = referenceDisableFade(bench, 1.0f, 2.0f, 3);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], expected[i]) << "sample " << i;
    EXPECT_LT(out[0], 2.0f) << "the fade starts at once";
    EXPECT_GT(out[478], 1.0f) << "still fading at sample 478";
    EXPECT_FLOAT_EQ(out[479], 1.0f) << "dry from sample 479 on";
    ASSERT_FALSE(synth.contents->heard.empty());
    EXPECT_EQ(synth.contents->heard[0].eventType, NoteEvent::NOTE_OFF) << "the held key is cut at the contents";
    EXPECT_EQ(synth.contents->heard[0].key, 60);
    EXPECT_TRUE(released) << "and on the chain's note output";
    EXPECT_FALSE(synth.node->holdsNotes());
}

// A device chain meter whose level meter writes a record of the bench's area.
struct ChainMeter {
    explicit ChainMeter(NodeBench& bench)
        : model(bench.object<zrv::core::DeviceChainMeter>(core()->getDeviceChainMeterClass())),
          level(bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass()))
    {
        // The record's id is kept as it is handed to the level meter, because peak() reads the
        // value from the shared area by that id and not through the meter.
        bench.helper(*level)->applySharedMemoryId(record = bench.area().allocate(24));
        model->setVuMeterRaw(level.get());
    }
    float peak(NodeBench& bench) const { return bench.area().loadFloat(record, 0); }
    // Gives up the test's own references. Call it only after another model object has taken the
    // meter, or the meter is destroyed here. peak() still works afterwards, as it needs just the
    // record.
    void let()
    {
        level.reset();
        model.reset();
    }

    base::core::SmartPtr<zrv::core::DeviceChainMeter> model;
    base::core::SmartPtr<zrv::core::VuMeterAtom> level;
    int32_t record = -1;
};

TEST_F(DeviceChainNodeTest, TheInputMeterAndEachDevicesOutputMeterShowTheLevelsTheyRead)
{
    NodeBench bench;
    Device d(bench, true, false, 0, true, 2.0f, 0.0f);
    ChainMeter input(bench);
    ChainMeter output(bench);
    d.model->setOutputMeterRaw(output.model.get());
    // Built by hand because the Chain helper attaches in its constructor, and the input meter has
    // to be in the model before the node is made.
    auto chain = bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass());
    chain->setPositionOfFirstInstrumentRaw(-1);
    chain->setInputMeterRaw(input.model.get());
    // The owners hold their meters alone, as a document does.
    input.let();
    output.let();
    auto* node = dynamic_cast<DeviceChainNode*>(&bench.attach(*chain));
    ASSERT_NE(node, nullptr);
    chain->insertPlaybackDevice(d.model.get(), 0);
    d.giveContents();
    engine::AudioOutport& in = bench.audio(2);
    fill(in, 256, 0.25f);
    node->connectInport(0, &in);
    node->setInputActive(0, true);
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(bench.run(*node, 0, true));
    EXPECT_FLOAT_EQ(input.peak(bench), 0.25f) << "the chain's input";
    EXPECT_FLOAT_EQ(output.peak(bench), 0.5f) << "the device's output: its contents double the input";
    // Does what the Chain destructor does in the other tests: the device leaves the chain while
    // both still exist.
    chain->removeAllPlaybackDevices();
}

TEST(DeviceChainNodeDeathTest, AChildEditOfAnotherContainerIsAnIllegalState)
{
    NodeBench bench;
    Chain chain(bench);
    // The statement runs in a child process, so the chain of this process stays intact and is torn
    // down normally. The text must match what the dying process prints, so a plain crash on the
    // null child would not pass.
    EXPECT_DEATH(chain.node->addChild(1, nullptr, 0), "Illegal state: Unknown child type");
}

} // namespace
