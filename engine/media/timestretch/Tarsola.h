// TARSOLA, the engine's own granular stretcher: waveform-similarity
// overlap-add with two grains (voices) that take turns.
//
// A new grain starts where the stretch position has arrived in the source,
// shifted back by a similarity search so that its waveform continues the
// grain that is fading out, and the two crossfade over `crossfade` output
// frames with the shared raised-cosine fades (engine/dsp/FadeInTable.h).
// Each grain reads the source at the pitch ratio, so stretch and transpose
// are independent. Grains are scheduled onto the source's slice boundaries
// (onsets or the beat grid): a grain that starts on a boundary is not
// aligned, is longer by onset_extend_ms and plays the transient once; with
// hard transients the grain before it is faded out just before the
// boundary. In four-band mode the source is split into four bands
// (SubbandTimeStretchReader) and each band is aligned on its own. Pitch
// ratios above 1.2 are read at twice the rate and decimated through the
// voice's half-band filter.
//
// Settings: fade_ms sets the crossfade at each reset (int(fade_ms x engine
// rate / 1000) truncated to a multiple of 4 within 4 ... 2044),
// onset_extend_ms lengthens grains that start on a boundary (both from
// TimeStretchSettings.h).
//
// Construction designs the four-band bank and allocates (off the audio
// thread). Afterwards one thread at a time (the engine's stretch thread)
// uses the stretcher; it never allocates, locks or blocks. The alignment
// search reads into two arrays of 16384 floats on the thread's stack.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/PolyphaseHalfbandFilter.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class TARSOLA final : public TimeStretchWorker {
public:
    static constexpr int32_t kSearchFrames = 512;
    static constexpr int32_t kSearchArrayFrames = 16384;
    static constexpr int32_t kDecimatedCapacity = 1024;
    static constexpr int64_t kNoEndFrame = 0x3FFFFFFFFFFFFFFF;
    static constexpr int32_t kMinCrossfade = 4;
    static constexpr int32_t kMaxCrossfade = 2044;
    // The four-band bank: crossovers (the last is not used), taps,
    // look-ahead (the kernels' centre).
    static constexpr float kBandCrossovers[4] = {250.0f, 920.0f, 3150.0f, 22000.0f};
    static constexpr uint32_t kBandKernelLength = 1025;
    static constexpr int32_t kBandLookAhead = 512;

    // One grain.
    struct Voice {
        int32_t fadePosition = 0; // 0 ... crossfade, into the fade table
        int32_t remaining = 0;    // body frames still to play; fades out while <= 0
        int32_t bands = 0;        // 4 in four-band mode, else 1
        int32_t channels = 0;
        bool audible = false; // false: counts down in silence
        int32_t bandOffsets[4] = {};
        int64_t position = 0; // 32.32 source frames
        int64_t rate = 0;     // 32.32 read step per output frame
        bool active = false;
        int64_t startFrame = 0;
        int64_t endFrame = 0; // faded out by this frame; kNoEndFrame: none
        bool antiAlias = false;
        engine::PolyphaseHalfbandFilter halfBand;
    };

    // subbands: the four-band mode; preserveTransients: the clip's
    // preserve_transients_mode (0 off, 1 soft, 2 hard); warpOptionFlag:
    // only grains that start on a boundary are audible; grainOption: the
    // clip's warp_grain_size (small 0: 20 ms, normal 1: 30 ms, large 2: 45
    // ms). Throws std::bad_alloc, std::invalid_argument for a source rate
    // that is not positive.
    TARSOLA(int32_t channelCount, int32_t sourceSampleRate, int32_t engineSampleRate, bool subbands,
            int32_t preserveTransients, bool warpOptionFlag, int32_t grainOption);

    void reset() noexcept VANTOR_NONBLOCKING override;
    void process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount, int64_t rate,
                 float pitchRatio, float formantSemitones, int64_t beatsPerSample) noexcept VANTOR_NONBLOCKING override;

    // State for tests.
    int32_t crossfade() const noexcept { return mCrossfade; }
    int32_t decimationShift() const noexcept { return mDecimationShift; }
    int32_t searchWindow() const noexcept { return mSearchWindow; }
    int32_t bandSearchWindow(int32_t band) const noexcept { return mBandSearchWindows[band]; }
    const Voice& voice(int32_t i) const noexcept { return mVoices[i]; }
    int32_t currentVoice() const noexcept { return mCurrentVoice; }
    int32_t countdown() const noexcept { return mCountdown; }
    int64_t sourcePosition() const noexcept { return mSourcePosition; }
    int64_t outputFrames() const noexcept { return mOutputFrames; }
    int64_t nextBoundary() const noexcept { return mNextBoundary; }
    int64_t lastTransient() const noexcept { return mLastTransient; }
    const SubbandTimeStretchReader& subbandReader() const noexcept { return mSubbandReader; }

