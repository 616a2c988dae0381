// What a clip's audio player drives: a time-stretch engine, fed the clip's
// sample and settings and asked for each block's stereo frames.
//
// Every operation is called on the audio thread by the audio player and
// neither allocates, frees, locks nor blocks; the engine is reference
// counted, and the player's reference must be dropped where freeing is
// allowed (the node manager's dispose road), since the last reference
// deletes it.
#pragma once

#include "engine/graph/BlockTimeInfo.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstdint>
#include <span>

namespace engine {
class SampleStream;
}

namespace zrv::core {

// The clip's onset lists as the stretch engine reads them: the first list,
// onset positions in 32.32 seconds of the sample, in list order. Read on
// the engine's stretch threads while the clip is configured; the owner
// keeps it readable there while the engine may use it.
class StretchOnsetSource {
public:
    virtual std::span<const int64_t> firstOnsetList() const noexcept = 0;

protected:
    ~StretchOnsetSource() = default;
};

class TimeStretchEngine : public base::core::RefCountable {
public:
    // The warp mode (zorva_core.warp_mode) and the grain option
    // (warp_grain_size, or warp_tail_mode for slice).
    virtual void setWarpMode(int32_t warpMode, int32_t grainOption) noexcept VANTOR_NONBLOCKING = 0;
    // A new sample to play from its start (not owned; it must outlive the
    // engine's use), in reverse or not; endSeconds and fadeSeconds are the
    // raw mode's end and end fade (0, 0 otherwise). The two int32_t
    // arguments are unused.
    virtual void setSample(engine::SampleStream* stream, bool reverse, int32_t unused1, int32_t unused2,
                           float endSeconds, float fadeSeconds) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setSliceOptions(const StretchOnsetSource* onsetSource, int32_t preserveTransients,
                                 int32_t transientRate, bool warpOptionFlag) noexcept VANTOR_NONBLOCKING = 0;
    // Ramps: value and slope per beat.
    virtual void setPitch(float semitones, float slope) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setFormant(float semitones, float slope) noexcept VANTOR_NONBLOCKING = 0;
    // Where playback starts (seconds of the sample; once processing has
    // started only secondsPerBeat is taken).
    virtual void setStart(double seconds, double secondsPerBeat) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setEnd(float seconds) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setFormantRelativeToPitch(bool relative) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setElastiqueSetting(int32_t setting) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setVolume(float value, float slope) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setGain(float value, float slope) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setPan(float value, float slope) noexcept VANTOR_NONBLOCKING = 0;
    // The output's latency in frames.
    virtual void setLookahead(uint32_t frames) noexcept VANTOR_NONBLOCKING = 0;
    // Frames start .. end - 1 of the block into out (interleaved stereo,
    // indexed by block frame), added when add is set. False after an
    // underrun: nothing was written.
    virtual bool process(const engine::BlockTimeInfo& block, float* out, uint32_t start, uint32_t end,
                         bool add) noexcept VANTOR_NONBLOCKING = 0;
    // Playing, or playing out what is left after a stop.
    virtual bool isBusy() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void stop(const engine::BlockTimeInfo& block) noexcept VANTOR_NONBLOCKING = 0;
    // The integer source frame where playback starts, in playback direction.
    virtual void setSourceStart(int64_t frame) noexcept VANTOR_NONBLOCKING = 0;
};

} // namespace zrv::core
