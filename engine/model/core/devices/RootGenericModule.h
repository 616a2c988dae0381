// The engine class of root_generic_module: the top module of a graph, which
// lists the components it executes, in order, and holds the settings by
// which the engine puts an idle graph to sleep and schedules it.
//
// Towards the node (RootGenericModuleNode; nothing is sent without one):
// components_to_execute edits feed its container 3 (the inserted component
// re-evaluates its polyphony first), followed by a rewire; the applied
// sleep_level_threshold (message 2, Double dB), sleep_level_timeout (3,
// Double s) and processing_strategy (6, Int32) are forwarded, changed or
// not. requestRewire sends message 0 with the converters and constant
// outports the wiring will need, built here (GraphWiring.h).
//
// A wake-up request that climbed from any module of the graph ends here, in
// the hook that wakes the module's node. Model thread.
#pragma once

#include "engine/model/core/Component.h"

#include "zorva_core/RootGenericModuleBase.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

namespace wiring {
struct WiringStock;
} // namespace wiring

class RootGenericModule : public RootGenericModuleBase, public PolyphonicModule {
public:
    // Ends the climb of a wake-up request: wakeNode.
    void doWakeUp() override;

    // The number of voices that the module's polyphonic components run: 1.
    virtual int32_t getVoiceCount() const;
    int32_t getModuleVoiceCount() const override { return getVoiceCount(); }

    void insertComponentToExecute(::zrv::core::Component* item, uint64_t index) override;
    void removeComponentToExecute(::zrv::core::Component* item, uint64_t index, bool deleted) override;
    void removeAllComponentsToExecute() override;
    void applySleepLevelThreshold(double value) override;
    void applySleepLevelTimeout(double value) override;
    void applyProcessingStrategy(::zrv::core::RootGenericModuleProcessingStrategy* value) override;

    // With a node: message 0 with a new stock of the wiring's converters and
    // constants (and room for what the node retires).
    void requestRewire();
    // Every converter and constant outport that wiring the graph as it
    // stands may need (GraphWiring.h), from the model's facts.
    std::unique_ptr<wiring::WiringStock> buildStock() const;

    const ostrel::core::OneToManyRelationship& componentsToExecuteRelationship() const { return mComponentsToExecute; }

    // The root module whose graph holds object (itself included): the
    // nearest one up the owners; null when none.
    static RootGenericModule* enclosing(ostrel::core::ModelObject* object);

protected:
    // Wakes the module's node: message 1 (nothing without a node).
    virtual void wakeNode();
};

} // namespace zrv::core
