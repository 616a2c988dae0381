// The floating-point mode of threads that run audio code: flush-to-zero,
// denormals-are-zero, all exceptions masked, round to nearest. The mode is per
// thread; set it on entry of every such thread.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace base::core {

// MXCSR: flush-to-zero 0x8000, denormals-are-zero 0x0040, the six exception
// masks 0x1F80; the rounding field is 0x6000.
inline constexpr uint32_t kAudioFloatModeBits = 0x9FC0;
inline constexpr uint32_t kFloatRoundingBits = 0x6000;

// The calling thread's MXCSR, and setting it (0 and nothing elsewhere).
inline uint32_t readFloatMode() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

inline void writeFloatMode([[maybe_unused]] uint32_t mode) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(mode);
#endif
}

// Sets the audio mode for its scope and restores the previous one.
class ScopedAudioFloatMode {
public:
    ScopedAudioFloatMode() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        mSaved = _mm_getcsr();
        _mm_setcsr((mSaved | kAudioFloatModeBits) & ~kFloatRoundingBits);
#endif
    }
    ~ScopedAudioFloatMode()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(mSaved);
#endif
    }
    ScopedAudioFloatMode(const ScopedAudioFloatMode&) = delete;
    ScopedAudioFloatMode& operator=(const ScopedAudioFloatMode&) = delete;

private:
    uint32_t mSaved = 0;
};

} // namespace base::core
