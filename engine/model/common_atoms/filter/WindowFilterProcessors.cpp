/*
 * Turns the first channel of an input into a sliding mean or a sliding peak, one output value per
 * sample. Both processors fix the window length at construction and carry their history from block
 * to block, so a window spans block boundaries. The mean is a running sum that gains the entering
 * sample and loses the leaving one. The peak is left to WindowMaximum, which picks one of three
 * algorithms by the window length, allocates the storage for that one alone and does not allocate
 * again while processing.
 */
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "engine/model/common_atoms/filter/MovingAverageFilterAtom.h"
#include "engine/model/common_atoms/filter/MovingMaximumFilterAtom.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/SilentProcessor.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

constexpr int32_t kDefaultLengthAt44kHz = 32;
constexpr int32_t kMaxLengthAt44kHz = 10000;

template <typename A>
int32_t lengthOf(const engine::ProcessorDescription& description)
{
    // The cast also gives null for an atom of another type, which then takes the default length
    // like a missing atom. The range is not checked here; windowLength holds it.
    const auto* atom = dynamic_cast<const A*>(description.atom);
    return atom != nullptr ? static_cast<int32_t>(atom->getLengthInSamplesAt44khz()) : kDefaultLengthAt44kHz;
}

// Gives b when the values are equal or either is NaN, as _mm_max_ps does, so the scalar and
// four-lane paths agree as long as the operand order matches.
inline float larger(float a, float b) noexcept VANTOR_NONBLOCKING { return a > b ? a : b; }

// max(m, ring[from], ..., ring[to - 1]) over one contiguous span, four
// lanes at a time.
float spanMaximum(float m, const float* ring, uint32_t from, uint32_t to) noexcept VANTOR_NONBLOCKING
{
    // Needs from <= to, since the difference is unsigned. An empty span gives m back.
    uint32_t j = from;
    if (to - from >= 8) {
        // Both accumulators start from m; counting it twice does not alter a maximum. A span of 15
        // takes one round of 8 here and leaves 7 to the scalar loop.
        __m128 a = _mm_set1_ps(m);
        __m128 b = a;
        for (; j + 8 <= to; j += 8) {
            a = _mm_max_ps(_mm_loadu_ps(ring + j), a);
            b = _mm_max_ps(_mm_loadu_ps(ring + j + 4), b);
        }
        a = _mm_max_ps(a, b);
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, a);
        m = larger(larger(lanes[0], lanes[1]), larger(lanes[2], lanes[3]));
    }
    for (; j < to; ++j)
        m = larger(ring[j], m);
    return m;
}

} // namespace

int32_t windowLength(int32_t lengthAt44kHz, int32_t rate) noexcept VANTOR_NONBLOCKING
{
    // Clamping before the multiplication bounds the result to 1 .. 40000. A length of 32 gives 32
    // at 48000 Hz, 64 at 96000 Hz and 128 at 192000 Hz.
    const int32_t length = std::clamp(lengthAt44kHz, 1, kMaxLengthAt44kHz);
    const int32_t factor = rate <= 63999 ? 1 : rate <= 127999 ? 2 : 4;
    return length * factor;
}

// ---- MovingAverageFilterAtomProcessor

MovingAverageFilterAtomProcessor::MovingAverageFilterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), 1),
      mSilence(engine::silentOutport(1)),
      mLength(common_atoms::windowLength(lengthOf<MovingAverageFilterAtom>(description),
                                         engine::processorSampleRate(description))),
      mReciprocal(1.0 / static_cast<double>(mLength)),
      mHistory(mLength)
{
    mHistory.setDelay(static_cast<uint32_t>(mLength));
}

void MovingAverageFilterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback MovingAverageFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences the output buffer unchecked, so no callback may be handed out before
    // there is one.
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&MovingAverageFilterAtomProcessor::process>(this);
}

