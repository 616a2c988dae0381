/*
 * Mirrors edits of the sources list into the destination's node. The overrides let the base change
 * the list, stop if there is no node, then post a message. If the node is a DestinationIoBusNode,
 * its plan functions are called here on the model side before the post, so planning follows the
 * same sequence as the messages.
 */
#include "engine/model/core/routing/DestinationIoBus.h"

#include "engine/nodes/routing/DestinationNodes.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/SourceIoBus.h"

#include <memory>

namespace zrv::core {

namespace {

// Index first, node pointer second; the pointer may be null.
engine::ArgumentsPtr indexAndNode(uint64_t index, engine::EngineNode* node)
{
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(static_cast<int32_t>(index));
    arguments->addPointer(node);
    return arguments;
}

// The destination's node, whose list room the model plans; null for a node
// of another kind.
DestinationIoBusNode* listNode(engine::EngineNode* node) { return dynamic_cast<DestinationIoBusNode*>(node); }

} // namespace

void DestinationIoBus::insertSource(::zrv::core::SourceIoBus* item, uint64_t index)
{
    DestinationIoBusBase::insertSource(item, index);
    if (!getNode())
        return;
    // Asked for only past the node check, because provideNode may make the source's node; a null
    // item is posted as a null pointer.
    engine::EngineNode* source = item ? item->provideNode() : nullptr;
    DestinationIoBusNode* node = listNode(getNode());
    // Another kind of node has no planned list room, so it gets the plain index and pointer.
    if (!node) {
        sendMessageToNode(destination_io_bus_messages::kSourceInsertedMessage, indexAndNode(index, source));
        return;
    }
    // The list's room for one more, swapped in by the node.
    sendMessageToNode(
        destination_io_bus_messages::kSourceInsertedMessage,
        std::make_unique<SourceListArguments>(static_cast<int32_t>(index), source, node->planSourceInsert()));
}

void DestinationIoBus::removeSource(::zrv::core::SourceIoBus* item, uint64_t index, bool deleted)
{
    // The entry's own source, whatever item the caller names.
    engine::EngineNode* removed = nullptr;
    // Must be read before the base call takes the entry out of the list. getNode rather than
    // provideNode, so a removal makes no node and removed may stay null.
    if (index < getSourceCount())
        if (SourceIoBus* source = getSource(index))
            removed = source->getNode();
    // Also taken beforehand, since the count shrinks: with 3 sources, index 2 passes here but
    // would fail after the removal. Without an existing entry nothing is planned, yet the message
    // is still posted.
    const bool existed = index < getSourceCount();
    DestinationIoBusBase::removeSource(item, index, deleted);
    if (!getNode())
        return;
    if (DestinationIoBusNode* node = listNode(getNode()); node && existed)
        node->planSourceRemove();
    sendMessageToNode(destination_io_bus_messages::kSourceRemovedMessage, indexAndNode(index, removed));
}

void DestinationIoBus::onWeakTargetForgotten(ostrel::core::Relationship* relationship,
                                             ostrel::core::ModelObject* target, int64_t index)
{
    DestinationIoBusBase::onWeakTargetForgotten(relationship, target, index);
    // Only mSources is mirrored in the node; a negative index names no entry and must not reach
    // the cast to uint64_t below.
    if (relationship != &mSources || index < 0 || !getNode())
        return;
    if (DestinationIoBusNode* node = listNode(getNode()))
        node->planSourceRemove();
    // The index alone identifies the entry; no pointer to the dying target's node is passed on.
    sendMessageToNode(destination_io_bus_messages::kSourceRemovedMessage,
                      indexAndNode(static_cast<uint64_t>(index), nullptr));
}

void DestinationIoBus::removeAllSources()
{
    DestinationIoBusBase::removeAllSources();
    if (!getNode())
        return;
    // Planned before the post, so a later insertSource plans from a cleared list.
    if (DestinationIoBusNode* node = listNode(getNode()))
        node->planSourcesClear();
    sendMessageToNode(destination_io_bus_messages::kSourcesClearedMessage, std::make_unique<engine::Arguments>());
}

} // namespace zrv::core
