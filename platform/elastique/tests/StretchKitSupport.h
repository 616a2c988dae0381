// What the stretch kit's tests share: an owning handle on an instance and a
// driver that pulls blocks from it over signals in memory, as the stretch
// worker does.
#pragma once

#include "platform/elastique/StretchKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace kittest {

using platform::elastique::CElastiqueProV3If;

constexpr int32_t kRate = 48000;

struct KitDeleter {
    void operator()(CElastiqueProV3If* instance) const { CElastiqueProV3If::destroyInstance(instance); }
};
using KitPtr = std::unique_ptr<CElastiqueProV3If, KitDeleter>;

inline KitPtr makeKit(int32_t mode, int32_t channels, int32_t maxFrames = 512)
{
    CElastiqueProV3If* raw = nullptr;
    const int32_t result = CElastiqueProV3If::createInstance(raw, maxFrames, channels, kRate, mode, 0.115f);
    EXPECT_EQ(result, platform::elastique::kKitOk);
    KitPtr kit(raw);
    if (kit)
        kit->setUp(nullptr);
    return kit;
}

inline std::vector<float> sine(double hz, int64_t frames, double amplitude = 0.5)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return v;
}

// Pulls blocks of output from a kit over channels of input (silence after
// their end), each block with the stretch and pitch the test sets.
class Puller {
public:
    Puller(CElastiqueProV3If& kit, std::vector<std::vector<float>> input) : mKit(kit), mInput(std::move(input))
    {
        mOutput.resize(mInput.size());
    }

    // One block of n output frames at stretch s and pitch p.
    void block(int32_t n, float s, float p)
    {
        mKit.setStretchAndPitch(s, &p, 0);
        const int32_t needed = mKit.framesNeeded(n);
        ASSERT_GE(needed, 0);
        ASSERT_LE(needed, platform::elastique::kMaxInputFrames);
        std::vector<std::vector<float>> in(mInput.size(), std::vector<float>(static_cast<size_t>(needed), 0.0f));
        std::vector<std::vector<float>> out(mInput.size(), std::vector<float>(static_cast<size_t>(n), 7.0f));
        std::vector<const float*> inPointers;
        std::vector<float*> outPointers;
        for (size_t c = 0; c < mInput.size(); ++c) {
            for (int32_t i = 0; i < needed; ++i) {
                const auto f = static_cast<size_t>(mPosition + i);
                in[c][static_cast<size_t>(i)] = f < mInput[c].size() ? mInput[c][f] : 0.0f;
            }
            inPointers.push_back(in[c].data());
            outPointers.push_back(out[c].data());
        }
        ASSERT_EQ(mKit.process(inPointers.data(), needed, outPointers.data()), platform::elastique::kKitOk);
        mPosition += needed;
        for (size_t c = 0; c < mInput.size(); ++c)
            mOutput[c].insert(mOutput[c].end(), out[c].begin(), out[c].end());
    }

    // frames of output in blocks of `blockFrames`.
    void run(int64_t frames, float s, float p, int32_t blockFrames = 512)
    {
        for (int64_t done = 0; done < frames; done += blockFrames)
            block(static_cast<int32_t>(std::min<int64_t>(blockFrames, frames - done)), s, p);
    }

    const std::vector<float>& output(size_t channel = 0) const { return mOutput[channel]; }
    int64_t inputPosition() const { return mPosition; }

private:
    CElastiqueProV3If& mKit;
    std::vector<std::vector<float>> mInput;
    std::vector<std::vector<float>> mOutput;
    int64_t mPosition = 0;
};

// The index of the largest |v| in [from, to).
inline int64_t peakIndex(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return static_cast<int64_t>(best);
}

// Frequency from upward zero crossings over [from, to).
inline double crossingFrequency(const std::vector<float>& v, size_t from, size_t to)
{
    int64_t first = -1, last = -1, count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (first < 0)
                first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
            ++count;
        }
    return count > 1 ? static_cast<double>(count - 1) * kRate / static_cast<double>(last - first) : 0.0;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

} // namespace kittest
