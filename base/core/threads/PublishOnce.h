// A value made by its first user and kept in an atomic slot, for any thread.
#pragma once

#include <atomic>
#include <memory>

namespace base::core {

// The value published in slot, else the one make() answers, published. Two
// threads may both make one: the first published stays, the other is freed.
// The slot's owner frees what it holds.
template <typename T, typename Make>
const T* publishOnce(std::atomic<const T*>& slot, Make make)
{
    if (const T* value = slot.load(std::memory_order_acquire))
        return value;
    std::unique_ptr<T> made = make();
    const T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        return made.release();
    return expected;
}

} // namespace base::core
