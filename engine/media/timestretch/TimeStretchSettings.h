// The process-wide tuning values of the time-stretchers.
//
// One atomic word each, written on the engine configuration's model thread
// (its tarsola_settings object publishes them, see
// engine/model/engine_configuration/EngineSettings.h) and read relaxed by the
// stretch workers on any thread: a new value takes effect where it is next
// read, and no order between two values is promised. The initial values are
// the model's defaults until a document has been read.
#pragma once

#include <atomic>
#include <cstdint>

namespace zrv::core::stretch_settings {

// Read by the TARSOLA stretchers.
inline constinit std::atomic<double> onsetExtendMs{30.0};
inline constinit std::atomic<double> fadeMs{7.0};
// Read by the subband and complex workers.
inline constinit std::atomic<int32_t> soloSubband{-1};
inline constinit std::atomic<double> uhdFilterlen{1.0};
inline constinit std::atomic<bool> uhdEnableAmplifier{true};
// Frames of the complex worker's crossfade at a jump: 50 until the engine
// configuration publishes its own (the model's default is 80).
inline constexpr int32_t kInitialUhdFadeTime = 50;
inline constinit std::atomic<int32_t> uhdFadeTime{kInitialUhdFadeTime};

} // namespace zrv::core::stretch_settings
