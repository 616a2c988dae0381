/*
 * Carries edits of the component list and the applied settings from the model to the module's
 * node, and prepares the objects that the node's wiring needs. Each list edit goes through a
 * ChildNodeEdit and the base class, then ends in requestRewire, which has buildStock read the list
 * as it now stands. The converters and constants are thus allocated on the model's side and travel
 * in the message, along with empty lists whose room is already reserved. Settings are stored by
 * the base before they are posted.
 */
#include "engine/model/core/devices/RootGenericModule.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/devices/ComponentSettings.h"

#include "engine/nodes/devices/GraphWiring.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/InportConnection.h"
#include "zorva_core/RootGenericModuleProcessingStrategy.h"

#include <algorithm>
#include <memory>

namespace zrv::core {

namespace {

// What the model knows of one executed component: its node, the port types
// and shift it describes (Component::describeProcessor, atoms and others
// alike), whether it runs voices.
struct ComponentFacts {
    engine::EngineNode* node = nullptr;
    // Owned by this record; when null, buildStock neither wires the component's inports nor takes
    // it as a source.
    std::unique_ptr<engine::ProcessorDescription> description;
    bool polyphonic = false;
};

ComponentFacts factsOf(Component& component)
{
    ComponentFacts facts;
    facts.node = component.getNode();
    facts.description = component.describeProcessor();
    // A single voice counts as monophonic: polyphony 1 gives false, 2 gives true.
    facts.polyphonic = component.getPolyphony() > 1;
    return facts;
}

// An index past the end is an expected input: with two types, index 1 gives the second and index 2
// gives kNoPortType.
uint32_t typeAt(const engine::PortTypeList& types, uint64_t index)
{
    return index < types.size() ? types[index] : engine::kNoPortType;
}

} // namespace

void RootGenericModule::doWakeUp() { wakeNode(); }

int32_t RootGenericModule::getVoiceCount() const { return 1; }

void RootGenericModule::wakeNode()
{
    sendMessageToNode(RootGenericModuleNode::kWakeMessage, std::make_unique<engine::Arguments>());
}

RootGenericModule* RootGenericModule::enclosing(ostrel::core::ModelObject* object)
{
    for (; object != nullptr; object = object->getParent())
        if (auto* root = dynamic_cast<RootGenericModule*>(object))
            return root;
    return nullptr;
}

void RootGenericModule::insertComponentToExecute(Component* item, uint64_t index)
{
    // The edit is opened before the base alters the list and told of the item afterwards. The
    // polyphony is re-evaluated in between, once the item is in the list but before edit.added
    // handles its node.
    ChildNodeEdit edit(*this, static_cast<int32_t>(RootGenericModuleNode::kExecutionList));
    RootGenericModuleBase::insertComponentToExecute(item, index);
    if (item != nullptr)
        item->polyphonyChanged();
    edit.added(item, index);
    requestRewire();
}

void RootGenericModule::removeComponentToExecute(Component* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, static_cast<int32_t>(RootGenericModuleNode::kExecutionList));
    // Comes before the base call, while the item still stands at index. The rewire has to come
    // last, or the stock would still count the removed component.
    edit.removing(item, index);
    RootGenericModuleBase::removeComponentToExecute(item, index, deleted);
    requestRewire();
}

void RootGenericModule::removeAllComponentsToExecute()
{
    ChildNodeEdit edit(*this, static_cast<int32_t>(RootGenericModuleNode::kExecutionList));
    // Announced while the list is still full. The rewire then finds no components, so nothing is
    // added to its stock, but the message still goes out.
    edit.clearing();
    RootGenericModuleBase::removeAllComponentsToExecute();
    requestRewire();
}

void RootGenericModule::applySleepLevelThreshold(double value)
{
    RootGenericModuleBase::applySleepLevelThreshold(value);
    sendMessageToNode(RootGenericModuleNode::kThresholdMessage, engine::Arguments::makeDouble(value));
}

void RootGenericModule::applySleepLevelTimeout(double value)
{
    RootGenericModuleBase::applySleepLevelTimeout(value);
    sendMessageToNode(RootGenericModuleNode::kTimeoutMessage, engine::Arguments::makeDouble(value));
}

