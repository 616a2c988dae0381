// The clip pass player over clips whose playback events the builder writes
// and the note lane chain over the clip sequencer's commands, on the clip
// rig's transport (1/256 beat per sample) with recording stretch engines.
#include "engine/nodes/sequencing/ClipPassPlayer.h"
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"
#include "engine/nodes/sequencing/tests/PassPlayerRig.h"

#include "engine/model/engine_configuration/EngineSettings.h"

#include "engine/nodes/sequencing/ClipSequencer.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using clip_rig::ClipShape;
using clip_rig::Transport;
using pass_rig::Note;
using pass_rig::notesOf;
using playback_events::Builder;

// Blocks that follow each other start 2.0 beats apart, so the tests step their start positions by
// 2.0. An event at beat b lands on sample (b - block start) x 256: beat 3.0 in the block from beat
// 2.0 is sample 256.
constexpr int32_t kFrames = 512; // two beats per block

// Drives a single pass player by hand, with no chain around it. Each block runs beginBlock, then
// any start or stop, then render over contiguous ranges, then endBlock. The output is read from
// the player afterwards.
class PassPlayerTest : public ::testing::Test {
protected:
    // The setting is static and outlives the fixture. Resetting it here also covers a test that
    // leaves early through an ASSERT, so chasing can't leak into the tests after it.
    void TearDown() override { zrv::engine_configuration::settings::playPartialNotes.store(false); }

    // Starts clip at sample t of the block at `start` beats from content
    // position s; renders the block.
    std::vector<Note> play(NoteClipEventNode* clip, double start, int32_t t, double s)
    {
        // Sample offsets are passed in units of 1/256 sample, hence the shifts by 8. Rendering
        // begins at the start sample t, not at 0, and runs to the end of the block: t = 64 gives
        // the range 16384 to 131072.
        engine::BlockTimeInfo& T = transport.block(start);
        player.beginBlock(T);
        player.startAt(T, clip, t << 8, T.beatPositionAt(t), clip_rig::beats(s), 0, false);
        player.render(T, t << 8, kFrames << 8);
        player.endBlock(T);
        return notesOf(player.notes());
    }
    // Continues the pass that play() started, so there is no startAt. The start given here has to
    // be the beat where the previous block ended, such as 2.0 after a block from 0.0.
    std::vector<Note> next(double start)
    {
        engine::BlockTimeInfo& T = transport.block(start);
        player.beginBlock(T);
        player.render(T, 0, kFrames << 8);
        player.endBlock(T);
        return notesOf(player.notes());
    }

    Transport transport{kFrames};
    // Declared ahead of the player, which takes its factory while being constructed and is
    // destroyed first. The engines built for the player are listed in made in order, and the tests
    // below find stream slot 0 at made[0] and slot 1 at made[1].
    pass_rig::FakeFactory fakes;
    ClipPassPlayer player{kFrames, 48000.0f, fakes.factory()};
};

