// The engine class of mute_atom: its processor is MuteAtomProcessor, which
// takes invert from the atom when it is built and later changes as message
// 0. Model thread.
#pragma once

#include "zorva_common_atoms/MuteAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class MuteAtom : public MuteAtomBase {
public:
    static constexpr int32_t kInvertMessage = 0;

    // Stores the value when it differs, then posts it (a bool) as
    // kInvertMessage; without a node the message is dropped.
    void applyInvert(bool value) override;
    // ProcessorCreatorSingleton<MuteAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
