// The engine class of note_source_atom: the endpoint through which routed notes enter a device's graph. Model thread.
#pragma once

#include "zorva_core/NoteSourceAtomBase.h"

namespace zrv::core {

class NoteSourceAtom : public NoteSourceAtomBase {
public:
    // ProcessorCreatorSingleton<NoteSourceAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
