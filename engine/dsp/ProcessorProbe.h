// The start-up probe of the processor: checks the instruction sets the
// signal code needs, records the instruction-set level for the start-up log
// and sets the calling thread's floating-point mode.
#pragma once

#include <cstdint>

namespace engine {

// Instruction-set levels; -1 until the probe has run. 0 is never produced by
// the probe (the start-up log has a name for it all the same).
enum InstructionSetLevel : int32_t {
    kLevelInsufficient = -1,
    kLevelSse3 = 1,
    kLevelSsse3 = 2,
    kLevelSse41 = 3,
    kLevelSse42 = 4,
    kLevelAvx = 5,
};

// The MXCSR value loaded by a successful probe: flush-to-zero, denormals-are-
// zero, all six exceptions masked, rounding to nearest, flags cleared.
inline constexpr uint32_t kProbeControlWord = 0x9FC0;

// Probes this processor (see the overload). Start-up thread and the first
// engine construction; sets the control word of the calling thread only.
bool checkCpuFeatures();

// The probe on a given feature mask (bits of platform::signal::CpuFeature):
// without SSE, SSE2 or SSE3 the level becomes -1, the result is false and
// the control word is left alone; otherwise the level is the highest of AVX
// (supported and enabled by the operating system), SSE4.2, SSE4.1, SSSE3,
// SSE3 that the mask holds, the control word is loaded with
// kProbeControlWord and the result is true.
bool checkCpuFeatures(uint64_t featureMask);

// The level stored by the last probe. Any thread.
int32_t instructionSetLevel() noexcept;

} // namespace engine
