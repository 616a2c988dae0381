// 16-byte identifiers with the text form 8-4-4-4-12 in lower-case hex.
#pragma once

#include "base/core/text/String.h"

#include <array>
#include <cstdint>

namespace base::core {

class UUID {
public:
    // All zero bytes.
    constexpr UUID() noexcept = default;
    explicit constexpr UUID(const std::array<uint8_t, 16>& bytes) noexcept : mBytes(bytes) {}
    explicit UUID(const uint8_t bytes[16]) noexcept;

    // A random (version 4) UUID from the kernel's generator.
    static UUID random();
    // Sixteen bytes from the kernel's generator, without version or variant
    // marks (callers that place marks of their own start here).
    static UUID randomBytes();
    // Raises InvalidUUIDException carrying the text unless it is exactly the
    // 36-character form; upper-case digits are accepted.
    static UUID fromString(const String& text);
    String toString() const;

    const std::array<uint8_t, 16>& bytes() const noexcept { return mBytes; }
    std::array<uint8_t, 16>& bytes() noexcept { return mBytes; }
    bool isNull() const noexcept;

    friend bool operator==(const UUID&, const UUID&) noexcept = default;
    friend auto operator<=>(const UUID&, const UUID&) noexcept = default;

private:
    std::array<uint8_t, 16> mBytes{};
};

} // namespace base::core
