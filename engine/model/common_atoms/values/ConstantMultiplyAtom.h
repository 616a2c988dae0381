// The engine class of the constant atom whose processor is ConstantMultiplyProcessor:
// applying constant_value stores it and posts node message 0 with it. Model
// thread.
#pragma once

#include "zorva_common_atoms/ConstantMultiplyAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ConstantMultiplyAtom : public ConstantMultiplyAtomBase {
public:
    void applyConstantValue(double value) override;
    // ProcessorCreatorSingleton<ConstantMultiplyProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
