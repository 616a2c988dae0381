// 32-byte aligned storage for vectors and filter state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace engine {

inline constexpr std::align_val_t kVectorAlignment{32};

// Throws std::bad_alloc on failure. Release with freeAligned32.
inline void* allocateAligned32(size_t bytes) { return ::operator new(bytes, kVectorAlignment); }
inline void freeAligned32(void* p) noexcept { ::operator delete(p, kVectorAlignment); }

struct Aligned32Deleter {
    void operator()(void* p) const noexcept { freeAligned32(p); }
};

// An owned, zeroed, 32-byte aligned array of n floats; the allocation is
// rounded up to a multiple of 8 floats so that whole groups of 8 may be read
// and written past the end. Throws std::bad_alloc on failure.
class AlignedFloatArray {
public:
    AlignedFloatArray() noexcept = default;
    explicit AlignedFloatArray(size_t n);
    AlignedFloatArray(AlignedFloatArray&&) noexcept = default;
    AlignedFloatArray& operator=(AlignedFloatArray&&) noexcept = default;

    float* data() noexcept { return mData.get(); }
    const float* data() const noexcept { return mData.get(); }
    size_t size() const noexcept { return mSize; }
    float& operator[](size_t i) noexcept { return mData.get()[i]; }
    const float& operator[](size_t i) const noexcept { return mData.get()[i]; }

private:
    std::unique_ptr<float, Aligned32Deleter> mData;
    size_t mSize = 0;
};

} // namespace engine
