/*
 * Stores the flag in the base class, then sends the same value to the node.
 */
#include "engine/model/core/routing/SourceRoutingComponent.h"

namespace zrv::core {

void SourceRoutingComponent::applyHasSource(bool value)
{
    SourceRoutingComponentBase::applyHasSource(value);
    sendMessageToNode(source_routing_messages::kHasSourceMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
