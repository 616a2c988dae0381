// The processors of the signal-shaping atoms: the feedback delay with its
// interpolated read, the bend curve, the RMS envelope follower, the
// two-input mix, the panner and the slew-rate limiter.
//
// Signals are read in the output's layout (others read as silence,
// SignalInputs.h); control inputs (delay time, mix, feedback, bend amount,
// attack, release, mix amount, pan position, rate) as one value per frame
// from their channel 0, applied to every channel of the frame. Per-sample
// state runs one lane per channel, for 1, 2, 4 and 8 channels.
//
// Built on the model thread ("Object Manager", where every allocation
// happens); messages, activation and callbacks on the audio thread: no
// allocation, no locks.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/model/common_atoms/shaping/MixAtomMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// The feedback delay: inports 0 the signal, 1 the delay time t in seconds,
// 2 the mix (0 dry .. 1 wet), 3 the feedback gain; outport 0.
//
// Per frame the delay E = int(t x float(fs x 1024)) in 1024ths of a sample
// is held to [16, capacity - 16] samples first (a NaN gives 16); the
// delayed frame is read exactly W + f / 1024 frames behind the one being
// written (W = E / 1024, f = E mod 1024) through the 16 taps of the sinc
// table centred on that point; input + feedback x delayed is written; the
// output is (1 - mix) x input + mix x delayed. A steady delay time filters
// eight frames at once (their reads lie behind their writes); each frame's
// taps are summed in order either way, so the output does not depend on
// the block size. A ring of floats per channel pair
// (one ring for one channel) holds the smallest power of two at or above
// 3 int(T fs c) + 32 floats (and 32 frames), with c 1 or 2, T the atom's
// max_delay_time held to [0, 600] seconds and fs the processor's rate; at
// most 2^31.
//
// Deactivation clears the rings lazily (a 600 s ring is half a gigabyte,
// too much to zero in one block): it only sets the count of frames written
// since to 0. Until that count reaches the ring's frames, every read zeroes
// first the floats it is about to read that lie further back than the
// count (those a clear would have zeroed and nothing wrote since), at most
// the chunk's window or a frame's 16 taps at a time. The sums are those of
// a cleared ring, so the output is the same as after an eager clear.
class alignas(64) AudioDelayProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr double kLongestDelaySeconds = 600.0;
    static constexpr uint64_t kLargestRingFloats = uint64_t{1} << 31;
    static constexpr int32_t kShortestDelayFrames = 16;

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kFloatAudioPort, 4),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    // std::bad_alloc when the rings cannot be had.
    explicit AudioDelayProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The rings count as zero from here on; the blocks that follow zero
    // what they read (see the class comment).
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    // Zeroes the whole rings at once: what deactivate leaves to the blocks.
    // Not on the audio thread for long rings.
    void clearRings() noexcept VANTOR_NONBLOCKING;

    // The floats of one ring (a power of two) and the frames it holds.
    uint64_t ringFloats() const noexcept VANTOR_NONBLOCKING { return mRingFloats; }
    uint64_t ringFrames() const noexcept VANTOR_NONBLOCKING { return mRingFloats / mRingChannels; }
    // The ring floats for max_delay_time T at rate fs and c channels.
    static uint64_t ringFloatsFor(double maxDelaySeconds, int32_t rate, uint32_t channels) noexcept;

    template <uint32_t C>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    // The block; Clearing while the frames written since deactivate are
    // fewer than the ring's (a full count stays full through the block).
    template <uint32_t C, bool Clearing>
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    uint32_t mChannels;     // the output's
    uint32_t mRingChannels; // 1 or 2
    uint64_t mRingFloats;
    engine::AlignedFloatArray mRings; // mChannels / mRingChannels rings of mRingFloats
    uint32_t mWrite = 0;              // the float of the next frame in each ring
    uint64_t mWritten;                // frames written since deactivate, up to ringFrames
    const engine::AudioBuffer* mSilence;
};

// The bend curve: inports 0 x, 1 the amount k; outport 0:
// u = x (1 + k - k x), y = u (1 + k - k u). Constant inputs give a constant
// output.
class alignas(64) BendCurveAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kFloatAudioPort, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit BendCurveAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioOutport mWork; // the amount's channel 0
    const engine::AudioBuffer* mSilence;
};

// The RMS envelope follower: inports 0 the signal, 1 the attack time, 2 the
// release time (seconds); outport 0. The coefficients e^(-1 / (t fs)) come
// from the reciprocal estimate and the vector exponential, once per block
// (one value for a constant time); per channel the mean square m follows
// v = x^2 with the attack coefficient while m < v, else the release one,
// and the output is sqrt(max(0, m)). A time of 0 follows at once, as do
// negative and NaN times.
class alignas(64) EnvelopeFollowerProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kFloatAudioPort, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit EnvelopeFollowerProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    // The per-frame coefficient of a time input into work.
    const engine::AudioBuffer& coefficients(uint32_t inport, engine::AudioBuffer& work, int32_t frames,
                                            float rate) noexcept VANTOR_NONBLOCKING;

    engine::AudioOutport mAttack;
    engine::AudioOutport mRelease;
    std::array<float, 8> mMeanSquare{};
    const engine::AudioBuffer* mSilence;
};

// The mix: inports 0 A, 1 B, 2 the amount f; outport 0. Equal gain:
// (1 - f) A + f B; equal power: (1 + f - f^2) ((1 - f) A + f B). The
// outport forwards instead of computing: to the silent port when A and B
// are both a constant zero, to A's source when f is a constant 0, to B's
// when it is a constant 1. The mode (message 0: 1 equal power, else equal
// gain) comes from the atom at construction.
class alignas(64) MixAtomProcessor final : public engine::Processor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit MixAtomProcessor(const engine::ProcessorDescription& description);

    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 3; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    bool equalPower() const noexcept VANTOR_NONBLOCKING { return mEqualPower; }

    template <bool EqualPower>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioInport mA;
    engine::AudioInport mB;
    engine::AudioInport mAmount;
    engine::ProxyAudioOutport mOutport; // forwards to mOwn, a source or the silent port
    engine::AudioOutport mOwn;
    engine::AudioOutport mWork; // the amount's channel 0
    engine::AudioOutport* mSilence;
    bool mEqualPower = false;
};

// The panner: inports 0 the signal (its channel 0), 1 the position p (-1
// left .. +1 right); outport 0, stereo: with e = 1 - p on the left and
// 1 + p on the right, gain = 1.1805121 e - 0.180356 e^2 and out = gain x.
class alignas(64) PanAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kFloatAudioPort, 2),
        engine::portRule({engine::kStereoAudioPort}, 1)};

    explicit PanAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::AudioOutport mSignal; // the signal's channel 0
    engine::AudioOutport mWork;   // the position's channel 0
};

// The slew-rate limiter: inports 0 the signal, 1 the rate r in units per
// second; outport 0. Per frame and channel y moves towards x by at most
// |r| / fs. After construction and after deactivate y starts at the
// input's first frame.
class alignas(64) SlewRateProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kFloatAudioPort, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit SlewRateProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    std::array<float, 8> mLast{};
    bool mReset = true;
    const engine::AudioBuffer* mSilence;
};

} // namespace zrv::common_atoms
