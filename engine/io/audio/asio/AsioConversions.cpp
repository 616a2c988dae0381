// The loops are written per sample with the byte order and the width as
// template parameters, so each type is one small loop the compiler unrolls;
// the vector path of the 32-bit LSB family is written with SSE2 because its
// rounding (to nearest, not toward zero) is the point of it.
#include "engine/io/audio/asio/AsioConversions.h"

#include "engine/dsp/SampleConversion.h"

#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace engine::asio {

namespace {

using namespace platform::asio;

constexpr float kInputScale = 1.0f / 2147483648.0f; // 2^-31

enum class Order { Little, Big };

// Whatever the width, the sign bit lands in bit 31, so one scale of 2^-31 serves all integer
// types. The little-endian 24-bit bytes 56 34 12 (hex) become 0x12345600. The copies through
// memcpy allow a source that is not aligned.
template <int Bytes, Order O>
inline int32_t loadTop(const uint8_t* p) noexcept VANTOR_NONBLOCKING
{
    // The sample's bytes placed at the top of a 32-bit word.
    if constexpr (Bytes == 4) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        return static_cast<int32_t>(O == Order::Big ? __builtin_bswap32(word) : word);
    } else if constexpr (Bytes == 2) {
        uint16_t half;
        std::memcpy(&half, p, 2);
        return static_cast<int32_t>(uint32_t{O == Order::Big ? __builtin_bswap16(half) : half} << 16);
    } else {
        uint32_t word = 0;
        for (int k = 0; k < Bytes; ++k) {
            const uint8_t byte = O == Order::Big ? p[k] : p[Bytes - 1 - k];
            word |= uint32_t{byte} << (24 - 8 * k);
        }
        return static_cast<int32_t>(word);
    }
}

template <Order O>
inline void store32(uint8_t* p, uint32_t value) noexcept VANTOR_NONBLOCKING
{
    const uint32_t word = O == Order::Big ? __builtin_bswap32(value) : value;
    std::memcpy(p, &word, 4);
}

// Input of a type of Bytes bytes (16 or 24 bits, or 32 bits with Shift bits
// of headroom shifted out).
template <int Bytes, Order O, int Shift>
void readInteger(const uint8_t* src, float* dst, int32_t dstStride, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // The source is tightly packed, while dstStride counts floats and lets the result go into one
    // channel of an interleaved buffer. With 16 significant bits in a 32-bit word, Shift is 16:
    // 0x00004000 becomes 0x40000000 and reads as 0.5. For -16384 the shift drops the copies of the
    // sign bit and gives -0.5.
    for (int32_t f = 0; f < frames; ++f) {
        int32_t value = loadTop<Bytes, O>(src + static_cast<std::ptrdiff_t>(f) * Bytes);
        if constexpr (Shift > 0)
            value = static_cast<int32_t>(static_cast<uint32_t>(value) << Shift);
        dst[static_cast<std::ptrdiff_t>(f) * dstStride] = static_cast<float>(value) * kInputScale;
    }
}

// The bytes are swapped as an integer and only then taken as a float. Values are neither scaled
// nor clipped, so input beyond [-1, 1] passes through.
template <Order O>
void readFloat32(const uint8_t* src, float* dst, int32_t dstStride, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    for (int32_t f = 0; f < frames; ++f) {
        uint32_t bits;
        std::memcpy(&bits, src + 4 * static_cast<std::ptrdiff_t>(f), 4);
        if constexpr (O == Order::Big)
            bits = __builtin_bswap32(bits);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        dst[static_cast<std::ptrdiff_t>(f) * dstStride] = value;
    }
}

