// The engine classes and nodes of the FFT and IFFT atoms.
#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/FftAtomNodes.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

namespace zrv::common_atoms {

namespace {

// FftAtomProcessor takes its event buffer only if outport 0 has this type in the description, so
// without the marking it would have no process callback.
void markSpectrumPorts(engine::PortTypeList& types)
{
    for (size_t i = 0; i < types.size(); ++i)
        types[i] = kSpectrumEventType;
}

} // namespace

// The order is read once, here; the node keeps that value if the atom's order changes later.
engine::EngineNodePtr FftAtom::createNode() { return std::make_unique<FftAtomNode>(this, this, getFftOrder()); }

void FftAtom::applyOverlap(double value)
{
    FftAtomBase::applyOverlap(value);
    // The value goes out as given; the processor clamps it and treats NaN as 0.
    sendMessageToNode(AbstractFftAtom::kOverlapMessage, engine::Arguments::makeDouble(value));
}

engine::ProcessorCreatorSingletonBase* FftAtom::getProcessorCreator() const { return creatorOf<FftAtomProcessor>(); }

void FftAtom::addArguments(engine::ProcessorDescription& description) { markSpectrumPorts(description.outportTypes); }

// The atom is passed twice because it serves as the node's owner and as its processor factory.
engine::EngineNodePtr IfftAtom::createNode() { return std::make_unique<IfftAtomNode>(this, this, getFftOrder()); }

engine::ProcessorCreatorSingletonBase* IfftAtom::getProcessorCreator() const { return creatorOf<IfftAtomProcessor>(); }

// The mirror of the FFT side: here the inports carry spectra, and the outports keep their declared
// types.
void IfftAtom::addArguments(engine::ProcessorDescription& description) { markSpectrumPorts(description.inportTypes); }

} // namespace zrv::common_atoms
