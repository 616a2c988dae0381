// The event atoms' engine classes, made from their generated classes without
// a link: the processor each names, the int event atom's value as message 0,
// the decimal event filter following its forwarded settings through its
// node, and the pulse oscillator's node without a processor.
#include "engine/model/common_atoms/events/ClockAtom.h"
#include "engine/model/common_atoms/events/DecimalEventFilterAtom.h"
#include "engine/model/common_atoms/events/EventAtomProcessors.h"
#include "engine/model/common_atoms/events/IntEventAtom.h"
#include "engine/model/common_atoms/events/PulseOscillatorAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/ClockAtomClass.h"
#include "zorva_common_atoms/Comparison.h"
#include "zorva_common_atoms/DecimalEventFilterAtomClass.h"
#include "zorva_common_atoms/EventRepeaterAtomClass.h"
#include "zorva_common_atoms/EventSwitchAtomClass.h"
#include "zorva_common_atoms/GateDetectorAtomClass.h"
#include "zorva_common_atoms/HeldImpulseAtomClass.h"
#include "zorva_common_atoms/ImpulseAtomClass.h"
#include "zorva_common_atoms/IntCounterAtomClass.h"
#include "zorva_common_atoms/IntEventAtomClass.h"
#include "zorva_common_atoms/NoteEventToDecimalEventAtomClass.h"
#include "zorva_common_atoms/PulseOscillatorAtomClass.h"
#include "zorva_common_atoms/TimerAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/DecimalPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// A table of generated class and expected processor name. Besides the name, an atom is made from
// each class and must report itself polyphonic, a property the name check alone would not cover.
TEST(EventAtoms, EachNamesItsProcessor)
{
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    // The timer, impulse and event switch name processors of the engine namespace rather than this
    // module's own, and the pulse oscillator names the silent one, so the names are spelled out in
    // full.
    const Case cases[] = {
        {commonAtoms()->getClockAtomClass(), "zrv::common_atoms::ClockAtomProcessor"},
        {commonAtoms()->getTimerAtomClass(), "engine::TimerProcessor"},
        {commonAtoms()->getImpulseAtomClass(), "engine::BandlimitedImpulseProcessor"},
        {commonAtoms()->getHeldImpulseAtomClass(), "zrv::common_atoms::HeldImpulseAtomProcessor"},
        {commonAtoms()->getEventRepeaterAtomClass(), "zrv::common_atoms::EventRepeaterAtomProcessor"},
        {commonAtoms()->getPulseOscillatorAtomClass(), "engine::SilentProcessor"},
        {commonAtoms()->getGateDetectorAtomClass(), "zrv::common_atoms::GateDetectorAtomProcessor"},
        {commonAtoms()->getEventSwitchAtomClass(), "engine::EventSwitchProcessor"},
        {commonAtoms()->getIntEventAtomClass(), "zrv::common_atoms::IntEventProcessor"},
        {commonAtoms()->getIntCounterAtomClass(), "zrv::common_atoms::IntCounterProcessor"},
        {commonAtoms()->getDecimalEventFilterAtomClass(), "zrv::common_atoms::DecimalEventFilterAtomProcessor"},
        {commonAtoms()->getNoteEventToDecimalEventAtomClass(),
         "zrv::common_atoms::NoteEventToDecimalEventAtomProcessor"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
        EXPECT_TRUE(makeAtom<zrv::core::Atom>(c.cls)->isPolyphonic()) << c.cls->getName().toStdString();
    }
}

// The value takes two routes to a processor: createProcessors() hands over what the atom holds at
// that moment, and later changes travel as messages to the node. The test walks the routes in that
// order, with -42 for the first and 7 for the second.
TEST(EventAtoms, TheIntEventValueIsReadAtConstructionAndPostedAsMessageZero)
{
    AtomBench bench(32);
    SmartPtr<ca::IntEventAtom> atom = makeAtom<ca::IntEventAtom>(commonAtoms()->getIntEventAtomClass());
    addInPort(*atom, coreModule()->getTriggerPortClass());
    addOutPort(*atom, coreModule()->getIntegerPortClass());
    NodeRecorder recorder;
    atom->applyEventValue(-42); // no node: stored, nothing sent
    EXPECT_EQ(atom->getEventValue(), -42);
    EXPECT_TRUE(recorder.takeMessages().empty());

    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    ASSERT_EQ(processors->size(), 1u);
    // Borrowed from the vector, which has to stay alive while the processor is looked at.
    auto* processor = dynamic_cast<ca::IntEventProcessor*>(processors->front().get());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->eventValue(), -42) << "built with the atom's current value";

    // Only from here does the atom have something to send to. The earlier -42 must not turn up
    // among the messages, so exactly one, carrying 7, is expected.
    recorder.standIn(*atom);
    atom->applyEventValue(7);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::int_event_messages::kEventValueMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    EXPECT_EQ(messages[0].intAt(0), 7);
    atom->setNode(nullptr);
}

