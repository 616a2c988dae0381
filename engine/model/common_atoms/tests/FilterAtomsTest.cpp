// The filter atoms' engine classes, made from their generated classes
// without a link: the processor each names, pole_count as message 0 and at
// construction, processors built from max_delay_time, and port layouts
// their processors refuse.
#include "engine/model/common_atoms/filter/AllpassFilterAtom.h"
#include "engine/model/common_atoms/filter/BiquadCoefficientAtom.h"
#include "engine/model/common_atoms/filter/BiquadFilterAtom.h"
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"
#include "engine/model/common_atoms/filter/HighCutAtom.h"
#include "engine/model/common_atoms/filter/LowCutAtom.h"
#include "engine/model/common_atoms/filter/MoogLpfAtom.h"
#include "engine/model/common_atoms/filter/MovingAverageFilterAtom.h"
#include "engine/model/common_atoms/filter/MovingMaximumFilterAtom.h"
#include "engine/model/common_atoms/filter/MultimodeFilterAtom.h"
#include "engine/model/common_atoms/filter/NestedAllpassFilterAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// An atom of the class with `in` mono audio in-ports and one out-port.
template <typename A>
SmartPtr<A> monoAtom(ostrel::core::ClassDefinition* cls, int in)
{
    // The channel count is set before the ports are added, and the ports go in as in-ports first,
    // then the single out-port.
    SmartPtr<A> atom = makeAtom<A>(cls);
    atom->applyChannelCount(zrv::core::ChannelCount::mono());
    for (int i = 0; i < in; ++i)
        addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getAudioPortClass());
    return atom;
}

// The pointer returned is borrowed: the vector keeps ownership and must outlive it. An empty
// vector or a processor of another type gives null, so callers assert on the result before using
// it.
template <typename P>
P* onlyProcessor(const std::unique_ptr<ProcessorVector>& processors)
{
    EXPECT_EQ(processors->size(), 1u);
    return processors->empty() ? nullptr : dynamic_cast<P*>(processors->front().get());
}

// The names are compared as strings with their namespaces, so renaming or moving a processor class
// has to be matched here. Three of the classes name processors from the engine namespace, the
// other seven from zrv::common_atoms.
TEST(FilterAtoms, EachNamesItsProcessor)
{
    struct Case {
        ostrel::core::ClassDefinition* cls;
        const char* processor;
    };
    const Case cases[] = {
        {commonAtoms()->getAllpassFilterAtomClass(), "zrv::common_atoms::AllpassFilterAtomProcessor"},
        {commonAtoms()->getNestedAllpassFilterAtomClass(), "zrv::common_atoms::NestedAllpassFilterAtomProcessor"},
        {commonAtoms()->getHighCutAtomClass(), "zrv::common_atoms::HighCutAtomProcessor"},
        {commonAtoms()->getLowCutAtomClass(), "zrv::common_atoms::LowCutAtomProcessor"},
        {commonAtoms()->getBiquadCoefficientAtomClass(), "zrv::common_atoms::BiquadCoefficientAtomProcessor"},
        {commonAtoms()->getBiquadFilterAtomClass(), "engine::IIRProcessor"},
        {commonAtoms()->getMoogLpfAtomClass(), "engine::MoogFilterProcessor"},
        {commonAtoms()->getMultimodeFilterAtomClass(), "engine::MultimodeFilterProcessor"},
        {commonAtoms()->getMovingAverageFilterAtomClass(), "zrv::common_atoms::MovingAverageFilterAtomProcessor"},
        {commonAtoms()->getMovingMaximumFilterAtomClass(), "zrv::common_atoms::MovingMaximumFilterAtomProcessor"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(namesProcessor(c.cls, c.processor));
}

// Checks both ways a pole count reaches a processor: a value set before createProcessors is read
// at construction, and one set while the atom has a node is posted as a message. Using 3 for the
// first and 2 for the second keeps the two paths apart.
template <typename A, typename P>
void expectPoleCountPostedAndBuiltIn(ostrel::core::ClassDefinition* cls)
{
    AtomBench bench(32);
    const SmartPtr<A> atom = monoAtom<A>(cls, 2);
    NodeRecorder recorder;
    atom->applyPoleCount(3); // no node: stored, nothing sent
    EXPECT_EQ(atom->getPoleCount(), 3);
    EXPECT_TRUE(recorder.takeMessages().empty());
    const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
    const P* processor = onlyProcessor<P>(processors);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->poleCount(), 3) << "built with the atom's current value";

    // From here the atom has a node, so the next applyPoleCount has somewhere to post.
    recorder.standIn(*atom);
    atom->applyPoleCount(2);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    // Asserted, not expected, because the checks below index messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::low_or_high_cut_messages::kPoleCountMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    EXPECT_EQ(messages[0].intAt(0), 2);
    // The recorder was declared after the atom and is destroyed first, so the atom lets go of its
    // node while the recorder still exists.
    atom->setNode(nullptr);
}

TEST(FilterAtoms, PoleCountIsPostedAsMessageZeroAndReadAtConstruction)
{
    expectPoleCountPostedAndBuiltIn<ca::HighCutAtom, ca::HighCutAtomProcessor>(commonAtoms()->getHighCutAtomClass());
    expectPoleCountPostedAndBuiltIn<ca::LowCutAtom, ca::LowCutAtomProcessor>(commonAtoms()->getLowCutAtomClass());
}

TEST(FilterAtoms, MaxDelayTimeSizesTheRingsWhenTheProcessorsAreBuilt)
{
    AtomBench bench(64, 48000.0);
    const SmartPtr<ca::AllpassFilterAtom> allpass =
        monoAtom<ca::AllpassFilterAtom>(commonAtoms()->getAllpassFilterAtomClass(), 3);
    // Set before createProcessors, since the ring gets its size at construction. 0.05 s at 48000
    // Hz is 2400 samples, and the count noted here holds 100 more. 2048 is too small for 2500, so
    // the ring is the next power of two, 4096.
    allpass->applyMaxDelayTime(0.05); // 2500 samples
    const std::unique_ptr<ProcessorVector> processors = allpass->createProcessors();
    const auto* processor = onlyProcessor<ca::AllpassFilterAtomProcessor>(processors);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->ringSize(), 4096);

    const SmartPtr<ca::NestedAllpassFilterAtom> nested =
        monoAtom<ca::NestedAllpassFilterAtom>(commonAtoms()->getNestedAllpassFilterAtomClass(), 5);
    // 48000 samples plus the same 100 gives 48100, which is above 32768 and so needs a ring of
    // 65536.
    nested->applyMaxDelayTime(1.0); // 48100 samples
    const std::unique_ptr<ProcessorVector> nestedProcessors = nested->createProcessors();
    const auto* nestedProcessor = onlyProcessor<ca::NestedAllpassFilterAtomProcessor>(nestedProcessors);
    ASSERT_NE(nestedProcessor, nullptr);
    EXPECT_EQ(nestedProcessor->ringSize(), 65536);
}

