// Carries one boolean model value into the graph as a discrete-parameter
// event stream.
//
// Message 1 sets the value; the next block pushes it at time 0. A block
// without a new value takes the processor out of the per-block work (it
// disables itself), and its outport keeps showing the last value as a
// carried-over event; the next message brings it back.
//
// Built on the model thread; messages and the callback on the audio thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

#include <memory>

namespace engine {

class alignas(64) BoolAttributeProcessor : public FixedPortsProcessor<BoolAttributeProcessor> {
public:
    static constexpr int32_t kValueMessage = 1;

    // Pushes {0, false}.
    explicit BoolAttributeProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 0> inports() noexcept VANTOR_NONBLOCKING { return {}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    DiscreteParameterOutport mOutport;
    bool mValue = false;
    bool mPending = false;
};

// A description of a BoolAttributeProcessor: shift 0, the two lists moved
// in, no atom.
std::unique_ptr<ProcessorDescription> makeBoolAttributeProcessorDescription(PortTypeList inportTypes,
                                                                            PortTypeList outportTypes);

} // namespace engine
