/*
 * Allocates and zeroes the array's storage, padding included.
 */
#include "engine/dsp/AlignedFloatArray.h"

#include <cstring>

namespace engine {

AlignedFloatArray::AlignedFloatArray(size_t n) : mSize(n)
{
    // Keeps the rounding and byte count below from wrapping; n = 9 takes 64 bytes.
    if (n > SIZE_MAX / sizeof(float) - 8)
        throw std::bad_alloc();
    const size_t rounded = (n + 7) & ~size_t(7);
    const size_t bytes = (rounded == 0 ? 8 : rounded) * sizeof(float);
    mData.reset(static_cast<float*>(allocateAligned32(bytes)));
    std::memset(mData.get(), 0, bytes);
}

} // namespace engine
