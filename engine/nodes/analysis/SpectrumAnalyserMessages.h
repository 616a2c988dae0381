// The messages between a spectrum analyser (zrv::core::SpectrumAnalyserComponent,
// model thread) and its node (zrv::core::SpectrumAnalyserComponentNode, audio
// thread).
#pragma once

#include <cstdint>

namespace zrv::core::spectrum_analyser_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kWindowMessage = 3;  // one Int32
inline constexpr int32_t kOverlapMessage = 4; // one Double

} // namespace zrv::core::spectrum_analyser_messages
