// Sample work the user interface hands to native code: waveform overviews
// and conversions of stored sample formats to 16-bit values.
//
// Pure functions on caller memory: any thread. Sources are little-endian
// bytes at any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui::core_platform {

// binCount (min, max) pairs into out (2 * binCount floats). Positions run in
// 16.16 fixed point from start by step; bin i covers the samples from the
// previous position to the new one, both ends included (neighbouring bins
// share a sample), clipped to the samples. min and max start at 0, so an
// empty bin gives (0, 0).
void waveformMinMaxPairs(const float* samples, int64_t sampleCount, int32_t binCount, double start, double step,
                         float* out);

enum class SampleFormat { I8, I16LE, I24LE, I32LE, F32LE };

// Bytes of one stored sample.
int32_t bytesPerSample(SampleFormat format);

// count samples to 16 bits: unsigned 8-bit v as v * 256 - 32768; 16-bit as
// they are; 24 and 32-bit by their upper 16 bits; floats as x * 32768
// truncated toward zero and clamped (not a number gives -32768).
void convertToShort(SampleFormat format, const uint8_t* source, int16_t* target, size_t count);

} // namespace ui::core_platform
