// An array that grows by chunks of N elements and never moves one: the
// first chunk is embedded in the owner, further chunks are allocated on
// demand and kept until the array is destroyed.
//
// One thread grows the array (ensureSize); others may look up elements that
// existed before they learnt the size (through a release/acquire pair of
// their own, such as a published count), since growing only appends a link
// at the end of the chain.
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace engine {

template <typename T, int32_t N>
class GrowableChunkedArray {
public:
    static_assert(N > 0);

    GrowableChunkedArray() = default;
    GrowableChunkedArray(const GrowableChunkedArray&) = delete;
    GrowableChunkedArray& operator=(const GrowableChunkedArray&) = delete;

    // Releases the chain from the last chunk back to the first.
    ~GrowableChunkedArray()
    {
        Chunk* reversed = nullptr;
        for (Chunk* c = mFirst.next.load(std::memory_order_relaxed); c != nullptr;) {
            Chunk* next = c->next.load(std::memory_order_relaxed);
            c->next.store(reversed, std::memory_order_relaxed);
            reversed = c;
            c = next;
        }
        while (reversed != nullptr) {
            Chunk* next = reversed->next.load(std::memory_order_relaxed);
            delete reversed;
            reversed = next;
        }
    }

    // Elements that exist (a multiple of N).
    int32_t capacity() const noexcept { return mCapacity; }

    // Appends chunks until n elements exist; std::bad_alloc.
    void ensureSize(int32_t n)
    {
        while (mCapacity < n) {
            auto* chunk = new Chunk;
            chunk->base = mCapacity;
            mLast->next.store(chunk, std::memory_order_release);
            mLast = chunk;
            mCapacity += N;
        }
    }

    // Element i; std::out_of_range "GrowableChunkedArray get out of range"
    // when its chunk is missing.
    T& get(int32_t i)
    {
        if (T* element = find(i))
            return *element;
        throw std::out_of_range("GrowableChunkedArray get out of range");
    }

    // Element i, or null when its chunk is missing. Any thread.
    T* find(int32_t i) noexcept VANTOR_NONBLOCKING
    {
        if (i < 0)
            return nullptr;
        Chunk* chunk = &mFirst;
        for (int32_t links = i / N; links > 0 && chunk != nullptr; --links)
            chunk = chunk->next.load(std::memory_order_acquire);
        return chunk != nullptr ? &chunk->items[i % N] : nullptr;
    }

private:
    struct Chunk {
        T items[N];
        int32_t base = 0;
        std::atomic<Chunk*> next{nullptr};
    };

    Chunk mFirst;
    Chunk* mLast = &mFirst;
    int32_t mCapacity = N;
};

} // namespace engine
