// Small ownership utilities: 64-byte aligned allocation, a spin lock, a slot
// for interfaces released through Release(), and a String with a cached
// UTF-16 copy.
#pragma once

#include "base/core/text/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace base::core {

// Classes that need cache-line alignment derive from this; allocation failure
// throws std::bad_alloc.
template <size_t Alignment>
class AlignedClass {
public:
    static void* operator new(size_t size) { return ::operator new (size, std::align_val_t{Alignment}); }
    static void operator delete(void* p) noexcept { ::operator delete (p, std::align_val_t{Alignment}); }
    static void* operator new[](size_t size) { return ::operator new[](size, std::align_val_t{Alignment}); }
    static void operator delete[](void* p) noexcept { ::operator delete[](p, std::align_val_t{Alignment}); }
};

// Owns one block of 64-byte aligned memory.
class AlignedPtr {
public:
    AlignedPtr() noexcept = default;
    explicit AlignedPtr(size_t bytes) : mBlock(::operator new (bytes, std::align_val_t{64})) {}
    ~AlignedPtr() { reset(); }
    AlignedPtr(AlignedPtr&& other) noexcept : mBlock(std::exchange(other.mBlock, nullptr)) {}
    AlignedPtr& operator=(AlignedPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            mBlock = std::exchange(other.mBlock, nullptr);
        }
        return *this;
    }
    AlignedPtr(const AlignedPtr&) = delete;
    AlignedPtr& operator=(const AlignedPtr&) = delete;

    void reset() noexcept
    {
        if (void* p = std::exchange(mBlock, nullptr))
            ::operator delete (p, std::align_val_t{64});
    }
    void* get() const noexcept { return mBlock; }

private:
    void* mBlock = nullptr;
};

inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Test-and-set with exponential back-off (pause n times, n doubling up to the limit).
class SpinLock {
public:
    explicit constexpr SpinLock(uint32_t backOffLimit = 16) noexcept : mBackOffLimit(backOffLimit) {}

    void lock() noexcept
    {
        uint32_t n = 1;
        for (;;) {
            uint32_t expected = 0;
            if (mState.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            for (uint32_t i = 0; i < n; ++i)
                cpuPause();
            if (n < mBackOffLimit)
                n = n * 2 < mBackOffLimit ? n * 2 : mBackOffLimit;
        }
    }
    bool tryLock() noexcept
    {
        uint32_t expected = 0;
        return mState.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() noexcept { mState.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> mState{0};
    uint32_t mBackOffLimit;
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) noexcept : mLock(lock) { mLock.lock(); }
    ~SpinLockGuard() { mLock.unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& mLock;
};

// A slot for an interface pointer released through Release().
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T* p) noexcept : mPtr(p) {}
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            mPtr = std::exchange(other.mPtr, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    // The slot is null before Release runs.
    void reset() noexcept
    {
        if (T* p = std::exchange(mPtr, nullptr))
            p->Release();
    }
    // For out-parameters of factory functions: empties the slot first.
    T** put() noexcept
    {
        reset();
        return &mPtr;
    }
    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

private:
    T* mPtr = nullptr;
};

// A String with a cached UTF-16 copy for calls that take 16-bit text.
class WideString {
public:
    WideString() = default;
    explicit WideString(const String& text) : mText(text), mWide(text.toWideString()) {}
    const String& string() const noexcept { return mText; }
    const char16_t* c_str() const noexcept { return mWide.c_str(); }
    const std::u16string& wide() const noexcept { return mWide; }

private:
    String mText;
    std::u16string mWide;
};

} // namespace base::core
