// The engine class of continuous_lookup_table_atom: its processor is ContinuousLookupTableAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/ContinuousLookupTableAtomBase.h"

namespace zrv::common_atoms {

class ContinuousLookupTableAtom : public ContinuousLookupTableAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
