// The note generator, note trigger and note range filter atoms through the
// atom bench, and the processors that the note and pitch atoms name.
#include "engine/model/common_atoms/notes/NoteGeneratorAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteRangeFilterAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteTriggerAtomProcessor.h"
#include "engine/model/common_atoms/notes/PitchAtomProcessors.h"
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtomProcessor.h"
#include "engine/model/common_atoms/tests/PitchNoteEvents.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/DiatonicNoteTransposeAtomClass.h"
#include "zorva_common_atoms/NoteGeneratorAtomClass.h"
#include "zorva_common_atoms/NotePitchAtomClass.h"
#include "zorva_common_atoms/NoteRangeFilterAtomClass.h"
#include "zorva_common_atoms/NoteTriggerAtomClass.h"
#include "zorva_common_atoms/PitchBendInputAtomClass.h"
#include "zorva_common_atoms/PitchClassMappingAtomClass.h"
#include "zorva_common_atoms/VibratoDelaytimeModulationAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using pitch_note_tests::NoteAt;
using pitch_note_tests::noteRecords;
using pitch_note_tests::notes;
namespace ca = zrv::common_atoms;

// Port type numbers, as given to DescriptionBuilder and to AtomBench::events. A plain 0 in the
// descriptions below is the audio type: the generator's third input is declared with in(0) and fed
// from bench.audio(1).
constexpr uint32_t kNote = 12;
constexpr uint32_t kInt = 13;
constexpr uint32_t kBool = 25;
constexpr int32_t kOn = NoteEvent::NOTE_ON;
constexpr int32_t kOff = NoteEvent::NOTE_OFF;

// The processor is given as text, so the strings here must follow the full namespace and class
// name; a renamed class is not caught by the compiler in this table.
TEST(NoteAndPitchAtoms, EachNamesItsProcessorAndIsPolyphonic)
{
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getNoteGeneratorAtomClass(), "zrv::common_atoms::NoteGeneratorAtomProcessor"},
        {commonAtoms()->getNoteTriggerAtomClass(), "zrv::common_atoms::NoteTriggerAtomProcessor"},
        {commonAtoms()->getNoteRangeFilterAtomClass(), "zrv::common_atoms::NoteRangeFilterAtomProcessor"},
        {commonAtoms()->getPitchBendInputAtomClass(), "zrv::common_atoms::PitchBendInputProcessor"},
        {commonAtoms()->getDiatonicNoteTransposeAtomClass(), "zrv::common_atoms::DiatonicNoteTransposeAtomProcessor"},
        {commonAtoms()->getNotePitchAtomClass(), "zrv::common_atoms::NotePitchAtomProcessor"},
        {commonAtoms()->getPitchClassMappingAtomClass(), "zrv::common_atoms::PitchClassMappingAtomProcessor"},
        {commonAtoms()->getVibratoDelaytimeModulationAtomClass(),
         "zrv::common_atoms::VibratoDelaytimeModulationAtomProcessor"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
        // The class name is streamed because a failure inside the loop would not otherwise tell
        // which row it came from.
        EXPECT_TRUE(makeAtom<zrv::core::Atom>(c.cls)->isPolyphonic()) << c.cls->getName().toStdString();
    }
}

// Descriptions whose ports do not fit get the silent processor, which
// writes nothing and reads nothing.
TEST(NoteAndPitchAtoms, DescriptionsThatDoNotFitGetTheSilentProcessor)
{
    AtomBench bench(32);
    // Held as base pointers: makeWith may hand back a different processor from the one asked for,
    // and the dynamic_cast below has to find out which.
    std::vector<std::unique_ptr<Processor>> refused;
    // Gate and key but no audio velocity input, which GeneratorRig supplies as its third port.
    refused.push_back(DescriptionBuilder().in(kBool).in(kInt).out(kNote).makeWith<ca::NoteGeneratorAtomProcessor>());
    // The port count is right, but the third input is audio where the filter takes an integer
    // bound. The next description has the right types and one bound in place of four.
    refused.push_back(DescriptionBuilder()
                          .in(kNote)
                          .in(kInt)
                          .in(0)
                          .in(kInt)
                          .in(kInt)
                          .out(kNote)
                          .makeWith<ca::NoteRangeFilterAtomProcessor>());
    refused.push_back(DescriptionBuilder().in(kNote).in(kInt).out(kNote).makeWith<ca::NoteRangeFilterAtomProcessor>());
    refused.push_back(DescriptionBuilder().in(kNote).out(0).makeWith<ca::PitchBendInputProcessor>());
    refused.push_back(DescriptionBuilder()
                          .in(kNote)
                          .in(kInt)
                          .in(0, 6)
                          .in(kInt)
                          .in(kInt)
                          .out(kNote)
                          .makeWith<ca::DiatonicNoteTransposeAtomProcessor>());
    refused.push_back(DescriptionBuilder().in(kNote).in(kInt).out(kNote).makeWith<ca::NotePitchAtomProcessor>());
    refused.push_back(
        DescriptionBuilder().in(kNote).in(kInt, 13).in(0).out(kNote).makeWith<ca::PitchClassMappingAtomProcessor>());
    refused.push_back(DescriptionBuilder().in(0).out(0).makeWith<ca::VibratoDelaytimeModulationAtomProcessor>());
    // A null pointer also fails here, since dynamic_cast of null gives null; a refused description
    // must still yield a processor that can be run.
    for (const auto& p : refused)
        EXPECT_NE(dynamic_cast<SilentProcessor*>(p.get()), nullptr);
}

