// The process-wide settings that the engine configuration publishes.
//
// Each is one atomic word of the setting's width, written on the model
// thread of the engine-configuration document (by the applies of
// EngineConfiguration and TarsolaSettings, and by the copy made once the
// document is read) and read without a lock by any thread, the audio thread
// included: the recording code, the metronome, the track sequencers, the
// document's object manager, the code that starts plug-in host programs and
// the time-stretcher. A new value takes effect wherever it is next read; no
// order between two settings is promised, so relaxed loads suffice.
//
// The assertion switch is the base library's own
// (base::core::assertionsEnabled): are_engine_assertions_enabled turns every
// assertion site of the process on or off.
#pragma once

#include "base/core/object/Assert.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include <atomic>
#include <cstdint>

namespace zrv::engine_configuration::settings {

// engine_configuration
inline constinit std::atomic<int32_t> recordingCorrectionOffset{0};
inline constinit std::atomic<bool> alwaysPlayMetronomeDuringPreRoll{false};
inline constinit std::atomic<bool> shouldCheckDocumentInvariants{false};
inline std::atomic<bool>& areEngineAssertionsEnabled = base::core::assertionsEnabled;
// Also the tracing switch of the plug-in host.
inline constinit std::atomic<bool> shouldTraceInPluginHost{false};
inline constinit std::atomic<bool> shouldDebugPluginHost{false};
inline constinit std::atomic<bool> playPartialNotes{false};

// tarsola_settings: the time-stretchers' settings, which live beside the
// stretch workers that read them.
inline std::atomic<double>& tarsolaOnsetExtendMs = zrv::core::stretch_settings::onsetExtendMs;
inline std::atomic<double>& tarsolaFadeMs = zrv::core::stretch_settings::fadeMs;
inline std::atomic<int32_t>& tarsolaSoloSubband = zrv::core::stretch_settings::soloSubband;
inline std::atomic<double>& tarsolaUhdFilterlen = zrv::core::stretch_settings::uhdFilterlen;
inline std::atomic<bool>& tarsolaUhdEnableAmplifier = zrv::core::stretch_settings::uhdEnableAmplifier;
inline std::atomic<int32_t>& tarsolaUhdFadeTime = zrv::core::stretch_settings::uhdFadeTime;

} // namespace zrv::engine_configuration::settings
