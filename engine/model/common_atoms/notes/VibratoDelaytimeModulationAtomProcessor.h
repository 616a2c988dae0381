// The vibrato delay-time modulation's processor: the delay-time offset, in
// seconds around 0, that makes a modulated delay line sound as a vibrato.
//
// Inport 0 the rate in hertz, 1 the depth in semitones (audio, the first
// sample of each block); outport 0 audio (every channel alike), the offset.
// The offset runs as a triangle whose slope D = 2^(depth/24) - 2^(-depth/24)
// seconds per second gives the pitch deviation; it turns at +-A2/2 with
// A2 = min(0.5 / rate x D, time range), so that one cycle lasts 1 / rate
// unless the range limits the swing (a narrower swing turns sooner). The
// triangle continues across blocks; bounds that narrow turn it at the next
// frame. Without a swing (depth 0) the offset glides back to 0 at 0.01
// seconds per second, then the output is a constant zero block.
//
// The swing's size does not depend on the signs of rate and depth; a
// range that is not above 0, or controls that give no finite swing, make
// no swing. The time range comes from the atom when the processor is built
// (0.05 s without one) and later as its forwarded value
// (VibratoDelaytimeModulationAtomBase::kForwardedTimeRangeInSeconds, a double).
//
// Built on the model thread; messages and the callback on the audio thread
// (no allocation, no locks).
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) VibratoDelaytimeModulationAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr double kDefaultTimeRange = 0.05;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit VibratoDelaytimeModulationAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float offset() const noexcept VANTOR_NONBLOCKING { return mOffset; }
    float direction() const noexcept VANTOR_NONBLOCKING { return mDirection; }
    double timeRange() const noexcept VANTOR_NONBLOCKING { return mTimeRange; }

private:
    float mOffset = 0.0f;
    float mDirection = 1.0f;
    double mTimeRange = kDefaultTimeRange;
};

} // namespace zrv::common_atoms
