// FFTW (single precision) behind our own interface. FFTW's planner is not
// thread-safe, so plan creation and destruction are serialised here; executing
// a plan on new arrays is thread-safe as long as the arrays have the alignment
// the plan was made for, which is checked on every call (misaligned caller
// arrays go through the object's own buffers). FFTW's complex-to-real
// transform destroys its input: the inverse always runs from the object's own
// spectrum buffer.
#include "platform/signal/RealFft.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace platform::signal {

namespace {

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

fftwf_plan plan(void* p) noexcept VANTOR_NONBLOCKING { return static_cast<fftwf_plan>(p); }

fftwf_complex* complexArray(float* p) noexcept VANTOR_NONBLOCKING { return reinterpret_cast<fftwf_complex*>(p); }

// FFTW reports 0 for arrays with the alignment of its own allocations.
bool planAligned(const float* p) noexcept VANTOR_NONBLOCKING
{
    int alignment = 0;
    // Arithmetic on the address alone.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, alignment = fftwf_alignment_of(const_cast<float*>(p)););
    return alignment == 0;
}

} // namespace

RealFft::RealFft(int32_t order, Planning planning) : mOrder(order), mSize(0)
{
    if (order < 1 || order > 24)
        throw std::invalid_argument("RealFft: order must be 1 to 24");
    mSize = int32_t(1) << order;
    const unsigned flags = planning == Planning::Measure ? FFTW_MEASURE : FFTW_ESTIMATE;

    std::lock_guard<std::mutex> lock(plannerMutex());
    mSamples = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(mSize)));
    mSpectrum = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(mSize + 2)));
    if (mSamples && mSpectrum) {
        mForwardPlan = fftwf_plan_dft_r2c_1d(mSize, mSamples, complexArray(mSpectrum), flags | FFTW_PRESERVE_INPUT);
        mInversePlan = fftwf_plan_dft_c2r_1d(mSize, complexArray(mSpectrum), mSamples, flags);
    }
    if (!mForwardPlan || !mInversePlan) {
        if (mForwardPlan)
            fftwf_destroy_plan(plan(mForwardPlan));
        if (mInversePlan)
            fftwf_destroy_plan(plan(mInversePlan));
        fftwf_free(mSamples);
        fftwf_free(mSpectrum);
        throw std::bad_alloc();
    }
    // Measuring scribbles over the arrays.
    std::memset(mSamples, 0, sizeof(float) * static_cast<size_t>(mSize));
    std::memset(mSpectrum, 0, sizeof(float) * static_cast<size_t>(mSize + 2));
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(plan(mForwardPlan));
    fftwf_destroy_plan(plan(mInversePlan));
    fftwf_free(mSamples);
    fftwf_free(mSpectrum);
}

void RealFft::forward(const float* samples, float* spectrum) noexcept VANTOR_NONBLOCKING
{
    const bool overlap = samples < spectrum + mSize + 2 && spectrum < samples + mSize;
    const bool inOk = planAligned(samples) && !overlap;
    const bool outOk = planAligned(spectrum);
    float* in = const_cast<float*>(samples); // the real-to-complex plan preserves its input
    if (!inOk) {
        std::memcpy(mSamples, samples, sizeof(float) * static_cast<size_t>(mSize));
        in = mSamples;
    }
    float* out = outOk ? spectrum : mSpectrum;
    // The new-array execute of a made plan neither allocates nor locks.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, fftwf_execute_dft_r2c(plan(mForwardPlan), in, complexArray(out)););
    if (!outOk)
        std::memcpy(spectrum, mSpectrum, sizeof(float) * static_cast<size_t>(mSize + 2));
}

void RealFft::inverse(const float* spectrum, float* samples) noexcept VANTOR_NONBLOCKING
{
    const float scale = 1.0f / static_cast<float>(mSize);
    const int32_t n = mSize + 2;
    for (int32_t i = 0; i < n; ++i)
        mSpectrum[i] = spectrum[i] * scale;
    runInverse(samples);
}

void RealFft::inverseOfProduct(const float* a, const float* b, float* samples) noexcept VANTOR_NONBLOCKING
{
    const float scale = 1.0f / static_cast<float>(mSize);
    const int32_t bins = mSize / 2 + 1;
    for (int32_t k = 0; k < bins; ++k) {
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = b[2 * k];
        const float bi = b[2 * k + 1];
        mSpectrum[2 * k] = (ar * br - ai * bi) * scale;
        mSpectrum[2 * k + 1] = (ar * bi + ai * br) * scale;
    }
    runInverse(samples);
}

void RealFft::runInverse(float* samples) noexcept VANTOR_NONBLOCKING
{
    float* const out = planAligned(samples) ? samples : mSamples;
    // The new-array execute of a made plan neither allocates nor locks.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, fftwf_execute_dft_c2r(plan(mInversePlan), complexArray(mSpectrum), out););
    if (out != samples)
        std::memcpy(samples, mSamples, sizeof(float) * static_cast<size_t>(mSize));
}

void multiplySpectra(const float* a, const float* b, float* dst, int32_t bins) noexcept VANTOR_NONBLOCKING
{
    for (int32_t k = 0; k < bins; ++k) {
        const float ar = a[2 * k];
        const float ai = a[2 * k + 1];
        const float br = b[2 * k];
        const float bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ar * bi + ai * br;
    }
}

} // namespace platform::signal
