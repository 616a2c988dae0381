/*
 * Stands in for a processor with silent outports: construction passes on the outport types alone,
 * and asking for the callback clears the outports and returns nothing to call.
 */
#include "engine/graph/SilentProcessor.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/Ports.h"

#include <cstring>

namespace engine {

SilentProcessor::SilentProcessor(const ProcessorDescription& description)
{
    ProcessorDescription outportsOnly;
    outportsOnly.oversamplingShift = description.oversamplingShift;
    outportsOnly.outportTypes = PortTypeList(description.outportTypes.size());
    for (uint64_t i = 0; i < description.outportTypes.size(); ++i)
        outportsOnly.outportTypes[i] = description.outportTypes[i];
    setup(outportsOnly);
}

void SilentProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback SilentProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // With an empty callback nothing runs per block, so the silence is written here, during the
    // refresh.
    clearOutports(*this);
    return {};
}

void clearOutports(Processor& processor) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < processor.getOutportCount(); ++i) {
        Outport* port = processor.getOutport(i);
        // A forwarding outport has no own buffer; skipping it leaves the forward target's data
        // alone.
        if (port == nullptr || port->ownBuffer() == nullptr)
            continue;
        if (auto* audio = dynamic_cast<AudioOutport*>(port)) {
            AudioBuffer& buffer = *audio->buffer();
            // Mode 0 marks the block constant, so eight floats are enough: one value per channel
            // for up to 8 channels.
            buffer.mode = 0;
            std::memset(buffer.samples(), 0, 8 * sizeof(float));
        } else if (auto* events = dynamic_cast<EventOutport*>(port)) {
            events->buffer()->clear();
        }
    }
}

Processor* createSilentProcessor(const ProcessorDescription& description) { return new SilentProcessor(description); }

} // namespace engine
