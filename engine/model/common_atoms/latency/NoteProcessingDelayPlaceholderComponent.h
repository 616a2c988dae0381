// The engine class of note_processing_delay_placeholder_component: a note
// placeholder node, reporting as its audio twin. Model thread.
#pragma once

#include "zorva_common_atoms/NoteProcessingDelayPlaceholderComponentBase.h"

namespace zrv::common_atoms {

class NoteProcessingDelayPlaceholderComponent : public NoteProcessingDelayPlaceholderComponentBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::common_atoms
