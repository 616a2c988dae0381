// Splits one mono signal into frequency bands with linear-phase FIR
// crossover filters, by overlap-save fast convolution with an 8192-point
// real FFT.
//
// designBands makes `bands` kernels of L taps from ascending crossover
// frequencies: a low pass, band passes and a high pass, Hamming windowed.
// For odd L the kernels sum to a unit impulse at the centre tap, so the bands
// add up to the input delayed by (L - 1)/2 samples.
//
// Two forms of process:
// - the ring form takes N = 8192 input samples (consecutive calls overlap by
//   L - 1: each input starts N - L + 1 samples after the previous one) and
//   writes the N - L + 1 valid outputs of every band into that band's ring of
//   65536 floats, from writeIndex on, wrapping; it ignores the look-ahead;
// - the block form filters a block of any length in place of time:
//   band_k[n] = sum_i h_k[i] x[n + lookAhead - i] for every sample n of the
//   block, by overlap-save in segments of N - L + 1 outputs. The samples
//   around the block come from its neighbours of the same length (zeros
//   beyond them or where a neighbour is absent): L - 1 - lookAhead samples
//   before it from the end of the older block, lookAhead after it from the
//   start of the newer one. With look-ahead 0 the newer block is not read.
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

    // Makes the FFT plans. Measured plans are the fastest but may differ from
    // run to run, and with them the last bits of the outputs; estimated plans
    // give the same outputs in every run. Throws std::bad_alloc when the
    // plans cannot be made.
    explicit FirFilterBank(platform::signal::RealFft::Planning planning = platform::signal::RealFft::Planning::Measure);
    FirFilterBank(const FirFilterBank&) = delete;
    FirFilterBank& operator=(const FirFilterBank&) = delete;

    // Designs the kernels. crossovers holds bands - 1 ascending frequencies
    // in the unit of rate. channels is kept for the owner; lookAhead (0 ...
    // L - 1) places the block form's outputs: (L - 1)/2 centres the kernels.
    // Throws std::invalid_argument for fewer than 2 bands, a kernel length
    // outside 1 ... 8192, a look-ahead outside 0 ... L - 1, a missing
    // crossover table or a rate that is not positive; std::logic_error when
    // the bank is already designed; std::bad_alloc when memory runs out.
    void designBands(uint32_t bands, int32_t channels, uint32_t kernelLength, int32_t lookAhead,
                     const float* crossovers, float rate);

    // Ring form (see above); does nothing before designBands.
    // The owner's render thread.
    void process(const float* input, float* const* outputs, uint16_t writeIndex) noexcept VANTOR_NONBLOCKING;

    // Block form (see above): writes `length` samples of band k into
    // bandOutputs[k]. olderBlock and newerBlock hold `length` samples each or
    // are null. Does nothing before designBands. The owner's thread.
    void process(const float* block, float* const* bandOutputs, const float* olderBlock, const float* newerBlock,
                 uint32_t length) noexcept;

    uint32_t bands() const noexcept { return mBands; }
    uint32_t kernelLength() const noexcept { return mKernelLength; }
    int32_t channels() const noexcept { return mChannels; }
    int32_t lookAhead() const noexcept { return mLookAhead; }
    int32_t fftOrder() const noexcept { return kFftOrder; }
    // The spectrum of band b's kernel (RealFft's format).
    const float* bandSpectrum(uint32_t b) const noexcept { return mBandSpectra[b].data(); }

private:
    std::vector<AlignedFloatArray> mBandSpectra;
    uint32_t mBands = 0;
    uint32_t mKernelLength = 0;
    int32_t mChannels = 0;
    int32_t mLookAhead = 0;
    platform::signal::RealFft mFft;
    AlignedFloatArray mInputSpectrum; // N + 2 floats
    AlignedFloatArray mBandOutput;    // N floats
    AlignedFloatArray mSegment;       // N floats: the block form's gathered input
};

} // namespace engine
