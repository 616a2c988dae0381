#include "ui/core-platform/Samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ui::core_platform {

namespace {

// int64(v) as the x86 conversion gives it: NaN and values out of range give INT64_MIN.
int64_t truncateToInt64(double v)
{
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

} // namespace

void waveformMinMaxPairs(const float* samples, int64_t sampleCount, int32_t binCount, double start, double step,
                         float* out)
{
    // The position wraps as 64-bit fixed point would on the machine.
    uint64_t position = static_cast<uint64_t>(truncateToInt64(start * 65536.0));
    const auto increment = static_cast<uint64_t>(truncateToInt64(step * 65536.0));
    int64_t previous = static_cast<int64_t>(position) >> 16;
    for (int32_t i = 0; i < binCount; ++i) {
        position += increment;
        const int64_t current = static_cast<int64_t>(position) >> 16;
        const int64_t begin = std::max<int64_t>(previous, 0);
        const int64_t end = current < sampleCount ? current + 1 : sampleCount;
        float low = 0.0f;
        float high = 0.0f;
        const float* bin = samples + begin;
        const int64_t n = end - begin;
        for (int64_t k = 0; k < n; ++k) {
            low = bin[k] < low ? bin[k] : low;
            high = bin[k] > high ? bin[k] : high;
        }
        const float pair[2] = {low, high};
        std::memcpy(out + 2 * static_cast<size_t>(i), pair, sizeof pair);
        previous = current;
    }
}

int32_t bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8: return 1;
    case SampleFormat::I16LE: return 2;
    case SampleFormat::I24LE: return 3;
    case SampleFormat::I32LE:
    case SampleFormat::F32LE: return 4;
    }
    return 4;
}

namespace {

// Each loop reads bytes, so it holds for any alignment and byte order of
// the machine; the compiler turns them into wide loads.
int16_t upperHalf(uint8_t low, uint8_t high) { return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8)); }

// Selects rather than branches, so that the loop vectorises: not a number
// fails the first test and becomes -32768.
int16_t floatToShort(float x)
{
    const float scaled = x * 32768.0f;
    const float low = scaled > -32768.0f ? scaled : -32768.0f;
    const float clamped = low < 32767.0f ? low : 32767.0f;
    return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

} // namespace

void convertToShort(SampleFormat format, const uint8_t* source, int16_t* target, size_t count)
{
    switch (format) {
    case SampleFormat::I8:
        for (size_t i = 0; i < count; ++i)
            target[i] = static_cast<int16_t>(source[i] * 256 - 32768);
        return;
    case SampleFormat::I16LE:
        for (size_t i = 0; i < count; ++i)
            target[i] = upperHalf(source[2 * i], source[2 * i + 1]);
        return;
    case SampleFormat::I24LE:
        for (size_t i = 0; i < count; ++i)
            target[i] = upperHalf(source[3 * i + 1], source[3 * i + 2]);
        return;
    case SampleFormat::I32LE:
        for (size_t i = 0; i < count; ++i)
            target[i] = upperHalf(source[4 * i + 2], source[4 * i + 3]);
        return;
    case SampleFormat::F32LE:
        // The machine is little-endian: the stored bytes are the float's.
        static_assert(std::endian::native == std::endian::little);
        for (size_t i = 0; i < count; ++i) {
            float x;
            std::memcpy(&x, source + 4 * i, sizeof x);
            target[i] = floatToShort(x);
        }
        return;
    }
}

} // namespace ui::core_platform
