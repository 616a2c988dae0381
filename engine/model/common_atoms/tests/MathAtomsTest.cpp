// The math, logic and shaping atoms' engine classes, made from their
// generated classes without a link: the processor each names, the
// messages the comparison, the domain converter and the mix post, and the
// settings processors take from the atom when they are built.
#include "engine/model/common_atoms/math/AddAtom.h"
#include "engine/model/common_atoms/math/CompareAtom.h"
#include "engine/model/common_atoms/math/DomainConverterAtom.h"
#include "engine/model/common_atoms/math/LogicAtomProcessors.h"
#include "engine/model/common_atoms/math/MathAtomProcessors.h"
#include "engine/model/common_atoms/shaping/MixAtom.h"
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "zorva_common_atoms/Comparison.h"
#include "zorva_common_atoms/MixMode.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/NumericDomain.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// The classes are looked up by numeric ID in the bench's model, so a wrong ID and a wrong
// processor name both show up here without building any processor.
TEST(MathAtoms, EachNamesItsProcessor)
{
    struct Case {
        int32_t classId;
        std::string processor;
    };
    // The names are bare class names; the loop adds the namespace, and the full string is what the
    // class has to name.
    const Case cases[] = {
        {337, "AddProcessor"},
        {343, "SubtractProcessor"},
        {367, "MultiplyProcessor"},
        {1634, "DivideAtomProcessor"},
        {348, "MinProcessor"},
        {352, "MaxProcessor"},
        {340, "CompareProcessor"},
        {354, "AndAtomProcessor"},
        {349, "OrAtomProcessor"},
        {299, "XorAtomProcessor"},
        {319, "AbsProcessor"},
        {1633, "ReciprocalProcessor"},
        {357, "ExponentialProcessor"},
        {310, "LogarithmProcessor"},
        {375, "SineProcessor"},
        {345, "TanhProcessor"},
        {311, "LimitRangeProcessor"},
        {304, "MultiplyAddProcessor"},
        {320, "DomainConverterAtomProcessor"},
        {341, "NotAtomProcessor"},
        {347, "SelectAtomProcessor"},
        {339, "AudioDelayProcessor"},
        {542, "BendCurveAtomProcessor"},
        {300, "EnvelopeFollowerProcessor"},
        {301, "MixAtomProcessor"},
        {369, "PanAtomProcessor"},
        {316, "SlewRateProcessor"},
    };
    // The ID is printed with a failure because the expectation does not stop the loop, and several
    // rows may fail in one run.
    for (const Case& c : cases)
        EXPECT_TRUE(
            namesProcessor(benchModel()->findClassById(c.classId), ("zrv::common_atoms::" + c.processor).c_str()))
            << c.classId;
}

// A setting reaches a processor in two ways, and both are checked: a processor built from the atom
// reads the stored value, and a running one is told by a message posted through the atom's node.
TEST(MathAtoms, TheComparisonIsPostedAsItsValueIdAndReadAtConstruction)
{
    AtomBench bench(16);
    SmartPtr<ca::CompareAtom> atom = makeAtom<ca::CompareAtom>(commonAtoms()->getCompareAtomClass());
    NodeRecorder recorder; // after the atom: it must outlive the recorder
    EXPECT_EQ(atom->comparisonValue(), 0) << "equal while unset";
    // No node is set yet, so this change is only stored. The processor built next can have it only
    // from the atom, and the count of two messages further down confirms that nothing from here
    // was recorded.
    atom->applyComparison(ca::Comparison::not_less_than());
    auto p = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).atom(atom.get()).make<ca::CompareProcessor>();
    EXPECT_EQ(p->comparison(), ca::Comparison::not_less_than()->getValueId());

    // From here the recorder takes the place of the atom's node and catches what the atom posts.
    recorder.standIn(*atom);
    atom->applyComparison(ca::Comparison::greater_than());
    // Clearing the comparison is posted too, as value 0, the same number an unset atom reports; a
    // running processor would otherwise keep greater_than.
    atom->applyComparison(nullptr);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    // An assertion and not an expectation, because the lines below index both entries.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, ca::compare_messages::kComparisonMessage);
    // The pack must hold exactly one argument, an int; an extra argument fails here as well as a
    // wrong type.
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    EXPECT_EQ(messages[0].intAt(0), 1);
    EXPECT_EQ(messages[1].intAt(0), 0) << "unset: equal";
    // The recorder is destroyed before the atom, as locals go in reverse order, so the atom must
    // let go of it first or it would be left with a pointer to a dead node.
    atom->setNode(nullptr);
}

