// The monophonic note voice atom: its engine class and its processor through
// the atom bench (last-note priority, key tracking and its message, the
// velocity glide, the choke fade and its rings, the gain and the pressure).
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/MonophonicNoteVoiceProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/MonophonicNoteVoiceAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteTriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using Voice = ca::AbstractMonophonicVoiceAtomProcessor;

// The inport in the description and the event source connected to it both use kNote, so the two
// stay in step. The node test further down adds ports by their generated classes instead.
constexpr uint32_t kNote = 12;
constexpr uint32_t kTrigger = 14;

// The value is 0, which is why the off trigger of a choke carries the lowest velocity, 1.
NoteEvent choke(int32_t time, int32_t key) { return NoteEvent(time, 0, key, NoteEvent::CHOKE, 0.0f, 0); }

// An expression event whose value is taken as given (the constructor holds
// each type to its range).
NoteEvent rawExpression(int32_t time, int32_t type, int32_t key, float value)
{
    // The event is built with 0 and its value overwritten afterwards, so a number such as -20
    // decibels gets through without passing the constructor's range.
    NoteEvent e = noteExpression(time, type, key, 0.0f);
    e.value = value;
    return e;
}

// Wires one voice processor to one note source and runs it block by block. State such as the held
// note, the fade and the ramps carries over from one call of block to the next, while the outports
// show only the latest block, so results have to be read before the next call.
struct MonoRig {
    explicit MonoRig(int32_t frames = 512, ca::MonophonicNoteVoiceAtom* atom = nullptr) : bench(frames)
    {
        // The processor takes its keytrack setting from the atom here; with a null atom it falls
        // back to its own default.
        p = DescriptionBuilder()
                .in(kNote)
                .out(kTrigger)
                .out(0, 6)
                .atom(atom)
                .make<ca::MonophonicNoteVoiceAtomProcessor>();
        bench.connect(*p, 0, notes);
    }
    // One block with these notes.
    void block(std::initializer_list<NoteEvent> events) { block(std::vector<NoteEvent>(events)); }
    void block(const std::vector<NoteEvent>& events)
    {
        // Without this the events of the last block would be played again, and an empty list would
        // not mean a block without notes.
        notes.buffer()->clear();
        for (const NoteEvent& e : events)
            pushNote(notes, e);
        bench.run(*p);
    }
    float at(uint32_t outport, int32_t frame) const { return sampleAt(*resolve(p->getOutport(outport)), frame, 0); }
    const AudioBuffer& buffer(uint32_t outport) const { return *resolve(p->getOutport(outport)); }
    // Returns copies, so a list taken from one block stays valid after the next one has
    // overwritten the outport.
    std::vector<NoteTriggerEvent> triggers() const
    {
        std::vector<NoteTriggerEvent> out;
        const auto* events = static_cast<const EventBufferBase*>(p->getOutport(Voice::kTriggers)->resolveBuffer());
        // An outport that resolves to no buffer counts as one without triggers.
        for (uint16_t i = 0; events != nullptr && i < events->getCount(); ++i) {
            NoteTriggerEvent t{};
            // The buffer hands out untyped event storage, so the bytes are copied into a real
            // trigger instead of being read through a cast pointer.
            std::memcpy(&t, events->at(i), sizeof t);
            out.push_back(t);
        }
        return out;
    }
    void keytrack(bool on)
    {
        // The message is delivered directly and not through a node, so the pack only needs to live
        // for the call.
        Arguments pack;
        pack.addBool(on);
        p->handleMessage(ca::MonophonicNoteVoiceAtom::kForwardedKeytrack, &pack);
    }

    // The order of these members matters: notes is a reference obtained from bench, so bench must
    // be initialised first, and p, declared last, is destroyed before the source it is connected
    // to.
    AtomBench bench;
    EventOutport& notes = bench.events(kNote);
    std::unique_ptr<ca::MonophonicNoteVoiceAtomProcessor> p;
};

