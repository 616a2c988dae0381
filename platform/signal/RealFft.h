// Real FFT of 2^order points and the spectrum operations that go with it.
//
// Spectrum format: bins 0 ... N/2 as interleaved (re, im) pairs, N + 2 floats;
// the imaginary parts of bins 0 and N/2 are 0 after a forward transform.
// The forward transform is unscaled; the inverse is scaled by 1/N, so that
// inverse(forward(x)) == x.
//
// Plans are made by the constructor (set-up thread, never the audio thread);
// the transforms themselves allocate nothing and take no locks. One object is
// used by one thread at a time: the transforms work in buffers it owns.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace platform::signal {

class RealFft {
public:
    enum class Planning {
        Measure, // times candidate algorithms once per process and size; fastest transforms
        Estimate // picks an algorithm without timing; quick set-up
    };

    // order 1 ... 24. Throws std::invalid_argument for other orders and
    // std::bad_alloc when plans or buffers cannot be made.
    explicit RealFft(int32_t order, Planning planning = Planning::Measure);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int32_t order() const noexcept { return mOrder; }
    int32_t size() const noexcept { return mSize; }
    // Floats of a spectrum: N + 2.
    int32_t spectrumFloats() const noexcept { return mSize + 2; }

    // N samples in, N + 2 floats out. samples is not changed unless it
    // overlaps spectrum.
    void forward(const float* samples, float* spectrum) noexcept VANTOR_NONBLOCKING;
    // N + 2 floats in, N samples out (scaled by 1/N). spectrum is not changed
    // (the transform works on a private copy); the arrays may overlap.
    void inverse(const float* spectrum, float* samples) noexcept VANTOR_NONBLOCKING;
    // inverse(a x b), the product taken bin by bin: the same result as
    // multiplySpectra followed by inverse, without the intermediate array.
    void inverseOfProduct(const float* a, const float* b, float* samples) noexcept VANTOR_NONBLOCKING;

private:
    void runInverse(float* samples) noexcept VANTOR_NONBLOCKING;

    int32_t mOrder;
    int32_t mSize;
    void* mForwardPlan = nullptr;
    void* mInversePlan = nullptr;
    float* mSamples = nullptr;  // N floats, the plans' real array
    float* mSpectrum = nullptr; // N + 2 floats, the plans' spectrum array
};

// dst = a x b bin by bin (complex products) over `bins` bins of the spectrum
// format above; dst may be a or b. bins = N/2 + 1 covers a whole spectrum.
void multiplySpectra(const float* a, const float* b, float* dst, int32_t bins) noexcept VANTOR_NONBLOCKING;

} // namespace platform::signal
