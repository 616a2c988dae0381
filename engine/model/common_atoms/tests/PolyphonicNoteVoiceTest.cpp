// The polyphonic note voice atom: its engine class (processor, node, the
// messages its applies post, the voice-count hook), its processor's
// configuration and messages, and on the node bench's fake module the
// allocation it drives through the module's voice table: glide, true mono
// with stacking, the soft limit, same-key stealing, mono fall-back with and
// without retrigger, the published count, the hooks without a module, and
// an atom read without its optional relationships.
#include "PolyphonicNoteVoiceRig.h"

#include "engine/graph/ProcessorDescription.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/devices/VoiceStateTable.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/ModulationNodes.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_common_atoms/MonoMode.h"
#include "zorva_core/VoicePriority.h"
#include "zorva_core/VoiceRetriggerMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace voice_rig;
using Settings = std::function<void(ca::PolyphonicNoteVoiceAtom&)>;

// These are the raw numbers that rig.state() returns and that the voice table stores. A test that
// ends a voice by hand writes the plain 0 of kOff with setState(0, 0), so the two must stay equal.
constexpr uint8_t kOff = 0;
constexpr uint8_t kPlaying = 1;
constexpr uint8_t kReleased = 3;

TEST(PolyphonicNoteVoiceAtom, NamesItsProcessorIsNotPolyphonicAndMakesItsNode)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getPolyphonicNoteVoiceAtomClass(),
                               "zrv::common_atoms::PolyphonicNoteVoiceProcessor"));
    NodeBench bench(64);
    VoiceRig rig(bench, Options());
    EXPECT_FALSE(rig.atom->isPolyphonic());
    ASSERT_NE(rig.node, nullptr);
    // The node's address is taken modulo 64, so the check holds only when the node starts on a
    // 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rig.node) % 64, 0u);
    // The atom itself is not polyphonic, yet its node has a polyphonic output: a single processor
    // serves all voices and exposes one outport per voice, which is why the processor count below
    // is 1.
    EXPECT_FALSE(rig.node->hasPolyphonicInput());
    EXPECT_TRUE(rig.node->hasPolyphonicOutput());
    ASSERT_NE(rig.node->voiceProcessor(), nullptr) << "the model's ports fit the processor";
    EXPECT_EQ(rig.node->voiceProcessor()->node(), rig.node);
    EXPECT_EQ(rig.node->getProcessorCount(), 1u);
}

TEST(PolyphonicNoteVoiceAtom, AppliesPostTheirSettingToTheNode)
{
    // One row per apply: the call, the message id it must post, the type tag of the single
    // argument, and the argument's value. Booleans are compared as 0 or 1, so one int64_t field
    // serves both types.
    struct Case {
        const char* what;
        std::function<void(ca::PolyphonicNoteVoiceAtom&)> apply;
        int32_t id;
        int16_t type;
        int64_t value;
    };
    using A = ca::PolyphonicNoteVoiceAtom;
    // The ids 0 to 8 are the contract between the atom's applies and the node's handleMessage,
    // which a later test drives with the same numbers. Enumerations travel reduced: the mono mode
    // as a boolean that is 1 for alternating voices, the retrigger mode and the priority as
    // integers.
    const Case cases[] = {
        {"stacking", [](A& a) { a.applyVoiceStacking(3); }, 0, Arguments::INT, 3},
        {"requested voices", [](A& a) { a.applyUserRequestedVoices(16); }, 1, Arguments::INT, 16},
        {"soft limit", [](A& a) { a.applySoftVoiceLimit(300); }, 2, Arguments::INT, 300},
        {"alternating", [](A& a) { a.applyMonoMode(ca::MonoMode::alternating_voices()); }, 3, Arguments::BOOL, 1},
        {"true mono", [](A& a) { a.applyMonoMode(ca::MonoMode::true_mono()); }, 3, Arguments::BOOL, 0},
        {"retrigger never", [](A& a) { a.applyRetriggerMode(zrv::core::VoiceRetriggerMode::never()); }, 4,
         Arguments::INT, 0},
        {"retrigger on note-on", [](A& a) { a.applyRetriggerMode(zrv::core::VoiceRetriggerMode::on_note_on()); }, 4,
         Arguments::INT, 1},
        {"priority highest", [](A& a) { a.applyVoicePriority(zrv::core::VoicePriority::highest()); }, 5, Arguments::INT,
         2},
        {"legato glide", [](A& a) { a.applyLegatoGlide(true); }, 6, Arguments::BOOL, 1},
        {"steal same key", [](A& a) { a.applyStealSameKey(false); }, 7, Arguments::BOOL, 0},
        {"steal fade", [](A& a) { a.applyStealFadeTime(250); }, 8, Arguments::INT, 250},
    };
    SmartPtr<A> atom = makeAtom<A>(commonAtoms()->getPolyphonicNoteVoiceAtomClass());
    NodeRecorder recorder;
    atom->applyVoiceStacking(2); // no node: stored only
    EXPECT_TRUE(recorder.takeMessages().empty());
    EXPECT_EQ(atom->getVoiceStacking(), 2);
    // From here the recorder takes the place of the atom's node, so an apply that only stored its
    // value above now also posts a message.
    recorder.standIn(*atom);
    for (const Case& c : cases) {
        c.apply(*atom);
        const std::vector<RecordedMessage> messages = recorder.takeMessages();
        // Exactly one message per apply. The assertion stops the test here because the next lines
        // index messages[0], which an empty vector does not have.
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].id, c.id) << c.what;
        EXPECT_EQ(messages[0].types, std::vector<int16_t>{c.type}) << c.what;
        EXPECT_EQ(messages[0].values.at(0), c.value) << c.what;
    }
    // Posting does not replace storing: the atom also keeps the last applied values, 300 and false
    // from the rows above.
    EXPECT_EQ(atom->getSoftVoiceLimit(), 300);
    EXPECT_FALSE(atom->getStealSameKey());
    // The recorder is declared after the atom and is therefore destroyed first, so the atom must
    // let go of it before the scope ends.
    atom->setNode(nullptr);
}