void MovingAverageFilterAtomProcessor::activate() noexcept VANTOR_NONBLOCKING
{
    // History and running sum are left stale here, because priming overwrites both before they are
    // read. The exact sum and its count must restart together, or the next resynchronisation would
    // mix in samples from before the activation.
    mPrime = true;
    mExactSum = 0.0;
    mExactCount = 0;
    FixedPortsProcessor::activate();
}

void MovingAverageFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = engine::audioOrSilence(mSignal, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity);
    const float* x = in.samples();
    // The mode serves as the step between samples: with 0 every i reads x[0], with 1 each reads
    // its own sample.
    const auto stride = static_cast<ptrdiff_t>(in.mode);
    if (mPrime) {
        // The window holds L copies of the first sample, and so does the sum.
        const float a = x[0];
        // The whole ring is filled, not just L entries, so the write position left by earlier
        // blocks does not matter.
        std::fill_n(mHistory.ring(), mHistory.ringLength(), a);
        mRunningSum = static_cast<double>(a) * mLength;
        mPrime = false;
    }
    float* y = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        const float v = x[i * stride];
        const float leaving = mHistory.step(v);
        // With L = 4 and a window primed with 1, the sum is 4. An input of 5 replaces a 1, making
        // the sum 8 and the output 2.
        mRunningSum += static_cast<double>(v) - static_cast<double>(leaving);
        mExactSum += static_cast<double>(v);
        // Runs before the output is written, so this sample already uses the fresh sum. The count
        // carries over between blocks, as L may exceed a block.
        if (++mExactCount == mLength) {
            // The samples since the last resynchronisation are the window.
            mRunningSum = mExactSum;
            mExactSum = 0.0;
            mExactCount = 0;
        }
        y[i] = static_cast<float>(mRunningSum * mReciprocal);
    }
    out.mode = 1;
}

// ---- WindowMaximum

WindowMaximum::Way WindowMaximum::wayFor(int32_t length) noexcept VANTOR_NONBLOCKING
{
    if (length < kScanBelow)
        return Way::scan;
    return length < kQueueFrom ? Way::grouped : Way::queue;
}

WindowMaximum::WindowMaximum(int32_t length, Way way) : mLength(std::max(length, 1)), mWay(way)
{
    // grouped computes L - 9 unsigned, which would wrap for a shorter window.
    if (mWay == Way::grouped && mLength < 9)
        mWay = Way::scan;
    // A power of two lets a mask wrap the positions, even when an unsigned subtraction goes below
    // zero. For L of 9 or more the size is a multiple of 8, which grouped needs to keep its rhythm
    // across the wrap.
    const uint32_t size = std::bit_ceil(static_cast<uint32_t>(mLength));
    mMask = size - 1;
    if (mWay == Way::queue) {
        mValues = engine::AlignedFloatArray(size);
        mStamps = std::make_unique<uint32_t[]>(size);
        // The zeros before the first sample, as the newest of them.
        mValues[0] = 0.0f;
        // Numbered one before sample 0. With L = 4 its age reaches 4 at sample 3, the first whose
        // window holds real samples only.
        mStamps[0] = ~0u;
        mCount = 1;
    } else {
        mRing = engine::AlignedFloatArray(size);
    }
}

void WindowMaximum::process(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    switch (mWay) {
    case Way::scan: scan(in, stride, out, frames); break;
    case Way::grouped: grouped(in, stride, out, frames); break;
    case Way::queue: queue(in, stride, out, frames); break;
    }
}

void WindowMaximum::scan(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    float* ring = mRing.data();
    const auto window = static_cast<uint32_t>(mLength);
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t p = mWrite;
        float e = in[i * stride];
        ring[p] = e;
        // The newest sample is already in e, so k covers the L - 1 before it; with L = 1 the loop
        // does not run.
        for (uint32_t k = 1; k < window; ++k)
            e = larger(ring[(p - k) & mMask], e);
        out[i] = e;
        mWrite = (p + 1) & mMask;
    }
}

