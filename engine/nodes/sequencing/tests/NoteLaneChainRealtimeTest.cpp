// The note lane chain's blocks (note clips with held notes, chased notes and
// 160 running expression ramps, audio clips alternating their pass slots
// with crossfades, early-margin launches, stop points, releases and a
// transport stop) neither allocate, free, lock nor block once the chain is
// built.
#include "engine/nodes/sequencing/ClipSequencer.h"
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"
#include "engine/nodes/sequencing/tests/PassPlayerRig.h"

#include "engine/graph/EventStorageReserve.h"
#include "engine/model/engine_configuration/EngineSettings.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using K = engine::ClipEventKind;
using playback_events::Builder;

// No block runs before the measured scope opens, so work done on first use counts as well.
// Whatever has to allocate (clips, media, chain, argument pack) is therefore built above it.
TEST(NoteLaneChainRealtime, NotesRampsStreamsAndFadesAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    engine::EventStorageReserve::shared().refill();
    // The setting is global to the process. It is stored as false again after the scope so that
    // later tests in the same program don't inherit it.
    zrv::engine_configuration::settings::playPartialNotes.store(true);
    pass_rig::RampMedia media;

    Builder dense;
    // Channel i / 128 and key i % 128 give each of the 160 notes its own pair: 0 to 127 are
    // channel 0, and 128 to 159 are channel 1 with keys 0 to 31. The expressions below use the
    // same pairs, one for each held note.
    for (int32_t i = 0; i < 160; ++i)
        dense.noteOn(0.0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 0.8f);
    for (int32_t i = 0; i < 160; ++i)
        dense.expression(0.0, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 0, 0.0f, 0.5f);
    // Short notes on a channel of their own, spaced 0.125 apart and 0.0625 long, so each ends
    // before the next begins. The last starts at 0.5 + 0.125 * 63 = 8.375.
    for (int32_t i = 0; i < 64; ++i)
        dense.note(0.5 + 0.125 * i, 0.0625, 5, static_cast<uint8_t>(i), 1.0f);
    std::unique_ptr<NoteClipEventNode> notes(pass_rig::makeClip({0.0, 16.0}, dense));
    Builder audio;
    audio.gainRamp(0.0, 1.0f, -0.05f).streamStart(0.0, 0, 0x0100, 0.0f, 4.0f).streamPosition(1.0, 0, 0.5f, 0.5f);
    audio.streamStart(0.0, 1, 0, 0.0f, 4.0f).streamValue(2.0, 1, 4.0f).streamStop(6.0, 1);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 16.0, true}, audio, media.item.get()));
    std::unique_ptr<NoteClipEventNode> b(
        pass_rig::makeClip({0.0, 16.0, true, false, 0.0, 4.0, 0.0, 0.0, -0.25}, audio, media.item.get()));

    // The factory's lambda points back at fakes, and commands carry raw clip pointers. Both are
    // declared before the chain, so they outlive it.
    pass_rig::FakeFactory fakes;
    NoteLaneSequencerChain chain(256, 48000.0f, fakes.factory());
    // Made here because building the pack allocates. Only its delivery belongs to the measured
    // part.
    std::unique_ptr<DelayCompensationArguments> pack(NoteLaneSequencerChain::makeDelayCompensation(100));
    engine::EventOutport source(ClipSequencerProcessor::kCommandType, 32);
    chain.connectInport(0, &source);
    auto& commands = *static_cast<engine::EventBuffer<engine::ClipEvent>*>(source.buffer());
    clip_rig::Transport transport(256);

    int64_t written = 0;
    {
        realtime_kit::RealtimeScope scope("the note lane chain's blocks");
        chain.handleMessage(NoteLaneSequencerChain::kDelayCompensationMessage, pack.get());
        double start = 0.0;
        // 400 blocks run the 40-block script ten times, so every start also meets the state that
        // an earlier round left behind.
        for (int32_t block = 0; block < 400; ++block, start += 1.0) {
            commands.clear();
            const int32_t phase = block % 40;
            engine::ClipEvent c{};
            if (phase == 0) {
                c = clip_rig::command(K::Start, 0, start, 1.0, notes.get());
                c.playerIndex = 1;
                commands.push(c);
                commands.push(clip_rig::command(K::Start, 10, start, 0.0, a.get(), -0.02, 0.04));
            }
            // Clip a has been playing since phase 0, so this pass start with its half-beat fade
            // overlaps it.
            if (phase == 8) {
                c = clip_rig::command(K::PassStart, 20, start, 0.5, b.get());
                c.fadeLength = clip_rig::beats(0.5);
                c.passFlag = 1;
                commands.push(c);
            }
            if (phase == 16)
                commands.push(clip_rig::command(K::StopPoint, 30, start, 0.0, nullptr, 0.0, 0.04));
            // The notes were started on player 1 and the audio on the default player, so each
            // needs its own stop.
            if (phase == 20) {
                c = clip_rig::command(K::Stop, 40, start);
                c.playerIndex = 1;
                commands.push(c);
                commands.push(clip_rig::command(K::Stop, 40, start));
            }
            if (phase == 24) {
                c = clip_rig::command(K::Start, 0, start, 2.0, notes.get());
                commands.push(c);
            }
            // Written in every block, so each flag is up for just one block a round. The Stop
            // command at phase 30 goes into the same block as the stopped flag.
            transport.clock.info.started = phase == 24 ? 1 : 0;
            transport.clock.info.stopped = phase == 30 ? 1 : 0;
            if (phase == 30)
                commands.push(clip_rig::command(K::Stop, 0, start));
            chain.process(transport.block(start));
            written += chain.notes().getCount();
        }
    }
    transport.clock.info.started = 0;
    transport.clock.info.stopped = 0;
    zrv::engine_configuration::settings::playPartialNotes.store(false);
    // A chain that did nothing would pass the realtime checks too. The note count shows that the
    // blocks did real work.
    EXPECT_GT(written, 1000);
}

} // namespace
