// The arpeggiator's processor through the atom bench and a transport of the
// test's own: the modes over a held chord, octaves and the pool, rests and
// gates, releases, expressions following their notes, rate changes, jumps
// and retrigger, and settings that make no sense.
#include "engine/model/common_atoms/notes/ArpeggiatorAtomProcessor.h"

#include "ArpeggiatorPorts.h"
#include "TransportRig.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/EventBuffer.h"
#include "engine/processors/ProcessorReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace atom_bench;
using transport_rig::beats;
using transport_rig::TransportRig;
namespace ca = zrv::common_atoms;
using Arp = ca::ArpeggiatorAtomProcessor;

// At 120 beats per minute this makes a beat 24,000 samples, the figure behind the sample counts in
// these tests.
constexpr double kRate = 48000.0;
// One sixteenth (rate 4) at 120 beats per minute.
constexpr int64_t kSixteenth = 6000;

// An octave is 12 keys, so with two octaves C3 also gives 60, E3 gives 64 and G3 gives 67.
constexpr int kC3 = 48;
constexpr int kE3 = 52;
constexpr int kG3 = 55;

// A note event as written: the absolute sample and its fields.
struct Written {
    // Counted from the start of the transport, not of the block, so events from different blocks
    // compare directly.
    int64_t sample;
    int32_t type;
    int32_t key;
    int32_t channel;
    float value;
    int32_t noteId;
};

// One new value on the step index outport, with its absolute sample.
struct StepAt {
    int64_t sample;
    int32_t index;
};

// A processor with all its inports connected, driven block by block. The bench is declared first
// because the source references come from it, and because members die in reverse order, so the
// processor goes before the sources it reads. What it writes gathers in `written` and `steps`
// until a test clears them.
struct ArpRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<Arp> arp = arpeggiator_ports::arpeggiatorPorts().make<Arp>();
    EventOutport& notes = bench.events(12);
    AudioOutport& rate = bench.audio(1);
    EventOutport& mode = bench.events(24);
    EventOutport& octaves = bench.events(24);
    EventOutport& groove = bench.events(25);
    EventOutport& count = bench.events(24);
    std::vector<AudioOutport*> velocities;
    std::vector<AudioOutport*> gates;
    EventOutport& retrigger = bench.events(25);
    AudioOutport& velocityScale = bench.audio(1);
    AudioOutport& gateScale = bench.audio(1);
    TransportRig transport{kRate, 120.0};
    std::vector<Written> written;
    std::vector<StepAt> steps;

    // The defaults are four steps a beat, one octave, a gate of half a step and 16 steps, all at
    // full velocity.
    explicit ArpRig(int32_t m = Arp::kUp, float r = 4.0f, int32_t oct = 1, float gate = 0.5f, int32_t stepCount = 16)
    {
        bench.connect(*arp, Arp::kNotes, notes);
        bench.connect(*arp, Arp::kRate, rate);
        bench.connect(*arp, Arp::kMode, mode);
        bench.connect(*arp, Arp::kOctaves, octaves);
        bench.connect(*arp, Arp::kGroove, groove);
        bench.connect(*arp, Arp::kStepCount, count);
        // Velocity and gate inports alternate, hence the stride of two: step h has its velocity at
        // kFirstStepVelocity + 2h and its gate at kFirstStepGate + 2h. Both vectors are indexed by
        // step, so a test can change one step alone.
        for (uint32_t h = 0; h < 16; ++h) {
            velocities.push_back(&bench.audio(1));
            gates.push_back(&bench.audio(1));
            bench.connect(*arp, Arp::kFirstStepVelocity + 2 * h, *velocities.back());
            bench.connect(*arp, Arp::kFirstStepGate + 2 * h, *gates.back());
            setConstant(*velocities.back(), {1.0f});
            setConstant(*gates.back(), {gate});
        }
        bench.connect(*arp, Arp::kRetrigger, retrigger);
        bench.connect(*arp, Arp::kVelocityScale, velocityScale);
        bench.connect(*arp, Arp::kGateScale, gateScale);
        setConstant(rate, {r});
        setConstant(velocityScale, {1.0f});
        setConstant(gateScale, {1.0f});
        // These events wait in their sources until the first block, because block() itself clears
        // nothing but the note buffer.
        pushInt(mode, at(0), m);
        pushInt(octaves, at(0), oct);
        pushBool(groove, at(0), false);
        pushInt(count, at(0), stepCount);
        pushBool(retrigger, at(0), false);
    }

    // One block; `inputs` pushes into the sources after the block began
    // (the note source starts each block empty).
    void block(int32_t frames = 256, const std::function<void()>& inputs = {})
    {
        // Read before transport.block() moves the position on; events are placed relative to this
        // block's first sample.
        const int64_t start = transport.sample();
        engine::BlockTimeInfo& time = transport.block(frames);
        bench.beginBlock();
        // Last block's notes must go before `inputs` runs, or they would be played again; clearing
        // any later would throw away what `inputs` pushed.
        notes.buffer()->clear();
        if (inputs)
            inputs();
        // A failure here returns from block() alone, not from the test. The transport has already
        // advanced by then, so the loop in runTo() still ends.
        ASSERT_TRUE(ProcessCallback::invoke(arp->processCallback(), &time));
        const auto* out = static_cast<const EventBufferBase*>(arp->getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; i < out->getCount(); ++i) {
            NoteEvent e;
            std::memcpy(&e, out->at(i), sizeof e);
            // Event times are fixed point with 8 fractional bits, so the shift leaves whole
            // samples: a time of 2,560 is sample 10 of the block.
            written.push_back({start + (e.time >> 8), e.eventType, e.key, e.channel, e.value, e.noteId});
        }
        const auto* index = static_cast<const EventBufferBase*>(arp->getOutport(1)->resolveBuffer());
        for (uint16_t i = 0; i < index->getCount(); ++i) {
            IntEvent e{};
            std::memcpy(&e, index->at(i), sizeof e);
            // A carried-over event repeats the value from before this block. Counting it would add
            // a step that never happened.
            if (e.time != EventTime::kCarriedOver)
                steps.push_back({start + (e.time >> 8), e.value});
        }
    }
    // Blocks of 256 until `sample`.
    void runTo(int64_t sample)
    {
        // The last block is shortened so that the run ends exactly on `sample`: runTo(6010) from 0
        // is 23 blocks of 256 and one of 122. A sample already passed runs nothing.
        while (transport.sample() < sample)
            block(static_cast<int32_t>(std::min<int64_t>(256, sample - transport.sample())));
    }
    void hold(std::initializer_list<int> keys, int32_t channel = 0)
    {
        // The whole chord falls on the first sample of one new block, so holding keys also moves
        // the transport on by 256 samples.
        block(256, [&] {
            for (int key : keys)
                pushNote(notes, noteOn(at(0), key, 1.0f, channel));
        });
    }

    std::vector<Written> ofType(int32_t type) const
    {
        std::vector<Written> out;
        for (const Written& w : written)
            if (w.type == type)
                out.push_back(w);
        return out;
    }
    std::vector<int32_t> onKeys() const
    {
        std::vector<int32_t> keys;
        for (const Written& w : ofType(NoteEvent::NOTE_ON))
            keys.push_back(w.key);
        return keys;
    }
};

