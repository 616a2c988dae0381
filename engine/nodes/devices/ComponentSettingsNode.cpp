/*
 * Keeps a component's inport records and its polyphony flag in step with the model by applying one
 * edit per message. Insert and replace build their record through readConnection, so both take the
 * same argument layout, and a position always means the record's current place in the list.
 */
#include "engine/nodes/devices/ComponentSettingsNode.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

ComponentSettingsNode::ComponentSettingsNode(engine::NodeOwner* settings) : EngineObjectNode(settings)
{
    mInports.reserve(kMaxInports);
}

ComponentSettingsNode::InportConnection
ComponentSettingsNode::readConnection(const engine::Arguments& arguments) noexcept VANTOR_NONBLOCKING
{
    InportConnection connection;
    // A message with fewer than five values gives the default record: no source, outport 0, high
    // quality, 0.0. Insert and replace still store it.
    if (arguments.getCount() < 5)
        return connection;
    connection.source = static_cast<engine::EngineNode*>(arguments.getPointer(1));
    connection.outport = arguments.getInt(2);
    connection.highQuality = arguments.getBool(3);
    connection.unconnectedValue = arguments.getDouble(4);
    return connection;
}

void ComponentSettingsNode::insertInport(uint32_t index, const InportConnection& connection) noexcept VANTOR_NONBLOCKING
{
    base::core::insertWithinCapacity(mInports, index, connection);
}

void ComponentSettingsNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Clear carries no values, so it is handled before the argument check that would drop it.
    if (id == kClearMessage) {
        mInports.clear();
        return;
    }
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case kInsertMessage: {
        const int32_t index = arguments->getInt(0);
        if (index >= 0)
            insertInport(static_cast<uint32_t>(index), readConnection(*arguments));
        return;
    }
    case kEraseMessage: {
        const int32_t index = arguments->getInt(0);
        // Later records move down by one: erasing 1 of three makes record 2 the new record 1.
        if (index >= 0 && static_cast<uint32_t>(index) < mInports.size())
            mInports.erase(mInports.begin() + index);
        return;
    }
    case kReplaceMessage: {
        const int32_t index = arguments->getInt(0);
        if (index >= 0 && static_cast<uint32_t>(index) < mInports.size())
            mInports[static_cast<size_t>(index)] = readConnection(*arguments);
        return;
    }
    case kPolyphonicMessage: mPolyphonic = arguments->getBool(0); return;
    default: return;
    }
}

} // namespace zrv::core
