/*
 * Computes the audio blocks of six effects: a feedback delay, a bend curve, an envelope follower,
 * a two-input mix, a panner and a slew limiter. Each getProcessCallback checks the buffers and
 * hands out a bound process routine or an empty callback; process uses those buffers untested, so
 * the check has to come first. Bend, mix and pan are stateless formulas on four floats, run
 * through kernels::apply. Delay, follower and slew limiter carry state across frames and blocks,
 * so they loop by hand. The mix alone acts on messages and can forward another port instead of
 * computing.
 */
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "engine/model/common_atoms/math/SignalInputs.h"
#include "engine/model/common_atoms/shaping/AudioDelayAtom.h"
#include "engine/model/common_atoms/shaping/MixAtom.h"

#include "engine/dsp/BufferKernels.h"
#include "engine/dsp/SincTables.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/SilentProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::kernels::Float4;
using engine::kernels::In;
using engine::kernels::Mono;

namespace {

AudioBuffer* ownAudio(engine::Outport* outport) noexcept VANTOR_NONBLOCKING
{
    return outport != nullptr ? static_cast<AudioBuffer*>(outport->ownBuffer()) : nullptr;
}

// The callback of a dynamic-ports processor's one routine, empty (the
// outport cleared) without an output buffer.
template <auto Member, class P>
engine::ProcessCallback callbackWithOutput(P* processor) noexcept VANTOR_NONBLOCKING
{
    // The process routines dereference ownAudio(getOutport(0)) with no test of their own, so they
    // depend on this one.
    if (ownAudio(processor->getOutport(0)) == nullptr) {
        engine::clearOutports(*processor);
        return {};
    }
    return engine::ProcessCallback::make<Member>(processor);
}

// One delayed frame of RC channels: the 16 taps over the ring from `at`,
// summed tap by tap in order, as the chunk filter sums each of its floats,
// so a frame's value does not depend on which way it was read.
template <uint32_t RC>
void delayedFrame(float* out, const float* taps, const float* ring, uint32_t at,
                  uint32_t mask) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t c = 0; c < RC; ++c) {
        float sum = 0.0f;
        // The mask is applied to each float, so the window may straddle the end of the ring. With
        // a 64-float ring, RC 2 and at = 60, taps 0 and 1 read floats 60 to 63 and tap 2 continues
        // at float 0.
        for (uint32_t k = 0; k < static_cast<uint32_t>(engine::kSincTaps); ++k)
            sum += taps[k] * ring[(at + k * RC + c) & mask];
        out[c] = sum;
    }
}

// u = x (1 + k - k x), y = u (1 + k - k u).
struct Bend {
    // The same quadratic applied twice. It keeps 0 and 1 in place for any finite k, and k = 0
    // returns x unchanged. For x = 0.5 and k = 0.5, u = 0.5 * 1.25 = 0.625 and y = 0.625 * 1.1875,
    // about 0.742.
    Float4 operator()(Float4 x, Float4 k) const noexcept
    {
        const Float4 u = x * (1.0f + k - k * x);
        return u * (1.0f + k - k * u);
    }
};

// Lanes alternate left and right: e = 1 - p on the left, 1 + p on the right.
struct PanLaw {
    Float4 operator()(Float4 x, Float4 p) const noexcept
    {
        // The fixed lane signs assume interleaved stereo, two frames per Float4, so this law fits
        // a two-channel output only. At p = 0 both gains are about 1.0002; at p = -1 the left has
        // e = 2 and a gain of about 1.64, while the right has e = 0 and is silent.
        const Float4 e = 1.0f + p * Float4{-1.0f, 1.0f, -1.0f, 1.0f};
        const Float4 gain = 1.1805120706558228f * e - 0.1803559958934784f * (e * e);
        return gain * x;
    }
};

struct EqualGainLaw {
    Float4 operator()(Float4 a, Float4 b, Float4 f) const noexcept { return (1.0f - f) * a + f * b; }
};
// The equal-gain blend times a factor that is 1 at f = 0 and f = 1 and peaks at 1.25 for f = 0.5,
// where the result is 0.625 (a + b). Because the factor is 1 at both ends, the forwarding shortcut
// in MixAtomProcessor::process serves both laws.
struct EqualPowerLaw {
    Float4 operator()(Float4 a, Float4 b, Float4 f) const noexcept
    {
        return (1.0f + f - f * f) * ((1.0f - f) * a + f * b);
    }
};

} // namespace

// ---- AudioDelayProcessor

