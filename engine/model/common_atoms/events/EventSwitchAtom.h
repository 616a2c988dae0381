// The engine class of event_switch_atom: its processor is the library's event switch. Model thread.
#pragma once

#include "zorva_common_atoms/EventSwitchAtomBase.h"

namespace zrv::common_atoms {

class EventSwitchAtom : public EventSwitchAtomBase {
public:
    // ProcessorCreatorSingleton<engine::EventSwitchProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