// Within 3 samples: a stopped transport's steps take 6,000 or 6,001
// samples (its beats per sample truncated), a playing one's fall on the
// first sample at or past their beat.
::testing::AssertionResult near(int64_t sample, int64_t expected)
{
    if (sample >= expected - 3 && sample <= expected + 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample " << sample << ", expected about " << expected;
}

std::vector<std::string> drainReports()
{
    // Draining also empties the shared queue, so a test that counts reports calls this first to
    // drop what earlier tests left.
    std::vector<std::string> lines;
    engine::processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
    return lines;
}

// ---- the key set

TEST(ArpeggiatorKeySet, FindsNeighboursAcrossItsWords)
{
    ca::KeySet128 set;
    EXPECT_EQ(set.lowest(), ca::KeySet128::kNone);
    EXPECT_EQ(set.highest(), ca::KeySet128::kNone);
    // 63 and 64 lie on either side of the boundary between two 64-bit words, and 0 and 127 are the
    // ends of the range.
    for (int key : {0, 63, 64, 127})
        set.add(key);
    EXPECT_EQ(set.count(), 4);
    // above() and below() exclude the key they are given, so a search of the whole set starts at
    // -1 or at 128.
    EXPECT_EQ(set.above(-1), 0);
    EXPECT_EQ(set.above(0), 63);
    EXPECT_EQ(set.above(63), 64);
    EXPECT_EQ(set.above(127), ca::KeySet128::kNone);
    EXPECT_EQ(set.below(128), 127);
    EXPECT_EQ(set.below(64), 63);
    EXPECT_EQ(set.below(0), ca::KeySet128::kNone);
    // nth() counts from zero in ascending order: 0, 63, then 64.
    EXPECT_EQ(set.nth(2), 64);
    // With 63 gone the first word has nothing left above 0, so the search must go on into the
    // second.
    set.remove(63);
    EXPECT_EQ(set.above(0), 64);
}

// ---- modes

TEST(Arpeggiator, UpPlaysTheHeldKeysInTurnHalfAStepEach)
{
    ArpRig rig(Arp::kUp);
    rig.hold({kC3, kE3, kG3});
    // The transport is stopped, so a step may take 6,001 samples. The limit allows for six of
    // those, and a seventh note may already have begun, which is why the counts below are
    // minimums.
    rig.runTo(6 * (kSixteenth + 1) + 10);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    const std::vector<Written> offs = rig.ofType(NoteEvent::NOTE_OFF);
    ASSERT_GE(ons.size(), 6u);
    ASSERT_GE(offs.size(), 6u);
    EXPECT_EQ(ons[0].sample, 0);
    const int expected[] = {kC3, kE3, kG3, kC3, kE3, kG3};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ons[i].key, expected[i]) << i;
        EXPECT_FLOAT_EQ(ons[i].value, 1.0f);
        if (i > 0) {
            EXPECT_TRUE(near(ons[i].sample - ons[i - 1].sample, kSixteenth)) << i;
        }
        EXPECT_EQ(offs[i].key, expected[i]) << i;
        // This 0.5 is the value of the note-off itself and not the gate:
        // ReleasingTheLastKeyReleasesWhatSounds finds the same value with a gate of 4.
        EXPECT_FLOAT_EQ(offs[i].value, 0.5f);
        EXPECT_TRUE(near(offs[i].sample - ons[i].sample, kSixteenth / 2)) << i;
    }
    ASSERT_GE(rig.steps.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rig.steps[i].index, static_cast<int32_t>(i));
}

