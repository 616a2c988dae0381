// The processor of a description that its processor class refuses
// (PortSignature.h), and the rule for processors that cannot run.
//
// The silent processor has the description's outports (audio ones a
// constant zero block, event ones empty), no inports and no callback: the
// atom's node is ready at once, and its outports never show a stale block.
//
// The empty-callback rule: a processor that answers the empty callback
// first clears its own outports (clearOutports), so that downstream reads
// silence and no events instead of the block it wrote last.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"

namespace engine {

class alignas(64) SilentProcessor final : public DynamicPortsProcessor {
public:
    // Outports only. Model thread.
    explicit SilentProcessor(const ProcessorDescription& description);

    // Ignored: the processor has no parameters.
    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Empty, the outports cleared.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
};

// Makes every outport of the processor that owns its buffer silent: an audio
// buffer a constant zero block, an event buffer empty. Forwarding outports
// are left to their owner. The thread that runs the processor.
void clearOutports(Processor& processor) noexcept VANTOR_NONBLOCKING;

} // namespace engine