// Beats 0.25, 0.5 and 1.0 become samples 64, 128 and 256 with no rounding, so the records can be
// compared exactly.
TEST_F(PassPlayerTest, NotesLandOnExactSamples)
{
    Builder b;
    b.noteOn(0.25, 0, 60, 0.8f).noteOff(0.5, 0, 60, 0.3f).noteOn(1.0, 3, 64, 1.0f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    // A record reads sample, type, channel, key, value, ramp. Type 0 is a note on, 1 a note off
    // and 2 an expression.
    const std::vector<Note> expected = {
        {64, 0, 0, 60, 0.8f, 0},
        {128, 1, 0, 60, 0.3f, 0},
        {256, 0, 3, 64, 1.0f, 0},
    };
    EXPECT_EQ(play(clip.get(), 0.0, 0, 0.0), expected);
    // Key 64 has no note off in the clip, so it must still count as held once the block has ended.
    EXPECT_TRUE(player.isHeld(3, 64));
}

TEST_F(PassPlayerTest, ASecondNoteOnWhileHeldWritesANoteOffFirst)
{
    Builder b;
    b.noteOn(0.0, 0, 60, 0.5f).noteOn(1.0, 0, 60, 0.7f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    // The second note on is at beat 1.0. Its key's off and on share sample 256, and the off has to
    // come first in the buffer, or a receiver reading in order would end the new note.
    const std::vector<Note> expected = {
        {0, 0, 0, 60, 0.5f, 0},
        {256, 1, 0, 60, 0.5f, 0},
        {256, 0, 0, 60, 0.7f, 0},
    };
    EXPECT_EQ(play(clip.get(), 0.0, 0, 0.0), expected);
}

TEST_F(PassPlayerTest, ANoteOnCancelsItsPendingNoteOff)
{
    Builder b;
    b.noteOn(0.0, 0, 60, 0.5f).noteOn(3.0, 0, 60, 0.9f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    (void)play(clip.get(), 0.0, 0, 0.0);
    // The pass is released at sample 10 and restarted where the second
    // note on is about to come: the key's note off stays pending, then the
    // note on cancels it.
    engine::BlockTimeInfo& T = transport.block(2.0);
    // The block is driven step by step because the stop falls inside it. The two renders meet at
    // sample 10, so no stretch is played twice or left out.
    player.beginBlock(T);
    player.render(T, 0, 10 << 8);
    player.stopNow(T, 10 << 8, false);
    player.render(T, 10 << 8, kFrames << 8);
    EXPECT_TRUE(player.isHeld(0, 60));
    // Beat 3.0 is one beat into this block, which gives sample 256. There is no type 1 record,
    // neither at the stop nor ahead of the note on.
    const std::vector<Note> expected = {{256, 0, 0, 60, 0.9f, 0}};
    player.endBlock(T);
    EXPECT_EQ(notesOf(player.notes()), expected);
}

// The start at content beat 1.0 falls inside both notes: key 60 lasts three beats, from 0.0 to
// 3.0, and key 62 only 0.375, from 0.75 to 1.125.
TEST_F(PassPlayerTest, ChasingRestartsLongNotesOnly)
{
    zrv::engine_configuration::settings::playPartialNotes.store(true);
    Builder b;
    // Records in position order, as the user interface writes them.
    b.noteOn(0.0, 0, 60, 1.0f)
        .noteOn(0.75, 0, 62, 1.0f)
        .expression(0.8, 0, 60, 0, 1.0f, 2.0f)
        .noteOff(1.125, 0, 62)
        .noteOff(3.0, 0, 60);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    // play() fetches its block itself, so the flag must be on the transport's clock before the
    // call. It is cleared afterwards so that later blocks don't count as a transport start.
    transport.clock.info.started = 1;
    const std::vector<Note> got = play(clip.get(), 0.0, 0, 1.0);
    transport.clock.info.started = 0;
    // Key 60 again at once, with its tuning where the ramp stands at 1.0
    // (1 + 2 x 0.2) and refreshed 128 samples (half a beat) ahead; key 62
    // (three eighths of a beat) is not chased.
    const std::vector<Note> expected = {
        {0, 0, 0, 60, 1.0f, 0},     {0, 2, 0, 60, 1.4f, 0},     {0, 2, 0, 60, 2.4f, 128},
        {128, 2, 0, 60, 3.4f, 128}, {256, 2, 0, 60, 4.4f, 128}, {384, 2, 0, 60, 5.4f, 128},
    };
    // The size is asserted first because the loop indexes both lists. Neither key has a note off
    // here: the one of key 60 falls on sample 512, in the next block, and key 62 was never
    // started. Values are compared with a tolerance since 1 + 2 x 0.2 is not exact in float.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sample, expected[i].sample) << i;
        EXPECT_EQ(got[i].key, expected[i].key) << i;
        EXPECT_EQ(got[i].ramp, expected[i].ramp) << i;
        EXPECT_NEAR(got[i].value, expected[i].value, 1e-5f) << i;
    }

    // Without the setting nothing is chased.
    zrv::engine_configuration::settings::playPartialNotes.store(false);
    // A fresh player is needed because the fixture's one still holds key 60 from the first half,
    // which would make the isHeld check below fail.
    ClipPassPlayer other{kFrames, 48000.0f, fakes.factory()};
    engine::BlockTimeInfo& T = transport.block(0.0);
    T.started = 1;
    other.beginBlock(T);
    other.startAt(T, clip.get(), 0, 0, clip_rig::beats(1.0), 0, false);
    // Read straight after startAt, with no render in between, so the buffer holds just what the
    // start itself writes.
    EXPECT_EQ(other.notes().getCount(), 0);
    EXPECT_FALSE(other.isHeld(0, 60));
    T.started = 0;
}

TEST_F(PassPlayerTest, ChasingRecordsAtTheEndsOfTheRangeSaturates)
{
    // A note from the first representable position to nearly the last, with
    // its tuning set at the first: the distances saturate instead of
    // wrapping, so the note is long and chased with its tuning.
    zrv::engine_configuration::settings::playPartialNotes.store(true);
    Builder b;
    // From the note on to the start at content 0 is 2^31 beats, one more than the largest whole
    // beat a position can hold, and the note's length of 2^32 - 1 beats is about twice the range.
    // The slope of 0 means the tuning is written once and not refreshed.
    b.noteOn(-2147483648.0, 0, 60, 1.0f).expression(-2147483648.0, 0, 60, 0, 1.5f, 0.0f).noteOff(2147483647.0, 0, 60);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    transport.clock.info.started = 1;
    const std::vector<Note> got = play(clip.get(), 0.0, 0, 0.0);
    transport.clock.info.started = 0;
    const std::vector<Note> expected = {{0, 0, 0, 60, 1.0f, 0}, {0, 2, 0, 60, 1.5f, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(player.isHeld(0, 60));
}

TEST_F(PassPlayerTest, ASlopedExpressionIsRefreshedEvery128SamplesWithTheValueAhead)
{
    Builder b;
    // One beat per 256 samples: 128 samples are half a beat.
    b.noteOn(0.0, 1, 60, 1.0f).expression(0.0, 1, 60, 0, 0.0f, 1.0f).noteOff(1.9, 1, 60);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    const std::vector<Note> got = play(clip.get(), 0.0, 0, 0.0);
    std::vector<Note> ramps;
    for (const Note& n : got)
        if (n.type == 2)
            ramps.push_back(n);
    ASSERT_GE(ramps.size(), 5u);
    // Two expression records share sample 0: this one sets the current value with ramp 0, and the
    // next heads for the value 128 samples later.
    EXPECT_EQ(ramps[0], (Note{0, 2, 1, 60, 0.0f, 0}));
    // With a slope of 1 per beat, each refresh adds 0.5. For i = 2 the record is at sample 128 and
    // carries 1.0, the value the expression reaches at sample 256.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(ramps[i].sample, 128 * static_cast<int32_t>(i - 1)) << i;
        EXPECT_EQ(ramps[i].ramp, 128) << i;
        EXPECT_NEAR(ramps[i].value, 0.5f * static_cast<float>(i), 1e-5f) << i;
    }
}

TEST_F(PassPlayerTest, BadRecordsAreSkippedAndCountedAndFullRampsDropTheNew)
{
    Builder b;
    // Channels run from 0 to 15 and keys from 0 to 127, so channel 16, key 128 and channel 200
    // each make a bad record, three in all.
    b.noteOn(0.0, 16, 60, 1.0f).noteOn(0.0, 0, 128, 1.0f).expression(0.0, 200, 1, 0, 1.0f, 0.0f);
    // 161 held keys with a sloped expression each: the last finds no ramp.
    for (int32_t i = 0; i < 161; ++i)
        b.noteOn(0.5, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 1.0f);
    // Index i maps to channel i / 128 and key i % 128, giving keys 0 to 127 on channel 0 and 0 to
    // 32 on channel 1. All pairs differ, so no expression takes over the ramp of another and the
    // table really fills up.
    for (int32_t i = 0; i < 161; ++i)
        b.expression(0.5, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 1, 0.5f, 1.0f);
    // Slot 2 is out of range, while 0 and 1 are the slots used by the stream tests below.
    b.streamStop(0.6, 2);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    (void)play(clip.get(), 0.0, 0, 0.0);
    EXPECT_EQ(player.faults().badNoteRecords, 3u);
    EXPECT_EQ(player.faults().droppedRamps, 1u);
    EXPECT_EQ(player.faults().badStreamSlots, 1u);
    // 161 ramps asked for and one dropped leave the table exactly full, and the ramps already
    // running keep their places.
    EXPECT_EQ(player.expressionCount(), ClipPassPlayer::kRamps);
}

TEST_F(PassPlayerTest, AnUnknownMediaIdStartsNothing)
{
    Builder b;
    // The clip is built without media, so nothing can be found for id 77. The player has to count
    // the miss and leave the engine without a sample.
    b.streamStart(0.0, 0, 0, 0.0f, 1.0f, 77);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 4.0, true}, b, nullptr));
    // No chain sets the fade gains here, so they are opened by hand. Otherwise a closed fade could
    // explain the silence checked at the end.
    player.mCrossfadeGain = player.mMarginGain = 1.0f;
    (void)play(clip.get(), 0.0, 0, 0.0);
    EXPECT_FALSE(player.isStreamActive(0));
    EXPECT_EQ(player.faults().missingMedia, 1u);
    EXPECT_EQ(fakes.made[0]->count("sample"), 0);
    EXPECT_TRUE(engine::AudioBuffer::isSilent(player.audio(), kFrames));
}

