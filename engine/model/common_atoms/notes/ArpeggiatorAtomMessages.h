// The messages between an arpeggiator atom (zrv::common_atoms::ArpeggiatorAtom, model
// thread) and the processor of its
// node (zrv::common_atoms::ArpeggiatorAtomProcessor, audio thread).
#pragma once

#include <cstdint>

namespace zrv::common_atoms::arpeggiator_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kAlignmentDelayMessage = 0; // one Int32

} // namespace zrv::common_atoms::arpeggiator_messages
