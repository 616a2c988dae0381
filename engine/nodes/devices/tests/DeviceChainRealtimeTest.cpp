// Once a chain and its devices are built, its blocks (devices running,
// skipped, crossfading to dry, notes merged and released, the switcher, the
// velocity report) and the messages and child edits that reach it neither
// allocate, free, lock nor block.
#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/model/core/track/PreviewNotePlayer.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

TEST(DeviceChainRealtime, BlocksMessagesAndChildEditsAreRealtimeSafe)
{
    // The pool is set up ahead of the bench and the model objects, well before the measured scope
    // opens.
    base::core::initPoolAllocator();
    NodeBench bench;
    // Each contents node computes x * gain + offset: handed 0.5, the synth's gives 1.0, the
    // effect's 1.0 and the last one's 0.25. Only the synth has a note output, and only the effect
    // starts with a delay, 64.
    Device synth(bench, true, true, 0, true, 2.0f, 0.0f);
    Device effect(bench, true, false, 64, true, 1.0f, 0.5f);
    Device last(bench, true, false, 0, true, 0.5f, 0.0f);
    auto chainModel = bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass());
    auto preview = bench.object<zrv::core::PreviewNotePlayer>(core()->getPreviewNotePlayerClass());
    chainModel->setPositionOfFirstInstrumentRaw(-1);
    chainModel->setPreviewNotePlayerRaw(preview.get());
    chainModel->setObserveInputEventsRaw(true);
    auto* chain = dynamic_cast<DeviceChainNode*>(&bench.attach(*chainModel));
    ASSERT_NE(chain, nullptr);
    // Each device goes in at the current end, giving positions 0, 1 and 2. No node exists yet, so
    // giveContents takes it from the model before sending the contents.
    for (Device* d : {&synth, &effect, &last}) {
        chainModel->insertPlaybackDevice(d->model.get(), chain->devices().size());
        d->giveContents();
    }
    engine::AudioOutport& in = bench.audio(2);
    engine::AudioOutport& alternative = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    engine::EventOutport& control = bench.events(25);
    fill(in, 256, 0.5f);
    fill(alternative, 256, 0.25f);
    ASSERT_TRUE(control.pushBoolEvent(0, false));
    chain->connectInport(0, &in);
    chain->connectInport(1, &notes);
    chain->connectInport(2, &control);
    chain->connectInport(3, &alternative);
    chain->setInputActive(0, true);
    chain->setInputActive(1, true);
    // One block runs before the scope opens, so work done only in the first block is not measured.
    ASSERT_TRUE(bench.run(*chain));

    // The packs, made as the model thread makes them.
    engine::ArgumentsPtr off = engine::Arguments::makeBool(false);
    engine::ArgumentsPtr on = engine::Arguments::makeBool(true);
    engine::ArgumentsPtr position = engine::Arguments::makeInt(1);
    // The new delay differs from the effect's 64, so the message brings a real change.
    engine::ArgumentsPtr delay(new zrv::core::DeviceDelayArguments(32));
    // Index 2 is the last device; its node is looked up here to be taken out and put back below.
    DeviceNode* removed = chain->deviceAt(2);
    {
        // Only what runs before the closing brace is checked, which is why the packs are built
        // above.
        realtime_kit::RealtimeScope scope("the chain's blocks, messages and child edits");
        for (int i = 0; i < 4; ++i) {
            // Clearing first leaves one event per block: on at 0, off at 10, on at 20, off at 30,
            // all for key 60. Both notes are therefore released by the fourth block.
            clearNotes(notes);
            pushNote(notes, 10 * i, i % 2 == 0 ? NoteEvent::NOTE_ON : NoteEvent::NOTE_OFF, 60, 0.5f);
            bench.run(*chain);
        }
        // One block runs with the effect off before it is switched on again. The new delay then
        // arrives with no block in between.
        effect.node->handleMessage(DeviceNode::kEffectiveActiveMessage, off.get());
        bench.run(*chain);
        effect.node->handleMessage(DeviceNode::kEffectiveActiveMessage, on.get());
        effect.node->handleMessage(DeviceNode::kContentsDelayMessage, delay.get());
        synth.node->handleMessage(DeviceNode::kHasNoteOutputMessage, off.get());
        chain->handleMessage(DeviceChainNode::kPositionOfFirstInstrumentMessage, position.get());
        for (int i = 0; i < 4; ++i)
            bench.run(*chain);
        // A block runs with two devices before the same node returns to index 2.
        chain->removeChild(DeviceChainNode::kDeviceContainer, removed, 2);
        bench.run(*chain);
        chain->addChild(DeviceChainNode::kDeviceContainer, removed, 2);
        bench.run(*chain);
        chain->reset();
        bench.run(*chain);
    }
    // The devices are detached outside the scope, where freeing is allowed.
    chainModel->removeAllPlaybackDevices();
}

} // namespace
