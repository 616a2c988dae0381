// What the time-stretch tests share: a source over frames in memory that can
// be told to fail, signals made in code, a capture of a worker's output
// through the engine's ring, and the analysis (dominant frequency by FFT,
// RMS, peaks, a bit-exact hash and a tolerant fingerprint).
#pragma once

#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/TimeStretch.h"
#include "platform/signal/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace stretchtest {

using zrv::core::kNoSliceBoundary;
using zrv::core::kStretchUnity;

constexpr int32_t kRate = 48000;

inline void makeTables() { (void)engine::createSincInterpolationTable(); }

inline int64_t ratio(double r) { return static_cast<int64_t>(r * 0x1p32); }

// A sequential source over two channels of frames (silence after them).
// Reads that would reach frame failFrom or later fail; onsets answer the
// boundary queries (integer frames, ascending).
class VectorSource final : public zrv::core::TimeStretchReader {
public:
    VectorSource(std::vector<float> left, std::vector<float> right) : mLeft(std::move(left)), mRight(std::move(right))
    {
    }
    explicit VectorSource(const std::vector<float>& mono) : VectorSource(mono, mono) {}

    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override
    {
        ++reads;
        if (mPosition + frameCount > failFrom) {
            ++failures;
            return false;
        }
        for (int32_t i = 0; i < frameCount; ++i) {
            const auto f = static_cast<size_t>(mPosition + i);
            mBuffer[0][i] = f < mLeft.size() ? mLeft[f] : 0.0f;
            mBuffer[1][i] = f < mRight.size() ? mRight[f] : 0.0f;
        }
        mPosition += frameCount;
        left = mBuffer[0];
        right = mBuffer[1];
        return true;
    }
    int64_t& nextSliceBoundary(int64_t& result, int64_t, int64_t after, int32_t) noexcept VANTOR_NONBLOCKING override
    {
        result = kNoSliceBoundary;
        for (int64_t o : onsets)
            if (o > (after >> 32)) {
                result = o << 32;
                break;
            }
        return result;
    }
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override { mPosition += frameCount; }

    int64_t position() const { return mPosition; }

    int64_t failFrom = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> onsets;
    int32_t reads = 0;
    int32_t failures = 0;

private:
    std::vector<float> mLeft, mRight;
    int64_t mPosition = 0;
    float mBuffer[2][32768] = {};
};

inline std::vector<float> sine(double hz, int64_t frames, double amplitude = 0.5, double rate = kRate)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return v;
}

inline std::vector<float> clicks(int64_t spacing, int64_t frames, int64_t first = 0)
{
    std::vector<float> v(static_cast<size_t>(frames), 0.0f);
    for (int64_t i = first; i < frames; i += spacing)
        v[static_cast<size_t>(i)] = 1.0f;
    return v;
}

// A linear chirp from f0 to f1 Hz.
inline std::vector<float> chirp(double f0, double f1, int64_t frames, double amplitude = 0.5)
{
    std::vector<float> v(static_cast<size_t>(frames));
    const double duration = static_cast<double>(frames) / kRate;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        v[static_cast<size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * (f0 * t + 0.5 * (f1 - f0) * t * t / duration)));
    }
    return v;
}

// A worker's output, collected through a writer over an engine ring.
struct Output {
    std::vector<float> left, right;
    int64_t framesWritten = 0; // counted from the write index
};

struct RunSettings {
    int64_t rate = kStretchUnity;
    float pitchRatio = 1.0f;
    float formant = 0.0f;
    int32_t block = 512;
};

inline Output run(zrv::core::TimeStretchWorker& worker, zrv::core::TimeStretchReader& source, int64_t frames,
                  const RunSettings& settings = {})
{
    constexpr int32_t kRing = 16384;
    std::vector<float> ring(kRing, 0.0f);
    zrv::core::StretchOutputWriter out;
    out.ringSize = kRing;
    out.ring = ring.data();
    Output result;
    for (int64_t done = 0; done < frames;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(settings.block, frames - done));
        const int32_t start = out.writeIndex;
        worker.process(source, out, n, settings.rate, settings.pitchRatio, settings.formant, 0);
        const int32_t advanced = (out.writeIndex - start) & (kRing - 1);
        result.framesWritten += advanced / 2;
        for (int32_t i = 0; i < n; ++i) {
            result.left.push_back(ring[static_cast<size_t>((start + 2 * i) & (kRing - 1))]);
            result.right.push_back(ring[static_cast<size_t>((start + 2 * i + 1) & (kRing - 1))]);
        }
        done += n;
    }
    return result;
}

