// The pitch atoms' processors through the atom bench: the pitch-bend
// input's targets and smoothing, the diatonic transposer's scales, modes
// and round trips, the note pitch atom's shifts and tunings, and the
// pitch-class mapper's directions and its keys kept inside 0 .. 127.
#include "engine/model/common_atoms/notes/PitchAtomProcessors.h"
#include "engine/model/common_atoms/notes/PitchBendInputAtom.h"
#include "engine/model/common_atoms/tests/PitchNoteEvents.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "zorva_common_atoms/PitchBendInputAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace atom_bench;
using pitch_note_tests::NoteAt;
using pitch_note_tests::notes;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Plays short event lists through one processor at a time and compares the emitted notes, or the
// bend signal, with expected values. The bend tests use a rig of their own; the three note
// processors share FilterRig, whose play() pushes notes, runs one block and returns what came out.
// Derived rigs add the control ports and connect them in the processor's port order. Sounding
// notes and control values live on in the processor between calls, so consecutive play() calls in
// a test form one continuous performance.
constexpr uint32_t kMidi = 11;
constexpr uint32_t kNote = 12;
constexpr uint32_t kInt = 13;
constexpr int32_t kOn = NoteEvent::NOTE_ON;
constexpr int32_t kOff = NoteEvent::NOTE_OFF;
constexpr int32_t kTuning = NoteEvent::TUNING_EXPRESSION;

// ---- pitch-bend input

struct BendRig {
    // Declared before the processor and the port reference, because the port comes from it and it
    // has to outlive both.
    AtomBench bench{256};
    std::unique_ptr<ca::PitchBendInputProcessor> p;
    EventOutport& midi = bench.events(kMidi);

    explicit BendRig(zrv::core::Atom* atom = nullptr, uint32_t channels = 1)
    {
        p = DescriptionBuilder().in(kMidi).out(audioCode(channels)).atom(atom).make<ca::PitchBendInputProcessor>();
        bench.connect(*p, 0, midi);
    }
    const AudioBuffer& run()
    {
        bench.run(*p);
        // Drops the events just consumed, so the same bend is not sent again in the next block.
        static_cast<EventBufferBase*>(midi.buffer())->clear();
        return *resolve(p->getOutport(0));
    }
    // Blocks until the bend settles (at most a second).
    const AudioBuffer& settle()
    {
        // Two hundred blocks are 51200 frames. The limit keeps a smoother that never settles from
        // hanging the test; the checks after it then fail instead.
        for (int b = 0; b < 200 && !p->smoother().isSettled(); ++b)
            run();
        // The block in which the bend settles may still contain part of the glide, so one more is
        // run to get a constant one.
        return run();
    }
};

TEST(PitchBendInput, BendsOnMidiChannelOneScaleWithTheRange)
{
    struct Case {
        uint8_t status, data1, data2;
        float target; // in ranges
    };
    // The two data bytes form a 14-bit number with its centre at 8192: 0x7F, 0x7F is 16383, so the
    // target is 8191 / 8192 of the range. Full up therefore stops just short of the range, while
    // 0, 0 reaches exactly -1.
    const Case cases[] = {
        {0xE0, 0x00, 0x40, 0.0f},  {0xE0, 0x7F, 0x7F, 8191.0f / 8192.0f},
        {0xE0, 0x00, 0x00, -1.0f}, {0xE0, 0x01, 0x40, 1.0f / 8192.0f},
        {0xE1, 0x7F, 0x7F, 0.0f}, // MIDI channel 2
        {0xB0, 0x7F, 0x7F, 0.0f}, // a controller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.status} << " " << int{c.data1} << " " << int{c.data2});
        BendRig rig;
        pushMidi(rig.midi, at(3), c.status, c.data1, c.data2);
        rig.run();
        // The target jumps as soon as the event is processed, while the output follows it through
        // the smoother; that is why the two are checked separately.
        EXPECT_EQ(rig.p->smoother().target, c.target * ca::PitchBendInputProcessor::kDefaultRange);
        const AudioBuffer& out = rig.settle();
        EXPECT_TRUE(out.isConstant());
        EXPECT_EQ(sampleAt(out, 0, 0), c.target * ca::PitchBendInputProcessor::kDefaultRange);
    }
}