// Failure to get a ring must not fail construction: the processor still exists, reports the
// problem on stderr, has ring size 0 and puts out silence. The product is 1,843,200,000 samples,
// whose next power of two, 2^31, is one more than a signed 32-bit integer can hold.
TEST(FilterAtoms, ARingThatCannotBeHadLeavesTheAllpassSilent)
{
    // 600 s at 192 kHz times 16: 1.8e9 samples, beyond any ring.
    AtomBench bench(64, 192000.0);
    const SmartPtr<ca::AllpassFilterAtom> allpass =
        monoAtom<ca::AllpassFilterAtom>(commonAtoms()->getAllpassFilterAtomClass(), 3);
    // The request is far above the 600 s used in the sum above, so the limit decides the size, not
    // this number.
    allpass->applyMaxDelayTime(1.0e9);
    ::testing::internal::CaptureStderr();
    // The description is built by hand, not through createProcessors, so that a shift of 4, a
    // factor of 16, can be set. The atom is passed as a raw pointer and stays owned by allpass.
    // Only the construction runs while stderr is captured.
    auto processor =
        DescriptionBuilder().in(0, 3).out(0).shift(4).atom(allpass.get()).make<ca::AllpassFilterAtomProcessor>();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->ringSize(), 0);
    EXPECT_NE(reported.find("Allpass filter: no ring"), std::string::npos) << reported;
    // At a shift of 4 a block of 64 frames becomes 64 << 4 = 1024, so both the source buffer and
    // the run use that length.
    AudioOutport& in = bench.audio(1, 64 << 4);
    setConstant(in, {1.0f});
    bench.connect(*processor, 0, in);
    // A false result is the expected one here: the bench reports that the processor has no
    // callback to run.
    EXPECT_FALSE(bench.run(*processor, 64 << 4)) << "the empty callback";
    const AudioBuffer& out = *resolve(processor->getOutport(0));
    // The buffer is marked constant, so its first sample speaks for the whole block.
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(out.samples()[0], 0.0f);
}

// An unsupported layout still yields exactly one processor, a silent one, and the message on
// stderr has to contain the class name so that the atom at fault can be found.
TEST(FilterAtoms, StereoAllpassAndWindowFiltersGetSilentProcessors)
{
    AtomBench bench(32);
    ostrel::core::ClassDefinition* const classes[] = {commonAtoms()->getAllpassFilterAtomClass(),
                                                      commonAtoms()->getMovingAverageFilterAtomClass(),
                                                      commonAtoms()->getMovingMaximumFilterAtomClass()};
    for (ostrel::core::ClassDefinition* cls : classes) {
        // Made as the base Atom type, so one loop serves all three classes and createProcessors is
        // reached through the base interface.
        SmartPtr<zrv::core::Atom> atom = makeAtom<zrv::core::Atom>(cls);
        atom->applyChannelCount(zrv::core::ChannelCount::stereo());
        for (int i = 0; i < 3; ++i)
            addInPort(*atom, coreModule()->getAudioPortClass());
        addOutPort(*atom, coreModule()->getAudioPortClass());
        ::testing::internal::CaptureStderr();
        const std::unique_ptr<ProcessorVector> processors = atom->createProcessors();
        const std::string reported = ::testing::internal::GetCapturedStderr();
        // Must stop the test when it fails, as front() on an empty vector is undefined behaviour.
        ASSERT_EQ(processors->size(), 1u);
        EXPECT_NE(dynamic_cast<SilentProcessor*>(processors->front().get()), nullptr) << cls->getName().toStdString();
        EXPECT_NE(reported.find(cls->getName().toStdString()), std::string::npos) << reported;
    }
}

} // namespace