uint64_t AudioDelayProcessor::ringFloatsFor(double maxDelaySeconds, int32_t rate, uint32_t channels) noexcept
{
    // A zero, negative or NaN time becomes 0, which leaves the ring at its minimum of 32 frames.
    // Holding time and rate at 0 or above also keeps a negative product out of the unsigned cast
    // below.
    const double seconds = maxDelaySeconds > 0.0 ? std::min(maxDelaySeconds, kLongestDelaySeconds) : 0.0;
    // The product includes the channel count, so it is a number of floats. One second at 48000
    // with 2 channels gives 96000; 3 * 96000 + 32 = 288032 is rounded up to 524288 floats, or
    // 262144 frames. The power of two is what lets processBlock wrap positions with a mask.
    const auto frames = static_cast<uint64_t>(seconds * static_cast<double>(std::max(rate, 0)) * channels);
    // At least 32 frames: the shortest delay and its taps fit.
    return std::min(std::bit_ceil(std::max(3 * frames + 32, uint64_t{32} * channels)), kLargestRingFloats);
}

// Outputs wider than mono are split into stereo pairs with one ring each: 1 or 2 channels need one
// ring, 4 need two and 8 need four.
AudioDelayProcessor::AudioDelayProcessor(const engine::ProcessorDescription& description)
    : mChannels(engine::outportChannels(description, 0)),
      mRingChannels(mChannels == 1 ? 1 : 2),
      mSilence(silenceOf(description))
{
    setup(description);
    // Used when the description's atom is not an AudioDelayAtom.
    double maxDelay = 1.0;
    if (const auto* atom = dynamic_cast<const AudioDelayAtom*>(description.atom))
        maxDelay = atom->getMaxDelayTime();
    mRingFloats = ringFloatsFor(maxDelay, engine::processorSampleRate(description), mRingChannels);
    // The rings lie back to back in one array; ring r starts at float r * mRingFloats.
    mRings = engine::AlignedFloatArray(static_cast<size_t>(mRingFloats * (mChannels / mRingChannels)));
    // A full count tells process that nothing stale is left, so a new processor starts on the path
    // without clearing.
    mWritten = ringFrames(); // made zeroed
}

void AudioDelayProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback AudioDelayProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (engine::sincInterpolationTable() == nullptr)
        return {};
    // The channel count becomes a template argument here, so the loops of processBlock have fixed
    // bounds. Other counts get an empty callback.
    switch (mChannels) {
    case 1: return callbackWithOutput<&AudioDelayProcessor::process<1>>(this);
    case 2: return callbackWithOutput<&AudioDelayProcessor::process<2>>(this);
    case 4: return callbackWithOutput<&AudioDelayProcessor::process<4>>(this);
    case 8: return callbackWithOutput<&AudioDelayProcessor::process<8>>(this);
    default: return {};
    }
}

void AudioDelayProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::deactivate();
    // mWrite stays where it is: staleness is measured backwards from the write position, so the
    // position itself does not matter. The zero count sends the next block down the Clearing path.
    mWritten = 0;
}

void AudioDelayProcessor::clearRings() noexcept VANTOR_NONBLOCKING
{
    std::fill_n(mRings.data(), mRings.size(), 0.0f);
    // Also ends any lazy clearing still in progress, since a full count selects the plain path.
    mWritten = ringFrames();
}

template <uint32_t C>
void AudioDelayProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Chosen once per block. If the count fills up partway through a Clearing block, clearStale
    // finds nothing further back than mWritten and returns at once for the remaining chunks.
    if (mWritten < ringFrames())
        processBlock<C, true>(time);
    else
        processBlock<C, false>(time);
}