TEST(EventAtoms, TheDecimalFilterFollowsItsForwardedSettingsThroughItsNode)
{
    AtomBench bench(32);
    NodeRecorder recorder;
    SmartPtr<ca::DecimalEventFilterAtom> atom =
        makeAtom<ca::DecimalEventFilterAtom>(commonAtoms()->getDecimalEventFilterAtomClass());
    addInPort(*atom, coreModule()->getDecimalPortClass());
    addOutPort(*atom, coreModule()->getDecimalPortClass());
    // Set before the node exists, so these values can reach the processor only through its
    // construction. The processor sees the comparison as a number: less_than arrives as 2, and
    // not_equal below as 5.
    atom->applyComparison(ca::Comparison::less_than());
    atom->applyComparisonValue(0.25);
    auto* node = static_cast<zrv::core::AtomNode*>(atom->provideNode());
    ASSERT_NE(node, nullptr);
    // The node keeps the processor; this pointer is good until the node is deleted at the end.
    auto* processor = dynamic_cast<ca::DecimalEventFilterAtomProcessor*>(node->getProcessor(0));
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->comparison(), 2) << "built with the atom's values";
    EXPECT_EQ(processor->comparisonValue(), 0.25);

    atom->applyComparison(ca::Comparison::not_equal());
    // Both 0.25 and 0.75 are exact in binary, so the values can be compared for equality without a
    // tolerance.
    atom->applyComparisonValue(0.75);
    EXPECT_EQ(processor->comparison(), 5) << "the forwarded change reached the processor";
    EXPECT_EQ(processor->comparisonValue(), 0.75);
    // The test deletes the node itself, and the atom has to let go of it first or it would be left
    // pointing at freed memory.
    atom->setNode(nullptr);
    delete node;
}

// The bench never runs the processor here: the outport must already resolve to a silent buffer
// once the node is built, because an empty process callback gives it no later chance to be filled.
TEST(EventAtoms, ThePulseOscillatorsNodeHasItsOutportsAsAConstantZero)
{
    AtomBench bench(32);
    NodeRecorder recorder;
    SmartPtr<ca::PulseOscillatorAtom> atom =
        makeAtom<ca::PulseOscillatorAtom>(commonAtoms()->getPulseOscillatorAtomClass());
    addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getAudioPortClass());
    auto* node = static_cast<zrv::core::AtomNode*>(atom->provideNode());
    ASSERT_NE(node, nullptr);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(node->getProcessor(0)), nullptr);
    ASSERT_NE(node->getOutport(0), nullptr);
    // The cast relies on the outport having been added with the audio port class above; an event
    // outport would resolve to another buffer type.
    const auto* out = static_cast<const AudioBuffer*>(node->getOutport(0)->resolveBuffer());
    ASSERT_NE(out, nullptr);
    // Both checks are needed: a constant buffer may hold any value, and a silent one need not be
    // marked constant.
    EXPECT_TRUE(out->isConstant());
    EXPECT_TRUE(AudioBuffer::isSilent(*out, 32));
    EXPECT_TRUE(node->getProcessor(0)->processCallback().isEmpty()) << "nothing runs per block";
    atom->setNode(nullptr);
    delete node;
}

// The order of the ports matters: audio, boolean, audio, audio in and a trigger out. It is the
// model's side of the description in(0).in(25).in(0).in(0).out(8), and the cast gives null if
// these ports lead to any other processor.
TEST(EventAtoms, AClockOfTheModelsPortsRunsAsTheClockProcessor)
{
    AtomBench bench(32);
    SmartPtr<ca::ClockAtom> atom = makeAtom<ca::ClockAtom>(commonAtoms()->getClockAtomClass());
    addInPort(*atom, coreModule()->getAudioPortClass());
    addInPort(*atom, coreModule()->getBooleanPortClass());
    addInPort(*atom, coreModule()->getAudioPortClass());
    addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getTriggerPortClass());
    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    ASSERT_EQ(processors->size(), 1u);
    EXPECT_NE(dynamic_cast<ca::ClockAtomProcessor*>(processors->front().get()), nullptr);
}

} // namespace
