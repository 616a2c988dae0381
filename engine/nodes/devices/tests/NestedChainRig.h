// What the nested chain tests share: a nested chain over a device chain of
// its own (DeviceChainRig.h devices), a parallel container, and note
// helpers.
#pragma once

#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"

#include <cstdint>
#include <vector>

namespace device_chain_test {

using zrv::core::NestedDeviceChainNode;
using zrv::core::ParallelNestedDeviceChainContainerNode;

// A nested chain over a device chain of its own; its devices leave the
// chain before it goes.
struct Nested {
    explicit Nested(atom_bench::NodeBench& bench, bool dedicated = false, int32_t filter = -1, int32_t override = -1)
        : model(bench.object<zrv::core::NestedDeviceChain>(core()->getNestedDeviceChainClass())),
          chain(bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass()))
    {
        chain->setPositionOfFirstInstrumentRaw(-1);
        model->setDeviceChainRaw(chain.get());
        model->setActiveRaw(true);
        model->setHasDedicatedNoteInputRaw(dedicated);
        model->setFilterNoteChannelRaw(filter);
        model->setOverrideNoteChannelRaw(override);
    }
    ~Nested() { chain->removeAllPlaybackDevices(); }
    void add(Device& device)
    {
        chain->insertPlaybackDevice(device.model.get(), chain->getPlaybackDeviceCount());
        device.giveContents();
    }
    NestedDeviceChainNode* node() const { return dynamic_cast<NestedDeviceChainNode*>(model->getNode()); }

    // The chain goes first, as the nested chain's own objects do.
    base::core::SmartPtr<zrv::core::NestedDeviceChain> model;
    base::core::SmartPtr<zrv::core::DeviceChain> chain;
};

struct Parallel {
    explicit Parallel(atom_bench::NodeBench& bench)
        : model(bench.object<zrv::core::ParallelNestedDeviceChainContainer>(
              core()->getParallelNestedDeviceChainContainerClass()))
    {
        node = dynamic_cast<ParallelNestedDeviceChainContainerNode*>(&bench.attach(*model));
    }
    ~Parallel() { model->removeAllNestedDeviceChains(); }
    void add(Nested& nested) { model->insertNestedDeviceChain(nested.model.get(), model->getNestedDeviceChainCount()); }

    base::core::SmartPtr<zrv::core::ParallelNestedDeviceChainContainer> model;
    ParallelNestedDeviceChainContainerNode* node = nullptr;
};

inline std::vector<int32_t> channelsAt(const engine::Outport* port)
{
    std::vector<int32_t> out;
    const auto* buffer =
        port != nullptr ? static_cast<const engine::EventBuffer<NoteEvent>*>(port->resolveBuffer()) : nullptr;
    for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i)
        out.push_back(buffer->eventAt(i)->channel);
    return out;
}

inline void pushOn(engine::EventOutport& port, int32_t channel, int32_t key)
{
    (void)static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer())
        ->push(NoteEvent(0, channel, key, NoteEvent::NOTE_ON, 0.8f, 0));
}

} // namespace device_chain_test