TEST(PitchBendInput, TheLastBendOfABlockWinsAndTheOutputGlidesToIt)
{
    BendRig rig;
    EXPECT_TRUE(rig.run().isConstant()) << "at rest: a constant zero";
    EXPECT_EQ(sampleAt(*resolve(rig.p->getOutport(0)), 0, 0), 0.0f);
    // The first bend goes fully down and the second halfway up. Only the second may count, so the
    // output must rise from its first sample and never dip.
    pushMidi(rig.midi, at(1), 0xE0, 0x00, 0x00);
    pushMidi(rig.midi, at(9), 0xE0, 0x00, 0x60); // 0x3000: +0.5 range
    const AudioBuffer& out = rig.run();
    // Half the range is 1.0, so the default range is 2.
    EXPECT_EQ(rig.p->smoother().target, 1.0f);
    ASSERT_FALSE(out.isConstant());
    const std::vector<float> first = channel(out, 0, 256);
    EXPECT_GT(first.front(), 0.0f);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_GE(first[i], first[i - 1]) << i;
    // One block is too short to arrive, which shows that the bend is smoothed and not applied at
    // once.
    EXPECT_LT(first.back(), 1.0f);
    EXPECT_EQ(sampleAt(rig.settle(), 0, 0), 1.0f);
}

TEST(PitchBendInput, TheRangeComesFromTheAtomAndEveryChannelCarriesTheBend)
{
    SmartPtr<ca::PitchBendInputAtom> atom =
        makeAtom<ca::PitchBendInputAtom>(commonAtoms()->getPitchBendInputAtomClass());
    // Set before the processor is built, because the rig hands over the atom at construction and
    // the range is checked right after it.
    atom->applyRange(12.0f);
    BendRig rig(atom.get(), 2);
    EXPECT_EQ(rig.p->range(), 12.0f);
    pushMidi(rig.midi, at(0), 0xE0, 0x00, 0x00);
    const AudioBuffer& out = rig.run();
    EXPECT_EQ(rig.p->smoother().target, -12.0f);
    ASSERT_FALSE(out.isConstant());
    for (int32_t j = 0; j < 256; ++j)
        ASSERT_EQ(sampleAt(out, j, 0), sampleAt(out, j, 1)) << j;
    EXPECT_LT(sampleAt(out, 255, 1), sampleAt(out, 0, 1));
    const AudioBuffer& settled = rig.settle();
    EXPECT_TRUE(settled.isConstant());
    EXPECT_EQ(sampleAt(settled, 0, 1), -12.0f);

    // Oversampled, the smoother runs at the oversampled rate.
    AtomBench bench(64);
    auto twice = DescriptionBuilder().in(kMidi).out(0).shift(1).make<ca::PitchBendInputProcessor>();
    // A shift of 1 doubles the 48000 rate. A smoother left at the base rate would glide twice as
    // fast as intended.
    EXPECT_EQ(twice->smoother().rate, 96000.0f);

    // An infinite range would turn the smoother's target into infinity or NaN, so the default
    // takes its place.
    atom->applyRange(std::numeric_limits<float>::infinity());
    BendRig infinite(atom.get());
    EXPECT_EQ(infinite.p->range(), ca::PitchBendInputProcessor::kDefaultRange);
}

// ---- note filters

// A note filter on the bench: notes in, int inputs, audio inputs.
struct FilterRig {
    AtomBench bench{64};
    std::unique_ptr<Processor> p;
    EventOutport& in = bench.events(kNote);

    // Runs one block on the given events. Their times must lie within the 64-frame block and come
    // in order. Notes left on keep sounding into the next call, which several tests rely on.
    std::vector<NoteAt> play(const std::vector<NoteEvent>& events)
    {
        for (const NoteEvent& e : events)
            pushNote(in, e);
        bench.run(*p);
        bench.beginBlock();
        // Empties the note input so that the next call starts with its own events only.
        static_cast<EventBufferBase*>(in.buffer())->clear();
        return notes(p->getOutport(0));
    }
    // The key a lone note-on goes out on (ended at once), or none.
    std::optional<int32_t> keyOf(int32_t key)
    {
        // The note starts and ends within one block, so nothing is left sounding and calls do not
        // influence one another.
        const std::vector<NoteAt> out = play({noteOn(at(1), key, 0.5f), noteOff(at(2), key)});
        if (out.empty())
            return std::nullopt;
        EXPECT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].type, kOn);
        // Both events must agree on the new key; otherwise the note that was started would never
        // be ended.
        EXPECT_EQ(out.back().key, out[0].key) << "the note-off follows";
        return out[0].key;
    }
};

