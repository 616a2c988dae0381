// The engine class of tarsola_settings: publishes the six settings that the
// time-stretcher reads (EngineSettings.h) and keeps the others in the object
// only.
//
// Published (onset_extend_ms, fade_ms, solo_subband, uhd_filterlen,
// uhd_enable_amplifier, uhd_fade_time): each apply writes the setting, then
// stores the value when it differs, and once the object has been read every
// value read is written, so the settings follow the document from the login
// on. Ignored (step_ms, onset_lookahead_offset_ms, uhd_release,
// uhd_transient_boost, uhd_weight): the apply does nothing, the field keeps
// the value it was read with. uhd_megabands is stored only.
#pragma once

#include "zorva_engine_configuration/TarsolaSettingsBase.h"

namespace zrv::engine_configuration {

class TarsolaSettings : public TarsolaSettingsBase {
public:
    // Model thread, all of them.
    void applyStepMs(double value) override;
    void applyOnsetExtendMs(double value) override;
    void applyFadeMs(double value) override;
    void applyOnsetLookaheadOffsetMs(double value) override;
    void applySoloSubband(int32_t value) override;
    void applyUhdFilterlen(double value) override;
    void applyUhdRelease(double value) override;
    void applyUhdTransientBoost(double value) override;
    void applyUhdWeight(double value) override;
    void applyUhdEnableAmplifier(bool value) override;
    void applyUhdFadeTime(int32_t value) override;
    void onReadComplete(ostrel::core::ReadOptions* options) override;
};

} // namespace zrv::engine_configuration
