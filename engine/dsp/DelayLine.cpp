// The ring is processed in runs of frames that touch neither end of the ring
// and are no longer than the delay: within such a run no frame reads a slot
// that an earlier frame of the run wrote, so the run's reads can all precede
// its writes and both are plain copies. The result is the frame-by-frame rule
// whatever the block sizes.
#include "engine/dsp/DelayLine.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

int32_t ringFrames(int32_t maxDelay) noexcept
{
    int32_t n = 8;
    while (n < maxDelay && n < (int32_t(1) << 30))
        n <<= 1;
    return n;
}

} // namespace

DelayLine::DelayLine(int32_t maxDelay, uint32_t channels)
    : mRingLength(0), _cbufLen(ringFrames(maxDelay)), _channels(channels)
{
    if (channels == 0)
        throw std::invalid_argument("DelayLine: channel count must be at least 1");
    if (maxDelay > (int32_t(1) << 30))
        throw std::invalid_argument("DelayLine: maximum delay above 2^30 frames");
    const size_t floats = static_cast<size_t>(_cbufLen) * channels + 4;
    if (floats > UINT32_MAX)
        throw std::invalid_argument("DelayLine: ring too large");
    mRing = AlignedFloatArray(floats);
    mRingLength = static_cast<uint32_t>(floats);
}

void DelayLine::setDelay(uint32_t time)
{
    const uint32_t capacity = static_cast<uint32_t>(_cbufLen);
    if (time > capacity) {
        if (base::core::assertionsEnabled.load(std::memory_order_relaxed)) {
            static bool skipAlways = false;
            if (!skipAlways) {
                base::core::handleAssertionFailure("time <= _cbufLen", base::core::String(), __FILE__, __LINE__,
                                                   &skipAlways);
                if (skipAlways)
                    base::core::reportIgnoredAssertion("time <= _cbufLen", base::core::String(), __FILE__, __LINE__);
            }
        }
        time &= capacity - 1;
    }
    _delay = time;
}

void DelayLine::clear() noexcept
{
    std::memset(mRing.data(), 0, static_cast<size_t>(mRingLength) * sizeof(float));
    _writeIndex = 0;
    _settleCount = 0;
}

void DelayLine::process(const AudioBuffer& input, AudioBuffer& output, int32_t frames) noexcept
{
    output.mode = static_cast<int32_t>(output.channels);
    const size_t ch = _channels;
    const uint32_t length = static_cast<uint32_t>(_cbufLen);
    const uint32_t mask = length - 1;
    const uint32_t delay = (_delay & mask) == 0 ? length : (_delay & mask);
    const size_t inStep = static_cast<size_t>(input.mode);
    const float* in = input.samples();
    float* out = output.samples();
    float* ring = mRing.data();
    const size_t frameBytes = ch * sizeof(float);

    // Stores `run` input frames from input frame j at ring frame w.
    auto store = [&](size_t j, uint32_t w, size_t run) noexcept {
        if (inStep == ch) {
            std::memcpy(ring + w * ch, in + j * ch, run * frameBytes);
        } else {
            for (size_t i = 0; i < run; ++i)
                std::memcpy(ring + (w + i) * ch, in + (j + i) * inStep, frameBytes);
        }
    };

    uint32_t w = _writeIndex;
    const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
    size_t j = 0;
    while (j < n) {
        size_t run = std::min<size_t>(n - j, length - w);
        if (_settleCount > 0) {
            run = std::min<size_t>(run, _settleCount);
            std::memset(out + j * ch, 0, run * frameBytes);
            _settleCount -= static_cast<uint32_t>(run);
        } else {
            const uint32_t r = (w - delay) & mask;
            run = std::min<size_t>({run, delay, static_cast<size_t>(length - r)});
            std::memcpy(out + j * ch, ring + r * ch, run * frameBytes);
        }
        store(j, w, run);
        w = (w + static_cast<uint32_t>(run)) & mask;
        j += run;
    }
    _writeIndex = w;
    std::memcpy(ring + static_cast<size_t>(length) * ch, ring, 4 * sizeof(float));
}

} // namespace engine
