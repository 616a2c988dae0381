// What the atom test bench offers of the system around the engine: a
// floating-point mode scope, a fake shared-memory slot and the audio-thread
// allocation counter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace atom_bench {

// Flush-to-zero and denormals-are-zero on for the calling thread while the
// scope lives, as the engine sets them on its audio threads; the previous
// mode comes back at the end.
class FtzDazScope {
public:
    FtzDazScope() noexcept;
    ~FtzDazScope();
    FtzDazScope(const FtzDazScope&) = delete;
    FtzDazScope& operator=(const FtzDazScope&) = delete;

    // Whether both flags are set on the calling thread.
    static bool active() noexcept;

private:
    uint32_t mSaved;
};

// A zeroed, 64-byte aligned block standing for a shared-memory record that
// an atom publishes into; read back by byte offsets with atomic loads, as
// the reading process does.
class FakeSharedSlot {
public:
    explicit FakeSharedSlot(size_t bytes);

    std::byte* data() noexcept { return mBytes.get(); }
    size_t size() const noexcept { return mSize; }

    // The value at a byte offset (aligned for T), loaded with acquire order.
    template <typename T>
    T load(size_t offset) const
    {
        static_assert(std::atomic_ref<T>::is_always_lock_free);
        T& cell = *reinterpret_cast<T*>(mBytes.get() + offset);
        return std::atomic_ref<T>(cell).load(std::memory_order_acquire);
    }

private:
    struct Free {
        void operator()(std::byte* p) const noexcept { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::unique_ptr<std::byte[], Free> mBytes;
    size_t mSize;
};

} // namespace atom_bench

// The audio-thread allocation counter of the real-time rules:
// realtime_kit::RealtimeScope in testing/realtime/RealtimeKit.h. Only the
// real-time test programs link the kit; include it there.