// ---- note generator

struct GeneratorRig {
    // Declared first because the outports below are made from it, and members are initialised in
    // declaration order. It is also destroyed last, after the processor connected to its ports.
    AtomBench bench{64};
    // The order of the in() calls fixes the port indexes that the constructor connects: 0 is the
    // gate, 1 the key, 2 the velocity.
    std::unique_ptr<ca::NoteGeneratorAtomProcessor> p =
        DescriptionBuilder().in(kBool).in(kInt).in(0).out(kNote).make<ca::NoteGeneratorAtomProcessor>();
    EventOutport& gate = bench.events(kBool);
    EventOutport& key = bench.events(kInt);
    AudioOutport& velocity = bench.audio(1);

    GeneratorRig()
    {
        bench.connect(*p, 0, gate);
        bench.connect(*p, 1, key);
        bench.connect(*p, 2, velocity);
    }
    // Does not begin a block. A test that runs twice calls beginBlock itself before it pushes the
    // second block's events.
    std::vector<NoteAt> run()
    {
        bench.run(*p);
        return notes(p->getOutport(0));
    }
};

// The second true at frame 5 and the second false at frame 11 leave no trace, so four gate events
// give two notes events. The note-off carries 0.5 whatever the velocity input holds, here 0.75.
TEST(NoteGenerator, AGateOpensOneNoteAndClosesItRepeatsChangeNothing)
{
    GeneratorRig rig;
    pushInt(rig.key, at(0), 64);
    setConstant(rig.velocity, {0.75f});
    pushBool(rig.gate, at(3), true);
    pushBool(rig.gate, at(5), true);
    pushBool(rig.gate, at(9), false);
    pushBool(rig.gate, at(11), false);
    EXPECT_EQ(rig.run(), (std::vector<NoteAt>{{3, kOn, 64, 0.75f}, {9, kOff, 64, 0.5f}}));
    // -1 means that no note is sounding.
    EXPECT_EQ(rig.p->playingKey(), -1);
    // Checks the fields that NoteAt does not hold, on the note-on and the note-off alike.
    for (const NoteEvent& e : noteRecords(rig.p->getOutport(0))) {
        // Copies: the record is packed.
        const int32_t noteId = e.noteId;
        const uint64_t midi = e.midiMessage;
        const int16_t marker = e.marker;
        EXPECT_EQ(noteId, 0);
        EXPECT_EQ(midi, 0u);
        EXPECT_EQ(marker, 1);
    }
}

// Key 130 is folded to its low seven bits: 130 - 128 = 2. The velocity has no such limit and goes
// out as 1.5.
TEST(NoteGenerator, KeysAreFoldedToSevenBitsAndTheSoundingKeyHoldsUntilTheGateCloses)
{
    GeneratorRig rig;
    pushInt(rig.key, at(0), 130);
    setConstant(rig.velocity, {1.5f}); // not clamped
    pushBool(rig.gate, at(1), true);
    EXPECT_EQ(rig.run(), (std::vector<NoteAt>{{1, kOn, 2, 1.5f}}));
    // The note is still open at the end of the block, so the processor must carry its key into the
    // next one.
    EXPECT_EQ(rig.p->playingKey(), 2);

    // The key moves while the gate stays open; the carried-over gate event
    // starts nothing.
    rig.bench.beginBlock();
    pushInt(rig.key, at(0), 70);
    EXPECT_TRUE(rig.run().empty());
    rig.bench.beginBlock();
    // The note-off names key 2, the key the note began with, although the input has been at 70
    // since the block before. Using the current key would leave 2 sounding. The gate that opens at
    // frame 6 then picks up 70.
    pushBool(rig.gate, at(4), false);
    pushBool(rig.gate, at(6), true);
    EXPECT_EQ(rig.run(), (std::vector<NoteAt>{{4, kOff, 2, 0.5f}, {6, kOn, 70, 1.5f}}));
}