// Output of a 16- or 24-bit type: full scale 2^(8 Bytes - 1).
template <int Bytes, Order O>
void writeNarrow(const float* src, int32_t srcStride, uint8_t* dst, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // For 16 bits the scale is 32768 and the range -32768 to 32767: 0.5 gives 16384, and 1.0 would
    // give 32768 and is held at 32767. For 24 bits kMax is still exact as a float, so the scale is
    // exactly 2^23.
    constexpr int32_t kMax = (1 << (8 * Bytes - 1)) - 1;
    constexpr float kScale = static_cast<float>(kMax) + 1.0f;
    for (int32_t f = 0; f < frames; ++f) {
        const auto code = static_cast<uint32_t>(
            engine::truncateToRange(src[static_cast<std::ptrdiff_t>(f) * srcStride] * kScale, -kMax - 1, kMax));
        uint8_t* p = dst + static_cast<std::ptrdiff_t>(f) * Bytes;
        if constexpr (Bytes == 2) {
            const auto half = static_cast<uint16_t>(code);
            const uint16_t ordered = O == Order::Big ? __builtin_bswap16(half) : half;
            std::memcpy(p, &ordered, 2);
        } else {
            // Writes the low three bytes of the code: 0x123456 is stored as 56 34 12 in
            // little-endian order and as 12 34 56 in big-endian order.
            for (int k = 0; k < Bytes; ++k)
                p[k] = static_cast<uint8_t>(O == Order::Little ? code >> (8 * k) : code >> (8 * (Bytes - 1 - k)));
        }
    }
}

// The 32-bit types: Bits significant bits at the low end; Int32 itself is
// held below the largest float under 2^31.
template <int Bits>
struct Wide {
    // For 24 bits the scale is 8388608 and the codes run from -8388608 to 8388607.
    static constexpr float kScale = static_cast<float>(int64_t{1} << (Bits - 1));
    static constexpr int32_t kLow = Bits == 32 ? INT32_MIN : -(1 << (Bits - 1));
    // 2147483520 is 2^31 - 128. The integer maximum 2^31 - 1 would round up to 2^31 as a float,
    // and converting that back to int32_t is out of range.
    static constexpr int32_t kHigh = Bits == 32 ? 2147483520 : (1 << (Bits - 1)) - 1;
};

template <int Bits, Order O>
void writeWideScalar(const float* src, int32_t srcStride, uint8_t* dst, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    using W = Wide<Bits>;
    constexpr auto kLow = static_cast<float>(W::kLow);
    constexpr auto kHigh = static_cast<float>(W::kHigh);
    for (int32_t f = 0; f < frames; ++f) {
        // The float clamp (NaN gives the low end), then truncation: both
        // ends are exact floats, so the conversion is always defined.
        float y = src[static_cast<std::ptrdiff_t>(f) * srcStride] * W::kScale;
        // The order of the comparison matters: NaN > kLow is false, so NaN takes kLow. Written as
        // y < kLow ? kLow : y, it would let NaN through to the conversion.
        y = y > kLow ? y : kLow;
        y = y < kHigh ? y : kHigh;
        store32<O>(dst + 4 * static_cast<std::ptrdiff_t>(f), static_cast<uint32_t>(static_cast<int32_t>(y)));
    }
}

// Four source frames as one vector.
inline __m128 gather4(const float* src, int32_t srcStride, int32_t f) noexcept VANTOR_NONBLOCKING
{
    // Any stride but 0 and 1 is read as 2, so callers must keep to 0, 1 or 2. The default case
    // loads single floats and stops at 2 * f + 6; two whole vector loads would touch one float
    // more, which for the second channel of the last frame lies past the buffer.
    switch (srcStride) {
    case 0: return _mm_set1_ps(src[0]);
    case 1: return _mm_loadu_ps(src + f);
    default: return _mm_setr_ps(src[2 * f], src[2 * f + 2], src[2 * f + 4], src[2 * f + 6]);
    }
}

template <int Bits>
void writeWideLsb(const float* src, int32_t srcStride, uint8_t* dst, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    using W = Wide<Bits>;
    // The aligned store below needs dst on a 16-byte boundary, and the loop has no tail, so frame
    // counts that are not a multiple of 8 go to the scalar version. That one truncates where the
    // vector path rounds: a scaled value of 0.75 gives 0 there and 1 here, so the two can differ
    // by one code.
    if ((reinterpret_cast<uintptr_t>(dst) & 15) != 0 || frames % 8 != 0 || srcStride < 0 || srcStride > 2) {
        writeWideScalar<Bits, Order::Little>(src, srcStride, dst, frames);
        return;
    }
    const __m128 scale = _mm_set1_ps(W::kScale);
    const __m128 low = _mm_set1_ps(static_cast<float>(W::kLow));
    const __m128 high = _mm_set1_ps(static_cast<float>(W::kHigh));
    auto* out = reinterpret_cast<__m128i*>(dst);
    for (int32_t f = 0; f < frames; f += 4) {
        // max(x, low) answers low for NaN.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(gather4(src, srcStride, f), scale), low), high);
        // Rounds by the current float mode of the thread, to nearest unless that was changed. out
        // counts vectors of four samples, hence f / 4.
        _mm_store_si128(out + f / 4, _mm_cvtps_epi32(clamped));
    }
}

