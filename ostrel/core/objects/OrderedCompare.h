// How the generated applies of real-valued attributes tell a new value from
// the stored one: ordered, so that a value differs only when it is less or
// greater than the other. A NaN on either side therefore changes nothing,
// and -0.0 equals 0.0. Arrays differ in their length or in an element that
// differs so. Pure functions: any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <vector>

namespace ostrel::core {

template <std::floating_point T>
constexpr bool differsOrdered(T stored, T value)
{
    return value < stored || value > stored;
}

template <std::floating_point T>
bool differsOrdered(const std::vector<T>& stored, const std::vector<T>& value)
{
    if (stored.size() != value.size())
        return true;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (differsOrdered(stored[i], value[i]))
            return true;
    }
    return false;
}

} // namespace ostrel::core
