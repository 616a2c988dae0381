// The engine class of indexed_lookup_table_atom: its processor is IndexedLookupTableAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/IndexedLookupTableAtomBase.h"

namespace zrv::common_atoms {

class IndexedLookupTableAtom : public IndexedLookupTableAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
