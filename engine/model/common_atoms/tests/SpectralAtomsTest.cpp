// The FFT and IFFT atoms' engine classes: the processors they name, their
// nodes (the resolved order, spectrum port types), the order of an
// enclosing module, and window and overlap changes as messages 0 and 1.
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/FftAtomNodes.h"
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/dsp/WindowTable.h"
#include "engine/model/core/devices/GroupModule.h"

#include "zorva_common_atoms/FftAtomClass.h"
#include "zorva_common_atoms/IfftAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/GroupModuleClass.h"
#include "zorva_core/WindowFunction.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using zrv::core::FftOrder;
using zrv::core::WindowFunction;

// Checks the FFT and IFFT atoms from the model side down to their processors. Atoms are made from
// their model classes, given properties and ports, and then asked for a node or for processors
// whose size, window and overlap are compared. Where only the posted messages matter, a
// NodeRecorder stands in for the node. Tests that attach a node detach it again before it goes
// away.
class SpectralAtoms : public ::testing::Test {
protected:
    // Built once before the first test of the suite, since the tests look windows up with
    // windowFor and create processors that use them.
    static void SetUpTestSuite() { engine::createWindowTable(); }
};

TEST_F(SpectralAtoms, EachNamesItsProcessorAndStartsAtTheModelsDefaults)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getFftAtomClass(), "zrv::common_atoms::FftAtomProcessor"));
    EXPECT_TRUE(namesProcessor(commonAtoms()->getIfftAtomClass(), "zrv::common_atoms::IfftAtomProcessor"));
    const SmartPtr<ca::FftAtom> fft = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
    EXPECT_EQ(fft->getOverlap(), 0.0);
    // With no enclosing module to ask, the order falls back to 10, which is 1024 points.
    EXPECT_EQ(fft->getFftOrder(), 10) << "parent without a module";
}

TEST_F(SpectralAtoms, NodesRecordTheOrderAndReportSpectrumPorts)
{
    AtomBench bench(256);
    NodeRecorder recorder;
    const SmartPtr<ca::FftAtom> fft = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
    fft->applyFftOrder(FftOrder::k2048());
    // Both ports are plain audio ports in the model. It is the node that turns the FFT's outport
    // and the IFFT's inport into spectrum ports, as the type checks below show.
    addInPort(*fft, coreModule()->getAudioPortClass());
    addOutPort(*fft, coreModule()->getAudioPortClass());
    auto* fftNode = dynamic_cast<ca::FftAtomNode*>(fft->provideNode());
    ASSERT_NE(fftNode, nullptr);
    // The node holds the exponent, not the size: 2 to the power 11 is 2048.
    EXPECT_EQ(fftNode->fftOrder(), 11);
    EXPECT_EQ(fftNode->getNodeOutportType(0), ca::kSpectrumEventType);
    EXPECT_NE(fftNode->getNodeInportType(0), ca::kSpectrumEventType);
    auto* forward = dynamic_cast<ca::FftAtomProcessor*>(fftNode->getProcessor(0));
    ASSERT_NE(forward, nullptr) << "the model's audio outport becomes a spectrum outport";
    EXPECT_EQ(forward->size(), 2048);

    const SmartPtr<ca::IfftAtom> ifft = makeAtom<ca::IfftAtom>(commonAtoms()->getIfftAtomClass());
    ifft->applyFftOrder(FftOrder::k2048());
    addInPort(*ifft, coreModule()->getAudioPortClass());
    addOutPort(*ifft, coreModule()->getAudioPortClass());
    auto* ifftNode = dynamic_cast<ca::IfftAtomNode*>(ifft->provideNode());
    ASSERT_NE(ifftNode, nullptr);
    EXPECT_EQ(ifftNode->fftOrder(), 11);
    EXPECT_EQ(ifftNode->getNodeInportType(0), ca::kSpectrumEventType);
    EXPECT_LT(ifftNode->getNodeOutportType(0), 4u) << "audio";
    auto* inverse = dynamic_cast<ca::IfftAtomProcessor*>(ifftNode->getProcessor(0));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->size(), 2048);

    // A changed window reaches the processor; a changed order waits for new
    // processors.
    fft->applyWindowFunction(WindowFunction::Hanning());
    ifft->applyWindowFunction(WindowFunction::Hanning());
    // Hanning has number 4 in the window table and 11 is the order, so this is the 2048-point
    // Hanning window. The same processor objects as before are asked, which shows that the change
    // reached them without a rebuild.
    EXPECT_EQ(forward->window(), engine::windowFor(4, 11));
    EXPECT_EQ(inverse->window(), engine::windowFor(4, 11));
    fft->applyOverlap(0.5);
    // Half of 2048 points; the processor keeps the overlap in samples rather than as a fraction.
    EXPECT_EQ(forward->overlapSamples(), 1024);
    fft->applyFftOrder(FftOrder::k64());
    // The atom now holds order 6, but the running processor keeps its 2048 points.
    EXPECT_EQ(forward->size(), 2048);

    // The atoms let go of their nodes before the test deletes them, so that neither keeps a
    // dangling pointer. The processors fetched above came from these nodes and are not used after
    // this.
    fft->setNode(nullptr);
    ifft->setNode(nullptr);
    delete fftNode;
    delete ifftNode;
}