TEST(NoteGenerator, AClosedGateFirstWritesNothingAndKeySixtyStandsInForAMissingKey)
{
    // No key is pushed and no velocity is set in this test, though both ports are connected.
    GeneratorRig rig;
    pushBool(rig.gate, at(2), false);
    EXPECT_TRUE(rig.run().empty());
    rig.bench.beginBlock();
    pushBool(rig.gate, at(7), true);
    const std::vector<NoteAt> out = rig.run();
    // An ASSERT, since out[0] is read next and an empty list would be out of bounds.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, ca::NoteGeneratorAtomProcessor::kDefaultKey);
    // A velocity of zero does not hold the note back: the gate alone decides whether a note-on is
    // written.
    EXPECT_EQ(out[0].value, 0.0f) << "a silent velocity input";
}

// ---- note trigger

TEST(NoteTrigger, EveryNoteOnGivesATriggerOtherEventsNone)
{
    // Long enough for the second half, which places one note on each of the frames 0 to 199.
    AtomBench bench(256);
    ca::NoteTriggerAtomProcessor p;
    EventOutport& in = bench.events(kNote);
    bench.connect(p, 0, in);
    pushNote(in, noteOn(at(10), 60, 0.8f));
    pushNote(in, noteExpression(at(15), NoteEvent::TUNING_EXPRESSION, 60, 1.0f));
    pushNote(in, noteOff(at(20), 60));
    pushNote(in, noteOn(at(30), 61, 0.0f)); // whatever the velocity
    bench.run(p);
    // Compared as encoded event times, hence at(10) and not 10 as in the NoteAt lists.
    EXPECT_EQ(times(p.getOutport(0)), (std::vector<int32_t>{at(10), at(30)}));

    // More than the first 32: the buffer grows, nothing is lost.
    bench.beginBlock();
    // Empties the source so that the count below covers the 200 new note-ons and nothing from the
    // first block.
    static_cast<EventBufferBase*>(in.buffer())->clear();
    for (int32_t k = 0; k < 200; ++k)
        pushNote(in, noteOn(at(k), k % 128, 0.5f));
    bench.run(p);
    EXPECT_EQ(times(p.getOutport(0)).size(), 200u);
}

// ---- note range filter

struct RangeRig {
    AtomBench bench{64};
    std::unique_ptr<ca::NoteRangeFilterAtomProcessor> p =
        DescriptionBuilder().in(kNote).in(kInt, 4).out(kNote).make<ca::NoteRangeFilterAtomProcessor>();
    EventOutport& in = bench.events(kNote);
    // In port order: lowest key, highest key, lowest velocity, highest velocity. Bound i goes to
    // port i + 1, because port 0 takes the notes.
    EventOutport* bounds[4] = {&bench.events(kInt), &bench.events(kInt), &bench.events(kInt), &bench.events(kInt)};

    RangeRig()
    {
        bench.connect(*p, 0, in);
        for (uint32_t i = 0; i < 4; ++i)
            bench.connect(*p, i + 1, *bounds[i]);
    }
    // The bounds are pushed at frame 0, so they are in force for notes at that frame or later in
    // the block.
    void set(int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh)
    {
        const int32_t values[4] = {keyLow, keyHigh, velocityLow, velocityHigh};
        for (uint32_t i = 0; i < 4; ++i)
            pushInt(*bounds[i], at(0), values[i]);
    }
    // Leaves the rig in a fresh block with an empty note source, so that the next set() and
    // pushNote() calls belong to the next run. The output is read after beginBlock, which must
    // therefore leave the processor's own outport as it was.
    std::vector<NoteAt> run()
    {
        bench.run(*p);
        bench.beginBlock();
        static_cast<EventBufferBase*>(in.buffer())->clear();
        return notes(p->getOutport(0));
    }
};

// Key 72 equals the upper bound and passes, so the bounds are inclusive. Keys 73 and 59 are
// dropped, and the pressure and the note-off of 73 go with them: a receiver never sees the end of
// a note it was not given.
TEST(NoteRangeFilter, KeysPassInsideTheBoundsAndDroppedNotesLoseTheirNoteOffs)
{
    RangeRig rig;
    rig.set(60, 72, 0, 127);
    pushNote(rig.in, noteOn(at(1), 72, 0.5f));
    pushNote(rig.in, noteOn(at(2), 73, 0.5f));
    pushNote(rig.in, noteOn(at(3), 59, 0.5f));
    pushNote(rig.in, noteExpression(at(4), NoteEvent::PRESSURE_EXPRESSION, 73, 0.5f));
    pushNote(rig.in, noteOff(at(5), 73));
    pushNote(rig.in, noteOff(at(6), 72));
    EXPECT_EQ(rig.run(), (std::vector<NoteAt>{{1, kOn, 72, 0.5f}, {6, kOff, 72, 0.0f}}));
}