TEST(PolyphonicNoteVoiceProcessor, TakesItsConfigurationFromTheAtom)
{
    AtomBench bench(32);
    SmartPtr<ca::PolyphonicNoteVoiceAtom> atom =
        makeAtom<ca::PolyphonicNoteVoiceAtom>(commonAtoms()->getPolyphonicNoteVoiceAtomClass());
    addVoicePorts(*atom);
    {
        // Without an atom: the expander's defaults, which are the model's.
        auto p =
            DescriptionBuilder().in(12).out(14).out(0, 7).out(12).out(13).out(0).make<ca::PolyphonicNoteVoiceProcessor>(
                {3, 0});
        // The pair {3, 0} is the voice count followed by the voice index, the same order in which
        // installSpreadVoices passes its own. No atom is given to the builder, so the values
        // checked next come from the processor itself.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getVoiceCount(), 3u);
        EXPECT_EQ(p->stacking(), 1);
        EXPECT_EQ(p->requestedVoices(), 1);
        EXPECT_EQ(p->softVoiceLimit(), 1);
        EXPECT_FALSE(p->alternating());
        // The default retrigger mode sets both flags. The mode is held as two booleans: never
        // gives neither, on_note_on gives only the first, and always gives both.
        EXPECT_TRUE(p->retriggerOnNoteOn());
        EXPECT_TRUE(p->retriggerOnRelease());
        EXPECT_EQ(p->voicePriority(), 1);
        EXPECT_FALSE(p->legatoGlide());
        EXPECT_TRUE(p->stealSameKey());
        EXPECT_EQ(p->stealFadeTime(), 10);
        EXPECT_EQ(p->node(), nullptr);
    }
    {
        // Enumerations the atom lacks count as their defaults.
        const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
        ASSERT_EQ(processors->size(), 1u) << "one processor for all voices";
        // The pointer is borrowed from the vector, which must stay alive while p is used. The cast
        // gives null for a processor of another type, hence the assertion before the first use.
        auto* p = dynamic_cast<ca::PolyphonicNoteVoiceProcessor*>(processors->front().get());
        ASSERT_NE(p, nullptr) << "the model's ports fit the processor";
        EXPECT_FALSE(p->alternating());
        EXPECT_TRUE(p->retriggerOnRelease());
        EXPECT_EQ(p->voicePriority(), 1);
    }
    // Each setting gets a value that differs from its default, so a setting the new processor
    // failed to read would show up as the default: stacking 4 instead of 1, fade time 900 instead
    // of 10.
    atom->setVoiceStackingRaw(4);
    atom->setUserRequestedVoicesRaw(12);
    atom->setSoftVoiceLimitRaw(7);
    atom->setMonoModeRaw(ca::MonoMode::alternating_voices());
    atom->setRetriggerModeRaw(zrv::core::VoiceRetriggerMode::on_note_on());
    atom->setVoicePriorityRaw(zrv::core::VoicePriority::lowest());
    atom->setLegatoGlideRaw(true);
    atom->setStealSameKeyRaw(false);
    atom->setStealFadeTimeRaw(900);
    // The settings are read when a processor is created, so the set has to be made after the
    // setters above. The one created earlier in the inner scope had the defaults.
    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    auto* p = dynamic_cast<ca::PolyphonicNoteVoiceProcessor*>(processors->front().get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->stacking(), 4);
    EXPECT_EQ(p->requestedVoices(), 12);
    EXPECT_EQ(p->softVoiceLimit(), 7);
    EXPECT_TRUE(p->alternating());
    EXPECT_TRUE(p->retriggerOnNoteOn());
    EXPECT_FALSE(p->retriggerOnRelease());
    EXPECT_EQ(p->voicePriority(), 0);
    EXPECT_TRUE(p->legatoGlide());
    EXPECT_FALSE(p->stealSameKey());
    EXPECT_EQ(p->stealFadeTime(), 900);
}

