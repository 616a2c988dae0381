// What the nested chain tests share: a nested chain over a device chain of
// its own (DeviceChainRig.h devices), a parallel container, a chain mixer,
// the node manager's dispose of a node alone, and note helpers.
#pragma once

#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/model/core/devices/DeviceChainMixerModule.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/EngineDeviceChainAudioSource.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"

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

// A chain mixer with its value atoms and pre-fader source; the mixer goes
// before its parts.
struct ChainMixer {
    explicit ChainMixer(atom_bench::NodeBench& bench)
        : model(bench.object<zrv::core::DeviceChainMixerModule>(core()->getDeviceChainMixerModuleClass())),
          volume(bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass())),
          pan(bench.object<zrv::core::PanValueAtom>(core()->getPanValueAtomClass())),
          mute(bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass())),
          preFader(
              bench.object<zrv::core::EngineDeviceChainAudioSource>(core()->getEngineDeviceChainAudioSourceClass()))
    {
        model->setVolumeRaw(volume.get());
        model->setPanRaw(pan.get());
        model->setMuteRaw(mute.get());
        preFader->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        model->setPreFaderAudioOutputSourceRaw(preFader.get());
    }
    zrv::core::DeviceChainMixerModuleNode* node() const
    {
        return dynamic_cast<zrv::core::DeviceChainMixerModuleNode*>(model->getNode());
    }

    base::core::SmartPtr<zrv::core::DeviceChainMixerModule> model;
    base::core::SmartPtr<zrv::core::VolumeValueAtom> volume;
    base::core::SmartPtr<zrv::core::PanValueAtom> pan;
    base::core::SmartPtr<zrv::core::MuteValueAtom> mute;
    base::core::SmartPtr<zrv::core::EngineDeviceChainAudioSource> preFader;
};

// What the node manager does with a node disposed on its own.
inline void disposeAlone(engine::EngineNode* node)
{
    node->onDispose();
    if (engine::NodeEmbedder* embedder = node->getEmbedder()) {
        node->setEmbedder(nullptr);
        embedder->embeddedNodeDisposed(*node);
    }
    engine::EngineNode::deleteEmbedded(node);
}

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
