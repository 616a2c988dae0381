// One layer of the sample player: one sample of a note, read from its
// disk-streamed SampleStream at 32.32 fixed-point positions (frames of the
// file x 2^32) and rendered by one of 48 kernels (SampleRenderKernels.h).
//
// A layer holds the data of the sample it plays (one counted reference,
// given back through ModelThreadRelease, never dropped on the audio thread)
// and counts itself in that resource's playing counter while it holds it.
// Releasing a layer (a gate-0 event, a new note on it, a resource change)
// only gives the data and the count back: the layer keeps sounding from its
// stream, which its prime location holds, until it has faded out or is
// detached.
//
// Before each render the prime location is told the frames from the play
// position to one second ahead of it (behind it when reversed); it asks the
// media side again only when the blocks that hold them change.
//
// Positions come from doubles through truncateToFixed (NaN 0, held to
// +-2^61) and move by saturating sums, so no input makes them overflow.
//
// Everything except construction and destruction runs on the audio thread:
// no allocation, no lock.
#pragma once

#include "engine/model/common_atoms/sampling/LayerPrimeLocation.h"

#include "base/core/system/Realtime.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace engine {
struct BlockTimeInfo;
class SampleStream;
} // namespace engine

namespace zrv::core {
class SingleSampleResourceData;
} // namespace zrv::core

namespace zrv::common_atoms {

inline constexpr double kFixedOne = 4294967296.0; // 2^32
inline constexpr double kFixedUnit = 1.0 / kFixedOne;
inline constexpr int64_t kFixedLimit = int64_t{1} << 61;

// x truncated toward zero: NaN gives 0, anything beyond +-2^61 is held
// there, so that sums and differences of two such values stay inside int64.
inline int64_t truncateToFixed(double x) noexcept VANTOR_NONBLOCKING
{
    if (!(x == x))
        return 0;
    if (x >= static_cast<double>(kFixedLimit))
        return kFixedLimit;
    if (x <= -static_cast<double>(kFixedLimit))
        return -kFixedLimit;
    return static_cast<int64_t>(x);
}

// a + b and a - b held to the int64 range.
inline int64_t addSaturated(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}
inline int64_t subtractSaturated(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return difference;
}

inline int64_t absFixed(int64_t x) noexcept VANTOR_NONBLOCKING
{
    return x < 0 ? (x == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -x) : x;
}

// v, or `otherwise` for NaN.
inline float finiteOr(float v, float otherwise) noexcept VANTOR_NONBLOCKING { return v == v ? v : otherwise; }

// One read head.
struct SampleHead {
    int64_t position = 0;
    int64_t previous = 0;
    bool reversed = false; // moves against the increment
    float ratio = 0.0f;    // the grain ratio it moves with (mode 2)
    float weight = 0.0f;
};

// The audio inputs a kernel reads per frame: value i at samples[i x stride]
// (stride 0 for a constant block), the index held to the buffer's frames.
struct LayerInput {
    const float* samples;
    int32_t stride;
    int32_t last;

    float at(int32_t i) const noexcept VANTOR_NONBLOCKING { return samples[(i < last ? i : last) * stride]; }
    // The zero input of an unconnected inport.
    static LayerInput zero() noexcept VANTOR_NONBLOCKING;
};

struct LayerInputs {
    LayerInput pitch;       // inport 2
    LayerInput keyPitch;    // inport 12, times keytrack
    LayerInput speed;       // inport 8 (free-running) or inport 4 (scrub: the position)
    LayerInput grainLength; // inport 9 (mode 1)
    LayerInput jitter;      // inport 16 (mode 1)
    LayerInput grainRatio;  // inport 10 (mode 2)
};

// What starts a layer, read at the note's frame.
struct LayerNote {
    int32_t key = 60;
    float gain = 1.0f;
    double startOffset = 0.0;
    double loopStartOffset = 0.0;
    double loopLength = 1.0;
    int32_t mode = 0;
    int32_t oneShot = 0;
    double speed = 1.0;
    bool scrub = false;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
};

class SamplePlayerLayer {
public:
    static constexpr int32_t kModes = 3;
    static constexpr int32_t kKernelsPerMode = 16;

    // The layer owns location (one reference, disposed with the layer); a
    // seed of 0 takes the generator's seed from the platform's random device.
    // Model thread.
    SamplePlayerLayer(LayerPrimeLocation* location, uint32_t seed);
    ~SamplePlayerLayer();
    SamplePlayerLayer(const SamplePlayerLayer&) = delete;
    SamplePlayerLayer& operator=(const SamplePlayerLayer&) = delete;