template <uint32_t C, bool Clearing>
void AudioDelayProcessor::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    constexpr uint32_t ringChannels = C == 1 ? 1 : 2;
    constexpr uint32_t rings = C / ringChannels;
    // At the shortest delay of 16 frames the first tap lies 23 frames back and the last 8. For the
    // chunk's eighth frame that last tap is still 1 frame behind the chunk's first write, so a
    // whole chunk can be read before any of it is written. A longer chunk would need samples not
    // yet computed.
    constexpr int32_t chunk = 8; // frames whose reads all lie behind the chunk's writes
    static_assert(chunk + engine::kSincTaps / 2 <= kShortestDelayFrames);
    const AudioBuffer& x = signalOrSilence(getInport(0), *mSilence);
    const AudioBuffer* delayTime = audioOf(getInport(1));
    const AudioBuffer* mix = audioOf(getInport(2));
    const AudioBuffer* feedback = audioOf(getInport(3));
    AudioBuffer& out = *ownAudio(getOutport(0));

    // 64 bits, because delays in 1024ths of a frame outgrow 32: 600 s at 48000 is about 29.5
    // billion.
    const auto fs = static_cast<int64_t>(time->sampleRate);
    const auto scale = static_cast<float>(fs * 1024);
    const float shortest = static_cast<float>(kShortestDelayFrames * 1024);
    // For the smallest ring of 32 frames this equals the shortest delay, so the delay is then
    // fixed at 16 frames.
    const auto longest = static_cast<float>((ringFrames() - kShortestDelayFrames) * 1024);
    // Positions are unsigned and may wrap below zero; since the ring length divides 2^32, the mask
    // still gives the right float.
    const auto mask = static_cast<uint32_t>(mRingFloats - 1);
    const auto ringLength = static_cast<uint32_t>(mRingFloats);
    const float* xs = x.samples();
    // Used as the number of floats from one frame to the next; a mode of 0 reads the same frame
    // throughout.
    const ptrdiff_t xStride = x.mode;
    float* o = out.samples();
    float* ring0 = mRings.data();
    const bool steady = delayTime == nullptr || delayTime->isConstant();
    [[maybe_unused]] const uint64_t frames = ringFrames();

    // Before a read of `count` frames starting `back` frames behind the
    // chunk's first write: the frames of it further back than those written
    // since deactivate are zeroed (reads start at least one frame back and
    // never a whole ring).
    [[maybe_unused]] const auto clearStale = [&](float* ring, uint32_t back,
                                                 uint32_t count) noexcept VANTOR_NONBLOCKING {
        if (back <= mWritten)
            return;
        // With 10 frames written, a read of 23 frames starting 23 back has 13 stale ones: those 23
        // to 11 back are zeroed, and the 10 newest are kept.
        const auto stale = static_cast<uint32_t>(std::min<uint64_t>(back - mWritten, count));
        const uint32_t from = (mWrite - back * ringChannels) & mask;
        for (uint32_t m = 0; m < stale * ringChannels; ++m)
            ring[(from + m) & mask] = 0.0f;
    };

    // The read point of a delay time: the first of the 16 taps, `first`
    // frames back, and the phase word. The delay in 1024ths of a frame is
    // held inside the ring first. The point lies between taps 7 and 8 at
    // the phase's fraction past tap 7: the frame W back (phase 0), or
    // between W + 1 and W frames back.
    uint32_t first = 0;
    uint32_t phase = 0;
    float taps[engine::kSincTaps];
    const auto readPoint = [&](float seconds) noexcept VANTOR_NONBLOCKING {
        float e = seconds * scale;
        // Written as a negated comparison so that a NaN also lands on the shortest delay.
        if (!(e >= shortest))
            e = shortest;
        else if (e > longest)
            e = longest;
        const auto delay = static_cast<int64_t>(e);
        const auto fraction = static_cast<uint32_t>(delay & 1023);
        // For a delay of 20.25 frames, delay is 20736, W is 20 and fraction 256, so first = 28.
        // Tap 7 then lies 21 frames back and tap 8 lies 20 back; the phase is 768 << 22, three
        // quarters of 2^32, which puts the point three quarters of the way from 21 to 20. A zero
        // fraction is handled apart because 1024 << 22 would not fit in 32 bits.
        first = static_cast<uint32_t>(delay >> 10) + 7 + (fraction != 0 ? 1 : 0);
        const uint32_t newPhase = fraction != 0 ? (1024 - fraction) << 22 : 0;
        if (newPhase != phase) {
            phase = newPhase;
            engine::interpolatedSincTaps(taps, phase);
        }
    };
    // readPoint refills the taps only when the phase changes, so a first delay with phase 0 would
    // leave them unset without this call.
    engine::interpolatedSincTaps(taps, phase);
    readPoint(engine::channelZeroAt(delayTime, 0));

    for (int32_t i0 = 0; i0 < time->frames; i0 += chunk) {
        const int32_t n = std::min(chunk, time->frames - i0);
        for (uint32_t r = 0; r < rings; ++r) {
            float* ring = ring0 + static_cast<size_t>(r) * mRingFloats;
            // The delayed frames of the chunk: float m of frame j at
            // delayed[j * ringChannels + m].
            float delayed[chunk * ringChannels];
            const uint32_t start = (mWrite - first * ringChannels) & mask;
            // The filter reads 23 frames from start; the test asks for room for 24. When the
            // window would cross the end of the ring, or the delay time varies, the frames are
            // read one by one with masking.
            if (steady && start + (chunk + engine::kSincTaps) * ringChannels <= ringLength) {
                if constexpr (Clearing)
                    clearStale(ring, first, chunk + engine::kSincTaps - 1);
                // One steady read point over contiguous floats: the 16-tap
                // filter of the whole chunk at once.
                const float* base = ring + start;
                // A full chunk of 8 is filtered even when n is smaller; the surplus frames are
                // ignored by the loop over n below.
                for (uint32_t m = 0; m < chunk * ringChannels; ++m)
                    delayed[m] = 0.0f;
                for (int32_t k = 0; k < engine::kSincTaps; ++k) {
                    const float t = taps[k];
                    const float* from = base + k * static_cast<int32_t>(ringChannels);
                    for (uint32_t m = 0; m < chunk * ringChannels; ++m)
                        delayed[m] += t * from[m];
                }
            } else {
                for (int32_t j = 0; j < n; ++j) {
                    if (!steady)
                        readPoint(engine::channelZeroAt(delayTime, i0 + j));
                    // Frame j's window starts first frames behind frame j, which is first - j
                    // behind the chunk's first write, the point clearStale counts from.
                    if constexpr (Clearing)
                        clearStale(ring, first - static_cast<uint32_t>(j), engine::kSincTaps);
                    const uint32_t at = (mWrite + (static_cast<uint32_t>(j) - first) * ringChannels) & mask;
                    delayedFrame<ringChannels>(delayed + j * static_cast<int32_t>(ringChannels), taps, ring, at, mask);
                }
            }
            // Writing starts only after the chunk's delayed frames have been gathered. Ring r
            // carries output channels 2r and 2r + 1, so with 8 channels ring 3 holds channels 6
            // and 7.
            for (int32_t j = 0; j < n; ++j) {
                const int32_t i = i0 + j;
                const float wet = engine::channelZeroAt(mix, i);
                const float gain = engine::channelZeroAt(feedback, i);
                const float* frame = xs + i * xStride + r * ringChannels;
                float* y = o + static_cast<ptrdiff_t>(i) * C + r * ringChannels;
                const uint32_t at = (mWrite + static_cast<uint32_t>(j) * ringChannels) & mask;
                for (uint32_t c = 0; c < ringChannels; ++c) {
                    const float d = delayed[j * static_cast<int32_t>(ringChannels) + static_cast<int32_t>(c)];
                    // What is fed back does not depend on the mix. With an input of 1, d = 0.5,
                    // gain 0.5 and wet 0.25, the ring takes 1.25 and the output is 0.875. Adding c
                    // needs no mask: at is a multiple of ringChannels, so a pair is not split by
                    // the ring's end.
                    ring[at + c] = frame[c] + gain * d;
                    y[c] = (1.0f - wet) * frame[c] + wet * d;
                }
            }
        }
        // Position and count move after the loop over rings because the rings share them; moving
        // them inside would shift the later rings against the first.
        mWrite = (mWrite + static_cast<uint32_t>(n) * ringChannels) & mask;
        if constexpr (Clearing)
            mWritten = std::min<uint64_t>(mWritten + static_cast<uint64_t>(n), frames);
    }
    out.mode = static_cast<int32_t>(C);
}

