// The engine class of omni_note_source, the merge of all note inputs: its node is filled by the document's root node and runs its note LED. Model thread.
#pragma once

#include "zorva_core/OmniNoteSourceBase.h"

namespace zrv::core {

class OmniNoteSource : public OmniNoteSourceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
