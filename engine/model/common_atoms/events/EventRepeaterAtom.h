// The engine class of event_repeater_atom: its processor is EventRepeaterAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/EventRepeaterAtomBase.h"

namespace zrv::common_atoms {

class EventRepeaterAtom : public EventRepeaterAtomBase {
public:
    // ProcessorCreatorSingleton<EventRepeaterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
