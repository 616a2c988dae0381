/*
 * Creates, parses and prints 16-byte UUIDs. random starts from randomBytes and overwrites the
 * version and variant bits, so a UUID from randomBytes itself carries no such marks. fromString
 * and toString share isDashPosition and so agree on the layout; upper-case digits are accepted but
 * printed in lower case.
 */
#include "base/core/system/UUID.h"

#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace base::core {

namespace {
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

bool isDashPosition(int32_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
} // namespace

UUID::UUID(const uint8_t bytes[16]) noexcept { std::memcpy(mBytes.data(), bytes, mBytes.size()); }

UUID UUID::random()
{
    UUID u = randomBytes();
    // Keeps the low 4 bits and sets the high ones: 0xAB becomes 0x4B. In byte 8 only the top two
    // bits are replaced, so 0xFF becomes 0xBF.
    u.mBytes[6] = static_cast<uint8_t>((u.mBytes[6] & 0x0F) | 0x40); // version 4
    u.mBytes[8] = static_cast<uint8_t>((u.mBytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

UUID UUID::randomBytes()
{
    UUID u;
    size_t got = 0;
    while (got < u.mBytes.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so each
        // pass asks for the rest behind what has arrived.
        const ssize_t n = getrandom(u.mBytes.data() + got, u.mBytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IOException(String("Could not create a random UUID: ") + getLastErrorMessage());
        }
        got += static_cast<size_t>(n);
    }
    return u;
}

UUID UUID::fromString(const String& text)
{
    // This check is what keeps text[i + 1] below in range: the runs between dashes have even
    // lengths, so the last pair sits at 34 and 35.
    if (text.length() != 36)
        throw InvalidUUIDException(text);
    UUID uuid;
    int byte = 0;
    for (int32_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (text[i] != U'-')
                throw InvalidUUIDException(text);
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        // Also catches a misplaced dash, and keeps -1 out of the shift below.
        if (high < 0 || low < 0)
            throw InvalidUUIDException(text);
        // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 0xA7.
        uuid.mBytes[static_cast<size_t>(byte++)] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return uuid;
}

String UUID::toString() const
{
    static constexpr char digits[] = "0123456789abcdef";
    char32_t text[36];
    int32_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        // at counts characters, not bytes: it reaches 8, 13, 18 and 23 just before bytes 4, 6, 8
        // and 10.
        if (isDashPosition(at))
            text[at++] = U'-';
        text[at++] = static_cast<char32_t>(digits[mBytes[i] >> 4]);
        text[at++] = static_cast<char32_t>(digits[mBytes[i] & 0xF]);
    }
    return String(text, 36);
}

bool UUID::isNull() const noexcept
{
    for (uint8_t b : mBytes) {
        if (b)
            return false;
    }
    return true;
}

} // namespace base::core
