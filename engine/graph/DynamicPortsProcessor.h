// The processor base whose ports are built from a processor description.
//
// setup (from the derived constructor) makes one port per code, in order,
// then runs the readiness check: the processor becomes ready (initialised,
// and prepare runs once) as soon as every inport is connected or allowed to
// stay unconnected (canRunWithoutInport). A ready processor stays ready:
// later disconnections do not undo it.
//
// Ports are made on the thread that builds the graph; connections and the
// readiness check run there or on the audio thread between blocks.
#pragma once

#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"

#include <memory>
#include <vector>

namespace engine {

class DynamicPortsProcessor : public Processor {
public:
    DynamicPortsProcessor() noexcept = default;
    // Deletes the outports, then the inports.
    ~DynamicPortsProcessor() override;

    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override;
    bool isReady() const noexcept VANTOR_NONBLOCKING override { return mInitialised; }
    // Run the readiness check while not ready / while ready.
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // createPorts, then checkReady.
    virtual void setup(const ProcessorDescription& description);
    // Once, when the processor becomes ready; default nothing.
    virtual void prepare() noexcept VANTOR_NONBLOCKING;
    // The frames of outport `index`'s buffer; default defaultFrames (the
    // engine block size << the description's oversampling shift).
    virtual uint32_t getOutportFrames(uint32_t index, uint32_t defaultFrames);

    // The buffer that audio inport `index` reads (the inport must be an
    // audio inport and connected).
    AudioBuffer* inportBuffer(uint32_t index) const noexcept VANTOR_NONBLOCKING;

protected:
    // One port per code of the description; a code without a port (29)
    // leaves a null entry, which counts as absent.
    void createPorts(const ProcessorDescription& description);
    // Stops at the first inport that is present, unconnected and required;
    // else, when not yet initialised, sets initialised and calls prepare.
    void checkReady() noexcept VANTOR_NONBLOCKING;

    std::vector<std::unique_ptr<Inport>> mInports;
    std::vector<std::unique_ptr<Outport>> mOutports;
    bool mInitialised = false;
};

} // namespace engine
