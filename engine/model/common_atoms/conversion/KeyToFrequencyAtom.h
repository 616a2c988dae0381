// The engine class of key_to_frequency_atom: its processor is KeyToFrequencyProcessor; no attributes, no messages. Model thread.
#pragma once

#include "zorva_common_atoms/KeyToFrequencyAtomBase.h"

namespace zrv::common_atoms {

class KeyToFrequencyAtom : public KeyToFrequencyAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
