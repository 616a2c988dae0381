// The engine class of note_range_filter_atom: its processor is
// NoteRangeFilterAtomProcessor (notes inside a key and velocity range pass).
// Model thread.
#pragma once

#include "zorva_common_atoms/NoteRangeFilterAtomBase.h"

namespace zrv::common_atoms {

class NoteRangeFilterAtom : public NoteRangeFilterAtomBase {
public:
    // ProcessorCreatorSingleton<NoteRangeFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