TEST_F(PassPlayerTest, AStreamStartConfiguresItsEngineInOrder)
{
    pass_rig::RampMedia media;
    Builder b;
    // In 0x0106 bits 8-11 hold 1, the warp mode, and the low byte 0x06 has bit 2 set, which
    // reaches the engine as relative = 1. The later events are at samples 128 and 256, so their
    // calls follow those of the start.
    b.streamStart(0.0, 1, 0x0106, 0.5f, 2.0f).streamValue(0.5, 1, 3.4f).expression(1.0, 0, 1, 0, -2.0f, 0.0f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 4.0, true}, b, media.item.get()));
    player.mCrossfadeGain = player.mMarginGain = 1.0f;
    (void)play(clip.get(), 0.0, 0, 0.0);
    const pass_rig::FakeStretchEngine& e = *fakes.made[1];
    // The first nine calls belong to the stream start. The setting comes from the stream value and
    // the second pitch from the expression, so the indexes used below depend on this order.
    const std::vector<std::string> expected = {"mode", "sample", "start", "slice",   "pitch", "relative",
                                               "gain", "volume", "pan",   "setting", "pitch"};
    EXPECT_EQ(e.names(), expected);
    EXPECT_EQ(e.calls[0].a, 1.0);   // warp mode (bits 8-11)
    EXPECT_EQ(e.calls[2].a, 0.0);   // a beat mode starts at 0
    EXPECT_EQ(e.calls[5].a, 1.0);   // switch bit 2
    EXPECT_EQ(e.calls[9].a, 3.0);   // round(3.4)
    EXPECT_EQ(e.calls[10].a, -2.0); // key 1's tuning reaches slot 1
    EXPECT_TRUE(player.isStreamActive(1));
    EXPECT_FLOAT_EQ(pass_rig::left(player.audio(), 100), 1.0f);
}