// The steps between neighbouring degrees, adding up to 12. From root 0 the scale is 0, 2, 4, 5, 7,
// 9, 11.
constexpr std::array<int32_t, 7> kMajor{2, 2, 1, 2, 2, 2, 1};

// Notes, the root, seven steps, the handling and the transposition.
DescriptionBuilder diatonicPorts() { return DescriptionBuilder().in(kNote).in(kInt).in(0, 7).in(kInt, 2).out(kNote); }

struct DiatonicRig : FilterRig {
    EventOutport& root = bench.events(kInt);
    std::array<AudioOutport*, 7> steps{};
    EventOutport& handling = bench.events(kInt);
    EventOutport& transposition = bench.events(kInt);

    DiatonicRig(int32_t rootKey, const std::array<int32_t, 7>& scale, int32_t mode, int32_t degrees)
    {
        p = diatonicPorts().makeWith<ca::DiatonicNoteTransposeAtomProcessor>();
        EXPECT_NE(dynamic_cast<ca::DiatonicNoteTransposeAtomProcessor*>(p.get()), nullptr);
        bench.connect(*p, 0, in);
        bench.connect(*p, 1, root);
        for (uint32_t i = 0; i < 7; ++i) {
            steps[i] = &bench.audio(1);
            // The steps take ports 2 to 8, between the root at 1 and the handling at 9.
            bench.connect(*p, 2 + i, *steps[i]);
        }
        bench.connect(*p, 9, handling);
        bench.connect(*p, 10, transposition);
        set(rootKey, scale, mode, degrees);
    }
    void set(int32_t rootKey, const std::array<int32_t, 7>& scale, int32_t mode, int32_t degrees)
    {
        pushInt(root, at(0), rootKey);
        for (uint32_t i = 0; i < 7; ++i)
            setConstant(*steps[i], {static_cast<float>(scale[i]) + 0.75f}); // truncated
        pushInt(handling, at(0), mode);
        pushInt(transposition, at(0), degrees);
    }
};