    // Starts the layer on data for the note. engineRate is the block's
    // sample rate (Hz).
    void start(double engineRate, const LayerNote& note,
               zrv::core::SingleSampleResourceData* data) noexcept VANTOR_NONBLOCKING;
    // The start, end, fade-out and loop positions from the current data,
    // at each block start.
    void updateForBlock(bool scrub, double startOffset, double loopStartOffset,
                        double loopLength) noexcept VANTOR_NONBLOCKING;
    // Gives the data reference back and counts the layer out of its
    // resource's playing counter; the layer keeps sounding.
    void release() noexcept VANTOR_NONBLOCKING;
    // Detaches the prime location from its stream (which silences the
    // layer) and empties its region.
    void detach() noexcept VANTOR_NONBLOCKING;
    // detach, inactive, released.
    void stop() noexcept VANTOR_NONBLOCKING;

    // Renders the engine frames [from, to) into out (2 floats per frame, 8
    // when oversampled), writing or (accumulate) adding; false, touching
    // nothing, when the layer does not sound. *position gets the play
    // position in seconds.
    bool render(bool scrub, int32_t from, int32_t to, float* out, float* position, const LayerInputs& inputs,
                bool accumulate) noexcept VANTOR_NONBLOCKING;
    // Whether render would sound.
    bool isSounding() const noexcept VANTOR_NONBLOCKING;

    void setOversampled(bool oversampled) noexcept VANTOR_NONBLOCKING { mOversampled = oversampled; }

    // The kernels' steps (SampleRenderKernels.h).
    void applyFades(double d) noexcept VANTOR_NONBLOCKING;
    void advancePlayhead(int64_t step) noexcept VANTOR_NONBLOCKING;
    bool loopCrossfadeDue(int32_t head, bool backward) noexcept VANTOR_NONBLOCKING;
    void startLoopCrossfade(int64_t h) noexcept VANTOR_NONBLOCKING;
    // -0.5 + d / 2^32 for one draw d of the generator.
    float uniformJitter() noexcept VANTOR_NONBLOCKING;
    // The prime location's region for the active head (before a render).
    void updatePrimeLocation() noexcept VANTOR_NONBLOCKING;

    // --- the record (the kernels and the tests read it) ---

    LayerPrimeLocation* mPrimeLocation;
    zrv::core::SingleSampleResourceData* mData = nullptr;
    int64_t mIncrement = 0;
    SampleHead mHeads[4];
    int32_t mActiveHead = 0;
    int64_t mStartPos = 0;
    int64_t mEndPos = 0;
    int64_t mFadeOutPos = 0;
    int64_t mLoopStart = 0;
    int64_t mLoopEnd = 0;
    int64_t mLoopCrossfade = 0;
    int32_t mLoopMode = 0;
    bool mReverse = false;
    bool mInLoop = false;
    float mFileRateF = 0.0f;
    double mFileRate = 0.0;
    int32_t mFileRateInt = 0;
    int64_t mFrameCount = 0;
    int32_t mChannels = 0;
    int32_t mMode = 0;
    int32_t mOneShot = 0;
    double mSpeed = 0.0;
    int64_t mPlayhead = 0;
    int64_t mPlayheadStep = 0;
    float mPitchCacheSemitones = 0.0f;
    double mPitchCacheFactor = 1.0;
    bool mActive = false;
    int32_t mKey = 60;
    float mOutputRate = 0.0f;
    float mBaseIncrementF = 0.0f;
    double mBaseIncrement = 0.0;
    float mKeyPitch = 0.0f;
    float mKeytrack = 0.0f;
    float mAmplitude = 0.0f;
    float mFadeOutStep = 0.0f;
    bool mFadingOut = false;
    bool mFadingIn = false;
    float mFadeInTarget = 0.0f;
    float mFadeInStep = 0.0f;
    float mCrossfade = 0.0f;
    float mCrossfadeStep = 0.0f;
    float mLoopCrossfadeStep = 1.0f;
    bool mPingPongBack = false;
    bool mOversampled = false;
    float mFadeOutTime = 0.0f;
    std::mt19937 mRandom;

private:
    void computeRange(bool scrub, double startOffset) noexcept VANTOR_NONBLOCKING;
    void computeLoop(double loopStartOffset, double loopLength) noexcept VANTOR_NONBLOCKING;
};

} // namespace zrv::common_atoms
