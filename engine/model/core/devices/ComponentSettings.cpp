/*
 * Keeps a component's inport connections in step with its settings node. Each list edit goes to
 * the base class first, then to the node as a message that names the connection by position, and
 * finally to connectionsChanged(), which updates the owning atom's processor where needed and asks
 * the root module to rewire. Connections are turned into node records in one place, recordOf(),
 * which also cuts loops of proxy ports, so a freshly created node and a later message follow the
 * same rules.
 */
#include "engine/model/core/devices/ComponentSettings.h"

#include "engine/model/core/Atom.h"
#include "engine/model/core/Component.h"
#include "engine/model/core/devices/RootGenericModule.h"

#include "engine/nodes/devices/ComponentSettingsNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"

#include "zorva_core/InportConnection.h"
#include "zorva_core/ProxyPortComponentBase.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <atomic>
#include <string>

namespace zrv::core {

namespace {

// Relaxed order is enough, since the flag guards no other data; a thread may merely see a change a
// little late.
std::atomic<bool> gDebugLines{false};

} // namespace

void ComponentSettings::setDebugLines(bool on) { gDebugLines.store(on, std::memory_order_relaxed); }

bool ComponentSettings::debugLines() { return gDebugLines.load(std::memory_order_relaxed); }

std::optional<uint64_t> ComponentSettings::findInportConnection(const InportConnection* connection) const
{
    const uint64_t index = indexOfInportConnection(connection);
    // An index at or beyond the count means the connection was not found: with 3 connections, only
    // 0 to 2 are accepted.
    if (connection == nullptr || index >= getInportConnectionCount())
        return std::nullopt;
    return index;
}

void ComponentSettings::inportConnectionChanged(InportConnection* connection)
{
    const std::optional<uint64_t> position = findInportConnection(connection);
    if (!position) {
        if (debugLines())
            base::core::report(base::core::String(
                "Component settings " + std::to_string(getObjectId()) + ": inport_connection_changed for " +
                (connection != nullptr ? "connection " + std::to_string(connection->getObjectId()) : "no connection") +
                ", which is not among its inport connections, ignored"));
        return;
    }
    mChangedInportConnection = position;
    sendConnection(ComponentSettingsNode::kReplaceMessage, *connection, *position);
    // A changed connection leaves the number of ports alone, so only the rewiring is requested and
    // the processor is kept.
    connectionsChanged(false);
}

namespace {

constexpr int kProxyChainBound = 64;

// Whether feeding owner from source closes a chain of proxy ports (each one
// forwards to its source's outport and owns no buffer): reading it would
// never end. The chain is followed through the model, at most
// kProxyChainBound proxies; a longer one counts as a cycle.
bool closesProxyCycle(const Component* owner, const Component* source)
{
    // A loop made only of proxies needs the owner to be one too, so any other owner is accepted at
    // once.
    if (dynamic_cast<const ProxyPortComponentBase*>(owner) == nullptr)
        return false;
    const Component* step = source;
    // Example: owner P1 is to be fed from P2, and P2 already reads P1. The first pass moves from
    // P2 to P1, and the second finds the owner and returns true. Had P2 read an ordinary
    // component, the second pass would return false.
    for (int i = 0; i < kProxyChainBound; ++i) {
        if (step == owner)
            return true;
        if (dynamic_cast<const ProxyPortComponentBase*>(step) == nullptr)
            return false;
        const ComponentSettings* settings = step->getSettings();
        // Only connection 0 is followed, as the input a proxy forwards. With no connection or no
        // source, step becomes null, both casts fail and the next pass returns false.
        const InportConnection* next = settings != nullptr && settings->getInportConnectionCount() > 0
                                           ? settings->getInportConnection(0)
                                           : nullptr;
        step = next != nullptr ? next->getProcessableSourceComponent() : nullptr;
    }
    // Also reached when the proxies loop among themselves without ever meeting the owner, which
    // the test above cannot detect.
    return true;
}

ComponentSettingsNode::InportConnection recordOf(const ComponentSettings& settings, const InportConnection& connection)
{
    const Component* source = connection.getProcessableSourceComponent();
    if (source != nullptr && closesProxyCycle(dynamic_cast<const Component*>(settings.getParent()), source)) {
        base::core::report(base::core::String("Component settings " + std::to_string(settings.getObjectId()) +
                                              ": the connection would feed a proxy port from itself through " +
                                              "proxy ports, left unconnected"));
        // The record then holds a null source but keeps its other fields, so the input is treated
        // as unconnected and the model's connection stays untouched.
        source = nullptr;
    }
    return {source != nullptr ? source->getNode() : nullptr, connection.getEngineOutportIndex(),
            connection.getHighQuality(), connection.getUnconnectedValue()};
}

} // namespace

engine::EngineNodePtr ComponentSettings::createNode()
{
    auto node = std::make_unique<ComponentSettingsNode>(this);
    node->setPolyphonic(getIsEffectivelyPolyphonic());
    for (uint64_t i = 0; i < getInportConnectionCount(); ++i)
        if (const InportConnection* connection = getInportConnection(i))
            node->insertInport(static_cast<uint32_t>(i), recordOf(*this, *connection));
    return node;
}

void ComponentSettings::sendConnection(int32_t message, const InportConnection& connection, uint64_t index)
{
    if (getNode() == nullptr)
        return;
    const ComponentSettingsNode::InportConnection record = recordOf(*this, connection);
    // The pack is positional: index, source node, outport, quality flag, unconnected value. The
    // node has to read it in this same order.
    engine::ArgumentsPtr pack = engine::Arguments::makeInt(static_cast<int32_t>(index));
    pack->addObject(record.source);
    pack->addInt(record.outport);
    pack->addBool(record.highQuality);
    pack->addDouble(record.unconnectedValue);
    sendMessageToNode(message, std::move(pack));
}

void ComponentSettings::connectionsChanged(bool ports)
{
    if (getNode() == nullptr)
        return;
    engine::NodeManager* manager = engine::NodeManager::forModelThread();
    if (manager == nullptr)
        return;
    // Declared before both steps so that it spans them until the function returns, grouping the
    // processor update and the rewire request.
    const engine::NodeManager::Transaction transaction(*manager);
    // The processor comes first, so that the rewire is requested with the atom's new ports already
    // described.
    if (ports)
        if (auto* atom = dynamic_cast<Atom*>(getParent()))
            atom->updateProcessor();
    if (RootGenericModule* root = RootGenericModule::enclosing(getParent()))
        root->requestRewire();
}

void ComponentSettings::insertInportConnection(InportConnection* item, uint64_t index)
{
    ComponentSettingsBase::insertInportConnection(item, index);
    if (item != nullptr)
        sendConnection(ComponentSettingsNode::kInsertMessage, *item, index);
    connectionsChanged(true);
}

void ComponentSettings::removeInportConnection(InportConnection* item, uint64_t index, bool deleted)
{
    ComponentSettingsBase::removeInportConnection(item, index, deleted);
    // The index is the position before the removal, which is still the right one for the node
    // because it has not yet erased its entry.
    sendMessageToNode(ComponentSettingsNode::kEraseMessage, engine::Arguments::makeInt(static_cast<int32_t>(index)));
    connectionsChanged(true);
}

void ComponentSettings::removeAllInportConnections()
{
    ComponentSettingsBase::removeAllInportConnections();
    sendMessageToNode(ComponentSettingsNode::kClearMessage, std::make_unique<engine::Arguments>());
    connectionsChanged(true);
}

void ComponentSettings::applyIsEffectivelyPolyphonic(bool value)
{
    ComponentSettingsBase::applyIsEffectivelyPolyphonic(value);
    // The component reacts after the flag is stored, so it can read the new value, and before the
    // node is told.
    if (auto* component = dynamic_cast<Component*>(getParent()))
        component->polyphonyChanged();
    sendMessageToNode(ComponentSettingsNode::kPolyphonicMessage, engine::Arguments::makeBool(value));
}

} // namespace zrv::core
