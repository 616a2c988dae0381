// The engine class of the constant atom whose processor is ConstantValueProcessor:
// applying constant_value stores it and posts node message 0 with it. Model
// thread.
#pragma once

#include "zorva_common_atoms/ConstantValueAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ConstantValueAtom : public ConstantValueAtomBase {
public:
    void applyConstantValue(double value) override;
    // ProcessorCreatorSingleton<ConstantValueProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
