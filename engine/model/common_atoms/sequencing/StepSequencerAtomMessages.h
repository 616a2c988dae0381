// The messages between a step sequencer atom (zrv::common_atoms::StepSequencerAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::StepSequencerAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::step_sequencer_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kAlignmentDelayMessage = 0; // one Int32

} // namespace zrv::common_atoms::step_sequencer_messages
