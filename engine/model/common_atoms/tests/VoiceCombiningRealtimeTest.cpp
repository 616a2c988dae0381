// The audio voice sum and combiner on the audio thread: their blocks, with
// voices released at every offset, fading and stopped in the table, gates
// changing, and fade-time messages, allocate, free, lock and block nothing.
#include "VoiceCombiningRig.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace combining_rig;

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
    std::vector<ArgumentsPtr> messages;
    for (int block = 0; block < 64; ++block)
        messages.push_back(Arguments::makeInt(block % 9 == 0 ? -4 : 1 + block % 7));
    for (int block = 0; block < 64; ++block) {
        bench.beginBlock();
        for (int32_t v = 0; v < kVoices; ++v) {
            const int32_t phase = (block + v) % 12;
            const auto i = static_cast<size_t>(v);
            setConstant(*audio.audioGates[i], {phase < 6 ? 0.5f : 0.0f});
            pushBool(*events.eventGates[i], at(v % 128), phase < 4);
        }
        BlockTimeInfo& time = bench.time().frames(128).counter(block + 1).build();
        const realtime_kit::RealtimeScope scope("the voice sum's and combiner's blocks");
        for (int32_t v = 0; v < kVoices; ++v) {
            zrv::core::VoiceStateTable& table = bench.module().table;
            if ((block + v) % 12 == 0 && table.getState(v) == kOff) {
                table.setState(v, kPlaying);
                table.setCounter(v, 0);
            } else if ((block + v) % 12 == 8 && table.getState(v) == kPlaying) {
                table.setState(v, kReleased);
                table.setCounter(v, -((v * 5) % 128));
            }
        }
        events.node->handleMessage(ca::AudioVoiceCombinerProcessor::kFadeOutTimeMessage,
                                   messages[static_cast<size_t>(block)].get());
        EXPECT_TRUE(ProcessCallback::invoke(events.node->processCallback(), &time));
        EXPECT_TRUE(ProcessCallback::invoke(audio.node->processCallback(), &time));
        EXPECT_TRUE(ProcessCallback::invoke(sum.node->processCallback(), &time));
    }
    EXPECT_FALSE(bench.module().stopped.empty()) << "voices were faded out and stopped";
}

} // namespace
