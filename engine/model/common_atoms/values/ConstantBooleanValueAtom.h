// The engine class of the constant atom whose processor is ConstantBooleanValueAtomProcessor:
// applying constant_value stores it and posts node message 0 with it. Model
// thread.
#pragma once

#include "zorva_common_atoms/ConstantBooleanValueAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ConstantBooleanValueAtom : public ConstantBooleanValueAtomBase {
public:
    void applyConstantValue(bool value) override;
    // ProcessorCreatorSingleton<ConstantBooleanValueAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
