#include "engine/model/core/devices/ComponentSettings.h"

#include "zorva_core/InportConnection.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <atomic>
#include <string>

namespace zrv::core {

namespace {

std::atomic<bool> gDebugLines{false};

} // namespace

void ComponentSettings::setDebugLines(bool on) { gDebugLines.store(on, std::memory_order_relaxed); }

bool ComponentSettings::debugLines() { return gDebugLines.load(std::memory_order_relaxed); }

std::optional<uint64_t> ComponentSettings::findInportConnection(const InportConnection* connection) const
{
    const uint64_t index = indexOfInportConnection(connection);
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
}

} // namespace zrv::core
