// The step sequencer's and the LFO atoms' engine classes, made from their
// generated classes without a link: the processor each names, the settings
// each processor takes from its atom, and the messages the step sequencer
// and the LFO post.
#include "engine/model/common_atoms/sequencing/LfoAtom.h"
#include "engine/model/common_atoms/sequencing/LfoAtomProcessors.h"
#include "engine/model/common_atoms/sequencing/MultiphaseLfoAtom.h"
#include "engine/model/common_atoms/sequencing/StepSequencerAtom.h"
#include "engine/model/common_atoms/sequencing/StepSequencerAtomProcessor.h"
#include "engine/model/common_atoms/sequencing/TriangleLfoAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "zorva_common_atoms/LfoAtomClass.h"
#include "zorva_common_atoms/MultiphaseLfoAtomClass.h"
#include "zorva_common_atoms/StepSequencerAtomClass.h"
#include "zorva_common_atoms/TriangleLfoAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// The processor is named by a string, so renaming a processor class or its namespace means
// changing the atom's class definition and this table together. The triangle's processor has no
// "Atom" in its name, unlike the other three.
TEST(SequencingAtoms, EachNamesItsProcessor)
{
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getStepSequencerAtomClass(), "zrv::common_atoms::StepSequencerAtomProcessor"},
        {commonAtoms()->getLfoAtomClass(), "zrv::common_atoms::LfoAtomProcessor"},
        {commonAtoms()->getMultiphaseLfoAtomClass(), "zrv::common_atoms::MultiphaseLfoAtomProcessor"},
        {commonAtoms()->getTriangleLfoAtomClass(), "zrv::common_atoms::TriangleLfoProcessor"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
        EXPECT_TRUE(makeAtom<zrv::core::Atom>(c.cls)->isPolyphonic()) << c.cls->getName().toStdString();
    }
}

// The delay gets to a processor in two ways: read from the atom when the processor is made, and by
// message once the atom has a node. The test goes through both in that order.
TEST(SequencingAtoms, TheStepSequencerTakesItsDelayFromTheAtomAndFollowsMessageZero)
{
    AtomBench bench(32);
    SmartPtr<ca::StepSequencerAtom> atom = makeAtom<ca::StepSequencerAtom>(commonAtoms()->getStepSequencerAtomClass());
    // The ports are added in the order the processor expects its inputs: audio, two booleans, an
    // integer and a trigger. createProcessors works from these ports, so a wrong kind or order
    // would show as a failed cast below.
    addInPort(*atom, coreModule()->getAudioPortClass());
    addInPort(*atom, coreModule()->getBooleanPortClass());
    addInPort(*atom, coreModule()->getBooleanPortClass());
    addInPort(*atom, coreModule()->getIntegerPortClass());
    addInPort(*atom, coreModule()->getTriggerPortClass());
    addOutPort(*atom, coreModule()->getIntegerPortClass());
    NodeRecorder recorder;
    atom->applyTransportTimeAlignmentDelay(std::numeric_limits<int32_t>::max()); // no node: stored only
    EXPECT_TRUE(recorder.takeMessages().empty());
    {
        // In a scope of their own, so these processors are gone before the atom's delay changes
        // again.
        const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
        auto* processor = dynamic_cast<ca::StepSequencerAtomProcessor*>(processors->front().get());
        ASSERT_NE(processor, nullptr) << "the model's ports fit the processor";
        // The limit is applied on the processor's side: the atom was given the largest integer and
        // the processor reports the most it allows.
        EXPECT_EQ(processor->alignmentDelay(), ca::kMostAlignmentDelay) << "held when it arrives";
    }
    atom->applyTransportTimeAlignmentDelay(512);
    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    auto* processor = dynamic_cast<ca::StepSequencerAtomProcessor*>(processors->front().get());
    ASSERT_NE(processor, nullptr);
    // A delay below the limit comes through unchanged.
    EXPECT_EQ(processor->alignmentDelay(), 512);

    // From here on the atom has a node, so its setters post messages as well as storing the value.
    recorder.standIn(*atom);
    atom->applyTransportTimeAlignmentDelay(-3);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::step_sequencer_messages::kAlignmentDelayMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    // The atom posts the value as it was given, negative or not, and leaves limiting it to the
    // receiver.
    EXPECT_EQ(messages[0].intAt(0), -3);
    atom->setNode(nullptr);
}

// Here the processor is built from a written-out description with the atom attached, not from
// ports added to the atom. The settings still have to come from the atom.
TEST(SequencingAtoms, TheLfoTakesBipolarAndItsDelayFromTheAtomAndFollowsMessagesZeroAndOne)
{
    AtomBench bench(32);
    SmartPtr<ca::LfoAtom> atom = makeAtom<ca::LfoAtom>(commonAtoms()->getLfoAtomClass());
    atom->applyBipolar(false);
    atom->applyTransportTimeAlignmentDelay(128);
    auto processor = DescriptionBuilder()
                         .in(0)
                         .in(24)
                         .in(8)
                         .in(25)
                         .in(0)
                         .in(25)
                         .out(0)
                         .atom(atom.get())
                         .make<ca::LfoAtomProcessor>();
    ASSERT_NE(processor, nullptr);
    EXPECT_FALSE(processor->bipolar());
    EXPECT_EQ(processor->alignmentDelay(), 128);

    NodeRecorder recorder;
    recorder.standIn(*atom);
    // The opposite of the value set before, so the message can't be confused with the first
    // setting.
    atom->applyBipolar(true);
    atom->applyTransportTimeAlignmentDelay(64);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    // One message per setter, in the order of the calls: the boolean first, then the integer
    // delay.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, ca::lfo_messages::kBipolarMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::BOOL});
    EXPECT_TRUE(messages[0].boolAt(0));
    EXPECT_EQ(messages[1].id, ca::lfo_messages::kAlignmentDelayMessage);
    EXPECT_EQ(messages[1].intAt(0), 64);
    atom->setNode(nullptr);
}

TEST(SequencingAtoms, TheMultiphaseLfoOnlyStoresItsPhaseCount)
{
    AtomBench bench(32);
    SmartPtr<ca::MultiphaseLfoAtom> atom = makeAtom<ca::MultiphaseLfoAtom>(commonAtoms()->getMultiphaseLfoAtomClass());
    NodeRecorder recorder;
    // With a node in place, an empty record means that the setter posts nothing. Without one it
    // would prove nothing, as setters are silent then anyway.
    recorder.standIn(*atom);
    atom->applyNumPhases(4);
    EXPECT_EQ(atom->getNumPhases(), 4);
    EXPECT_TRUE(recorder.takeMessages().empty());
    // Detached before the recorder goes out of scope, as in the tests above.
    atom->setNode(nullptr);
}

} // namespace
