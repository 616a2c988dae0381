#include "engine/model/core/routing/DestinationIoBus.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/SourceIoBus.h"

#include <memory>

namespace zrv::core {

namespace {

engine::ArgumentsPtr indexAndNode(uint64_t index, engine::EngineNode* node)
{
    engine::ArgumentsPtr arguments = engine::Arguments::makeInt(static_cast<int32_t>(index));
    arguments->addPointer(node);
    return arguments;
}

} // namespace

void DestinationIoBus::insertSource(::zrv::core::SourceIoBus* item, uint64_t index)
{
    DestinationIoBusBase::insertSource(item, index);
    if (!getNode())
        return;
    sendMessageToNode(kSourceInsertedMessage, indexAndNode(index, item ? item->provideNode() : nullptr));
}

void DestinationIoBus::removeSource(::zrv::core::SourceIoBus* item, uint64_t index, bool deleted)
{
    // The entry's own source, whatever item the caller names.
    engine::EngineNode* removed = nullptr;
    if (index < getSourceCount())
        if (SourceIoBus* source = getSource(index))
            removed = source->getNode();
    DestinationIoBusBase::removeSource(item, index, deleted);
    if (!getNode())
        return;
    sendMessageToNode(kSourceRemovedMessage, indexAndNode(index, removed));
}

void DestinationIoBus::removeAllSources()
{
    DestinationIoBusBase::removeAllSources();
    if (!getNode())
        return;
    sendMessageToNode(kSourcesClearedMessage, std::make_unique<engine::Arguments>());
}

} // namespace zrv::core
