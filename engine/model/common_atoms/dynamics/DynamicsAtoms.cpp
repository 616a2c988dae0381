// The engine classes of the envelope and dynamics atoms: each names its
// processor's function-static creator; the transfer function makes its node
// with the helper's.
#include "engine/model/common_atoms/dynamics/AhdsrAtom.h"
#include "engine/model/common_atoms/dynamics/AnalogAdsrAtom.h"
#include "engine/model/common_atoms/dynamics/DynamicsGainComputerAtom.h"
#include "engine/model/common_atoms/dynamics/ExponentialDecayAtom.h"
#include "engine/model/common_atoms/dynamics/FeedbackCompressorAtom.h"
#include "engine/model/common_atoms/dynamics/GainDetectorAtom.h"
#include "engine/model/common_atoms/dynamics/GateGainComputerAtom.h"
#include "engine/model/common_atoms/dynamics/LimiterGainComputerAtom.h"
#include "engine/model/common_atoms/dynamics/TransferFunctionAtomNode.h"

#include "engine/model/common_atoms/GainComputerAtom.h"
#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/TransferFunctionAtom.h"
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"
#include "engine/model/common_atoms/dynamics/EnvelopeAtomProcessors.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/processors/AnalogAdsrProcessor.h"

namespace zrv::common_atoms {

using engine::ProcessorCreatorSingletonBase;
using zrv::core::EngineAnalysisHelperNode;
using zrv::core::EngineSharedMemoryHelperNode;

// ---- the transfer function's node

TransferFunctionAtomAtomNode::TransferFunctionAtomAtomNode(TransferFunctionAtom& atom) : AtomNode(&atom, &atom)
{
    zrv::core::EngineSharedMemoryHelper* helper = atom.getEngineAnalysisHelper();
    if (helper == nullptr)
        return;
    // Kept for the destructor, which needs the helper object to detach the node from it again.
    // Without a helper, both this and mHelper stay null.
    mHelperObject.reset(helper);
    // A helper object that already has a node of the right kind keeps it: the node is borrowed and
    // placed under this one. mOwnedHelper stays empty on this path, which is how the destructor
    // tells a borrowed node from one made here.
    if (auto* existing = dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getNode())) {
        mHelper = existing;
        mHelper->setParent(this);
        mHelper->setForwardMessageId(EngineAnalysisHelperNode::kShouldUpdateMessage);
        return;
    }
    if (helper->getNode() != nullptr)
        return; // a node of another kind: nothing to publish into
    // The helper object has no node yet, so one is made whose lifetime is tied to this node
    // through mOwnedHelper.
    mOwnedHelper = std::make_unique<zrv::core::EmbeddedHelperNode>(helper, *this);
    mHelper = mOwnedHelper->get();
}

// Undoes the constructor by the path it took; with no helper node adopted or made there is nothing
// to undo.
TransferFunctionAtomAtomNode::~TransferFunctionAtomAtomNode()
{
    if (mHelperObject == nullptr || mHelper == nullptr)
        return;
    if (mOwnedHelper != nullptr) {
        // Members are destroyed after this body, so the helper object lets go of the node while it
        // still exists. If the object has been given another node in the meantime, that one is
        // left in place.
        if (mHelperObject->getNode() == mHelper) {
            mHelperObject->setNode(nullptr);
            mHelperObject->setNodeHeldByOwner(false);
        }
    } else if (mHelper->getParent() == this) {
        // Detached only while this is still the parent. If a second node is built on the same
        // helper, the constructor moves the borrowed node under it, and destroying the first must
        // not cut the second's forwarding.
        mHelper->setParent(nullptr);
        mHelper->setForwardMessageId(EngineAnalysisHelperNode::kNoForward);
    }
}

engine::EngineNodePtr TransferFunctionAtom::createNode()
{
    return std::make_unique<TransferFunctionAtomAtomNode>(*this);
}

// ---- creators

ProcessorCreatorSingletonBase* TransferFunctionAtom::getProcessorCreator() const
{
    // These functions all return the same base pointer, so a wrong pairing of atom and processor
    // would still compile; the template argument alone ties them together here.
    return creatorOf<TransferFunctionAtomProcessor>();
}

ProcessorCreatorSingletonBase* DynamicsGainComputerAtom::getProcessorCreator() const
{
    return creatorOf<DynamicsGainComputerAtomProcessor>();
}

ProcessorCreatorSingletonBase* GateGainComputerAtom::getProcessorCreator() const
{
    return creatorOf<GateGainComputerAtomProcessor>();
}

ProcessorCreatorSingletonBase* LimiterGainComputerAtom::getProcessorCreator() const
{
    return creatorOf<LimiterGainComputerAtomProcessor>();
}

ProcessorCreatorSingletonBase* GainDetectorAtom::getProcessorCreator() const
{
    return creatorOf<GainDetectorAtomProcessor>();
}

ProcessorCreatorSingletonBase* FeedbackCompressorAtom::getProcessorCreator() const
{
    return creatorOf<FeedbackCompressorAtomProcessor>();
}

ProcessorCreatorSingletonBase* AhdsrAtom::getProcessorCreator() const { return creatorOf<AhdsrAtomProcessor>(); }

ProcessorCreatorSingletonBase* AnalogAdsrAtom::getProcessorCreator() const
{
    return creatorOf<engine::AnalogAdsrProcessor>();
}

ProcessorCreatorSingletonBase* ExponentialDecayAtom::getProcessorCreator() const
{
    return creatorOf<ExponentialDecayAtomProcessor>();
}

} // namespace zrv::common_atoms
