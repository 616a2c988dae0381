// The engine class of note_trigger_atom: its processor is
// NoteTriggerAtomProcessor (a trigger per note-on). Model thread.
#pragma once

#include "zorva_common_atoms/NoteTriggerAtomBase.h"

namespace zrv::common_atoms {

class NoteTriggerAtom : public NoteTriggerAtomBase {
public:
    // ProcessorCreatorSingleton<NoteTriggerAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
