/*
 * Turns a mono signal into detection values. Each piece is placed behind the 256 samples kept from
 * earlier ones and filtered into bands; the lower four then drive the envelopes, whose ratios give
 * the value. History and envelopes carry over between calls, so pieces must arrive in signal
 * order.
 */
#include "vamp/onset/OnsetDetector.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vamp::onset {

// After a reset the first step gives slow = 0.002 and fast = 0.004 times the level, so each ratio
// is 2 and the answer is ln 16, about 2.77, even for silence; it then decays towards 0.
float OnsetEnvelopes::next(float band0, float band1, float band2, float band3) noexcept
{
    // maxps answers its second operand when the first is NaN: a NaN sample
    // counts as the floor.
    const __m128 level =
        _mm_max_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_setr_ps(band0, band1, band2, band3)), _mm_set1_ps(mFloor));

    constexpr float slowKeep = 1.0f - kSlowRate;
    const __m128 slow =
        _mm_add_ps(_mm_mul_ps(_mm_load_ps(mSlow), _mm_set1_ps(slowKeep)), _mm_mul_ps(_mm_set1_ps(kSlowRate), level));

    constexpr float riseKeep = 1.0f - kFastRiseRate;
    constexpr float fallKeep = 1.0f - kFastFallRate;
    const __m128 fast0 = _mm_load_ps(mFast);
    // Each lane picks its own rate. Fast rises quicker than slow but falls equally fast, so,
    // rounding aside, it does not drop below slow.
    const __m128 rising = _mm_cmplt_ps(fast0, level);
    auto select = [rising](float ifRising, float otherwise) {
        return _mm_or_ps(_mm_and_ps(rising, _mm_set1_ps(ifRising)), _mm_andnot_ps(rising, _mm_set1_ps(otherwise)));
    };
    const __m128 fast = _mm_add_ps(_mm_mul_ps(fast0, select(riseKeep, fallKeep)),
                                   _mm_mul_ps(select(kFastRiseRate, kFastFallRate), level));

    _mm_store_ps(mSlow, slow);
    _mm_store_ps(mFast, fast);
    alignas(16) float ratio[4];
    _mm_store_ps(ratio, _mm_div_ps(fast, slow));
    return std::log(ratio[0] * ratio[1] * ratio[2] * ratio[3]);
}

void OnsetEnvelopes::reset() noexcept
{
    std::memset(mSlow, 0, sizeof mSlow);
    std::memset(mFast, 0, sizeof mFast);
}

OnsetDetector::OnsetDetector(float rate, uint32_t maxLength)
    : mBank(platform::signal::RealFft::Planning::Estimate),
      mMaxLength(maxLength),
      mSignal(static_cast<size_t>(kHistory) + maxLength)
{
    // Negated so that NaN is refused too.
    if (!(rate > 0.0f))
        throw std::invalid_argument("OnsetDetector: the sample rate must be positive");
    mBank.designBands(kBands, 1, kTaps, 0, kCrossovers.data(), rate);
    for (uint32_t k = 0; k < kBands; ++k) {
        mBandBuffers[k] = engine::AlignedFloatArray(static_cast<size_t>(kHistory) + maxLength);
        mBandOutputs[k] = mBandBuffers[k].data();
        mPieceBands[k] = mBandBuffers[k].data() + kHistory;
    }
}

const float* const* OnsetDetector::splitBands(const float* samples, uint32_t length) noexcept
{
    float* signal = mSignal.data();
    std::memcpy(signal + kHistory, samples, static_cast<size_t>(length) * sizeof(float));
    // The outputs at the history's positions are not used: they only let the
    // piece's first outputs see the 256 samples before it.
    mBank.process(signal, mBandOutputs.data(), nullptr, nullptr, kHistory + length);
    // Must follow the filtering, which needs the old history. The ranges overlap for pieces under
    // 256 samples: after 100 samples, 156 old ones and the 100 new remain.
    std::memmove(signal, signal + length, kHistory * sizeof(float));
    return mPieceBands.data();
}

void OnsetDetector::reset() noexcept
{
    // The part behind the history is overwritten by the next piece before it is filtered.
    std::memset(mSignal.data(), 0, kHistory * sizeof(float));
    mEnvelopes.reset();
}

} // namespace vamp::onset
