// The engine class of linear_to_ranged_log_atom: its processor is LinearToRangedLogAtomProcessor, which takes range_in_decibels when it is built; the range sends no message. Model thread.
#pragma once

#include "zorva_common_atoms/LinearToRangedLogAtomBase.h"

namespace zrv::common_atoms {

class LinearToRangedLogAtom : public LinearToRangedLogAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