TEST(PolyphonicNoteVoiceProcessor, MessagesChangeTheConfigurationAndAnUnknownIdNothing)
{
    NodeBench bench(32);
    VoiceRig rig(bench, Options());
    ca::PolyphonicNoteVoiceProcessor& p = rig.processor();
    // The pack is taken by value, so the lambda owns it until handleMessage returns, while the
    // node receives only a raw pointer. A null pack passes through unchanged, which the last send
    // relies on.
    const auto send = [&](int32_t id, ArgumentsPtr pack) { rig.node->handleMessage(id, pack.get()); };
    send(0, Arguments::makeInt(5));
    send(1, Arguments::makeInt(32));
    send(2, Arguments::makeInt(9));
    send(3, Arguments::makeBool(true));
    send(4, Arguments::makeInt(0));
    send(5, Arguments::makeInt(2));
    send(6, Arguments::makeBool(true));
    send(7, Arguments::makeBool(false));
    send(8, Arguments::makeInt(44));
    // The snapshot reads the processor afresh on each call. Its booleans widen to 0 or 1, so the
    // whole configuration compares as one vector and a change to any listed setting is noticed.
    const auto snapshot = [&p] {
        return std::vector<int32_t>{p.stacking(),          p.requestedVoices(),    p.softVoiceLimit(), p.alternating(),
                                    p.retriggerOnNoteOn(), p.retriggerOnRelease(), p.voicePriority(),  p.legatoGlide(),
                                    p.stealSameKey(),      p.stealFadeTime()};
    };
    // Read in the order of the snapshot: stacking 5, 32 requested voices, soft limit 9,
    // alternating on, then 0, 0 because retrigger mode 0 clears both flags, priority 2, legato
    // glide on, same-key stealing off, fade 44.
    EXPECT_EQ(snapshot(), (std::vector<int32_t>{5, 32, 9, 1, 0, 0, 2, 1, 0, 44}));
    send(4, Arguments::makeInt(1));
    EXPECT_TRUE(p.retriggerOnNoteOn());
    EXPECT_FALSE(p.retriggerOnRelease());
    const std::vector<int32_t> before = snapshot();
    for (int32_t id : {9, -1, 0x40000000 + 10480, 1000})
        send(id, Arguments::makeInt(3));
    // Id 0 is a known message, but without a pack there is no value to take, so the stacking must
    // stay at 5.
    send(0, nullptr);
    EXPECT_EQ(snapshot(), before);
}

TEST(PolyphonicNoteVoiceNode, TrueMonoAsksForContinuousProcessingAfterInstallAndMessagesZeroOneAndThree)
{
    NodeBench bench(32);
    VoiceRig rig(bench, Options());
    // A reference, not a copy, so that each later read sees the module's current count.
    const int32_t& requests = bench.module().continuousRequests;
    EXPECT_GE(requests, 1) << "the node joined the module in true mono with one voice";
    struct Step {
        int32_t id;
        bool boolValue;
        int32_t value;
        bool asks;
    };
    // The expected rule: messages 0, 1 and 3 ask when, after they are applied, one voice is
    // requested and the mode is true mono. The steps build on each other. Stacking 3 asks, while
    // stacking 2 does not, because four voices were requested in between. Requesting one voice
    // asks in true mono but not after the switch to alternating.
    const Step steps[] = {
        {0, false, 3, true},                       // stacking, still one voice and true mono
        {1, false, 4, false},                      // four voices: poly rules
        {0, false, 2, false}, {1, false, 1, true}, // back to one voice
        {3, true, 0, false},                       // alternating
        {1, false, 1, false}, {3, false, 0, true}, // true mono again
        {2, false, 8, false},                      // the soft limit never asks
        {6, true, 0, false},
    };
    for (const Step& s : steps) {
        const int32_t before = requests;
        // Ids 3 and 6 carry booleans and the others integers, so each step uses only one of its
        // two value fields and the other is filler.
        const ArgumentsPtr pack =
            s.id == 3 || s.id == 6 ? Arguments::makeBool(s.boolValue) : Arguments::makeInt(s.value);
        rig.node->handleMessage(s.id, pack.get());
        // The difference must be exactly 1 or 0, so a message that asked twice would fail as well.
        EXPECT_EQ(requests - before, s.asks ? 1 : 0) << "message " << s.id;
    }
    const int32_t before = requests;
    installVoices(*rig.node, *rig.atom, 2);
    EXPECT_EQ(requests - before, 1) << "a new processor asks again";
}

TEST(PolyphonicNoteVoiceNode, GlideOffJumpsAndAGlideTimeReachesTheKeyInThatTimeForAnyInterval)
{
    // Glide 0 and 0.5 ms: off. 50 ms at 48 kHz: 2,400 samples.
    for (const double glide : {0.0, 0.0005}) {
        NodeBench bench(128);
        VoiceRig rig(bench, Options().glideOf(glide));
        // A first note puts the pitch at 60, which gives the second note something to glide from.
        // Its velocity differs too, because velocity follows the same glide.
        rig.block({noteOn(at(0), 60, 0.25f)});
        rig.block({noteOff(at(0), 60), noteOn(at(10), 72, 0.75f)});
        // Both glide values end up as the 1 ms floor, and a time at that floor counts as no glide.
        // The new key must therefore stand at sample 10, the very sample of its note-on.
        EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.001f) << glide;
        EXPECT_TRUE(rig.processor().noGlide()) << glide;
        EXPECT_FLOAT_EQ(rig.at(1, 0, 10), 72.0f) << glide << ": the pitch jumps";
        EXPECT_FLOAT_EQ(rig.at(2, 0, 10), 0.75f) << glide << ": the velocity jumps";
    }
    for (const int32_t interval : {1, 7, -12, 24}) {
        NodeBench bench(128);
        VoiceRig rig(bench, Options().glideOf(0.05));
        rig.block({noteOn(at(0), 48, 0.5f)});
        // The old key is released at the same sample as the new one starts, so the glide runs from
        // 48 with only the new key held.
        rig.block({noteOff(at(0), 48), noteOn(at(0), 48 + interval, 1.0f)});
        EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.05f);
        const auto target = static_cast<float>(48 + interval);
        EXPECT_NE(rig.at(1, 0, 0), target) << interval << ": gliding";
        // The glide is linear and its first step is taken on the note's own sample, so sample 64
        // has had 65 of 2,400 steps. For an interval of 24 that is 48 + 24 * 65 / 2400 = 48.65.
        // Longer intervals use larger steps, not more time.
        EXPECT_NEAR(rig.at(1, 0, 64), 48.0f + static_cast<float>(interval) * 65.0f / 2400.0f, 1e-3f) << interval;
        EXPECT_LT(rig.at(2, 0, 64), 1.0f) << "the velocity glides too";
        // 2,400 samples after the note: blocks 1 .. 18 end at 2,432 - 128.
        for (int b = 0; b < 17; ++b)
            rig.block({});
        // The first block and 17 empty ones make 18 * 128 = 2,304 samples, 96 steps short of the
        // key. With an interval of 1 the pitch is still 0.04 away, so even the smallest interval
        // tells the two apart.
        EXPECT_NE(rig.at(1, 0, 127), target) << interval << ": 2,303 samples in";
        rig.block({});
        // The 2,400th step (float sums of the per-sample step) lands on the
        // key within a hundredth of a semitone, and the clamp holds it there.
        EXPECT_NEAR(rig.at(1, 0, 127 - 32), target, 0.01f) << interval << ": 2,400 samples in";
        // The remaining 32 samples of the block let the clamp remove the rounding error, so the
        // key is now compared as a float and no longer within 0.01.
        EXPECT_FLOAT_EQ(rig.at(1, 0, 127), target) << interval;
        EXPECT_FLOAT_EQ(rig.at(2, 0, 127), 1.0f);
    }
}