TEST(DiatonicTranspose, CMajorUpOneDegree)
{
    DiatonicRig rig(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, 1);
    // One degree is one or two semitones here: E to F is one, C to D two. Key 127 is a G and would
    // go to 129, so it comes back an octave lower as 117.
    const std::pair<int32_t, int32_t> cases[] = {{64, 65}, {71, 72}, {60, 62}, {65, 67}, {0, 2}, {127, 117}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(rig.keyOf(key), expected) << key;
    EXPECT_EQ(rig.keyOf(61), std::nullopt) << "out of the scale, dropped";
}

TEST(DiatonicTranspose, OutOfScaleKeysAreDroppedPassedOrMoved)
{
    struct Case {
        int32_t mode, degrees, key;
        std::optional<int32_t> expected;
    };
    // C# and F# each lie a semitone from both neighbours, yet C# moves up and F# down, so the move
    // has no single direction. A moved key is then transposed, but a passed key is not, as 61 with
    // three degrees shows.
    const Case cases[] = {
        {ca::DiatonicNoteTransposeAtomProcessor::kMove, 0, 61, 62}, // C#4 -> D4
        {ca::DiatonicNoteTransposeAtomProcessor::kMove, 0, 66, 65}, // F# -> F
        {ca::DiatonicNoteTransposeAtomProcessor::kMove, 0, 70, 71}, // A# -> B
        {ca::DiatonicNoteTransposeAtomProcessor::kMove, 1, 61, 64}, // D, then up to E
        {ca::DiatonicNoteTransposeAtomProcessor::kPass, 3, 61, 61},
        {7, 3, 63, 63}, // an unknown mode passes
        {ca::DiatonicNoteTransposeAtomProcessor::kDrop, 0, 68, std::nullopt},
        {ca::DiatonicNoteTransposeAtomProcessor::kMove, 0, 64, 64}, // in the scale: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " T " << c.degrees << " key " << c.key);
        DiatonicRig rig(0, kMajor, c.mode, c.degrees);
        EXPECT_EQ(rig.keyOf(c.key), c.expected);
    }
}

// T degrees up and then T down lead back to every key of the scale, in every
// mode of the major scale and in harmonic minor, from every root.
TEST(DiatonicTranspose, UpThenDownReturnsEveryKeyOfTheScale)
{
    std::vector<std::array<int32_t, 7>> scales;
    for (uint32_t r = 0; r < 7; ++r) {
        std::array<int32_t, 7> mode{};
        // Rotating the steps by r gives the mode on degree r: r = 5 gives 2, 1, 2, 2, 1, 2, 2, the
        // natural minor. The sum stays 12.
        for (uint32_t i = 0; i < 7; ++i)
            mode[i] = kMajor[(i + r) % 7];
        scales.push_back(mode);
    }
    scales.push_back({2, 1, 2, 2, 1, 3, 1});
    for (const auto& scale : scales)
        for (int32_t root : {0, 5, 11, -3, 26})
            for (int32_t t : {1, 2, 4, 6, 7, 9}) {
                SCOPED_TRACE(testing::Message() << "root " << root << " steps " << scale[0] << scale[1] << scale[2]
                                                << scale[3] << scale[4] << scale[5] << scale[6] << " T " << t);
                DiatonicRig up(root, scale, ca::DiatonicNoteTransposeAtomProcessor::kDrop, t);
                DiatonicRig down(root, scale, ca::DiatonicNoteTransposeAtomProcessor::kDrop, -t);
                int32_t inScale = 0;
                // Nine degrees are at most 16 semitones in these scales, so key 103 reaches 119 at
                // most. No key folds, which would break both the comparison and the way back.
                for (int32_t key = 24; key < 104; ++key) {
                    const std::optional<int32_t> raised = up.keyOf(key);
                    if (!raised)
                        continue;
                    ++inScale;
                    EXPECT_GT(*raised, key);
                    EXPECT_EQ(down.keyOf(*raised), key);
                }
                // Eighty keys are six octaves with 42 scale keys, plus eight keys that hold at
                // least three more. The count keeps the loop from passing when every key is
                // dropped.
                EXPECT_GE(inScale, 45) << "seven keys in every twelve";
            }
}

TEST(DiatonicTranspose, KeysBeyondTheRangeFoldOnceOrAreDropped)
{
    // Fourteen degrees of a seven-step scale are 24 semitones.
    DiatonicRig rig(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, 14); // two octaves up
    EXPECT_EQ(rig.keyOf(100), 124);
    EXPECT_EQ(rig.keyOf(105), 117);          // 129 - 12
    EXPECT_EQ(rig.keyOf(120), std::nullopt); // 144 - 12 is still too high
    rig.set(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, -14);
    EXPECT_EQ(rig.keyOf(26), 2);
    // Key 11 goes to -13, and a single octave brings it only to -1, so it is dropped.
    EXPECT_EQ(rig.keyOf(11), std::nullopt); // -13 + 12
    // Huge transpositions end at once.
    rig.set(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(rig.keyOf(60), std::nullopt);
    // The smallest int32 has no positive counterpart, so it covers a case that the largest one
    // does not.
    rig.set(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(rig.keyOf(60), std::nullopt);
}

TEST(DiatonicTranspose, NoteOffsFollowTheKeyANoteWentOutOn)
{
    DiatonicRig rig(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, 2);
    // E is raised by two degrees to G, 67, and the note is left sounding for the next call.
    EXPECT_EQ(rig.play({noteOn(at(1), 64, 0.5f)}), (std::vector<NoteAt>{{1, kOn, 64 + 3, 0.5f}}));
    // With no transposition, key 64 on its own would now go out as 64. The running note must still
    // get its expression and its end on 67, or it would hang at the receiver.
    rig.set(0, kMajor, ca::DiatonicNoteTransposeAtomProcessor::kDrop, 0);
    EXPECT_EQ(rig.play({noteExpression(at(2), NoteEvent::VOLUME_EXPRESSION, 64, 2.0f), noteOff(at(3), 64)}),
              (std::vector<NoteAt>{{2, NoteEvent::VOLUME_EXPRESSION, 67, 2.0f}, {3, kOff, 67, 0.0f}}));
}

TEST(DiatonicTranspose, UnconnectedInputsReadTheirNeutralValues)
{
    AtomBench bench(32);
    auto p = diatonicPorts().make<ca::DiatonicNoteTransposeAtomProcessor>();
    EventOutport& in = bench.events(kNote);
    bench.connect(*p, 0, in);
    ASSERT_TRUE(p->isReady());
    // Every step 0: only the root's class is in the scale; others pass.
    pushNote(in, noteOn(at(1), 61, 0.5f));
    pushNote(in, noteOn(at(2), 72, 0.5f));
    bench.run(*p);
    // Key 61 is outside this one-note scale and still comes through, so an unconnected handling
    // input acts as pass.
    EXPECT_EQ(notes(p->getOutport(0)), (std::vector<NoteAt>{{1, kOn, 61, 0.5f}, {2, kOn, 72, 0.5f}}));
}

// ---- note pitch

struct PitchRig : FilterRig {
    AudioOutport& pitch = bench.audio(1);
    // A typed view of the processor that p owns, used to read its held pitch; it must not outlive
    // p.
    ca::NotePitchAtomProcessor* np = nullptr;

    explicit PitchRig(float offset)
    {
        p = DescriptionBuilder().in(kNote).in(0).out(kNote).makeWith<ca::NotePitchAtomProcessor>();
        np = dynamic_cast<ca::NotePitchAtomProcessor*>(p.get());
        EXPECT_NE(np, nullptr);
        bench.connect(*p, 0, in);
        bench.connect(*p, 1, pitch);
        setConstant(pitch, {offset});
    }
};

// Does not compare the channel; tests that care about it check it themselves.
void expectNote(const NoteAt& seen, int32_t sample, int32_t type, int32_t key, float value)
{
    EXPECT_EQ(seen.sample, sample);
    EXPECT_EQ(seen.type, type);
    EXPECT_EQ(seen.key, key);
    EXPECT_NEAR(seen.value, value, 1e-5f);
}

TEST(NotePitch, ShiftsByTheRoundedOffsetAndTunesTheRest)
{
    // 2.3 splits into a key shift of 2 and a tuning of 0.3, sent as a second event at the same
    // sample as the note-on.
    PitchRig rig(2.3f);
    std::vector<NoteAt> out = rig.play({noteOn(at(5), 60, 0.7f)});
    ASSERT_EQ(out.size(), 2u);
    expectNote(out[0], 5, kOn, 62, 0.7f);
    expectNote(out[1], 5, kTuning, 62, 0.3f);

    // The offset moves: the sounding note is tuned again at the block start.
    setConstant(rig.pitch, {2.5f});
    out = rig.play({noteOff(at(7), 60)});
    ASSERT_EQ(out.size(), 2u);
    expectNote(out[0], 0, kTuning, 62, 0.5f);
    expectNote(out[1], 7, kOff, 62, 0.0f);

    // Half a semitone rounds up; a change of at most 0.01 is not one.
    out = rig.play({noteOn(at(1), 60, 0.5f)});
    ASSERT_EQ(out.size(), 2u);
    expectNote(out[0], 1, kOn, 63, 0.5f);
    expectNote(out[1], 1, kTuning, 63, -0.5f);
    // The step of 0.005 is below the threshold, so no tuning is sent and the held pitch stays at
    // 2.5. Small noise on the control therefore does not cause a stream of events.
    setConstant(rig.pitch, {2.505f});
    EXPECT_TRUE(rig.play({}).empty());
    EXPECT_DOUBLE_EQ(rig.np->pitch(), 2.5);
}

TEST(NotePitch, WholeOffsetsSendNoTuningAndKeysFoldByOctaves)
{
    struct Case {
        float offset;
        int32_t key, expected;
    };
    // Folding repeats here as often as needed, unlike in the diatonic transposer: -300 on key 0 is
    // raised by 25 octaves to 0, and 24 on key 127 gives 151, lowered twice to 127. An offset of
    // 0.004 is too small to cause a tuning event.
    const Case cases[] = {{-12.0f, 60, 48}, {-10.0f, 5, 7},    {-300.0f, 0, 0},
                          {5.0f, 125, 118}, {24.0f, 127, 127}, {0.004f, 60, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.key);
        PitchRig rig(c.offset);
        const std::vector<NoteAt> out = rig.play({noteOn(at(1), c.key, 0.5f)});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].key, c.expected);
    }
}

TEST(NotePitch, NotesKeepTheirChannelsAndMatchByChannel)
{
    PitchRig rig(-1.25f);
    // -1.25 rounds to -1, leaving -0.25. The same key on two channels makes two separate notes,
    // each with its own tuning.
    std::vector<NoteAt> out = rig.play({noteOn(at(1), 60, 0.5f, 3), noteOn(at(2), 60, 0.5f, 4)});
    ASSERT_EQ(out.size(), 4u);
    expectNote(out[0], 1, kOn, 59, 0.5f);
    EXPECT_EQ(out[0].channel, 3);
    expectNote(out[1], 1, kTuning, 59, -0.25f);
    EXPECT_EQ(out[1].channel, 3);
    EXPECT_EQ(out[3].channel, 4);
    // The tuning for channel 4 adds the remainder to the sender's value, 1.0 - 0.25 = 0.75. The
    // note-off on channel 5 has no matching note and is dropped.
    out = rig.play({noteExpression(at(3), kTuning, 60, 1.0f, 0, 4), noteOff(at(4), 60, 0.0f, 3),
                    noteOff(at(5), 60, 0.0f, 5)}); // never started
    ASSERT_EQ(out.size(), 2u);
    expectNote(out[0], 3, kTuning, 59, 0.75f);
    EXPECT_EQ(out[0].channel, 4);
    expectNote(out[1], 4, kOff, 59, 0.0f);
    EXPECT_EQ(out[1].channel, 3);
}

TEST(NotePitch, TuningExpressionsGetTheRestAndStayTheNotesOwn)
{
    PitchRig rig(2.3f);
    (void)rig.play({noteOn(at(1), 60, 0.5f)});
    // The note's own 0.25 and the remaining 0.3 add up to 0.55, while pan keeps its value and only
    // takes the new key.
    std::vector<NoteAt> out = rig.play({noteExpression(at(3), kTuning, 60, 0.25f),
                                        noteExpression(at(4), NoteEvent::PAN_EXPRESSION, 60, -0.5f),
                                        noteExpression(at(5), kTuning, 61, 1.0f)}); // not sounding
    ASSERT_EQ(out.size(), 2u);
    expectNote(out[0], 3, kTuning, 62, 0.55f);
    expectNote(out[1], 4, NoteEvent::PAN_EXPRESSION, 62, -0.5f);

    // The remainder rises to 0.5 and the note's own 0.25 is still known, so 0.75 is sent. Keeping
    // only the sum would lose track of which part to replace.
    setConstant(rig.pitch, {2.5f});
    out = rig.play({});
    ASSERT_EQ(out.size(), 1u);
    expectNote(out[0], 0, kTuning, 62, 0.75f);

    // Held to the tuning range.
    out = rig.play({noteExpression(at(2), kTuning, 60, 128.0f)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 128.0f);
}

// ---- pitch-class mapping

struct ClassRig : FilterRig {
    EventOutport& root = bench.events(kInt);
    EventOutport& direction = bench.events(kInt);
    std::array<EventOutport*, 12> targets{};

    ClassRig(int32_t rootValue, int32_t directionValue)
    {
        // Port 1 is the root, port 2 the direction, and ports 3 to 14 are the targets of classes 0
        // to 11.
        p = DescriptionBuilder().in(kNote).in(kInt, 14).out(kNote).makeWith<ca::PitchClassMappingAtomProcessor>();
        EXPECT_NE(dynamic_cast<ca::PitchClassMappingAtomProcessor*>(p.get()), nullptr);
        bench.connect(*p, 0, in);
        bench.connect(*p, 1, root);
        bench.connect(*p, 2, direction);
        for (uint32_t i = 0; i < 12; ++i) {
            targets[i] = &bench.events(kInt);
            bench.connect(*p, 3 + i, *targets[i]);
        }
        pushInt(root, at(0), rootValue);
        pushInt(direction, at(0), directionValue);
    }
    // Both numbers count from the root: with root 2, class 0 is D, and a target of 4 moves key 62
    // to 66.
    void target(uint32_t pitchClass, int32_t value) { pushInt(*targets[pitchClass], at(0), value); }
};

TEST(PitchClassMapping, ClassesMoveInTheChosenDirection)
{
    struct Case {
        int32_t root, direction;
        uint32_t from;
        int32_t to, key;
        std::optional<int32_t> expected;
    };
    // Class 0 to 7 is seven semitones up or five down, so nearest picks down and 60 becomes 55.
    // Forced up, class 5 to 2 is nine semitones, 65 to 74; forced down, class 7 to 9 is ten, 67 to
    // 57. Root 14 behaves like root 2.
    const Case cases[] = {
        {0, 0, 0, 6, 60, 66}, // nearest: a tritone goes up
        {0, 0, 6, 0, 66, 72}, // and from the tritone up as well
        {0, 0, 0, 5, 60, 65},    {0, 0, 0, 7, 60, 55},  {0, 0, 11, 0, 71, 72},
        {0, 1, 0, 11, 60, 71},   {0, 1, 5, 2, 65, 74},  // up
        {0, 2, 0, 1, 60, 49},    {0, 2, 7, 9, 67, 57},  // down
        {2, 0, 0, 4, 62, 66},    {14, 0, 0, 4, 62, 66}, // classes above the root
        {0, 0, 3, 3, 63, 63},                           // unchanged
        {0, 1, 0, 11, 120, 119},                        // 131, an octave down
        {0, 2, 0, 1, 0, 1},                             // -11, an octave up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "root " << c.root << " direction " << c.direction << " " << c.from << "->"
                                        << c.to << " key " << c.key);
        ClassRig rig(c.root, c.direction);
        rig.target(c.from, c.to);
        EXPECT_EQ(rig.keyOf(c.key), c.expected);
    }
}

// Targets and roots are bytes from the user interface: whatever they hold,
// no key outside 0 .. 127 goes out, and the note-offs of dropped notes stay
// dropped.
TEST(PitchClassMapping, ArbitraryTargetsAndRootsNeverEmitAKeyOutside0To127)
{
    for (int32_t root : {-7, -128, 127, 255, 1000})
        for (int32_t direction : {0, 1, 2})
            for (int32_t target : {200, 255, 12, 127, -1}) {
                SCOPED_TRACE(testing::Message()
                             << "root " << root << " direction " << direction << " target " << target);
                ClassRig rig(root, direction);
                // The classes get spread-out targets, from 200 to 277 for a start of 200, so many
                // values fall outside 0 to 11.
                for (uint32_t i = 0; i < 12; ++i)
                    rig.target(i, target + static_cast<int32_t>(i) * 7);
                for (int32_t key = 0; key < 128; ++key) {
                    const std::vector<NoteAt> out = rig.play({noteOn(at(1), key, 0.5f), noteOff(at(2), key)});
                    // A note either passes with both its events or vanishes with both; a lone
                    // note-on would hang and a lone note-off would end nothing.
                    ASSERT_TRUE(out.empty() || out.size() == 2u) << key;
                    for (const NoteAt& n : out) {
                        EXPECT_GE(n.key, 0);
                        EXPECT_LE(n.key, 127);
                    }
                }
            }
}

TEST(PitchClassMapping, TheRootIsASignedByte)
{
    ClassRig rig(-7, 0); // class 0 is F (5)
    rig.target(0, 2);    // F -> G
    EXPECT_EQ(rig.keyOf(65), 67);
    // 0xF9 is 249, which is -7 as a signed byte. Taken as unsigned it would be pitch class 9, so
    // class 0 would be A and key 65 would no longer be the mapped one.
    ClassRig wrapped(0xF9, 0); // the same byte
    wrapped.target(0, 2);
    EXPECT_EQ(wrapped.keyOf(65), 67);
}

} // namespace
