// The window filters: the moving average (a boxcar smoother) and the moving
// maximum (a sliding peak hold) over the L newest samples of the input's
// first channel, into a one-channel per-sample output.
//
// L = length_in_samples_at_44khz (1 .. 10000, from the atom when the
// processor is built) times 1, 2 or 4 by the processor's integer rate
// (up to 63999 Hz, up to 127999 Hz, above).
//
// Moving average: a history ring (DelayLine) and a running sum in double,
// replaced by the exact sum of the newest L samples every L samples so that
// rounding cannot drift. The first block after construction or activate
// fills the window with its first sample a (history and sum: the window
// reads a from the first output on).
//
// Moving maximum: the exact maximum over the newest L samples (the history
// before the first sample reads as zeros). Windows below 9 samples scan the
// window; up to 383 a partial maximum renewed every 8 samples serves, plus
// the 8 oldest positions read per sample; longer windows keep a monotonic
// queue of candidates (each newer than and below the ones ahead of it),
// amortised constant time per sample. (Measured on noise per 256 frames:
// the partial maximum is 2x faster at L = 32 and even at 256; the queue
// 1.1x faster at 512, 2x at 1000, 40x at 40000.) Nothing resets it until
// the processor is rebuilt. max(a, b) is a > b ? a : b.
//
// Built on the model thread ("Object Manager"); callbacks and activate on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/DelayLine.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::common_atoms {

// L for a length at 44.1 kHz (held to 1 .. 10000) and a processor rate.
int32_t windowLength(int32_t lengthAt44kHz, int32_t rate) noexcept VANTOR_NONBLOCKING;

inline constexpr engine::PortSignature kWindowFilterPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                                  engine::portRule({engine::kMonoAudioPort}, 1)};

// Inport 0 the signal; outport 0 its moving average.
class alignas(64) MovingAverageFilterAtomProcessor final
    : public engine::FixedPortsProcessor<MovingAverageFilterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature = kWindowFilterPortSignature;

    // L from the atom (32 at 44.1 kHz without one); std::bad_alloc when the
    // history cannot be had.
    explicit MovingAverageFilterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The next block primes the window again; the exact sum restarts.
    void activate() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t windowLength() const noexcept VANTOR_NONBLOCKING { return mLength; }

private:
    engine::AudioInport mSignal;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
    int32_t mLength;
    double mReciprocal;
    engine::DelayLine mHistory; // delay L: step answers the sample leaving the window
    bool mPrime = true;
    double mRunningSum = 0.0;
    double mExactSum = 0.0; // of the samples since the last resynchronisation
    int32_t mExactCount = 0;
};

// The moving maximum's state and its ways through a block, apart from the
// ports so that benchmarks can run each.
class WindowMaximum {
public:
    enum class Way : uint8_t {
        scan,    // every sample reads the whole window
        grouped, // a partial maximum renewed every 8 samples, plus 8 reads
        queue,   // the monotonic queue of candidates
    };
    // Windows shorter than this scan; from kQueueFrom on they queue, the
    // others are grouped.
    static constexpr int32_t kScanBelow = 9;
    static constexpr int32_t kQueueFrom = 384;
    // The way a window of this length takes.
    static Way wayFor(int32_t length) noexcept VANTOR_NONBLOCKING;

    // length at least 1; grouped needs at least 9. std::bad_alloc when the
    // storage cannot be had.
    explicit WindowMaximum(int32_t length) : WindowMaximum(length, wayFor(length)) {}
    WindowMaximum(int32_t length, Way way);

    // out[i] = the maximum of the L newest samples up to in[i * stride].
    // Audio thread.
    void process(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;

    int32_t length() const noexcept VANTOR_NONBLOCKING { return mLength; }
    Way way() const noexcept VANTOR_NONBLOCKING { return mWay; }

private:
    void scan(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void grouped(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;
    void queue(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING;

    int32_t mLength;
    Way mWay;
    // scan and grouped: the newest N >= L samples, N a power of two.
    engine::AlignedFloatArray mRing;
    uint32_t mMask = 0;
    uint32_t mWrite = 0;
    float mPartial = 0.0f; // grouped: the maximum since the last multiple of 8
    // queue: the candidates' values and sample numbers in a ring of N
    // (never more than L of them), oldest at mFront.
    engine::AlignedFloatArray mValues;
    std::unique_ptr<uint32_t[]> mStamps;
    uint32_t mFront = 0;
    uint32_t mCount = 0;
    uint32_t mSample = 0; // the number of the next sample (wraps)
};

// Inport 0 the signal; outport 0 its moving maximum.
class alignas(64) MovingMaximumFilterAtomProcessor final
    : public engine::FixedPortsProcessor<MovingMaximumFilterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature = kWindowFilterPortSignature;

    // L from the atom (32 at 44.1 kHz without one); std::bad_alloc when the
    // ring cannot be had.
    explicit MovingMaximumFilterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mSignal}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t windowLength() const noexcept VANTOR_NONBLOCKING { return mMaximum.length(); }

private:
    engine::AudioInport mSignal;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
    WindowMaximum mMaximum;
};

} // namespace zrv::common_atoms
