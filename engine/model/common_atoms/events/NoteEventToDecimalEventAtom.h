// The engine class of note_event_to_decimal_event_atom: its processor is NoteEventToDecimalEventAtomProcessor (a velocity gain and a trigger value per note start). Model thread.
#pragma once

#include "zorva_common_atoms/NoteEventToDecimalEventAtomBase.h"

namespace zrv::common_atoms {

class NoteEventToDecimalEventAtom : public NoteEventToDecimalEventAtomBase {
public:
    // ProcessorCreatorSingleton<NoteEventToDecimalEventAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
