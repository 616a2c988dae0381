// The audio voice sum and combiner on the audio thread: their blocks, with
// voices released at every offset, fading and stopped in the table, gates
// changing, and fade-time messages, and a last-voice node following the
// voice starts and stops, allocate, free, lock and block nothing.
#include "VoiceCombiningRig.h"

#include "engine/model/common_atoms/LastVoiceAtom.h"
#include "engine/model/common_atoms/voices/LastVoiceAtomNode.h"

#include "zorva_common_atoms/LastVoiceAudioAtom.h"
#include "zorva_common_atoms/LastVoiceAudioAtomClass.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace combining_rig;

// Runs 64 blocks of 128 frames with 32 voices, each voice going through a 12-block cycle offset by
// its index. Whatever the scope in the loop must not see, such as building nodes, messages and
// gate input, happens before that scope opens.
TEST(VoiceCombiningRealtime, BlocksAndMessagesAllocateNothing)
{
    base::core::initPoolAllocator();
    constexpr int32_t kVoices = 32;
    NodeBench bench(128, 48000.0, kVoices);
    Rig events(bench, kVoices, Gate::events, false, 3);
    Rig audio(bench, kVoices, Gate::audio, true, 5);
    Rig sum(bench, kVoices, Gate::none);
    ASSERT_NE(events.node, nullptr);
    ASSERT_NE(audio.node, nullptr);
    ASSERT_NE(sum.node, nullptr);
    // The last-voice node reads the same input ports as the event-gated rig, so both see the same
    // voices.
    const SmartPtr<ca::LastVoiceAudioAtom> lastAtom =
        makeAtom<ca::LastVoiceAudioAtom>(commonAtoms()->getLastVoiceAudioAtomClass());
    lastAtom->setChannelCountRaw(zrv::core::ChannelCount::mono());
    auto* last = dynamic_cast<ca::LastVoiceAtomNode*>(&bench.attach(*lastAtom));
    ASSERT_NE(last, nullptr);
    last->setVoiceCount(kVoices);
    for (int32_t v = 0; v < kVoices; ++v)
        last->connectVoiceInport(0, static_cast<uint32_t>(v), events.inputs[static_cast<size_t>(v)]);
    // Built ahead of the loop so that creating the arguments stays outside the realtime scope.
    // Every ninth value is -4, to send a negative fade time too; the others run from 1 to 7.
    std::vector<ArgumentsPtr> messages;
    for (int block = 0; block < 64; ++block)
        messages.push_back(Arguments::makeInt(block % 9 == 0 ? -4 : 1 + block % 7));
    for (int block = 0; block < 64; ++block) {
        bench.beginBlock();
        for (int32_t v = 0; v < kVoices; ++v) {
            // With 32 voices over 12 phases, each block has two or three voices in every phase.
            // Voice 3 may start in block 9, be released in block 17 and be deactivated in block
            // 19.
            const int32_t phase = (block + v) % 12;
            const auto i = static_cast<size_t>(v);
            setConstant(*audio.audioGates[i], {phase < 6 ? 0.5f : 0.0f});
            pushBool(*events.eventGates[i], at(v % 128), phase < 4);
        }
        BlockTimeInfo& time = bench.time().frames(128).counter(block + 1).build();
        // Lives to the end of the iteration, so it also covers the table changes, the message and
        // the voice activation calls, not just the callbacks.
        const realtime_kit::RealtimeScope scope("the voice sum's and combiner's blocks");
        for (int32_t v = 0; v < kVoices; ++v) {
            zrv::core::VoiceStateTable& table = bench.module().table;
            // A voice that is not yet off, for instance still fading, skips this start and waits
            // for a later cycle.
            if ((block + v) % 12 == 0 && table.getState(v) == kOff) {
                table.setState(v, kPlaying);
                table.setCounter(v, 0);
                last->activateVoice(v);
            } else if ((block + v) % 12 == 8 && table.getState(v) == kPlaying) {
                table.setState(v, kReleased);
                // The negated counter varies the release offset by voice: voice 3 gets -15, voice
                // 26 gets -2 (130 % 128).
                table.setCounter(v, -((v * 5) % 128));
            }
        }
        events.node->handleMessage(ca::audio_voice_combiner_messages::kFadeOutTimeMessage,
                                   messages[static_cast<size_t>(block)].get());
        EXPECT_TRUE(ProcessCallback::invoke(events.node->processCallback(), &time));
        EXPECT_TRUE(ProcessCallback::invoke(audio.node->processCallback(), &time));
        EXPECT_TRUE(ProcessCallback::invoke(sum.node->processCallback(), &time));
        (void)ProcessCallback::invoke(last->processCallback(), &time);
        for (int32_t v = 0; v < kVoices; ++v)
            if ((block + v) % 12 == 10)
                last->deactivateVoice(v);
    }
    EXPECT_FALSE(bench.module().stopped.empty()) << "voices were faded out and stopped";
    // The atom must let go of the node before the delete, or it would keep a dangling pointer.
    lastAtom->setNode(nullptr);
    delete last;
}

} // namespace
