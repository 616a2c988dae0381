// The engine class of component: an engine object with ports and settings,
// the base of every component that has a node (atoms, probes, devices,
// tracks). Model thread.
#pragma once

#include "engine/graph/Arguments.h"

#include "zorva_core/ComponentBase.h"

#include <cstdint>
#include <memory>

namespace engine {
struct ProcessorDescription;
} // namespace engine

namespace zrv::core {

// What the modules that run components in voices answer (root generic
// modules, and the native and plug-in devices through their root modules):
// the voice count that their polyphonic components take. Model thread.
class PolyphonicModule {
public:
    virtual ~PolyphonicModule();
    virtual int32_t getModuleVoiceCount() const = 0;
};

class Component : public ComponentBase {
public:
    // The number of voices the component runs: the voice count of the
    // nearest enclosing polyphonic module when the component's settings make
    // it polyphonic; else, and without such a module, 1.
    int32_t getPolyphony() const override;
    // Called when the enclosing module's voice count may have changed.
    // Default: sends the voice count to the node.
    virtual void polyphonyChanged();

    // The settings object, when it can have a node.
    engine::NodeOwner* getSettingsOwner() const override;

    // The port types and oversampling shift of the component's node, from
    // which its module builds the converters and constants of the wiring.
    // Default: shift 0 and the engine port types of in_ports and out_ports
    // in order, no creator. Atoms answer with the description their
    // processors are made from (Atom::describeProcessor overrides this
    // too); a component whose node switches port types answers with the
    // types it has now.
    virtual std::unique_ptr<engine::ProcessorDescription> describeProcessor();

protected:
    // Whether the settings make the component polyphonic: their
    // is_effectively_polyphonic; false without settings.
    virtual bool isEffectivelyPolyphonic() const;
};

} // namespace zrv::core