TEST_F(PassPlayerTest, ReplacedEventsDoNotRestartAnUnchangedStream)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    player.mCrossfadeGain = player.mMarginGain = 1.0f;
    (void)play(clip.get(), 0.0, 0, 0.0);
    // Taken before the swap, so the comparison below sees only a sample set again because of the
    // new list.
    const int32_t samples = fakes.made[0]->count("sample");
    // The same events as a new list.
    auto& content = *static_cast<NoteClipContentTimelineNode*>(clip->contentNode());
    // Built from the same bytes and resolved against the same media item, so the new list differs
    // from the old one in identity alone. A player that compared list pointers would restart the
    // stream.
    base::core::SmartPtr<EnginePlaybackEvents> list(new EnginePlaybackEvents(b.bytes()));
    list->resolve(0, media.item.get(), nullptr, nullptr, nullptr);
    // This fixture doesn't set up the pool allocator, as ChainTest does in its constructor, so it
    // is done before the pack is made.
    base::core::initPoolAllocator();
    PlaybackEventsArguments pack(list);
    // Swapped in directly: the old list comes back through the pack.
    content.handleMessage(NoteClipContentTimelineNode::kPlaybackEventsMessage, &pack);
    (void)next(2.0);
    EXPECT_EQ(fakes.made[0]->count("sample"), samples);
    EXPECT_EQ(fakes.made[0]->count("stop"), 0);
    EXPECT_TRUE(player.isStreamActive(0));
}

