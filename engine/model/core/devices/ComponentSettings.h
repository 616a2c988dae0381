// The engine class of component_settings: the settings object that every
// component owns, with its polyphony flags and its inport connections (where
// each input of the component takes its signal from), in order.
//
// A connection's own attributes change without the engine hearing of it;
// the user interface then invokes inport_connection_changed with that
// connection on the settings that hold it. The settings node keeps one entry
// per connection by position, so the handler finds the connection's position
// here, by identity, and keeps it for the node; a connection that is not in
// this list is ignored, so that no position outside the entries is ever
// named.
//
// Towards its node (ComponentSettingsNode; nothing without one): an inserted
// connection is message 0, a removed one 1, a cleared list 2, a changed one
// 3, the applied is_effectively_polyphonic 4 (after the owning component
// re-evaluated its polyphony). is_polyphonic is the user interface's wish
// alone: stored, nothing else. After 0-2 the owning atom re-describes its processor;
// after 0-3 the enclosing root generic module rewires. Model thread.
#pragma once

#include "zorva_core/ComponentSettingsBase.h"

#include <cstdint>
#include <optional>

namespace zrv::core {

class ComponentSettings : public ComponentSettingsBase {
public:
    // Handler of inport_connection_changed: keeps the connection's position
    // (getChangedInportConnection). One that is not among inport_connections
    // (null included) is ignored with a debug line.
    void inportConnectionChanged(::zrv::core::InportConnection* connection) override;

    // A new ComponentSettingsNode holding the connections as they stand.
    engine::EngineNodePtr createNode() override;
    void insertInportConnection(::zrv::core::InportConnection* item, uint64_t index) override;
    void removeInportConnection(::zrv::core::InportConnection* item, uint64_t index, bool deleted) override;
    void removeAllInportConnections() override;
    void applyIsEffectivelyPolyphonic(bool value) override;

    // The position of the connection in inport_connections, by identity;
    // none when it is not there.
    std::optional<uint64_t> findInportConnection(const ::zrv::core::InportConnection* connection) const;

    // The position that the last accepted inport_connection_changed named;
    // none before one.
    std::optional<uint64_t> getChangedInportConnection() const noexcept { return mChangedInportConnection; }

    // Whether the debug-level lines are written (to the report path). Off
    // unless turned on. Any thread.
    static void setDebugLines(bool on);
    static bool debugLines();

private:
    // Message 0 or 3 for the connection at index.
    void sendConnection(int32_t message, const ::zrv::core::InportConnection& connection, uint64_t index);
    // After messages 0-2: the owning atom's new processor; then rewire.
    void connectionsChanged(bool ports);

    std::optional<uint64_t> mChangedInportConnection;
};

} // namespace zrv::core
