#include "engine/dsp/FirFilterBank.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace engine {

namespace {

double sinc(double x) noexcept
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

} // namespace

FirFilterBank::FirFilterBank()
    : mFft(kFftOrder), mInputSpectrum(kBlockSize + 2), mBandOutput(kBlockSize)
{
}

void FirFilterBank::designBands(uint32_t bands, int32_t ownerValue, uint32_t kernelLength, int32_t delay,
                                const float* crossovers, float rate)
{
    if (mBands != 0)
        throw std::logic_error("FirFilterBank: the bands are already designed");
    if (bands < 2)
        throw std::invalid_argument("FirFilterBank: at least 2 bands are needed");
    if (kernelLength < 1 || kernelLength > kBlockSize)
        throw std::invalid_argument("FirFilterBank: kernel length must be 1 to 8192");
    if (!crossovers)
        throw std::invalid_argument("FirFilterBank: no crossover frequencies");
    if (!(rate > 0.0f))
        throw std::invalid_argument("FirFilterBank: rate must be positive");

    const size_t L = kernelLength;
    const double centre = (static_cast<double>(L) - 1.0) / 2.0;
    std::vector<double> window(L, 1.0);
    if (L > 1)
        for (size_t j = 0; j < L; ++j)
            window[j] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / (static_cast<double>(L) - 1.0));

    // f_k * sinc(f_k * u) for crossover k and tap j.
    auto lowPass = [&](uint32_t k, size_t j) {
        const double f = static_cast<double>(crossovers[k] / rate); // the ratio in single precision
        return f * sinc(f * (static_cast<double>(j) - centre));
    };

    std::vector<AlignedFloatArray> spectra;
    spectra.reserve(bands);
    AlignedFloatArray kernel(kBlockSize);
    for (uint32_t b = 0; b < bands; ++b) {
        std::memset(kernel.data(), 0, kBlockSize * sizeof(float));
        for (size_t j = 0; j < L; ++j) {
            double h;
            if (b == 0)
                h = lowPass(0, j);
            else if (b + 1 < bands)
                h = lowPass(b, j) - lowPass(b - 1, j);
            else
                h = -lowPass(b - 1, j) + (j == L / 2 ? 1.0 : 0.0);
            kernel[j] = static_cast<float>(h * window[j]);
        }
        spectra.emplace_back(kBlockSize + 2);
        mFft.forward(kernel.data(), spectra.back().data());
    }

    mBandSpectra = std::move(spectra);
    mBands = bands;
    mKernelLength = kernelLength;
    mOwnerValue = ownerValue;
    mDelay = delay;
}

void FirFilterBank::process(const float* input, float* const* outputs, uint16_t writeIndex) noexcept
{
    if (mBands == 0)
        return;
    mFft.forward(input, mInputSpectrum.data());
    const uint32_t valid = kBlockSize - mKernelLength + 1;
    const float* y = mBandOutput.data() + (mKernelLength - 1);
    // The valid outputs go to [writeIndex, writeIndex + valid) modulo the ring.
    const uint32_t first = valid < kRingSize - writeIndex ? valid : kRingSize - writeIndex;
    for (uint32_t b = 0; b < mBands; ++b) {
        mFft.inverseOfProduct(mBandSpectra[b].data(), mInputSpectrum.data(), mBandOutput.data());
        float* ring = outputs[b];
        std::memcpy(ring + writeIndex, y, first * sizeof(float));
        std::memcpy(ring, y + first, (valid - first) * sizeof(float));
    }
}

} // namespace engine
