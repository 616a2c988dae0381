/*
 * Filters 8-bit images with a 16-bit kernel and moves a rectangle of 4-byte pixels within a
 * bitmap. Each operation has a check that returns an error text, or null when the sizes fit the
 * buffers. The operations test no capacities themselves, so the matching check must pass first
 * with the same values. Sizes and offsets are computed in 64 bits, and source and destination may
 * overlap in both operations.
 */
#include "ui/raster-core/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui::raster_core {

namespace {

constexpr int64_t kPixelBytes = 4;

// int(v) as the x86 conversion gives it: NaN and values out of range give INT32_MIN.
int32_t truncateToInt32(float v)
{
    // Written as a negated range test so that NaN, which fails every comparison, also ends up
    // here. The upper bound is exclusive because 2147483647 has no exact float.
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Scales the sum to 0..1, applies gamma and cuts to a byte. With a scale of 16, a sum of 2040
// gives 0.5 and so 127; a gamma of 2 makes it 0.25 and so 63.
uint8_t normalised(int32_t sum, float scale, float gamma)
{
    float v = static_cast<float>(sum) * (1.0f / 255.0f) / scale;
    // Limiting before the power keeps its base from being negative, which would give NaN for a
    // fractional gamma.
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    if (gamma != 1.0f)
        v = std::pow(v, gamma);
    return static_cast<uint8_t>(std::clamp(truncateToInt32(v * 255.0f), 0, 255));
}

uint8_t absolute(int32_t sum, int32_t shift)
{
    // The shift comes before the absolute value and rounds down: with a shift of 1, -5 gives -3
    // and so 3, while 5 gives 2. The 64-bit type is needed because -2147483648 has no positive
    // 32-bit counterpart.
    const int64_t v = std::abs(static_cast<int64_t>(sum >> shift));
    return static_cast<uint8_t>(std::min<int64_t>(v, 255));
}

// The ranges are half open, so blocks that merely touch do not overlap. Integers are compared
// because ordering pointers into different arrays is not specified.
bool overlaps(const uint8_t* a, const uint8_t* b, int64_t bytes)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const auto n = static_cast<uintptr_t>(bytes);
    return x < y + n && y < x + n;
}

} // namespace

const char* checkConvolution(const Convolution& c, int64_t dstCapacity, int64_t srcCapacity, int64_t kernelLength)
{
    if (c.width < 0 || c.height < 0 || c.stride < c.width)
        return "convolute: the image size or row stride is invalid";
    if (c.kernelWidth < 0 || c.kernelHeight < 0)
        return "convolute: the kernel size is invalid";
    if (c.shift < 0 || c.shift > 31)
        return "convolute: the shift must lie in 0..31";
    // A 32-bit product could wrap: 65536 x 65536 would become 0 and let any buffer through.
    const int64_t bytes = int64_t{c.stride} * c.height;
    if (dstCapacity < bytes || srcCapacity < bytes)
        return "convolute: a buffer is smaller than stride x height";
    if (kernelLength < int64_t{c.kernelWidth} * c.kernelHeight)
        return "convolute: the kernel is shorter than kernelWidth x kernelHeight";
    return nullptr;
}

// Kernel taps that fall outside the image add nothing, so edges behave as if surrounded by zeros.
// A mode other than 0 and 1 leaves the destination untouched.
void convolute(uint8_t* dst, const uint8_t* src, const int16_t* kernel, const Convolution& c)
{
    if ((c.mode != 0 && c.mode != 1) || c.width == 0 || c.height == 0)
        return;
    const int64_t imageBytes = int64_t{c.stride} * c.height;
    std::vector<uint8_t> sourceCopy;
    // Finished rows would otherwise be read again as source for the rows below them.
    if (overlaps(dst, src, imageBytes)) {
        sourceCopy.assign(src, src + imageBytes);
        src = sourceCopy.data();
    }
    const int64_t width = c.width;
    const float scale = std::ldexp(1.0f, c.shift);
    // One destination row at a time: every kernel tap adds its weighted
    // source row segment to the row's sums, a loop without bounds tests that
    // vectorises. The sums wrap (unsigned), which equals the wrapped 32-bit
    // sum in any order of the terms.
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int64_t y = 0; y < c.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int64_t r = 0; r < c.kernelHeight; ++r) {
            // The kernel is applied unflipped, with its centre on the current row. With centerY 1,
            // row 0 of the image has no source for kernel row 0 (sy = -1) and skips it.
            const int64_t sy = y - c.centerY + r;
            if (sy < 0 || sy >= c.height)
                continue;
            const uint8_t* row = src + sy * c.stride;
            for (int64_t col = 0; col < c.kernelWidth; ++col) {
                // A negative weight becomes its value modulo 2^32, so -1 is 4294967295; products
                // and sums keep the same low 32 bits as signed arithmetic.
                const auto weight = static_cast<uint32_t>(int32_t{kernel[r * c.kernelWidth + col]});
                if (weight == 0)
                    continue;
                const int64_t offset = col - c.centerX;
                // Limits x so that x + offset stays within 0..width - 1. For a width of 10, offset
                // -1 gives x from 1 to 9 and offset 2 gives x from 0 to 7.
                const int64_t begin = std::max<int64_t>(0, -offset);
                const int64_t end = std::min<int64_t>(width, width - offset);
                if (begin >= end)
                    continue;
                uint32_t* out = sums.data() + begin;
                const uint8_t* in = row + begin + offset;
                const int64_t n = end - begin;
                for (int64_t x = 0; x < n; ++x)
                    out[x] += weight * in[x];
            }
        }
        // Only width bytes are written; the padding up to the stride keeps its contents.
        uint8_t* outRow = dst + y * c.stride;
        if (c.mode == 0) {
            for (int64_t x = 0; x < width; ++x)
                outRow[x] = normalised(static_cast<int32_t>(sums[static_cast<size_t>(x)]), scale, c.gamma);
        } else {
            for (int64_t x = 0; x < width; ++x)
                outRow[x] = absolute(static_cast<int32_t>(sums[static_cast<size_t>(x)]), c.shift);
        }
    }
}

