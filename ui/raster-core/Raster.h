// Pixel routines on caller memory: the convolution of an 8-bit image with a
// 16-bit integer kernel, and the in-place shift of an area of 32-bit pixels.
//
// Both touch only the memory they are given and keep no state: any thread.
// The check functions say whether the memory holds what the parameters
// describe; the routines themselves rely on that.
#pragma once

#include <cstdint>

namespace ui::raster_core {

struct Convolution {
    int32_t width = 0;
    int32_t height = 0;
    // Bytes per row of both images.
    int32_t stride = 0;
    int32_t kernelWidth = 0;
    int32_t kernelHeight = 0;
    int32_t shift = 0;
    // 0: normalised with gamma; 1: absolute value; any other mode writes nothing.
    int32_t mode = 0;
    int32_t centerX = 0;
    int32_t centerY = 0;
    float gamma = 1.0f;
};

// Null when the images of the given byte capacities and a kernel of
// kernelLength values fit the parameters, else the reason.
const char* checkConvolution(const Convolution& c, int64_t dstCapacity, int64_t srcCapacity, int64_t kernelLength);

// dst(x, y) from the sum of kernel[r * kernelWidth + col] * src(x - centerX + col,
// y - centerY + r) over the kernel, the image counting as 0 outside its
// bounds. The sum wraps as a 32-bit integer. Mode 0: v = sum / 255 / 2^shift
// clamped to [0, 1], raised to gamma unless gamma is 1, dst = v * 255
// truncated. Mode 1: |sum >> shift| capped at 255. When the two images
// overlap, the source is read as it was before the call.
void convolute(uint8_t* dst, const uint8_t* src, const int16_t* kernel, const Convolution& c);

// Null when a buffer of the given byte capacity holds rowCount rows of
// stride 32-bit pixels and the area (width x height) lies within them.
const char* checkShiftArea(int32_t width, int32_t height, int32_t stride, int32_t rowCount, int64_t capacity);

// Moves the area of the first width columns and height rows by (dx, dy)
// pixels within the bitmap: rows move as whole blocks or row by row, each in
// an order that reads every row before it is overwritten. Columns: n =
// min(width, stride - dx) pixels go right when dx > 0, n = width + dx go left
// otherwise. Rows: whole-row areas (dx = 0, width = stride) move min(height,
// rowCount - dy) rows down or height + dy rows up; others move min(height,
// rowCount - |dy|) rows either way (pulling in rows from below the area when
// moving up).
void shiftArea(uint8_t* pixels, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t stride,
               int32_t rowCount);

} // namespace ui::raster_core
