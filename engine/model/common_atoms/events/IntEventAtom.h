// The engine class of int_event_atom: its processor is IntEventProcessor,
// which takes event_value from the atom when it is built and later changes
// as message 0. Model thread.
#pragma once

#include "engine/model/common_atoms/events/IntEventAtomMessages.h"
#include "zorva_common_atoms/IntEventAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class IntEventAtom : public IntEventAtomBase {
public:
    // Stores the value when it differs, then posts it (an int32) as
    // kEventValueMessage; without a node the message is dropped.
    void applyEventValue(int32_t value) override;
    // ProcessorCreatorSingleton<IntEventProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