TEST(Arpeggiator, ModesWalkThePoolTheirWay)
{
    struct Case {
        int32_t mode;
        int32_t octaves;
        std::vector<int32_t> keys;
    };
    // The modes that turn differ at the ends of the pool. kUpDown and kDownUp play the end key
    // once (52, 55, 52), while kUpThenDown and kDownThenUp play it twice (52, 55, 55, 52). kUp and
    // kDown start over, so kUp over two octaves goes from 67 back to 48.
    const Case cases[] = {
        {Arp::kUp, 2, {48, 52, 55, 60, 64, 67, 48}},         {Arp::kDown, 1, {55, 52, 48, 55, 52}},
        {Arp::kUpDown, 1, {48, 52, 55, 52, 48, 52, 55, 52}}, {Arp::kUpThenDown, 1, {48, 52, 55, 55, 52, 48, 48, 52}},
        {Arp::kDownUp, 1, {55, 52, 48, 52, 55, 52, 48}},     {Arp::kDownThenUp, 1, {55, 52, 48, 48, 52, 55, 55, 52}},
    };
    for (const Case& c : cases) {
        ArpRig rig(c.mode, 4.0f, c.octaves);
        rig.hold({kC3, kE3, kG3});
        // Step n begins near n x 6,000, so stopping 10 samples short of the next one gives exactly
        // as many notes as the case lists: five keys run to 29,990, and the fifth note began at
        // about 24,000.
        rig.runTo(static_cast<int64_t>(c.keys.size()) * kSixteenth - 10);
        EXPECT_EQ(rig.onKeys(), c.keys) << "mode " << c.mode;
    }
}

TEST(Arpeggiator, PolyPlaysThePoolAtOnceAndRandomDrawsFromIt)
{
    ArpRig poly(Arp::kPoly, 4.0f, 2);
    poly.hold({kC3, kG3});
    poly.runTo(kSixteenth + 10);
    // Two octaves of 48 and 55 make a pool of four, written in ascending order at step 0 and again
    // at step 1.
    EXPECT_EQ(poly.onKeys(), (std::vector<int32_t>{48, 55, 60, 67, 48, 55, 60, 67}));

    ArpRig random(Arp::kRandom, 4.0f, 2);
    random.hold({kC3, kE3, kG3});
    random.runTo(40 * kSixteenth);
    const std::vector<int32_t> keys = random.onKeys();
    ASSERT_GE(keys.size(), 39u);
    for (int32_t key : keys)
        EXPECT_TRUE(random.arp->pool().contains(key)) << key;
    EXPECT_GT(std::count(keys.begin(), keys.end(), keys.front()), 0);
    // The search looks for the first neighbouring pair that differs. Reaching the end would mean
    // one key was drawn throughout.
    EXPECT_NE(std::adjacent_find(keys.begin(), keys.end(), std::not_equal_to<>()), keys.end()) << "not one key only";
}

TEST(Arpeggiator, AModeOutsideTheEnumerationPlaysNothingAndSaysSoOnce)
{
    (void)drainReports();
    // The mode is bad from the first block on, so about four steps meet it, yet a single report
    // may come out.
    ArpRig rig(9);
    rig.hold({kC3, kE3});
    rig.runTo(4 * kSixteenth);
    EXPECT_TRUE(rig.ofType(NoteEvent::NOTE_ON).empty());
    EXPECT_GE(rig.steps.size(), 3u) << "the pattern runs";
    const std::vector<std::string> lines = drainReports();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("9"), std::string::npos) << lines[0];

    // Switched to a bad mode while a note sounds: the next step releases it.
    ArpRig switched(Arp::kUp, 4.0f, 1, 1.5f);
    switched.hold({kC3});
    switched.runTo(kSixteenth / 2);
    // The gate of 1.5 steps would hold C3 until about sample 9,000. The bad mode arrives soon
    // after 3,000, and the step at 6,000 must end the note without starting another.
    switched.block(256, [&] { pushInt(switched.mode, at(0), -1); });
    switched.runTo(2 * kSixteenth);
    ASSERT_EQ(switched.ofType(NoteEvent::NOTE_ON).size(), 1u);
    const std::vector<Written> offs = switched.ofType(NoteEvent::NOTE_OFF);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_TRUE(near(offs[0].sample, kSixteenth));
    (void)drainReports();
}