const char* checkShiftArea(int32_t width, int32_t height, int32_t stride, int32_t rowCount, int64_t capacity)
{
    if (width < 0 || height < 0 || stride < width || rowCount < height)
        return "shiftArea: the area does not lie within the bitmap";
    // The capacity is divided instead of the product being multiplied by 4, which could exceed 64
    // bits for the largest sizes.
    if (capacity / kPixelBytes < int64_t{stride} * rowCount)
        return "shiftArea: the buffer is smaller than stride x rowCount pixels";
    return nullptr;
}

namespace {

// One row's move by dx pixels (overlap-safe).
void shiftRow(uint8_t* to, const uint8_t* from, int64_t dx, int64_t width, int64_t stride)
{
    // A move to the right may run past the width but stops at the stride, before the next row:
    // width 10, stride 12 and dx 3 move 9 pixels. A move to the left drops the first -dx pixels,
    // so width 10 and dx -3 move 7. A dx of 0 takes the second branch and moves the full width.
    if (dx > 0) {
        const int64_t n = std::min(width, stride - dx);
        if (n > 0)
            std::memmove(to + dx * kPixelBytes, from, static_cast<size_t>(n * kPixelBytes));
    } else {
        const int64_t n = width + dx;
        if (n > 0)
            std::memmove(to, from - dx * kPixelBytes, static_cast<size_t>(n * kPixelBytes));
    }
}

} // namespace

// Moves the rectangle at the bitmap's top left corner. Pixels that it leaves behind and nothing
// overwrites keep their old values.
void shiftArea(uint8_t* pixels, int32_t dx32, int32_t dy32, int32_t width, int32_t height, int32_t stride,
               int32_t rowCount)
{
    const int64_t dx = dx32;
    const int64_t dy = dy32;
    const int64_t rowBytes = int64_t{stride} * kPixelBytes;
    auto row = [&](int64_t r) { return pixels + r * rowBytes; };
    if (dy == 0) {
        for (int64_t r = 0; r < height; ++r)
            shiftRow(row(r), row(r), dx, width, stride);
        return;
    }
    // Rows without padding lie back to back, so one memmove can carry them all and handles the
    // overlap itself.
    if (dx == 0 && width == stride) {
        const int64_t rows = dy > 0 ? std::min<int64_t>(height, rowCount - dy) : height + dy;
        if (rows > 0)
            std::memmove(dy > 0 ? row(dy) : row(0), dy > 0 ? row(0) : row(-dy), static_cast<size_t>(rows * rowBytes));
        return;
    }
    const int64_t rows = std::min<int64_t>(height, rowCount - std::abs(dy));
    if (dy > 0) {
        // Moving down starts with the last row. With dy 1, starting at the top would overwrite row
        // 1 before it was read and spread row 0 over everything below.
        for (int64_t r = rows - 1; r >= 0; --r)
            shiftRow(row(r + dy), row(r), dx, width, stride);
    } else {
        // Moving up starts at the top for the same reason: each row is read before a later step
        // writes over it.
        for (int64_t r = 0; r < rows; ++r)
            shiftRow(row(r), row(r - dy), dx, width, stride);
    }
}

} // namespace ui::raster_core