TEST(NoteRangeFilter, VelocitiesCompareAsTruncatedStepsOf127)
{
    struct Case {
        float velocity;
        int32_t low, high;
        bool passes;
    };
    const Case cases[] = {
        {0.5f, 63, 127, true},                           // 63.5 -> 63
        {0.49f, 63, 127, false},                         // 62.23 -> 62
        {1.0f, 0, 126, false},   {2.0f, 127, 127, true}, // held to 127
        {-1.0f, 0, 0, true},                             // held to 0
        {0.0f, 1, 127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        // A new rig for each row, so that no held note or earlier bound reaches the next one.
        RangeRig rig;
        rig.set(0, 127, c.low, c.high);
        pushNote(rig.in, noteOn(at(1), 60, c.velocity));
        EXPECT_EQ(rig.run().size(), c.passes ? 1u : 0u);
    }
}

// Crossed bounds are an empty range and are not swapped. The loop covers the whole key range, two
// keys to a frame, and includes 60 to 72, which would pass if they were.
TEST(NoteRangeFilter, AHighBoundBelowTheLowDropsEveryNoteOn)
{
    RangeRig rig;
    rig.set(72, 60, 0, 127);
    for (int32_t key = 0; key < 128; ++key)
        pushNote(rig.in, noteOn(at(key % 64), key, 0.5f));
    EXPECT_TRUE(rig.run().empty());
    // The same for velocity: 0.5 is step 63, which lies between 20 and 100 and would pass with the
    // bounds swapped.
    rig.set(0, 127, 100, 20);
    pushNote(rig.in, noteOn(at(1), 60, 0.5f));
    EXPECT_TRUE(rig.run().empty());
}

TEST(NoteRangeFilter, APassedNoteEndsAfterTheBoundsMoveAndMissingBoundsPassAll)
{
    RangeRig rig;
    rig.set(60, 72, 0, 127);
    pushNote(rig.in, noteOn(at(1), 64, 0.5f));
    EXPECT_EQ(rig.run().size(), 1u);
    // Key 64 is now outside the range. Its expression and note-off still pass because the filter
    // goes by the notes it has let through, while the new note-on at frame 4 is judged by the new
    // bounds and dropped.
    rig.set(0, 10, 0, 127);
    pushNote(rig.in, noteExpression(at(2), NoteEvent::TIMBRE_EXPRESSION, 64, 0.25f));
    pushNote(rig.in, noteOff(at(3), 64));
    pushNote(rig.in, noteOn(at(4), 64, 0.5f));
    EXPECT_EQ(rig.run(), (std::vector<NoteAt>{{2, NoteEvent::TIMBRE_EXPRESSION, 64, 0.25f}, {3, kOff, 64, 0.0f}}));
    // The note-off removed the held note, and the dropped note-on must not have added one.
    EXPECT_TRUE(rig.p->activeNotes().empty());

    // Unconnected bounds are the whole range.
    AtomBench bench(32);
    auto lone = DescriptionBuilder().in(kNote).in(kInt, 4).out(kNote).make<ca::NoteRangeFilterAtomProcessor>();
    EventOutport& in = bench.events(kNote);
    bench.connect(*lone, 0, in);
    // Ready with the note input alone connected; the four bounds are optional.
    ASSERT_TRUE(lone->isReady());
    // The two corners of the range, lowest key with lowest velocity and highest with highest.
    pushNote(in, noteOn(at(1), 0, 0.0f));
    pushNote(in, noteOn(at(2), 127, 1.0f));
    bench.run(*lone);
    EXPECT_EQ(notes(lone->getOutport(0)).size(), 2u);
}

TEST(NoteRangeFilter, ChokesAndWrappedMidiPass)
{
    RangeRig rig;
    rig.set(60, 60, 0, 127);
    // Key 200 is outside the bounds, as is key 10 of the choke below, and neither belongs to a
    // held note, so these events pass by their type alone.
    NoteEvent midi(at(1), 0, 200, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    midi.midiMessage = 0x7F40B0;
    pushNote(rig.in, midi);
    pushNote(rig.in, noteExpression(at(2), NoteEvent::CHOKE, 10, 0.0f));
    const std::vector<NoteAt> out = rig.run();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, NoteEvent::WRAPPED_MIDI_EVENT);
    EXPECT_EQ(out[1].type, NoteEvent::CHOKE);
}

} // namespace
