// Splits one mono signal into frequency bands with linear-phase FIR
// crossover filters, by overlap-save fast convolution with an 8192-point
// real FFT.
//
// designBands makes `bands` kernels of L taps from ascending crossover
// frequencies: a low pass, band passes and a high pass, Hamming windowed.
// For odd L the kernels sum to a unit impulse at the centre tap, so the bands
// add up to the input delayed by (L - 1)/2 samples.
//
// process takes N = 8192 input samples (consecutive calls overlap by L - 1:
// each input starts N - L + 1 samples after the previous one) and writes the
// N - L + 1 valid outputs of every band into that band's ring of 65536
// floats, from writeIndex on, wrapping.
//
// Set-up (construction, design) happens off the audio thread; process
// allocates nothing and takes no locks. One thread at a time uses a bank.
#pragma once

#include "base/core/system/Realtime.h"

#include "engine/dsp/AlignedFloatArray.h"
#include "platform/signal/RealFft.h"

#include <cstdint>
#include <vector>

namespace engine {

class FirFilterBank {
public:
    static constexpr int32_t kFftOrder = 13;
    static constexpr uint32_t kBlockSize = uint32_t(1) << kFftOrder;
    static constexpr uint32_t kRingSize = 65536;

    // Makes the FFT plans. Throws std::bad_alloc when they cannot be made.
    FirFilterBank();
    FirFilterBank(const FirFilterBank&) = delete;
    FirFilterBank& operator=(const FirFilterBank&) = delete;

    // Designs the kernels. crossovers holds bands - 1 ascending frequencies
    // in the unit of rate. ownerValue and delay are kept for the owner and
    // not used by the bank. Throws std::invalid_argument for fewer than 2
    // bands, a kernel length outside 1 ... 8192, a missing crossover table or
    // a rate that is not positive; std::logic_error when the bank is already
    // designed; std::bad_alloc when memory runs out.
    void designBands(uint32_t bands, int32_t ownerValue, uint32_t kernelLength, int32_t delay,
                     const float* crossovers, float rate);

    // Filters one block (see above); does nothing before designBands.
    // The owner's render thread.
    void process(const float* input, float* const* outputs, uint16_t writeIndex) noexcept VANTOR_NONBLOCKING;

    uint32_t bands() const noexcept { return mBands; }
    uint32_t kernelLength() const noexcept { return mKernelLength; }
    int32_t ownerValue() const noexcept { return mOwnerValue; }
    int32_t delay() const noexcept { return mDelay; }
    int32_t fftOrder() const noexcept { return kFftOrder; }
    // The spectrum of band b's kernel (RealFft's format).
    const float* bandSpectrum(uint32_t b) const noexcept { return mBandSpectra[b].data(); }

private:
    std::vector<AlignedFloatArray> mBandSpectra;
    uint32_t mBands = 0;
    uint32_t mKernelLength = 0;
    int32_t mOwnerValue = 0;
    int32_t mDelay = 0;
    platform::signal::RealFft mFft;
    AlignedFloatArray mInputSpectrum; // N + 2 floats
    AlignedFloatArray mBandOutput;    // N floats
};

} // namespace engine