// ---- BendCurveAtomProcessor

BendCurveAtomProcessor::BendCurveAtomProcessor(const engine::ProcessorDescription& description)
    : mWork(engine::workFrames(description), 1), mSilence(silenceOf(description))
{
    setup(description);
}

void BendCurveAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback BendCurveAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mWork.buffer() == nullptr)
        return {};
    return callbackWithOutput<&BendCurveAtomProcessor::process>(this);
}

void BendCurveAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(getOutport(0));
    const int32_t frames = time->frames;
    // The bend amount is reduced to one channel, with mWork as the storage to do it in; this is
    // why the callback is refused without that buffer.
    const AudioBuffer& k = controlChannelZero(audioOf(getInport(1)), *mWork.buffer(), frames);
    engine::kernels::apply(out, out.channels, frames, Bend{}, In{signalOrSilence(getInport(0), *mSilence)},
                           Mono{k, out.channels});
}

// ---- EnvelopeFollowerProcessor

EnvelopeFollowerProcessor::EnvelopeFollowerProcessor(const engine::ProcessorDescription& description)
    : mAttack(engine::workFrames(description), 1),
      mRelease(engine::workFrames(description), 1),
      mSilence(silenceOf(description))
{
    setup(description);
}

void EnvelopeFollowerProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback EnvelopeFollowerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mAttack.buffer() == nullptr || mRelease.buffer() == nullptr)
        return {};
    return callbackWithOutput<&EnvelopeFollowerProcessor::process>(this);
}

