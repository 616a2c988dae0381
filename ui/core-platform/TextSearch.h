// Byte-level search and comparison on UTF-8 text, for the user interface's
// filters and sorted lists. Bytes are compared as they are: nothing is
// decoded, so case variants are whatever bytes the caller supplies.
//
// A SearchTerm is built once and then only read: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui::core_platform {

struct SearchTerm {
    static constexpr size_t MAX_LENGTH = 1024;

    // The term's bytes (cut to MAX_LENGTH) and two case variants of it, each
    // read as n bytes (missing bytes of a shorter variant count as 0).
    SearchTerm(std::string_view term, std::string_view firstVariant, std::string_view secondVariant);

    // Whether the term's bytes occur in the data. An empty term occurs nowhere.
    bool isContainedIn(const uint8_t* data, int64_t length) const;
    // The same, each byte matching either variant's byte at that place.
    bool isContainedInIgnoreCase(const uint8_t* data, int64_t length) const;
    // The variants matched at a word start only: where the byte class
    // (upper-case letter, lower-case letter, digit, other) changes, except a
    // lower-case letter after an upper-case one ("fooBar" has a word at
    // "Bar", "MIDIPort" none at "Port").
    bool isContainedAsWordIn(const uint8_t* data, int64_t length) const;

    size_t length = 0;
    // Each array holds MAX_LENGTH bytes and a terminating 0.
    uint8_t reversed[MAX_LENGTH + 1] = {};
    uint8_t firstReversed[MAX_LENGTH + 1] = {};
    uint8_t secondReversed[MAX_LENGTH + 1] = {};
    uint8_t first[MAX_LENGTH + 1] = {};
    uint8_t second[MAX_LENGTH + 1] = {};
};

// The first differing byte pair as the difference of the two bytes taken as
// signed 8-bit values, else lengthA - lengthB.
int32_t compareUtf8(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB);
// The same, but a differing pair is first mapped with the C library's
// toupper (bytes taken as unsigned char); pairs that still differ give
// tolower(upper a) - tolower(upper b).
int32_t compareUtf8IgnoreCase(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB);

} // namespace ui::core_platform
