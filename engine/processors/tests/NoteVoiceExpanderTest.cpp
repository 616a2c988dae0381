// The note voice expander on a voice table of its own (what the voice atom
// does with the hooks), and the note-expression ramps.
#include "engine/processors/NoteExpressionRamps.h"
#include "engine/processors/NoteVoiceExpanderProcessor.h"
#include "engine/processors/tests/NoteRecords.h"
#include "engine/processors/tests/ProcessorHarness.h"
#include "engine/processors/tests/VoiceTable.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventStorageReserve.h"

#include "gtest/gtest.h"

#include <stdexcept>

namespace {

using namespace processor_harness;
using namespace note_records;

using voice_table::TableVoices;
using TestVoices = TableVoices;

// One gate event of a voice in a comparable form. The velocity is a MIDI byte here, unlike the
// float of the incoming notes.
struct Trigger {
    int32_t time;
    bool on;
    int32_t key;
    int32_t velocity;
    int32_t stack;
    friend bool operator==(const Trigger&, const Trigger&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Trigger& t)
    {
        return out << "{" << t.time << (t.on ? " on " : " off ") << t.key << " v" << t.velocity << " s" << t.stack
                   << "}";
    }
};

// Holds an expander that runs blocks of 256 frames at 48000 Hz. The outports are addressed by
// their place in the description: the tests read triggers from 0, pitch from 1, pan from 4, the
// tuning offset from 7, the stack index from 9 and the stack position from 10.
struct ExpanderRig {
    Harness h{256, 48000.0};
    std::unique_ptr<TestVoices> x;
    EventOutport& notes = h.events(12);

