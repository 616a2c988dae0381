/*
 * Does the block-level work around the kernels' frame loops: the gain bypass, the input setup of
 * each pass and the clearing of output and state. For the bell and shelves, filterChannels tests
 * the gain first and, at unity, copies the input and leaves the state untouched. Otherwise it sets
 * the output's mode word, builds one view per pass, runs the passes, then clears spare channels
 * and silences the block if the state is not finite. Views hold bare pointers, so their buffers
 * must outlive them.
 */
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace zrv::common_atoms::svf {

using engine::AudioBuffer;

bool isUnityGain(const AudioBuffer& gain) noexcept VANTOR_NONBLOCKING
{
    if (!gain.isConstant())
        return false;
    constexpr uint32_t kLow = 0x3F7FFFFEu;  // 0.99999988
    constexpr uint32_t kHigh = 0x3F800002u; // 1.00000024
    const uint32_t channels = std::min(gain.channels, 8u);
    for (uint32_t c = 0; c < channels; ++c) {
        // Positive floats order like their bit patterns, so one integer range is enough; -1.0
        // (0xBF800000) and NaNs lie above kHigh and fail.
        const auto bits = std::bit_cast<uint32_t>(gain.samples()[c]);
        if (bits < kLow || bits > kHigh)
            return false;
    }
    return true;
}

void copyBlock(AudioBuffer& out, const AudioBuffer& in, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const uint32_t channels = out.channels;
    if (in.channels == channels) {
        AudioBuffer::copyFrom(out, in, frames);
        return;
    }
    const uint32_t present = std::min(in.channels, channels);
    const float* s = in.samples();
    if (in.isConstant()) {
        float frame[8] = {};
        for (uint32_t c = 0; c < present; ++c)
            frame[c] = s[c];
        AudioBuffer::setConstantFrame(out, frame);
        return;
    }
    float* o = out.samples();
    for (int32_t i = 0; i < frames; ++i) {
        const float* from = s + static_cast<ptrdiff_t>(i) * in.channels;
        float* to = o + static_cast<ptrdiff_t>(i) * channels;
        for (uint32_t c = 0; c < channels; ++c)
            to[c] = c < present ? from[c] : 0.0f;
    }
    out.mode = static_cast<int32_t>(channels);
}

namespace detail {

namespace {

alignas(16) constexpr float kZeroFrame[4] = {};

} // namespace

PassView passView(const AudioBuffer& in, AudioBuffer& out, int32_t first, int32_t width, float* constantFrame,
                  float* state) noexcept VANTOR_NONBLOCKING
{
    // The floats a frame of the input holds, from its mode word.
    const auto held = static_cast<int32_t>(in.isConstant() ? in.channels : static_cast<uint32_t>(in.mode));
    // Stereo per-sample input (mode 2) at width 4 gives 2 for first = 0, and 2 - 4 = -2, clamped
    // to 0, for first = 4.
    const int32_t present = std::clamp(held - first, 0, width);
    // The output step is read from out.mode, so the caller must set that before building views.
    PassView view{in.samples() + first, in.mode, present, out.samples() + first, out.mode, state};
    if (present == 0) {
        view.in = kZeroFrame;
        view.inStep = 0;
        // Claiming the full width keeps filterPasses from widening a frame that is already
        // complete.
        view.inPresent = width;
    } else if (in.isConstant() && present < width) {
        for (int32_t c = 0; c < 4; ++c)
            constantFrame[c] = c < present ? in.samples()[first + c] : 0.0f;
        view.in = constantFrame;
        view.inPresent = width;
    }
    return view;
}

void widenFrames(float* dst, const float* src, ptrdiff_t step, int32_t present,
                 int32_t frames) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < frames; ++i) {
        const float* from = src + i * step;
        float* to = dst + static_cast<ptrdiff_t>(i) * 4;
        for (int32_t c = 0; c < 4; ++c)
            to[c] = c < present ? from[c] : 0.0f;
    }
}

void clearChannels(AudioBuffer& out, uint32_t first, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    float* o = out.samples();
    for (int32_t i = 0; i < frames; ++i)
        for (uint32_t c = first; c < out.channels; ++c)
            o[static_cast<ptrdiff_t>(i) * out.channels + c] = 0.0f;
}

void silence(AudioBuffer& out, float* state) noexcept VANTOR_NONBLOCKING
{
    // Clears both passes' groups, even if only one failed. With s at 0, the next limited frame
    // zeroes B and L after its first sub-step, then s becomes 1.
    for (int32_t i = 0; i < kStateFloats; ++i)
        state[i] = 0.0f;
    for (int32_t i = 0; i < 8; ++i)
        out.samples()[i] = 0.0f;
    out.mode = 0;
}

} // namespace detail

} // namespace zrv::common_atoms::svf