TEST(MonophonicNoteVoiceAtom, NamesItsProcessorIsPolyphonicAndHandsKeytrackToIt)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getMonophonicNoteVoiceAtomClass(),
                               "zrv::common_atoms::MonophonicNoteVoiceAtomProcessor"));
    const auto atom = makeAtom<ca::MonophonicNoteVoiceAtom>(commonAtoms()->getMonophonicNoteVoiceAtomClass());
    EXPECT_TRUE(atom->isPolyphonic());
    atom->setKeytrackRaw(true); // as read with the default
    // Each temporary rig builds a new processor, so these lines test what is read at construction;
    // no message is involved.
    EXPECT_TRUE(MonoRig(64, atom.get()).p->keytrack());
    atom->applyKeytrack(false);
    EXPECT_FALSE(MonoRig(64, atom.get()).p->keytrack());
    EXPECT_TRUE(MonoRig(64).p->keytrack()) << "no atom: keys tracked";
}

// One description has five audio outports instead of six, the other has six of a different port
// code. Both must be turned down, each giving a SilentProcessor and not null.
TEST(MonophonicNoteVoiceAtom, DescriptionsThatDoNotFitGetTheSilentProcessor)
{
    AtomBench bench(32);
    const std::unique_ptr<Processor> fewer =
        DescriptionBuilder().in(kNote).out(kTrigger).out(0, 5).makeWith<ca::MonophonicNoteVoiceAtomProcessor>();
    const std::unique_ptr<Processor> stereo =
        DescriptionBuilder().in(kNote).out(kTrigger).out(1, 6).makeWith<ca::MonophonicNoteVoiceAtomProcessor>();
    EXPECT_NE(dynamic_cast<SilentProcessor*>(fewer.get()), nullptr);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(stereo.get()), nullptr);
}

// Through the generic atom node as the engine builds it: keytrack applied
// on the model side reaches the running processor.
TEST(MonophonicNoteVoiceAtom, AKeytrackChangeReachesTheRunningProcessorThroughTheNode)
{
    // Here the processor is made by the node and not by the test, so the whole way from the atom's
    // apply call to the sounding pitch is covered.
    NodeBench bench(64);
    const auto atom = bench.object<ca::MonophonicNoteVoiceAtom>(commonAtoms()->getMonophonicNoteVoiceAtomClass());
    atom->applyChannelCount(zrv::core::ChannelCount::mono());
    atom->setKeytrackRaw(true);
    // The ports are added in the order of the processor's description, one note inport, the
    // trigger outport, then six audio outports, because the outports are read by index below.
    addInPort(*atom, coreModule()->getNotePortClass());
    addOutPort(*atom, coreModule()->getNoteTriggerPortClass());
    for (int i = 0; i < 6; ++i)
        addOutPort(*atom, coreModule()->getAudioPortClass());
    // Attached only after the channel count, keytrack and ports are set, so the node is made from
    // a complete atom.
    engine::EngineNode& node = bench.attach(*atom);
    EventOutport& notes = bench.events(kNote);
    bench.connect(node, 0, notes);
    pushNote(notes, noteOn(at(0), 72, 0.5f));
    ASSERT_TRUE(bench.run(node));
    EXPECT_FLOAT_EQ(sampleAt(*resolve(node.getOutport(Voice::kPitch)), 0, 0), 72.0f);
    // The note is still held and no new event is sent, so the pitch can drop from 72 to 0 only
    // through the keytrack change; the tuning by itself is 0.
    atom->applyKeytrack(false);
    notes.buffer()->clear();
    ASSERT_TRUE(bench.run(node));
    EXPECT_FLOAT_EQ(sampleAt(*resolve(node.getOutport(Voice::kPitch)), 0, 0), 0.0f);
}

