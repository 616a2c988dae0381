// The messages between a phase-modulation oscillator bank atom (zrv::common_atoms::PhasemodOscillatorBankAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::PhasemodOscillatorBankAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::phasemod_oscillator_bank_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kRowMessage = 0;

} // namespace zrv::common_atoms::phasemod_oscillator_bank_messages
