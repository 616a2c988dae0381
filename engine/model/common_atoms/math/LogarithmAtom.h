// The engine class of logarithm_atom: its processor is LogarithmProcessor.
// Model thread.
#pragma once

#include "zorva_common_atoms/LogarithmAtomBase.h"

namespace zrv::common_atoms {

class LogarithmAtom : public LogarithmAtomBase {
public:
    // ProcessorCreatorSingleton<LogarithmProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
