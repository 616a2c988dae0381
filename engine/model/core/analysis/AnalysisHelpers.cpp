/*
 * Implements the two model helpers behind engine measurements: one carries the switch that says
 * whether to measure, the other the shared-memory record to publish into. Both forward changes to
 * their nodes as messages. The record is resolved from its handle on demand and cached until the
 * handle changes or the object manager is cleared.
 */
#include "engine/model/core/analysis/EngineAnalysisHelper.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"

#include <memory>
#include <utility>

namespace zrv::core {

// ---- EngineAnalysisHelper

void EngineAnalysisHelper::applyShouldBeUpdatedByEngine(bool value)
{
    EngineAnalysisHelperBase::applyShouldBeUpdatedByEngine(value);
    if (mOwnerMessageKind != kNoOwnerMessage)
        if (auto* owner = dynamic_cast<engine::NodeOwner*>(getParent())) {
            // The owner gets only a raw pointer, so this local keeps the arguments alive for the
            // duration of the call.
            const engine::ArgumentsPtr arguments = engine::Arguments::makeBool(value);
            owner->receiveNodeMessage(mOwnerMessageKind, arguments.get());
        }
    sendMessageToNode(EngineAnalysisHelperNode::kShouldUpdateMessage, engine::Arguments::makeBool(value));
}

engine::EngineNodePtr EngineAnalysisHelper::createNode() { return std::make_unique<EngineAnalysisHelperNode>(*this); }

bool EngineAnalysisHelper::onLastReferenceReleased()
{
    // Another node owns this one, so the helper only drops its pointer; disposing here as well
    // would destroy the node twice.
    if (mNodeHeldByOwner) {
        setNode(nullptr);
        return true;
    }
    return disposeNode();
}

// ---- EngineSharedMemoryHelper

EngineSharedMemoryHelper::~EngineSharedMemoryHelper() = default;

void EngineSharedMemoryHelper::applySharedMemoryId(int32_t value)
{
    EngineSharedMemoryHelperBase::applySharedMemoryId(value);
    if (getNode() == nullptr)
        return;
    // The cache must be emptied first, because resolveAddress() keeps a record it already holds.
    // If the new handle resolves to nothing, the message carries null and the node is left without
    // a record.
    mRecord = nullptr;
    resolveAddress();
    sendMessageToNode(EngineSharedMemoryHelperNode::kRecordMessage, std::make_unique<SharedRecordArguments>(mRecord));
}

void EngineSharedMemoryHelper::onObjectManagerCleared()
{
    EngineSharedMemoryHelperBase::onObjectManagerCleared();
    mRecord = nullptr;
}

engine::EngineNodePtr EngineSharedMemoryHelper::createNode()
{
    return std::make_unique<EngineSharedMemoryHelperNode>(*this);
}

SharedRecord* EngineSharedMemoryHelper::resolveAddress()
{
    if (!mRecord && engineSharedMemory() != nullptr && getSharedMemoryId() != kNoSharedMemoryHandle)
        mRecord = resolveSharedRecord(getSharedMemoryId());
    return mRecord.get();
}

} // namespace zrv::core
