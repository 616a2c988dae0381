// The engine class of the constant atom whose processor is ConstantAddProcessor:
// applying constant_value stores it and posts node message 0 with it. Model
// thread.
#pragma once

#include "zorva_common_atoms/ConstantAddAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ConstantAddAtom : public ConstantAddAtomBase {
public:
    void applyConstantValue(double value) override;
    // ProcessorCreatorSingleton<ConstantAddProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
