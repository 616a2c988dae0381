/*
 * Forwards a zone's model values to its node as messages. Each apply method hands its value to the
 * base class first and then sends it: an int32 for the bounds, crossfade widths and zone logic, a
 * double for the parameters. setResource does more, because it groups the model change and the
 * message in a node manager transaction and has the resource's node made before the message
 * carries it.
 */
#include "engine/model/core/sampling/MultisampleZone.h"

#include "engine/model/core/sampling/MultisampleNodes.h"
#include "engine/model/core/sampling/SingleSampleResource.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/graph/NodeManager.h"

#include "zorva_core/MultisampleZoneLogic.h"

#include <optional>

namespace zrv::core {

engine::EngineNodePtr MultisampleZone::createNode() { return std::make_unique<MultisampleZoneNode>(this); }

SingleSampleResourceNode* MultisampleZone::provideResourceNode()
{
    SingleSampleResource* resource = getResource();
    // The cast gives null when the node is of another class, so callers see one null for that
    // case, for a resource without a node and for no resource at all.
    return resource ? dynamic_cast<SingleSampleResourceNode*>(resource->provideNode()) : nullptr;
}

int32_t MultisampleZone::zoneLogicValue() const
{
    const MultisampleZoneLogic* logic = getZoneLogic();
    return logic ? logic->getValueId() : -1;
}

void MultisampleZone::sendInt(int32_t messageId, int32_t value)
{
    sendMessageToNode(messageId, engine::Arguments::makeInt(value));
}

void MultisampleZone::setResource(SingleSampleResource* target)
{
    // The old resource's node disposal and the new pointer travel in one
    // transaction: the zone node never holds a node that is gone.
    std::optional<engine::NodeManager::Transaction> transaction;
    // The transaction opens only when the zone has a node and the model thread has a manager;
    // otherwise the optional stays empty. As a local it lasts until the function returns, so it
    // spans both the base call and the message below.
    if (engine::NodeManager* manager = getNode() ? engine::NodeManager::forModelThread() : nullptr)
        transaction.emplace(*manager);
    // Setting the same target again skips the base call but still goes on to the message.
    if (target != getResource())
        MultisampleZoneBase::setResource(target);
    // Leaving here keeps a zone without a node from making one for its resource, which
    // provideResourceNode would do.
    if (!getNode())
        return;
    // Clearing the resource is sent too, as a null object.
    sendMessageToNode(MultisampleZoneNode::kResourceMessage, engine::Arguments::makeObject(provideResourceNode()));
}

void MultisampleZone::applyLowKey(int32_t value)
{
    MultisampleZoneBase::applyLowKey(value);
    sendInt(MultisampleZoneNode::LOW_KEY, value);
}

void MultisampleZone::applyHighKey(int32_t value)
{
    MultisampleZoneBase::applyHighKey(value);
    sendInt(MultisampleZoneNode::HIGH_KEY, value);
}

void MultisampleZone::applyLowVelocity(int32_t value)
{
    MultisampleZoneBase::applyLowVelocity(value);
    sendInt(MultisampleZoneNode::LOW_VELOCITY, value);
}

void MultisampleZone::applyHighVelocity(int32_t value)
{
    MultisampleZoneBase::applyHighVelocity(value);
    sendInt(MultisampleZoneNode::HIGH_VELOCITY, value);
}

void MultisampleZone::applyLowSelect(int32_t value)
{
    MultisampleZoneBase::applyLowSelect(value);
    sendInt(MultisampleZoneNode::LOW_SELECT, value);
}

void MultisampleZone::applyHighSelect(int32_t value)
{
    MultisampleZoneBase::applyHighSelect(value);
    sendInt(MultisampleZoneNode::HIGH_SELECT, value);
}

void MultisampleZone::applyLowKeyCf(int32_t value)
{
    MultisampleZoneBase::applyLowKeyCf(value);
    // A crossfade width uses the id of its bound plus BOUNDS. The six bound ids therefore serve
    // two groups of messages, and moving one of them moves the matching width as well.
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::LOW_KEY, value);
}

void MultisampleZone::applyHighKeyCf(int32_t value)
{
    MultisampleZoneBase::applyHighKeyCf(value);
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::HIGH_KEY, value);
}

void MultisampleZone::applyLowVelocityCf(int32_t value)
{
    MultisampleZoneBase::applyLowVelocityCf(value);
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::LOW_VELOCITY, value);
}

void MultisampleZone::applyHighVelocityCf(int32_t value)
{
    MultisampleZoneBase::applyHighVelocityCf(value);
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::HIGH_VELOCITY, value);
}

void MultisampleZone::applyLowSelectCf(int32_t value)
{
    MultisampleZoneBase::applyLowSelectCf(value);
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::LOW_SELECT, value);
}

void MultisampleZone::applyHighSelectCf(int32_t value)
{
    MultisampleZoneBase::applyHighSelectCf(value);
    sendInt(MultisampleZoneNode::BOUNDS + MultisampleZoneNode::HIGH_SELECT, value);
}

void MultisampleZone::applyZoneLogic(MultisampleZoneLogic* value)
{
    MultisampleZoneBase::applyZoneLogic(value);
    // zoneLogicValue reads the logic back through getZoneLogic instead of using value, so the base
    // class has to store it first. A null logic is sent as -1.
    sendInt(MultisampleZoneNode::kZoneLogicMessage, zoneLogicValue());
}

void MultisampleZone::applyZoneParameter1(double value)
{
    MultisampleZoneBase::applyZoneParameter1(value);
    sendMessageToNode(MultisampleZoneNode::kParameterMessage, engine::Arguments::makeDouble(value));
}

void MultisampleZone::applyZoneParameter2(double value)
{
    MultisampleZoneBase::applyZoneParameter2(value);
    // The three parameters take consecutive ids: parameter 1 is kParameterMessage itself,
    // parameter 2 is one above and parameter 3 two above, so neither id may be given to another
    // message.
    sendMessageToNode(MultisampleZoneNode::kParameterMessage + 1, engine::Arguments::makeDouble(value));
}

void MultisampleZone::applyZoneParameter3(double value)
{
    MultisampleZoneBase::applyZoneParameter3(value);
    sendMessageToNode(MultisampleZoneNode::kParameterMessage + 2, engine::Arguments::makeDouble(value));
}

} // namespace zrv::core
