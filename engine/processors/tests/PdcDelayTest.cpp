// Delay compensation: the event delays and the audio delay.
#include "engine/processors/PdcDelayProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"

#include "gtest/gtest.h"

#include <vector>

namespace {

using namespace processor_harness;

// Times of the notes a block writes.
struct NoteRig {
    // Member order matters here: delay is built through h and in is a reference to a port h owns,
    // so h comes first and is destroyed last.
    Harness h;
    std::unique_ptr<NotePdcDelayProcessor> delay = h.build<NotePdcDelayProcessor>({12}, {12});
    EventOutport& in = h.events(12);

    NoteRig() { h.connect(*delay, 0, in); }
    // Gives the output times of one block and leaves the input empty, so a second call shows just
    // what the delay had held back.
    std::vector<int32_t> block()
    {
        h.run(*delay);
        std::vector<int32_t> out = times(delay->getOutport(0));
        // Running does not touch the source; without the clear the next block would read the same
        // notes again.
        in.buffer()->clear();
        return out;
    }
};

// The delay is in whole frames, while the times are 24.8 fixed point: 100 frames are 25600 in the
// lists below.
struct NoteDelayCase {
    const char* name;
    int32_t delay;
    std::vector<int32_t> input;  // times in the first block
    std::vector<int32_t> first;  // out in the first block
    std::vector<int32_t> second; // out in the second
};

class NoteDelay : public ::testing::TestWithParam<NoteDelayCase> {};

TEST_P(NoteDelay, DelaysByWholeFrames)
{
    const NoteDelayCase& c = GetParam();
    NoteRig rig;
    // prepareDelay also supplies the queue; setDelay alone on a new processor is refused.
    rig.delay->prepareDelay(c.delay);
    for (int32_t time : c.input)
        pushNote(rig.in, time, 60);
    EXPECT_EQ(rig.block(), c.first);
    EXPECT_EQ(rig.block(), c.second);
}

// The "both" row pins the block edge: 155 + 100 = 255 is the last frame of the first block, 156 +
// 100 = 256 is frame 0 of the next. A delay of 300 puts frame 0 at 300 - 256 = 44 of the second
// block.
INSTANTIATE_TEST_SUITE_P(
    Pdc, NoteDelay,
    ::testing::Values(
        // 200.5 frames + 100 crosses the block: frame 44 of the next, the fraction dropped.
        NoteDelayCase{"into_the_next_block", 100, {at(200.5)}, {}, {11264}},
        NoteDelayCase{"within_the_block", 100, {at(10)}, {at(110)}, {}},
        NoteDelayCase{"both", 100, {at(10), at(155), at(156)}, {at(110), at(255)}, {at(0)}},
        NoteDelayCase{"longer_than_a_block", 300, {at(0)}, {}, {at(44)}},
        NoteDelayCase{"carried_over_notes_are_not_delayed", 10, {EventTime::kCarriedOver}, {}, {}}),
    [](const ::testing::TestParamInfo<NoteDelayCase>& row) { return std::string(row.param.name); });

TEST(PdcNoteDelay, DelayZeroForwardsAndCostsNothing)
{
    NoteRig rig;
    EXPECT_TRUE(rig.delay->processCallback().isEmpty());
    // The outport points straight at the source, so a reader sees the notes without any copy or
    // run.
    EXPECT_EQ(rig.delay->getOutport(0)->forward(), &rig.in);
}

TEST(PdcNoteDelay, SettingZeroDropsWhatIsQueuedAndForwards)
{
    NoteRig rig;
    rig.delay->prepareDelay(100);
    // With a delay set, the outport still forwards one step, but to a port that ends the chain and
    // is not the source.
    EXPECT_EQ(rig.delay->getOutport(0)->forward()->forward(), nullptr);
    EXPECT_NE(rig.delay->getOutport(0)->forward(), &rig.in);
    // Due at frame 200 + 100 = 300, past the 256 of this block, so it has to wait in the queue.
    pushNote(rig.in, at(200), 60);
    EXPECT_EQ(rig.block(), std::vector<int32_t>{});
    EXPECT_EQ(rig.delay->queuedEventCount(), 1);
    ASSERT_TRUE(rig.delay->setDelay(0));
    EXPECT_EQ(rig.delay->queuedEventCount(), 0);
    EXPECT_TRUE(rig.delay->processCallback().isEmpty());
    EXPECT_EQ(rig.delay->getOutport(0)->forward(), &rig.in);
    // Back to a delay: the kept queue starts empty; nothing allocated.
    ASSERT_TRUE(rig.delay->setDelay(50));
    // The dropped note was due at frame 44 of the block after its own; two empty blocks show that
    // it does not come back under the new delay.
    EXPECT_EQ(rig.block(), std::vector<int32_t>{});
    EXPECT_EQ(rig.block(), std::vector<int32_t>{});
}

TEST(PdcNoteDelay, ADelayWithoutAQueueIsRefusedUntilOneArrives)
{
    NoteRig rig;
    // The counter belongs to no single processor, so the test compares against its value
    // beforehand instead of expecting 1.
    const uint64_t refused = refusedDelayCount();
    EXPECT_FALSE(rig.delay->setDelay(100));
    EXPECT_EQ(rig.delay->getDelay(), 0);
    EXPECT_EQ(refusedDelayCount(), refused + 1);

    // The message brings the queue from the model thread and takes nothing back.
    std::unique_ptr<DelayArguments> message = NotePdcDelayProcessor::makeDelayArguments(100);
    ASSERT_NE(message->store, nullptr);
    rig.delay->handleMessage(NotePdcDelayProcessor::kDelayMessage, message.get());
    EXPECT_EQ(rig.delay->getDelay(), 100);
    EXPECT_EQ(message->store, nullptr);
    pushNote(rig.in, at(10), 60);
    EXPECT_EQ(rig.block(), std::vector<int32_t>{at(110)});

    // A plain message reuses the kept queue.
    rig.delay->handleMessage(0, Arguments::makeInt(20).get());
    // The temporary message is destroyed at the end of the call's statement, so the processor must
    // have taken the value by then.
    EXPECT_EQ(rig.delay->getDelay(), 20);
    rig.delay->handleMessage(3, Arguments::makeInt(70).get()); // other ids are ignored
    EXPECT_EQ(rig.delay->getDelay(), 20);
}

TEST(PdcNoteDelay, AFullQueueDropsTheNewEventAndCountsIt)
{
    NoteRig rig;
    // A delay far past the block keeps every event queued.
    rig.delay->prepareDelay(1 << 20);
    // Pushes directly because pushNote derives the last argument from the key; here the running
    // number keeps the events distinct.
    auto* input = static_cast<EventBuffer<NoteEvent>*>(rig.in.buffer());
    int32_t pushed = 0;
    // The 16484 events go in as 16 batches of 1000 and one of 484, each followed by a block that
    // empties the input. i % 256 keeps the times inside the block.
    while (pushed < 16384 + 100) {
        for (int32_t i = 0; i < 1000 && pushed < 16384 + 100; ++i, ++pushed)
            ASSERT_TRUE(input->push(NoteEvent(at(i % 256), 0, 60, NoteEvent::NOTE_ON, 0.5f, pushed)));
        rig.block();
    }
    // After 16 batches 16000 are queued; the last one adds 383 and loses 101. The 17 blocks cover
    // 4352 frames, far less than the delay of 1048576, so no event leaves the queue meanwhile.
    EXPECT_EQ(rig.delay->queuedEventCount(), 16383);
    EXPECT_EQ(rig.delay->droppedEventCount(), 101u);
}

// ---- boolean delays

TEST(PdcBoolParameterDelay, PassesItsFirstValueAtOnceAndDelaysLaterOnes)
{
    Harness h;
    auto delay = h.build<BoolParameterPdcDelayProcessor>({25}, {25});
    EventOutport& in = h.events(25);
    h.connect(*delay, 0, in);
    delay->prepareDelay(100);
    pushBool(in, 0, true);
    h.beginBlock(); // carried over, written before the delay ran
    h.run(*delay);
    // The first value appears at time 0 and not at frame 100, so readers are not left without a
    // value while the delay fills.
    EXPECT_EQ(bools(delay->getOutport(0)), (std::vector<BoolAt>{{0, true}}));
    h.beginBlock();
    pushBool(in, at(50), false);
    h.run(*delay);
    // The old value stays as the carried over event until the change at 50 + 100 = 150.
    EXPECT_EQ(bools(delay->getOutport(0)), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}, {at(150), false}}));
    h.beginBlock();
    h.run(*delay);
    EXPECT_EQ(bools(delay->getOutport(0)), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}}));
}

