// The engine class of mix_atom: its processor is MixAtomProcessor, built
// with the atom's mix mode; later changes travel as message 0. Model
// thread.
#pragma once

#include "engine/model/common_atoms/shaping/MixAtomMessages.h"
#include "zorva_common_atoms/MixAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class MixAtom : public MixAtomBase {
public:
    // Stores the value, then posts mixModeValue(); without a node the
    // message is dropped.
    void applyMixMode(MixMode* value) override;
    // The value id of the mode, equal_gain (0) while unset.
    int32_t mixModeValue() const noexcept;

    // ProcessorCreatorSingleton<MixAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