// ------------------------------------------------------------ analysis

inline double rms(const std::vector<float>& v, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    to = std::min(to, v.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double decibels(double ratioValue) { return 20.0 * std::log10(ratioValue); }

// The strongest frequency (Hz) of 2^order frames from `from`, Hann-windowed,
// refined by a parabola through the peak bin and its neighbours.
inline double dominantFrequency(const std::vector<float>& v, size_t from, int32_t order = 15, double rate = kRate)
{
    platform::signal::RealFft fft(order, platform::signal::RealFft::Planning::Estimate);
    const int32_t n = fft.size();
    std::vector<float> frames(static_cast<size_t>(n)), spectrum(static_cast<size_t>(fft.spectrumFloats()));
    for (int32_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        frames[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(v.at(from + static_cast<size_t>(i))) * w);
    }
    fft.forward(frames.data(), spectrum.data());
    std::vector<double> magnitude(static_cast<size_t>(n / 2 + 1));
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot(static_cast<double>(spectrum[2 * k]), static_cast<double>(spectrum[2 * k + 1]));
    size_t peak = 1;
    for (size_t k = 1; k + 1 < magnitude.size(); ++k)
        if (magnitude[k] > magnitude[peak])
            peak = k;
    const double a = std::log(magnitude[peak - 1] + 1e-12), b = std::log(magnitude[peak] + 1e-12),
                 c = std::log(magnitude[peak + 1] + 1e-12);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(peak) + shift) * rate / n;
}

// Indices where |v| is a local maximum above threshold, at least `gap` apart.
inline std::vector<int64_t> peaks(const std::vector<float>& v, float threshold, int64_t gap)
{
    std::vector<int64_t> found;
    for (size_t i = 0; i < v.size(); ++i) {
        if (std::fabs(v[i]) < threshold)
            continue;
        size_t best = i;
        const size_t end = std::min(v.size(), i + static_cast<size_t>(gap));
        for (size_t j = i; j < end; ++j)
            if (std::fabs(v[j]) > std::fabs(v[best]))
                best = j;
        found.push_back(static_cast<int64_t>(best));
        i = best + static_cast<size_t>(gap);
    }
    return found;
}

// The largest |sum of the bands - source| over frames [from, to) of one
// channel; band(frame, b) reads band b.
template <typename Band>
double worstBandSumError(const std::vector<float>& in, int64_t from, int64_t to, int32_t bands, Band&& band)
{
    double worst = 0.0;
    for (int64_t t = from; t < to; ++t) {
        double total = 0.0;
        for (int32_t b = 0; b < bands; ++b)
            total += static_cast<double>(band(t, b));
        worst = std::max(worst, std::fabs(total - static_cast<double>(in[static_cast<size_t>(t)])));
    }
    return worst;
}

// No NaN, infinity or denormal.
inline bool clean(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(),
                       [](float x) { return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL; });
}

// FNV-1a over the bits: equal outputs, equal hashes.
inline uint64_t hashOf(const Output& o)
{
    uint64_t h = 1469598103934665603ull;
    for (const std::vector<float>* v : {&o.left, &o.right})
        for (float x : *v) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int32_t k = 0; k < 4; ++k) {
                h ^= (bits >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// The sums of the left channel over eight equal segments: a golden record
// of a worker's output that survives the last-bit differences between
// compilers.
inline std::vector<double> fingerprint(const Output& o)
{
    std::vector<double> sums(8, 0.0);
    const size_t segment = o.left.size() / 8;
    for (size_t s = 0; s < 8; ++s)
        for (size_t i = s * segment; i < (s + 1) * segment; ++i)
            sums[s] += static_cast<double>(o.left[i]);
    return sums;
}

inline std::string describe(const std::vector<double>& values)
{
    std::string text;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, "%.4f, ", v);
        text += buffer;
    }
    return text;
}

} // namespace stretchtest
