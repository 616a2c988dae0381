/*
 * Multiplies audio by a rotating phasor and filters interleaved stereo through two allpass
 * branches whose half-sum is a lowpass. Both classes keep their state from block to block: the
 * oscillator its phasor, the filter its section histories and one delayed frame. The oscillator
 * corrects the phasor's length when a shift is set and not while it rotates, so rounding errors
 * add up until the next such call. The filter works in its own scratch memory, sized once in the
 * constructor.
 */
#include "engine/processors/FrequencyShifting.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

// ---- QuadratureOscillator

void QuadratureOscillator::setShift(double w) noexcept VANTOR_NONBLOCKING { setShifts(w, w); }

void QuadratureOscillator::setShifts(double w0, double w1) noexcept VANTOR_NONBLOCKING
{
    // The rotation alone is replaced; the phasor keeps its angle, so a new shift causes no jump in
    // phase.
    mRc = {std::cos(w0), std::cos(w1)};
    mRs = {std::sin(w0), std::sin(w1)};
    renormalise();
}

void QuadratureOscillator::renormalise() noexcept VANTOR_NONBLOCKING
{
    for (size_t c = 0; c < 2; ++c) {
        // Rounding in the rotations lets the length drift from 1. A length of zero has no
        // direction and is left alone.
        const double length = std::sqrt(mRe[c] * mRe[c] + mIm[c] * mIm[c]);
        if (length > 0.0) {
            mRe[c] /= length;
            mIm[c] /= length;
        }
    }
}

void QuadratureOscillator::modulate(const AudioBuffer& in, AudioBuffer& out1, AudioBuffer& out2,
                                    int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Both outputs are stepped by the channel count of out1, so out2 must have the same count.
    const auto channels = static_cast<int32_t>(out1.channels);
    out1.mode = channels;
    out2.mode = static_cast<int32_t>(out2.channels);
    if (channels != 1 && channels != 2)
        return;
    // A mono input feeds both channels.
    const int32_t second = in.channels >= 2 ? 1 : 0;
    const float* x = in.samples();
    float* o1 = out1.samples();
    float* o2 = out2.samples();
    for (int32_t i = 0; i < frames; ++i) {
        // The rotation comes before the output: from the start (0, -1) a shift of pi/2 gives (1,
        // 0) for the first sample.
        rotate();
        for (int32_t c = 0; c < channels; ++c) {
            const float v = x[c == 0 ? 0 : second];
            o1[c] = static_cast<float>(mRe[static_cast<size_t>(c)]) * v;
            o2[c] = static_cast<float>(mIm[static_cast<size_t>(c)]) * v;
        }
        // The stride is the input's own, which holds a constant input at its single frame.
        x += in.mode;
        o1 += channels;
        o2 += channels;
    }
}

void QuadratureOscillator::modulateInPlace(AudioBuffer& buf1, AudioBuffer& buf2,
                                           int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const auto channels = static_cast<int32_t>(buf1.channels);
    buf1.mode = channels;
    buf2.mode = static_cast<int32_t>(buf2.channels);
    if (channels != 1 && channels != 2)
        return;
    float* b1 = buf1.samples();
    float* b2 = buf2.samples();
    for (int32_t i = 0; i < frames; ++i) {
        rotate();
        for (int32_t c = 0; c < channels; ++c) {
            b1[c] *= static_cast<float>(mRe[static_cast<size_t>(c)]);
            b2[c] *= static_cast<float>(mIm[static_cast<size_t>(c)]);
        }
        b1 += channels;
        b2 += channels;
    }
}

// ---- HalfbandLowpass

HalfbandLowpass::HalfbandLowpass(uint32_t capacity) : mCapacity(capacity), mWork(size_t{capacity} * 4, 0.0f)
{
    for (int32_t i = 0; i < kSections; ++i) {
        const float a = kBranchA[static_cast<size_t>(i)];
        const float b = kBranchB[static_cast<size_t>(i)];
        // Lanes 0 and 1 are branches A and B of the first channel, lanes 2 and 3 those of the
        // second; processPiece fills its frames in the same order.
        mSections[static_cast<size_t>(i)].a = {a, b, a, b};
    }
}

void HalfbandLowpass::process(float* data, uint32_t frames) noexcept VANTOR_NONBLOCKING
{
    BASE_ASSERT_MSG(frames <= mCapacity, base::core::String("frames must not exceed the capacity"));
    // With a capacity of 0 the pieces would be empty and the loop below would not end.
    if (mCapacity == 0)
        return;
    // The section state lives on between pieces, so splitting does not change the result: 150
    // frames at a capacity of 64 run as 64, 64 and 22.
    while (frames > 0) {
        const uint32_t piece = std::min(frames, mCapacity);
        processPiece(data, piece);
        data += size_t{piece} * 2;
        frames -= piece;
    }
}

void HalfbandLowpass::processPiece(float* data, uint32_t frames) noexcept VANTOR_NONBLOCKING
{
    float* work = mWork.data();
    for (uint32_t n = 0; n < frames; ++n) {
        const float x0 = data[2 * n];
        const float x1 = data[2 * n + 1];
        work[4 * n] = x0;
        work[4 * n + 1] = x0;
        work[4 * n + 2] = x1;
        work[4 * n + 3] = x1;
    }
    // Four lanes in one vector: the section's recurrence runs at the
    // dependency distance of z^-2.
    using V4 = float __attribute__((vector_size(16)));
    const auto load = [](const Lanes& l) { return V4{l[0], l[1], l[2], l[3]}; };
    const auto store = [](Lanes& l, V4 v) { l = {v[0], v[1], v[2], v[3]}; };
    // Each section overwrites the scratch with its output, which is the next section's input, so
    // the sections form a chain. The history is held in locals during the loop and written back
    // for the next call.
    for (Section& s : mSections) {
        const V4 a = load(s.a);
        V4 x1 = load(s.x1), x2 = load(s.x2), y1 = load(s.y1), y2 = load(s.y2);
        for (uint32_t n = 0; n < frames; ++n) {
            V4 x;
            std::memcpy(&x, work + 4 * n, sizeof x);
            // An allpass in z^-2: y[n] = a (x[n] - y[n-2]) + x[n-2]. The histories below shift
            // oldest first, or a value would be lost.
            const V4 y = a * (x - y2) + x2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            std::memcpy(work + 4 * n, &y, sizeof y);
        }
        store(s.x1, x1);
        store(s.x2, x2);
        store(s.y1, y1);
        store(s.y2, y2);
    }
    // The B lanes come from the previous frame, so mDelayed is replaced after both reads. Once
    // settled, a constant input leaves A and delayed B equal and passes unchanged, while an input
    // that alternates in sign leaves them opposite and cancels.
    for (uint32_t n = 0; n < frames; ++n) {
        const float* frame = work + 4 * n;
        data[2 * n] = 0.5f * (frame[0] + mDelayed[1]);
        data[2 * n + 1] = 0.5f * (frame[2] + mDelayed[3]);
        mDelayed = {frame[0], frame[1], frame[2], frame[3]};
    }
}

} // namespace engine