// A then B, A released first: A's note-off is not B's, and B sounds on
// until its own release.
TEST(MonophonicNoteVoiceProcessor, FollowsTheNewestNoteAndIgnoresOtherKeys)
{
    MonoRig rig;
    // Key 60 sounds from sample 0 and key 64 replaces it at 10. The note-off at 20 and the pan at
    // 30 both name key 60, which is no longer the current note, so neither may have an effect.
    rig.block({noteOn(at(0), 60, 0.5f, 3), noteOn(at(10), 64, 1.0f), noteOff(at(20), 60),
               noteExpression(at(30), NoteEvent::PAN_EXPRESSION, 60, 0.75f)});
    std::vector<NoteTriggerEvent> t = rig.triggers();
    ASSERT_EQ(t.size(), 2u) << "no note-off trigger for A, none for the replaced note";
    EXPECT_EQ(t[0].time, at(0));
    EXPECT_EQ(t[0].gate, 1);
    EXPECT_EQ(t[0].key, 60);
    EXPECT_EQ(t[0].velocity, 64) << "int(0.5 x 126 + 0.5) + 1";
    EXPECT_EQ(t[0].channel, 3);
    EXPECT_EQ(t[1].key, 64);
    EXPECT_EQ(t[1].velocity, 127);
    EXPECT_EQ(rig.p->currentNoteKey(), 64);
    // The pitch steps exactly at the sample of the second note-on, with no glide between the two
    // keys.
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 9), 60.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 10), 64.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 500), 64.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPan, 500), 0.0f) << "an expression of A is ignored";

    // The same kind of expression now names the held key and is taken, and the note-off matches
    // too.
    rig.block({noteExpression(at(0), NoteEvent::PAN_EXPRESSION, 64, 0.5f), noteOff(at(5), 64, 0.25f)});
    t = rig.triggers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].time, at(5));
    EXPECT_EQ(t[0].gate, 0);
    EXPECT_EQ(t[0].key, 0) << "off triggers carry key byte 0";
    // 0.25 x 126 + 0.5 is 32, and adding 1 gives 33, by the same rule as for the note-on.
    EXPECT_EQ(t[0].velocity, 33);
    EXPECT_EQ(rig.p->currentNoteKey(), -1);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPan, 100), 0.5f) << "expression values stay after the release";
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 100), 64.0f);

    // The key equals the last one played, but it was already released, so a repeated note-off must
    // not send a second trigger.
    rig.block({noteOff(at(0), 64)});
    EXPECT_TRUE(rig.triggers().empty()) << "the voice holds no note";
}

// A note that starts and ends inside one block plays at its own pitch: the
// note-off stops the ramps but keeps what the note-on queued.
TEST(MonophonicNoteVoiceProcessor, ANoteShorterThanABlockSoundsAtItsOwnPitch)
{
    MonoRig rig(128);
    // Leaves pitch 60 and pan 0.5 behind with the note still held, so the next block can tell old
    // values from the new note's.
    rig.block({noteOn(at(0), 60, 0.5f), noteExpression(at(0), NoteEvent::PAN_EXPRESSION, 60, 0.5f)});
    // The timbre glide starts at 30 and would take 40 samples, but the note ends at 50, before it
    // could finish. The expected value is the full 2.0 already at sample 30, not a point along the
    // glide.
    rig.block({noteOn(at(20), 62, 0.5f), noteExpression(at(30), NoteEvent::TIMBRE_EXPRESSION, 62, 2.0f, 40),
               noteOff(at(50), 62)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 19), 60.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 20), 62.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 127), 62.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPan, 20), 0.0f) << "the note-on's reset";
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 30), 2.0f) << "a glide queued before the note-off lands as a jump";
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 127), 2.0f);
    // One on and one off, both for key 62; replacing the held key 60 sends no off trigger.
    EXPECT_EQ(rig.triggers().size(), 2u);
}