TEST_F(PassPlayerTest, AGainChangeIsDelayedByTheDelayCompensation)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f).gainRamp(1.0, 0.5f, 0.0f);
    // Without compensation the gain changes at sample 256, with 37 samples at 293. The zero case
    // checks that the same path works with no delay at all.
    for (const int32_t n : {0, 37}) {
        ClipPassPlayer p{kFrames, 48000.0f, fakes.factory()};
        std::unique_ptr<engine::DelayLine> old = ClipPassPlayer::makeDelayLine(n);
        // The line is swapped in through the reference and the previous one comes back in old. A
        // new player has none, so old ends up null.
        p.setDelayCompensation(n, old);
        EXPECT_EQ(old, nullptr);
        std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 4.0, true}, b, media.item.get()));
        p.mCrossfadeGain = p.mMarginGain = 1.0f;
        engine::BlockTimeInfo& T = transport.block(0.0);
        p.beginBlock(T);
        p.startAt(T, clip.get(), 0, 0, 0, 0, false);
        p.render(T, 0, kFrames << 8);
        p.endBlock(T);
        // made keeps the engines of the earlier players too, so back() picks one of the newest.
        // The look-ahead must be its first call, and it is sent even when it is 0.
        EXPECT_EQ(fakes.made.back()->calls.front().a, static_cast<double>(n)) << "look-ahead";
        const engine::AudioBuffer& a = p.audio();
        // For n = 0 the index n - 1 would be -1, in front of the buffer.
        if (n > 0) {
            EXPECT_EQ(pass_rig::left(a, n - 1), 0.0f) << "before the line is filled";
        }
        EXPECT_EQ(pass_rig::left(a, n), 1.0f) << n;
        EXPECT_EQ(pass_rig::left(a, 255 + n), 1.0f) << n;
        EXPECT_EQ(pass_rig::left(a, 256 + n), 0.5f) << n;
    }
}

// ---- the chain

class ChainTest : public ::testing::Test {
protected:
    // Feeds the chain clip commands directly, with no clip sequencer behind them. The source
    // carries the command record type the chain expects on inport 0.
    ChainTest() : source(ClipSequencerProcessor::kCommandType, 32)
    {
        base::core::initPoolAllocator();
        chain.connectInport(0, &source);
    }

    engine::EventBuffer<engine::ClipEvent>& commands()
    {
        // The cast is valid because source was created with kCommandType, whose records are
        // ClipEvent.
        return *static_cast<engine::EventBuffer<engine::ClipEvent>*>(source.buffer());
    }
    void send(const engine::ClipEvent& c) { commands().push(c); }
    // Commands count for one block only. They are cleared after process, since a Start left in the
    // buffer would launch its clip again in the next run.
    engine::BlockTimeInfo& run(double start)
    {
        engine::BlockTimeInfo& T = transport.block(start);
        chain.process(T);
        commands().clear();
        return T;
    }
    static engine::ClipEvent start(NoteClipEventNode* clip, int32_t sample, double position, int32_t player = 0,
                                   engine::ClipEventKind kind = engine::ClipEventKind::Start)
    {
        engine::ClipEvent c = clip_rig::command(kind, sample, position, 0.0, clip);
        c.playerIndex = player;
        return c;
    }

    Transport transport{kFrames};
    pass_rig::FakeFactory fakes;
    // Declared before the chain so that it is destroyed after it: the chain stays connected to
    // this port until its own destruction.
    engine::EventOutport source;
    NoteLaneSequencerChain chain{kFrames, 48000.0f, fakes.factory()};
};

TEST_F(ChainTest, NotesOfAClipOnPlayerOneReachTheChainsNoteOutput)
{
    Builder b;
    b.note(0.5, 0.5, 2, 70);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    send(start(clip.get(), 0, 0.0, 1));
    run(0.0);
    const std::vector<Note> expected = {{128, 0, 2, 70, 1.0f, 0}, {256, 1, 2, 70, 0.0f, 0}};
    // The clip is on player 1, yet its notes appear in the chain's own buffer, the same one that
    // outport 1 exposes.
    EXPECT_EQ(notesOf(chain.notes()), expected);
    EXPECT_EQ(static_cast<engine::EventOutport*>(chain.getOutport(1))->buffer(), &chain.notes());
    EXPECT_EQ(chain.currentPass(1), 0);
}