TEST(PdcBoolEventDelay, ClearsItsOutputEachBlock)
{
    Harness h;
    auto delay = h.build<BoolPdcDelayProcessor>({25}, {25});
    EventOutport& in = h.events(25);
    h.connect(*delay, 0, in);
    delay->prepareDelay(8);
    pushBool(in, at(1), true);
    h.run(*delay);
    // 1 + 8 = 9: unlike the parameter delay, the first event is delayed as well.
    EXPECT_EQ(bools(delay->getOutport(0)), (std::vector<BoolAt>{{at(9), true}}));
    in.buffer()->clear();
    h.run(*delay);
    // No carried over event remains here, where the parameter delay would still show its last
    // value.
    EXPECT_EQ(bools(delay->getOutport(0)), std::vector<BoolAt>{});
}

TEST(PdcEventDelay, UnconnectedInputRunsAndWritesNothing)
{
    Harness h;
    auto delay = h.build<NotePdcDelayProcessor>({12}, {12});
    // The delay is zero here too, but with no source to forward to, the callback stays in place
    // and runs.
    EXPECT_FALSE(delay->processCallback().isEmpty());
    EXPECT_TRUE(h.run(*delay));
    EXPECT_EQ(times(delay->getOutport(0)), std::vector<int32_t>{});
}