TEST(MonophonicNoteVoiceProcessor, KeytrackOffLeavesTheTuningAloneAndItsMessageAppliesFromTheNextBlock)
{
    const auto atom = makeAtom<ca::MonophonicNoteVoiceAtom>(commonAtoms()->getMonophonicNoteVoiceAtomClass());
    atom->applyKeytrack(false);
    MonoRig rig(64, atom.get());
    // The key is left out of the pitch, so with a tuning of 0 the output is 0 although key 72 is
    // held.
    rig.block({noteOn(at(0), 72, 0.5f)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 0), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 63), 0.0f);
    rig.block({noteExpression(at(8), NoteEvent::TUNING_EXPRESSION, 72, 0.5f)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 7), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 8), 0.5f) << "the tuning alone";

    // The next block has no events, yet its first sample must already read 72 + 0.5 = 72.5, so the
    // processor itself has to apply the change to the held note.
    rig.keytrack(true); // mid-note, between blocks
    EXPECT_TRUE(rig.p->keytrack());
    rig.block({});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 0), 72.5f);
    rig.block({noteExpression(at(4), NoteEvent::TUNING_EXPRESSION, 72, -1.0f)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 4), 71.0f) << "the key is added to later tunings";
    // Sending the current state again must not add the key a second time: the pitch stays at 71,
    // where a repeated addition would give 143.
    rig.keytrack(true); // no change
    rig.block({});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 0), 71.0f);
    // Taking the key away again leaves the tuning set while it was on, 71 - 72 = -1.
    rig.keytrack(false);
    rig.block({});
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 0), -1.0f);

    // Keytrack is off at this point, so a message wrongly read as true would show in the check
    // that follows.
    Arguments none;
    rig.p->handleMessage(ca::MonophonicNoteVoiceAtom::kForwardedKeytrack, &none);
    rig.p->handleMessage(ca::MonophonicNoteVoiceAtom::kForwardedKeytrack, nullptr);
    EXPECT_FALSE(rig.p->keytrack()) << "a message without its value changes nothing";
}

TEST(MonophonicNoteVoiceProcessor, VelocityMovesLinearlyOverThreeHundredSamplesFromTheNoteOn)
{
    // The default 512 frames leave room for the whole 300-sample glide inside one block, even when
    // it starts at sample 20.
    MonoRig rig;
    // This first glide brings the velocity to 0.5, which gives the next one a known starting
    // level.
    rig.block({noteOn(at(0), 60, 0.5f)});
    EXPECT_NEAR(rig.at(Voice::kVelocity, 299), 0.5f, 1e-4f);
    rig.block({noteOn(at(20), 62, 1.0f)});
    EXPECT_NEAR(rig.at(Voice::kVelocity, 19), 0.5f, 1e-4f) << "unchanged before the note-on";
    EXPECT_NEAR(rig.at(Voice::kVelocity, 20), 0.5f + 0.5f / 300.0f, 1e-4f);
    // Sample 169 is the 150th of the glide, counting sample 20 as the first: 0.5 + 0.5 x 150 / 300
    // = 0.75.
    EXPECT_NEAR(rig.at(Voice::kVelocity, 169), 0.75f, 1e-4f);
    EXPECT_NEAR(rig.at(Voice::kVelocity, 319), 1.0f, 1e-4f) << "reached after 300 samples";
    EXPECT_NEAR(rig.at(Voice::kVelocity, 511), 1.0f, 1e-4f);
}

// gain[k] of a fade that starts at sample s: 0.99^(k - s + 1) times the
// plain gain.
float faded(int32_t samples) { return static_cast<float>(std::pow(0.99, samples)); }

// Follows the fade through its states: pass, a fade cut short by a note-on, a fade left to run
// until silent, and the return to pass.
TEST(MonophonicNoteVoiceProcessor, AChokeFadesTheGainUntilTheNextNoteOn)
{
    MonoRig rig(256);
    rig.block({noteOn(at(0), 60, 0.5f)});
    EXPECT_TRUE(rig.buffer(Voice::kGain).isConstant()) << "pass-through without a choke";
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 0), 1.0f);

    // The fade covers samples 10 to 50. Sample 50, where the note-on falls, is still faded and
    // carries 50 - 10 + 1 = 41 factors of 0.99; the plain gain returns at 51.
    rig.block({choke(at(10), 60), noteOn(at(50), 64, 0.5f)});
    ASSERT_EQ(rig.triggers().size(), 2u);
    EXPECT_EQ(rig.triggers()[0].gate, 0) << "the choke ends the note";
    // A choke's value of 0 gives int(0 x 126 + 0.5) + 1 = 1.
    EXPECT_EQ(rig.triggers()[0].velocity, 1);
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 9), 1.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 10), faded(1));
    EXPECT_NEAR(rig.at(Voice::kGain, 30), faded(21), 1e-5f);
    EXPECT_NEAR(rig.at(Voice::kGain, 50), faded(41), 1e-5f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 51), 1.0f) << "plain from the sample after the note-on";
    EXPECT_EQ(rig.p->fadeState(), ca::ChokeFade::kPass);

    // The fade runs on across blocks until the gain underflows, then the
    // output is silent until a note-on, from whose sample it passes.
    rig.block({choke(at(0), 64)});
    // A new choke starts again at one factor of 0.99; nothing is left over from the fade that the
    // note-on ended.
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 0), faded(1));
    // 0.99 to the power n falls below the smallest float after roughly 10,300 samples, about 41
    // blocks of 256, so 60 blocks are enough. The limit keeps a fade that never ends from hanging
    // the test, and the assertion after the loop reports it.
    for (int i = 0; i < 60 && rig.p->fadeState() != ca::ChokeFade::kSilent; ++i)
        rig.block({});
    ASSERT_EQ(rig.p->fadeState(), ca::ChokeFade::kSilent);
    // The block that reached silence still holds the tail of the fade, so a further one is run to
    // see an output that is constant zero throughout.
    rig.block({});
    EXPECT_TRUE(rig.buffer(Voice::kGain).isConstant());
    EXPECT_EQ(rig.at(Voice::kGain, 0), 0.0f);
    // From silence the gain is back at the note-on's own sample, 7, unlike a note-on during a
    // fade, which takes effect one sample later.
    rig.block({noteOn(at(7), 60, 0.5f)});
    EXPECT_EQ(rig.at(Voice::kGain, 6), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 7), 1.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 255), 1.0f);
}