TEST_F(SpectralAtoms, ParentTakesTheOrderOfTheEnclosingModule)
{
    AtomBench bench(256);
    const SmartPtr<zrv::core::GroupModule> module =
        makeAtom<zrv::core::GroupModule>(coreModule()->getGroupModuleClass());
    module->applyFftOrder(FftOrder::k4096());
    const SmartPtr<ca::FftAtom> fft = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
    // The atom's own order is never set, so it stays at its default and is resolved through the
    // parent. The module's 4096 points come back as order 12.
    module->insertChildComponent(fft.get(), 0);
    addInPort(*fft, coreModule()->getAudioPortClass());
    addOutPort(*fft, coreModule()->getAudioPortClass());
    EXPECT_EQ(fft->getFftOrder(), 12);
    // Processors are created directly here, without a node, so the inherited order has to be
    // resolved on this path too.
    const std::unique_ptr<ProcessorVector> processors = fft->createProcessors();
    ASSERT_EQ(processors->size(), 1u);
    auto* processor = dynamic_cast<ca::FftAtomProcessor*>(processors->front().get());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->size(), 4096);
}

TEST_F(SpectralAtoms, WindowAndOverlapArePostedAsMessagesZeroAndOne)
{
    AtomBench bench(256);
    const SmartPtr<ca::FftAtom> fft = makeAtom<ca::FftAtom>(commonAtoms()->getFftAtomClass());
    const SmartPtr<ca::IfftAtom> ifft = makeAtom<ca::IfftAtom>(commonAtoms()->getIfftAtomClass());
    NodeRecorder recorder;
    recorder.standIn(*fft);
    recorder.standIn(*ifft);
    fft->applyWindowFunction(WindowFunction::HFT248D());
    fft->applyOverlap(0.25);
    ifft->applyWindowFunction(WindowFunction::Welch());
    fft->applyFftOrder(FftOrder::k128()); // stored only
    // Four changes were made but three messages are expected, in the order of the calls, because
    // the order change posts nothing.
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, ca::AbstractFftAtom::kWindowMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::INT});
    // The window travels as its integer number: 34 for HFT248D here, and 3 for Welch below.
    EXPECT_EQ(messages[0].intAt(0), 34);
    EXPECT_EQ(messages[1].id, ca::AbstractFftAtom::kOverlapMessage);
    EXPECT_EQ(messages[1].types, std::vector<int16_t>{Arguments::DOUBLE});
    EXPECT_EQ(messages[1].doubleAt(0), 0.25);
    EXPECT_EQ(messages[2].id, ca::AbstractFftAtom::kWindowMessage);
    EXPECT_EQ(messages[2].intAt(0), 3);
    // 128 points is order 7: the atom has the new value although no message carried it.
    EXPECT_EQ(fft->getFftOrder(), 7);
    fft->setNode(nullptr);
    ifft->setNode(nullptr);
}

} // namespace
