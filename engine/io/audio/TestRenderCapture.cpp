/*
 * Makes the WAV writer on demand and copies a device's output blocks into the capture of a running
 * test render. Without a capture, write returns false at once; otherwise it answers true even when
 * nothing could be copied.
 */
#include "engine/io/audio/TestRenderCapture.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/samples/SampleData.h"

#include <algorithm>

namespace engine {

SampleFileWriter* TestRenderCapture::writer()
{
    if (!mWriter)
        mWriter = std::make_unique<WaveSampleFileWriter>();
    return mWriter.get();
}

bool TestRenderCapture::write(const AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                              int32_t offset, int32_t channelLimit) noexcept VANTOR_NONBLOCKING
{
    // The acquire load pairs with the release store in setCapture, so the buffer's contents are
    // visible with its pointer.
    SampleData* capture = mCapture.load(std::memory_order_acquire);
    if (capture == nullptr)
        return false;
    if (offset < 0)
        return true;
    const int64_t room = capture->getFrameCapacity() - offset;
    // Capacity 512, offset 500 and 64 frames leave n = 12. An offset past the end makes n
    // negative, and the loop does not run.
    const auto n = static_cast<int32_t>(std::min<int64_t>(frames, room));
    const int32_t channels = std::min({count, static_cast<int32_t>(source.channels), channelLimit});
    const float* samples = source.samples();
    const size_t step = source.isConstant() ? 0 : static_cast<size_t>(source.mode);
    for (int32_t i = 0; i < channels && n > 0; ++i) {
        const int32_t channel = deviceChannels[i];
        if (channel < 0 || static_cast<uint32_t>(channel) >= capture->getChannelCount())
            continue;
        float* into = capture->getChannel(static_cast<uint32_t>(channel)) + offset;
        for (int32_t j = 0; j < n; ++j)
            into[j] = samples[static_cast<size_t>(j) * step + static_cast<size_t>(i)];
    }
    return true;
}

} // namespace engine