void WindowMaximum::grouped(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // At each multiple of 8 the partial maximum takes the L - 8 newest
    // samples; until the next it grows by each new one. With the eight
    // oldest positions read explicitly, every output covers exactly the L
    // newest samples.
    float* ring = mRing.data();
    const auto window = static_cast<uint32_t>(mLength);
    const uint32_t rescan = window - 9; // positions before p in the partial
    for (int32_t i = 0; i < frames; ++i) {
        const uint32_t p = mWrite;
        const float x = in[i * stride];
        ring[p] = x;
        if ((p & 7) != 0) {
            mPartial = larger(mPartial, x);
        } else {
            // ring[p - rescan .. p - 1] as at most two contiguous spans.
            const uint32_t start = (p - rescan) & mMask;
            // With L = 32 the rescan is 23 positions. At p = 8 it starts at 17 and would end at
            // 40, past the ring's 32, so it splits into 17 .. 31 and 0 .. 7.
            if (start + rescan <= mMask + 1) {
                mPartial = spanMaximum(x, ring, start, start + rescan);
            } else {
                mPartial = spanMaximum(x, ring, start, mMask + 1);
                mPartial = spanMaximum(mPartial, ring, 0, p);
            }
        }
        float e = mPartial;
        // Seven samples after a renewal the partial reaches back L - 2 positions, still inside the
        // window. These reads then overlap it, which is harmless for a maximum.
        for (uint32_t k = window - 8; k < window; ++k)
            e = larger(e, ring[(p - k) & mMask]);
        out[i] = e;
        mWrite = (p + 1) & mMask;
    }
}

void WindowMaximum::queue(const float* in, ptrdiff_t stride, float* out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Candidates in sample order, each above every newer one: the front is
    // the maximum. A new sample first retires the front that left the
    // window, then every candidate not above it (the ones it outlives).
    float* values = mValues.data();
    uint32_t* stamps = mStamps.get();
    const auto window = static_cast<uint32_t>(mLength);
    uint32_t front = mFront;
    uint32_t count = mCount;
    uint32_t n = mSample;
    for (int32_t i = 0; i < frames; ++i, ++n) {
        const float x = in[i * stride];
        // The unsigned difference is the front's age and stays right when the sample number wraps.
        while (count > 0 && n - stamps[front] >= window) {
            front = (front + 1) & mMask;
            --count;
        }
        // An equal older candidate goes too, since the new one lasts longer. With 5, 3, 2 queued,
        // a 3 removes the 2 and the 3, leaving 5, 3.
        while (count > 0 && values[(front + count - 1) & mMask] <= x)
            --count;
        // After the retirements at most L - 1 candidates remain, so this slot is free in a ring of
        // at least L.
        const uint32_t slot = (front + count) & mMask;
        values[slot] = x;
        stamps[slot] = n;
        ++count;
        out[i] = values[front];
    }
    mFront = front;
    mCount = count;
    mSample = n;
}

// ---- MovingMaximumFilterAtomProcessor

MovingMaximumFilterAtomProcessor::MovingMaximumFilterAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), 1),
      mSilence(engine::silentOutport(1)),
      mMaximum(common_atoms::windowLength(lengthOf<MovingMaximumFilterAtom>(description),
                                          engine::processorSampleRate(description)))
{
}

// Messages change nothing: the length was taken in the constructor.
void MovingMaximumFilterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback MovingMaximumFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&MovingMaximumFilterAtomProcessor::process>(this);
}

void MovingMaximumFilterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = engine::audioOrSilence(mSignal, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity);
    // A constant input still advances the window by one position per frame, so older peaks expire
    // on time.
    mMaximum.process(in.samples(), static_cast<ptrdiff_t>(in.mode), out.samples(), frames);
    out.mode = 1;
}

} // namespace zrv::common_atoms