// ---- the pool

TEST(Arpeggiator, ThePoolTransposesHeldKeysUpWithTheirChannels)
{
    ArpRig rig(Arp::kUp, 4.0f, 3);
    rig.block(256, [&] {
        pushNote(rig.notes, noteOn(at(0), 40, 1.0f, 3));
        pushNote(rig.notes, noteOn(at(0), 50, 1.0f, 19)); // channel 19 is 3 of 16
        pushNote(rig.notes, noteOn(at(0), 60, 1.0f, 7));
    });
    const ca::KeySet128& pool = rig.arp->pool();
    EXPECT_EQ(pool.count(), 9) << "40 52 64, 50 62 74, 60 72 84";
    // 86 and 96 are 50 and 60 raised by three octaves. With three octaves in all, the highest
    // transposition is two octaves, or 24 keys, so they must be absent.
    for (int key : {40, 52, 64, 50, 62, 74, 60, 72, 84, 86, 96})
        EXPECT_EQ(pool.contains(key), key != 86 && key != 96) << key;
    // poolSource() leads from a pool key back to the held key it came from: 84 is 60 + 24, and 64
    // is 40 + 24. That is how a transposed note gets its channel.
    EXPECT_EQ(rig.arp->poolSource(84), 60);
    EXPECT_EQ(rig.arp->poolSource(64), 40);
    EXPECT_EQ(rig.arp->poolSource(72), 60) << "the nearest held key below wins";
    EXPECT_EQ(rig.arp->poolSource(62), 50);
    rig.runTo(3 * kSixteenth);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    ASSERT_GE(ons.size(), 3u);
    EXPECT_EQ(ons[0].key, 40);
    EXPECT_EQ(ons[0].channel, 3);
    EXPECT_EQ(ons[1].key, 50);
    EXPECT_EQ(ons[1].channel, 3);
    EXPECT_EQ(ons[2].key, 52);
    EXPECT_EQ(ons[2].channel, 3) << "from 40";

    // Zero or fewer octaves leave the pool empty although a key is held. The pattern depends on
    // held keys and not on the pool, so steps are still counted.
    for (int32_t octaves : {0, -4}) {
        ArpRig empty(Arp::kUp, 4.0f, octaves);
        empty.hold({kC3});
        empty.runTo(3 * kSixteenth + 10);
        EXPECT_TRUE(empty.arp->pool().empty());
        EXPECT_TRUE(empty.ofType(NoteEvent::NOTE_ON).empty()) << octaves;
        EXPECT_GE(empty.steps.size(), 3u) << "held keys keep the pattern running";
    }
}

// ---- steps, gates and releases

TEST(Arpeggiator, ARestLetsThePreviousNoteSoundToItsGateEnd)
{
    ArpRig rig(Arp::kUp, 4.0f, 1, 1.5f);
    // Step 1 becomes a rest. C3 has a gate of 1.5 steps and sounds on through it to sample 9,000.
    // The rest uses up no key either: otherwise step 2 would be back at C3 instead of playing E3.
    setConstant(*rig.velocities[1], {0.0f});
    rig.hold({kC3, kE3});
    rig.runTo(3 * kSixteenth - 10);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    const std::vector<Written> offs = rig.ofType(NoteEvent::NOTE_OFF);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].key, kC3);
    EXPECT_EQ(ons[1].key, kE3) << "after the rest, the next key";
    EXPECT_TRUE(near(ons[1].sample, 2 * kSixteenth));
    ASSERT_GE(offs.size(), 1u);
    EXPECT_EQ(offs[0].key, kC3);
    EXPECT_TRUE(near(offs[0].sample, 3 * kSixteenth / 2)) << "its gate, not the rest";
}

TEST(Arpeggiator, AGateBelowAThousandthOfABeatPlaysNothingButMovesOn)
{
    // At one step a beat the gate is 0.0005 beat, or 12 samples.
    ArpRig rig(Arp::kUp, 1.0f, 1, 0.0005f);
    rig.hold({kC3, kE3, kG3});
    // The key counts as played although no note was written, so the walk through the pool goes on
    // at the next step.
    EXPECT_EQ(rig.arp->lastPlayedKey(), kC3);
    rig.runTo(24000 + 10); // one beat
    EXPECT_EQ(rig.arp->lastPlayedKey(), kE3);
    EXPECT_TRUE(rig.written.empty());
}

