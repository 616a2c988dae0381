// The engine class of phasemod_oscillator_bank_atom: its processor is
// PhasemodOscillatorBankAtomProcessor, which copies operator_matrix (five
// rows of four) when it is built; later changes arrive as five row
// messages. Model thread.
#pragma once

#include "engine/model/common_atoms/oscillators/PhasemodOscillatorBankAtomMessages.h"
#include "zorva_common_atoms/PhasemodOscillatorBankAtomBase.h"

#include <cstdint>
#include <vector>

namespace zrv::common_atoms {

class PhasemodOscillatorBankAtom : public PhasemodOscillatorBankAtomBase {
public:
    // Stores the array when it differs in length or any value; then, changed
    // or not, posts message 0 (row i, values 4i .. 4i + 3, 0 past the
    // array's end) for each row i = 0 .. 4. Without a node nothing is sent.
    void applyOperatorMatrix(const std::vector<float>& value) override;
    // ProcessorCreatorSingleton<PhasemodOscillatorBankAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