TEST(MonophonicNoteVoiceProcessor, ANoteOnAtTheTimeOfAChokeIsDropped)
{
    // Both orders of pushing the same two events must give the same result, so the choke wins by
    // rule and not by its place in the list.
    const std::vector<std::vector<NoteEvent>> orders = {
        {choke(at(10), 60), noteOn(at(10), 64, 0.9f)},
        {noteOn(at(10), 64, 0.9f), choke(at(10), 60)},
    };
    for (const std::vector<NoteEvent>& order : orders) {
        // A new rig for each order, so the fade and note state of the first run cannot affect the
        // second.
        MonoRig rig(128);
        rig.block({noteOn(at(0), 60, 0.5f)});
        rig.block(order);
        const std::vector<NoteTriggerEvent> t = rig.triggers();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].gate, 0);
        EXPECT_EQ(rig.p->currentNoteKey(), -1);
        // Key 64 never started: the pitch stays at the choked note's 60 and the only trigger is
        // the off. At sample 100 the gain carries 100 - 10 + 1 = 91 factors.
        EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 100), 60.0f);
        EXPECT_NEAR(rig.at(Voice::kGain, 100), faded(91), 1e-5f) << "the choke wins";
    }

    // One order step later the note-on counts, and ends the fade after one
    // sample.
    MonoRig later(128);
    later.block({noteOn(at(0), 60, 0.5f)});
    // Times are finer than samples: at(10) + 1 comes after at(10) but still lies in sample 10.
    // That is enough for the note-on to count, so sample 10 is faded once and 11 is plain.
    later.block({choke(at(10), 60), noteOn(at(10) + 1, 64, 0.9f)});
    EXPECT_EQ(later.triggers().size(), 2u);
    EXPECT_EQ(later.p->currentNoteKey(), 64);
    EXPECT_FLOAT_EQ(later.at(Voice::kGain, 10), faded(1));
    EXPECT_FLOAT_EQ(later.at(Voice::kGain, 11), 1.0f);
}

