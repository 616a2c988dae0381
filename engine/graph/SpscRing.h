// A bounded ring between one producer thread and one consumer thread, for
// trivially copyable items, with every slot reserved when it is made.
//
// Positions are 32-bit counters that run free and wrap; the slot of position
// p is p & (capacity - 1). The ring is empty when the two are equal and full
// when they are capacity apart, so all capacity slots are usable and a full
// ring is never taken for an empty one. The producer writes the slot before
// it publishes its position (release); the consumer reads it only after it
// has seen that position (acquire), and hands the slot back the same way.
// Neither side waits: tryPush answers false on a full ring, tryPop on an
// empty one, and nothing queued is ever overwritten.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace engine {

template <typename T>
class SpscRing : public base::core::NonCopyable, public base::core::NonMovable {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr uint32_t kMaximumCapacity = 1u << 30;

    // capacity rounded up to a power of two (1 at least, kMaximumCapacity at
    // most). Before either side uses the ring.
    explicit SpscRing(uint32_t capacity) : mCapacity(roundedCapacity(capacity)), mSlots(new T[mCapacity]()) {}

    // Producer only.
    [[nodiscard]] bool tryPush(const T& item) noexcept VANTOR_NONBLOCKING
    {
        const uint32_t write = mWrite.load(std::memory_order_relaxed);
        if (write - mRead.load(std::memory_order_acquire) == mCapacity)
            return false;
        mSlots[write & (mCapacity - 1)] = item;
        mWrite.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer only.
    [[nodiscard]] bool tryPop(T& item) noexcept VANTOR_NONBLOCKING
    {
        const uint32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        item = mSlots[read & (mCapacity - 1)];
        mRead.store(read + 1, std::memory_order_release);
        return true;
    }

    // How many items the consumer can pop now: those the producer pushed
    // before this call. Consumer only.
    uint32_t readable() const noexcept VANTOR_NONBLOCKING
    {
        return mWrite.load(std::memory_order_acquire) - mRead.load(std::memory_order_relaxed);
    }

    // A snapshot; either side may change it at once. Any thread.
    uint32_t size() const noexcept VANTOR_NONBLOCKING
    {
        const uint32_t read = mRead.load(std::memory_order_acquire);
        return mWrite.load(std::memory_order_acquire) - read;
    }
    uint32_t capacity() const noexcept VANTOR_NONBLOCKING { return mCapacity; }

private:
    static constexpr uint32_t roundedCapacity(uint32_t capacity)
    {
        return std::bit_ceil(capacity == 0 ? 1u : (capacity > kMaximumCapacity ? kMaximumCapacity : capacity));
    }

    const uint32_t mCapacity;
    const std::unique_ptr<T[]> mSlots;
    alignas(64) std::atomic<uint32_t> mRead{0};
    alignas(64) std::atomic<uint32_t> mWrite{0};
};

} // namespace engine
