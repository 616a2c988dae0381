// The engine class of discrete_lookup_table_atom: its processor is DiscreteLookupTableAtomProcessor. Model
// thread.
#pragma once

#include "zorva_common_atoms/DiscreteLookupTableAtomBase.h"

namespace zrv::common_atoms {

class DiscreteLookupTableAtom : public DiscreteLookupTableAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