    explicit ExpanderRig(int32_t voices)
    {
        const ProcessorDescription description = describe<TestVoices>({12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0});
        x.reset(static_cast<TestVoices*>(description.creator->create(description, VoiceInfo{voices, 0})));
        x->setParent(nullptr);
        h.connect(*x, 0, notes);
    }
    // The argument object is released when this returns, after the message has been handled.
    void set(int32_t setting, int32_t value)
    {
        const ArgumentsPtr arguments = Arguments::makeInt(value);
        x->handleMessage(setting, arguments.get());
    }
    void block(const std::vector<Note>& in)
    {
        feed(notes, in);
        h.run(*x);
    }
    // Returns the gate events of the last block alone, so a test has to read them before it runs
    // the next one.
    std::vector<Trigger> triggers(int32_t voice)
    {
        std::vector<Trigger> out;
        const auto* buffer = static_cast<const EventBufferBase*>(x->getVoiceOutport(0, voice)->resolveBuffer());
        for (uint16_t i = 0; i < buffer->getCount(); ++i) {
            const auto* t = static_cast<const NoteTriggerEvent*>(buffer->at(i));
            out.push_back({t->time, t->gate != 0, t->key, t->velocity, t->stackIndex});
        }
        return out;
    }
    // Tells whether a note started in the last block, not whether the gate is open now: a voice
    // that is still holding an older note gives false.
    bool gateOn(int32_t voice)
    {
        for (const Trigger& t : triggers(voice))
            if (t.on)
                return true;
        return false;
    }
    // Refers to the processor's own buffer, whose contents change with the next block.
    const AudioBuffer& signal(uint32_t type, int32_t voice)
    {
        return *static_cast<AudioOutport*>(x->getVoiceOutport(type, static_cast<uint32_t>(voice)))->buffer();
    }
    float at(uint32_t type, int32_t voice, int32_t frame) { return sampleAt(signal(type, voice), frame, 0); }
};

TEST(NoteVoiceExpander, TheFifthHeldNoteStealsTheOldestVoiceAReleasedOneFirst)
{
    for (const bool releaseOne : {false, true}) {
        ExpanderRig rig(8);
        // Eight voices with a soft limit of four: a fifth note makes one voice stop but can start
        // at once in a free voice, without waiting for the stolen one.
        rig.set(NoteVoiceExpanderProcessor::kRequestedVoices, 8);
        rig.set(NoteVoiceExpanderProcessor::kSoftVoiceLimit, 4);
        // The times are frames 0, 1, 2 and 3, so the voices differ in age and voice 0 is the
        // oldest.
        rig.block({on(0, 0, 60, 1.0f), on(256, 0, 61, 1.0f), on(512, 0, 62, 1.0f), on(768, 0, 63, 1.0f)});
        for (int32_t v = 0; v < 4; ++v)
            EXPECT_EQ(rig.x->voiceKey(v), 60 + v);
        if (releaseOne)
            rig.block({off(0, 0, 62, 0.5f)});
        rig.block({on(0, 0, 64, 1.0f)});
        ASSERT_EQ(rig.x->stops.size(), 1u) << releaseOne;
        // Each stop records the voice as its second value. Key 62 sits in voice 2, which is taken
        // once released although voices 0 and 1 are older.
        EXPECT_EQ(rig.x->stops[0].second, releaseOne ? 2 : 0) << releaseOne;
        EXPECT_TRUE(rig.gateOn(4)) << "the new note takes the first inactive voice";
        EXPECT_EQ(rig.x->voiceKey(4), 64);
    }
}

TEST(NoteVoiceExpander, StealingTheSameKeyIsSwitchable)
{
    for (const bool steal : {true, false}) {
        ExpanderRig rig(4);
        rig.set(NoteVoiceExpanderProcessor::kRequestedVoices, 4);
        rig.set(NoteVoiceExpanderProcessor::kSoftVoiceLimit, 4);
        rig.set(NoteVoiceExpanderProcessor::kStealSameKey, steal ? 1 : 0);
        rig.block({on(0, 0, 60, 1.0f)});
        rig.block({on(0, 0, 60, 0.8f)});
        // The new note goes to voice 1 in both cases; the setting decides just whether the old
        // voice with the same key is stopped or plays on.
        EXPECT_EQ(rig.x->states[0], steal ? TestVoices::stopping : TestVoices::playing) << steal;
        EXPECT_TRUE(rig.gateOn(1)) << steal;
        EXPECT_EQ(rig.x->voiceKey(1), 60);
    }
}

TEST(NoteVoiceExpander, TrueMonoWithoutRetriggerGlidesLegatoAndFallsBack)
{
    for (const int32_t mode :
         {NoteVoiceExpanderProcessor::retrigger_never, NoteVoiceExpanderProcessor::retrigger_always}) {
        // The number of requested voices is not set, so the expander stays in its mono mode, even
        // though there are two voices.
        ExpanderRig rig(2);
        rig.set(NoteVoiceExpanderProcessor::kRetriggerMode, mode);
        // The rate is the share of a glide done per sample: 1/480 takes 480 samples, which is 10
        // ms at 48000 Hz.
        rig.x->glideRate = 1.0f / 480.0f; // 10 ms
        rig.block({on(0, 0, 60, 1.0f)});
        EXPECT_EQ(rig.triggers(0), (std::vector<Trigger>{{0, true, 60, 127, 0}}));
        rig.block({on(0, 0, 64, 1.0f)});
        if (mode == NoteVoiceExpanderProcessor::retrigger_never) {
            EXPECT_TRUE(rig.triggers(0).empty()) << "legato: no new gate";
            EXPECT_GT(rig.at(1, 0, 0), 60.0f);
            EXPECT_LT(rig.at(1, 0, 0), 64.0f) << "the pitch glides";
        }
        // Four more blocks are 1024 frames, well over the 480 that the glide needs.
        for (int b = 0; b < 4; ++b)
            rig.block({});
        EXPECT_FLOAT_EQ(rig.at(1, 0, 0), 64.0f);
        // Key 60 has been held all along, so releasing 64 returns to it instead of ending the
        // voice.
        rig.block({off(0, 0, 64, 0.0f)});
        const std::vector<Trigger> fallBack = rig.triggers(0);
        if (mode == NoteVoiceExpanderProcessor::retrigger_never) {
            EXPECT_TRUE(fallBack.empty()) << "the fall-back glides without a gate";
            EXPECT_LT(rig.at(1, 0, 0), 64.0f);
        } else {
            // The note-off's velocity of 0.0 shows up as 1, and an off trigger carries key 0. The
            // second trigger repeats the velocity that key 60 was first played with.
            EXPECT_EQ(fallBack, (std::vector<Trigger>{{0, false, 0, 1, 0}, {0, true, 60, 127, 0}}));
        }
        EXPECT_TRUE(rig.x->voiceHasNote(0));
        for (int b = 0; b < 4; ++b)
            rig.block({});
        EXPECT_FLOAT_EQ(rig.at(1, 0, 255), 60.0f) << "back at the held key";
    }
}

TEST(NoteVoiceExpander, TheSustainPedalKeepsReleasedNotesUntilItIsUp)
{
    ExpanderRig rig(4);
    rig.set(NoteVoiceExpanderProcessor::kRequestedVoices, 4);
    rig.set(NoteVoiceExpanderProcessor::kSoftVoiceLimit, 4);
    // The pedal goes down before the note, so the note-off at time 20 gives no trigger and the
    // voice keeps its note.
    rig.block({wrapped(0, 0, 0x7f40b0), on(10, 0, 60, 1.0f), off(20, 0, 60, 0.0f)});
    EXPECT_EQ(rig.triggers(0), (std::vector<Trigger>{{10, true, 60, 127, 0}}));
    EXPECT_TRUE(rig.x->voiceHasNote(0));
    rig.block({wrapped(30, 0, 0x0040b0)});
    // The release happens at the pedal's time, 30, with a fixed velocity of 0.5 and not with that
    // of the held-back note-off. Here 63.5 is rounded up to 64.
    EXPECT_EQ(rig.triggers(0), (std::vector<Trigger>{{30, false, 0, 64, 0}})) << "velocity 0.5 is byte 64";
    EXPECT_FALSE(rig.x->voiceHasNote(0));
}

TEST(NoteVoiceExpander, StackingThreeStartsThreeVoicesAcrossTheStack)
{
    ExpanderRig rig(4);
    rig.set(NoteVoiceExpanderProcessor::kVoiceStacking, 3);
    rig.set(NoteVoiceExpanderProcessor::kRequestedVoices, 4);
    rig.set(NoteVoiceExpanderProcessor::kSoftVoiceLimit, 4);
    rig.block({on(0, 0, 60, 1.0f)});
    for (int32_t v = 0; v < 3; ++v) {
        EXPECT_TRUE(rig.gateOn(v)) << v;
        EXPECT_TRUE(rig.signal(10, v).isConstant());
        // The stack is spread evenly from -1 to 1, so three voices get -1, 0 and 1.
        EXPECT_FLOAT_EQ(rig.at(10, v, 0), -1.0f + static_cast<float>(v)) << v;
    }
    EXPECT_FALSE(rig.gateOn(3));
}

TEST(NoteVoiceExpander, PitchExpressionsRampFromFrameZeroOrStartAtTheirFrame)
{
    ExpanderRig rig(2);
    rig.block({on(0, 0, 60, 1.0f), expression(0, NoteEvent::TUNING_EXPRESSION, 0, 60, 2.0f, 960)});
    // A ramp of 960 samples moves by 1/961 of the distance per sample, and the first step is
    // already in frame 0. Frame 255 therefore has 256 steps.
    EXPECT_NEAR(rig.at(1, 0, 0), 60.0f + 2.0f / 961.0f, 1e-4f);
    EXPECT_NEAR(rig.at(1, 0, 255), 60.0f + 256.0f * 2.0f / 961.0f, 1e-3f);
    for (int b = 0; b < 3; ++b)
        rig.block({});
    // After four blocks, 1024 frames, all 960 steps are done. They end at 60 + 2 * 960 / 961,
    // about 0.002 short of the target, and this is where the value stays.
    EXPECT_NEAR(rig.at(1, 0, 255), 60.0f + 960.0f * 2.0f / 961.0f, 1e-3f) << "960 samples, then it rests";
    EXPECT_NEAR(rig.at(7, 0, 255), 960.0f * 2.0f / 961.0f, 1e-3f) << "the offset from the voice's key";

    ExpanderRig later(2);
    // Time 100 * 256 is frame 100. Without a ramp the pitch jumps there, leaving frame 99 at the
    // old value.
    later.block({on(0, 0, 60, 1.0f), expression(100 * 256, NoteEvent::TUNING_EXPRESSION, 0, 60, 1.0f, 0)});
    EXPECT_EQ(later.at(1, 0, 99), 60.0f);
    EXPECT_EQ(later.at(1, 0, 100), 61.0f);
}

TEST(NoteVoiceExpander, AtTheShortestGlideAFreeVoiceStartsAtItsKeyAndATakenOneGlidesWithin1ms)
{
    ExpanderRig rig(2);
    rig.x->setNoGlide(true);
    // One glide in 48 samples, which is 1 ms at 48000 Hz.
    rig.x->glideRate = 1.0f / (0.001f * 48000.0f);
    rig.block({on(0, 0, 48, 1.0f)});
    // A free voice has no earlier pitch to glide from, so the whole block rests on the key.
    EXPECT_TRUE(rig.signal(1, 0).isConstant());
    EXPECT_EQ(rig.at(1, 0, 0), 48.0f);
    rig.block({on(0, 0, 72, 1.0f)}); // true mono, retrigger on note-on: the voice is taken over
    EXPECT_LT(rig.at(1, 0, 0), 72.0f);
    // Frame 47 is the 48th sample, where the glide has to arrive exactly.
    EXPECT_EQ(rig.at(1, 0, 47), 72.0f);
}

TEST(NoteVoiceExpander, EachStackIndexOutportStartsCarriedOverAtZero)
{
    ExpanderRig rig(3);
    for (int32_t v = 0; v < 3; ++v) {
        // Read before a block has run: the initial event comes from building the processor, so
        // that a reader finds a value from the start.
        const auto* buffer = static_cast<const EventBufferBase*>(rig.x->getVoiceOutport(9, v)->resolveBuffer());
        ASSERT_EQ(buffer->getCount(), 1);
        EXPECT_EQ(buffer->timeAt(0), EventTime::kCarriedOver);
        EXPECT_EQ(static_cast<const IntEvent*>(buffer->at(0))->value, 0);
    }
}

TEST(NoteVoiceExpander, DropsKeysOutsideTheRangeAndCountsSegmentsPastTheRing)
{
    ExpanderRig rig(2);
    rig.block({on(0, 0, 130, 1.0f), on(1, 0, -1, 1.0f), off(2, 0, 130, 1.0f)});
    EXPECT_TRUE(rig.triggers(0).empty());
    EXPECT_TRUE(rig.triggers(1).empty());
    std::vector<Note> in = {on(0, 0, 60, 1.0f)};
    // Gives each frame from 1 to 70 its own pan value, frame / 100, so the value heard later tells
    // which segment was the last to be stored.
    for (int32_t frame = 1; frame <= 70; ++frame)
        in.push_back(expression(frame * 256, NoteEvent::PAN_EXPRESSION, 0, 60, static_cast<float>(frame) / 100.0f));
    rig.block(in);
    // Of 70 segments 63 are stored, and the other 7 are counted as dropped.
    EXPECT_EQ(rig.x->droppedSegments(), 7u) << "63 fit a ring of 64";
    // Frame 63 plays the last stored segment. Those for frames 64 to 70 are lost, so the value
    // stays at 0.63 to the end of the block.
    EXPECT_FLOAT_EQ(rig.at(4, 0, 63), 0.63f);
    EXPECT_FLOAT_EQ(rig.at(4, 0, 255), 0.63f) << "the dropped ones never arrive";
}

TEST(NoteVoiceExpander, RefusesADescriptionWithoutItsElevenOutputs)
{
    Harness h;
    // The inputs are right and just the eleventh output is missing, so the output count alone must
    // cause the refusal.
    const ProcessorDescription bad = describe<TestVoices>({12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 13});
    EXPECT_THROW(bad.creator->create(bad, VoiceInfo{4, 0}), std::invalid_argument);
}

TEST(NoteExpressionRamps, SetAndEmit)
{
    EventStorageReserve::shared().refill();
    EventBuffer<NoteEvent> out(16);
    NoteExpressionRamps slots[2];
    for (NoteExpressionRamps& s : slots)
        s.reset();

    // Addresses slot 1 of the two, at offset 0 and with no ramp, so the value is there at once.
    NoteExpressionRamps::setRamp(slots, NoteEvent::TIMBRE_EXPRESSION, 1, 0, 3.0f, 0);
    EXPECT_EQ(slots[1].ramp(NoteEvent::TIMBRE_EXPRESSION)->value, 3.0f);
    NoteExpressionRamps::emitChanges(slots, out, 31, 0, 2, 1, 60, false);
    EXPECT_EQ(out.getCount(), 0) << "a jump leaves nothing moving";

    NoteExpressionRamps::setRamp(slots, NoteEvent::TUNING_EXPRESSION, 0, 0, 1.0f, 3);
    const ParameterRamp& pitch = *slots[0].ramp(NoteEvent::TUNING_EXPRESSION);
    // A ramp over 3 samples is divided into 3 + 1 parts, the same rule as 1/961 for 960 samples,
    // so a distance of 1 gives steps of 0.25.
    EXPECT_EQ(pitch.increment, 0.25f);
    EXPECT_EQ(pitch.remaining, 3);
    NoteExpressionRamps::emitChanges(slots, out, 31, 512, 2, 0, 60, false);
    // The event carries the value reached so far, still 0, with the remaining 3 samples as its
    // ramp length.
    EXPECT_EQ(read(out), (std::vector<Note>{expression(512, NoteEvent::TUNING_EXPRESSION, 2, 60, 0.0f, 3)}));
    out.clear();
    NoteExpressionRamps::emitChanges(slots, out, 31, 512, 2, 0, 60, true);
    // With the last argument true the same value is sent with ramp length 0. The earlier call did
    // not use up the pending ramp, so there is still something to send.
    EXPECT_EQ(read(out), (std::vector<Note>{expression(512, NoteEvent::TUNING_EXPRESSION, 2, 60, 0.0f, 0)}));
    out.clear();
    // The mask has one bit per expression type, starting at type 2. 31 covers types 2 to 6, and 30
    // leaves out the lowest one, the tuning that is moving here.
    NoteExpressionRamps::emitChanges(slots, out, 30, 512, 2, 0, 60, false);
    EXPECT_EQ(out.getCount(), 0) << "type 2 is bit 0";

    NoteExpressionRamps::setRamp(slots, NoteEvent::PAN_EXPRESSION, 1, 100, 0.5f, 0);
    ParameterRamp& pan = *slots[1].ramp(NoteEvent::PAN_EXPRESSION);
    EXPECT_EQ(pan.value, 0.0f) << "an offset only queues";
    // Advancing up to offset 100 is what brings the queued segment into effect.
    pan.advance(0, 100);
    EXPECT_EQ(pan.value, 0.5f);
    NoteExpressionRamps::setRamp(slots, 7, 1, 0, 9.0f, 0); // not an expression: ignored
    // Type 7 lies just past the last expression type, and the volume still has the 1 that it rests
    // at after a reset.
    EXPECT_EQ(slots[1].ramp(NoteEvent::VOLUME_EXPRESSION)->value, 1.0f);
}

TEST(NoteExpressionRamps, AFullRingDropsTheNewSegmentAndCountsIt)
{
    NoteExpressionRamps slot;
    slot.reset();
    // Each segment has its own offset and value, so losing or overwriting a stored one would
    // change the result. The ring takes 63, and the 64th is refused.
    for (int32_t i = 1; i <= 64; ++i)
        slot.set(NoteEvent::PRESSURE_EXPRESSION, i, static_cast<float>(i) / 64.0f, 0);
    EXPECT_EQ(slot.droppedSegments, 1u);
    ParameterRamp& pressure = *slot.ramp(NoteEvent::PRESSURE_EXPRESSION);
    pressure.advance(0, 200);
    // The value ends at the 63rd segment: the refused one neither arrived nor pushed out an older
    // one.
    EXPECT_FLOAT_EQ(pressure.value, 63.0f / 64.0f) << "the pending ones are intact";
}

} // namespace
