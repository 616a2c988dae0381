// Lookup in a map of pointers: the mapped pointer, or null.
#pragma once

namespace ostrel::core::detail {

template <typename Map>
typename Map::mapped_type findIn(const Map& map, const typename Map::key_type& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

} // namespace ostrel::core::detail
