// The engine class of the constant atom whose processor is ConstantIntegerValueAtomProcessor:
// applying constant_value stores it and posts node message 0 with it. Model
// thread.
#pragma once

#include "zorva_common_atoms/ConstantIntegerValueAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ConstantIntegerValueAtom : public ConstantIntegerValueAtomBase {
public:
    void applyConstantValue(int32_t value) override;
    // ProcessorCreatorSingleton<ConstantIntegerValueAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
