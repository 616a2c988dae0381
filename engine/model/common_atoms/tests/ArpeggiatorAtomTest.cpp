// The arpeggiator's and the note-to-MPE component's engine classes, made
// from their generated classes without a link: the processor the
// arpeggiator names, the delay its processor takes from it, the message it
// posts, and the node the component makes.
#include "engine/model/common_atoms/notes/ArpeggiatorAtom.h"
#include "engine/model/common_atoms/notes/ArpeggiatorAtomProcessor.h"
#include "engine/model/common_atoms/notes/NoteToMpeMidiComponent.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "zorva_common_atoms/ArpeggiatorAtomClass.h"
#include "zorva_common_atoms/NoteToMpeMidiComponentClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// The arpeggiator's ports as the model gives them.
void addArpeggiatorPorts(zrv::core::Atom& atom)
{
    // The order here is the inport numbering: notes 0, rate 1, mode 2, octaves 3, groove 4, step
    // count 5. A port moved or left out shifts all that follow it, and the processor is then no
    // longer made from this atom.
    zrv::core::ZorvaCoreModule* core = coreModule();
    addInPort(atom, core->getNotePortClass());
    addInPort(atom, core->getAudioPortClass());
    addInPort(atom, core->getIntegerPortClass());
    addInPort(atom, core->getIntegerPortClass());
    addInPort(atom, core->getBooleanPortClass());
    addInPort(atom, core->getIntegerPortClass());
    // Sixteen velocity and gate pairs take inports 6 to 37, which puts retrigger at 38 and the two
    // scales at 39 and 40.
    for (int i = 0; i < 32; ++i)
        addInPort(atom, core->getAudioPortClass());
    addInPort(atom, core->getBooleanPortClass());
    addInPort(atom, core->getAudioPortClass());
    addInPort(atom, core->getAudioPortClass());
    addOutPort(atom, core->getNotePortClass());
    addOutPort(atom, core->getIntegerPortClass());
}

TEST(ArpeggiatorAtom, NamesItsProcessorAndIsPolyphonic)
{
    EXPECT_TRUE(
        namesProcessor(commonAtoms()->getArpeggiatorAtomClass(), "zrv::common_atoms::ArpeggiatorAtomProcessor"));
    EXPECT_TRUE(makeAtom<zrv::core::Atom>(commonAtoms()->getArpeggiatorAtomClass())->isPolyphonic());
}

TEST(ArpeggiatorAtom, ItsProcessorTakesTheDelayFromTheAtomAndMessageZeroCarriesChanges)
{
    AtomBench bench(32);
    SmartPtr<ca::ArpeggiatorAtom> atom = makeAtom<ca::ArpeggiatorAtom>(commonAtoms()->getArpeggiatorAtomClass());
    addArpeggiatorPorts(*atom);
    NodeRecorder recorder;
    atom->applyTransportTimeAlignmentDelay(std::numeric_limits<int32_t>::max()); // no node: stored only
    EXPECT_TRUE(recorder.takeMessages().empty());
    {
        // The inner scope ends this processor before the atom's delay changes. A processor reads
        // the delay when it is made, so the second value needs a second processor.
        const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
        auto* processor = dynamic_cast<ca::ArpeggiatorAtomProcessor*>(processors->front().get());
        ASSERT_NE(processor, nullptr) << "the model's ports fit the processor";
        // The atom keeps the number as given; the limit is applied on the processor's side.
        EXPECT_EQ(processor->alignmentDelay(), ca::kMostAlignmentDelay) << "held when it arrives";
    }
    atom->applyTransportTimeAlignmentDelay(256);
    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    auto* processor = dynamic_cast<ca::ArpeggiatorAtomProcessor*>(processors->front().get());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->alignmentDelay(), 256);

    // With the recorder standing in as the atom's node, the next change is posted as a message as
    // well as stored.
    recorder.standIn(*atom);
    atom->applyTransportTimeAlignmentDelay(-3);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::arpeggiator_messages::kAlignmentDelayMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    // The atom posts -3 untouched. Holding it to 0 is left to the processor's message handler, as
    // ArpeggiatorProcessorTest checks.
    EXPECT_EQ(messages[0].intAt(0), -3);
    // The recorder is declared after the atom and so is destroyed first. Detaching it keeps the
    // atom from holding a pointer to a dead node.
    atom->setNode(nullptr);
}

TEST(NoteToMpeMidiComponent, MakesItsOwnNode)
{
    SmartPtr<ca::NoteToMpeMidiComponent> component =
        makeAtom<ca::NoteToMpeMidiComponent>(commonAtoms()->getNoteToMpeMidiComponentClass());
    ASSERT_NE(component, nullptr);
    // The caller owns the node createNode() returns. Declared after the component, it is destroyed
    // before the model it points to.
    const std::unique_ptr<engine::EngineNode> node(component->createNode());
    auto* mpe = dynamic_cast<ca::NoteToMpeMidiComponentNode*>(node.get());
    ASSERT_NE(mpe, nullptr);
    // The cast only reads the address: the node must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mpe) % 64, 0u);
    EXPECT_EQ(mpe->getModel(), component.get());
    EXPECT_EQ(mpe->pitchBendRange(), 48);
}

} // namespace
