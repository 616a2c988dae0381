/*
 * Creates, parses, prints and compares 16-byte identifiers. Random ones are filled from the kernel
 * and then stamped with version and variant bits, while parsed ones keep their bytes exactly as
 * written. The bytes are stored in text order, so fromString and toString reverse each other,
 * apart from upper-case digits coming back in lower case.
 */
#include "base/core/UUID.h"

#include "base/core/Exception.h"
#include "base/core/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace base::core {

namespace {
// Answers -1 for a character that is no hex digit, which fromString tests before it combines two
// digits.
int hexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}
} // namespace

UUID::UUID(const uint8_t bytes[16]) { std::memcpy(mBytes, bytes, sizeof(mBytes)); }

UUID UUID::random()
{
    UUID u;
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the first unfilled byte.
    while (got < sizeof(u.mBytes)) {
        const ssize_t n = getrandom(u.mBytes + got, sizeof(u.mBytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IOException(String("Could not create a random UUID: ") + getLastErrorMessage());
        }
        got += static_cast<size_t>(n);
    }
    // The low four bits stay random: 0xFF becomes 0x4F. In byte 8 the low six stay, so 0xFF
    // becomes 0xBF.
    u.mBytes[6] = static_cast<uint8_t>((u.mBytes[6] & 0x0F) | 0x40); // version 4
    u.mBytes[8] = static_cast<uint8_t>((u.mBytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

UUID UUID::fromString(const String& text)
{
    if (text.length() != 36)
        throw InvalidUUIDException(text);
    UUID u;
    int32_t byte = 0;
    for (int32_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != U'-')
                throw InvalidUUIDException(text);
            ++i;
            continue;
        }
        // The length check and the dash positions keep i + 1 at 35 or below. The 32 digits fill
        // exactly 16 bytes; "7f" gives 7 << 4 | 15 = 127.
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw InvalidUUIDException(text);
        u.mBytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return u;
}

String UUID::toString() const
{
    char text[40];
    const uint8_t* b = mBytes;
    std::snprintf(text, sizeof(text),
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return String(text);
}

bool UUID::isNull() const
{
    for (uint8_t b : mBytes) {
        if (b != 0)
            return false;
    }
    return true;
}

bool operator==(const UUID& a, const UUID& b) { return std::memcmp(a.mBytes, b.mBytes, sizeof(a.mBytes)) == 0; }

} // namespace base::core
