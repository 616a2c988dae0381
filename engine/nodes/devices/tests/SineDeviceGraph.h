// The device contents the device tests play: a sine oscillator into the
// audio proxy-out port, made from their model objects on the node bench.
#pragma once

#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/model/common_atoms/oscillators/SineOscillatorAtom.h"
#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/ProxyOutPortComponent.h"
#include "engine/model/core/ports/AudioPort.h"

#include "engine/dsp/AudioBuffer.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "zorva_common_atoms/SineOscillatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/ProxyOutPortComponentClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace device_contents_test {

// A native device's contents as the user interface describes them: a sine
// oscillator whose frequency input is an unconnected value, into the audio
// proxy-out port, which the contents' output reads.
struct SineGraph {
    // more: further edits, before the contents' node is made.
    explicit SineGraph(atom_bench::NodeBench& bench, bool connected = true,
                       const std::function<void(atom_bench::NodeBench&, SineGraph&)>& more = {})
        : contents(bench.object<zrv::core::DeviceContents>(
              zrv::core::ZorvaCoreModule::instance()->getDeviceContentsClass())),
          sine(bench.object<zrv::common_atoms::SineOscillatorAtom>(
              zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getSineOscillatorAtomClass())),
          out(bench.object<zrv::core::ProxyOutPortComponent>(
              zrv::core::ZorvaCoreModule::instance()->getProxyOutPortComponentClass()))
    {
        sine->setHighQualityRaw(true);
        atom_bench::addInPort(*sine, zrv::core::ZorvaCoreModule::instance()->getAudioPortClass());
        atom_bench::addOutPort(*sine, zrv::core::ZorvaCoreModule::instance()->getAudioPortClass());
        connect(bench, *sine, nullptr, 1500.0);
        auto port = bench.object<zrv::core::AudioPort>(zrv::core::ZorvaCoreModule::instance()->getAudioPortClass());
        out->setPortRaw(port.get());
        connect(bench, *out, connected ? sine.get() : nullptr, 0.0);
        contents->insertChildComponent(sine.get(), 0);
        contents->insertProxyOutPort(out.get(), 0);
        contents->insertComponentToExecute(sine.get(), 0);
        contents->insertComponentToExecute(out.get(), 1);
        if (more)
            more(bench, *this);
        node = dynamic_cast<zrv::core::RootGenericModuleNode*>(&bench.attach(*contents));
    }
    // A proxy port component on a new port of the class.
    template <typename T>
    static base::core::SmartPtr<T> proxy(atom_bench::NodeBench& bench, ostrel::core::ClassDefinition* cls,
                                         ostrel::core::ClassDefinition* portClass)
    {
        auto made = bench.object<T>(cls);
        auto port = bench.object<zrv::core::Port>(portClass);
        made->setPortRaw(port.get());
        return made;
    }
    // One inport read from source's outport 0, or the unconnected value.
    void connect(atom_bench::NodeBench& bench, zrv::core::Component& component, zrv::core::Component* source,
                 double value)
    {
        auto settings = bench.object<zrv::core::ComponentSettings>(
            zrv::core::ZorvaCoreModule::instance()->getComponentSettingsClass());
        auto connection = bench.object<zrv::core::InportConnection>(
            zrv::core::ZorvaCoreModule::instance()->getInportConnectionClass());
        connection->setProcessableSourceComponentRaw(source);
        connection->setUnconnectedValueRaw(value);
        settings->insertInportConnection(connection.get(), 0);
        component.setSettings(settings.get());
    }
    std::vector<float> left(int32_t frames) const
    {
        std::vector<float> samples;
        const auto* buffer = static_cast<const engine::AudioBuffer*>(node->getOutport(0)->resolveBuffer());
        for (int32_t i = 0; buffer != nullptr && i < frames; ++i)
            samples.push_back(buffer->samples()[buffer->isConstant() ? 0 : i * buffer->mode]);
        return samples;
    }

    base::core::SmartPtr<zrv::core::DeviceContents> contents;
    base::core::SmartPtr<zrv::common_atoms::SineOscillatorAtom> sine;
    base::core::SmartPtr<zrv::core::ProxyOutPortComponent> out;
    std::vector<base::core::SmartPtr<zrv::core::Component>> extras; // what `more` added
    zrv::core::RootGenericModuleNode* node = nullptr;
};

} // namespace device_contents_test
