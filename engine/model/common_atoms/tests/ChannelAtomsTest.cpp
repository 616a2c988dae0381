// The channel atoms' engine classes, made from their generated classes
// without a link: the processor each names, the mute atom's invert message,
// processors built from the atom's values, new processors for a new
// oversampling, and a description its processor refuses.
#include "engine/model/common_atoms/ChannelAtomProcessors.h"
#include "engine/model/common_atoms/channel/AmpAndPanAtom.h"
#include "engine/model/common_atoms/channel/AudioSwitcherAtom.h"
#include "engine/model/common_atoms/channel/BoolAndAtom.h"
#include "engine/model/common_atoms/channel/BoolOrAtom.h"
#include "engine/model/common_atoms/channel/DeinterleaveAtom.h"
#include "engine/model/common_atoms/channel/InterleaveAtom.h"
#include "engine/model/common_atoms/channel/MultiplexerAtom.h"
#include "engine/model/common_atoms/channel/MuteAtom.h"
#include "engine/model/common_atoms/channel/StereoWidthAtom.h"
#include "engine/model/common_atoms/channel/VelocityAmpMultiplierAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/Oversampling.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// A mute atom with its two in-ports and its out-port.
SmartPtr<ca::MuteAtom> newMute()
{
    // Port order matters: audio first, boolean gate second. With audio in the second place,
    // createProcessors() yields a SilentProcessor, as the last test shows.
    SmartPtr<ca::MuteAtom> mute = makeAtom<ca::MuteAtom>(commonAtoms()->getMuteAtomClass());
    addInPort(*mute, coreModule()->getAudioPortClass());
    addInPort(*mute, coreModule()->getBooleanPortClass());
    addOutPort(*mute, coreModule()->getAudioPortClass());
    return mute;
}

TEST(ChannelAtoms, EachNamesItsProcessor)
{
    // Pairs an atom class with the fully qualified name of its processor; the namespace is part of
    // the expected text.
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getAmpAndPanAtomClass(), "engine::MixerModuleProcessor"},
        {commonAtoms()->getAudioSwitcherAtomClass(), "engine::FadingAudioSwitcherProcessor"},
        {commonAtoms()->getMuteAtomClass(), "zrv::common_atoms::MuteAtomProcessor"},
        {commonAtoms()->getBoolAndAtomClass(), "engine::BoolAndProcessor"},
        {commonAtoms()->getBoolOrAtomClass(), "engine::BoolOrProcessor"},
        {commonAtoms()->getInterleaveAtomClass(), "zrv::common_atoms::InterleaveProcessor"},
        {commonAtoms()->getDeinterleaveAtomClass(), "zrv::common_atoms::DeinterleaveProcessor"},
        {commonAtoms()->getMultiplexerAtomClass(), "zrv::common_atoms::MultiplexerAtomProcessor"},
        {commonAtoms()->getStereoWidthAtomClass(), "zrv::common_atoms::StereoWidthAtomProcessor"},
        {commonAtoms()->getVelocityAmpMultiplierAtomClass(), "zrv::common_atoms::VelocityAmpMultiplierAtomProcessor"},
    };
    for (const Case& c : cases) {
        // Checked on the class itself, so no ports or processors are needed. The next check makes
        // an instance, through the base Atom type because the table mixes classes.
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
        EXPECT_TRUE(makeAtom<zrv::core::Atom>(c.cls)->isPolyphonic());
    }
}

