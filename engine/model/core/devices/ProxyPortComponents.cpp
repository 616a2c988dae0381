/*
 * Both components make their node through the same factory call, which takes the held port's type
 * code and a direction flag, true for in and false for out; without a Port the code is
 * kNoPortType.
 */
#include "engine/model/core/devices/ProxyInPortComponent.h"
#include "engine/model/core/devices/ProxyOutPortComponent.h"

#include "engine/model/core/ports/Port.h"

#include "engine/nodes/devices/ProxyPortNodes.h"

namespace zrv::core {

namespace {

uint32_t portTypeOf(const ::zrv::core::Port* port)
{
    return port != nullptr ? port->getEnginePortType() : engine::kNoPortType;
}

} // namespace

engine::EngineNodePtr ProxyInPortComponent::createNode()
{
    return makeProxyPortNode(this, portTypeOf(dynamic_cast<const Port*>(getPort())), true);
}

engine::EngineNodePtr ProxyOutPortComponent::createNode()
{
    return makeProxyPortNode(this, portTypeOf(dynamic_cast<const Port*>(getPort())), false);
}

} // namespace zrv::core