TEST(MathAtoms, TheDomainsArePostedAsMessagesZeroAndOne)
{
    AtomBench bench(16);
    SmartPtr<ca::DomainConverterAtom> atom =
        makeAtom<ca::DomainConverterAtom>(commonAtoms()->getDomainConverterAtomClass());
    NodeRecorder recorder; // after the atom: it must outlive the recorder
    EXPECT_EQ(atom->sourceDomainValue(), 0);
    EXPECT_EQ(atom->destinationDomainValue(), 0) << "a new converter converts linear to linear";
    // Stored before the recorder stands in, so it reaches the processor through construction
    // alone.
    atom->applySourceDomain(zrv::core::NumericDomain::log());
    auto p = DescriptionBuilder()
                 .in(audioCode(1))
                 .out(audioCode(1))
                 .atom(atom.get())
                 .make<ca::DomainConverterAtomProcessor>();
    EXPECT_EQ(p->sourceDomain(), 7) << "log's value id";
    recorder.standIn(*atom);
    // The destination is set before the source on purpose to check: the messages must come out in
    // the order of the calls, 8 under the destination's ID and then 1 under the source's, so
    // swapped IDs cannot pass.
    atom->applyDestinationDomain(zrv::core::NumericDomain::damp_coefficient_60());
    atom->applySourceDomain(zrv::core::NumericDomain::decibel());
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, ca::domain_converter_messages::kDestinationDomainMessage);
    EXPECT_EQ(messages[0].intAt(0), 8);
    EXPECT_EQ(messages[1].id, ca::domain_converter_messages::kSourceDomainMessage);
    EXPECT_EQ(messages[1].intAt(0), 1);
    atom->setNode(nullptr);
}

// Two processors are built from one atom, one on each side of a mode change, and then a further
// change is checked as a message.
TEST(MathAtoms, TheMixModeIsPostedAndReadAtConstruction)
{
    AtomBench bench(16);
    SmartPtr<ca::MixAtom> atom = makeAtom<ca::MixAtom>(commonAtoms()->getMixAtomClass());
    NodeRecorder recorder; // after the atom: it must outlive the recorder
    auto gain = DescriptionBuilder()
                    .in(audioCode(2), 2)
                    .in(audioCode(1))
                    .out(audioCode(2))
                    .atom(atom.get())
                    .make<ca::MixAtomProcessor>();
    // With no mode applied, the processor does not use equal power.
    EXPECT_FALSE(gain->equalPower());
    atom->applyMixMode(ca::MixMode::equal_power());
    auto power = DescriptionBuilder()
                     .in(audioCode(2), 2)
                     .in(audioCode(1))
                     .out(audioCode(2))
                     .atom(atom.get())
                     .make<ca::MixAtomProcessor>();
    EXPECT_TRUE(power->equalPower());
    recorder.standIn(*atom);
    // The atom holds equal_power at this point, so this is a real change; equal_gain travels as 0.
    atom->applyMixMode(ca::MixMode::equal_gain());
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::mix_messages::kMixModeMessage);
    EXPECT_EQ(messages[0].intAt(0), 0);
    atom->setNode(nullptr);
}

// This setting has no message. It changes the layout a processor picks when it is built, so one
// already built keeps its own until it is replaced.
TEST(MathAtoms, SecondInputIsScalarReachesOnlyNewProcessors)
{
    AtomBench bench(16);
    SmartPtr<ca::AddAtom> atom = makeAtom<ca::AddAtom>(commonAtoms()->getAddAtomClass());
    NodeRecorder recorder; // after the atom: it must outlive the recorder
    EXPECT_FALSE(atom->getSecondInputIsScalar());
    auto before = DescriptionBuilder().in(audioCode(2), 2).out(audioCode(2)).atom(atom.get()).make<ca::AddProcessor>();
    // The recorder must stand in before the setting is applied, otherwise an empty list would
    // prove nothing.
    recorder.standIn(*atom);
    atom->applySecondInputIsScalar(true);
    EXPECT_TRUE(recorder.takeMessages().empty()) << "stored only";
    EXPECT_FALSE(before->secondInputIsScalar());
    EXPECT_EQ(before->layout(), ca::ScalarCapableTwoOpAtomProcessor::Layout::stereo);
    // The second inport is mono this time, to fit the scalar setting: two stereo inports gave the
    // stereo layout, while a stereo and a mono one with the setting on give stereoWithScalar.
    auto after = DescriptionBuilder()
                     .in(audioCode(2))
                     .in(audioCode(1))
                     .out(audioCode(2))
                     .atom(atom.get())
                     .make<ca::AddProcessor>();
    EXPECT_EQ(after->layout(), ca::ScalarCapableTwoOpAtomProcessor::Layout::stereoWithScalar);
    atom->setNode(nullptr);
}

// makeWith returns a plain Processor that may be of another class than the one asked for, so a
// failed cast, not a null result, shows the ports were refused.
TEST(MathAtoms, PortsThatDoNotFitGiveTheSilentProcessor)
{
    AtomBench bench(16);
    // The temporary owner lives until the end of the full expression, so the raw pointer is valid
    // for the cast; only its being null is looked at afterwards.
    EXPECT_EQ(dynamic_cast<ca::AddProcessor*>(
                  DescriptionBuilder().in(audioCode(1)).out(audioCode(1)).makeWith<ca::AddProcessor>().get()),
              nullptr)
        << "one operand";
    EXPECT_EQ(dynamic_cast<ca::PanAtomProcessor*>(
                  DescriptionBuilder().in(audioCode(1), 2).out(audioCode(1)).makeWith<ca::PanAtomProcessor>().get()),
              nullptr)
        << "the pan's outport is stereo";
}

} // namespace