// Follows the invert flag along both of its routes: read from the atom when a processor is built,
// and posted as a message once a node is set.
TEST(ChannelAtoms, InvertIsPostedAsMessageZeroAndReadAtConstruction)
{
    AtomBench bench(32);
    const SmartPtr<ca::MuteAtom> mute = newMute();
    NodeRecorder recorder;
    mute->applyInvert(true); // no node: stored, nothing sent
    EXPECT_TRUE(mute->getInvert());
    EXPECT_TRUE(recorder.takeMessages().empty());

    // The vector owns the processors, so it must outlive the raw pointer taken from it below.
    const std::unique_ptr<ProcessorVector> processors = mute->createProcessors();
    ASSERT_EQ(processors->size(), 1u);
    auto* processor = dynamic_cast<ca::MuteAtomProcessor*>(processors->front().get());
    ASSERT_NE(processor, nullptr);
    // No message has reached this processor, so true can only come from the value stored before it
    // was built.
    EXPECT_TRUE(processor->isInverted()) << "built with the atom's current value";

    // From here the recorder takes the place of the atom's node and keeps what the atom posts.
    recorder.standIn(*mute);
    mute->applyInvert(false);
    // The same value again, on purpose: two messages are expected, so applyInvert() must post even
    // when nothing changes.
    mute->applyInvert(false);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    for (const RecordedMessage& m : messages) {
        EXPECT_EQ(m.id, ca::MuteAtom::kInvertMessage);
        // Exactly one argument, of type BOOL; an extra or differently typed argument fails here
        // before the value is read.
        EXPECT_EQ(m.types, std::vector<int16_t>{Arguments::BOOL});
        EXPECT_FALSE(m.boolAt(0));
    }
    // The recorder was declared after the atom and is destroyed before it, so the atom must let go
    // of it first.
    mute->setNode(nullptr);
}

// Changes the oversampling of an atom that already has a real node, then checks that the node
// holds another processor, a new description and a larger output buffer.
TEST(ChannelAtoms, ANewOversamplingReplacesEveryProcessor)
{
    AtomBench bench(64);
    NodeRecorder recorder;
    const SmartPtr<ca::MuteAtom> mute = newMute();
    auto* node = static_cast<zrv::core::AtomNode*>(mute->provideNode());
    ASSERT_NE(node, nullptr);
    // Kept for its address. After applyOversampling() it may only be compared, not dereferenced,
    // since the processor has been replaced.
    engine::Processor* before = node->getProcessor(0);
    ASSERT_NE(dynamic_cast<ca::MuteAtomProcessor*>(before), nullptr);
    // Without oversampling the capacity equals the bench's block size, which gives the baseline
    // for the check after the change.
    EXPECT_EQ(static_cast<const AudioBuffer*>(node->getOutport(0)->resolveBuffer())->frameCapacity, 64);

    mute->applyOversampling(zrv::core::Oversampling::OS4X());
    ASSERT_NE(node->getProcessor(0), nullptr);
    EXPECT_NE(node->getProcessor(0), before) << "replaced";
    // The shift is the power of two of the factor: 1 << 2 = 4, so a 64-frame block needs 256
    // frames of work buffer.
    EXPECT_EQ(node->getDescription()->oversamplingShift, 2);
    // Resolved again through the node, because the earlier outport and buffer may have gone with
    // the replaced processor.
    const auto* work = static_cast<const AudioBuffer*>(node->getOutport(0)->resolveBuffer());
    EXPECT_EQ(work->frameCapacity, 4 * 64) << "four engine blocks";
    // Detach before deleting: the atom lives until the end of the test and would otherwise keep a
    // pointer to a deleted node. The test itself owns the node.
    mute->setNode(nullptr);
    delete node;
}

// Gives the mute atom a second audio in-port where its processor needs a boolean gate. Creation
// must still return one processor per call, a silent one, and write a single report to stderr.
TEST(ChannelAtoms, PortsThatDoNotFitGiveSilentProcessorsReportedOnce)
{
    AtomBench bench(32);
    SmartPtr<ca::MuteAtom> mute = makeAtom<ca::MuteAtom>(commonAtoms()->getMuteAtomClass());
    addInPort(*mute, coreModule()->getAudioPortClass());
    addInPort(*mute, coreModule()->getAudioPortClass()); // the gate read as audio
    addOutPort(*mute, coreModule()->getAudioPortClass());
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<ProcessorVector> first = mute->createProcessors();
    // The second call runs on the same atom while stderr is still captured, so a repeated report
    // would show up in the text.
    const std::unique_ptr<ProcessorVector> second = mute->createProcessors();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(first->size(), 1u);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(first->front().get()), nullptr);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(second->front().get()), nullptr);
    // The report must name both the atom and the processor that refused the ports, so that a
    // reader can find the faulty description.
    EXPECT_NE(reported.find("mute_atom"), std::string::npos) << reported;
    EXPECT_NE(reported.find("MuteAtomProcessor"), std::string::npos) << reported;
    // The first and last newline are the same position only while the report is one line; a second
    // report would move the last one further on.
    EXPECT_EQ(reported.find('\n'), reported.rfind('\n')) << "once per atom: " << reported;
}

} // namespace
