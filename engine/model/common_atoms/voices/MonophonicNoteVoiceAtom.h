// The engine class of monophonic_note_voice_atom: one voice's signals from a
// note stream (MonophonicNoteVoiceAtomProcessor, one per module voice, on the
// generic atom node). keytrack reaches the processors as message kForwardedKeytrack
// (a Bool, posted by the generated apply) and applies from the next block.
// Model thread.
#pragma once

#include "zorva_common_atoms/MonophonicNoteVoiceAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class MonophonicNoteVoiceAtom : public MonophonicNoteVoiceAtomBase {
public:
    // ProcessorCreatorSingleton<MonophonicNoteVoiceAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
