// The block form's segments: segment s yields the outputs [n0, n0 + count)
// with n0 = s (N - L + 1) from the N input samples that start at
// n0 + lookAhead - (L - 1). Its circular convolution is the linear one from
// position L - 1 on, and those outputs read only the first L - 1 + count
// inputs, so the rest of the segment may hold anything: a segment inside the
// block is transformed where it lies, any other is gathered with zeros.
#include "engine/dsp/FirFilterBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace engine {

namespace {

// Copies the part of [from, to) that lies in [begin, begin + length) from src
// (indexed from begin) into dst (indexed from `from`).
void copyOverlap(float* dst, int64_t from, int64_t to, const float* src, int64_t begin, int64_t length) noexcept
{
    const int64_t lo = std::max(from, begin);
    const int64_t hi = std::min(to, begin + length);
    if (src && lo < hi)
        std::memcpy(dst + (lo - from), src + (lo - begin), static_cast<size_t>(hi - lo) * sizeof(float));
}

double sinc(double x) noexcept
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

} // namespace

FirFilterBank::FirFilterBank(platform::signal::RealFft::Planning planning)
    : mFft(kFftOrder, planning), mInputSpectrum(kBlockSize + 2), mBandOutput(kBlockSize), mSegment(kBlockSize)
{
}

void FirFilterBank::designBands(uint32_t bands, int32_t channels, uint32_t kernelLength, int32_t lookAhead,
                                const float* crossovers, float rate)
{
    if (mBands != 0)
        throw std::logic_error("FirFilterBank: the bands are already designed");
    if (bands < 2)
        throw std::invalid_argument("FirFilterBank: at least 2 bands are needed");
    if (kernelLength < 1 || kernelLength > kBlockSize)
        throw std::invalid_argument("FirFilterBank: kernel length must be 1 to 8192");
    if (lookAhead < 0 || static_cast<uint32_t>(lookAhead) >= kernelLength)
        throw std::invalid_argument("FirFilterBank: look-ahead must be 0 to kernel length - 1");
    if (!crossovers)
        throw std::invalid_argument("FirFilterBank: no crossover frequencies");
    if (!(rate > 0.0f))
        throw std::invalid_argument("FirFilterBank: rate must be positive");

    const size_t L = kernelLength;
    const double centre = (static_cast<double>(L) - 1.0) / 2.0;
    std::vector<double> window(L, 1.0);
    if (L > 1)
        for (size_t j = 0; j < L; ++j)
            window[j] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                               (static_cast<double>(L) - 1.0));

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
    mChannels = channels;
    mLookAhead = lookAhead;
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

void FirFilterBank::process(const float* block, float* const* bandOutputs, const float* olderBlock,
                            const float* newerBlock, uint32_t length) noexcept
{
    if (mBands == 0)
        return;
    const uint32_t history = mKernelLength - 1;
    const uint32_t valid = kBlockSize - history;
    const int64_t n = length;
    for (uint32_t n0 = 0; n0 < length; n0 += valid) {
        const uint32_t count = std::min(valid, length - n0);
        const int64_t first = static_cast<int64_t>(n0) + mLookAhead - history;
        const int64_t used = first + history + count; // end of the inputs the outputs read
        const float* segment;
        if (first >= 0 && first + kBlockSize <= n) {
            segment = block + first;
        } else {
            float* s = mSegment.data();
            std::memset(s, 0, kBlockSize * sizeof(float));
            copyOverlap(s, first, used, olderBlock, -n, n);
            copyOverlap(s, first, used, block, 0, n);
            copyOverlap(s, first, used, newerBlock, n, n);
            segment = s;
        }
        mFft.forward(segment, mInputSpectrum.data());
        for (uint32_t b = 0; b < mBands; ++b) {
            mFft.inverseOfProduct(mBandSpectra[b].data(), mInputSpectrum.data(), mBandOutput.data());
            std::memcpy(bandOutputs[b] + n0, mBandOutput.data() + history, count * sizeof(float));
        }
    }
}

} // namespace engine
