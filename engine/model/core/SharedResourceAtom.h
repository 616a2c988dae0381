// The engine class of shared_resource_atom, the atom whose subclasses provide
// a resource that other atoms share, and its default processor, which has the
// ports its description asks for and does nothing each block (its outports
// keep whatever their buffers hold). A subclass that does not name a creator
// of its own runs that processor. Model thread; the processor runs on the
// audio thread.
#pragma once

#include "zorva_core/SharedResourceAtomBase.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/ProcessorDescription.h"

namespace zrv::core {

class alignas(64) SharedResourceAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    // The ports of the description; ready at once without inports.
    explicit SharedResourceAtomProcessor(const engine::ProcessorDescription& description);

    // Bound to process: the processor takes part in its parent's steps.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // It has no parameters: every message is ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
};

class SharedResourceAtom : public SharedResourceAtomBase {
public:
    // ProcessorCreatorSingleton<SharedResourceAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
