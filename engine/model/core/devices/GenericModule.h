// The engine class of generic_module: a component holding a graph of
// components (atoms and nested modules) and the proxy ports through which
// signals enter and leave the graph.
//
// A wake-up request from the user interface may name any module of a graph:
// each module passes it to the nearest enclosing generic module, so that it
// climbs to the root generic module of the graph, which wakes its node.
// Model thread.
#pragma once

#include "zorva_core/GenericModuleBase.h"

#include <cstdint>

namespace zrv::core {

class GenericModule : public GenericModuleBase {
public:
    // The FFT order of a module that neither it nor any module above it sets:
    // 1024 points.
    static constexpr int32_t kDefaultFftOrder = 10;

    // Passes the request to the nearest enclosing generic module; nothing
    // when there is none.
    void doWakeUp() override;

    // The module's FFT order (the base-2 logarithm of the FFT size): its own
    // fft_order unless that is "parent", then its parent's while the parent
    // is a generic module, and so on; kDefaultFftOrder when none sets one.
    int32_t findFftOrder() const;

    // The three lists feed containers 0-2 of the module's node
    // (ChildNodeEdit): the edit, with the node children kept in step.
    void insertChildComponent(::zrv::core::Component* item, uint64_t index) override;
    void removeChildComponent(::zrv::core::Component* item, uint64_t index, bool deleted) override;
    void removeAllChildComponents() override;
    void insertProxyInPort(::zrv::core::ProxyInPortComponent* item, uint64_t index) override;
    void removeProxyInPort(::zrv::core::ProxyInPortComponent* item, uint64_t index, bool deleted) override;
    void removeAllProxyInPorts() override;
    void insertProxyOutPort(::zrv::core::ProxyOutPortComponent* item, uint64_t index) override;
    void removeProxyOutPort(::zrv::core::ProxyOutPortComponent* item, uint64_t index, bool deleted) override;
    void removeAllProxyOutPorts() override;

    // The lists, for the node that fills its containers from them.
    const ostrel::core::OneToManyRelationship& childComponentsRelationship() const { return mChildComponents; }
    const ostrel::core::OneToManyRelationship& proxyInPortsRelationship() const { return mProxyInPorts; }
    const ostrel::core::OneToManyRelationship& proxyOutPortsRelationship() const { return mProxyOutPorts; }
};

} // namespace zrv::core
