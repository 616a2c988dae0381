// Sample format codes of the sample files and the conversions between file
// bytes and floats.
//
// Decoding (file to float):      Encoding (float to file, rounded to nearest even):
//   0  8-bit  (byte - 128) / 128    round(x * 128) + 128 held to 0..255; NaN gives 0
//   1  16-bit int16 * 2^-15         round(x * 32768) held to -32768..32767; NaN gives -32768
//   2  24-bit int24 * 2^-23         round(x * 8388608) held to -8388608..8388607; NaN gives -8388608
//   3  32-bit int32 * 2^-31         x * 2^31: >= 2^31 gives INT32_MAX, <= -2^31 and NaN INT32_MIN
//   4  float  as stored             as stored
// Integers are little-endian; 8-bit samples are unsigned. The held ranges
// are applied before rounding, so every value, infinities and NaN included,
// has a defined code. Plain loops for any thread, the audio thread included
// (marked non-blocking).
#pragma once

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>

namespace engine {

enum SampleFormatCode : int32_t {
    SAMPLE_FORMAT_INT8 = 0,
    SAMPLE_FORMAT_INT16 = 1,
    SAMPLE_FORMAT_INT24 = 2,
    SAMPLE_FORMAT_INT32 = 3,
    SAMPLE_FORMAT_FLOAT32 = 4,
    SAMPLE_FORMAT_NONE = 5,
};

// 1, 2, 3, 4, 4 for the codes 0 to 4; 0 for every other code.
constexpr uint32_t bytesPerSample(int32_t format) noexcept
{
    switch (format) {
    case SAMPLE_FORMAT_INT8: return 1;
    case SAMPLE_FORMAT_INT16: return 2;
    case SAMPLE_FORMAT_INT24: return 3;
    case SAMPLE_FORMAT_INT32:
    case SAMPLE_FORMAT_FLOAT32: return 4;
    default: return 0;
    }
}

// Decodes frames of interleaved samples, frameStride bytes from one frame
// to the next (at least channels x bytes per sample), into out[c][0..frames)
// for every channel c. Answers false, writing nothing, for an unknown format.
bool decodeSamples(int32_t format, const uint8_t* bytes, size_t frameStride, uint32_t channels, float* const* out,
                   size_t frames) noexcept VANTOR_NONBLOCKING;

// Encodes frames of per-channel floats (in[c][0..frames)) into packed
// interleaved file samples. Answers false, writing nothing, for an unknown format.
bool encodePlanar(int32_t format, const float* const* in, uint32_t channels, size_t frames,
                  uint8_t* out) noexcept VANTOR_NONBLOCKING;

// Encodes count interleaved floats into as many file samples.
bool encodeInterleaved(int32_t format, const float* in, size_t count, uint8_t* out) noexcept VANTOR_NONBLOCKING;

} // namespace engine
