// Baselines of the filter bank benchmarks: the bank's transforms written
// directly against FFTW, and direct convolution.
#pragma once

#include <fftw3.h>

#include <cstring>
#include <vector>

namespace bench {

// One forward transform, then per band a spectrum product and an inverse
// transform, with synthetic kernel spectra and measured plans.
class RawFftwBank {
public:
    RawFftwBank(int n, int bands) : mN(n)
    {
        mIn = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(n)));
        mOut = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(n)));
        mSpectrum = complexArray(n / 2 + 1);
        mProduct = complexArray(n / 2 + 1);
        mForward = fftwf_plan_dft_r2c_1d(n, mIn, mSpectrum, FFTW_MEASURE);
        mInverse = fftwf_plan_dft_c2r_1d(n, mProduct, mOut, FFTW_MEASURE);
        std::memset(mIn, 0, sizeof(float) * static_cast<size_t>(n));
        for (int b = 0; b < bands; ++b) {
            fftwf_complex* k = complexArray(n / 2 + 1);
            for (int i = 0; i <= n / 2; ++i) {
                k[i][0] = 1.0f / static_cast<float>(b + i + 1);
                k[i][1] = 0.5f / static_cast<float>(b + i + 1);
            }
            mKernels.push_back(k);
        }
    }
    ~RawFftwBank()
    {
        fftwf_destroy_plan(mForward);
        fftwf_destroy_plan(mInverse);
        for (auto* k : mKernels)
            fftwf_free(k);
        fftwf_free(mIn);
        fftwf_free(mOut);
        fftwf_free(mSpectrum);
        fftwf_free(mProduct);
    }
    RawFftwBank(const RawFftwBank&) = delete;
    RawFftwBank& operator=(const RawFftwBank&) = delete;

    // The n input samples of the next run.
    float* input() noexcept { return mIn; }

    // Filters input() and copies `count` outputs of band b from position
    // `from` to out[b] + at.
    void run(float* const* out, size_t at, int from, int count) noexcept
    {
        fftwf_execute(mForward);
        const float scale = 1.0f / static_cast<float>(mN);
        for (size_t b = 0; b < mKernels.size(); ++b) {
            const fftwf_complex* k = mKernels[b];
            for (int i = 0; i <= mN / 2; ++i) {
                mProduct[i][0] = (k[i][0] * mSpectrum[i][0] - k[i][1] * mSpectrum[i][1]) * scale;
                mProduct[i][1] = (k[i][0] * mSpectrum[i][1] + k[i][1] * mSpectrum[i][0]) * scale;
            }
            fftwf_execute(mInverse);
            std::memcpy(out[b] + at, mOut + from, sizeof(float) * static_cast<size_t>(count));
        }
    }

private:
    static fftwf_complex* complexArray(int n)
    {
        return static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<size_t>(n)));
    }

    int mN;
    float* mIn;
    float* mOut;
    fftwf_complex* mSpectrum;
    fftwf_complex* mProduct;
    fftwf_plan mForward;
    fftwf_plan mInverse;
    std::vector<fftwf_complex*> mKernels;
};

// sum_i h[i] r[i] over `taps` taps, in eight running sums so that the
// compiler vectorises the loop.
inline float dotProduct(const float* h, const float* r, int taps) noexcept
{
    float acc[8] = {};
    int i = 0;
    for (; i + 8 <= taps; i += 8)
        for (int l = 0; l < 8; ++l)
            acc[l] += h[i + l] * r[i + l];
    float sum = 0.0f;
    for (; i < taps; ++i)
        sum += h[i] * r[i];
    for (float a : acc)
        sum += a;
    return sum;
}

// Kernels of `taps` synthetic taps for direct convolution.
inline std::vector<std::vector<float>> syntheticKernels(int bands, int taps)
{
    std::vector<std::vector<float>> kernels(static_cast<size_t>(bands), std::vector<float>(static_cast<size_t>(taps)));
    for (int b = 0; b < bands; ++b)
        for (int j = 0; j < taps; ++j)
            kernels[static_cast<size_t>(b)][static_cast<size_t>(j)] = 1.0f / static_cast<float>(b + j + 1);
    return kernels;
}

} // namespace bench