// ---- audio delay

struct AudioRig {
    Harness h;
    std::unique_ptr<FixedDelayProcessor> delay = h.build<FixedDelayProcessor>({0}, {0});
    AudioOutport& in = h.audio(1);

    AudioRig()
    {
        // Frame i holds i + 1, so input frame 0 reads 1.0 and can be told from the silence of a
        // line still filling.
        setFrames(in, 256, [](int32_t i, uint32_t) { return static_cast<float>(i + 1); });
        h.connect(*delay, 0, in);
    }
};

TEST(PdcAudioDelay, IdleInputPlaysTheTailForTheDelayRoundedUpToBlocks)
{
    AudioRig rig;
    rig.delay->prepareDelay(300);
    rig.delay->setInputActive(true);
    ASSERT_TRUE(rig.h.run(*rig.delay));
    EXPECT_EQ(sampleAt(*resolve(rig.delay->getOutport(0)), 255, 0), 0.0f) << "the line is still filling";
    ASSERT_TRUE(rig.h.run(*rig.delay));
    // The second block starts at frame 256, and 256 + 44 = 300.
    EXPECT_EQ(sampleAt(*resolve(rig.delay->getOutport(0)), 44, 0), 1.0f) << "input frame 0, 300 frames late";

    rig.delay->setInputActive(false);
    // The source goes silent as well, so what still sounds comes from the delay line.
    setConstant(rig.in, {0.0f});
    int32_t blocks = 0;
    // The loop ends by itself: run returns false once the tail is over and the callback is empty.
    // 300 / 256 rounds up to 2 blocks.
    while (rig.h.run(*rig.delay))
        ++blocks;
    EXPECT_EQ(blocks, 2); // 300 frames of tail in blocks of 256
    EXPECT_TRUE(rig.delay->processCallback().isEmpty());
    EXPECT_EQ(rig.delay->getOutport(0)->forward(), AudioOutport::silentPort(1));
}

TEST(PdcAudioDelay, DelayZeroForwardsTheSourceWhileActive)
{
    AudioRig rig;
    EXPECT_TRUE(rig.delay->processCallback().isEmpty()) << "inactive: silence, no callback";
    rig.delay->setInputActive(true);
    // An active audio delay keeps a callback even at zero, where the note delay has none.
    ASSERT_TRUE(rig.h.run(*rig.delay));
    EXPECT_EQ(rig.delay->getOutport(0)->forward(), &rig.in);
}

TEST(PdcAudioDelay, LongerDelayComesWithItsLineAndTheOldOneGoesBack)
{
    AudioRig rig;
    rig.delay->prepareDelay(16);
    rig.delay->setInputActive(true);
    EXPECT_FALSE(rig.delay->setDelay(5000)) << "the kept line is too short";
    EXPECT_EQ(rig.delay->getDelay(), 16);

    std::unique_ptr<DelayArguments> message = FixedDelayProcessor::makeDelayArguments(5000, 1);
    rig.delay->handleMessage(FixedDelayProcessor::kDelayMessage, message.get());
    EXPECT_EQ(rig.delay->getDelay(), 5000);
    ASSERT_NE(message->store, nullptr);
    // The lines were exchanged: the processor has the long one and the message now owns the 16
    // frame one, which is freed with the message and not inside handleMessage.
    EXPECT_EQ(static_cast<AudioDelayStore&>(*message->store).line._cbufLen, 16);

    // Shorter delays reuse the long line.
    rig.delay->handleMessage(0, Arguments::makeInt(3).get());
    EXPECT_EQ(rig.delay->getDelay(), 3);
    // This is the first run, so the line holds no earlier audio: three frames of silence, then
    // input frame 0.
    ASSERT_TRUE(rig.h.run(*rig.delay));
    const AudioBuffer& out = *resolve(rig.delay->getOutport(0));
    EXPECT_EQ(sampleAt(out, 2, 0), 0.0f);
    EXPECT_EQ(sampleAt(out, 3, 0), 1.0f);
}

} // namespace
