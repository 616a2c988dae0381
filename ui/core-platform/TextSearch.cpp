/*
 * Searches and orders raw bytes without decoding them. The SearchTerm constructor stores the term
 * and its variants in fixed arrays, and the searches then only read these: the two substring
 * searches share one backward scan over the reversed arrays, while the word search walks the
 * forward ones. The comparisons are independent of SearchTerm and return a signed difference for
 * sorting.
 */
#include "ui/core-platform/TextSearch.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ui::core_platform {

namespace {

// Writes exactly n bytes in both directions, cutting a longer input and padding a shorter one with
// 0. forward may be null, as for the plain term, which is only ever matched in reverse.
void fill(uint8_t* forward, uint8_t* backward, std::string_view bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
        if (forward)
            forward[i] = b;
        backward[n - 1 - i] = b;
    }
}

// Upper-case letters 3, lower-case 2, digits 1, everything else 0.
int byteClass(uint8_t b)
{
    if (b >= 'A' && b <= 'Z')
        return 3;
    if (b >= 'a' && b <= 'z')
        return 2;
    if (b >= '0' && b <= '9')
        return 1;
    return 0;
}

} // namespace

SearchTerm::SearchTerm(std::string_view term, std::string_view firstVariant, std::string_view secondVariant)
    : length(std::min(term.size(), MAX_LENGTH))
{
    fill(nullptr, reversed, term, length);
    fill(first, firstReversed, firstVariant, length);
    fill(second, secondReversed, secondVariant, length);
}

namespace {

// Every end position whose byte matches the term's last byte, then the rest
// backwards; matches(k, b): whether data byte b may stand k bytes from the end.
template <typename Matches>
bool scanBackwards(int64_t n, const uint8_t* data, int64_t dataLength, Matches matches)
{
    // Past this check 1 <= n <= dataLength, so data[end - k] below stays inside the data: end
    // starts at n - 1 and k stays under n.
    if (n == 0 || n > dataLength)
        return false;
    for (int64_t end = n - 1; end < dataLength; ++end) {
        if (!matches(0, data[end]))
            continue;
        int64_t k = 1;
        while (k < n && matches(k, data[end - k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace

bool SearchTerm::isContainedIn(const uint8_t* data, int64_t dataLength) const
{
    return scanBackwards(static_cast<int64_t>(length), data, dataLength,
                         [this](int64_t k, uint8_t b) { return reversed[k] == b; });
}

bool SearchTerm::isContainedInIgnoreCase(const uint8_t* data, int64_t dataLength) const
{
    return scanBackwards(static_cast<int64_t>(length), data, dataLength,
                         [this](int64_t k, uint8_t b) { return firstReversed[k] == b || secondReversed[k] == b; });
}

bool SearchTerm::isContainedAsWordIn(const uint8_t* data, int64_t dataLength) const
{
    const auto n = static_cast<int64_t>(length);
    if (n == 0 || n > dataLength)
        return false;
    // No byte class is -1, so position 0 counts as a word start.
    int previous = -1;
    for (int64_t start = 0; start <= dataLength - n; ++start) {
        const int current = byteClass(data[start]);
        // In "Foo2bar" words start at F, 2 and b. Bytes of 0x80 and above are class 0, so a letter
        // after one starts a word too. Only the start is tested: "foo" is also found in "food".
        const bool wordStart = current != previous && !(current == 2 && previous == 3);
        previous = current;
        if (!wordStart)
            continue;
        int64_t k = 0;
        while (k < n && (data[start + k] == first[k] || data[start + k] == second[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

int32_t compareUtf8(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB)
{
    lengthA = std::max(lengthA, 0);
    lengthB = std::max(lengthB, 0);
    const int32_t n = std::min(lengthA, lengthB);
    for (int32_t k = 0; k < n; ++k) {
        // The signed view puts non-ASCII bytes before ASCII ones: 0xC3 counts as -61, so against
        // 'a' (97) the result is -158.
        if (a[k] != b[k])
            return static_cast<signed char>(a[k]) - static_cast<signed char>(b[k]);
    }
    return lengthA - lengthB;
}

int32_t compareUtf8IgnoreCase(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB)
{
    lengthA = std::max(lengthA, 0);
    lengthB = std::max(lengthB, 0);
    const int32_t n = std::min(lengthA, lengthB);
    for (int32_t k = 0; k < n; ++k) {
        if (a[k] == b[k])
            continue;
        // Bytes as unsigned char: the C library's mappings are defined for
        // them, and its table gives a signed byte its unsigned value anyway.
        const int upperA = std::toupper(a[k]);
        const int upperB = std::toupper(b[k]);
        // Going back to lower case decides where the characters between 'Z' and 'a' sort: '_'
        // against 'a' gives 95 - 97 = -2, while the upper-case values would give 95 - 65 = 30.
        if (upperA != upperB)
            return std::tolower(upperA) - std::tolower(upperB);
    }
    return lengthA - lengthB;
}

} // namespace ui::core_platform
