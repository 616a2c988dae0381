// The first half of the onset finder: the band split and the envelopes that
// turn a mono signal into one detection value per four samples.
//
// The signal is split into five bands (257-tap FIR low pass, three band
// passes, high pass at 200, 800, 2000 and 5000 Hz); the four lower bands are
// followed by a slow and a fast envelope each, and the detection value is
// d = ln prod_k (fast_k / slow_k): near 0 while the levels hold, positive
// while they rise. Band levels below the noise floor count as the floor, so
// that silence settles to d = 0 instead of dividing tiny numbers.
//
// detect takes the signal in pieces of any length; the 256 samples before a
// piece are the detector's own history, so short pieces filter exactly like
// long ones. Only every fourth sample of a piece is looked at, counted from
// the piece's start. The FFT plans are estimated, not measured, so that a
// signal gives the same values in every run and every host. Nothing is
// allocated after construction. One thread.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/FirFilterBank.h"

#include <array>
#include <cstdint>

namespace vamp::onset {

// The slow and fast envelopes of the four lower bands, as one four-lane
// update per step.
class OnsetEnvelopes {
public:
    static constexpr float kSlowRate = 0.002f;
    static constexpr float kFastRiseRate = 0.004f;
    static constexpr float kFastFallRate = 0.002f;

    // Linear amplitude below which a band level counts as this floor.
    void setFloor(float amplitude) noexcept { mFloor = amplitude; }
    float floor() const noexcept { return mFloor; }

    // One step from the four bands' samples: updates the envelopes and
    // answers the detection value (single precision).
    float next(float band0, float band1, float band2, float band3) noexcept;

    // Every envelope back to 0; the floor stays.
    void reset() noexcept;

    float slow(int k) const noexcept { return mSlow[k]; }
    float fast(int k) const noexcept { return mFast[k]; }

private:
    alignas(16) float mSlow[4] = {};
    alignas(16) float mFast[4] = {};
    float mFloor = 0.001f;
};

class OnsetDetector {
public:
    static constexpr uint32_t kBands = 5;
    static constexpr uint32_t kTaps = 257;
    static constexpr uint32_t kHistory = kTaps - 1;
    static constexpr uint32_t kStep = 4;
    static constexpr std::array<float, kBands - 1> kCrossovers = {200.0f, 800.0f, 2000.0f, 5000.0f};

    // The band split for `rate` (Hz, positive) and buffers for pieces of up
    // to maxLength samples. Throws std::invalid_argument for a rate that is
    // not positive, std::bad_alloc when memory runs out.
    OnsetDetector(float rate, uint32_t maxLength);
    OnsetDetector(const OnsetDetector&) = delete;
    OnsetDetector& operator=(const OnsetDetector&) = delete;

    OnsetEnvelopes& envelopes() noexcept { return mEnvelopes; }

    // Analyses the next `length` samples of the signal (at most maxLength):
    // calls sink(offset, d) for offset = 0, 4, 8 ... below length.
    template <class Sink>
    void detect(const float* samples, uint32_t length, Sink&& sink)
    {
        if (length > mMaxLength)
            length = mMaxLength;
        const float* const* bands = splitBands(samples, length);
        for (uint32_t off = 0; off < length; off += kStep)
            sink(off, mEnvelopes.next(bands[0][off], bands[1][off], bands[2][off], bands[3][off]));
    }

    // Forgets the signal: the history and the envelopes back to 0.
    void reset() noexcept;

private:
    // Filters history | samples, keeps the new history and answers the band
    // outputs of the samples.
    const float* const* splitBands(const float* samples, uint32_t length) noexcept;

    engine::FirFilterBank mBank;
    uint32_t mMaxLength;
    engine::AlignedFloatArray mSignal; // kHistory + maxLength: the history, then the piece
    std::array<engine::AlignedFloatArray, kBands> mBandBuffers;
    std::array<float*, kBands> mBandOutputs{};
    std::array<const float*, kBands> mPieceBands{};
    OnsetEnvelopes mEnvelopes;
};

} // namespace vamp::onset