void RootGenericModule::applyProcessingStrategy(RootGenericModuleProcessingStrategy* value)
{
    RootGenericModuleBase::applyProcessingStrategy(value);
    // A null strategy is stored by the base, but nothing is posted for it.
    if (value != nullptr)
        sendMessageToNode(RootGenericModuleNode::kStrategyMessage, engine::Arguments::makeInt(value->getValueId()));
}

void RootGenericModule::requestRewire()
{
    // Leaves before the stock is built, as there would be no node to receive it.
    if (getNode() == nullptr)
        return;
    std::unique_ptr<wiring::WiringStock> stock = buildStock();
    auto retiredRoom = std::make_unique<wiring::WiringStock>();
    // The room is reserved here so that the node can move objects into these lists without growing
    // them. With 3 new converters the capacity is at least kHeldRoom + 3. The sizes must be read
    // before stock is moved into the message.
    retiredRoom->converters.reserve(RootGenericModuleNode::kHeldRoom + stock->converters.size());
    retiredRoom->constants.reserve(RootGenericModuleNode::kHeldRoom + stock->constants.size());
    sendMessageToNode(RootGenericModuleNode::kRewireMessage,
                      std::make_unique<RewireArguments>(std::move(stock), std::move(retiredRoom)));
}

std::unique_ptr<wiring::WiringStock> RootGenericModule::buildStock() const
{
    // The same decisions the node takes (planInport), on the model's facts:
    // every converter and constant any inport may need.
    const uint64_t count = getComponentToExecuteCount();
    std::vector<ComponentFacts> components;
    // The list is filled completely before findFacts hands out pointers into it; adding to it
    // later could leave those pointers dangling.
    components.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        components.push_back(factsOf(*getComponentToExecute(i)));
    // Null for a missing component and for one that this module does not execute, since its index
    // is then not below count.
    const auto findFacts = [&](const Component* component) -> const ComponentFacts* {
        const uint64_t at = component != nullptr ? indexOfComponentToExecute(component) : count;
        return at < count ? &components[at] : nullptr;
    };
    // Keeps the buffer length at one frame or more, even when the engine reports a block size of
    // 0.
    const int32_t frames = std::max(engine::currentEngineBlockSize(), 1);
    auto stock = std::make_unique<wiring::WiringStock>();
    for (uint64_t c = 0; c < count; ++c) {
        const ComponentFacts& destination = components[c];
        const ComponentSettings* settings = getComponentToExecute(c)->getSettings();
        // Without a node, a description or settings the component has no inports to wire here; it
        // may still serve others as a source if only its settings are missing.
        if (destination.node == nullptr || destination.description == nullptr || settings == nullptr)
            continue;
        const engine::PortTypeList& inportTypes = destination.description->inportTypes;
        // The shorter of the two lists decides, so both can be indexed by i: 4 connections against
        // 2 described inports gives 2.
        const uint64_t inports = std::min<uint64_t>(settings->getInportConnectionCount(), inportTypes.size());
        for (uint64_t i = 0; i < inports; ++i) {
            const InportConnection* connection = settings->getInportConnection(i);
            wiring::InportFacts facts;
            facts.destinationType = inportTypes[i];
            facts.destinationShift = destination.description->oversamplingShift;
            facts.destinationPolyphonic = destination.polyphonic;
            facts.highQuality = connection->getHighQuality();
            facts.unconnectedValue = connection->getUnconnectedValue();
            const ComponentFacts* source = findFacts(connection->getProcessableSourceComponent());
            // An inport whose source is absent, has no node or has no description keeps the
            // default source facts and is treated as unconnected, with unconnectedValue at hand.
            if (source != nullptr && source->node != nullptr && source->description != nullptr) {
                facts.source = source->node;
                facts.sourceHasRecord = true;
                // A negative outport index is taken as the first outport: -1 becomes 0.
                facts.outport = static_cast<uint32_t>(std::max(connection->getEngineOutportIndex(), 0));
                facts.sourceType = typeAt(source->description->outportTypes, facts.outport);
                facts.sourceShift = source->description->oversamplingShift;
                facts.sourcePolyphonic = source->polyphonic;
            }
            // Called for each inport, connected or not, since an unconnected one may need a
            // constant.
            wiring::addToStock(*stock, facts, destination.node, static_cast<uint32_t>(i), getVoiceCount(),
                               static_cast<uint32_t>(frames));
        }
    }
    return stock;
}

} // namespace zrv::core
