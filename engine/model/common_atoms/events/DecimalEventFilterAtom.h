// The engine class of decimal_event_filter_atom: its processor is
// DecimalEventFilterAtomProcessor, built with the atom's comparison and
// comparison value; later changes reach it as the generated class forwards
// them (kForwardedComparison, kForwardedComparisonValue). Model thread.
#pragma once

#include "zorva_common_atoms/DecimalEventFilterAtomBase.h"

namespace zrv::common_atoms {

class DecimalEventFilterAtom : public DecimalEventFilterAtomBase {
public:
    // ProcessorCreatorSingleton<DecimalEventFilterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