// A note-on and a choke of that note in one sample, the choke one order step
// later: the choke still fades, from full gain, whether the gain passed,
// faded from an earlier choke or was silent.
TEST(MonophonicNoteVoiceProcessor, AChokeAfterANoteOnInItsSampleFadesFromThatSample)
{
    // Each case prepares a different fade state, sends the note-on and its choke in sample 10, and
    // then expects the same curve from sample 10 on. Only the level just before, atNine, differs.
    struct Case {
        const char* name;
        std::vector<NoteEvent> before; // the block before, after a note-on at 0
        bool toSilence;                // then blocks until the fade is silent
        std::vector<NoteEvent> events;
        float atNine;
    };
    // In the fading case the earlier choke is at sample 0, so sample 9 already carries 10 factors
    // of 0.99. The silent case needs its choke in a block of its own, so that the fade can run out
    // before the tested events.
    const std::vector<Case> cases = {
        {"passing", {}, false, {noteOn(at(10), 64, 0.9f), choke(at(10) + 1, 64)}, 1.0f},
        {"fading", {}, false, {choke(at(0), 60), noteOn(at(10), 64, 0.9f), choke(at(10) + 1, 64)}, faded(10)},
        {"silent", {choke(at(0), 60)}, true, {noteOn(at(10), 64, 0.9f), choke(at(10) + 1, 64)}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonoRig rig(256);
        rig.block({noteOn(at(0), 60, 0.5f)});
        if (!c.before.empty())
            rig.block(c.before);
        for (int i = 0; i < 60 && c.toSilence && rig.p->fadeState() != ca::ChokeFade::kSilent; ++i)
            rig.block({});
        rig.block(c.events);
        const std::vector<NoteTriggerEvent> t = rig.triggers();
        // The fading case has an additional off trigger from its first choke, so the new note's on
        // and off are looked up from the end of the list.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[t.size() - 2].gate, 1);
        EXPECT_EQ(t.back().gate, 0) << "the choke ends the new note";
        EXPECT_NEAR(rig.at(Voice::kGain, 9), c.atNine, 1e-6f);
        // The fade starts over from full gain: the level is 0.99 in all three cases. Carrying on
        // the old fade would give 11 factors in the fading case and 0 in the silent one.
        EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 10), faded(1));
        EXPECT_FLOAT_EQ(rig.at(Voice::kGain, 11), faded(2)) << "the note-on did not undo the choke";
        EXPECT_NEAR(rig.at(Voice::kGain, 200), faded(191), 1e-6f);
        EXPECT_EQ(rig.p->fadeState(), ca::ChokeFade::kFading);
    }
}

// More than 32 note-ons or chokes in a block: the first 32 of each are kept,
// the rest dropped and counted.
TEST(MonophonicNoteVoiceProcessor, TheFadeRingsKeepTheFirstThirtyTwoTimesOfABlock)
{
    // The first choke already ends the note, but the 39 that follow still use up places: 32 are
    // kept and 40 - 32 = 8 are counted as dropped.
    MonoRig chokes(256);
    chokes.block({noteOn(at(0), 60, 0.5f)});
    std::vector<NoteEvent> forty;
    for (int32_t k = 0; k < 40; ++k)
        forty.push_back(choke(at(k + 1), 60));
    chokes.block(forty);
    EXPECT_EQ(chokes.p->droppedFadeTimes(), 8u);
    EXPECT_FLOAT_EQ(chokes.at(Voice::kGain, 0), 1.0f);
    // The first choke is at sample 1, so sample 200 carries 200 factors. If each later choke
    // restarted the fade, the gain here would be much higher.
    EXPECT_NEAR(chokes.at(Voice::kGain, 200), faded(200), 1e-5f) << "one fade from the first choke";

    // Choke at 4k, note-on at 4k + 2: the first 32 pairs fade for three
    // samples each; the later ones found no room and leave the gain plain.
    MonoRig pairs(256);
    // The very first event is a choke with no note held, and it has to start a fade all the same.
    // The last note-on is at 4 x 39 + 2 = 158, so all the pairs fit into the block.
    std::vector<NoteEvent> events;
    for (int32_t k = 0; k < 40; ++k) {
        events.push_back(choke(at(4 * k), 60));
        events.push_back(noteOn(at(4 * k + 2), 60, 0.5f));
    }
    pairs.block(events);
    // Note-ons and chokes have separate limits of 32, so 8 of each are lost, 16 together.
    EXPECT_EQ(pairs.p->droppedFadeTimes(), 16u);
    for (int32_t k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const int32_t s = 4 * k;
        if (k < 32) {
            EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, s), faded(1));
            // The note-on's own sample is still faded: s, s + 1 and s + 2 carry one, two and three
            // factors, and s + 3 is plain again.
            EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, s + 2), faded(3));
        } else {
            EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, s), 1.0f);
            EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, s + 2), 1.0f);
        }
        EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, s + 3), 1.0f);
    }
    // An empty block shows that neither leftover times nor an open fade reach the next one.
    pairs.block({});
    EXPECT_FLOAT_EQ(pairs.at(Voice::kGain, 0), 1.0f) << "the rings are emptied each block";
    EXPECT_EQ(pairs.p->fadeState(), ca::ChokeFade::kPass);
}