TEST_F(ChainTest, AStopReleasesAtItsSampleAndACrossfadingPassStopChangesNothing)
{
    Builder b;
    b.note(0.0, 8.0, 0, 60);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({0.0, 16.0}, b));
    send(start(clip.get(), 0, 0.0));
    run(0.0);
    // The note is held from beat 0 to 8, so a pass stop that did release it would show as a note
    // off at sample 50.
    engine::ClipEvent crossfading = clip_rig::command(engine::ClipEventKind::PassStop, 50, 2.0);
    crossfading.passFlag = 1;
    send(crossfading);
    run(2.0);
    EXPECT_EQ(chain.notes().getCount(), 0);
    EXPECT_TRUE(chain.passPlayer(0, 0).playsClip());
    send(clip_rig::command(engine::ClipEventKind::Stop, 100, 4.0));
    run(4.0);
    // The note on had the default value 1.0, so the 0.5 here belongs to the release that the stop
    // writes and is not copied from the note.
    const std::vector<Note> expected = {{100, 1, 0, 60, 0.5f, 0}};
    EXPECT_EQ(notesOf(chain.notes()), expected);
    EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
    // A command for a target without content is ignored.
    InstrumentNoteClipEventNode bare(nullptr, EventTiming{0.0, 4.0}, {}, nullptr, nullptr, nullptr);
    // This clip has no content node. The start must leave the pass empty and must not reach into
    // the missing content.
    send(start(&bare, 0, 6.0));
    run(6.0);
    EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
}

TEST_F(ChainTest, ANoteClipAlwaysPlaysOnPassSlotZero)
{
    Builder b;
    b.note(0.0, 4.0, 0, 60);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({}, b));
    std::unique_ptr<NoteClipEventNode> c(pass_rig::makeClip({}, b));
    send(start(a.get(), 0, 0.0));
    run(0.0);
    // The second clip takes over slot 0 at sample 10 although the first is still sounding. Audio
    // clips would move to the other slot instead, as the next test shows.
    send(start(c.get(), 10, 2.0));
    run(2.0);
    EXPECT_EQ(chain.currentPass(0), 0);
    EXPECT_EQ(chain.passPlayer(0, 0).clip(), c.get());
    EXPECT_FALSE(chain.passPlayer(0, 1).playsClip());
}

TEST_F(ChainTest, AudioClipsAlternateAndTheOldPassKeepsItsTail)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    std::unique_ptr<NoteClipEventNode> c(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    send(start(a.get(), 0, 0.0));
    run(0.0);
    EXPECT_EQ(chain.currentPass(0), 0);
    engine::ClipEvent pass = start(c.get(), 0, 2.0, 0, engine::ClipEventKind::PassStart);
    // The crossfade of one beat ends at sample 256, inside this block, so a single run shows both
    // the fade and the end of the old pass.
    pass.fadeLength = clip_rig::beats(1.0);
    pass.passFlag = 1;
    send(pass);
    run(2.0);
    EXPECT_EQ(chain.currentPass(0), 1);
    // The old pass stops after the crossfade (one beat = 256 samples).
    EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
    EXPECT_TRUE(chain.passPlayer(0, 1).playsClip());
    // Old fades 1 -> 0 and new 0 -> 1 by smoothstep: their sum at the
    // midpoint is 2 x s(0.5) = 1.
    EXPECT_NEAR(pass_rig::left(chain.audio(), 128), 1.0f, 1e-4f);
    // At sample 64 the new pass has s(0.25) = 2.5 x 0.0625 = 0.15625 and the old one s(0.75) = 1.5
    // x 0.5625 = 0.84375. The media plays at a constant 1, so the output is the plain sum of the
    // gains.
    EXPECT_NEAR(pass_rig::left(chain.audio(), 64), 0.15625f + 0.84375f, 1e-3f);
    EXPECT_EQ(fakes.made[0]->count("stop"), 1);
}

