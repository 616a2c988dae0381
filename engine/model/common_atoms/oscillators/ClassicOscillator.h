// The classic band-limited oscillator: a stereo pulse/saw with a
// sub-oscillator one octave down, hard sync and up to 16 detuned unison
// voices spread across the stereo field.
//
// Every discontinuity of the ideal waveform (an edge) is written into
// look-ahead buffers as a 12-tap windowed-sinc impulse at 20-bit sub-sample
// position (the kernel table of engine/dsp/OscillatorTables.h); a leaky
// integrator turns the impulses back into steps, and a slope buffer removes
// the DC that the ramps would otherwise integrate. Times are in cycles of
// the base pitch from the start of the current piece; one cycle of the four
// edge states spans two periods of the main waveform.
//
// Built on the model thread; everything else runs on the audio thread: no
// allocation, no locks. The process-wide tables must exist (the engine's
// start-up tables).
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms {

// One lookup of a pitch table (512 entries, entry i for i - 256 semitones):
// linear between the two entries around x + 256, the argument held to
// [0, 511) and a value that is not finite counting as 0.
float pitchTableLookup(const float* table, float semitones) noexcept VANTOR_NONBLOCKING;

inline constexpr float kNoteZeroHertz = 8.175798915f;

// The base: the oversampled sample rate and its reciprocal.
class alignas(64) OscillatorBase {
public:
    explicit OscillatorBase(float sampleRate) noexcept;
    virtual ~OscillatorBase();
    OscillatorBase(const OscillatorBase&) = delete;
    OscillatorBase& operator=(const OscillatorBase&) = delete;

    virtual void start(float pitch) noexcept VANTOR_NONBLOCKING;

    float sampleRate() const noexcept VANTOR_NONBLOCKING { return mSampleRate; }

protected:
    float mSampleRate;
    float mSampleRateReciprocal;
};

// The band-limited-step base: three look-ahead buffers (left, right,
// slope) of 64 frames plus 12 taps of overhang, 32-byte aligned. Throws
// std::bad_alloc.
class alignas(64) BandlimitedStepOscillator : public OscillatorBase {
public:
    static constexpr int32_t kBlockFrames = 64;
    static constexpr int32_t kTaps = 12;
    static constexpr int32_t kBufferFloats = kBlockFrames + kTaps;

    explicit BandlimitedStepOscillator(float sampleRate);
    ~BandlimitedStepOscillator() override;

protected:
    void clearBuffers() noexcept VANTOR_NONBLOCKING;

    engine::AlignedFloatArray mLeftStore;
    engine::AlignedFloatArray mRightStore;
    engine::AlignedFloatArray mSlopeStore;
    float* mLeftBuffer;
    float* mRightBuffer;
    float* mSlopeBuffer;
};

// The unison oscillator.
class alignas(64) UnisonOscillator final : public BandlimitedStepOscillator {
public:
    static constexpr int32_t kMaxVoices = 16;
    static constexpr float kHighestPitch = 148.0f;
    // Sync and detune are held to this many semitones either way.
    static constexpr float kMostOffset = 128.0f;

    // The inputs read at the edges: each engine block's buffers (null:
    // unconnected, read as 0).
    struct Inputs {
        const engine::AudioBuffer* shape = nullptr;
        const engine::AudioBuffer* sync = nullptr;
        const engine::AudioBuffer* width = nullptr;
        const engine::AudioBuffer* subWidth = nullptr;
        const engine::AudioBuffer* subMix = nullptr;
    };

    // Started at pitch 50 with one voice. Throws std::bad_alloc.
    explicit UnisonOscillator(float sampleRate);

    // Full (re)initialisation with random phases.
    void start(float pitch) noexcept VANTOR_NONBLOCKING override;
    // Stereo spread, gain and random phases for n voices (held to 1 .. 16).
    void setVoiceCount(int32_t n) noexcept VANTOR_NONBLOCKING;
    // The integrator leak from the stored pitch.
    void updateLeak() noexcept VANTOR_NONBLOCKING;
    // Phases, edge states, buffers, levels and integrators to zero (a
    // retrigger; the leak recomputed).
    void retrigger() noexcept VANTOR_NONBLOCKING;
    // frames interleaved stereo frames into out; the inputs are read at
    // engine-block frame firstFrame + the edge's frame.
    void renderBlock(float pitch, int32_t frames, float* out, int32_t firstFrame = 0) noexcept VANTOR_NONBLOCKING;

    // The inputs of the current engine block; detune in semitones (held to
    // +-kMostOffset, not finite: 0). Pitches are held to kHighestPitch, one
    // that is not finite reads as 0.
    void setInputs(const Inputs& inputs) noexcept VANTOR_NONBLOCKING { mInputs = inputs; }
    void setDetune(float semitones) noexcept VANTOR_NONBLOCKING;

    // Whether the process-wide tables were there when it was built; without
    // them nothing renders.
    bool ready() const noexcept VANTOR_NONBLOCKING { return mKernel != nullptr && mInverse != nullptr; }
    int32_t voiceCount() const noexcept VANTOR_NONBLOCKING { return mVoiceCount; }
    float voiceGain() const noexcept VANTOR_NONBLOCKING { return mVoiceGain; }
    float leftGain(int32_t v) const noexcept VANTOR_NONBLOCKING { return mLeftGain[v]; }
    float rightGain(int32_t v) const noexcept VANTOR_NONBLOCKING { return mRightGain[v]; }
    float edgeTime(int32_t v) const noexcept VANTOR_NONBLOCKING { return mEdgeTime[v]; }
    float masterTime(int32_t v) const noexcept VANTOR_NONBLOCKING { return mMasterTime[v]; }
    int32_t edgeState(int32_t v) const noexcept VANTOR_NONBLOCKING { return mEdgeState[v]; }
    float pitch() const noexcept VANTOR_NONBLOCKING { return mPitch; }
    float leak() const noexcept VANTOR_NONBLOCKING { return mLeak; }
    float leakLimit() const noexcept VANTOR_NONBLOCKING { return mLeakLimit; }
    float detune() const noexcept VANTOR_NONBLOCKING { return mDetune; }
    int32_t writePosition() const noexcept VANTOR_NONBLOCKING { return mWritePosition; }
    // The most edges one voice placed in one piece of the last renderBlock.
    int64_t mostEdgesInLastRender() const noexcept VANTOR_NONBLOCKING { return mMostEdges; }

private:
    void renderPiece(int32_t frames, float* out, int32_t firstFrame) noexcept VANTOR_NONBLOCKING;
    void placeEdge(int32_t v, int32_t firstFrame) noexcept VANTOR_NONBLOCKING;
    // Phase step of setVoiceCount: random edge and master times, level,
    // slope and edge state cleared.
    void randomisePhases() noexcept VANTOR_NONBLOCKING;
    float voiceDetune(int32_t v) const noexcept VANTOR_NONBLOCKING
    {
        return (static_cast<float>(v) * mDetuneStep + mDetuneOrigin) * mDetune;
    }
    // The sync input's first value, held to +-kMostOffset (not finite: 0).
    float syncValue() const noexcept VANTOR_NONBLOCKING;
    bool syncDisabled() const noexcept VANTOR_NONBLOCKING;

    const float* mKernel;
    const float* mRatios;
    const float* mInverse;

    float mLeftIntegrator = 0.0f;
    float mRightIntegrator = 0.0f;
    float mLeakLimit;
    float mCyclesPerSample = 1.0f;
    float mSamplesPerCycle = 1.0f;
    int32_t mVoiceCount = 1;
    float mDetune = 0.0f;
    int32_t mWritePosition = 0;
    float mVoiceGain = 1.0f;
    float mDetuneStep = 1.0f;
    float mDetuneOrigin = 0.0f;
    float mEdgeTime[kMaxVoices] = {};
    float mMasterTime[kMaxVoices] = {};
    float mLeftGain[kMaxVoices] = {};
    float mRightGain[kMaxVoices] = {};
    int32_t mEdgeState[kMaxVoices] = {};
    float mSlopeSum = 0.0f;
    float mSlope[kMaxVoices] = {};
    float mLevel[kMaxVoices] = {};
    float mWidth[kMaxVoices] = {};
    float mSubWidth[kMaxVoices] = {};
    Inputs mInputs;
    float mPitch = 0.0f;
    float mLeak = 0.0f;

    float mSync = 0.0f; // the current piece's sync value
    bool mHardSync = false;
    int64_t mMostEdges = 0;
};

} // namespace zrv::common_atoms