TEST(MonophonicNoteVoiceProcessor, TheGainIsTheVolumeExpressionInDecibels)
{
    struct Case {
        float decibels;
        float gain;
    };
    // The gain is 10 to the power of decibels / 20: 20 gives 10, -20 gives 0.1 and 6 gives about
    // 1.995.
    for (const Case c : {Case{0.0f, 1.0f}, Case{20.0f, 10.0f}, Case{-20.0f, 0.1f}, Case{6.0f, 1.9952623f}}) {
        SCOPED_TRACE(c.decibels);
        MonoRig rig(64);
        // The note-on comes first because it resets the expressions and because an expression
        // counts only for the held key. The raw event keeps the decibel value as written.
        rig.block({noteOn(at(0), 60, 0.5f), rawExpression(at(0), NoteEvent::VOLUME_EXPRESSION, 60, c.decibels)});
        // The tolerance scales with the gain, so 0.1 is checked as strictly as 10.
        EXPECT_NEAR(rig.at(Voice::kGain, 0), c.gain, c.gain * 1e-5f);
        EXPECT_NEAR(rig.at(Voice::kGain, 63), c.gain, c.gain * 1e-5f);
    }
}

TEST(MonophonicNoteVoiceProcessor, ExpressionsRampAndANoteOnResetsThem)
{
    MonoRig rig(64);
    // The timbre goes 1, 2, 3 over samples 0 to 2 and then stays at 3, one step short of the
    // target 4. The pressure has no duration and jumps at its sample.
    rig.block({noteOn(at(0), 60, 0.5f), noteExpression(at(0), NoteEvent::TIMBRE_EXPRESSION, 60, 4.0f, 3),
               noteExpression(at(10), NoteEvent::PRESSURE_EXPRESSION, 60, 0.5f)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 0), 1.0f) << "(4 - 0) / (3 + 1) per sample for 3 samples";
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 2), 3.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 63), 3.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPressure, 9), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPressure, 10), 0.5f);
    // The new note sends no expressions itself, so the return to 0 at sample 16 comes from the
    // note-on alone, while sample 15 still holds the old note's value.
    rig.block({noteOn(at(16), 62, 0.5f)});
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 15), 3.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kTimbre, 16), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPressure, 16), 0.0f);
    EXPECT_FLOAT_EQ(rig.at(Voice::kPitch, 16), 62.0f);
}

TEST(MonophonicNoteVoiceProcessor, ChannelPressureAddsWhileThePressureRampIsIdle)
{
    MonoRig rig(64);
    NoteEvent pressure = NoteEvent::makeEmpty();
    pressure.eventType = NoteEvent::WRAPPED_MIDI_EVENT;
    // A MIDI channel pressure message with the status in the low byte and the value in the next
    // one: 0xD0 is the first channel, and 127 is full pressure, 1.0.
    pressure.midiMessage = 0xD0 | (127u << 8);
    NoteEvent otherChannel = pressure;
    // The same message for the second channel with value 64. The note is on the first channel, so
    // this one must not replace the full pressure.
    otherChannel.midiMessage = 0xD1 | (64u << 8);
    rig.block({noteOn(at(0), 60, 0.5f), pressure, otherChannel,
               noteExpression(at(0), NoteEvent::PRESSURE_EXPRESSION, 60, 0.25f)});
    // The expression's 0.25 plus 127 / 127 from the channel gives 1.25; had the second channel's
    // message been used, the sum would be about 0.75.
    EXPECT_FLOAT_EQ(rig.at(Voice::kPressure, 0), 1.25f);
    // A ramp of 100 samples is longer than the 64-frame block, so it is still moving at the last
    // sample. From 0.25 it has reached only about 0.41 there, while an added channel pressure
    // would lift it above 1.
    rig.block({noteExpression(at(0), NoteEvent::PRESSURE_EXPRESSION, 60, 0.5f, 100)});
    EXPECT_LT(rig.at(Voice::kPressure, 63), 0.5f) << "not added while the ramp moves";
}

} // namespace
