// The int32 markers of the compact binary encoding, put where an object may
// stand. Any other value is the class id of an inline object, so class ids 0
// to 4 never denote a class on the wire: a class with id 0 is written by name.
#pragma once

#include <cstdint>

namespace ostrel::core::compact_binary {

inline constexpr int32_t NULL_MARKER = 0;
// Followed by the int32 write id of an object written earlier.
inline constexpr int32_t BACK_REFERENCE_MARKER = 1;
// Followed by the String reference text.
inline constexpr int32_t EXTERNAL_REFERENCE_MARKER = 2;
inline constexpr int32_t END_OF_LIST_MARKER = 3;
// Followed by the String qualified class name, then the object's body.
inline constexpr int32_t CLASS_BY_NAME_MARKER = 4;

} // namespace ostrel::core::compact_binary