TEST_F(ChainTest, AnEarlyStartOutOfRangeKeepsTheOldPassPendingAndNaNStopsItAtOnce)
{
    // The new pass's fade-in time is a model value: out of range the old
    // pass's stop saturates (it never runs out, but stays pending); NaN
    // counts as no early start.
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    const struct {
        double shift;
        // A saturated stop begins at INT64_MAX and loses the two beats of the block just played.
        // kNone means that no stop is waiting.
        int64_t pending; // after the block of the pass start
    } cases[] = {{-std::numeric_limits<double>::infinity(), INT64_MAX - clip_rig::beats(2.0)},
                 {-1e30, INT64_MAX - clip_rig::beats(2.0)},
                 {std::nan(""), NoteLaneSequencerChain::kNone}};
    std::vector<std::unique_ptr<NoteClipEventNode>> clips; // outlive the chain's passes
    double at = 0.0;
    for (const auto& c : cases) {
        clips.emplace_back(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
        // The raw pointer stays good when the vector grows, because only the unique_ptrs move and
        // not the nodes they own.
        NoteClipEventNode* a = clips.back().get();
        clips.emplace_back(pass_rig::makeClip({.length = 8.0, .audio = true, .shift = c.shift}, b, media.item.get()));
        NoteClipEventNode* d = clips.back().get();
        send(start(a, 0, at));
        run(at);
        // Audio passes alternate, so the slot of the old pass can differ from case to case. It has
        // to be read before the pass start below switches to the other one.
        const int32_t k = chain.currentPass(0);
        send(start(d, 0, at + 2.0, 0, engine::ClipEventKind::PassStart));
        run(at + 2.0);
        EXPECT_EQ(chain.pendingStop(0, k), c.pending) << c.shift;
        EXPECT_EQ(chain.passPlayer(0, k).playsClip(), c.pending != NoteLaneSequencerChain::kNone) << c.shift;
        // A transport stop ends both passes.
        transport.clock.info.stopped = 1;
        // The pending stop would never run out by itself, so each case has to be ended here before
        // the next one starts its clips eight beats later.
        send(clip_rig::command(engine::ClipEventKind::Stop, 0, at + 4.0));
        run(at + 4.0);
        transport.clock.info.stopped = 0;
        EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
        EXPECT_FALSE(chain.passPlayer(0, 1).playsClip());
        at += 8.0;
    }
}

TEST_F(ChainTest, ASourceOfAnotherRecordTypeCountsAsNone)
{
    // Records of 128 bytes whose first 96 spell a valid Start: read as
    // clip commands they would start the clip.
    Builder b;
    b.note(0.5, 0.5, 2, 70);
    std::unique_ptr<NoteClipEventNode> clip(pass_rig::makeClip({}, b));
    // 124 bytes of payload give a stride of 128, enough room for a whole ClipEvent. The chain
    // therefore has to tell the ports apart by record type, as the bytes themselves look right.
    engine::EventOutport other(engine::EventBufferBase::kCustomFlag | 124u, 8);
    ASSERT_EQ(other.buffer()->getStride(), 128);
    const engine::ClipEvent c = start(clip.get(), 0, 0.0);
    void* slot = other.buffer()->appendSlot();
    ASSERT_NE(slot, nullptr);
    std::memcpy(slot, &c, sizeof c);
    chain.connectInport(0, &other);
    run(0.0);
    EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
    EXPECT_EQ(chain.notes().getCount(), 0);
    // other is local and dies before the fixture's chain, so the chain must be taken off it first.
    chain.connectInport(0, &source);
}

TEST_F(ChainTest, AStopPointFadesOutOverTheMarginBySmoothstep)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    send(start(a.get(), 0, 0.0));
    run(0.0);
    // The last argument is the margin of one beat, so the fade covers samples 0 to 256 from the
    // start of the block.
    engine::ClipEvent point = clip_rig::command(engine::ClipEventKind::StopPoint, 0, 2.0, 0.0, nullptr, 0.0, 1.0);
    send(point);
    run(2.0);
    for (const int32_t x : {0, 64, 128, 192, 255, 300}) {
        // The level falls linearly and is shaped afterwards: sample 64 gives m = 0.75 and a gain
        // of 0.84375, sample 128 gives 0.5. The clamp holds sample 300 at 0, where the bare
        // formula would go below it.
        const float m = std::clamp(1.0f - static_cast<float>(x) / 256.0f, 0.0f, 1.0f);
        EXPECT_NEAR(pass_rig::left(chain.audio(), x), (3.0f - 2.0f * m) * m * m, 1e-3f) << x;
    }
}

