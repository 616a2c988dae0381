// Storage for process-wide objects that are never destroyed.
//
// The object is built in place (at compile time when its constructor allows
// constinit) and its destructor never runs, so code that still uses it from
// other static destructors at exit finds it intact.
#pragma once

#include <utility>

namespace ostrel::core {

template <typename T>
union Immortal {
    template <typename... Args>
    constexpr explicit Immortal(Args&&... args) : mValue(std::forward<Args>(args)...)
    {
    }
    ~Immortal() {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    constexpr T* get() noexcept { return &mValue; }
    constexpr const T* get() const noexcept { return &mValue; }

    T mValue;
};

} // namespace ostrel::core
