// The engine class of the classic oscillator atom: its processor is
// ClassicOscillatorProcessor; no attributes, no messages. Model thread.
#pragma once

#include "zorva_common_atoms/ClassicOscillatorAtomBase.h"

namespace zrv::common_atoms {

class ClassicOscillatorAtom : public ClassicOscillatorAtomBase {
public:
    // ProcessorCreatorSingleton<ClassicOscillatorProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