// Turns times into smoothing factors, in place in work. At 48000, 0.01 s becomes -480, then about
// -0.00208, then about 0.9979. The result lives in work, so attack and release need separate
// buffers: both are read in the same loop.
const AudioBuffer& EnvelopeFollowerProcessor::coefficients(uint32_t inport, AudioBuffer& work, int32_t frames,
                                                           float rate) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& seconds = controlChannelZero(audioOf(getInport(inport)), work, frames);
    AudioBuffer::setProductWithScalar(work, seconds, -rate, frames); // -t fs
    // The sign of the zero matters: the reciprocal of -0 is minus infinity, whose exponential is
    // 0, an instant response. A +0 would give plus infinity instead.
    AudioBuffer::minScalarInPlace(work, -0.0f, frames);              // negative and NaN times as 0
    AudioBuffer::reciprocalInPlace(work, frames);                    // -1 / (t fs)
    AudioBuffer::setExp(work, work, frames);
    return work;
}

void EnvelopeFollowerProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(getOutport(0));
    const int32_t frames = time->frames;
    const auto rate = static_cast<float>(time->sampleRate);
    const AudioBuffer& attack = coefficients(1, *mAttack.buffer(), frames, rate);
    const AudioBuffer& release = coefficients(2, *mRelease.buffer(), frames, rate);
    const AudioBuffer& x = signalOrSilence(getInport(0), *mSilence);
    // The state array has 8 lanes, so the loop and the output stride are held to that.
    const uint32_t channels = std::min(out.channels, 8u);
    const float* xs = x.samples();
    const ptrdiff_t xStride = x.mode;
    float* o = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        const float a = engine::channelZeroAt(&attack, i);
        const float r = engine::channelZeroAt(&release, i);
        for (uint32_t c = 0; c < channels; ++c) {
            const float s = xs[i * xStride + c];
            const float v = s * s;
            float& m = mMeanSquare[c];
            // The choice uses the mean square from before the update. A factor of 0 sets m to v at
            // once, making the output |x|; a factor near 1 moves it slowly. The root is taken on
            // the way out, so the smoothing itself runs on squares.
            const float k = m < v ? a : r;
            m = k * m + (1.0f - k) * v;
            o[static_cast<ptrdiff_t>(i) * channels + c] = std::sqrt(std::max(0.0f, m));
        }
    }
    out.mode = static_cast<int32_t>(channels);
}

// ---- MixAtomProcessor

MixAtomProcessor::MixAtomProcessor(const engine::ProcessorDescription& description)
    : mOwn(engine::workFrames(description), engine::outportChannels(description, 0)),
      mWork(engine::workFrames(description), 1),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0)))
{
    // Messages report later changes, so the starting mode has to be read from the atom; with
    // another kind of atom, equal gain stays.
    if (const auto* atom = dynamic_cast<const MixAtom*>(description.atom))
        mEqualPower = atom->mixModeValue() == 1;
    mOutport.setForward(&mOwn);
}

engine::Inport* MixAtomProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: return &mA;
    case 1: return &mB;
    case 2: return &mAmount;
    default: return nullptr;
    }
}

engine::Outport* MixAtomProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

void MixAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != mix_messages::kMixModeMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    // getProcessCallback builds the mode into the callback as a template argument, so storing the
    // flag alone would not alter a callback already handed out. The flag is set before the refresh
    // so that a new callback sees it.
    mEqualPower = arguments->getInt(0) == 1;
    refreshAndNotifyParent();
}

engine::ProcessCallback MixAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOwn.buffer() == nullptr || mWork.buffer() == nullptr) {
        // With an empty callback no process call will choose the outport's target, so it is
        // pointed at the silent port here.
        mOutport.setForward(mSilence);
        return {};
    }
    if (mEqualPower)
        return engine::ProcessCallback::make<&MixAtomProcessor::process<true>>(this);
    return engine::ProcessCallback::make<&MixAtomProcessor::process<false>>(this);
}

