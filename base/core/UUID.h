// 16-byte identifiers with the text form 8-4-4-4-12 in lower-case hex.
#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace base::core {

class UUID {
public:
    // All zero bytes.
    UUID() = default;
    explicit UUID(const uint8_t bytes[16]);

    // A random (version 4) UUID from the kernel's generator.
    static UUID random();
    // Raises InvalidUUIDException ("Invalid UUID: " + text) unless the text
    // has 36 code points, '-' at 8, 13, 18 and 23 and hex digits elsewhere
    // (either case).
    static UUID fromString(const String& text);
    String toString() const;

    const uint8_t* bytes() const { return mBytes; }
    bool isNull() const;

    friend bool operator==(const UUID& a, const UUID& b);

private:
    uint8_t mBytes[16] = {};
};

} // namespace base::core