TEST_F(ChainTest, AnEarlyMarginLaunchStartsPartWayUp)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    // A lead-in of -0.25 with a margin of one beat means the launch comes a quarter of the margin
    // late in the fade, so it begins at s(0.25) = 0.15625 instead of 0.
    engine::ClipEvent c = clip_rig::command(engine::ClipEventKind::Start, 0, 0.0, 0.0, a.get(), -0.25, 1.0);
    send(c);
    run(0.0);
    // (d - leadIn) / m = 0.25 at the start, 1 after 0.75 beat (192 samples).
    const auto s = [](float m) { return (3.0f - 2.0f * m) * m * m; };
    EXPECT_NEAR(pass_rig::left(chain.audio(), 0), s(0.25f), 1e-4f);
    // Sample 96 is 0.375 beat, so m = 0.25 + 0.375 = 0.625. Sample 200 below is past the end of
    // the ramp at 192 and must be at full level.
    EXPECT_NEAR(pass_rig::left(chain.audio(), 96), s(0.625f), 1e-3f);
    EXPECT_NEAR(pass_rig::left(chain.audio(), 200), 1.0f, 1e-6f);
}

TEST_F(ChainTest, ATransportStopSilencesTheChainAndClearsTheIndicators)
{
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    send(start(a.get(), 0, 0.0));
    run(0.0);
    run(2.0);
    auto& content = *static_cast<NoteClipContentTimelineNode*>(a->contentNode());
    // The indicator shows the content position at the start of the latest block, 2.0, and not its
    // end at 4.0.
    EXPECT_NEAR(content.getPlayPosition(), 2.0f, 1e-6f);
    send(clip_rig::command(engine::ClipEventKind::Stop, 0, 4.0));
    // The stop command and the transport's stopped flag arrive in the same block. With both at
    // sample 0 the whole block has to be silent, with no tail.
    transport.clock.info.stopped = 1;
    run(4.0);
    transport.clock.info.stopped = 0;
    EXPECT_TRUE(engine::AudioBuffer::isSilent(chain.audio(), kFrames));
    // -1 marks a clip that isn't playing, since 0 is a valid play position.
    EXPECT_EQ(content.getPlayPosition(), -1.0f);
    EXPECT_FALSE(chain.passPlayer(0, 0).playsClip());
}

TEST_F(ChainTest, ADelayCompensationPackSwapsTheLinesAndShiftsTheGain)
{
    // One pack carries a line for each of the four pass players. The handler swaps them, so the
    // old lines travel back in the pack and are freed by its owner rather than inside the handler.
    std::unique_ptr<DelayCompensationArguments> pack(NoteLaneSequencerChain::makeDelayCompensation(64));
    chain.handleMessage(NoteLaneSequencerChain::kDelayCompensationMessage, pack.get());
    for (const auto& line : pack->lines->line)
        EXPECT_EQ(line, nullptr); // the old (no) lines came back
    // i >> 1 is the player and i & 1 the pass slot, which visits (0,0), (0,1), (1,0) and (1,1).
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(chain.passPlayer(i >> 1, i & 1).delayCompensation(), 64);
    pass_rig::RampMedia media;
    Builder b;
    b.streamStart(0.0, 0, 0, 0.0f, 10.0f).gainRamp(1.0, 0.25f, 0.0f);
    std::unique_ptr<NoteClipEventNode> a(pass_rig::makeClip({0.0, 8.0, true}, b, media.item.get()));
    send(start(a.get(), 0, 0.0));
    run(0.0);
    // The gain change at beat 1.0 moves from sample 256 to 256 + 64 = 320, so 319 is the last
    // sample at the old gain. The first 64 samples are silent while the line fills.
    EXPECT_EQ(pass_rig::left(chain.audio(), 63), 0.0f);
    EXPECT_EQ(pass_rig::left(chain.audio(), 319), 1.0f);
    EXPECT_EQ(pass_rig::left(chain.audio(), 320), 0.25f);
}

} // namespace
