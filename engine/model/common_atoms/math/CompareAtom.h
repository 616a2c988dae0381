// The engine class of compare_atom: its processor is CompareProcessor,
// built with the atom's comparison; later changes travel as message 0.
// The attribute has no default: while it holds no value the atom compares
// for equality. Model thread.
#pragma once

#include "engine/model/common_atoms/math/CompareAtomMessages.h"
#include "zorva_common_atoms/CompareAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class CompareAtom : public CompareAtomBase {
public:
    // Stores the value, then posts comparisonValue(); without a node the
    // message is dropped.
    void applyComparison(Comparison* value) override;
    // The value id of the comparison, equal (0) while none is set.
    int32_t comparisonValue() const noexcept;

    // ProcessorCreatorSingleton<CompareProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