template <bool EqualPower>
void MixAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& silence = *mSilence->buffer();
    const AudioBuffer& a = signalOrSilence(&mA, silence);
    const AudioBuffer& b = signalOrSilence(&mB, silence);
    // Each way out of this method sets the forward, because the previous block may have left it on
    // another port.
    if (engine::isSilentConstant(a) && engine::isSilentConstant(b)) {
        mOutport.setForward(mSilence);
        return;
    }
    const int32_t frames = time->frames;
    const AudioBuffer& f = controlChannelZero(audioOf(&mAmount), *mWork.buffer(), frames);
    // Only a constant amount can take the shortcut; one that merely passes through 0 or 1 during
    // the block is computed frame by frame.
    if (f.isConstant() && (f.samples()[0] == 0.0f || f.samples()[0] == 1.0f)) {
        const bool first = f.samples()[0] == 0.0f;
        const AudioBuffer& chosen = first ? a : b;
        // When signalOrSilence has substituted silence, the input's own source is not usable in
        // this layout, so the silent port is forwarded in its place.
        mOutport.setForward(&chosen == &silence ? mSilence : (first ? mA : mB).source());
        return;
    }
    AudioBuffer& out = *mOwn.buffer();
    if constexpr (EqualPower)
        engine::kernels::apply(out, out.channels, frames, EqualPowerLaw{}, In{a}, In{b}, Mono{f, out.channels});
    else
        engine::kernels::apply(out, out.channels, frames, EqualGainLaw{}, In{a}, In{b}, Mono{f, out.channels});
    mOutport.setForward(&mOwn);
}

// ---- PanAtomProcessor

PanAtomProcessor::PanAtomProcessor(const engine::ProcessorDescription& description)
    : mSignal(engine::workFrames(description), 1), mWork(engine::workFrames(description), 1)
{
    setup(description);
}

void PanAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback PanAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mSignal.buffer() == nullptr || mWork.buffer() == nullptr)
        return {};
    return callbackWithOutput<&PanAtomProcessor::process>(this);
}

void PanAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = time->frames;
    // Only channel 0 of the signal is panned. Signal and position have separate work buffers
    // because both are in use during apply, and the literal 2 matches PanLaw's left and right
    // lanes.
    const AudioBuffer& x = controlChannelZero(audioOf(getInport(0)), *mSignal.buffer(), frames);
    const AudioBuffer& p = controlChannelZero(audioOf(getInport(1)), *mWork.buffer(), frames);
    engine::kernels::apply(*ownAudio(getOutport(0)), 2, frames, PanLaw{}, Mono{x, 2}, Mono{p, 2});
}

// ---- SlewRateProcessor

SlewRateProcessor::SlewRateProcessor(const engine::ProcessorDescription& description) : mSilence(silenceOf(description))
{
    setup(description);
}

void SlewRateProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback SlewRateProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return callbackWithOutput<&SlewRateProcessor::process>(this);
}

void SlewRateProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::deactivate();
    // Without this the first block after a pause would glide from the value held before it.
    mReset = true;
}

void SlewRateProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(getOutport(0));
    const AudioBuffer& x = signalOrSilence(getInport(0), *mSilence);
    const AudioBuffer* rate = audioOf(getInport(1));
    const uint32_t channels = std::min(out.channels, 8u);
    const float* xs = x.samples();
    const ptrdiff_t xStride = x.mode;
    if (mReset) {
        // Starting from the input's first frame makes the first output equal to it, with no ramp
        // up from zero.
        std::copy(xs, xs + channels, mLast.begin());
        mReset = false;
    }
    const auto period = static_cast<float>(time->sampleRateReciprocal);
    float* o = out.samples();
    for (int32_t i = 0; i < time->frames; ++i) {
        // The rate's sign is ignored and a rate of 0 holds the output. At 48000, a rate of 100
        // allows about 0.00208 per frame, so a jump from 0 to 1 takes about 480 frames.
        const float step = period * std::fabs(engine::channelZeroAt(rate, i));
        for (uint32_t c = 0; c < channels; ++c) {
            const float y = mLast[c];
            const float up = y + step;
            const float down = y - step;
            float v = xs[i * xStride + c];
            // The operand order matters for a NaN sample: the comparison fails and up is taken, so
            // with a finite rate the NaN does not enter mLast.
            v = v < up ? v : up;
            v = v > down ? v : down;
            mLast[c] = v;
            o[static_cast<ptrdiff_t>(i) * channels + c] = v;
        }
    }
    out.mode = static_cast<int32_t>(channels);
}

} // namespace zrv::common_atoms