TEST(Arpeggiator, VelocitiesAndGatesAreScaledAndHeld)
{
    ArpRig rig(Arp::kUp, 4.0f, 1, 0.5f);
    setConstant(rig.velocityScale, {0.5f});
    // The order of holding and scaling shows here: 3 is held to 1 and then halved to 0.5. Scaling
    // first would give 1.5, held to 1.
    setConstant(*rig.velocities[1], {3.0f});
    // A velocity that is not a number makes the step a rest, like a velocity of zero.
    setConstant(*rig.velocities[2], {std::numeric_limits<float>::quiet_NaN()});
    setConstant(rig.gateScale, {2.0f});
    rig.hold({kC3, kE3, kG3});
    rig.runTo(3 * kSixteenth - 10);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    ASSERT_EQ(ons.size(), 2u) << "step 2 is a rest";
    EXPECT_FLOAT_EQ(ons[0].value, 0.5f);
    EXPECT_FLOAT_EQ(ons[1].value, 0.5f) << "3 held to 1";
    const std::vector<Written> offs = rig.ofType(NoteEvent::NOTE_OFF);
    ASSERT_GE(offs.size(), 1u);
    EXPECT_TRUE(near(offs[0].sample, kSixteenth)) << "a full step: released by the next";
    ASSERT_GE(offs.size(), 2u);
    EXPECT_TRUE(near(offs[1].sample, 2 * kSixteenth)) << "gate 0.5 x 2 ends at the rest";
}

TEST(Arpeggiator, ReleasingTheLastKeyReleasesWhatSounds)
{
    // With a gate of four steps the notes would sound for 24,000 samples, so an early note-off can
    // come only from the keys being released.
    ArpRig rig(Arp::kPoly, 4.0f, 1, 4.0f);
    rig.hold({kC3, kG3});
    rig.block(256, [&] {
        pushNote(rig.notes, noteOff(at(10), kC3));
        pushNote(rig.notes, noteOff(at(100), kG3));
    });
    const std::vector<Written> offs = rig.ofType(NoteEvent::NOTE_OFF);
    ASSERT_EQ(offs.size(), 2u);
    for (const Written& w : offs) {
        // Letting go of C3 at sample 10 ends nothing while G3 is still held. Both notes end at
        // 100, when no key is left.
        EXPECT_EQ(w.sample, 256 + 100);
        EXPECT_FLOAT_EQ(w.value, 0.5f);
    }
    EXPECT_EQ(rig.arp->soundingCount(), 0);
    rig.runTo(4 * kSixteenth);
    EXPECT_EQ(rig.ofType(NoteEvent::NOTE_ON).size(), 2u) << "no steps without keys";

    // A new chord starts afresh: step 0 at once.
    rig.block(256, [&] { pushNote(rig.notes, noteOn(at(30), kE3, 1.0f)); });
    // The transport is stopped, so there is no grid to wait for and the note falls on the very
    // sample of its key.
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[2].key, kE3);
    EXPECT_EQ(ons[2].sample, 4 * kSixteenth + 30);
    EXPECT_EQ(rig.arp->currentStep(), 0);
}