private:
    enum class ReadMode { Direct, Interpolated, AntiAliased };
    using RenderVoice = void (TARSOLA::*)(TimeStretchReader&, Voice&, float*, float*, int32_t,
                                          bool) noexcept VANTOR_NONBLOCKING;

    void scheduleBoundary(TimeStretchReader& source, int32_t frameCount, int64_t rate) noexcept VANTOR_NONBLOCKING;
    void startGrain(TimeStretchReader& source, float pitchRatio) noexcept VANTOR_NONBLOCKING;
    void alignBand(TimeStretchReader& source, Voice& voice, const Voice& other, int32_t band,
                   int64_t start) noexcept VANTOR_NONBLOCKING;
    // (count >> shift) group means of band `band` from first into out
    // (zeroed first); count <= kSearchArrayFrames.
    void decimate(TimeStretchReader& source, int32_t band, int64_t first, int32_t count, float* scratchA,
                  float* scratchB, float* out) noexcept VANTOR_NONBLOCKING;
    void render(TimeStretchReader& source, int32_t k, int64_t rate,
                StretchOutputWriter& out) noexcept VANTOR_NONBLOCKING;
    RenderVoice renderVariant(const Voice& voice) const noexcept VANTOR_NONBLOCKING;
    // Steps 7.1 to 7.6, the read of 7.5 by variant.
    template <int32_t Bands, bool Stereo, ReadMode Mode>
    void renderVoice(TimeStretchReader& source, Voice& voice, float* left, float* right, int32_t k,
                     bool first) noexcept VANTOR_NONBLOCKING;
    // The read at a 32.32 position over the voice's bands (summed), one or
    // two channels; 0 for what the rings do not hold.
    template <int32_t Bands, bool Stereo, ReadMode Mode>
    StereoFrame readAt(TimeStretchReader& source, const Voice& voice, int64_t position) noexcept VANTOR_NONBLOCKING;
    // Fills (or analyses) until frames below `frames` are held; false when
    // the full-band source failed.
    template <int32_t Bands>
    bool holdFrames(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING;
    void computeCrossfade() noexcept VANTOR_NONBLOCKING;

    Voice mVoices[2];
    int32_t mSearchWindow = 0;
    int64_t mSourcePosition = 0;
    int64_t mOutputFrames = 0;
    int64_t mLastTransient = 0;
    int32_t mCountdown = 0;
    bool mTriggered = true;
    int32_t mStartCompensation = 0;
    bool mNoFadeIn = false;
    int32_t mDecimationShift = 2;
    double mEngineRate, mSourceRate;
    int32_t mCrossfade = kMinCrossfade;
    int32_t mBandSearchWindows[4] = {};
    int32_t mCurrentVoice = 0;
    bool mSubbands;
    int32_t mPreserveTransients;
    bool mWarpOptionFlag;
    int32_t mPendingCountdown = -1;
    engine::AlignedFloatArray mReferenceBuffer, mSearchBuffer;
    int32_t mGrainOption;
    int64_t mNextBoundary = kNoSliceBoundary, mLastBoundary = kNoSliceBoundary;
    SubbandTimeStretchReader mSubbandReader;
};

} // namespace zrv::core
