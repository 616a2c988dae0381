// The engine class of sample_player_atom: its processor is
// SamplePlayerProcessor, built with the atom's module oversampling; a later
// change travels as node message 0. Model thread.
#pragma once

#include "zorva_common_atoms/SamplePlayerAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class SamplePlayerAtom : public SamplePlayerAtomBase {
public:
    static constexpr int32_t kModuleOversamplingMessage = 0; // bool

    // Stores the value when it differs, then posts message 0 (also for an
    // unchanged value); without a node the message is dropped.
    void applyModuleOversampling(bool value) override;

    // ProcessorCreatorSingleton<SamplePlayerProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