TEST(Arpeggiator, OtherEventsPassThroughAndKeylessOnesAreDropped)
{
    ArpRig rig(Arp::kUp);
    NoteEvent midi(at(3), 2, 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    midi.midiMessage = 0x4007B2;
    NoteEvent bad = noteOn(at(4), 0, 1.0f);
    // The key is set afterwards to put it outside 0 to 127, beyond what the key set holds. The
    // event must neither pass through nor enter the pool.
    bad.key = 200;
    rig.block(256, [&] {
        pushNote(rig.notes, midi);
        pushNote(rig.notes, NoteEvent::makeEmpty());
        pushNote(rig.notes, bad);
    });
    ASSERT_EQ(rig.written.size(), 2u);
    EXPECT_EQ(rig.written[0].type, NoteEvent::WRAPPED_MIDI_EVENT);
    EXPECT_EQ(rig.written[1].type, NoteEvent::EMPTY);
    EXPECT_TRUE(rig.arp->pool().empty());
}

// ---- expressions

TEST(Arpeggiator, ExpressionsOfAHeldKeyFollowEveryNoteFromIt)
{
    ArpRig rig(Arp::kPoly, 4.0f, 2, 1.0f);
    rig.hold({kC3, kG3});
    // Drops the four note-ons of step 0: 48, 55, 60 and 67, which are all still sounding.
    rig.written.clear();
    rig.block(256, [&] { pushNote(rig.notes, noteExpression(at(20), NoteEvent::TUNING_EXPRESSION, kC3, 2.0f)); });
    std::vector<Written> tunings = rig.ofType(NoteEvent::TUNING_EXPRESSION);
    ASSERT_EQ(tunings.size(), 2u) << "C3 and C4, not G3 nor G4";
    EXPECT_EQ(tunings[0].key, kC3);
    EXPECT_EQ(tunings[1].key, kC3 + 12);
    for (const Written& w : tunings) {
        EXPECT_FLOAT_EQ(w.value, 2.0f);
        EXPECT_EQ(w.sample, 256 + 20);
    }

    // The next step's notes from C3 start with its tuning; those from G3 do
    // not.
    rig.written.clear();
    // No new expression is sent in this stretch. The tunings found at the step come from the value
    // kept for the held key C3, given out again to both notes made from it.
    rig.runTo(kSixteenth + 10);
    tunings = rig.ofType(NoteEvent::TUNING_EXPRESSION);
    ASSERT_EQ(tunings.size(), 2u);
    EXPECT_EQ(tunings[0].key, kC3);
    EXPECT_EQ(tunings[1].key, kC3 + 12);
    EXPECT_FLOAT_EQ(tunings[0].value, 2.0f);
    EXPECT_TRUE(near(tunings[0].sample, kSixteenth));

    // A gliding pan is still moving at the release: its value goes out with
    // the note-off.
    rig.block(256, [&] { pushNote(rig.notes, noteExpression(at(0), NoteEvent::PAN_EXPRESSION, kG3, 1.0f, 100000)); });
    rig.written.clear();
    rig.block(256, [&] {
        pushNote(rig.notes, noteOff(at(5), kC3));
        pushNote(rig.notes, noteOff(at(5), kG3));
    });
    const std::vector<Written> pans = rig.ofType(NoteEvent::PAN_EXPRESSION);
    // The expression was sent for G3 alone. Its value at the release lies just above zero, since
    // little more than one block of a very long glide has passed.
    ASSERT_EQ(pans.size(), 2u) << "G3 and G4";
    EXPECT_GT(pans[0].value, 0.0f);
    EXPECT_LT(pans[0].value, 0.1f);
    EXPECT_EQ(pans[0].noteId, 0) << "final";
}

// ---- timing

TEST(Arpeggiator, ASmallRateChangeKeepsTheCountdownALargeOneResynchronises)
{
    ArpRig rig(Arp::kUp);
    rig.transport.playAt(0, true);
    rig.hold({kC3, kE3, kG3});
    rig.runTo(kSixteenth + 1000);
    const int64_t before = rig.arp->countdown();
    setConstant(rig.rate, {4.2f});
    rig.block(256);
    // Going from 4 to 4.2 leaves the countdown alone: it falls by exactly one block's worth of
    // beats, with no jump to a new grid.
    EXPECT_EQ(rig.arp->countdown(), before - 256 * rig.transport.beatsPerSample());

    // 4 -> 5 while playing: onto the grid of fifths of a beat.
    setConstant(rig.rate, {4.0f});
    rig.block(256);
    rig.written.clear();
    // On the old countdown the next step would come near 12,000. The grid of fifths has boundaries
    // at 4,800 and 9,600, so an earlier note shows the resynchronising.
    setConstant(rig.rate, {5.0f});
    rig.runTo(3 * kSixteenth);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    ASSERT_FALSE(ons.empty());
    // A fifth of a beat is 4,800 samples.
    EXPECT_TRUE(near(ons[0].sample, 2 * 4800)) << "the first boundary after " << kSixteenth + 1000 + 768;
}

TEST(Arpeggiator, StoppedARateChangeTakesWholeNewStepsOffTheCountdown)
{
    // Half a step per beat: the next step two beats away. At rate 4 the
    // countdown keeps its phase within one new step: 24,000 x 2 - 1,024
    // samples left become 4,976.
    ArpRig rig(Arp::kUp, 0.5f);
    rig.hold({kC3, kE3});
    rig.runTo(1024);
    const int64_t before = rig.arp->countdown();
    // A beat is 2^32 countdown units, so a step of a quarter beat is 2^30. Per sample that is 2^32
    // / 24,000 = 178,956.97, truncated to the 178,956 used below.
    const int64_t length = int64_t{1} << 30;
    setConstant(rig.rate, {4.0f});
    rig.block(256);
    // Taking 1 off before the remainder and adding it back keeps the result between 1 and
    // `length`. A countdown of exactly two steps then becomes one whole step and not zero, which
    // would be a step due at once.
    EXPECT_EQ(rig.arp->countdown(), (before - 1) % length + 1 - 256 * 178956);
    rig.runTo(7000);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_TRUE(near(ons[1].sample, 6000));
    const std::vector<Written> offs = rig.ofType(NoteEvent::NOTE_OFF);
    ASSERT_EQ(offs.size(), 1u);
    // Half of the two-beat step was 24,000 samples, so without trimming C3 would sound far past
    // the new step at 6,000.
    EXPECT_EQ(offs[0].sample, ons[1].sample) << "the trimmed gate ends with the step";
}

TEST(Arpeggiator, APositionJumpResynchronisesUnlessRetriggerIsOn)
{
    for (bool retrigger : {false, true}) {
        ArpRig rig(Arp::kUp, 4.0f, 1, 0.5f, 16);
        rig.transport.playAt(0, true);
        rig.transport.jumpAt(4096, beats(10.1));
        rig.block(256, [&] { pushBool(rig.retrigger, at(0), retrigger); });
        rig.hold({kC3, kE3, kG3});
        rig.runTo(4096 + 256);
        // From here on the first entry is the first step after the jump.
        rig.steps.clear();
        rig.runTo(4096 + 6 * kSixteenth);
        ASSERT_FALSE(rig.steps.empty());
        if (!retrigger) {
            // 10.25 beats: step 41, index 9 of 16; 0.15 beat after the jump.
            EXPECT_EQ(rig.steps[0].index, 41 % 16);
            EXPECT_TRUE(near(rig.steps[0].sample, 4096 + 3600));
        } else {
            // The pattern goes on: step 0 on the boundary the chord found.
            EXPECT_EQ(rig.steps[0].index, 0);
            // With retrigger on, the jump at 4,096 changes nothing: the chord came at 256, and its
            // first boundary is still 6,000.
            EXPECT_TRUE(near(rig.steps[0].sample, kSixteenth));
        }
    }
}

TEST(Arpeggiator, ANewChordStartsAtStepZeroWithRetrigger)
{
    ArpRig rig(Arp::kUp);
    rig.transport.playAt(0, true);
    rig.block(256, [&] { pushBool(rig.retrigger, at(0), true); });
    rig.runTo(7 * kSixteenth + 100); // mid-step 7 of the transport's grid
    // The chord comes at sample 42,100, between boundaries, and has to wait for the one at 48,000.
    rig.hold({kC3});
    rig.runTo(9 * kSixteenth + 10);
    ASSERT_FALSE(rig.steps.empty());
    // Taken from the transport, the index would be 8, the eighth sixteenth after beat 0. Retrigger
    // counts from the chord instead.
    EXPECT_EQ(rig.steps[0].index, 0);
    EXPECT_TRUE(near(rig.steps[0].sample, 8 * kSixteenth)) << "on the grid";
}

TEST(Arpeggiator, TheGrooveDelaysTheOffBeatStep)
{
    ArpRig rig(Arp::kUp, 2.0f);
    rig.transport.groove(1.0, 1.0);
    rig.transport.playAt(0, true);
    rig.block(256, [&] { pushBool(rig.groove, at(0), true); });
    rig.hold({kC3});
    rig.runTo(2 * 24000 + 10);
    const std::vector<Written> ons = rig.ofType(NoteEvent::NOTE_ON);
    // The fourth note is due at 48,000, just inside the run. Delaying every other step makes the
    // distances alternate between 9,000 and 15,000 samples.
    ASSERT_GE(ons.size(), 4u);
    // Eighths at 12,000 samples from the first boundary after the chord;
    // those on the half beat an eighth of a beat (3,000 samples) late.
    EXPECT_TRUE(near(ons[0].sample, 12000 + 3000));
    EXPECT_TRUE(near(ons[1].sample, 24000));
    EXPECT_TRUE(near(ons[2].sample, 36000 + 3000));
    EXPECT_TRUE(near(ons[3].sample, 48000));
}

TEST(Arpeggiator, BlockSizesDoNotMoveTheNotes)
{
    // A chord from sample 0 to 30,000, expressions on it, 40,000 samples in
    // blocks of the sizes given (cycled): playing and stopped.
    auto run = [](bool playing, const std::vector<int32_t>& sizes) {
        // At six steps a beat a step is 4,000 samples and its gate 2,800, so steps and note-offs
        // fall at many different places within the blocks.
        ArpRig rig(Arp::kUpDown, 6.0f, 2, 0.7f);
        rig.transport.playAt(0, playing);
        size_t next = 0;
        while (rig.transport.sample() < 40000) {
            const int64_t start = rig.transport.sample();
            const int32_t frames = sizes[next++ % sizes.size()];
            rig.block(frames, [&] {
                // The range leaves out the block's end, so an event on a boundary goes into the
                // later block alone and is pushed exactly once, whatever the sizes.
                auto inside = [&](int64_t s) { return s >= start && s < start + frames; };
                if (inside(0))
                    for (int key : {kC3, kE3, kG3})
                        pushNote(rig.notes, noteOn(at(0), key, 1.0f));
                if (inside(11111))
                    pushNote(rig.notes, noteExpression(at(static_cast<double>(11111 - start)),
                                                       NoteEvent::PAN_EXPRESSION, kE3, 0.5f, 300));
                if (inside(30000))
                    for (int key : {kC3, kE3, kG3})
                        pushNote(rig.notes, noteOff(at(static_cast<double>(30000 - start)), key));
            });
        }
        std::vector<std::tuple<int64_t, int32_t, int32_t>> notes;
        // Pan events are left out: the comparison is about when notes start and end.
        for (const Written& w : rig.written)
            if (w.type != NoteEvent::PAN_EXPRESSION)
                notes.emplace_back(w.sample, w.type, w.key);
        return notes;
    };
    for (bool playing : {true, false}) {
        const auto whole = run(playing, {256});
        // The chord lasts 30,000 samples, or seven and a half steps. The minimum also keeps the
        // comparisons below from passing on two empty lists.
        EXPECT_GE(whole.size(), 14u) << "seven steps, on and off";
        // Equality is exact here, without the tolerance of near(): the smallest block is one
        // sample, and the sizes repeat every 1,020 samples.
        EXPECT_EQ(run(playing, {1, 7, 100, 333, 64, 3, 512}), whole) << (playing ? "playing" : "stopped");
        // A block of 4,096 is longer than a step of 4,000, so one call must be able to write a
        // step's start, its end and the next step.
        EXPECT_EQ(run(playing, {4096}), whole) << (playing ? "playing" : "stopped");
    }
}

TEST(Arpeggiator, RatesThatAreNoRateMakeNoStepsAndCountsAreHeld)
{
    for (float r : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        ArpRig rig(Arp::kPoly, r);
        rig.hold({kC3, kE3});
        rig.runTo(48000);
        EXPECT_TRUE(rig.written.empty()) << r;
        EXPECT_TRUE(rig.steps.empty()) << r;
        // Back to a rate: steps again, one at a time.
        setConstant(rig.rate, {4.0f});
        // This leaves room for two steps, at about 48,000 and 54,000, with two keys each. More
        // than four notes would mean that the steps missed in the two beats without a rate were
        // being made up.
        rig.runTo(48000 + 2 * kSixteenth - 10);
        EXPECT_EQ(rig.ofType(NoteEvent::NOTE_ON).size(), 4u) << r;
    }
    struct Count {
        int32_t given;
        int32_t used;
    };
    for (const Count c : {Count{0, 1}, Count{-7, 1}, Count{3, 3}, Count{40, 16}}) {
        ArpRig rig(Arp::kUp, 4.0f, 1, 0.5f, c.given);
        rig.hold({kC3});
        // Twenty steps go past the largest count, 16, so the highest index is reached in each case
        // and the pattern wraps.
        rig.runTo(20 * kSixteenth);
        int32_t most = 0;
        for (const StepAt& s : rig.steps)
            most = std::max(most, s.index);
        EXPECT_EQ(most, c.used - 1) << c.given;
    }
}

TEST(Arpeggiator, MessageZeroSetsTheHeldAlignmentDelay)
{
    ArpRig rig;
    EXPECT_EQ(rig.arp->alignmentDelay(), 0);
    const ArgumentsPtr big = Arguments::makeInt(std::numeric_limits<int32_t>::max());
    rig.arp->handleMessage(zrv::common_atoms::arpeggiator_messages::kAlignmentDelayMessage, big.get());
    EXPECT_EQ(rig.arp->alignmentDelay(), ca::kMostAlignmentDelay);
    const ArgumentsPtr negative = Arguments::makeInt(-3);
    rig.arp->handleMessage(zrv::common_atoms::arpeggiator_messages::kAlignmentDelayMessage, negative.get());
    EXPECT_EQ(rig.arp->alignmentDelay(), 0);
    // The delay is 0 at this point, so an unknown message that was acted on would show as the
    // largest delay.
    rig.arp->handleMessage(7, big.get());
    rig.arp->handleMessage(zrv::common_atoms::arpeggiator_messages::kAlignmentDelayMessage, nullptr);
    EXPECT_EQ(rig.arp->alignmentDelay(), 0);
}

TEST(Arpeggiator, TheDelayedTransportMovesTheJump)
{
    ArpRig rig(Arp::kUp);
    const ArgumentsPtr delay = Arguments::makeInt(512);
    rig.arp->handleMessage(zrv::common_atoms::arpeggiator_messages::kAlignmentDelayMessage, delay.get());
    rig.transport.playAt(0, true);
    rig.transport.jumpAt(4096, beats(10.1));
    rig.hold({kC3});
    rig.runTo(4096 + 256);
    rig.steps.clear();
    // Without the delay the step would come at 7,696, as in the jump test. The run goes 100
    // samples past the delayed place, 8,208.
    rig.runTo(4096 + 512 + 3700);
    ASSERT_FALSE(rig.steps.empty());
    // Seen 512 samples late, the jump lands at 4,608: 10.25 beats 3,600 later.
    EXPECT_EQ(rig.steps[0].index, 41 % 16);
    EXPECT_TRUE(near(rig.steps[0].sample, 4096 + 512 + 3600));
}

TEST(Arpeggiator, ADescriptionThatDoesNotFitGetsTheSilentProcessor)
{
    AtomBench bench;
    // Retrigger (38) as audio.
    std::unique_ptr<Processor> p =
        DescriptionBuilder().in(12).in(0).in(24).in(24).in(25).in(24).in(0, 35).out(12).out(24).makeWith<Arp>();
    // The 35 audio inports cover 6 to 40, so the number of inports is right and the type of 38
    // alone refuses the description.
    EXPECT_EQ(dynamic_cast<Arp*>(p.get()), nullptr);
    // One inport short.
    p = DescriptionBuilder()
            .in(12)
            .in(0)
            .in(24)
            .in(24)
            .in(25)
            .in(24)
            .in(0, 32)
            .in(25)
            .in(0)
            .out(12)
            .out(24)
            .makeWith<Arp>();
    EXPECT_EQ(dynamic_cast<Arp*>(p.get()), nullptr);
}

} // namespace