TEST(PolyphonicNoteVoiceNode, TrueMonoStartsTheStackedVoicesAtOnceAndKeepsThem)
{
    NodeBench bench(64, 48000.0, 3);
    // Voice count and stacking are both 3, so a single mono note would occupy the whole set.
    VoiceRig rig(bench, Options().voicesOf(3).with([](ca::PolyphonicNoteVoiceAtom& a) { a.setVoiceStackingRaw(3); }));
    EXPECT_GE(bench.module().continuousRequests, 1);
    // No note is ever sent: in true mono the stacked voices play from the first block and must
    // still play in the fourth.
    for (int b = 0; b < 4; ++b) {
        rig.block({});
        for (int32_t v = 0; v < 3; ++v)
            EXPECT_EQ(rig.state(v), kPlaying) << "voice " << v << ", block " << b;
        // Outport 10 carries the stack position, spread evenly from -1 to 1 over the stack. Three
        // voices give -1, 0 and 1.
        EXPECT_FLOAT_EQ(rig.at(10, 0, 0), -1.0f);
        EXPECT_FLOAT_EQ(rig.at(10, 1, 0), 0.0f);
        EXPECT_FLOAT_EQ(rig.at(10, 2, 0), 1.0f);
        EXPECT_EQ(rig.published(), 3) << "the kept voices are busy";
    }
    // Each voice appears once although four blocks ran, which shows that the voices are kept and
    // not started anew in each block.
    EXPECT_EQ(bench.module().started, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(bench.module().stopped.empty());
}

// Eight voices under the poly rules.
Options poly(int32_t limit, bool stealSameKey = true)
{
    // Having eight voices is not enough for the poly rules, since those depend on the requested
    // count, so both are set to 8. The lambda captures by copy because it outlives the parameters
    // of this function.
    return Options().voicesOf(8).with([=](ca::PolyphonicNoteVoiceAtom& a) {
        a.setUserRequestedVoicesRaw(8);
        a.setSoftVoiceLimitRaw(static_cast<int16_t>(limit));
        a.setStealSameKeyRaw(stealSameKey);
    });
}

TEST(PolyphonicNoteVoiceNode, AtTheSoftLimitANewNoteReleasesTheOldestVoiceAndTakesAFreeOne)
{
    NodeBench bench(64, 48000.0, 8);
    VoiceRig rig(bench, poly(4));
    // Four notes at separate samples fill the soft limit of 4 and make voice 0 clearly the oldest.
    // Four of the eight voices stay free for the note that follows.
    rig.block({noteOn(at(0), 60, 0.5f), noteOn(at(1), 62, 0.5f), noteOn(at(2), 64, 0.5f), noteOn(at(3), 65, 0.5f)});
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(rig.state(v), kPlaying) << v;
    EXPECT_EQ(rig.published(), 4);
    // The fifth note comes at sample 40, the offset that reappears negated in the table's counter
    // for the released voice.
    rig.block({noteOn(at(40), 67, 0.5f)});
    EXPECT_EQ(rig.state(0), kReleased) << "the oldest";
    EXPECT_TRUE(bench.module().table.isReleased(0));
    EXPECT_EQ(bench.module().table.getCounter(0), -40) << "minus the release's sample offset";
    EXPECT_EQ(rig.state(4), kPlaying) << "the note takes a free voice";
    EXPECT_EQ(rig.state(1), kPlaying);
    // The list must not be empty before back() is called on it.
    ASSERT_FALSE(rig.triggers(4).empty());
    EXPECT_EQ(rig.triggers(4).back().gate, 1);
    EXPECT_EQ(rig.triggers(4).back().key, 67);
    EXPECT_FLOAT_EQ(rig.at(1, 4, 63), 67.0f);
    // Four voices were playing, one of them is now released and a fifth has started: the count
    // includes released voices, so it can exceed the soft limit of 4 for a while.
    EXPECT_EQ(rig.published(), 5) << "the released voice is still busy";

    rig.idle(256);
    EXPECT_EQ(rig.state(0), kReleased) << "until the table stops it";
    EXPECT_EQ(rig.published(), 5);
    // The table decides when a released voice ends. The node notices this only while it processes,
    // so a block has to run before the count drops to 4 and the module hears of the stop.
    bench.module().table.setState(0, 0); // the combiner's fade is over
    rig.block({});
    EXPECT_EQ(rig.published(), 4);
    EXPECT_EQ(bench.module().stopped, std::vector<int32_t>{0});
}

TEST(PolyphonicNoteVoiceNode, TheSameKeyTwiceReleasesTheFirstVoiceAndTakesAnother)
{
    for (const bool steal : {true, false}) {
        NodeBench bench(64, 48000.0, 8);
        // The soft limit equals the eight voices, so it cannot cause a release here and any
        // release comes from the same-key rule alone.
        VoiceRig rig(bench, poly(8, steal));
        rig.block({noteOn(at(0), 60, 0.5f)});
        rig.block({noteOn(at(5), 60, 0.9f)});
        EXPECT_EQ(rig.state(0), steal ? kReleased : kPlaying) << steal;
        // The setting decides only what becomes of the first voice. The second note takes voice 1
        // either way, with its own gate and key.
        EXPECT_EQ(rig.state(1), kPlaying) << steal << ": another voice";
        ASSERT_FALSE(rig.triggers(1).empty());
        EXPECT_EQ(rig.triggers(1).back().gate, 1);
        EXPECT_EQ(rig.triggers(1).back().key, 60);
    }
}

// Mono with retrigger `mode`: A held, then B, then B released.
struct MonoFallBack {
    // The constructor plays the whole scenario and stops right after the block in which B is
    // released at sample 20. The tests then read the triggers and samples of that last block. The
    // idle stretches outlast a 50 ms glide, so the pitch rests on each key before the next event.
    explicit MonoFallBack(NodeBench& bench, zrv::core::VoiceRetriggerMode* mode, double glide)
        : rig(bench,
              Options().glideOf(glide).with([mode](ca::PolyphonicNoteVoiceAtom& a) { a.setRetriggerModeRaw(mode); }))
    {
        rig.block({noteOn(at(0), 57, 0.5f)});
        rig.idle(4800);
        rig.block({noteOn(at(0), 59, 0.5f)});
        rig.idle(4800);
        rig.block({noteOff(at(20), 59)});
    }
    // The rig works on the caller's bench, so the bench has to be declared before this object and
    // outlive it.
    VoiceRig rig;
};

TEST(PolyphonicNoteVoiceNode, MonoNeverFallsBackToTheHeldKeyWithoutATriggerAndAlwaysRetriggers)
{
    {
        NodeBench bench(128);
        MonoFallBack never(bench, zrv::core::VoiceRetriggerMode::never(), 0.05);
        EXPECT_TRUE(never.rig.triggers(0).empty()) << "no trigger on the way back";
        // The way back from 59 begins at sample 20, so 108 of 2,400 steps are done by the end of
        // the block: 59 - 2 * 108 / 2400 = 58.91, strictly between the two keys.
        EXPECT_GT(never.rig.at(1, 0, 127), 57.0f) << "gliding back";
        EXPECT_LT(never.rig.at(1, 0, 127), 59.0f);
        never.rig.idle(4800);
        EXPECT_FLOAT_EQ(never.rig.at(1, 0, 0), 57.0f);
        // The voice never stopped: the fall-back changes its pitch while the same voice plays on.
        EXPECT_EQ(never.rig.state(0), kPlaying);
    }
    {
        NodeBench bench(128);
        // Half a millisecond lies below the 1 ms floor, so the pitch stands on A within the very
        // block of the release, still without a trigger.
        MonoFallBack jump(bench, zrv::core::VoiceRetriggerMode::never(), 0.0005);
        EXPECT_TRUE(jump.rig.triggers(0).empty());
        EXPECT_FLOAT_EQ(jump.rig.at(1, 0, 127), 57.0f) << "at or below 1 ms: no glide";
    }
    {
        NodeBench bench(128);
        MonoFallBack always(bench, zrv::core::VoiceRetriggerMode::always(), 0.05);
        const std::vector<NoteTriggerEvent> triggers = always.rig.triggers(0);
        // A retrigger is a pair: first gate 0 to end the note, then gate 1 with the held key. Both
        // must be there before they are indexed, and their order matters to a listener that needs
        // the gate to close first.
        ASSERT_EQ(triggers.size(), 2u);
        EXPECT_EQ(triggers[0].gate, 0);
        EXPECT_EQ(triggers[1].gate, 1);
        EXPECT_EQ(triggers[1].key, 57) << "retriggered on A";
        const int32_t time = triggers[1].time; // a packed field, copied out
        // The new trigger carries the time of B's note-off, not the start of the block. The copy
        // is needed because the macro binds its arguments to references, which a packed field does
        // not allow.
        EXPECT_EQ(time, at(20));
    }
}

TEST(PolyphonicNoteVoiceNode, PolyWithNothingHeldAndEveryVoiceFinishedPublishesZero)
{
    NodeBench bench(64, 48000.0, 8);
    VoiceRig rig(bench, poly(8));
    rig.block({noteOn(at(0), 60, 0.5f), noteOn(at(0), 64, 0.5f)});
    EXPECT_EQ(rig.published(), 2);
    // Both keys are released at different samples, so nothing is held from sample 3 on, and still
    // the voices belong to the table until it frees them.
    rig.block({noteOff(at(0), 60), noteOff(at(3), 64)});
    EXPECT_EQ(rig.published(), 2) << "a plain note-off leaves the voices playing";
    EXPECT_EQ(rig.state(0), kPlaying);
    bench.module().table.freeAll(); // the combiner ended them
    // The count is refreshed while a block runs, so freeing the table alone would leave the
    // published 2 in place.
    rig.block({});
    EXPECT_EQ(rig.published(), 0);
    EXPECT_EQ(rig.state(0), kOff);
}

TEST(PolyphonicNoteVoiceNode, HooksWithoutANodeOrAModuleMarkNothing)
{
    // A poly note, then its note-off: with the module's table the voice
    // stays busy until the table ends it; with a node but no module it
    // counts as allocated for good; a processor without a node lets it go.
    NodeBench bench(64, 48000.0, 8);
    VoiceRig inModule(bench, poly(8));
    VoiceRig outside(bench, poly(8));
    // Both rigs were built on the same bench, and this one is then cut off from its module while
    // its node stays. That gives the middle case between a full module and a processor with no
    // node.
    outside.node->setParent(nullptr);
    // This processor is built directly, so it has no node. It borrows the atom of the second rig
    // to get the same eight-voice poly settings, which leaves the hooks as the difference between
    // the three.
    auto bare = DescriptionBuilder()
                    .in(12)
                    .out(14)
                    .out(0, 7)
                    .out(12)
                    .out(13)
                    .out(0)
                    .atom(outside.atom.get())
                    .make<ca::PolyphonicNoteVoiceProcessor>({8, 0});
    ASSERT_NE(bare, nullptr);
    EventOutport& bareNotes = bench.events(12);
    bench.atoms().connect(*bare, 0, bareNotes);
    // One event goes to all three. The bare processor has no rig, so its block is begun and run by
    // hand, and its event buffer is cleared first because an event left from the previous call
    // would be read again.
    const auto play = [&](const NoteEvent& e) {
        inModule.block({e});
        outside.block({e});
        bench.beginBlock();
        bareNotes.buffer()->clear();
        pushNote(bareNotes, e);
        bench.atoms().run(*bare);
    };
    play(noteOn(at(0), 60, 0.5f));
    EXPECT_EQ(inModule.processor().busyVoices(), 1);
    EXPECT_EQ(outside.processor().busyVoices(), 1);
    EXPECT_EQ(bare->busyVoices(), 1);
    // Three processors allocated a voice for the same note, but the module's log holds a single
    // start, so the other two did not reach it.
    EXPECT_EQ(bench.module().started, std::vector<int32_t>{0}) << "only the module's voice was started";
    play(noteOff(at(0), 60));
    EXPECT_EQ(inModule.processor().busyVoices(), 1);
    EXPECT_EQ(outside.processor().busyVoices(), 1) << "isVoiceActive answers true without a module";
    EXPECT_EQ(bare->busyVoices(), 0) << "every hook answers false without a node";
    bench.module().table.freeAll();
    // The note-off had left one busy voice in the module. Once the table is freed, the new note
    // brings the count to 1 and not 2, because the old voice is dropped.
    play(noteOn(at(0), 61, 0.5f));
    EXPECT_EQ(inModule.processor().busyVoices(), 1);
}

TEST(PolyphonicNoteVoiceNode, AVoiceOutportOutOfRangeIsNullAndReportedOnce)
{
    NodeBench bench(32, 48000.0, 4);
    VoiceRig rig(bench, Options().voicesOf(4));
    (void)engine::drainProcessorReports();
    // The count at the end is exact only because earlier reports were drained beforehand. Outport
    // 10 with voice 3 is the last valid pair, and the node hands back the processor's own outport.
    EXPECT_EQ(rig.node->getVoiceOutport(10, 3), rig.processor().getVoiceOutport(10, 3));
    // With four voices the indices end at 3, so voice 4 is the first one outside. The next line
    // does the same for the outport, where 10 is the last index.
    EXPECT_EQ(rig.node->getVoiceOutport(0, 4), nullptr);
    EXPECT_EQ(rig.node->getVoiceOutport(11, 0), nullptr);
    // The largest unsigned values would wrap around to small ones if they were added or multiplied
    // before the range check, so each index has to be compared on its own.
    EXPECT_EQ(rig.node->getVoiceOutport(0xffffffffu, 0xffffffffu), nullptr);
    // Three lookups failed, yet one report is expected: repeats are not reported again.
    EXPECT_EQ(engine::drainProcessorReports(), 1);
}

TEST(PolyphonicNoteVoiceNode, TheHelpersNodeKeepsItsMessageZeroAndTheCountWaitsForARecord)
{
    NodeBench bench(32, 48000.0, 2);
    VoiceRig rig(bench, Options().voicesOf(2).with([](ca::PolyphonicNoteVoiceAtom& a) { a.setVoiceStackingRaw(2); }));
    zrv::core::EngineSharedMemoryHelperNode* helper = rig.node->helperNode();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(rig.helper->getNode(), helper);
    EXPECT_EQ(helper->getParent(), rig.node);
    // Message ids are private to each node. The helper's message 0 is its update flag, while
    // message 0 of the voice node is the stacking, so a mix-up would overwrite the 2 checked
    // below.
    rig.helper->applyShouldBeUpdatedByEngine(false);
    EXPECT_FALSE(helper->shouldUpdate());
    EXPECT_EQ(rig.processor().stacking(), 2) << "not taken for message 0";
    rig.block({noteOn(at(0), 60, 0.5f)});
    // One mono note with a stacking of 2 keeps two voices busy, and that is the number published.
    EXPECT_EQ(rig.published(), 2);

    NodeBench other(32);
    VoiceRig unresolved(other, Options());
    // The id -1 resolves to no record, so there is no address to write the count to. The block
    // must still run, and the address stays null after it.
    unresolved.helper->applySharedMemoryId(-1);
    unresolved.block({noteOn(at(0), 60, 0.5f)});
    EXPECT_EQ(unresolved.node->countAddress(), nullptr);
}

// The stand-in records what the real node cannot show: the messages the
// atom's voice-count hook sends it. The wiring is shown with the real node
// below.
TEST(PolyphonicNoteVoiceNode, TheSpreadHearsTheVoiceCountAndCanBeDisposedOnItsOwn)
{
    NodeBench bench(32, 48000.0, 4);
    VoiceRig rig(bench, Options().voicesOf(4).withSpread());
    ASSERT_EQ(rig.node->spreadNode(), rig.spread);
    EXPECT_EQ(rig.spread->getEmbedder(), rig.node);
    // Messages left over from building the rig are removed, so what is found afterwards can only
    // come from polyphonyChanged().
    rig.spread->messages.clear();
    rig.atom->polyphonyChanged();
    EXPECT_FALSE(rig.spread->messages.empty()) << "the voice-count hook reaches the spread atom";

    // The order matters: the voice node first forgets the spread, then the spread is deleted, then
    // its atom drops the pointer. Connecting an inport at the end shows that the voice node no
    // longer touches the deleted one.
    rig.node->embeddedNodeDisposed(*rig.spread);
    EXPECT_EQ(rig.node->spreadNode(), nullptr);
    delete rig.spread; // disposed on its own: no longer the voice node's
    rig.spreadAtom->setNode(nullptr);
    rig.node->connectInport(0, rig.notes);
}

// The spread's set of `voices` processors, as its atom's voice-count update
// sends it.
void installSpreadVoices(zrv::core::ModulationSourceAtom& atom, zrv::core::ModulationSourceAtomNode& node,
                         int32_t voices)
{
    auto processors = std::make_unique<engine::ProcessorVector>();
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    for (int32_t v = 0; v < voices; ++v)
        processors->emplace_back(atom.getProcessorCreator()->create(*description, {voices, v}));
    // The count message pairs the new voice count with the current processor count, so it has to
    // be built before the set message changes the latter.
    engine::VoiceCountArguments count(voices, node.getProcessorCount());
    node.handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
    // The description is moved into the set, which is why this comes after the loop that still
    // reads it. Both argument objects live on the stack and are passed by address for the duration
    // of the call.
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node.handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
}

TEST(PolyphonicNoteVoiceNode, TheModulationSourcesVoicesPassTheStackPositionsThroughAfterARebuild)
{
    NodeBench bench(64, 48000.0, 3);
    VoiceRig rig(bench,
                 Options().withRealSpread().with([](ca::PolyphonicNoteVoiceAtom& a) { a.setVoiceStackingRaw(3); }));
    auto* source = dynamic_cast<zrv::core::ModulationSourceAtomNode*>(rig.node->spreadNode());
    ASSERT_NE(source, nullptr) << "the atom's own node, made through the atom";
    EXPECT_EQ(rig.spreadAtom->getNode(), source);
    EXPECT_EQ(source->getEmbedder(), rig.node);
    // The spread gets its three processors before the voice processor is rebuilt. The next test
    // covers the opposite order, and both must end with the same wiring.
    installSpreadVoices(*rig.spreadAtom, *source, 3);
    ASSERT_EQ(source->getProcessorCount(), 3u);

    // The voice processor rebuilt for three voices: each spread voice
    // passes its stack position through, without a copy.
    installVoices(*rig.node, *rig.atom, 3);
    for (uint32_t v = 0; v < 3; ++v) {
        engine::Outport* position = rig.processor().getVoiceOutport(10, v);
        ASSERT_NE(position, nullptr);
        EXPECT_TRUE(source->getProcessor(v)->getInport(0)->isConnected()) << "voice " << v;
        // The outports are compared as pointers: the spread voice hands on the voice processor's
        // own outport, so a rebuild that kept an old pointer would fail here.
        EXPECT_EQ(source->getProcessor(v)->getOutport(0), position) << "voice " << v;
    }
    rig.node->connectInport(0, rig.notes); // the module rewires the rebuilt node
    rig.block({});
    const float expected[3] = {-1.0f, 0.0f, 1.0f};
    for (uint32_t v = 0; v < 3; ++v) {
        const engine::AudioBuffer* signal = source->voiceSignal(v);
        ASSERT_NE(signal, nullptr) << "voice " << v;
        EXPECT_FLOAT_EQ(rig.at(10, v, 0), expected[v]) << "voice " << v;
        EXPECT_FLOAT_EQ(sampleAt(*signal, 0, 0), expected[v]) << "voice " << v;
    }

    // Rebuilt again with two voices: the old outports went with the old
    // processor, and the spread reads the new ones.
    installSpreadVoices(*rig.spreadAtom, *source, 2);
    installVoices(*rig.node, *rig.atom, 2);
    for (uint32_t v = 0; v < 2; ++v)
        EXPECT_EQ(source->getProcessor(v)->getOutport(0), rig.processor().getVoiceOutport(10, v)) << "voice " << v;
    rig.node->connectInport(0, rig.notes);
    rig.block({});
    // The signal is checked for null before it is dereferenced, then compared with what the new
    // voice processor writes for the second stack position.
    ASSERT_NE(source->voiceSignal(1), nullptr);
    EXPECT_FLOAT_EQ(sampleAt(*source->voiceSignal(1), 0, 0), rig.at(10, 1, 0));
}

// The atom's voice-count hook rebuilds the voice processor first and the
// spread's processors after it, and the spread may be rebuilt on its own:
// its new processors come with their inports unconnected, and no module
// rewires a node it does not list. The voice node wires them at once.
TEST(PolyphonicNoteVoiceNode, TheSpreadsOwnRebuildIsWiredToTheStackPositions)
{
    NodeBench bench(64, 48000.0, 3);
    VoiceRig rig(bench,
                 Options().withRealSpread().with([](ca::PolyphonicNoteVoiceAtom& a) { a.setVoiceStackingRaw(3); }));
    auto* source = dynamic_cast<zrv::core::ModulationSourceAtomNode*>(rig.node->spreadNode());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getParent(), rig.node);
    installVoices(*rig.node, *rig.atom, 3);
    rig.node->connectInport(0, rig.notes);            // the module rewires the rebuilt node
    installSpreadVoices(*rig.spreadAtom, *source, 3); // then the spread's set arrives
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_TRUE(source->getProcessor(v)->getInport(0)->isConnected()) << "voice " << v;
        EXPECT_EQ(source->getProcessor(v)->getOutport(0), rig.processor().getVoiceOutport(10, v)) << "voice " << v;
    }
    rig.block({});
    const float expected[3] = {-1.0f, 0.0f, 1.0f};
    for (uint32_t v = 0; v < 3; ++v) {
        ASSERT_NE(source->voiceSignal(v), nullptr);
        EXPECT_FLOAT_EQ(sampleAt(*source->voiceSignal(v), 0, 0), expected[v]) << "voice " << v;
    }

    // The voice processor shrinks to two voices while the spread still runs
    // three: the third lets go of the retired processor's outport (which
    // AddressSanitizer would catch being read) and passes its own silence.
    installVoices(*rig.node, *rig.atom, 2);
    // Processor 2 no longer has a matching voice, since indices now end at 1, so its inport must
    // be disconnected and not left on the old outport.
    EXPECT_FALSE(source->getProcessor(2)->getInport(0)->isConnected());
    ASSERT_NE(source->voiceSignal(2), nullptr);
    EXPECT_EQ(sampleAt(*source->voiceSignal(2), 0, 0), 0.0f);
    // The two voices that remain must have moved to the new processor's outports, not merely kept
    // a connection.
    for (uint32_t v = 0; v < 2; ++v)
        EXPECT_EQ(source->getProcessor(v)->getOutport(0), rig.processor().getVoiceOutport(10, v)) << "voice " << v;
}

