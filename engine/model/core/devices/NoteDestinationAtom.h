// The engine class of note_destination_atom: the endpoint through which notes are routed out of a device's graph. Model thread.
#pragma once

#include "zorva_core/NoteDestinationAtomBase.h"

namespace zrv::core {

class NoteDestinationAtom : public NoteDestinationAtomBase {
public:
    // ProcessorCreatorSingleton<NoteDestinationAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