// No scaling, only a clip to [-1, 1]; the input direction, readFloat32, has no such clip.
void writeFloat32Lsb(const float* src, int32_t srcStride, uint8_t* dst, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    for (int32_t f = 0; f < frames; ++f) {
        const float x = src[static_cast<std::ptrdiff_t>(f) * srcStride];
        // NaN gives -1, as the vector clamp does.
        const float clamped = x > -1.0f ? (x < 1.0f ? x : 1.0f) : -1.0f;
        std::memcpy(dst + 4 * static_cast<std::ptrdiff_t>(f), &clamped, sizeof clamped);
    }
}

} // namespace

// Maps a driver's sample type to its byte size, input conversion and output conversion. For the
// types with fewer significant bits in a 32-bit word, the input shift is 32 minus the bits, such
// as 14 for 18 bits, and the output uses the same number of bits. Callers must expect null
// conversions.
SampleFormat sampleFormat(ASIOSampleType type) noexcept VANTOR_NONBLOCKING
{
    constexpr Order L = Order::Little;
    constexpr Order B = Order::Big;
    switch (type) {
    case ASIOSTInt16MSB: return {2, &readInteger<2, B, 0>, &writeNarrow<2, B>};
    case ASIOSTInt16LSB: return {2, &readInteger<2, L, 0>, &writeNarrow<2, L>};
    case ASIOSTInt24MSB: return {3, &readInteger<3, B, 0>, &writeNarrow<3, B>};
    case ASIOSTInt24LSB: return {3, &readInteger<3, L, 0>, &writeNarrow<3, L>};
    case ASIOSTInt32MSB: return {4, &readInteger<4, B, 0>, &writeWideScalar<32, B>};
    case ASIOSTInt32LSB: return {4, &readInteger<4, L, 0>, &writeWideLsb<32>};
    case ASIOSTInt32MSB16: return {4, &readInteger<4, B, 16>, &writeWideScalar<16, B>};
    case ASIOSTInt32LSB16: return {4, &readInteger<4, L, 16>, &writeWideLsb<16>};
    case ASIOSTInt32MSB18: return {4, &readInteger<4, B, 14>, &writeWideScalar<18, B>};
    case ASIOSTInt32LSB18: return {4, &readInteger<4, L, 14>, &writeWideLsb<18>};
    case ASIOSTInt32MSB20: return {4, &readInteger<4, B, 12>, &writeWideScalar<20, B>};
    case ASIOSTInt32LSB20: return {4, &readInteger<4, L, 12>, &writeWideLsb<20>};
    case ASIOSTInt32MSB24: return {4, &readInteger<4, B, 8>, &writeWideScalar<24, B>};
    case ASIOSTInt32LSB24: return {4, &readInteger<4, L, 8>, &writeWideLsb<24>};
    // Input only: the output conversion is null for this type.
    case ASIOSTFloat32MSB: return {4, &readFloat32<B>, nullptr};
    case ASIOSTFloat32LSB: return {4, &readFloat32<L>, &writeFloat32Lsb};
    // Other types still report their size, but both conversions are null.
    default: return {platform::asio::sampleBytes(type), nullptr, nullptr};
    }
}

// Gives the scalar, truncating form of exactly those types whose entry in sampleFormat is
// writeWideLsb, and null for the rest. Both forms clamp to the same limits and send NaN to the low
// end.
OutputConversion scalarOutputConversion(ASIOSampleType type) noexcept
{
    switch (type) {
    case ASIOSTInt32LSB: return &writeWideScalar<32, Order::Little>;
    case ASIOSTInt32LSB16: return &writeWideScalar<16, Order::Little>;
    case ASIOSTInt32LSB18: return &writeWideScalar<18, Order::Little>;
    case ASIOSTInt32LSB20: return &writeWideScalar<20, Order::Little>;
    case ASIOSTInt32LSB24: return &writeWideScalar<24, Order::Little>;
    default: return nullptr;
    }
}

} // namespace engine::asio
