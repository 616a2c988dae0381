// The engine class of multi_nested_device_chain_container, the base of
// every container of nested chains: the list nested_device_chains is child
// container 0 of the container's node (an inserted chain's node made when
// missing; removals and remove-all leave the node before the list
// changes). Model thread.
#pragma once

#include "zorva_core/MultiNestedDeviceChainContainerBase.h"

#include <cstdint>

namespace zrv::core {

class MultiNestedDeviceChainContainer : public MultiNestedDeviceChainContainerBase {
public:
    static constexpr int32_t kChainContainer = 0;

    void insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index) override;
    void removeNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index, bool deleted) override;
    void removeAllNestedDeviceChains() override;

    const ostrel::core::OneToManyRelationship& nestedDeviceChainsRelationship() const { return mNestedDeviceChains; }

protected:
    // The insert for a container that feeds its chains through their
    // container inputs: one transaction, so that the chain's buffer is there
    // before its node joins the container's on the audio thread.
    void insertWithContainerInput(::zrv::core::NestedDeviceChain* item, uint64_t index);
};

} // namespace zrv::core
