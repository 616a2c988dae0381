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

} // namespace zrv::common_atoms::svf