TEST(PolyphonicNoteVoiceNode, AnAtomWithoutItsOptionalRelationshipsBuildsAndPlays)
{
    NodeBench bench(64);
    VoiceRig rig(bench, Options().noHelper());
    ASSERT_NE(rig.node, nullptr);
    EXPECT_EQ(rig.node->glideNode(), nullptr);
    EXPECT_EQ(rig.node->helperNode(), nullptr);
    EXPECT_EQ(rig.node->spreadNode(), nullptr);
    EXPECT_EQ(rig.node->countAddress(), nullptr);
    rig.block({noteOn(at(0), 60, 0.5f)});
    // The key changes at sample 8, and with the glide off the new pitch and velocity must stand at
    // that same sample.
    rig.block({noteOff(at(0), 60), noteOn(at(8), 67, 0.9f)});
    EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.001f) << "no glide atom: glide off";
    EXPECT_FLOAT_EQ(rig.at(1, 0, 8), 67.0f);
    EXPECT_FLOAT_EQ(rig.at(2, 0, 8), 0.9f);
    // The busy count is kept by the processor itself, so it is right even though there is no
    // address to publish it to.
    EXPECT_EQ(rig.processor().busyVoices(), 1);
}

TEST(PolyphonicNoteVoiceNode, TheGlideNodeIsTheValueAtomsOwnAndRunsInsideTheBlock)
{
    NodeBench bench(64);
    VoiceRig rig(bench, Options().glideOf(0.2));
    zrv::core::DecimalValueAtomNode* glide = rig.node->glideNode();
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(rig.glideAtom->getNode(), glide);
    EXPECT_EQ(glide->getEmbedder(), rig.node);
    // The glide time reaches the processor when a block runs, so an empty block has to come before
    // the first reading.
    rig.block({});
    EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.2f);
    rig.glideAtom->applyValue(0.03);
    rig.block({});
    EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.03f) << "read every block";
    // The voice node forgets the glide node before it is deleted, so the next block has no stale
    // pointer to follow and uses the 1 ms floor.
    rig.node->embeddedNodeDisposed(*glide);
    EXPECT_EQ(rig.node->glideNode(), nullptr);
    engine::EngineNode::deleteEmbedded(glide);
    rig.block({});
    EXPECT_FLOAT_EQ(rig.processor().glideTime(), 0.001f) << "its node gone: glide off";
}

} // namespace
