#include "engine/samples/SampleCodec.h"

#include "base/core/io/OutputStream.h"

#include <cmath>
#include <cstring>

// One codec struct per format and three loops over it. The held range comes
// before std::rint, so the conversion to an integer is always in range
// (a plain cast of NaN or of an out-of-range value would be undefined); rint
// rounds to nearest even, as the processor's conversion does, and compiles
// inline. The loops run channel by channel, so each inner loop reads or
// writes one stride.

namespace engine {

namespace {

using base::core::endian::load16LE;
using base::core::endian::load32LE;
using base::core::endian::store16LE;
using base::core::endian::store32LE;

// v held to [lo, hi]; NaN gives lo.
inline float hold(float v, float lo, float hi) noexcept
{
    v = v >= lo ? v : lo;
    return v <= hi ? v : hi;
}

struct Int8Codec {
    static constexpr size_t SIZE = 1;
    static float decode(const uint8_t* p) noexcept { return static_cast<float>(int32_t{p[0]} - 128) * (1.0f / 128.0f); }
    static void encode(float x, uint8_t* p) noexcept
    {
        p[0] = static_cast<uint8_t>(static_cast<int32_t>(std::rint(hold(x * 128.0f, -128.0f, 127.0f))) + 128);
    }
};

struct Int16Codec {
    static constexpr size_t SIZE = 2;
    static float decode(const uint8_t* p) noexcept
    {
        return static_cast<float>(static_cast<int16_t>(load16LE(p))) * (1.0f / 32768.0f);
    }
    static void encode(float x, uint8_t* p) noexcept
    {
        const auto code = static_cast<int32_t>(std::rint(hold(x * 32768.0f, -32768.0f, 32767.0f)));
        store16LE(p, static_cast<uint16_t>(code));
    }
};

struct Int24Codec {
    static constexpr size_t SIZE = 3;
    static float decode(const uint8_t* p) noexcept
    {
        // The 24 bits in the top of an int32, then an arithmetic shift back.
        const auto top = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24);
        return static_cast<float>(top >> 8) * (1.0f / 8388608.0f);
    }
    static void encode(float x, uint8_t* p) noexcept
    {
        const auto code =
            static_cast<uint32_t>(static_cast<int32_t>(std::rint(hold(x * 8388608.0f, -8388608.0f, 8388607.0f))));
        p[0] = static_cast<uint8_t>(code);
        p[1] = static_cast<uint8_t>(code >> 8);
        p[2] = static_cast<uint8_t>(code >> 16);
    }
};

struct Int32Codec {
    static constexpr size_t SIZE = 4;
    static float decode(const uint8_t* p) noexcept
    {
        return static_cast<float>(static_cast<int32_t>(load32LE(p))) * (1.0f / 2147483648.0f);
    }
    static void encode(float x, uint8_t* p) noexcept
    {
        const float v = x * 2147483648.0f;
        int32_t code;
        if (!(v > -2147483648.0f))
            code = INT32_MIN; // NaN too
        else if (v >= 2147483648.0f)
            code = INT32_MAX;
        else
            code = static_cast<int32_t>(std::rint(v)); // |v| <= 2^31 - 128 here
        store32LE(p, static_cast<uint32_t>(code));
    }
};

struct Float32Codec {
    static constexpr size_t SIZE = 4;
    static float decode(const uint8_t* p) noexcept
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void encode(float x, uint8_t* p) noexcept { std::memcpy(p, &x, 4); }
};

template <typename Codec>
void decodeLoop(const uint8_t* bytes, size_t frameStride, uint32_t channels, float* const* out, size_t frames) noexcept
{
    for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* p = bytes + c * Codec::SIZE;
        float* o = out[c];
        for (size_t i = 0; i < frames; ++i)
            o[i] = Codec::decode(p + i * frameStride);
    }
}

template <typename Codec>
void encodePlanarLoop(const float* const* in, uint32_t channels, size_t frames, uint8_t* out) noexcept
{
    const size_t frameBytes = channels * Codec::SIZE;
    for (uint32_t c = 0; c < channels; ++c) {
        const float* s = in[c];
        uint8_t* p = out + c * Codec::SIZE;
        for (size_t i = 0; i < frames; ++i)
            Codec::encode(s[i], p + i * frameBytes);
    }
}

template <typename Codec>
void encodeInterleavedLoop(const float* in, size_t count, uint8_t* out) noexcept
{
    for (size_t i = 0; i < count; ++i)
        Codec::encode(in[i], out + i * Codec::SIZE);
}

// Calls f with the codec of format; false for an unknown format.
template <typename F>
bool withCodec(int32_t format, F&& f) noexcept
{
    switch (format) {
    case SAMPLE_FORMAT_INT8: f(Int8Codec{}); return true;
    case SAMPLE_FORMAT_INT16: f(Int16Codec{}); return true;
    case SAMPLE_FORMAT_INT24: f(Int24Codec{}); return true;
    case SAMPLE_FORMAT_INT32: f(Int32Codec{}); return true;
    case SAMPLE_FORMAT_FLOAT32: f(Float32Codec{}); return true;
    default: return false;
    }
}

} // namespace

bool decodeSamples(int32_t format, const uint8_t* bytes, size_t frameStride, uint32_t channels, float* const* out,
                   size_t frames) noexcept
{
    return withCodec(format,
                     [&](auto codec) { decodeLoop<decltype(codec)>(bytes, frameStride, channels, out, frames); });
}

bool encodePlanar(int32_t format, const float* const* in, uint32_t channels, size_t frames, uint8_t* out) noexcept
{
    return withCodec(format, [&](auto codec) { encodePlanarLoop<decltype(codec)>(in, channels, frames, out); });
}

bool encodeInterleaved(int32_t format, const float* in, size_t count, uint8_t* out) noexcept
{
    return withCodec(format, [&](auto codec) { encodeInterleavedLoop<decltype(codec)>(in, count, out); });
}

} // namespace engine
