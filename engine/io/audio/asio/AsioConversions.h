// Conversions between the ASIO sample types of a driver's half-buffers and
// the engine's float samples.
//
// Input scales to floats in [-1, 1): the integer types shift their value
// into the top of a signed 32-bit word and scale by 2^-31, so the sign comes
// from the sample's top bit; Float32 is copied (MSB with its bytes
// reversed). Output scales by the type's full scale and truncates toward
// zero into the type's range: the 16- and 24-bit types as integers
// (engine::truncateToRange: NaN gives 0), the 32-bit types after a float
// clamp (NaN gives the low end); Float32 LSB is clamped to [-1, 1]. Float32 MSB has no output conversion; Float64
// and the DSD types have neither (a channel of such a type is left alone).
//
// The little-endian 32-bit family (Int32LSB and Int32LSB16/18/20/24) has a
// vector path, taken when the destination is 16-byte aligned, the frame
// count a multiple of 8 and the source constant, mono or stereo (stride 0, 1
// or 2): the float clamp, then rounding to nearest (ties to even, the
// rounding mode of an engine block).
//
// Sources and destinations are one channel: `stride` floats between frames
// of the engine side (0 repeats one frame). Audio thread: no allocation, no
// locks.
#pragma once

#include "platform/asio/Asio.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine::asio {

// frames samples of a device half (from its first frame) into dst, stride
// floats apart.
using InputConversion = void (*)(const uint8_t* src, float* dst, int32_t dstStride,
                                 int32_t frames) noexcept VANTOR_NONBLOCKING;
// frames floats, stride apart, into the device half at dst.
using OutputConversion = void (*)(const float* src, int32_t srcStride, uint8_t* dst,
                                  int32_t frames) noexcept VANTOR_NONBLOCKING;

struct SampleFormat {
    int32_t bytes;           // per sample; 0 for an unknown type
    InputConversion input;   // null: none
    OutputConversion output; // null: none
};

// The conversions of an ASIO sample type.
SampleFormat sampleFormat(platform::asio::ASIOSampleType type) noexcept VANTOR_NONBLOCKING;

// The scalar path of an output type that has a vector path (benchmarks and
// tests compare both); null for the others.
OutputConversion scalarOutputConversion(platform::asio::ASIOSampleType type) noexcept;

} // namespace engine::asio
